// The per-log data model on a generated session of about ten million records: the whole open
// of a model (the log-file open, the one sweep through every consumer, the work after it, the
// first aggregation and the summary) against the log-file open alone, and the answer to a
// data-interval request of eight channels at 1920 bars (with the speed channel at full
// fidelity) in time and distance mode against the aggregate request inside it. Each figure
// alternates with its floor (alternate.h).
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
#include "modelbench.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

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

// The whole open of a data model, within its openLogFile emission, against its floor, the
// log-file open alone (conversion, mapping, the indexing sweep).
void BM_DataModelOpen(benchmark::State &state)
{
    const QString &path = sessionPath();
    LVChannelManager channels;
    const auto modelOpen = [&] {
        std::unique_ptr<LogDataModel> model = makeModel(channels);
        const double seconds = secondsOf([&] { Q_EMIT model->openLogFile(path); });
        return model->logFile() && !model->logFileSummary().laps.isEmpty() ? seconds : -1;
    };
    const auto logFileOpen = [&] {
        LogFile log;
        const double start = wallSeconds();
        const int code = log.open(path);
        const double seconds = wallSeconds() - start;
        return code == LogOpenError::NoError ? seconds : -1;
    };
    const Rounds rounds = alternate(state, {modelOpen, logFileOpen});
    if (rounds.failed)
        return;
    reportFigure("data-model open / log-file open", Target::none("x"), rounds.ratio());
    state.counters["logfile_open_ms"] = rounds.of(1).median * 1e3;
    state.counters["x_logfile_open"] = rounds.ratio().median;
}
BENCHMARK(BM_DataModelOpen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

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

// selectDataInterval of eight channels at 1920 bars (the bars with their edges on the X axis,
// the full-fidelity bars of the speed channel, the summary and both barsChanged) against its
// floor, the aggregate manager's bars of the interval, which every answer starts from.
void BM_SelectDataInterval(benchmark::State &state)
{
    OpenModel &o = openModel();
    const bool distance = state.range(0) != 0;
    const auto mode = SettingsPresenter::XAxisMode(state.range(0));
    const int percent = int(state.range(1));
    o.model->switchXAxisMode(mode);
    const auto [a, b] = interval(o, percent);
    const double left = o.model->timeToXWithOffset(a);
    const double right = o.model->timeToXWithOffset(b);
    const Rounds rounds = alternate(
        state,
        {[&] { return secondsOf([&] { o.model->selectDataInterval(left, right, barCount); }); },
         [&] {
             return secondsOf([&] {
                 const AggregatedBars bars = o.model->aggManager()->barsForInterval(a, b, barCount);
                 benchmark::DoNotOptimize(bars.bars.size());
             });
         }});
    qint64 points = 0;
    for (const SharedBars &bars : o.model->normalFidelityBars())
        points += bars ? totalBarPointCount(*bars) : 0;
    o.model->switchXAxisMode(SettingsPresenter::Time);
    if (rounds.failed)
        return;
    reportFigure(std::string("selectDataInterval, 8 channels, ") + std::to_string(percent) +
                     "% of the log, " + (distance ? "distance" : "time") +
                     " / its aggregate request",
                 Target::none("x"), rounds.ratio());
    state.counters["points"] = double(points);
    state.counters["ms"] = rounds.of(0).median * 1e3;
    state.counters["x_aggregate_request"] = rounds.ratio().median;
}
BENCHMARK(BM_SelectDataInterval)
    ->ArgNames({"distance", "percent"})
    ->ArgsProduct({{0, 1}, {100, 25, 5}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(15);

} // namespace

int main(int argc, char **argv)
{
    return runModelBenchmarks(argc, argv, [] { openModel().model.reset(); });
}
