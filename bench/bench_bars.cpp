// Level-of-detail bars on a generated one-hour session of 200 channels: the aggregation pass
// against a bare walk of the same records on as many threads, bar requests of eight channels
// against the cost of the bars they return (pyramid answers) or of reading their samples (raw
// answers, from the sample cache or from the log), the memory of the pyramids and of the sample
// cache apart, and the full-fidelity store.
//
// The log (about 68 million records, 1.2 GB converted) is generated and opened once per run.

#include "benchlogs.h"
#include "logdata/aggmanager.h"
#include "logdata/fullfidelitybarsloader.h"
#include "logdata/multichannelquery.h"
#include "logfile/logfile.h"
#include "logfile/logopenerror.h"
#include "logfile/paralleltasks.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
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

// Mean seconds per run of a pass over all channels, for the full-fidelity ratio; NaN until
// measured in this run.
double queryAllSeconds = std::nan("");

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

// The bare walk on `threads` threads that also writes `chunks` blocks of `chunkBytes`, each
// thread its share of the blocks as it walks: the least an aggregation that leaves as much in
// pyramids and kept samples does, in blocks of the size of a pyramid. Fresh blocks (`reused`
// null) are allocated first, as a new manager's are; otherwise the blocks of `reused`, as a
// manager filling again writes its own.
double walkWriting(const LogFile &log, int threads, qint64 chunks, qint64 chunkBytes,
                   std::vector<std::unique_ptr<char[]>> *reused)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<char[]>> fresh;
    if (!reused) {
        for (qint64 i = 0; i < chunks; ++i)
            fresh.emplace_back(new char[size_t(chunkBytes)]);
    }
    std::vector<std::unique_ptr<char[]>> &out = reused ? *reused : fresh;
    const std::vector<qint64> bounds = sliceBounds(log.recordCount(), threads);
    const std::vector<qint64> chunkBounds = sliceBounds(chunks, threads);
    std::vector<double> sums(static_cast<size_t>(threads));
    runTasks(threads, [&](int task) {
        const qint64 begin = bounds[size_t(task)], end = bounds[size_t(task) + 1];
        const uchar *cursor =
            begin == 0 ? nullptr : log.firstRecord() + (begin - 1) * LogMessage::recordSize;
        LogMessage m;
        double sum = 0;
        // A page of the output every so many records.
        constexpr qint64 page = 4096;
        const qint64 pagesPerChunk = (chunkBytes + page - 1) / page;
        const qint64 pages =
            (chunkBounds[size_t(task) + 1] - chunkBounds[size_t(task)]) * pagesPerChunk;
        const qint64 every = std::max<qint64>(1, (end - begin) / std::max<qint64>(1, pages));
        qint64 written = 0;
        const auto writePage = [&] {
            const qint64 chunk = chunkBounds[size_t(task)] + written / pagesPerChunk;
            const qint64 offset = written % pagesPerChunk * page;
            std::memset(out[size_t(chunk)].get() + offset, int(written),
                        size_t(std::min(page, chunkBytes - offset)));
            ++written;
        };
        for (qint64 n = begin; n < end; ++n) {
            const bool last = log.readNextMessage(cursor, m);
            if (!m.isValid())
                break;
            sum += m.value();
            if ((n - begin) % every == 0 && written < pages)
                writePage();
            if (last)
                break;
        }
        while (written < pages)
            writePage();
        sums[size_t(task)] = sum;
    });
    benchmark::DoNotOptimize(sums);
    benchmark::DoNotOptimize(out.front()[0]);
    return seconds(std::chrono::steady_clock::now() - start);
}

