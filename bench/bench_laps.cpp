// The split-times table of a long session, 200 laps of 10 sectors, rebuilt from its milestones
// as the GUI thread does on every change of them (rows, counts, best rolling lap, fastest
// sectors, totals, fastest lap, inside one model reset), against the floor of building the same
// rows from the milestones without any of the best-lap searches.

#include "laps/splittimes.h"
#include "laps/splittimestablemodel.h"
#include "logdata/logdatatypes.h"
#include "qtutil/property.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>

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

double rowsSeconds = 0;

// The floor: the rows alone.
void BM_SplitTableRows(benchmark::State &state)
{
    const RaceMilestoneList milestones = session();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        SplitTimes::LapSectorTimes rows = SplitTimes::lapSectorTimes(milestones);
        benchmark::DoNotOptimize(rows);
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    rowsSeconds = total / double(state.iterations());
    state.counters["ms"] = rowsSeconds * 1e3;
}
BENCHMARK(BM_SplitTableRows)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_SplitTableRebuild(benchmark::State &state)
{
    MilestoneHolder holder;
    holder.set_raceMilestones(session());
    SplitTimesTableModel table(nullptr, &holder);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        table.recomputeLapTimes();
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    if (table.lapCount() != lapCount || table.sectorCount() != sectorCount)
        state.SkipWithError("the table does not show the session's laps");
    const double mean = total / double(state.iterations());
    state.counters["ms"] = mean * 1e3;
    if (rowsSeconds > 0)
        state.counters["x_rows"] = mean / rowsSeconds;
}
BENCHMARK(BM_SplitTableRebuild)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerLogDataMetaTypes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "bench_laps.moc"
