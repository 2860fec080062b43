// The geometry of the 3D track view on the generator's circuit (about 4.6 km):
//
// - the band of the track surface between edges of 2,000 and of 10,000 points each, against
//   zipping the two edges into the same number of triangles by index (its floor: every
//   triangle made once, with no matching); beside it, once, the first point's match against
//   the whole outer edge done as the plain scan of every candidate, which is what bounding the
//   search saves;
// - the surface's height along the demo session's reference lap (GPS at 10 Hz) on a surface of
//   about 40,000 triangles, one hint carried from point to point, against one inside test and
//   one height of the triangle known to hold each point (its floor);
// - the ribbon of 10,000 path points 1.93 m wide, against making as many triangles from the
//   path's points without their sides (its floor), and the car-path geometry rebuilt from a new
//   path and width set in one turn of the event loop, against writing the same number of bytes
//   into new arrays (its floor).
//
// Each figure runs alternated with its floor, in rounds.

#include "alternate.h"
#include "sessiongen/circuit.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"
#include "track3d/car3dpath.h"
#include "tracktriangulation/tracktriangulation.h"

#include <benchmark/benchmark.h>

#include <Qt3DCore/QBuffer>

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

using TrackTriangulation::Triangle;
using Edge = QList<QVector3D>;

namespace {

constexpr float vehicleWidth = 1.93f;
constexpr double halfTrackWidth = 6;

const Circuit &circuit()
{
    static const Circuit c = Circuit::standard();
    return c;
}

// Local metres (x east, y north) and an altitude in scene coordinates (z south), the
// altitude taken from the start line's.
QVector3D scenePoint(double x, double y, double altitude)
{
    return {float(x), float(altitude - circuit().altitudeAt(0)), float(-y)};
}

// The circuit's edges, `points` each, evenly spaced along the lap, the inner one on the left.
struct Edges
{
    Edge inner;
    Edge outer;
};

Edges circuitEdges(int points)
{
    const Circuit &c = circuit();
    Edges edges;
    for (int k = 0; k < points; ++k) {
        const double d = c.length() * k / points;
        const Circuit::Point p = c.pointAt(d);
        const double sx = -std::sin(p.heading) * halfTrackWidth;
        const double sy = std::cos(p.heading) * halfTrackWidth;
        edges.inner.append(scenePoint(p.x + sx, p.y + sy, c.altitudeAt(d)));
        edges.outer.append(scenePoint(p.x - sx, p.y - sy, c.altitudeAt(d)));
    }
    return edges;
}

// Triangles made by index from two edges of equal length, as many as a band of them has.
QList<Triangle> zipped(const Edge &inner, const Edge &outer)
{
    const qsizetype n = inner.size();
    QList<Triangle> triangles;
    triangles.reserve(2 * n);
    for (qsizetype k = 0; k < n; ++k) {
        const qsizetype previous = (k + n - 1) % n;
        triangles.append(Triangle(inner[previous], inner[k], outer[k]));
        triangles.append(Triangle(outer[previous], outer[k], inner[previous]));
    }
    return triangles;
}

// The first inner point's match over the whole outer edge as the plain scan: every candidate
// tested for obstruction, the nearest clear one kept.
qsizetype firstMatchByScan(const Edge &inner, const Edge &outer)
{
    const QVector3D p = inner[0];
    const qint64 lastInner = inner.size() - 1, lastOuter = outer.size() - 1;
    float best = std::numeric_limits<float>::max();
    qsizetype result = -1;
    for (qsizetype c = 0; c < outer.size(); ++c) {
        const QVector3D q = outer[c];
        if (TrackTriangulation::segmentCrossesPath(p, q, outer, 0, lastOuter) ||
            TrackTriangulation::segmentCrossesPath(p, q, inner, 0, lastInner))
            continue;
        const QVector3D d = q - p;
        const float distance = d.y() * d.y() + d.x() * d.x() + d.z() * d.z();
        if (distance < best || (distance == best && c >= result)) {
            best = distance;
            result = c;
        }
    }
    return result;
}

void BM_TrackSurface(benchmark::State &state)
{
    const int points = int(state.range(0));
    const Edges edges = circuitEdges(points);
    const QList<Triangle> probe =
        TrackTriangulation::triangulateTrackSurface(edges.inner, edges.outer);
    if (probe.isEmpty()) {
        state.SkipWithError("the circuit gives no surface");
        return;
    }
    const Rounds rounds = alternate(
        state,
        {[&] {
             return secondsOf([&] {
                 benchmark::DoNotOptimize(
                     TrackTriangulation::triangulateTrackSurface(edges.inner, edges.outer));
             });
         },
         [&] {
             return secondsOf([&] { benchmark::DoNotOptimize(zipped(edges.inner, edges.outer)); });
         }});
    if (rounds.failed)
        return;
    const std::string name = "track surface, " + std::to_string(points) + " points per edge";
    reportFigure(name, Target::atMost(points <= 2000 ? 20 : 100, "ms"), rounds.of(0).scaled(1e3));
    reportFigure(name + " / zipping the edges", Target::none("x"), rounds.ratio());

    // The search as written, once: the first point's match alone.
    qsizetype scanned = -1;
    const double scan = secondsOf([&] { scanned = firstMatchByScan(edges.inner, edges.outer); });
    const qsizetype bounded =
        TrackTriangulation::nearestUnobstructedIndex(0, edges.inner, 0, edges.outer, true);
    if (scanned != bounded) {
        state.SkipWithError("the bounded search matched another point than the plain scan");
        return;
    }
    reportFigure("first match by the plain scan, " + std::to_string(points) + " points",
                 Target::none("ms"), Spread{scan * 1e3, scan * 1e3, scan * 1e3});
    state.counters["triangles"] = double(probe.size());
    state.counters["surface_ms"] = rounds.of(0).median * 1e3;
    state.counters["floor_ms"] = rounds.of(1).median * 1e3;
}
BENCHMARK(BM_TrackSurface)
    ->ArgName("points")
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(15);

// The demo session's car over its reference lap (the first from one lap beacon to the next),
// GPS at 10 Hz, in the circuit's scene coordinates.
const Edge &referenceLap()
{
    static const Edge lap = [] {
        SessionOptions options;
        options.seed = 7;
        options.durationSeconds = 1500;
        const SessionSimulator simulator(options, circuit());
        int beacons = 0;
        double latitude = std::nan(""), longitude = std::nan("");
        Edge path;
        simulator.run([&](const LogMessage &m) {
            if (m.id() == SessionChannels::LapBeacon)
                ++beacons;
            else if (m.id() == SessionChannels::GpsLatitude)
                latitude = m.value();
            else if (m.id() == SessionChannels::GpsLongitude)
                longitude = m.value();
            else if (m.id() == SessionChannels::GpsAltitude && beacons == 1) {
                double x, y;
                circuit().toLocal(latitude, longitude, x, y);
                path.append(scenePoint(x, y, m.value()));
            }
            return beacons < 2;
        });
        return path;
    }();
    return lap;
}

void BM_SurfaceHeight(benchmark::State &state)
{
    const Edges edges = circuitEdges(20'000);
    const QList<Triangle> surface =
        TrackTriangulation::triangulateTrackSurface(edges.inner, edges.outer);
    const Edge &lap = referenceLap();
    // The triangle holding each point, found once for the floor.
    std::vector<qsizetype> holding;
    int hint = -1;
    for (const QVector3D &p : lap) {
        TrackTriangulation::surfaceHeightAt(surface, p.x(), p.z(), hint);
        if (hint < 0 || !surface[hint].contains(p.x(), p.z())) {
            state.SkipWithError("a point of the lap is off the surface");
            return;
        }
        holding.push_back(hint);
    }
    constexpr int laps = 20;
    float sink = 0;
    const Rounds rounds =
        alternate(state, {[&] {
                              return secondsOf([&] {
                                  for (int l = 0; l < laps; ++l) {
                                      int h = -1;
                                      for (const QVector3D &p : lap)
                                          sink += TrackTriangulation::surfaceHeightAt(
                                              surface, p.x(), p.z(), h);
                                  }
                              });
                          },
                          [&] {
                              return secondsOf([&] {
                                  for (int l = 0; l < laps; ++l) {
                                      for (qsizetype i = 0; i < lap.size(); ++i) {
                                          const Triangle &t = surface[holding[size_t(i)]];
                                          if (t.contains(lap[i].x(), lap[i].z()))
                                              sink += t.heightAt(lap[i].x(), lap[i].z());
                                      }
                                  }
                              });
                          }});
    benchmark::DoNotOptimize(sink);
    if (rounds.failed)
        return;
    const double lookups = double(laps) * double(lap.size());
    reportFigure("surface height along a lap, " + std::to_string(surface.size()) + " triangles",
                 Target::atLeast(5, "M/s"), rounds.rate(0, lookups).scaled(1e-6));
    reportFigure("surface height / one test of the holding triangle", Target::none("x"),
                 rounds.ratio());
    state.counters["triangles"] = double(surface.size());
    state.counters["points"] = double(lap.size());
    state.counters["lookups_per_s"] = lookups / rounds.of(0).median;
}
BENCHMARK(BM_SurfaceHeight)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(31);

// 10,000 points of the circuit's centreline, every 0.46 m.
Edge ribbonPath(float shift)
{
    const Circuit &c = circuit();
    Edge path;
    for (int k = 0; k < 10'000; ++k) {
        const double d = c.length() * k / 10'000;
        const Circuit::Point p = c.pointAt(d);
        path.append(scenePoint(p.x + shift, p.y, c.altitudeAt(d)));
    }
    return path;
}

// Triangles from the path's points themselves, two per segment, as many as the ribbon has.
QList<Triangle> sidelessRibbon(const Edge &path)
{
    QList<Triangle> triangles;
    triangles.reserve(2 * (path.size() - 1));
    const QVector3D across(0, 0, vehicleWidth);
    for (qsizetype k = 1; k < path.size(); ++k) {
        triangles.append(Triangle(path[k - 1], path[k - 1] + across, path[k]));
        triangles.append(Triangle(path[k - 1] + across, path[k] + across, path[k]));
    }
    return triangles;
}

void BM_Ribbon(benchmark::State &state)
{
    const Edge path = ribbonPath(0);
    const Rounds rounds = alternate(
        state,
        {[&] {
             return secondsOf([&] {
                 benchmark::DoNotOptimize(TrackTriangulation::triangulatePath(path, vehicleWidth));
             });
         },
         [&] {
             return secondsOf([&] { benchmark::DoNotOptimize(sidelessRibbon(path)); });
         }});
    if (rounds.failed)
        return;
    reportFigure("ribbon of 10,000 points", Target::atMost(2, "ms"), rounds.of(0).scaled(1e3));
    reportFigure("ribbon / triangles without sides", Target::none("x"), rounds.ratio());
}
BENCHMARK(BM_Ribbon)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(41);

void BM_Car3DPathRebuild(benchmark::State &state)
{
    // Two paths a metre apart and two widths, taken in turn, so that every rebuild changes the
    // buffers as a new lap or a new window does.
    const CartesianCarPath paths[2] = {ribbonPath(0), ribbonPath(1)};
    const double widths[2] = {vehicleWidth, vehicleWidth + 0.1};
    Car3DPath geometry;
    int turn = 0;
    bool once = true;
    const qsizetype bytes = 72 * 2 * (paths[0].size() - 1);
    const Rounds rounds =
        alternate(state, {[&] {
                              const int before = geometry.rebuildCount();
                              const double seconds = secondsOf([&] {
                                  geometry.set_cartesianCarPath(paths[turn % 2]);
                                  geometry.set_pathWidth(widths[turn % 2]);
                                  QCoreApplication::processEvents();
                              });
                              ++turn;
                              once = once && geometry.rebuildCount() == before + 1 &&
                                     geometry.vertexBuffer()->data().size() == bytes;
                              return seconds;
                          },
                          [&] {
                              return secondsOf([&] {
                                  QByteArray vertices(bytes, Qt::Uninitialized);
                                  QByteArray indices(bytes / 6, Qt::Uninitialized);
                                  std::memset(vertices.data(), turn & 1, size_t(vertices.size()));
                                  std::memset(indices.data(), turn & 1, size_t(indices.size()));
                                  benchmark::DoNotOptimize(vertices.data());
                                  benchmark::DoNotOptimize(indices.data());
                              });
                          }});
    if (rounds.failed)
        return;
    if (!once) {
        state.SkipWithError("a turn did not rebuild the ribbon exactly once");
        return;
    }
    reportFigure("car path of 10,000 points rebuilt in one turn", Target::atMost(2, "ms"),
                 rounds.of(0).scaled(1e3));
    reportFigure("car path rebuild / writing its bytes", Target::none("x"), rounds.ratio());
}
BENCHMARK(BM_Car3DPathRebuild)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(41);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    return runBenchmarks(argc, argv);
}
