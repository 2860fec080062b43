// The triangles of the track views on shapes small enough to work out by hand: the band between
// two edges, the matching of one edge's points to the other's, the ribbon of a path and height
// queries, with the edges and hints that come from files and stale callers.

#include "sessiongen/splitmix.h"
#include "support/synthetictracks.h"
#include "tracktriangulation/tracktriangulation.h"

#include <QMetaType>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

using TrackTriangulation::Triangle;
using Edge = QList<QVector3D>;

namespace {

constexpr float largest = std::numeric_limits<float>::max();
const float noValue = std::numeric_limits<float>::quiet_NaN();

// The y of the right-handed normal of the corners in the order stored.
float storedNormalY(const Triangle &t)
{
    return QVector3D::crossProduct(t.p1 - t.p0, t.p2 - t.p0).y();
}

// Equal coordinates, a NaN matching a NaN.
bool samePoint(const QVector3D &a, const QVector3D &b)
{
    for (int c = 0; c < 3; ++c) {
        if (a[c] != b[c] && !(std::isnan(a[c]) && std::isnan(b[c])))
            return false;
    }
    return true;
}

// The ground-plane area of a triangle.
float area(const Triangle &t)
{
    return std::abs(t.det) / 2;
}

bool sameCorners(const Triangle &t, const Edge &corners)
{
    const Edge mine = {t.p0, t.p1, t.p2};
    return corners.size() == 3 &&
           std::all_of(corners.cbegin(), corners.cend(), [&](auto c) { return mine.contains(c); });
}

// Four triangles under the plane y = x over the strip 0 <= x <= 4, 0 <= z <= 2: two per 2 m
// square, in order along x.
QList<Triangle> strip(int count)
{
    const QList<Triangle> all = {
        Triangle({0, 0, 0}, {2, 2, 0}, {0, 0, 2}), Triangle({2, 2, 0}, {2, 2, 2}, {0, 0, 2}),
        Triangle({2, 2, 0}, {4, 4, 0}, {2, 2, 2}), Triangle({4, 4, 0}, {4, 4, 2}, {2, 2, 2})};
    return all.first(count);
}

// The centreline between two concentric circles, as points on the circle between them.
Edge circle(int points, float radius)
{
    return SyntheticTracks::concentric(points, radius, radius).inner;
}

// The nearest unobstructed point found the plain way: every candidate of the window in turn,
// each tested for obstruction, the nearest clear one kept (a tie to the higher index).
qsizetype nearestByScan(qsizetype index, const Edge &edgeA, qsizetype hint, const Edge &edgeB,
                        bool whole)
{
    const auto [lowA, highA] = TrackTriangulation::searchWindow(edgeA, index, 30, whole);
    const auto [lowB, highB] = TrackTriangulation::searchWindow(edgeB, hint, 30, whole);
    const QVector3D p = edgeA[index];
    float best = std::numeric_limits<float>::max();
    qsizetype result = -1;
    for (qint64 m = lowB; m <= highB; ++m) {
        const qsizetype c = TrackTriangulation::wrapIndex(m, edgeB.size());
        const QVector3D q = edgeB[c];
        if (TrackTriangulation::segmentCrossesPath(p, q, edgeB, lowB, highB) ||
            TrackTriangulation::segmentCrossesPath(p, q, edgeA, lowA, highA))
            continue;
        const float d = (q.y() - p.y()) * (q.y() - p.y()) + (q.x() - p.x()) * (q.x() - p.x()) +
                        (q.z() - p.z()) * (q.z() - p.z());
        if (std::isnan(d))
            continue;
        if (d < best || (d == best && c >= result)) {
            best = d;
            result = c;
        }
    }
    return result;
}

// `edge` with every point moved by up to `amount` metres in x and z, rounded to whole metres
// when `grid` (which makes many candidates equally near).
Edge jittered(Edge edge, float amount, bool grid, quint64 seed)
{
    SplitMix64 random(seed);
    for (QVector3D &p : edge) {
        p += QVector3D(amount * float(random.uniform()), 0, amount * float(random.uniform()));
        if (grid)
            p = QVector3D(std::round(p.x()), p.y(), std::round(p.z()));
    }
    return edge;
}

// The height query as one triangle after the other: the first triangle from five before the hint
// that contains the point, else the height of the nearest corner.
float heightByPlainWalk(const QList<Triangle> &triangles, float x, float z, int &hint)
{
    const qsizetype n = triangles.size();
    if (n == 0)
        return noValue;
    const qsizetype start = hint == -1 ? 0 : TrackTriangulation::wrapIndex(qint64(hint) - 5, n);
    for (qsizetype k = 0; k < n; ++k) {
        const qsizetype t = (start + k) % n;
        if (triangles[t].contains(x, z)) {
            hint = int(t);
            return triangles[t].heightAt(x, z);
        }
    }
    float nearest = std::numeric_limits<float>::infinity(), height = noValue;
    bool found = false;
    for (qsizetype k = 0; k < n; ++k) {
        const Triangle &t = triangles[(start + k) % n];
        for (const QVector3D &c : {t.p0, t.p1, t.p2}) {
            const float d = (x - c.x()) * (x - c.x()) + (z - c.z()) * (z - c.z());
            if (!std::isnan(d) && (!found || d < nearest)) {
                found = true;
                nearest = d;
                height = c.y();
            }
        }
    }
    return height;
}

} // namespace

