#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QtNumeric>

// What the lap detection reads of a track: its lines. The track library describes a whole track
// (its edges, name and description besides); until it is wired into the data model, its lines
// reach the milestone generator in these types, which follow the track file's own.

// A geographic point: x the longitude and z the latitude in degrees, y the altitude in metres.
struct TrackPoint
{
    double x = qQNaN();
    double y = qQNaN();
    double z = qQNaN();

    friend bool operator==(const TrackPoint &, const TrackPoint &) = default;
};

// One line across the track, from `first` to `last`; `middle` is their mean. The start line
// starts laps, the finish line ends them.
struct TrackSector
{
    QString name;
    TrackPoint first;
    TrackPoint last;
    TrackPoint middle;
    bool isStart = false;
    bool isFinish = false;

    // Coordinates compare as numbers, so a NaN coordinate never equals anything.
    friend bool operator==(const TrackSector &, const TrackSector &) = default;
};

// The three kinds of line of a track, each in the track file's order.
struct TrackLines
{
    QList<TrackSector> startFinishLines;
    QList<TrackSector> sectors;
    QList<TrackSector> cornersAndStraights;

    friend bool operator==(const TrackLines &, const TrackLines &) = default;
};

Q_DECLARE_METATYPE(TrackPoint)
Q_DECLARE_METATYPE(TrackSector)
Q_DECLARE_METATYPE(TrackLines)
