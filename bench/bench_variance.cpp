// The time variance on a one-hour session (the speed channel at 100 Hz, 360 000 entries in the
// distance table) cut into 300 laps: the table of the lap in its offset coordinates with the
// indices where the lap changes, against its floor, the offset copy of the table alone; the
// same lap-change search done the plain way, every lap looked at for every entry; and the
// variance of one lap against another over the whole table. The target is 20 ms for the table
// with its lap changes.
//
// The log is generated once per run into a temporary folder.

#include "laps/racemilestonegenerator.h"
#include "logdata/logdatamodel.h"
#include "logdata/logdatatypes.h"
#include "logdata/timevariance.h"
#include "logfile/logfile.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"

#include "benchlogs.h"
#include "modelbench.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr double durationSeconds = 3600;
constexpr int lapCount = 300;

struct OpenModel
{
    LVChannelManager channels;
    std::unique_ptr<LogDataModel> model;
};

// Lap starts evenly over the log, given to the model as its milestones.
void cutIntoLaps(LogDataModel &model)
{
    const LogFile *log = model.logFile().get();
    const double first = double(log->firstRecordTimestamp());
    const double last = double(log->lastRecordTimestamp());
    model.raceMilestoneGenerator()->setDragMilestoneSource(
        [first, last](const RaceMilestoneGenerator &generator) {
            MilestoneSourceResult result;
            const MilestonePlacement placement = generator.placement();
            for (int i = 0; i < lapCount; ++i) {
                RaceMilestoneInformation lap;
                lap.type = RaceMilestoneType::lapStart;
                lap.lapIndex = i;
                lap.groupType = MilestoneGroupType::trackExtremeties;
                placement.placeStart(lap, first + (last - first) * i / lapCount);
                result.raceMilestones.append(lap);
            }
            finishMilestones(result.raceMilestones, generator.logEnd());
            return std::optional<MilestoneSourceResult>(result);
        });
    model.raceMilestoneGenerator()->regenerate();
    model.regenerateFileSummary();
}

OpenModel &openModel()
{
    static OpenModel open;
    if (open.model)
        return open;
    SessionOptions options;
    options.durationSeconds = durationSeconds;
    SessionSummary summary;
    const QString path = writeBenchSession(QStringLiteral("hour.qlo"), options, &summary);
    open.model = std::make_unique<LogDataModel>(nullptr, &open.channels, nullptr);
    open.model->set_speedChannelId(SessionChannels::DriveSpeed);
    Q_EMIT open.model->openLogFile(path);
    const LogFile *log = open.model->logFile().get();
    if (!log || !log->isOpen()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        std::exit(1);
    }
    cutIntoLaps(*open.model);
    std::fprintf(stderr, "session: %.1f M records, %lld table entries, %lld laps\n",
                 double(summary.records) / 1e6,
                 qlonglong(open.model->timeToDistanceConverter().table().size()),
                 qlonglong(open.model->logFileSummary().laps.size()));
    return open;
}

// Places lap 150 at 0 on the axis of `mode`.
void placeLap(LogDataModel &model, int mode)
{
    model.switchXAxisMode(SettingsPresenter::XAxisMode(mode));
    cutIntoLaps(model);
    model.setLapXOffset(lapCount / 2, 0);
}

// Milliseconds per iteration of a loop that began at `start`.
double msPerIteration(const benchmark::State &state, std::chrono::steady_clock::time_point start)
{
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    return elapsed.count() / double(state.iterations());
}

// Milliseconds per iteration.
void report(benchmark::State &state, double ms)
{
    state.counters["ms"] = ms;
}

// The table with the indices where the lap changes, as the reference lap hands it out, against
// its floor, the table copied with the offsets added; alternated.
void BM_OffsetTimeDistanceData(benchmark::State &state)
{
    OpenModel &o = openModel();
    const bool distance = state.range(0) != 0;
    placeLap(*o.model, int(state.range(0)));
    const TimeToDistanceConverter &converter = o.model->timeToDistanceConverter();
    qsizetype changes = 0;
    const Rounds rounds =
        alternate(state, {[&] {
                              return secondsOf([&] {
                                  const auto data = o.model->getOffsetTimeDistanceData();
                                  changes = std::get<1>(data).size();
                                  benchmark::DoNotOptimize(std::get<0>(data).constData());
                              });
                          },
                          [&] {
                              return secondsOf([&] {
                                  const QList<DistanceTimePair> table = converter.offsetTable(
                                      o.model->timeOffsetUS(), o.model->distanceOffsetM());
                                  benchmark::DoNotOptimize(table.constData());
                              });
                          }});
    if (rounds.failed)
        return;
    const std::string name = std::string("a lap's offset table with its lap changes, 1 h, ") +
                             (distance ? "distance" : "time");
    reportFigure(name, Target::atMost(20, "ms"), rounds.of(0).scaled(1e3));
    reportFigure(name + " / the offset table alone", Target::none("x"), rounds.ratio());
    state.counters["ms"] = rounds.of(0).median * 1e3;
    state.counters["x_offset_table"] = rounds.ratio().median;
    state.counters["lap_changes"] = double(changes);
    state.counters["entries"] = double(converter.table().size());
}
BENCHMARK(BM_OffsetTimeDistanceData)
    ->ArgName("distance")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(15);

// The same lap changes the plain way: the lap of every entry looked up among all laps.
void BM_LapChangesByScan(benchmark::State &state)
{
    OpenModel &o = openModel();
    placeLap(*o.model, 0);
    const QList<DistanceTimePair> table = o.model->timeToDistanceConverter().table();
    qsizetype changes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        QList<int> indices;
        int previous = -1;
        for (qsizetype i = 0; i < table.size(); ++i) {
            const int lap = o.model->lapIndexAtDistance(table[i].distance);
            if (lap != previous)
                indices.append(int(i));
            previous = lap;
        }
        changes = indices.size();
    }
    report(state, msPerIteration(state, start));
    state.counters["lap_changes"] = double(changes);
}
BENCHMARK(BM_LapChangesByScan)->Unit(benchmark::kMillisecond)->Iterations(2);

// The variance of lap 151 against lap 150 over the whole table.
void BM_BuildTimeVariance(benchmark::State &state)
{
    OpenModel &o = openModel();
    placeLap(*o.model, 0);
    const QList<DistanceTimePair> reference = std::get<0>(o.model->getOffsetTimeDistanceData());
    o.model->setLapXOffset(lapCount / 2 + 1, 0);
    const QList<DistanceTimePair> own = o.model->timeToDistanceConverter().offsetTable(
        o.model->timeOffsetUS(), o.model->distanceOffsetM());
    qsizetype entries = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const QList<DistanceTimePair> variance = o.model->buildTimeVariance(reference, own);
        entries = variance.size();
        benchmark::DoNotOptimize(variance.constData());
    }
    report(state, msPerIteration(state, start));
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_BuildTimeVariance)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runModelBenchmarks(argc, argv, [] { openModel().model.reset(); });
}
