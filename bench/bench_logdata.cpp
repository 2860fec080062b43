// The per-log model on a generated log of about ten million records: the open's sweep with the
// model's four consumers attached against the sweep with one that reads every record and does
// nothing else with it, a ten-channel query over the whole log against a walk over its records,
// and the distance-axis look-ups on a one-hour table against one read of the table at a place
// worked out from the key.
//
// Each figure is measured against its floor in the same run, alternated (alternate.h); times
// are of the wall clock, on as many threads as the code takes: the sweep runs on the thread that
// opens the log while the others index it.

#include "alternate.h"
#include "benchlogs.h"
#include "logdata/carpathlogdatareader.h"
#include "logdata/eventloader.h"
#include "logdata/fullfidelitybarsloader.h"
#include "logdata/multichannelquery.h"
#include "logdata/timetodistanceconverter.h"
#include "logfile/logfile.h"
#include "logfile/logfilequery.h"
#include "logfile/logmessage.h"
#include "logfile/logmessagesweepinspector.h"
#include "logfile/logopenerror.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"

#include <benchmark/benchmark.h>

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr qint64 targetRecords = 10'000'000;
constexpr quint32 speedChannel = SessionChannels::DriveSpeed;

const GeneratedLog &sessionLog()
{
    static const GeneratedLog log =
        generateSessionLog(QStringLiteral("session.qlo"), targetRecords);
    return log;
}

// The least a consumer of the sweep does: reads the record it is given.
class ReadingInspector final : public LogMessageSweepInspector
{
public:
    void reset() override { m_sum = 0; }
    void inspect(const LogMessage &message, const uchar *) override { m_sum += message.value(); }
    void finish(const LogMessage &, const uchar *) override { benchmark::DoNotOptimize(m_sum); }

private:
    double m_sum = 0;
};

// Seconds of one open's sweep: from the records being in order (loading progress 0.6) to the
// end of the sweep (1.0). Negative when the open fails.
double timeSweep(const QString &path, const QList<LogMessageSweepInspector *> &inspectors)
{
    LogFile log;
    log.inspectors = inspectors;
    double start = 0, end = 0;
    bool started = false, ended = false;
    QObject::connect(&log, &LogFile::fractionLoadedChanged, [&](float fraction) {
        const double now = wallSeconds();
        if (!started && fraction >= 0.6f) {
            start = now;
            started = true;
        }
        if (fraction >= 1.0f) {
            end = now;
            ended = true;
        }
    });
    if (log.open(path) != LogOpenError::NoError || !started || !ended)
        return -1;
    return end - start;
}

void BM_SweepWithConsumers(benchmark::State &state)
{
    const GeneratedLog &log = sessionLog();
    const std::shared_ptr<LogFile> opened = std::make_shared<LogFile>();
    if (opened->open(log.path) != LogOpenError::NoError) {
        state.SkipWithError("the log does not open");
        return;
    }
    // The model's consumers, in its order: car path, distance, events, full-fidelity values
    // (the speed channel).
    CarPathLogDataReader carPath;
    carPath.setGPSChannels(SessionChannels::GpsLongitude, SessionChannels::GpsLatitude,
                           SessionChannels::GpsAltitude, SessionChannels::GpsHeading);
    TimeToDistanceConverter converter;
    converter.setSpeedChannel(speedChannel);
    EventLoader events;
    events.setConverter(&converter);
    FullFidelityBarsLoader fullFidelity(nullptr, nullptr);
    fullFidelity.set_logFile(opened);
    fullFidelity.set_fullFidelityIds({TorvakId(speedChannel)});
    const QList<LogMessageSweepInspector *> consumers{&carPath, &converter, &events, &fullFidelity};
    ReadingInspector reading;

    const Rounds rounds = alternate(state, {[&] { return timeSweep(log.path, consumers); },
                                            [&] {
                                                return timeSweep(log.path, {&reading});
                                            }});
    if (rounds.failed)
        return;
    if (converter.isEmpty() || events.events().isEmpty() || carPath.sampleCount() == 0) {
        state.SkipWithError("the consumers saw no speed, no events or no GPS");
        return;
    }
    reportFigure("sweep of an open, the model's 4 consumers / one that reads every record",
                 Target::none("x"), rounds.ratio());
    state.SetItemsProcessed(int64_t(state.iterations() * log.records));
    state.counters["reading_sweep_ms"] = rounds.of(1).median * 1e3;
    state.counters["x_reading_sweep"] = rounds.ratio().median;
    state.counters["events"] = double(events.events().size());
    state.counters["distance_km"] = converter.table().constLast().distance / 1e3;
}
BENCHMARK(BM_SweepWithConsumers)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