class TestTrackTriangulation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void triangleOrdersCornersUp_data();
    void triangleOrdersCornersUp();
    void containsAndHeight_data();
    void containsAndHeight();

    void concentricSquares();
    void bandCoversTheCircle_data();
    void bandCoversTheCircle();
    void searchMatchesScan_data();
    void searchMatchesScan();
    void tieGoesToHigherIndex_data();
    void tieGoesToHigherIndex();
    void segmentCrossesPath_data();
    void segmentCrossesPath();
    void noPartialSurface_data();
    void noPartialSurface();
    void strayPoints_data();
    void strayPoints();

    void ribbon_data();
    void ribbon();

    void surfaceHeight_data();
    void surfaceHeight();
    void heightOverStrayPoints_data();
    void heightOverStrayPoints();
    void heightWalkMatchesPlainWalk_data();
    void heightWalkMatchesPlainWalk();
    void extents();
    void metaTypeNames();
};

void TestTrackTriangulation::triangleOrdersCornersUp_data()
{
    QTest::addColumn<QVector3D>("a");
    QTest::addColumn<QVector3D>("b");
    QTest::addColumn<QVector3D>("c");
    QTest::addColumn<bool>("swapped");
    // Looking down on the ground plane (x east, z south), counter-clockwise in x and z is the
    // right-handed order with a downward normal.
    QTest::newRow("up") << QVector3D(0, 0, 0) << QVector3D(0, 0, 1) << QVector3D(1, 0, 0) << false;
    QTest::newRow("down") << QVector3D(0, 0, 0) << QVector3D(1, 0, 0) << QVector3D(0, 0, 1) << true;
    QTest::newRow("sloped down") << QVector3D(0, 5, 0) << QVector3D(1, -3, 0) << QVector3D(0, 2, 1)
                                 << true;
    QTest::newRow("vertical") << QVector3D(0, 0, 0) << QVector3D(0, 1, 0) << QVector3D(1, 0, 0)
                              << false;
    QTest::newRow("NaN") << QVector3D(0, 0, 0) << QVector3D(noValue, 0, 0) << QVector3D(1, 0, 1)
                         << false;
}

void TestTrackTriangulation::triangleOrdersCornersUp()
{
    QFETCH(QVector3D, a);
    QFETCH(QVector3D, b);
    QFETCH(QVector3D, c);
    QFETCH(bool, swapped);
    const Triangle t(a, b, c);
    QCOMPARE(t.p0, a);
    QVERIFY(samePoint(t.p1, swapped ? c : b));
    QVERIFY(samePoint(t.p2, swapped ? b : c));
    // The normal is that of the order given, down exactly when the corners were swapped.
    const QVector3D given = QVector3D::crossProduct(b - a, c - a);
    QCOMPARE(t.normal.y() < 0, swapped);
    if (!std::isnan(given.y())) {
        QCOMPARE(t.normal, given);
        QVERIFY(storedNormalY(t) >= 0);
    }
    QCOMPARE(t.det, t.dz12 * t.dx02 - t.dx21 * t.dz20);
    QVERIFY(t.detMin <= 0 && t.detMax >= 0);
}

