// Level-of-detail bars on a generated one-hour session of 200 channels: the aggregation pass
// against a walk of the same records on as many threads that writes as many bytes as the
// pyramids and kept samples take (into fresh memory made the cheapest way for a new manager),
// bar requests of eight channels against the cost of the bars they return (pyramid answers) or
// of reading their samples (raw answers, from the sample cache or from the log, on the threads
// the answer takes), the memory of the pyramids and of the sample cache apart, and the
// full-fidelity store. Figures and floors alternate (alternate.h).
//
// The log (about 68 million records, 1.2 GB converted) is generated and opened once per run.

#include "alternate.h"
#include "benchlogs.h"
#include "freshmemory.h"
#include "logdata/aggmanager.h"
#include "logdata/fullfidelitybarsloader.h"
#include "logdata/multichannelquery.h"
#include "logfile/logfile.h"
#include "logfile/logopenerror.h"
#include "logfile/paralleltasks.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Session
{
    std::shared_ptr<LogFile> log;
    QList<TorvakId> channels; // every channel of the log
    QList<TorvakId> eight;    // the channels of one plot
    double first = 0, last = 0;
};

const Session &session()
{
    static const Session s = [] {
        SessionOptions options;
        options.durationSeconds = 3600;
        options.extraChannels = 179; // with the 21 standard ones, 200 channels
        const QString path = writeBenchSession(QStringLiteral("hour.qlo"), options);
        Session made;
        made.log = std::make_shared<LogFile>();
        if (made.log->open(path) != LogOpenError::NoError) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
            std::exit(1);
        }
        made.channels = made.log->channelIds();
        using namespace SessionChannels;
        made.eight = {EngineSpeed,   ThrottlePosition, DriveSpeed,         BrakePressureFront,
                      SteeringAngle, GpsSpeed,         CoolantTemperature, FirstExtra + 100};
        made.first = double(made.log->firstRecordTimestamp());
        made.last = double(made.log->lastRecordTimestamp());
        return made;
    }();
    return s;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Every record decoded once, in file order, nothing kept: the floor of any pass. On `threads`
// threads, each walks a slice of the records of its own.
double bareWalk(const LogFile &log, int threads = 1)
{
    const auto start = std::chrono::steady_clock::now();
    const std::vector<qint64> bounds = sliceBounds(log.recordCount(), threads);
    std::vector<double> sums(static_cast<size_t>(threads));
    runTasks(threads, [&](int task) {
        const qint64 begin = bounds[size_t(task)], end = bounds[size_t(task) + 1];
        const uchar *cursor =
            begin == 0 ? nullptr : log.firstRecord() + (begin - 1) * LogMessage::recordSize;
        LogMessage m;
        double sum = 0;
        for (qint64 n = begin; n < end; ++n) {
            const bool last = log.readNextMessage(cursor, m);
            if (!m.isValid())
                break;
            sum += m.value();
            if (last)
                break;
        }
        sums[size_t(task)] = sum;
    });
    benchmark::DoNotOptimize(sums);
    return seconds(std::chrono::steady_clock::now() - start);
}

