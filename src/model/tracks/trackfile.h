#pragma once

#include "tracks/geographichelpers.h"

#include <QList>
#include <QMetaType>
#include <QString>

class QIODevice;
class QJsonObject;

// One named feature of a track file with its points, before it is classified.
struct TrackFeature
{
    QString name;
    QList<GeoPoint> points;
};

// One line across the track: the start or finish line, a sector line, or the line that begins
// a corner or a straight. Only its two end points make the line.
struct TrackSector
{
    QString name;
    GeoPoint first;
    GeoPoint last;
    GeoPoint middle; // the mean of first and last
    bool isStart = false;
    bool isFinish = false;

    bool hasValidLine() const;

    // The line of a feature's first and last points; a feature of fewer than two points gives
    // the empty sector. `isStart` and `isFinish` follow the name in any case ("start", "Start",
    // "FINISH"), as the reader files start and finish lines.
    static TrackSector fromFeature(const TrackFeature &feature);

    friend bool operator==(const TrackSector &, const TrackSector &) = default;
};

// The geometry and name of one track, as the per-log model, the lap analysis and the track map
// use it. A default value is the empty track information.
struct TrackMapInformation
{
    bool flag = false; // carried and compared; the track-file code leaves it false
    QString name;
    QList<GeoPoint> innerEdge;
    QList<GeoPoint> outerEdge;
    QList<TrackSector> startFinishLines;
    QList<TrackSector> sectors;
    QList<TrackSector> cornersAndStraights;

    friend bool operator==(const TrackMapInformation &, const TrackMapInformation &) = default;
};

// How long a lap of the track is, in metres: the mean length of its edges, each taken as a
// closed loop (its last point joined to its first), or 0 when it has no edge of two points.
// The file's "loop" header does not travel with the geometry, so an edge is closed even on a
// course that does not loop; the chord that adds is a distance the car must drive back to the
// start before its next run, so the length never exceeds what it drives from one start to the
// next.
double trackLengthMetres(const TrackMapInformation &track);

// The postal description of a track.
struct TrackDescription
{
    QString country;
    QString city;
    QString state;
    QString areacode;
    QString suburb;
    QString street;
    QString url;
    QString description;

    friend bool operator==(const TrackDescription &, const TrackDescription &) = default;
};

// What one track file holds. The default value is the empty value: what every unreadable,
// oversized or malformed file reads as.
struct TrackFileContents
{
    bool valid = false;
    bool loop = false;
    bool clockwise = false;
    bool isDefault = false;
    TrackMapInformation trackMapInformation;
    TrackDescription description;

    // The middle of the first well-formed start or finish line, else the first point of the
    // inner edge, else of the outer edge, else no position.
    GeoPoint referencePosition() const;

    friend bool operator==(const TrackFileContents &, const TrackFileContents &) = default;
};

// Track files are GeoJSON feature collections of a few kilobytes to a few megabytes; larger
// ones are refused unread rather than loaded into memory on the model thread.
inline constexpr qint64 maxTrackFileSize = 64 * 1024 * 1024;

// A parsed JSON document takes close to 200 bytes for every array or object that holds
// anything, so a file of many small arrays would take many times its size in memory. The file
// is counted before it is parsed and refused beyond these bounds, which lie far above any
// circuit: points (position arrays) in one line, and non-empty arrays and objects in the whole
// document (two lines of the most points with room for the features around them).
inline constexpr qsizetype maxTrackLinePoints = 1'000'000;
inline constexpr qsizetype maxTrackJsonContainers = 2'500'000;

// Reads the track file at `path`. A file that cannot be opened gives the empty value; a track
// without a name of its own is named after the file (its name up to the first dot), also when
// the content is not a valid track. Never fails loudly: only a file refused for its size, its
// number of points or its coordinates is reported, as a warning that names it.
TrackFileContents readTrackFile(const QString &path);

// Reads a whole track document from an open device. Malformed JSON, a document of the wrong
// type, a missing "features" array and a track without any edge give the empty value; so do,
// with a warning, more than `maxTrackFileSize` bytes, more points or arrays and objects than
// `maxTrackLinePoints` and `maxTrackJsonContainers` allow, and a kept point outside -180..180
// longitude or -90..90 latitude, or whose line middle or projection around the track's
// reference position is not finite.
TrackFileContents readTrackDevice(QIODevice *device);

// The track of a top-level JSON object; the empty value unless it is a "FeatureCollection" with
// a "features" array and at least one edge.
TrackFileContents parseTrackFeatureCollection(const QJsonObject &object);

// Fills `contents` with the name, header, description and features of `object`; false only when
// "features" is missing or not an array (the rest is filled in by then).
bool parseTrackProperties(const QJsonObject &object, TrackFileContents &contents);

TrackDescription parseTrackDescription(const QJsonObject &object);

// The name and points of one feature object; an empty feature when "properties" or "geometry"
// is not an object, the name is not a string or the coordinates are not an array.
TrackFeature readTrackFeature(const QJsonObject &feature);

Q_DECLARE_METATYPE(TrackSector)
Q_DECLARE_METATYPE(TrackMapInformation)
