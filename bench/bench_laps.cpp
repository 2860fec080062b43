// The split-times table of a long session, 200 laps of 10 sectors, rebuilt from its milestones
// as the GUI thread does on every change of them (rows, counts, best rolling lap, fastest
// sectors, totals, fastest lap, inside one model reset), against the floor of building the same
// rows from the milestones without any of the best-lap searches.
//
// The milestones of a one-hour session found from its track's lines: 72 000 car-path steps at
// 20 Hz round the generator's circuit against 40 lines (the start line, 9 sector lines, 30
// corner and straight lines), as the data model's generator runs it (twice for every new car
// path), against the floor of one pass over the steps that works out the box of each. For
// comparison, the same search testing every step against every line.

#include "laps/splittimes.h"
#include "laps/splittimestablemodel.h"
#include "laps/trackmilestones.h"
#include "logdata/logdatatypes.h"
#include "qtutil/property.h"
#include "sessiongen/circuit.h"
#include "sessiongen/splitmix.h"
#include "sessiongen/trackfilewriter.h"

#include "alternate.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace {

constexpr int lapCount = 200;
constexpr int sectorCount = 10;

// The logs presenter as the table sees it.
class MilestoneHolder : public QObject
{
    Q_OBJECT
    TV_PROPERTY(RaceMilestoneList, raceMilestones)
};