void TestTrackTriangulation::containsAndHeight_data()
{
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("z");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<float>("height");
    // Under the plane y = 1 + x + 2z, corners (0, 0), (4, 0), (0, 4) in x and z.
    QTest::newRow("inside") << 1.0f << 1.0f << true << 4.0f;
    QTest::newRow("corner") << 4.0f << 0.0f << true << 5.0f;
    QTest::newRow("on the long edge") << 2.0f << 2.0f << true << 7.0f;
    QTest::newRow("beyond the long edge") << 2.5f << 2.0f << false << 0.0f;
    QTest::newRow("behind a corner") << -0.5f << 0.0f << false << 0.0f;
    QTest::newRow("NaN") << noValue << 1.0f << true << noValue;
}

void TestTrackTriangulation::containsAndHeight()
{
    QFETCH(float, x);
    QFETCH(float, z);
    QFETCH(bool, inside);
    QFETCH(float, height);
    // Both orders: the terms follow the stored corners.
    for (const Triangle &t :
         {Triangle({0, 1, 0}, {4, 5, 0}, {0, 9, 4}), Triangle({0, 1, 0}, {0, 9, 4}, {4, 5, 0})}) {
        QCOMPARE(t.contains(x, z), inside);
        if (inside && std::isnan(height))
            QVERIFY(std::isnan(t.heightAt(x, z)));
        else if (inside)
            QCOMPARE(t.heightAt(x, z), height);
    }
}

void TestTrackTriangulation::concentricSquares()
{
    const SyntheticTracks::SceneEdges squares = SyntheticTracks::concentric(4, 10, 20);
    const Edge &P = squares.inner;
    const Edge &Q = squares.outer;
    QCOMPARE(P, Edge({{10, 0, 0}, {0, 0, 10}, {-10, 0, 0}, {0, 0, -10}}));
    const QList<Triangle> band = TrackTriangulation::triangulateTrackSurface(P, Q);

    // Four inner steps and four outer steps, alternating, closing the band.
    const QList<Edge> expected = {{P[3], P[0], Q[0]}, {Q[0], Q[1], P[0]}, {P[0], P[1], Q[1]},
                                  {Q[1], Q[2], P[1]}, {P[1], P[2], Q[2]}, {Q[2], Q[3], P[2]},
                                  {P[2], P[3], Q[3]}, {Q[3], Q[0], P[3]}};
    QCOMPARE(band.size(), expected.size());
    QCOMPARE(band[0].p0, QVector3D(0, 0, -10));
    QCOMPARE(band[0].p1, QVector3D(10, 0, 0));
    QCOMPARE(band[0].p2, QVector3D(20, 0, 0));
    float total = 0;
    for (qsizetype k = 0; k < band.size(); ++k) {
        QVERIFY2(sameCorners(band[k], expected[k]), qPrintable(QString::number(k)));
        QVERIFY(storedNormalY(band[k]) > 0);
        total += area(band[k]);
    }
    // The band between the squares, without gaps or overlaps: 2 * 20² - 2 * 10².
    QCOMPARE(total, 600.0f);
}

void TestTrackTriangulation::bandCoversTheCircle_data()
{
    QTest::addColumn<int>("innerPoints");
    QTest::addColumn<int>("outerPoints");
    // Which edges run clockwise (seen from above) instead of anticlockwise: a file drawn by hand
    // may trace them either way, each on its own.
    QTest::addColumn<bool>("innerReversed");
    QTest::addColumn<bool>("outerReversed");
    // Within and beyond the search window, either edge the denser.
    QTest::newRow("12 and 12") << 12 << 12 << false << false;
    QTest::newRow("200 and 200") << 200 << 200 << false << false;
    QTest::newRow("200 and 600") << 200 << 600 << false << false;
    QTest::newRow("600 and 200") << 600 << 200 << false << false;
    QTest::newRow("31 and 31") << 31 << 31 << false << false;
    QTest::newRow("both clockwise") << 200 << 200 << true << true;
    QTest::newRow("outer clockwise") << 200 << 200 << false << true;
    QTest::newRow("inner clockwise") << 200 << 600 << true << false;
    QTest::newRow("12 and 12, outer clockwise") << 12 << 12 << false << true;
}

