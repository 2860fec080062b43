#pragma once

#include <QList>
#include <QMetaType>
#include <QVector3D>

#include <utility>

// A car path in the scene coordinates of the track views: metres from the track map's
// geographic origin, x towards east, y up, z towards south.
using CartesianCarPath = QList<QVector3D>;

// Triangles of the 3D track views: the band between a track's inner and outer edge, the ribbon
// a car drove, and height queries on the band. Everything is in scene coordinates (x east, y up,
// z south); the ground plane is spanned by x and z. Free functions without shared state.
namespace TrackTriangulation {

// One triangle with the terms of its point-in-triangle test in the ground plane. The corners
// are stored in the order whose right-handed normal points up; `normal` keeps the cross product
// of the order the triangle was made with, so it points down exactly when the corners were
// swapped.
struct Triangle
{
    Triangle() = default;
    Triangle(const QVector3D &a, const QVector3D &b, const QVector3D &c);

    // Whether (x, z) lies in the triangle's ground-plane shadow, its edges included. A NaN
    // coordinate of the point is never rejected. A triangle without area (a repeated edge point
    // makes one) or without a position (a corner of NaN) holds no point: every point on its line,
    // or every point at all, would pass the bounds, with a height of 0/0 or NaN.
    // Defined here, as heightAt, so that the walk of a height query along the surface inlines
    // them.
    bool contains(float x, float z) const
    {
        const float dx = x - p2.x();
        const float dz = z - p2.z();
        const float u = dx * dz12 + dz * dx21;
        const float v = dx * dz20 + dz * dx02;
        const float w = det - u - v;
        // Each bound rejects only on a comparison that holds, so NaN passes. All six are taken
        // without branches: a walk along the surface tests many triangles in a row, and which
        // test fails first changes from one to the next.
        return (detMin < detMax) & !(detMin > u) & !(u > detMax) & !(detMin > v) & !(v > detMax) &
               !(detMin > w) & !(w > detMax);
    }

    // The height of the triangle's plane above (x, z).
    float heightAt(float x, float z) const
    {
        const float dx = x - p2.x();
        const float dz = z - p2.z();
        const float l0 = (dx * dz12 + dz * dx21) / det;
        const float l1 = (dx * dz20 + dz * dx02) / det;
        return l1 * p1.y() + l0 * p0.y() + (1 - l0 - l1) * p2.y();
    }

    QVector3D p0;
    QVector3D p1;
    QVector3D p2;
    QVector3D normal;
    float dz12 = 0; // p1.z - p2.z
    float dx21 = 0; // p2.x - p1.x
    float dz20 = 0; // p2.z - p0.z
    float dx02 = 0; // p0.x - p2.x
    float det = 0;  // dz12 * dx02 - dx21 * dz20
    float detMin = 0;
    float detMax = 0;
};

// The band of triangles between two closed edges (the point after the last is the first), the
// inner edge first. Each inner point is joined to the nearest outer point whose joining segment
// crosses neither edge near it; the band is empty when an edge has fewer than two points or a
// point finds no such partner, never partial. The edges may run either way round, each on its
// own. At most 2 * (inner + outer) triangles.
QList<Triangle> triangulateTrackSurface(const QList<QVector3D> &inner,
                                        const QList<QVector3D> &outer);

// A flat ribbon `width` metres wide along `path`: two triangles per segment of distinct end
// points, in path order; empty for fewer than two points.
QList<Triangle> triangulatePath(const QList<QVector3D> &path, float width);

// The height of the surface under (x, z). `hint` carries the index of the last triangle found
// between calls (-1 for none); the search starts five triangles before it. A point outside
// every triangle gets the height of the nearest corner and leaves the hint alone; an empty
// surface gives NaN.
float surfaceHeightAt(const QList<Triangle> &triangles, float x, float z, int &hint);

// The bounding box of every corner: (largest, smallest). An empty list gives the largest
// float's negation as the largest corner and the largest float as the smallest.
std::pair<QVector3D, QVector3D> triangleListExtents(const QList<Triangle> &triangles);

// The meta-type names under which triangles travel in queued signals and QML properties.
void registerTrackTriangulationMetaTypes();

// Building blocks of the surface triangulation.

// `index` reduced into 0 .. count - 1 for any sign; `count` must be positive. Every index of an
// edge that wraps goes through it, so no wrapped index is ever out of range.
constexpr qsizetype wrapIndex(qint64 index, qsizetype count)
{
    const qint64 r = index % count;
    return qsizetype(r < 0 ? r + count : r);
}

// The indices (low, high) of the candidates around `centre`: centre -/+ width / 2 when the list
// holds more than `width` points and not the whole list is asked for (they may lie outside the
// list and are wrapped where used), otherwise 0 .. count - 1.
std::pair<qint64, qint64> searchWindow(const QList<QVector3D> &list, qint64 centre, int width,
                                       bool whole);

// Whether the segments a1-a2 and b1-b2 meet in the ground plane, end points included.
bool segmentsIntersect2D(const QVector3D &a1, const QVector3D &a2, const QVector3D &b1,
                         const QVector3D &b2);

// Whether the segment a-b crosses one of the edges of `path` from index `from` to `to` - 1
// (wrapped). The scan ends, answering no, at the first edge that has a or b as an end point:
// a segment leaving a point of the path does not cross the edges it starts from.
bool segmentCrossesPath(const QVector3D &a, const QVector3D &b, const QList<QVector3D> &path,
                        qint64 from, qint64 to);

// The index in edgeB of the point nearest to edgeA[index] whose joining segment crosses neither
// edge within the search windows around `index` and `hint` (the whole edges when `whole`); ties
// go to the higher index. -1 when there is none.
qsizetype nearestUnobstructedIndex(qsizetype index, const QList<QVector3D> &edgeA, qsizetype hint,
                                   const QList<QVector3D> &edgeB, bool whole);

} // namespace TrackTriangulation

Q_DECLARE_METATYPE(TrackTriangulation::Triangle)