// An out lap, the laps with their sectors, an in lap; sector times vary from lap to lap so that
// the best rolling lap is somewhere in the middle.
RaceMilestoneList session()
{
    RaceMilestoneList milestones;
    double t = 0;
    quint32 state = 12345;
    for (int lap = 0; lap < lapCount + 2; ++lap) {
        RaceMilestoneInformation start;
        start.type = RaceMilestoneType::lapStart;
        start.groupType = MilestoneGroupType::trackExtremeties;
        start.startTime = t;
        const qsizetype lapIndex = milestones.size();
        milestones.append(start);
        for (int s = 0; s < sectorCount; ++s) {
            state = state * 1664525u + 1013904223u;
            RaceMilestoneInformation sector;
            sector.type = RaceMilestoneType::sectorStart;
            sector.groupType = MilestoneGroupType::sectors;
            sector.groupIndex = s;
            sector.startTime = t;
            sector.duration = 9e6 + double(state >> 12) / 4096.0 * 1e3;
            t += sector.duration;
            sector.endTime = t;
            milestones.append(sector);
        }
        milestones[lapIndex].endTime = t;
        milestones[lapIndex].duration = t - milestones[lapIndex].startTime;
    }
    return milestones;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Mean seconds of `work` over enough calls for a millisecond or so.
template <typename Work> double meanSeconds(Work &&work)
{
    int calls = 0;
    const double start = wallSeconds();
    double now = start;
    do {
        work();
        ++calls;
        now = wallSeconds();
    } while (now - start < 1e-3 && calls < 1000);
    return (now - start) / calls;
}

// The table rebuilt against its floor, the rows alone; alternated.
void BM_SplitTableRebuild(benchmark::State &state)
{
    const RaceMilestoneList milestones = session();
    MilestoneHolder holder;
    holder.set_raceMilestones(milestones);
    SplitTimesTableModel table(nullptr, &holder);
    const Rounds rounds =
        alternate(state, {[&] { return meanSeconds([&] { table.recomputeLapTimes(); }); },
                          [&] {
                              return meanSeconds([&] {
                                  SplitTimes::LapSectorTimes rows =
                                      SplitTimes::lapSectorTimes(milestones);
                                  benchmark::DoNotOptimize(rows);
                              });
                          }});
    if (table.lapCount() != lapCount || table.sectorCount() != sectorCount)
        state.SkipWithError("the table does not show the session's laps");
    if (rounds.failed)
        return;
    reportFigure("split-times table, 200 laps of 10 sectors, rebuilt / its rows alone",
                 Target::none("x"), rounds.ratio());
    state.counters["ms"] = rounds.of(0).median * 1e3;
    state.counters["rows_ms"] = rounds.of(1).median * 1e3;
    state.counters["x_rows"] = rounds.ratio().median;
}
BENCHMARK(BM_SplitTableRebuild)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(9);

// ---- Milestones from the track's lines ----

constexpr int pathSteps = 72'000;
constexpr double sampleIntervalUs = 50'000; // 20 Hz
constexpr int trackLines = 40;

struct TrackSession
{
    TrackMapInformation track;
    CarPathSamples path;
    LogEnd end;
};

// A car going round the circuit at about 160 km/h, half a metre either side of the
// centreline, and the circuit's edges and lines spread evenly along its lap.
const TrackSession &trackSession()
{
    static const TrackSession session = [] {
        TrackSession s;
        const Circuit circuit = Circuit::standard();
        const auto geo = [&](QPointF local, double altitude) {
            double latitude, longitude;
            circuit.toGeodetic(local.x(), local.y(), latitude, longitude);
            return GeoPoint(longitude, altitude, latitude);
        };
        for (int k = 0; k < trackLines; ++k) {
            const double d = circuit.length() * k / trackLines;
            TrackSector line;
            line.name = k == 0   ? QStringLiteral("start")
                        : k < 10 ? QStringLiteral("sector%1").arg(k)
                                 : QStringLiteral("c%1").arg(k);
            line.first = geo(TrackFileLayout::lineStart(circuit, d), 0);
            line.last = geo(TrackFileLayout::lineEnd(circuit, d), 0);
            line.middle = GeoPoint((line.first.x() + line.last.x()) / 2, 0,
                                   (line.first.z() + line.last.z()) / 2);
            line.isStart = k == 0;
            (k == 0   ? s.track.startFinishLines
             : k < 10 ? s.track.sectors
                      : s.track.cornersAndStraights)
                .append(line);
        }
        // The edges give the track its length, so the lap counting checks the distance driven
        // between lap starts as it does on a track file's track.
        for (double d = 0; d < circuit.length(); d += TrackFileLayout::edgeStep) {
            const Circuit::Point p = circuit.pointAt(d);
            const double half = TrackFileLayout::trackWidth / 2;
            const double sx = -std::sin(p.heading), sy = std::cos(p.heading);
            s.track.innerEdge.append(geo(QPointF(p.x + half * sx, p.y + half * sy), 0));
            s.track.outerEdge.append(geo(QPointF(p.x - half * sx, p.y - half * sy), 0));
        }
        SplitMix64 noise(7);
        double distance = 0;
        for (int i = 0; i <= pathSteps; ++i) {
            const Circuit::Point p = circuit.pointAt(distance);
            const double side = 0.5 * noise.uniform();
            const GeoPoint g =
                geo(QPointF(p.x - side * std::sin(p.heading), p.y + side * std::cos(p.heading)), 0);
            s.path.positions.append({g.z(), g.x(), 100, 0});
            s.path.x.append(i * sampleIntervalUs);
            s.path.time.append(i * sampleIntervalUs);
            s.path.distance.append(distance);
            distance += 44.0 / 20 * (1 + 0.1 * std::sin(i / 200.0));
        }
        s.end = {s.path.x.constLast(), s.path.time.constLast(), distance};
        return s;
    }();
    return session;
}

// The floor: one pass over the steps, working out each one's box.
double stepBoxes(const CarPathSpatialCoordinates &positions)
{
    double area = 0;
    for (qsizetype i = 1; i < positions.size(); ++i) {
        const CarPathCoordinate &a = positions[i - 1], &b = positions[i];
        const double minX = std::min(a.longitude, b.longitude);
        const double maxX = std::max(a.longitude, b.longitude);
        const double minZ = std::min(a.latitude, b.latitude);
        const double maxZ = std::max(a.latitude, b.latitude);
        area += (maxX - minX) * (maxZ - minZ);
    }
    return area;
}

// The whole track path (groups, the track's length, index, crossings, the direction and
// distance checks, finishing and lap kinds) against the floor; alternated.
void BM_TrackMilestones(benchmark::State &state)
{
    const TrackSession &s = trackSession();
    qsizetype milestones = 0;
    const Rounds rounds = alternate(
        state,
        {[&] {
             return secondsOf([&] {
                 const MilestoneSourceResult r = TrackMilestones::generate(s.path, s.track, s.end);
                 milestones = r.raceMilestones.size();
             });
         },
         [&] {
             return secondsOf([&] { benchmark::DoNotOptimize(stepBoxes(s.path.positions)); });
         }});
    // The car drives over 30 laps, each crossing all 40 lines.
    if (milestones < 30 * trackLines)
        state.SkipWithError("the path crosses fewer lines than it should");
    if (rounds.failed)
        return;
    reportFigure("track milestones, 1 h at 20 Hz, 40 lines", Target::atMost(20, "ms"),
                 rounds.of(0).scaled(1e3));
    reportFigure("track milestones, 1 h at 20 Hz, 40 lines / one pass over the steps' boxes",
                 Target::none("x"), rounds.ratio());
    state.counters["ms"] = rounds.of(0).median * 1e3;
    state.counters["milestones"] = double(milestones);
    state.counters["x_floor"] = rounds.ratio().median;
}
BENCHMARK(BM_TrackMilestones)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(9);

// The comparison: every step against every line of every group, until the first crossing in
// the group.
void BM_TrackCrossingsEveryLine(benchmark::State &state)
{
    const TrackSession &s = trackSession();
    const SectorGroupList groups = TrackMilestones::buildSectorGroups(s.track);
    const CarPathSpatialCoordinates &positions = s.path.positions;
    double total = 0;
    qsizetype crossings = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        crossings = 0;
        for (qsizetype i = 1; i < positions.size(); ++i) {
            const CarPathCoordinate &c = positions[i - 1], &d = positions[i];
            for (const SectorGroup &group : groups) {
                for (const TrackSector &line : group.sectors) {
                    if (LineSegment::intersection(line.first, line.last,
                                                  GeoPoint(c.longitude, 0, c.latitude),
                                                  GeoPoint(d.longitude, 0, d.latitude))) {
                        ++crossings;
                        break;
                    }
                }
            }
        }
        benchmark::DoNotOptimize(crossings);
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    state.counters["ms"] = total / double(state.iterations()) * 1e3;
    state.counters["crossings"] = double(crossings);
}
BENCHMARK(BM_TrackCrossingsEveryLine)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerLogDataMetaTypes();
    trackSession();
    return runBenchmarks(argc, argv, BenchmarkProgram().acceptUnknownArguments());
}

#include "bench_laps.moc"
