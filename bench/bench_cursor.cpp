// The measurements at a cursor on a one-hour session of 200 channels (fast channels at 100 Hz,
// about 68 million records): the data model's whole query of one cursor (the records of the
// cursor's time bucket, the neighbours of every channel, the values handed to the UDP
// streamer, the lap and the deltas) against its floor, the multi-channel query over the same
// bucket alone. The target is a millisecond per query.
//
// Cursor times are spread over the whole log, the same ones for both figures. The log is
// generated once per run into a temporary folder.

#include "logdata/logdatamodel.h"
#include "logdata/logdatatypes.h"
#include "logdata/multichannelquery.h"
#include "logfile/logfile.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"

#include "benchlogs.h"
#include "modelbench.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int channelCount = 200;
constexpr double durationSeconds = 3600;
constexpr int cursorCount = 257;

struct OpenModel
{
    LVChannelManager channels;
    std::unique_ptr<LogDataModel> model;
    std::vector<double> times; // cursor times, log time
};

OpenModel &openModel()
{
    static OpenModel open;
    if (open.model)
        return open;
    SessionOptions options;
    options.durationSeconds = durationSeconds;
    options.extraChannels = channelCount - int(std::size(SessionChannels::channels));
    SessionSummary summary;
    const QString path = writeBenchSession(QStringLiteral("hour.qlo"), options, &summary);
    open.model = std::make_unique<LogDataModel>(nullptr, &open.channels, nullptr);
    // Drawn channels, whose nearest samples every query looks for.
    open.model->set_normalFidelityIds({SessionChannels::EngineSpeed, SessionChannels::DriveSpeed,
                                       SessionChannels::CoolantTemperature,
                                       SessionChannels::FirstExtra + 7});
    open.model->set_speedChannelId(SessionChannels::DriveSpeed);
    Q_EMIT open.model->openLogFile(path);
    const LogFile *log = open.model->logFile().get();
    if (!log || !log->isOpen()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        std::exit(1);
    }
    const double first = double(log->firstRecordTimestamp());
    const double last = double(log->lastRecordTimestamp());
    // Spread over the log, and at varying places inside their buckets.
    for (int i = 0; i < cursorCount; ++i)
        open.times.push_back(first + (last - first) * (i + 0.5) / cursorCount);
    std::fprintf(stderr, "session: %.1f M records, %lld channels, %.0f s, %.0f records a bucket\n",
                 double(summary.records) / 1e6, qlonglong(log->channelIds().size()),
                 (last - first) / 1e6, double(summary.records) / LogFile::bucketCount);
    return open;
}

// Per query: the floor, every record of the cursor's bucket, of every channel, read by the
// multi-channel query; and one cursor query of the data model, as a cursor move asks for it.
// Alternated, each round over every cursor time.
void BM_CursorQuery(benchmark::State &state)
{
    OpenModel &o = openModel();
    const bool distance = state.range(0) != 0;
    o.model->switchXAxisMode(SettingsPresenter::XAxisMode(state.range(0)));
    std::vector<double> positions;
    for (double t : o.times)
        positions.push_back(o.model->timeToXWithOffset(t));
    const LogFile *log = o.model->logFile().get();
    const QList<TorvakId> all = log->channelIds();
    qint64 values = 0, records = 0;
    const auto cursorQueries = [&] {
        values = 0;
        return secondsOf([&] {
                   for (double x : positions) {
                       o.model->setNewCursorPosition(0, x);
                       values += o.model->cursors().constFirst().values.size();
                   }
               }) /
               double(positions.size());
    };
    const auto bucketQueries = [&] {
        records = 0;
        return secondsOf([&] {
                   for (double t : o.times) {
                       const TimeBucketRange bucket = log->timeBucket(t);
                       MultiChannelQuery query(all, log, bucket.bucketStart, bucket.bucketEnd);
                       while (const auto sample = query.next()) {
                           benchmark::DoNotOptimize(sample->second.y);
                           ++records;
                       }
                   }
               }) /
               double(o.times.size());
    };
    const Rounds rounds = alternate(state, {cursorQueries, bucketQueries});
    o.model->switchXAxisMode(SettingsPresenter::Time);
    if (rounds.failed)
        return;
    const std::string name =
        std::string("cursor query, 1 h, 200 channels, ") + (distance ? "distance" : "time");
    reportFigure(name, Target::atMost(1, "ms"), rounds.of(0).scaled(1e3));
    reportFigure(name + " / the query of its bucket", Target::none("x"), rounds.ratio());
    state.counters["values"] = double(values) / double(positions.size());
    state.counters["records"] = double(records) / double(o.times.size());
    state.counters["ms_per_query"] = rounds.of(0).median * 1e3;
    state.counters["bucket_ms_per_query"] = rounds.of(1).median * 1e3;
    state.counters["x_bucket_query"] = rounds.ratio().median;
}
BENCHMARK(BM_CursorQuery)
    ->ArgName("distance")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(7);

} // namespace

int main(int argc, char **argv)
{
    return runModelBenchmarks(argc, argv, [] { openModel().model.reset(); });
}