// Page faults of the process so far that found their page in memory: fresh pages, mostly.
qint64 minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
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
// taken afresh) and again by the same one, the samples kept in a cache of the default budget
// of its own (as the application does), or none kept (the pyramids alone). Each round also times
// its floors, the bare walk on as many threads and the query drained, so that the ratios compare
// runs made under the same load of a shared machine.
void BM_AggregateAllChannels(benchmark::State &state)
{
    const Session &s = session();
    const int threads = int(state.range(0));
    const bool keepSamples = state.range(1) != 0;
    double walk = 0, query = 0, fresh = 0, again = 0, freshFloor = 0, againFloor = 0;
    qint64 freshFaults = 0, againFaults = 0;
    qint64 pyramidBytes = 0, cacheBytes = 0;
    double channels = 0;
    std::vector<std::unique_ptr<char[]>> reused;
    for (auto _ : state) {
        walk += bareWalk(*s.log, threads);
        query += queryAll(s);
        if (pyramidBytes > 0) {
            // The floors once the output's size is known: from the second round on.
            const qint64 chunkBytes = pyramidBytes / qint64(channels);
            const qint64 chunks = (pyramidBytes + cacheBytes + chunkBytes - 1) / chunkBytes;
            freshFloor += walkWriting(*s.log, threads, chunks, chunkBytes, nullptr);
            if (reused.empty()) {
                for (qint64 i = 0; i < chunks; ++i) {
                    reused.emplace_back(new char[size_t(chunkBytes)]);
                    std::memset(reused.back().get(), 0, size_t(chunkBytes));
                }
            }
            againFloor += walkWriting(*s.log, threads, chunks, chunkBytes, &reused);
        }
        RawSampleCache cache(keepSamples ? RawSampleCache::defaultBudgetBytes : 0);
        AggManager manager(nullptr, nullptr);
        manager.setSampleCache(&cache);
        manager.setFillTasks(threads);
        manager.setLogFile(s.log);
        qint64 faults = minorFaults();
        auto start = std::chrono::steady_clock::now();
        manager.computeAggsForChannels(s.channels);
        fresh += seconds(std::chrono::steady_clock::now() - start);
        freshFaults += minorFaults() - faults;
        faults = minorFaults();
        start = std::chrono::steady_clock::now();
        manager.computeAggsForChannels(s.channels);
        again += seconds(std::chrono::steady_clock::now() - start);
        againFaults += minorFaults() - faults;
        pyramidBytes = manager.pyramidBytes();
        cacheBytes = manager.cachedSampleBytes();
        channels = double(manager.aggregatedChannels().size());
    }
    const double n = double(state.iterations());
    queryAllSeconds = query / n;
    state.counters["threads"] = threads;
    state.counters["records_M"] = double(s.log->messageCount()) / 1e6;
    state.counters["walk_ms"] = walk / n * 1e3;
    state.counters["query_ms"] = query / n * 1e3;
    state.counters["aggregate_ms"] = fresh / n * 1e3;
    state.counters["reaggregate_ms"] = again / n * 1e3;
    state.counters["query_x_walk1"] = query / walk;
    state.counters["aggregate_x_walk"] = fresh / walk;
    state.counters["reaggregate_x_walk"] = again / walk;
    // Against the walk that also writes as much memory as the pyramids and the kept samples
    // take, fresh or again; measured in every round but the first.
    const double m = n - 1;
    if (m > 0) {
        state.counters["walk_write_fresh_ms"] = freshFloor / m * 1e3;
        state.counters["walk_write_again_ms"] = againFloor / m * 1e3;
        state.counters["aggregate_x_walk_write"] = fresh / n / (freshFloor / m);
        state.counters["reaggregate_x_walk_write"] = again / n / (againFloor / m);
    }
    state.counters["aggregate_faults_k"] = double(freshFaults) / n / 1e3;
    state.counters["reaggregate_faults_k"] = double(againFaults) / n / 1e3;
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
    ->Iterations(4);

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

// The floor of a pyramid answer: the same bars made from their four points, with no bucket
// read; of a raw answer: the same samples read from the log, with no bar made.
double floorSeconds(const AggregatedBars &answer, bool raw, double a, double b)
{
    constexpr int rounds = 5;
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < rounds; ++k) {
        if (raw) {
            MultiChannelQuery query(session().eight, session().log.get(), a, b);
            double sum = 0;
            while (const auto sample = query.next())
                sum += sample->second.y;
            benchmark::DoNotOptimize(sum);
            continue;
        }
        for (const SharedBars &bars : answer.bars) {
            Bars copy;
            copy.reserve(bars->size());
            for (const LogBar &bar : *bars)
                copy.append(LogBar(bar.minPoint, bar.maxPoint, bar.points.constFirst(),
                                   bar.points.constLast(), bar.xStart, bar.xEnd));
            benchmark::DoNotOptimize(std::make_shared<const Bars>(std::move(copy)));
        }
    }
    return seconds(std::chrono::steady_clock::now() - start) / rounds;
}

