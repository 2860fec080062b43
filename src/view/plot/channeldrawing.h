#pragma once

#include "channels/channelproperties.h"
#include "channels/torvakid.h"
#include "logdata/eventloader.h"
#include "logdata/logbar.h"
#include "plot/plotchannelsettings.h"
#include "plot/plotdrawingtypes.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QMap>
#include <QRect>
#include <QString>

#include <utility>

class LogsDataPresenter;
class QPainter;

// Painting of the data itself: channel lines, cursors, the zoom band, event markers and the
// legends.
namespace LinePlotDrawing {

// A lap as the value legend keys it: log path and lap index.
using LapKey = std::pair<QString, int>;

// Where drawValueLegend put the legend and each channel's row, for hit testing.
struct ValueLegendLayout
{
    QRect box;
    QMap<TorvakId, QRect> rowRects;
};

// One channel's bars as a line in the data area, scaled by the settings' range (the common
// range, the statistics or the override). Values hold until the next sample when `stepped`.
// A point without a number leaves a gap. The line shows what each pixel column can: the
// values' extent in the column, joined to the next column.
void drawChannelLine(QPainter *painter, const QList<LogBar> &bars,
                     const ChannelStatistics &statistics, const PlotChannelSettings &settings,
                     const PlotDrawingInformation &information, QColor colour, bool stepped);

// (largest y, smallest y) over every point of the bars, NaN values left out; an empty list
// gives (lowest double, highest double).
std::pair<double, double> barsValueRange(const QList<LogBar> &bars);

// The primary cursor, and with `secondCursorIndex` >= 0 that cursor dashed, the line between
// them and their distance in x-axis units above it.
void drawCursors(QPainter *painter, const LogsDataPresenter *presenter, const QRect &rect,
                 const QColor &colour, int secondCursorIndex);

// The zoom band between the pixels `left` and `right`, when both are set (not negative).
void drawCursorBand(QPainter *painter, const LogsDataPresenter *presenter, const QRect &rect,
                    const QColor &colour, int left, int right);

// One event: a dashed line with a pennant, its name along the line when the next event to the
// right leaves room, and its position below the axis when both neighbours do.
void drawEventMarker(QPainter *painter, const PlotDrawingInformation &information,
                     const LogsDataPresenter *presenter, const QRect &rect, const EventPoint &event,
                     const EventPoint &rightNeighbour, const EventPoint &leftNeighbour,
                     const QColor &colour, const QString &name);

// A legend text, faint when dimmed, with a light halo when highlighted.
void drawLegendText(QPainter *painter, bool dimmed, bool highlighted, QColor colour,
                    const QRect &rect, const QString &text);

// "name (units)".
QString channelTitle(const ChannelProperties &properties);

// A box listing channels with their first value per lap column (and their deltas), as many as
// fit in `anchor`.
ValueLegendLayout drawValueLegend(QPainter *painter, const QList<PlotChannelSettings> &rows,
                                  const QList<QColor> &rowColours, const QList<int> &rowDecimals,
                                  const QMap<TorvakId, ChannelProperties> &channelProperties,
                                  const QMap<TorvakId, QMap<LapKey, QList<double>>> &values,
                                  const QMap<LapKey, int> &lapColumns,
                                  const QList<QColor> &columnColours, bool keepHiddenUndimmed,
                                  const QRect &anchor, const QFont &font,
                                  const QMap<int, LapKey> &columnLaps, bool showSpeedWarning,
                                  const QMap<TorvakId, double> &deltas);

} // namespace LinePlotDrawing