// The bare walk on `threads` threads that also writes `bytes` bytes at `out`, each thread its
// share as it walks, a page every so many records: the least an aggregation that leaves as much
// in pyramids and kept samples does.
void walkWriting(const LogFile &log, int threads, char *out, qint64 bytes)
{
    const std::vector<qint64> bounds = sliceBounds(log.recordCount(), threads);
    const std::vector<qint64> shares = sliceBounds(bytes, threads);
    std::vector<double> sums(static_cast<size_t>(threads));
    runTasks(threads, [&](int task) {
        const qint64 begin = bounds[size_t(task)], end = bounds[size_t(task) + 1];
        const uchar *cursor =
            begin == 0 ? nullptr : log.firstRecord() + (begin - 1) * LogMessage::recordSize;
        LogMessage m;
        double sum = 0;
        constexpr qint64 page = 4096;
        char *at = out + shares[size_t(task)];
        char *const shareEnd = out + shares[size_t(task) + 1];
        const qint64 pages = (shareEnd - at + page - 1) / page;
        const qint64 every = std::max<qint64>(1, (end - begin) / std::max<qint64>(1, pages));
        const auto writePage = [&] {
            const size_t n = size_t(std::min<qint64>(page, shareEnd - at));
            std::memset(at, int(n), n);
            at += n;
        };
        for (qint64 n = begin; n < end; ++n) {
            const bool last = log.readNextMessage(cursor, m);
            if (!m.isValid())
                break;
            sum += m.value();
            if ((n - begin) % every == 0 && at < shareEnd)
                writePage();
            if (last)
                break;
        }
        while (at < shareEnd)
            writePage();
        sums[size_t(task)] = sum;
    });
    benchmark::DoNotOptimize(sums);
    benchmark::DoNotOptimize(out[0]);
}

// The pass the aggregation makes, with nothing done with its samples.
double queryAll(const Session &s)
{
    const auto start = std::chrono::steady_clock::now();
    MultiChannelQuery query(s.channels, s.log.get(), s.first, s.last);
    double sum = 0;
    while (const auto sample = query.next())
        sum += sample->second.y;
    benchmark::DoNotOptimize(sum);
    return seconds(std::chrono::steady_clock::now() - start);
}

