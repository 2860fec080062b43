#pragma once

#include "channels/torvakid.h"
#include "logdata/racemilestoneinformation.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QtNumeric>

class LogsDataPresenter;

// The records every painted plot shares: what the layout computes once per change and the
// layer items only read. Doubles compare with ==, so a record holding a NaN never equals
// another; the plots rely on that to repaint on every assignment.

namespace LinePlotDrawing {

// The y range a channel is drawn with. NaN ends mean the channel has no data to draw.
struct ChannelStatistics
{
    double min = qQNaN();
    double max = qQNaN();

    friend bool operator==(const ChannelStatistics &, const ChannelStatistics &) = default;
};

// One race milestone laid out in the strip: the box drawn and hit-tested, the unclipped span
// its label is placed in, and the milestone itself.
struct RaceMilestonUIElement
{
    QRect rect;
    QRect fullRect;
    double textLeft = qQNaN();
    bool highlighted = false;
    QString label;
    RaceMilestoneInformation info;

    friend bool operator==(const RaceMilestonUIElement &, const RaceMilestonUIElement &) = default;
};

} // namespace LinePlotDrawing

using ChannelIDToStatistics = QMap<TorvakId, LinePlotDrawing::ChannelStatistics>;

// Nice tick positions along one axis. Labels get max(0, -decimalsExponent) decimals.
struct AxisTicks
{
    double first = qQNaN();       // value of the first tick at or after the range start
    double firstOffset = qQNaN(); // pixels from the range start to that tick
    double step = qQNaN();        // spacing in axis units
    double pixelStep = qQNaN();   // spacing in pixels
    qint32 decimalsExponent = -1;

    friend bool operator==(const AxisTicks &, const AxisTicks &) = default;
};

// One axis of a plot: its band, scale, ticks and font.
struct AxisDrawingInformation
{
    QRectF area;
    bool visible = false; // labels and title are drawn; a hidden axis keeps a 7-pixel band
    double pixelsPerUnit = qQNaN();
    double min = qQNaN();
    double max = qQNaN();
    AxisTicks majorTicks;
    AxisTicks minorTicks;
    double zeroOffset = qQNaN(); // vertical axis: pixels of the value 0 above `min`
    QFont font;
    double unitDivisor = 0; // horizontal axis: x values are divided by it before labelling

    friend bool operator==(const AxisDrawingInformation &a, const AxisDrawingInformation &b);
};

// The race-milestone strip: where it is, its rows and the boxes laid out in them.
struct RaceMilestoneAreaInformation
{
    QRect area;
    double rowHeight = 0; // 0 while the strip is not shown
    QMap<int, int> rowOfGroupType;
    QList<LinePlotDrawing::RaceMilestonUIElement> elements;
    QFont font;

    friend bool operator==(const RaceMilestoneAreaInformation &a,
                           const RaceMilestoneAreaInformation &b);
};

// One band of colour-channel values of the scatter plot.
struct RangeBox
{
    double lower = qQNaN();
    double upper = qQNaN();
    double centre = qQNaN();
    QColor colour;
    bool visible = true; // points that fall in a hidden box are not drawn

    friend bool operator==(const RangeBox &, const RangeBox &) = default;
};

namespace LinePlotDrawing {

// The layout of one painted plot (see makePlotDrawingInformation).
struct PlotDrawingInformation
{
    QRect plotArea; // the data area
    double xPixelsPerUnit = 0;
    double xMin = qQNaN();
    double xMax = qQNaN();
    double yMin = qQNaN(); // the plot's common y range
    double yMax = qQNaN();
    QRectF colourGuideArea;
    AxisDrawingInformation yAxis;
    AxisDrawingInformation xAxis;
    RaceMilestoneAreaInformation raceMilestoneArea;
    QFont legendFont;

    friend bool operator==(const PlotDrawingInformation &a, const PlotDrawingInformation &b);
};

// Width and height of a text as the drawing code measures it: the font's bounding rectangle of
// the text, measured again inside itself.
QSizeF textSize(const QFont &font, const QString &text);
// The value in fixed notation with max(0, -decimalsExponent) decimals.
QString formatTickValue(double value, int decimalsExponent);
// The value in fixed notation with the given decimals (none when negative); empty for NaN.
QString formatValue(double value, int decimals);

// Conversions between x values and pixels of the data area; x outside the window is pinned
// to the area's edge.
double xDistanceToPixels(double dx, PlotDrawingInformation information);
double xToPixel(double x, PlotDrawingInformation information);
double pixelDistanceToX(int dpx, PlotDrawingInformation information);
double pixelToX(int px, PlotDrawingInformation information);
// x placed in a rectangle spanning the presenter's visible window; NaN outside the window or
// without a presenter. Not finite either when the window has no width.
double xToNavigationPixel(double x, const LogsDataPresenter *presenter, const QRectF &rect);

} // namespace LinePlotDrawing

// Registers the drawing records under the names queued signals and QML properties use, in
// both spellings the program has used for them. Safe to call more than once.
void registerPlotDrawingTypes();

Q_DECLARE_METATYPE(LinePlotDrawing::PlotDrawingInformation)
Q_DECLARE_METATYPE(LinePlotDrawing::ChannelStatistics)
Q_DECLARE_METATYPE(LinePlotDrawing::RaceMilestonUIElement)
