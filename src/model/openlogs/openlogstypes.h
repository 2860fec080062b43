#pragma once

#include "channels/torvakid.h"
#include "logdata/carpathcoordinate.h"
#include "logdata/logbar.h"
#include "logdata/logxvalue.h"

#include <QList>
#include <QMap>
#include <QMetaType>

#include <chrono>

// A value with the moment it was first set, so that a receiver can tell an older report of the
// same property from a newer one.
template <typename T> struct MonotonicPropertyValue
{
    T value{};
    std::chrono::steady_clock::time_point stamp = std::chrono::steady_clock::now();
};
using MonotonicDouble = MonotonicPropertyValue<double>;

// The open-logs model's results merged over every open log, keyed by lap.
using ChannelIDToLapIDBars = QMap<TorvakId, QMap<LapIdentifier, Bars>>;
using ChannelIDToLapIDToMultipleCursorsLogYValues =
    QMap<TorvakId, QMap<LapIdentifier, QList<double>>>;
using LapIDToCarPathTemporalCoordinates = QMap<LapIdentifier, CarPathTemporalCoordinates>;
using LapIDToCarPathSpatialCoordinates = QMap<LapIdentifier, CarPathSpatialCoordinates>;

// Registers every type that crosses between the open-logs model on the model worker thread and
// its presenters on the GUI thread, under the names the model's signals and slots carry, so
// that queued connections and queued calls by slot name find them. Safe to call more than
// once; the presenters call it before they connect.
void registerOpenLogsMetaTypes();

Q_DECLARE_METATYPE(MonotonicDouble)
