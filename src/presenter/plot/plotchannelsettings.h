#pragma once

#include "channels/torvakid.h"

#include <QList>
#include <QString>

// One colour point of a plotted channel: from `value` upwards the channel is drawn in `color`.
struct PlotColorPoint
{
    double value = 0;
    QString color; // colour text, as QColor reads it
};

// What a plot pane keeps about one of its channels that the lap matrix reads.
struct PlotChannelSettings
{
    TorvakId channelID;
    bool minMaxOverride = false;
    double minOverride = 0;
    double maxOverride = 0;
    QList<PlotColorPoint> colorPoints;
    // 0 median, 1 mean, 2 min, 3 max, 4 first quartile, 5 third quartile.
    int lapStatMode = 0;
};
