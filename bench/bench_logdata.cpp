// The per-log model on a generated log of about ten million records: the open's sweep with the
// model's four kinds of consumer attached against the bare sweep of the same log, a ten-channel
// query over the whole log against bare walks of its records, and the distance-axis look-ups
// on a one-hour table against a bare binary search of its times.
//
// Each figure is measured against its floor in the same run, in pairs taken one right after the
// other (in alternating order), and the summary prints the median of the pairs' ratios: on a
// shared machine the load changes between pairs far more than within one. Times are CPU time of
// the measuring thread; the sweep runs on the thread that opens the log.

#include "benchlogs.h"
#include "logdata/eventloader.h"
#include "logdata/multichannelquery.h"
#include "logdata/timetodistanceconverter.h"
#include "logfile/logfile.h"
#include "logfile/logfilequery.h"
#include "logfile/logmessagesweepinspector.h"
#include "logfile/logopenerror.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"

#include <benchmark/benchmark.h>

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <time.h>

namespace {

constexpr qint64 targetRecords = 10'000'000;
constexpr quint32 speedChannel = SessionChannels::DriveSpeed;

const GeneratedLog &sessionLog()
{
    static const GeneratedLog log =
        generateSessionLog(QStringLiteral("session.qlo"), targetRecords);
    return log;
}

// CPU seconds this thread has run.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return std::nan("");
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs each measurement once per iteration, rotating which goes first, and keeps every time.
// The first measurement is the one the benchmark reports.
std::vector<std::vector<double>> measureInTurn(benchmark::State &state,
                                               const std::vector<std::function<double()>> &runs)
{
    std::vector<std::vector<double>> times(runs.size());
    size_t turn = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < runs.size(); ++k) {
            const size_t r = (turn + k) % runs.size();
            const double t = runs[r]();
            if (!(t > 0)) {
                state.SkipWithError("a measurement failed");
                return {};
            }
            times[r].push_back(t);
        }
        state.SetIterationTime(times[0].back());
        ++turn;
    }
    return times;
}

// The median over the iterations of a[i] / b[i].
double medianRatio(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> r;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        r.push_back(a[i] / b[i]);
    return median(r);
}

// Stands in for the consumers later parts of the model attach (the car-path reader and the
// full-fidelity loader): called like them, doing nothing.
class NoOpInspector final : public LogMessageSweepInspector
{
public:
    void reset() override {}
    void inspect(const LogMessage &, const uchar *) override {}
    void finish(const LogMessage &, const uchar *) override {}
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
        const double now = threadSeconds();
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

struct SweepFigures
{
    double bareSeconds = std::nan("");
    double consumersSeconds = std::nan("");
    double ratio = std::nan("");
} sweepFigures;

void BM_SweepWithConsumers(benchmark::State &state)
{
    const GeneratedLog &log = sessionLog();
    TimeToDistanceConverter converter;
    converter.setSpeedChannel(speedChannel);
    EventLoader events;
    events.setConverter(&converter);
    NoOpInspector carPath, fullFidelity;
    // The model's order: car path, distance, events, full-fidelity values.
    const QList<LogMessageSweepInspector *> consumers{&carPath, &converter, &events, &fullFidelity};

    const auto times = measureInTurn(state, {[&] { return timeSweep(log.path, consumers); },
                                             [&] {
                                                 return timeSweep(log.path, {});
                                             }});
    if (times.empty())
        return;
    if (converter.isEmpty() || events.events().isEmpty()) {
        state.SkipWithError("the consumers saw no speed or no events");
        return;
    }
    sweepFigures = {median(times[1]), median(times[0]), medianRatio(times[0], times[1])};
    state.SetItemsProcessed(int64_t(state.iterations() * log.records));
    state.counters["bare_sweep_ms"] = sweepFigures.bareSeconds * 1e3;
    state.counters["x_bare_sweep"] = sweepFigures.ratio;
    state.counters["events"] = double(events.events().size());
    state.counters["distance_km"] = converter.table().constLast().distance / 1e3;
}
BENCHMARK(BM_SweepWithConsumers)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

struct QueryFigures
{
    double recordsPerSecond = std::nan("");
    double walkRecordsPerSecond = std::nan("");
    double logFileQueryRecordsPerSecond = std::nan("");
    double ratioToWalk = std::nan("");
    double ratioToLogFileQuery = std::nan("");
} queryFigures;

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
        const double start = threadSeconds();
        MultiChannelQuery q(ids, &log, from, to);
        delivered = 0;
        while (const auto s = q.next()) {
            sink += s->second.y;
            ++delivered;
        }
        return threadSeconds() - start;
    };
    const auto walk = [&] {
        const double start = threadSeconds();
        const uchar *cursor = nullptr;
        LogMessage m;
        while (!log.readNextMessage(cursor, m) && m.isValid())
            sink += m.value();
        return threadSeconds() - start;
    };
    const auto logFileQuery = [&] {
        const double start = threadSeconds();
        LogFileQuery q(&log, from, to, [](const LogMessage &) { return false; });
        for (const LogMessage &m : q)
            sink += m.value();
        return threadSeconds() - start;
    };
    const auto times = measureInTurn(state, {query, walk, logFileQuery});
    benchmark::DoNotOptimize(sink);
    if (times.empty())
        return;
    const double records = double(log.messageCount());
    queryFigures = {records / median(times[0]), records / median(times[1]),
                    records / median(times[2]), medianRatio(times[0], times[1]),
                    medianRatio(times[0], times[2])};
    state.SetItemsProcessed(int64_t(state.iterations()) * log.messageCount());
    state.counters["delivered_M"] = double(delivered) / 1e6;
    state.counters["scanned_M_per_s"] = queryFigures.recordsPerSecond / 1e6;
    state.counters["x_bare_walk"] = queryFigures.ratioToWalk;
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

