#pragma once

#include "sessiongen/circuit.h"
#include "tracks/geographichelpers.h"
#include "tracks/trackfile.h"

#include <QByteArray>
#include <QList>
#include <QVector3D>

// Tracks made to order for the track tests, beside the generator's circuit: concentric shapes in
// scene coordinates whose triangulation can be worked out by hand, ovals laid out by the
// generator's own circuit and track-file writer at a chosen latitude and longitude, and edges
// with the stray points that GPS traces and hand-edited files bring.
namespace SyntheticTracks {

// An inner and an outer edge in scene coordinates (x east, y up, z south).
struct SceneEdges
{
    QList<QVector3D> inner;
    QList<QVector3D> outer;
};

// Two concentric regular polygons in the ground plane at height `y`, centred on the origin,
// their corners at the given distances from it: corner k at the angle 2πk / corners from +x
// towards +z, each side split into `pointsPerSide` equal steps (1: the corners alone). Both
// edges have the same number of points in the same order. Four corners give the squares
// (r, 0, 0), (0, 0, r), (-r, 0, 0), (0, 0, -r); many corners give circles.
SceneEdges concentric(int corners, float innerRadius, float outerRadius, int pointsPerSide = 1,
                      float y = 0);

// A stadium-shaped circuit centred near the given latitude and longitude: straights `length`
// metres apart end to end along east-west, joined by half circles of the given radius. The
// generator's Circuit, so its track file, centreline and simulated sessions come with it.
Circuit oval(double latitude, double longitude, double length = 600, double radius = 100);

// The track file the generator writes for `circuit`, read back by the track-file reader.
TrackFileContents trackFile(const Circuit &circuit);

// Geographic points in scene coordinates around `origin`.
QList<QVector3D> toScene(const GeoPoint &origin, const QList<GeoPoint> &points);

// A track's edges in scene coordinates around `origin`.
SceneEdges sceneEdges(const TrackMapInformation &track, const GeoPoint &origin);

// The circuit's centreline every `step` metres from the start line, at the ground's altitude,
// in scene coordinates around `origin`.
QList<QVector3D> sceneCentreline(const Circuit &circuit, double step, const GeoPoint &origin);

// Kinds of stray point.
enum class Stray {
    FarAway,    // a fix thousands of kilometres off, like a position of (0, 0)
    NotANumber, // a point without a position
    Repeated,   // the previous point once more
    Spike,      // one point thrown 50 m sideways off the line of its neighbours
};

// `edge` with a stray point of the given kind inserted before index `at`.
QList<QVector3D> withStrayPoint(QList<QVector3D> edge, qsizetype at, Stray kind);

} // namespace SyntheticTracks