// Every channel's pyramid filled in one pass on `threads` threads, by a new manager (memory
// taken afresh) and again by the same one, the samples kept in a cache of the default budget of
// its own (as the application does), or none kept (the pyramids alone). Their floors: the walk
// on the same threads writing as many bytes as the pyramids and kept samples take, into fresh
// memory made the cheapest way for the new manager and into memory already written for the
// manager filling again. Each round fills, then times the floors, the order turning each round.
void BM_AggregateAllChannels(benchmark::State &state)
{
    const Session &s = session();
    const int threads = int(state.range(0));
    const bool keepSamples = state.range(1) != 0;
    // The output's size, from one fill before the rounds.
    qint64 pyramidBytes = 0, cacheBytes = 0;
    double channels = 0;
    {
        RawSampleCache cache(keepSamples ? RawSampleCache::defaultBudgetBytes : 0);
        AggManager manager(nullptr, nullptr);
        manager.setSampleCache(&cache);
        manager.setFillTasks(threads);
        manager.setLogFile(s.log);
        manager.computeAggsForChannels(s.channels);
        pyramidBytes = manager.pyramidBytes();
        cacheBytes = manager.cachedSampleBytes();
        channels = double(manager.aggregatedChannels().size());
    }
    const qint64 outputBytes = pyramidBytes + cacheBytes;
    FreshMemory written(size_t(outputBytes), FreshPages::Populated);
    std::memset(written.data(), 1, size_t(outputBytes));

    // A manager of its own for each fresh fill, given back after it; one that fills again.
    const auto makeManager = [&](RawSampleCache &cache) {
        auto manager = std::make_unique<AggManager>(nullptr, nullptr);
        manager->setSampleCache(&cache);
        manager->setFillTasks(threads);
        manager->setLogFile(s.log);
        return manager;
    };
    const qint64 budget = keepSamples ? RawSampleCache::defaultBudgetBytes : 0;
    RawSampleCache againCache(budget);
    const std::unique_ptr<AggManager> againManager = makeManager(againCache);
    againManager->computeAggsForChannels(s.channels);
    const auto fillFresh = [&] {
        RawSampleCache cache(budget);
        const std::unique_ptr<AggManager> manager = makeManager(cache);
        return secondsOf([&] { manager->computeAggsForChannels(s.channels); });
    };
    const auto fillAgain = [&] {
        return secondsOf([&] { againManager->computeAggsForChannels(s.channels); });
    };
    const Rounds rounds = alternate(
        state,
        {fillFresh, fillAgain,
         [&] {
             return secondsOnCheapestFreshMemory(size_t(outputBytes), [&](char *out) {
                 walkWriting(*s.log, threads, out, outputBytes);
                 return true;
             });
         },
         [&] {
             return secondsOf([&] { walkWriting(*s.log, threads, written.data(), outputBytes); });
         },
         [&] {
             return secondsOf([&] { bareWalk(*s.log, threads); });
         }});
    if (rounds.failed)
        return;
    const std::string name = std::string("pyramid fill, 1 h, 200 channels, ") +
                             std::to_string(threads) + (threads == 1 ? " thread" : " threads") +
                             (keepSamples ? ", samples kept" : ", no samples kept");
    reportFigure(name + ", new manager / walk writing fresh memory", Target::atMost(1.5, "x"),
                 rounds.ratio(0, 2));
    reportFigure(name + ", again / walk writing its memory again", Target::atMost(1.5, "x"),
                 rounds.ratio(1, 3));
    state.counters["threads"] = threads;
    state.counters["records_M"] = double(s.log->messageCount()) / 1e6;
    state.counters["aggregate_ms"] = rounds.of(0).median * 1e3;
    state.counters["reaggregate_ms"] = rounds.of(1).median * 1e3;
    state.counters["walk_write_fresh_ms"] = rounds.of(2).median * 1e3;
    state.counters["walk_write_again_ms"] = rounds.of(3).median * 1e3;
    state.counters["walk_ms"] = rounds.of(4).median * 1e3;
    state.counters["x_walk_write_fresh"] = rounds.ratio(0, 2).median;
    state.counters["x_walk_write_again"] = rounds.ratio(1, 3).median;
    state.counters["aggregate_x_walk"] = rounds.ratio(0, 4).median;
    state.counters["reaggregate_x_walk"] = rounds.ratio(1, 4).median;
    state.counters["channels"] = channels;
    state.counters["pyramids_MB"] = double(pyramidBytes) / 1e6;
    state.counters["pyramid_MB_per_channel"] = double(pyramidBytes) / channels / 1e6;
    state.counters["cache_MB"] = double(cacheBytes) / 1e6;
    state.counters["cache_budget_MB"] =
        keepSamples ? double(RawSampleCache::defaultBudgetBytes) / 1e6 : 0;
}
BENCHMARK(BM_AggregateAllChannels)
    ->ArgNames({"threads", "samples_kept"})
    ->ArgsProduct({{1, std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 4)}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

enum Window {
    Whole,
    TenthMiddle,
    TenthAtStart,
    TenthAtEnd,
    TenthOverStart,
    TenthOverEnd,
    // From here on, fewer finest buckets than bars: the raw path.
    ThousandthMiddle,
    ThousandthAtStart,
    ThousandthAtEnd,
    HundredthMiddle,
    TwentiethMiddle,
};

std::pair<double, double> window(Window w)
{
    const Session &s = session();
    const double span = s.last - s.first, mid = (s.first + s.last) / 2;
    switch (w) {
    case Whole:
        return {s.first, s.last};
    case TenthMiddle:
        return {mid - span / 20, mid + span / 20};
    case TenthAtStart:
        return {s.first, s.first + span / 10};
    case TenthAtEnd:
        return {s.last - span / 10, s.last};
    case TenthOverStart:
        return {s.first - span / 20, s.first + span / 20};
    case TenthOverEnd:
        return {s.last - span / 20, s.last + span / 20};
    case ThousandthMiddle:
        return {mid, mid + span / 1000};
    case ThousandthAtStart:
        return {s.first, s.first + span / 1000};
    case ThousandthAtEnd:
        return {s.last - span / 1000, s.last};
    case HundredthMiddle:
        return {mid, mid + span / 100};
    case TwentiethMiddle:
        return {mid, mid + span / 20};
    }
    return {};
}

const char *windowName(Window w)
{
    static const char *names[] = {"whole",      "tenth_mid",        "tenth_start",
                                  "tenth_end",  "tenth_over_start", "tenth_over_end",
                                  "1000th_mid", "1000th_start",     "1000th_end",
                                  "100th_mid",  "20th_mid"};
    return names[w];
}

// The manager of one plot: its eight channels aggregated.
AggManager &plotManager()
{
    static AggManager *manager = [] {
        auto *m = new AggManager(nullptr, nullptr);
        m->setLogFile(session().log);
        m->computeAggsForChannels(session().eight);
        return m;
    }();
    return *manager;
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

// The floor of a pyramid answer: the same bars made from their four points, with no bucket
// read.
void makeBarsAgain(const AggregatedBars &answer)
{
    for (const SharedBars &bars : answer.bars) {
        Bars copy;
        copy.reserve(bars->size());
        for (const LogBar &bar : *bars)
            copy.append(LogBar(bar.minPoint, bar.maxPoint, bar.points.constFirst(),
                               bar.points.constLast(), bar.xStart, bar.xEnd));
        benchmark::DoNotOptimize(std::make_shared<const Bars>(std::move(copy)));
    }
}

// The floor of a raw answer from the log: the same samples read the same way, each channel
// through the log's channel index on the threads the answer takes (as many as the channels'
// samples in [a, b] are worth, at most the manager's fill tasks), with no bar made.
void readSamples(const AggManager &manager, double a, double b)
{
    const Session &s = session();
    double samples = 0;
    for (TorvakId id : s.eight)
        samples += double(s.log->channelRecords(id).size());
    samples *= std::clamp((b - a) / (s.last - s.first), 0.0, 1.0);
    const int tasks = int(std::clamp(samples / 50'000, 1.0, double(manager.fillTasks())));
    const qsizetype n = s.eight.size();
    std::vector<double> sums(size_t(tasks), 0);
    runTasks(tasks, [&](int task) {
        for (qsizetype i = n * task / tasks; i < n * (task + 1) / tasks; ++i) {
            MultiChannelQuery query(QList<TorvakId>{s.eight[i]}, s.log.get(), a, b);
            while (const auto sample = query.next())
                sums[size_t(task)] += sample->second.y;
        }
    });
    benchmark::DoNotOptimize(sums);
}

void BM_ThousandBarsEightChannels(benchmark::State &state)
{
    const Window w = Window(state.range(0));
    state.SetLabel(windowName(w));
    AggManager &manager = plotManager();
    const auto [a, b] = window(w);
    const bool raw =
        1000.0 > (b - a) / manager.channelLevels(session().eight[0])->finestBucketWidth();
    AggregatedBars answer = manager.barsForInterval(a, b, 1000);
    const Rounds rounds = alternate(state, {[&] {
                                                return meanSeconds([&] {
                                                    answer = manager.barsForInterval(a, b, 1000);
                                                    benchmark::DoNotOptimize(answer);
                                                });
                                            },
                                            [&] {
                                                return meanSeconds([&] {
                                                    if (raw)
                                                        readSamples(manager, a, b);
                                                    else
                                                        makeBarsAgain(answer);
                                                });
                                            }});
    if (rounds.failed)
        return;
    qint64 bars = 0, points = 0;
    for (const SharedBars &list : answer.bars) {
        bars += list ? list->size() : 0;
        points += list ? totalBarPointCount(*list) : 0;
    }
    reportFigure(std::string("1000 bars of 8 channels, ") + windowName(w) +
                     (raw ? " (samples kept) / reading them" : " / the bars made again"),
                 Target::none("x"), rounds.ratio());
    state.counters["raw"] = raw;
    state.counters["bars"] = double(bars);
    state.counters["points"] = double(points);
    state.counters["ms"] = rounds.of(0).median * 1e3;
    state.counters["x_floor"] = rounds.ratio().median;
}
BENCHMARK(BM_ThousandBarsEightChannels)
    ->ArgName("window")
    ->DenseRange(Whole, TwentiethMiddle)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(9);

// Bars of the raw path for channels whose samples the cache does not hold (a cache of no room):
// read through the log's channel index. The floor reads the same samples the same way on the
// same threads, with nothing made of them.
void BM_RawBarsFromLog(benchmark::State &state)
{
    const Window w = Window(state.range(0));
    state.SetLabel(windowName(w));
    static RawSampleCache none(0);
    static AggManager *manager = [] {
        auto *m = new AggManager(nullptr, nullptr);
        m->setSampleCache(&none);
        m->setLogFile(session().log);
        m->computeAggsForChannels(session().eight);
        return m;
    }();
    const auto [a, b] = window(w);
    AggregatedBars answer;
    const Rounds rounds =
        alternate(state, {[&] {
                              return meanSeconds([&] {
                                  answer = manager->barsForInterval(a, b, 1000);
                                  benchmark::DoNotOptimize(answer);
                              });
                          },
                          [&] {
                              return meanSeconds([&] { readSamples(*manager, a, b); });
                          }});
    if (rounds.failed)
        return;
    qint64 points = 0;
    for (const SharedBars &list : answer.bars)
        points += list ? totalBarPointCount(*list) : 0;
    const double targetMs = w == TwentiethMiddle ? 5 : 2;
    const std::string name = std::string("1000 bars of 8 channels beyond the sample cache, ") +
                             (w == TwentiethMiddle ? "1/20" : "1/100") + " of a 1 h log";
    reportFigure(name, Target::atMost(targetMs, "ms"), rounds.of(0).scaled(1e3));
    reportFigure(name + " / reading the samples", Target::none("x"), rounds.ratio());
    state.counters["cached_MB"] = double(manager->cachedSampleBytes()) / 1e6;
    state.counters["points"] = double(points);
    state.counters["ms"] = rounds.of(0).median * 1e3;
    state.counters["floor_ms"] = rounds.of(1).median * 1e3;
    state.counters["target_ms"] = targetMs;
}
BENCHMARK(BM_RawBarsFromLog)
    ->ArgName("window")
    ->Arg(HundredthMiddle)
    ->Arg(TwentiethMiddle)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(11);

// The full-fidelity store of eight channels read from the log, then one channel more: the
// second reload reads that channel only, so it costs one pass over the log, like the first,
// and not the eight channels' samples again.
void BM_FullFidelityAddOneChannel(benchmark::State &state)
{
    const Session &s = session();
    QList<TorvakId> nine = s.eight;
    nine.append(SessionChannels::FirstExtra + 101);
    qint64 samples = 0, bytes = 0;
    const auto addOne = [&] {
        FullFidelityBarsLoader loader(nullptr, nullptr);
        loader.set_logFile(s.log);
        loader.set_fullFidelityIds(s.eight);
        const double seconds = secondsOf([&] { loader.set_fullFidelityIds(nine); });
        samples = 0;
        for (const QList<SimpleResult> &list : loader.fullFidelityData())
            samples += list.size();
        bytes = loader.sampleBytes();
        return seconds;
    };
    // The same nine read at once, as a reload that reads every listed channel would.
    const auto readNine = [&] {
        FullFidelityBarsLoader all(nullptr, nullptr);
        all.set_logFile(s.log);
        return secondsOf([&] { all.set_fullFidelityIds(nine); });
    };
    const Rounds rounds = alternate(state, {addOne, readNine, [&] {
                                                return secondsOf([&] { queryAll(s); });
                                            }});
    if (rounds.failed)
        return;
    state.counters["add_1_ms"] = rounds.of(0).median * 1e3;
    state.counters["read_9_ms"] = rounds.of(1).median * 1e3;
    state.counters["samples_M"] = double(samples) / 1e6;
    state.counters["bytes_per_sample"] = double(bytes) / double(samples);
    state.counters["add_1_x_query_all"] = rounds.ratio(0, 2).median;
}
BENCHMARK(BM_FullFidelityAddOneChannel)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Timing lines go to qDebug; only warnings and worse belong in the results.
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(quiet);
    return runBenchmarks(argc, argv);
}
