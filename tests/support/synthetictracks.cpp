/*
 * Builds the points of test tracks along two paths. Concentric shapes come straight from
 * trigonometry in scene coordinates. Circuits are laid out in metres, written and parsed as a
 * track file or sampled along their centreline, and then moved from geographic to scene
 * coordinates by toScene. Edges and centreline line up only if both are converted with the same
 * origin. Nothing is kept between calls.
 */
#include "support/synthetictracks.h"

#include "sessiongen/trackfilewriter.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <numbers>

namespace SyntheticTracks {

SceneEdges concentric(int corners, float innerRadius, float outerRadius, int pointsPerSide, float y)
{
    SceneEdges edges;
    const auto corner = [corners, y](float radius, int k) {
        const double angle = 2 * std::numbers::pi * k / corners;
        // Exact axes for the angles that have them, so the squares have exact corners.
        const double c = std::abs(std::cos(angle)) < 1e-12 ? 0 : std::cos(angle);
        const double s = std::abs(std::sin(angle)) < 1e-12 ? 0 : std::sin(angle);
        return QVector3D(float(radius * c), y, float(radius * s));
    };
    for (int k = 0; k < corners; ++k) {
        // The fraction stops short of 1, because the side's end corner is the next side's first
        // point. Four corners with two points per side give 8 distinct points, and the closing
        // point is not repeated.
        for (int step = 0; step < pointsPerSide; ++step) {
            const float f = float(step) / float(pointsPerSide);
            for (const auto &[radius, edge] :
                 {std::pair(innerRadius, &edges.inner), std::pair(outerRadius, &edges.outer)}) {
                const QVector3D from = corner(radius, k);
                const QVector3D to = corner(radius, (k + 1) % corners);
                edge->append(from + f * (to - from));
            }
        }
    }
    return edges;
}

Circuit oval(double latitude, double longitude, double length, double radius)
{
    // The corners of the rectangle around the stadium, counter-clockwise; rounding each with the
    // radius of half its short side leaves two half circles and two straights.
    const double h = length / 2 + radius;
    // With the default length 600 and radius 100, h is 400 and the rectangle is 800 by 200. The
    // roundings use up the whole short side and 100 at each end of the long one, leaving straights
    // of 600.
    return Circuit({{{h, -radius}, radius},
                    {{h, radius}, radius},
                    {{-h, radius}, radius},
                    {{-h, -radius}, radius}},
                   latitude, longitude);
}

TrackFileContents trackFile(const Circuit &circuit)
{
    return parseTrackFeatureCollection(
        QJsonDocument::fromJson(trackFileDocument(circuit)).object());
}

QList<QVector3D> toScene(const GeoPoint &origin, const QList<GeoPoint> &points)
{
    QList<QVector3D> scene;
    scene.reserve(points.size());
    for (const GeoPoint &p : points) {
        const LocalPoint local = toLocalCoordinates(origin, p);
        scene.append(QVector3D(local.x, local.y, local.z));
    }
    return scene;
}

SceneEdges sceneEdges(const TrackMapInformation &track, const GeoPoint &origin)
{
    return {toScene(origin, track.innerEdge), toScene(origin, track.outerEdge)};
}

QList<QVector3D> sceneCentreline(const Circuit &circuit, double step, const GeoPoint &origin)
{
    QList<GeoPoint> points;
    // The step must be above zero, or d never reaches the length. The end itself is left out since
    // it is the start again: length 10 and step 3 give 0, 3, 6 and 9. An invalid circuit gives an
    // empty list.
    for (double d = 0; circuit.isValid() && d < circuit.length(); d += step) {
        const Circuit::Point p = circuit.pointAt(d);
        double latitude, longitude;
        circuit.toGeodetic(p.x, p.y, latitude, longitude);
        points.append(GeoPoint(longitude, circuit.altitudeAt(d), latitude));
    }
    return toScene(origin, points);
}

QList<QVector3D> withStrayPoint(QList<QVector3D> edge, qsizetype at, Stray kind)
{
    const qsizetype n = edge.size();
    // The edge is a closed ring, so the neighbours wrap: with 4 points, inserting at 0 or at 4
    // lies between points 3 and 0. The size test keeps an empty edge from a modulo by zero.
    const QVector3D before = n > 0 ? edge[(at + n - 1) % n] : QVector3D();
    const QVector3D after = n > 0 ? edge[at % n] : QVector3D();
    QVector3D stray;
    switch (kind) {
    case Stray::FarAway:
        stray = QVector3D(3.2e6f, 0, 5.4e6f);
        break;
    case Stray::NotANumber:
        stray = QVector3D(qQNaN(), qQNaN(), qQNaN());
        break;
    case Stray::Repeated:
        stray = before;
        break;
    case Stray::Spike: {
        const QVector3D along = (after - before).normalized();
        // Turns the direction a quarter in the ground plane: between (0, 0, 0) and (10, 0, 0) the
        // spike lands at (5, 0, 50). Coinciding neighbours normalise to a zero vector, which
        // leaves the point on their midpoint.
        stray = (before + after) / 2 + 50 * QVector3D(-along.z(), 0, along.x());
        break;
    }
    }
    edge.insert(at, stray);
    return edge;
}

} // namespace SyntheticTracks
