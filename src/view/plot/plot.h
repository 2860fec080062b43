#pragma once

#include "channels/torvakid.h"
#include "plot/plotchannelsettings.h"
#include "plot/plotdrawingtypes.h"
#include "qtutil/property.h"

#include <QColor>
#include <QFont>
#include <QMap>
#include <QObject>
#include <QQuickPaintedItem>

class LogsDataPresenter;
class QPainter;

// The painted item the scatter plot and the track map build on: the data source they are bound
// to, their channel settings, colours and fonts, and the value range of each channel they ask
// for, over the whole log's preview bars. It draws nothing and connects to nothing itself;
// subclasses paint, follow the data source and choose the channels of `channelRanges`.
class Plot : public QQuickPaintedItem
{
    Q_OBJECT
    TV_PROPERTY(QObject *, dataSource)
    TV_PROPERTY(PlotChannelSettingsList, channelSettings)
    TV_PROPERTY(QColor, backgroundColor)
    TV_PROPERTY(QColor, cursorColor)
    TV_PROPERTY(QColor, foregroundColor)
    TV_PROPERTY(QColor, borderColor)
    TV_PROPERTY(int, legendFontSizePx)
    TV_PROPERTY(int, axisLabelFontSizePx)

public:
    explicit Plot(QQuickItem *parent = nullptr);
    ~Plot() override;

    // Recomputes the range of every channel in `channelRanges` over all laps of the data
    // source's preview bars. A channel without a point there gets NaN ends: nothing to draw.
    void computeChannelRanges();

protected:
    // The data source as the logs presenter; null when it is none or another object.
    LogsDataPresenter *presenter = nullptr;
    ChannelIDToStatistics channelRanges;
    QFont axisFont;
    QFont legendFont;
};