void BM_ThousandBarsEightChannels(benchmark::State &state)
{
    const Window w = Window(state.range(0));
    state.SetLabel(windowName(w));
    AggManager &manager = plotManager();
    const auto [a, b] = window(w);
    AggregatedBars answer;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        answer = manager.barsForInterval(a, b, 1000);
        total += seconds(std::chrono::steady_clock::now() - start);
        benchmark::DoNotOptimize(answer);
    }
    const double mean = total / double(state.iterations());
    const bool raw =
        1000.0 > (b - a) / manager.channelLevels(session().eight[0])->finestBucketWidth();
    qint64 bars = 0, points = 0;
    for (const SharedBars &list : answer.bars) {
        bars += list ? list->size() : 0;
        points += list ? totalBarPointCount(*list) : 0;
    }
    state.counters["raw"] = raw;
    state.counters["bars"] = double(bars);
    state.counters["points"] = double(points);
    state.counters["ms"] = mean * 1e3;
    state.counters["x_floor"] = mean / floorSeconds(answer, raw, a, b);
}
BENCHMARK(BM_ThousandBarsEightChannels)
    ->ArgName("window")
    ->DenseRange(Whole, TwentiethMiddle)
    ->Unit(benchmark::kMicrosecond);

// Bars of the raw path for channels whose samples the cache does not hold (a cache of no room):
// read through the log's channel index. The floor reads the same samples the same way, with
// nothing made of them.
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
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        answer = manager->barsForInterval(a, b, 1000);
        total += seconds(std::chrono::steady_clock::now() - start);
        benchmark::DoNotOptimize(answer);
    }
    const double mean = total / double(state.iterations());
    qint64 points = 0;
    for (const SharedBars &list : answer.bars)
        points += list ? totalBarPointCount(*list) : 0;
    state.counters["cached_MB"] = double(manager->cachedSampleBytes()) / 1e6;
    state.counters["points"] = double(points);
    state.counters["ms"] = mean * 1e3;
    state.counters["floor_ms"] = floorSeconds(answer, true, a, b) * 1e3;
    state.counters["target_ms"] = w == TwentiethMiddle ? 5 : 2;
}
BENCHMARK(BM_RawBarsFromLog)
    ->ArgName("window")
    ->Arg(HundredthMiddle)
    ->Arg(TwentiethMiddle)
    ->Unit(benchmark::kMicrosecond);

// The full-fidelity store of eight channels read from the log, then one channel more: the
// second reload reads that channel only, so it costs one pass over the log, like the first,
// and not the eight channels' samples again.
void BM_FullFidelityAddOneChannel(benchmark::State &state)
{
    const Session &s = session();
    double readEight = 0, addOne = 0, readNine = 0;
    qint64 samples = 0, bytes = 0;
    for (auto _ : state) {
        FullFidelityBarsLoader loader(nullptr, nullptr);
        loader.set_logFile(s.log);
        auto start = std::chrono::steady_clock::now();
        loader.set_fullFidelityIds(s.eight);
        readEight += seconds(std::chrono::steady_clock::now() - start);
        QList<TorvakId> nine = s.eight;
        nine.append(SessionChannels::FirstExtra + 101);
        start = std::chrono::steady_clock::now();
        loader.set_fullFidelityIds(nine);
        addOne += seconds(std::chrono::steady_clock::now() - start);
        // The same nine read at once, as a reload that reads every listed channel would.
        FullFidelityBarsLoader all(nullptr, nullptr);
        all.set_logFile(s.log);
        start = std::chrono::steady_clock::now();
        all.set_fullFidelityIds(nine);
        readNine += seconds(std::chrono::steady_clock::now() - start);
        samples = 0;
        for (const QList<SimpleResult> &list : loader.fullFidelityData())
            samples += list.size();
        bytes = loader.sampleBytes();
    }
    const double n = double(state.iterations());
    state.counters["read_8_ms"] = readEight / n * 1e3;
    state.counters["add_1_ms"] = addOne / n * 1e3;
    state.counters["read_9_ms"] = readNine / n * 1e3;
    state.counters["samples_M"] = double(samples) / 1e6;
    state.counters["bytes_per_sample"] = double(bytes) / double(samples);
    if (!std::isnan(queryAllSeconds))
        state.counters["add_1_x_query_all"] = addOne / n / queryAllSeconds;
}
BENCHMARK(BM_FullFidelityAddOneChannel)->Unit(benchmark::kMillisecond)->Iterations(2);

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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