void TestTrackTriangulation::bandCoversTheCircle()
{
    QFETCH(int, innerPoints);
    QFETCH(int, outerPoints);
    QFETCH(bool, innerReversed);
    QFETCH(bool, outerReversed);
    Edge inner = circle(innerPoints, 100);
    Edge outer = circle(outerPoints, 112);
    if (innerReversed)
        std::reverse(inner.begin(), inner.end());
    if (outerReversed)
        std::reverse(outer.begin(), outer.end());
    const QList<Triangle> band = TrackTriangulation::triangulateTrackSurface(inner, outer);
    QVERIFY(!band.isEmpty());
    QVERIFY(band.size() <= 2 * (innerPoints + outerPoints));
    // Every point of the circle halfway between the edges lies on the band, and the band's area
    // is that between the two polygons: nothing overlaps.
    float total = 0;
    for (const Triangle &t : band) {
        QVERIFY(storedNormalY(t) >= 0);
        total += area(t);
    }
    const auto polygonArea = [](int n, float r) {
        return 0.5f * float(n) * r * r * std::sin(2 * std::numbers::pi_v<float> / float(n));
    };
    const float between = polygonArea(outerPoints, 112) - polygonArea(innerPoints, 100);
    QVERIFY2(std::abs(total - between) < 1e-3f * between,
             qPrintable(QStringLiteral("%1 against %2").arg(total).arg(between)));
    for (const QVector3D &p : circle(997, 106)) {
        QVERIFY(std::any_of(band.cbegin(), band.cend(),
                            [&](const Triangle &t) { return t.contains(p.x(), p.z()); }));
    }
}

void TestTrackTriangulation::searchMatchesScan_data()
{
    QTest::addColumn<Edge>("inner");
    QTest::addColumn<Edge>("outer");
    using SyntheticTracks::Stray;
    const Edge inner = circle(300, 100);
    const Edge outer = circle(300, 112);
    QTest::newRow("circles") << inner << outer;
    QTest::newRow("denser outer circle") << circle(100, 100) << circle(700, 112);
    QTest::newRow("jittered circles")
        << jittered(inner, 4, false, 1) << jittered(outer, 4, false, 2);
    QTest::newRow("circles on a metre grid")
        << jittered(inner, 1, true, 3) << jittered(outer, 1, true, 4);
    QTest::newRow("narrow jittered band")
        << jittered(circle(400, 100), 3, false, 5) << jittered(circle(400, 104), 3, false, 6);
    QTest::newRow("stray points")
        << SyntheticTracks::withStrayPoint(SyntheticTracks::withStrayPoint(inner, 40, Stray::Spike),
                                           200, Stray::FarAway)
        << SyntheticTracks::withStrayPoint(
               SyntheticTracks::withStrayPoint(outer, 90, Stray::Repeated), 10, Stray::NotANumber);
    const Circuit circuit = Circuit::standard();
    const TrackFileContents track = SyntheticTracks::trackFile(circuit);
    const SyntheticTracks::SceneEdges edges =
        SyntheticTracks::sceneEdges(track.trackMapInformation, track.referencePosition());
    QTest::newRow("generated circuit") << edges.inner << edges.outer;
}

// The search that stops at the first clear candidate from the nearest outwards takes the
// candidate that testing every one takes, from every point, with the current outer position
// anywhere around it, and over the whole edges.
void TestTrackTriangulation::searchMatchesScan()
{
    QFETCH(Edge, inner);
    QFETCH(Edge, outer);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const qsizetype across = i * outer.size() / inner.size();
        for (const qsizetype hint : {across, across + 9, across - 13, across + 40}) {
            const qsizetype h = TrackTriangulation::wrapIndex(hint, outer.size());
            QCOMPARE(TrackTriangulation::nearestUnobstructedIndex(i, inner, h, outer, false),
                     nearestByScan(i, inner, h, outer, false));
        }
        if (i % 25 == 0) {
            QCOMPARE(TrackTriangulation::nearestUnobstructedIndex(i, inner, 0, outer, true),
                     nearestByScan(i, inner, 0, outer, true));
        }
    }
}

void TestTrackTriangulation::tieGoesToHigherIndex_data()
{
    QTest::addColumn<Edge>("edgeA");
    QTest::addColumn<Edge>("edgeB");
    QTest::addColumn<qsizetype>("hint");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<qsizetype>("expected");
    // The whole edge, visited in index order: the later candidate of the tie has the higher
    // index.
    QTest::newRow("whole edge") << Edge{{0, 0, 0}, {1, 0, -1}}
                                << Edge{{3, 0, 4}, {4, 0, 3}, {0, 0, 20}} << qsizetype(0) << true
                                << qsizetype(1);
    // A window that wraps past the start visits index 39 before index 1: the higher index still
    // wins. Index 0 is pushed out so that the two are the nearest.
    Edge ring = circle(40, 100);
    ring[0] = {200, 0, 0};
    ring[39] = {ring[1].x(), 0, -ring[1].z()};
    QTest::newRow("wrapped window")
        << Edge{{50, 0, 0}, {49, 0, 0}} << ring << qsizetype(0) << false << qsizetype(39);
}

