#pragma once

#include "channels/torvakid.h"

#include <QList>
#include <QMap>
#include <QMetaType>

#include <utility>

// One sample: x is the log time in microseconds (or a position on the X axis once a producer
// has converted it), y the value. The element of every sample list and the point of every bar.
struct SimpleResult
{
    double x = 0;
    double y = 0;

    friend bool operator==(const SimpleResult &, const SimpleResult &) = default;
};

// Per channel, samples in ascending x.
using ChannelIDToSimpleResults = QMap<TorvakId, QList<SimpleResult>>;

// One sample of one channel, as sweeps and queries hand them out.
using ChannelSample = std::pair<TorvakId, SimpleResult>;

Q_DECLARE_METATYPE(SimpleResult)