// Ten channels over the whole log, as the aggregation reads a plot's channels, against two
// floors: every record read in place one after the other, and the log's own query walking the
// same span with a filter that accepts nothing.
void BM_MultiChannelQueryTenChannels(benchmark::State &state)
{
    const LogFile &log = openOnce(sessionLog());
    const QList<TorvakId> all = log.channelIds();
    QList<TorvakId> ids;
    for (qsizetype k = 0; k < 10; ++k)
        ids.append(all[k * all.size() / 10]);
    const double from = double(log.firstRecordTimestamp());
    const double to = double(log.lastRecordTimestamp());
    qint64 delivered = 0;
    double sink = 0;

    const auto query = [&] {
        return secondsOf([&] {
            MultiChannelQuery q(ids, &log, from, to);
            delivered = 0;
            while (const auto s = q.next()) {
                sink += s->second.y;
                ++delivered;
            }
        });
    };
    const auto walk = [&] {
        return secondsOf([&] {
            const uchar *cursor = nullptr;
            LogMessage m;
            while (!log.readNextMessage(cursor, m) && m.isValid())
                sink += m.value();
        });
    };
    const auto logFileQuery = [&] {
        return secondsOf([&] {
            LogFileQuery q(&log, from, to, [](const LogMessage &) { return false; });
            for (const LogMessage &m : q)
                sink += m.value();
        });
    };
    const Rounds rounds = alternate(state, {query, walk, logFileQuery});
    benchmark::DoNotOptimize(sink);
    if (rounds.failed)
        return;
    const double records = double(log.messageCount());
    reportFigure("10-channel query of a whole log / a walk over every record", Target::none("x"),
                 rounds.ratio(0, 1));
    reportFigure("10-channel query of a whole log / LogFileQuery accepting nothing",
                 Target::none("x"), rounds.ratio(0, 2));
    state.SetItemsProcessed(int64_t(state.iterations()) * log.messageCount());
    state.counters["delivered_M"] = double(delivered) / 1e6;
    state.counters["scanned_M_per_s"] = rounds.rate(0, records / 1e6).median;
    state.counters["x_walk"] = rounds.ratio(0, 1).median;
}
BENCHMARK(BM_MultiChannelQueryTenChannels)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(9);

// A one-hour session's drive speed (100 samples a second) integrated into a table, and random
// keys: more of them than the caches hold, so look-ups do not find their entries there.
struct OneHourTable
{
    TimeToDistanceConverter converter;
    std::vector<double> times; // the table's times, for the floor
    std::vector<double> randomTimes;
    std::vector<double> randomDistances;
};

const OneHourTable &oneHourTable()
{
    static const std::unique_ptr<OneHourTable> table = [] {
        auto t = std::make_unique<OneHourTable>();
        SessionOptions options;
        options.durationSeconds = 3600;
        QList<SimpleResult> speeds;
        SessionSimulator(options).run([&](const LogMessage &m) {
            if (m.id() == speedChannel)
                speeds.append({m.time(), m.value()});
            return true;
        });
        t->converter.setLogStartTime(double(options.startTimeUs));
        t->converter.rebuildFromSamples(speeds, speeds.constLast().x);
        for (const DistanceTimePair &p : t->converter.table())
            t->times.push_back(p.time);
        std::mt19937_64 random(5);
        const DistanceTimePair last = t->converter.table().constLast();
        std::uniform_real_distribution<double> time(0, last.time), distance(0, last.distance);
        for (int i = 0; i < (1 << 20); ++i) {
            t->randomTimes.push_back(time(random));
            t->randomDistances.push_back(distance(random));
        }
        t->converter.timeToDistance(0); // indexes the table
        return t;
    }();
    return *table;
}

// Seconds per look-up over all the keys.
template <typename Lookup> double timeLookups(const std::vector<double> &keys, Lookup lookup)
{
    double sum = 0;
    const double seconds = secondsOf([&] {
        for (double key : keys)
            sum += lookup(key);
    });
    benchmark::DoNotOptimize(sum);
    return seconds / double(keys.size());
}

// The floor of a look-up: one read of the table at the entry the key falls on if the entries
// were evenly spaced (the least any look-up of a key in a table too large for the caches pays),
// and the interpolation to the next one.
void BM_ConverterLookups(benchmark::State &state)
{
    const OneHourTable &t = oneHourTable();
    const std::vector<double> &times = t.times;
    const double last = times.back();
    const double scale = double(times.size() - 1) / last;
    const auto floor = [&](double key) {
        const size_t i = std::min(size_t(key * scale), times.size() - 2);
        return times[i] + (key - times[i]) * (times[i + 1] - times[i]);
    };
    const Rounds rounds = alternate(
        state, {[&] {
                    return timeLookups(t.randomTimes,
                                       [&](double key) { return t.converter.timeToDistance(key); });
                },
                [&] { return timeLookups(t.randomTimes, floor); },
                [&] {
                    return timeLookups(t.randomDistances,
                                       [&](double key) { return t.converter.distanceToTime(key); });
                }});
    if (rounds.failed)
        return;
    reportFigure("time-to-distance look-up, 1 h table / one read of the table", Target::none("x"),
                 rounds.ratio(0, 1));
    reportFigure("distance-to-time look-up, 1 h table / one read of the table", Target::none("x"),
                 rounds.ratio(2, 1));
    state.counters["table_entries"] = double(t.times.size());
    state.counters["time_to_distance_ns"] = rounds.of(0).median * 1e9;
    state.counters["distance_to_time_ns"] = rounds.of(2).median * 1e9;
    state.counters["floor_ns"] = rounds.of(1).median * 1e9;
}
BENCHMARK(BM_ConverterLookups)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

} // namespace

int main(int argc, char **argv)
{
    installQuietMessageHandler();
    return runBenchmarks(argc, argv);
}