void TestTrackTriangulation::tieGoesToHigherIndex()
{
    QFETCH(Edge, edgeA);
    QFETCH(Edge, edgeB);
    QFETCH(qsizetype, hint);
    QFETCH(bool, whole);
    QFETCH(qsizetype, expected);
    QCOMPARE(TrackTriangulation::nearestUnobstructedIndex(0, edgeA, hint, edgeB, whole), expected);
}

void TestTrackTriangulation::segmentCrossesPath_data()
{
    QTest::addColumn<Edge>("path");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<bool>("crosses");
    // The segment (0, 0, 0)-(10, 0, 0); X0-X1 crosses it, b is its end, Z lies off it.
    const QVector3D x0(5, 0, -5), x1(5, 0, 5), b(10, 0, 0), z(12, 0, 3), far(30, 0, 30);
    QTest::newRow("crossing edge") << Edge{x0, x1, far} << qint64(0) << qint64(1) << true;
    QTest::newRow("crossing edge outside the window")
        << Edge{x0, x1, far} << qint64(1) << qint64(2) << false;
    QTest::newRow("touching at an end point")
        << Edge{x0, {5, 0, 0}, far} << qint64(0) << qint64(1) << true;
    // An edge from the segment's own end ends the scan: the crossing after it is not seen.
    QTest::newRow("shared end point first")
        << Edge{b, z, x0, x1} << qint64(0) << qint64(3) << false;
    QTest::newRow("crossing before the shared end point")
        << Edge{x0, x1, b, z} << qint64(0) << qint64(3) << true;
    // Windows that start before the list or end past it wrap around it.
    QTest::newRow("window from before the start")
        << Edge{x1, far, z, x0} << qint64(-1) << qint64(0) << true;
    QTest::newRow("window from a whole lap before")
        << Edge{x1, far, z, x0} << qint64(-5) << qint64(-4) << true;
    QTest::newRow("window past the end") << Edge{far, z, x0, x1} << qint64(6) << qint64(7) << true;
    QTest::newRow("empty window") << Edge{x0, x1, far} << qint64(2) << qint64(2) << false;
}

void TestTrackTriangulation::segmentCrossesPath()
{
    QFETCH(Edge, path);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(bool, crosses);
    QCOMPARE(TrackTriangulation::segmentCrossesPath({0, 0, 0}, {10, 0, 0}, path, from, to),
             crosses);
}

void TestTrackTriangulation::noPartialSurface_data()
{
    QTest::addColumn<Edge>("inner");
    QTest::addColumn<Edge>("outer");
    const Edge inner = circle(100, 100);
    const Edge outer = circle(100, 112);
    QTest::newRow("no inner edge") << Edge() << outer;
    QTest::newRow("no outer edge") << inner << Edge();
    QTest::newRow("inner edge of one point") << Edge{inner[0]} << outer;
    QTest::newRow("outer edge of one point") << inner << Edge{outer[0]};
    QTest::newRow("both of one point") << Edge{inner[0]} << Edge{outer[0]};
    // A point halfway round that finds no partner drops the triangles made before it.
    QTest::newRow("inner point without a position halfway")
        << SyntheticTracks::withStrayPoint(inner, 50, SyntheticTracks::Stray::NotANumber) << outer;
    QTest::newRow("first inner point without a position")
        << SyntheticTracks::withStrayPoint(inner, 0, SyntheticTracks::Stray::NotANumber) << outer;
}

void TestTrackTriangulation::noPartialSurface()
{
    QFETCH(Edge, inner);
    QFETCH(Edge, outer);
    QCOMPARE(TrackTriangulation::triangulateTrackSurface(inner, outer).size(), 0);
}

