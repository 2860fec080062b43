// The per-log data model on a generated session of about ten million records: the whole open
// of a model (the log-file open, the one sweep through every consumer, the work after it, the
// first aggregation and the summary) against the log-file open alone, and the answer to a
// data-interval request of eight channels at 1920 bars (with the speed channel at full
// fidelity) in time and distance mode against the aggregate request inside it.
//
// The log is generated once per run into a temporary folder.

#include "logdata/aggmanager.h"
#include "logdata/logdatamodel.h"
#include "logdata/logdatatypes.h"
#include "logfile/logfile.h"
#include "logfile/logopenerror.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"

#include "benchlogs.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr qint64 targetRecords = 10'000'000;
constexpr uint barCount = 1920;

const QString &sessionPath()
{
    static const QString path = [] {
        SessionOptions options;
        options.extraChannels = 40;
        options.durationSeconds = double(targetRecords) / options.recordsPerSecond();
        SessionSummary summary;
        const QString p = writeBenchSession(QStringLiteral("session.qlo"), options, &summary);
        std::fprintf(stderr, "session: %.1f M records, %.0f s\n", double(summary.records) / 1e6,
                     (summary.lastTimeUs - summary.firstTimeUs) / 1e6);
        return p;
    }();
    return path;
}

// The channels of one plot.
QList<TorvakId> eightChannels()
{
    using namespace SessionChannels;
    return {EngineSpeed,   ThrottlePosition, DriveSpeed,         BrakePressureFront,
            SteeringAngle, GpsSpeed,         CoolantTemperature, FirstExtra + 10};
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

struct Figures
{
    double logFileOpenSeconds = std::nan("");
};
Figures figures;

// A model as its owner sets it up before an open: the plot's channels drawn normally, the
// speed channel loaded at full fidelity and integrated into distance.
std::unique_ptr<LogDataModel> makeModel(LVChannelManager &channels)
{
    auto model = std::make_unique<LogDataModel>(nullptr, &channels, nullptr);
    model->set_linePlotBarsQuantity(int(barCount));
    model->set_normalFidelityIds(eightChannels());
    model->set_fullFidelityIds({SessionChannels::DriveSpeed});
    model->set_speedChannelId(SessionChannels::DriveSpeed);
    return model;
}

// The floor: the log-file open alone (conversion, mapping, the indexing sweep).
void BM_LogFileOpen(benchmark::State &state)
{
    const QString &path = sessionPath();
    double total = 0;
    for (auto _ : state) {
        LogFile log;
        const auto start = std::chrono::steady_clock::now();
        const int code = log.open(path);
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        if (code != LogOpenError::NoError) {
            state.SkipWithError("open failed");
            return;
        }
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    figures.logFileOpenSeconds = total / double(state.iterations());
}
BENCHMARK(BM_LogFileOpen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The whole open of a data model, within its openLogFile emission.
void BM_DataModelOpen(benchmark::State &state)
{
    const QString &path = sessionPath();
    LVChannelManager channels;
    double total = 0;
    for (auto _ : state) {
        std::unique_ptr<LogDataModel> model = makeModel(channels);
        const auto start = std::chrono::steady_clock::now();
        Q_EMIT model->openLogFile(path);
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        if (!model->logFile() || model->logFileSummary().laps.isEmpty()) {
            state.SkipWithError("open failed");
            return;
        }
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    const double mean = total / double(state.iterations());
    if (!std::isnan(figures.logFileOpenSeconds))
        state.counters["x_logfile_open"] = mean / figures.logFileOpenSeconds;
}
BENCHMARK(BM_DataModelOpen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// One open model for the interval requests.
struct OpenModel
{
    LVChannelManager channels;
    std::unique_ptr<LogDataModel> model;
    double first = 0, last = 0;
};

OpenModel &openModel()
{
    static OpenModel open;
    if (!open.model) {
        open.model = makeModel(open.channels);
        Q_EMIT open.model->openLogFile(sessionPath());
        open.first = double(open.model->logFile()->firstRecordTimestamp());
        open.last = double(open.model->logFile()->lastRecordTimestamp());
    }
    return open;
}

// The interval of a request, in log time, by its share of the log (in per cent), from the
// middle of the log: the pyramids answer down to about a tenth of the log at 1920 bars;
// below that the aggregate manager reads the samples themselves.
std::pair<double, double> interval(const OpenModel &o, int percent)
{
    const double span = o.last - o.first;
    const double half = span * percent / 200.0;
    const double middle = o.first + span / 2;
    return {std::max(o.first, middle - half), std::min(o.last, middle + half)};
}

// Per share of the log: the mean seconds of the aggregate request.
std::map<int, double> aggregateSeconds;

// The floor of a request: the aggregate manager's bars of the interval, which every answer
// starts from.
void BM_AggregateRequest(benchmark::State &state)
{
    OpenModel &o = openModel();
    const auto [a, b] = interval(o, int(state.range(0)));
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const AggregatedBars bars = o.model->aggManager()->barsForInterval(a, b, barCount);
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        benchmark::DoNotOptimize(bars.bars.size());
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    aggregateSeconds[int(state.range(0))] = total / double(state.iterations());
}
BENCHMARK(BM_AggregateRequest)
    ->ArgName("percent")
    ->Arg(100)
    ->Arg(25)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// selectDataInterval of eight channels at 1920 bars: the bars with their edges on the X
// axis, the full-fidelity bars of the speed channel, the summary and both barsChanged.
void BM_SelectDataInterval(benchmark::State &state)
{
    OpenModel &o = openModel();
    const auto mode = SettingsPresenter::XAxisMode(state.range(0));
    const int percent = int(state.range(1));
    o.model->switchXAxisMode(mode);
    const auto [a, b] = interval(o, percent);
    const double left = o.model->timeToXWithOffset(a);
    const double right = o.model->timeToXWithOffset(b);
    double total = 0;
    qint64 points = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        o.model->selectDataInterval(left, right, barCount);
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    for (const SharedBars &bars : o.model->normalFidelityBars())
        points += bars ? totalBarPointCount(*bars) : 0;
    o.model->switchXAxisMode(SettingsPresenter::Time);
    const double mean = total / double(state.iterations());
    state.counters["points"] = double(points);
    state.counters["ms"] = mean * 1e3;
    if (const auto floor = aggregateSeconds.find(percent); floor != aggregateSeconds.end())
        state.counters["x_aggregate_request"] = mean / floor->second;
}
BENCHMARK(BM_SelectDataInterval)
    ->ArgNames({"distance", "percent"})
    ->ArgsProduct({{0, 1}, {100, 25, 5}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    // The channel database plays no part in these figures.
    qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
    QCoreApplication app(argc, argv);
    installQuietMessageHandler();
    registerLogDataMetaTypes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    openModel().model.reset();
    return 0;
}