struct LookupFigures
{
    double floorNs = std::nan("");
    double timeToDistanceNs = std::nan("");
    double distanceToTimeNs = std::nan("");
    double timeRatio = std::nan("");
    double distanceRatio = std::nan("");
} lookupFigures;

// Seconds per look-up over all the keys.
template <typename Lookup> double timeLookups(const std::vector<double> &keys, Lookup lookup)
{
    double sum = 0;
    const double start = threadSeconds();
    for (double key : keys)
        sum += lookup(key);
    const double elapsed = threadSeconds() - start;
    benchmark::DoNotOptimize(sum);
    return elapsed / double(keys.size());
}

// The floor is a binary search of the table's times alone, in a plain array.
void BM_ConverterLookups(benchmark::State &state)
{
    const OneHourTable &t = oneHourTable();
    const auto times = measureInTurn(
        state, {[&] {
                    return timeLookups(t.randomTimes,
                                       [&](double key) { return t.converter.timeToDistance(key); });
                },
                [&] {
                    return timeLookups(t.randomDistances,
                                       [&](double key) { return t.converter.distanceToTime(key); });
                },
                [&] {
                    return timeLookups(t.randomTimes, [&](double key) {
                        return double(std::upper_bound(t.times.begin(), t.times.end(), key) -
                                      t.times.begin());
                    });
                }});
    if (times.empty())
        return;
    lookupFigures = {median(times[2]) * 1e9, median(times[0]) * 1e9, median(times[1]) * 1e9,
                     medianRatio(times[0], times[2]), medianRatio(times[1], times[2])};
    state.counters["table_entries"] = double(t.times.size());
    state.counters["time_to_distance_ns"] = lookupFigures.timeToDistanceNs;
    state.counters["distance_to_time_ns"] = lookupFigures.distanceToTimeNs;
    state.counters["upper_bound_ns"] = lookupFigures.floorNs;
}
BENCHMARK(BM_ConverterLookups)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

void printSummary()
{
    std::printf("\nSummary (%.2f M records; CPU time; medians, ratios are medians of pairs):\n",
                double(sessionLog().records) / 1e6);
    const SweepFigures &s = sweepFigures;
    if (!std::isnan(s.ratio))
        std::printf(
            "  sweep with 4 consumers %7.1f ms, bare sweep %7.1f ms: %.3f x the bare sweep\n",
            s.consumersSeconds * 1e3, s.bareSeconds * 1e3, s.ratio);
    const QueryFigures &q = queryFigures;
    if (!std::isnan(q.recordsPerSecond))
        std::printf("  10-channel query %6.1f M records/s scanned; bare walk %6.1f M/s (%.2f x its"
                    " time); LogFileQuery accepting nothing %6.1f M/s (%.2f x its time)\n",
                    q.recordsPerSecond / 1e6, q.walkRecordsPerSecond / 1e6, q.ratioToWalk,
                    q.logFileQueryRecordsPerSecond / 1e6, q.ratioToLogFileQuery);
    const LookupFigures &l = lookupFigures;
    if (!std::isnan(l.floorNs))
        std::printf("  look-ups on a one-hour table (%zu entries): time to distance %.1f ns"
                    " (%.2f x), distance to time %.1f ns (%.2f x); bare upper_bound %.1f ns\n",
                    oneHourTable().times.size(), l.timeToDistanceNs, l.timeRatio,
                    l.distanceToTimeNs, l.distanceRatio, l.floorNs);
}

} // namespace

int main(int argc, char **argv)
{
    installQuietMessageHandler();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    printSummary();
    benchmark::Shutdown();
    return 0;
}