void TestTrackTriangulation::strayPoints_data()
{
    QTest::addColumn<bool>("onInner");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("kind"); // SyntheticTracks::Stray
    QTest::addColumn<bool>("coversTheCentre");
    using SyntheticTracks::Stray;
    // A repeated point adds nothing to cover; a spike or a far fix distorts the band near it, but
    // nothing may read outside the edges or make more than the bound of triangles.
    for (const bool onInner : {true, false}) {
        const char *edge = onInner ? "inner" : "outer";
        for (const int at : {0, 1, 70, 140}) {
            QTest::addRow("%s, repeated at %d", edge, at)
                << onInner << at << int(Stray::Repeated) << true;
            QTest::addRow("%s, spike at %d", edge, at)
                << onInner << at << int(Stray::Spike) << false;
            QTest::addRow("%s, far away at %d", edge, at)
                << onInner << at << int(Stray::FarAway) << false;
        }
        QTest::addRow("%s, no position at 70", edge)
            << onInner << 70 << int(Stray::NotANumber) << false;
    }
}

void TestTrackTriangulation::strayPoints()
{
    QFETCH(bool, onInner);
    QFETCH(int, at);
    QFETCH(int, kind);
    QFETCH(bool, coversTheCentre);
    Edge inner = circle(140, 100);
    Edge outer = circle(140, 112);
    Edge &damaged = onInner ? inner : outer;
    damaged = SyntheticTracks::withStrayPoint(damaged, at, SyntheticTracks::Stray(kind));
    const QList<Triangle> band = TrackTriangulation::triangulateTrackSurface(inner, outer);
    QVERIFY(band.size() <= 2 * (inner.size() + outer.size()));
    // A point without a position stays one: it matches the edges' own.
    const auto fromEdges = [&](const QVector3D &p) {
        const auto same = [&](const QVector3D &q) {
            return samePoint(p, q);
        };
        return std::any_of(inner.cbegin(), inner.cend(), same) ||
               std::any_of(outer.cbegin(), outer.cend(), same);
    };
    for (const Triangle &t : band)
        QVERIFY(fromEdges(t.p0) && fromEdges(t.p1) && fromEdges(t.p2));
    if (coversTheCentre) {
        for (const QVector3D &p : circle(701, 106)) {
            QVERIFY(std::any_of(band.cbegin(), band.cend(),
                                [&](const Triangle &t) { return t.contains(p.x(), p.z()); }));
        }
    }
}

void TestTrackTriangulation::ribbon_data()
{
    QTest::addColumn<Edge>("path");
    QTest::addColumn<float>("width");
    QTest::addColumn<QList<Edge>>("expected"); // the stored corners of each triangle
    const QList<Edge> straight = {{{0, 0, -1}, {0, 0, 1}, {4, 0, -1}},
                                  {{0, 0, 1}, {4, 0, 1}, {4, 0, -1}}};
    QTest::newRow("two points") << Edge{{0, 0, 0}, {4, 0, 0}} << 2.0f << straight;
    QTest::newRow("last point repeated")
        << Edge{{0, 0, 0}, {4, 0, 0}, {4, 0, 0}} << 2.0f << straight;
    QTest::newRow("no width") << Edge{{0, 0, 0}, {4, 0, 0}} << 0.0f
                              << QList<Edge>{{{0, 0, 0}, {0, 0, 0}, {4, 0, 0}},
                                             {{0, 0, 0}, {4, 0, 0}, {4, 0, 0}}};
    // Straight up: no side to the ribbon.
    QTest::newRow("vertical") << Edge{{1, 0, 1}, {1, 3, 1}} << 2.0f
                              << QList<Edge>{{{1, 0, 1}, {1, 0, 1}, {1, 3, 1}},
                                             {{1, 0, 1}, {1, 3, 1}, {1, 3, 1}}};
    // A short segment is widened by its unit side like a long one.
    QTest::newRow("short segment along z")
        << Edge{{0, 2, 0}, {0, 2, 0.001f}} << 1.0f
        << QList<Edge>{{{0.5f, 2, 0}, {-0.5f, 2, 0}, {0.5f, 2, 0.001f}},
                       {{-0.5f, 2, 0}, {-0.5f, 2, 0.001f}, {0.5f, 2, 0.001f}}};
    QTest::newRow("one point") << Edge{{0, 0, 0}} << 2.0f << QList<Edge>();
    QTest::newRow("no points") << Edge() << 2.0f << QList<Edge>();
}

void TestTrackTriangulation::ribbon()
{
    QFETCH(Edge, path);
    QFETCH(float, width);
    QFETCH(QList<Edge>, expected);
    const QList<Triangle> triangles = TrackTriangulation::triangulatePath(path, width);
    QCOMPARE(triangles.size(), expected.size());
    for (qsizetype k = 0; k < triangles.size(); ++k) {
        QVERIFY2(sameCorners(triangles[k], expected[k]), qPrintable(QString::number(k)));
        QVERIFY(storedNormalY(triangles[k]) >= 0);
    }
    if (path == Edge{{0, 0, 0}, {4, 0, 0}} && width == 2) {
        // Exactly the corners in the order given by the ribbon's layout.
        QCOMPARE(triangles[0].p0, QVector3D(0, 0, -1));
        QCOMPARE(triangles[0].p1, QVector3D(0, 0, 1));
        QCOMPARE(triangles[0].p2, QVector3D(4, 0, -1));
        QCOMPARE(triangles[1].p0, QVector3D(0, 0, 1));
        QCOMPARE(triangles[1].p1, QVector3D(4, 0, 1));
        QCOMPARE(triangles[1].p2, QVector3D(4, 0, -1));
    }
}

void TestTrackTriangulation::surfaceHeight_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("z");
    QTest::addColumn<int>("hint");
    QTest::addColumn<float>("height");
    QTest::addColumn<int>("hintAfter");
    constexpr int intMin = std::numeric_limits<int>::min();
    constexpr int intMax = std::numeric_limits<int>::max();

    QTest::newRow("empty") << 0 << 1.0f << 1.0f << -1 << noValue << -1;
    QTest::newRow("empty with a hint") << 0 << 1.0f << 1.0f << 3 << noValue << 3;
    QTest::newRow("empty with the lowest hint") << 0 << 1.0f << 1.0f << intMin << noValue << intMin;
    for (int count = 1; count <= 4; ++count) {
        for (const int hint : {-1, 0, 2, 3, 100, -7, intMin, intMax}) {
            QTest::addRow("%d triangles, hint %d, inside", count, hint)
                << count << 0.5f << 0.5f << hint << 0.5f << 0;
            // Off the surface: the nearest corner's height, the hint kept.
            QTest::addRow("%d triangles, hint %d, outside", count, hint)
                << count << 10.0f << 1.0f << hint << (count <= 2 ? 2.0f : 4.0f) << hint;
            // A NaN point is inside the first triangle tested: the one five before the hint,
            // wrapped into the list whatever the hint and the list's length.
            const qint64 first = hint == -1 ? 0 : ((qint64(hint) - 5) % count + count) % count;
            QTest::addRow("%d triangles, hint %d, NaN", count, hint)
                << count << noValue << 0.5f << hint << noValue << int(first);
        }
    }
    QTest::newRow("last triangle, hint past the end") << 4 << 3.5f << 1.5f << 9 << 3.5f << 3;
    QTest::newRow("last triangle, from the start") << 4 << 3.5f << 1.5f << -1 << 3.5f << 3;
}

void TestTrackTriangulation::surfaceHeight()
{
    QFETCH(int, count);
    QFETCH(float, x);
    QFETCH(float, z);
    QFETCH(int, hint);
    QFETCH(float, height);
    QFETCH(int, hintAfter);
    const QList<Triangle> triangles = strip(count);
    const float found = TrackTriangulation::surfaceHeightAt(triangles, x, z, hint);
    if (std::isnan(height))
        QVERIFY(std::isnan(found));
    else
        QCOMPARE(found, height);
    QCOMPARE(hint, hintAfter);
}

void TestTrackTriangulation::heightOverStrayPoints_data()
{
    QTest::addColumn<bool>("onInner");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("kind"); // SyntheticTracks::Stray
    using SyntheticTracks::Stray;
    for (const int at : {0, 1, 2, 3}) {
        QTest::addRow("inner corner %d repeated", at) << true << at << int(Stray::Repeated);
        QTest::addRow("outer corner %d repeated", at) << false << at << int(Stray::Repeated);
        // The outer steps walk over a point without a position (an inner one leaves no surface).
        QTest::addRow("outer point without a position after corner %d", at)
            << false << at << int(Stray::NotANumber);
    }
}

// A repeated edge point (GPS fixes often repeat) makes a triangle without area along the line
// from it to its partner, and a point without a position makes triangles with a NaN corner.
// Points of the band have its height, not the 0/0 or NaN of a triangle that has none.
void TestTrackTriangulation::heightOverStrayPoints()
{
    QFETCH(bool, onInner);
    QFETCH(int, at);
    QFETCH(int, kind);
    SyntheticTracks::SceneEdges squares = SyntheticTracks::concentric(4, 10, 20, 1, 3);
    Edge &edge = onInner ? squares.inner : squares.outer;
    edge = SyntheticTracks::withStrayPoint(edge, at + 1, SyntheticTracks::Stray(kind));
    const QList<Triangle> band =
        TrackTriangulation::triangulateTrackSurface(squares.inner, squares.outer);
    QVERIFY(!band.isEmpty());
    // Across the band along the axes, where the corners are joined, and around its middle.
    QList<QVector3D> points;
    for (float r = 10; r <= 20; r += 0.5f)
        points << QVector3D(r, 0, 0) << QVector3D(0, 0, r) << QVector3D(-r, 0, 0)
               << QVector3D(0, 0, -r);
    points << SyntheticTracks::concentric(4, 15, 15, 25).inner;
    for (const int start : {-1, 0, 3, 6}) {
        for (const QVector3D &p : points) {
            int hint = start;
            QCOMPARE(TrackTriangulation::surfaceHeightAt(band, p.x(), p.z(), hint), 3.0f);
        }
    }
}

void TestTrackTriangulation::heightWalkMatchesPlainWalk_data()
{
    QTest::addColumn<int>("count");
    for (const int count : {1, 3, 4, 5, 7, 8, 9, 13, 200})
        QTest::addRow("%d triangles", count) << count;
}

// The walk tests several triangles at a time; it finds the triangle and height the plain walk
// finds, also on edges and corners shared by triangles, for triangles without area or with a
// corner of NaN, for NaN points, and from every kind of hint.
void TestTrackTriangulation::heightWalkMatchesPlainWalk()
{
    QFETCH(int, count);
    SplitMix64 random{quint64(count)};
    // Corners on a coarse grid, so that points land on shared edges and triangles can be flat.
    const auto coordinate = [&] {
        return float(std::round(4 * random.uniform()));
    };
    QList<Triangle> triangles;
    for (int k = 0; k < count; ++k) {
        QVector3D corners[3];
        for (QVector3D &c : corners)
            c = QVector3D(coordinate(), coordinate(), coordinate());
        if (random.uniform() > 0.9)
            corners[k % 3].setX(noValue);
        triangles.append(Triangle(corners[0], corners[1], corners[2]));
    }
    for (int q = 0; q < 400; ++q) {
        const float x = q % 37 == 0 ? noValue : coordinate() / 2;
        const float z = coordinate() / 2;
        const int hint = q % 5 == 0    ? -1
                         : q % 11 == 0 ? std::numeric_limits<int>::min()
                                       : int(3 * count * (random.uniform() + 1) / 2);
        int walked = hint, plain = hint;
        const float height = TrackTriangulation::surfaceHeightAt(triangles, x, z, walked);
        const float expected = heightByPlainWalk(triangles, x, z, plain);
        QCOMPARE(walked, plain);
        QVERIFY(samePoint({height, 0, 0}, {expected, 0, 0}));
    }
}

void TestTrackTriangulation::extents()
{
    const auto [emptyLargest, emptySmallest] = TrackTriangulation::triangleListExtents({});
    QCOMPARE(emptyLargest, QVector3D(-largest, -largest, -largest));
    QCOMPARE(emptySmallest, QVector3D(largest, largest, largest));

    const QList<Triangle> triangles = {Triangle({1, -2, 3}, {4, 5, -6}, {-7, 8, 9}),
                                       Triangle({0, 0, 0}, {10, 0, 0}, {0, -20, 0})};
    const auto [most, least] = TrackTriangulation::triangleListExtents(triangles);
    QCOMPARE(most, QVector3D(10, 8, 9));
    QCOMPARE(least, QVector3D(-7, -20, -6));
}

void TestTrackTriangulation::metaTypeNames()
{
    TrackTriangulation::registerTrackTriangulationMetaTypes();
    QCOMPARE(QMetaType::fromName("TrackTriangulation::Triangle"), QMetaType::fromType<Triangle>());
    QCOMPARE(QMetaType::fromName("QVector<TrackTriangulation::Triangle>"),
             QMetaType::fromType<QList<Triangle>>());
}

QTEST_APPLESS_MAIN(TestTrackTriangulation)
#include "tst_tracktriangulation.moc"
