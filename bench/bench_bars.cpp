// Level-of-detail bars on a generated one-hour session of 200 channels: the aggregation pass
// against a bare walk of the same records, bar requests of eight channels against the cost of
// the bars they return (pyramid answers) or of reading their samples (raw answers), the memory
// of the pyramids, and the full-fidelity store.
//
// The log (about 68 million records, 1.2 GB converted) is generated and opened once per run.

#include "benchlogs.h"
#include "logdata/aggmanager.h"
#include "logdata/fullfidelitybarsloader.h"
#include "logdata/multichannelquery.h"
#include "logfile/logfile.h"
#include "logfile/logopenerror.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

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

// Every record decoded once, in file order, nothing kept: the floor of any pass.
double bareWalk(const LogFile &log)
{
    const auto start = std::chrono::steady_clock::now();
    const uchar *cursor = nullptr;
    LogMessage m;
    double sum = 0;
    for (;;) {
        const bool last = log.readNextMessage(cursor, m);
        if (!m.isValid())
            break;
        sum += m.value();
        if (last)
            break;
    }
    benchmark::DoNotOptimize(sum);
    return seconds(std::chrono::steady_clock::now() - start);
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

// Every channel's pyramid filled in one pass, by a new manager (memory taken afresh) and again
// by the same one. Each round also times its floors, the bare walk and the query drained, so
// that the ratios compare runs made under the same load of a shared machine.
void BM_AggregateAllChannels(benchmark::State &state)
{
    const Session &s = session();
    double walk = 0, query = 0, fresh = 0, again = 0;
    qint64 bytes = 0;
    double channels = 0;
    for (auto _ : state) {
        walk += bareWalk(*s.log);
        query += queryAll(s);
        AggManager manager(nullptr, nullptr);
        manager.setLogFile(s.log);
        auto start = std::chrono::steady_clock::now();
        manager.computeAggsForChannels(s.channels);
        fresh += seconds(std::chrono::steady_clock::now() - start);
        start = std::chrono::steady_clock::now();
        manager.computeAggsForChannels(s.channels);
        again += seconds(std::chrono::steady_clock::now() - start);
        bytes = manager.memoryBytes();
        channels = double(manager.aggregatedChannels().size());
    }
    const double n = double(state.iterations());
    queryAllSeconds = query / n;
    state.counters["records_M"] = double(s.log->messageCount()) / 1e6;
    state.counters["walk_ms"] = walk / n * 1e3;
    state.counters["query_ms"] = query / n * 1e3;
    state.counters["aggregate_ms"] = fresh / n * 1e3;
    state.counters["reaggregate_ms"] = again / n * 1e3;
    state.counters["query_x_walk"] = query / walk;
    state.counters["aggregate_x_walk"] = fresh / walk;
    state.counters["reaggregate_x_walk"] = again / walk;
    state.counters["reaggregate_x_query"] = again / query;
    state.counters["channels"] = channels;
    state.counters["pyramids_MB"] = double(bytes) / 1e6;
    state.counters["MB_per_channel"] = double(bytes) / channels / 1e6;
}
BENCHMARK(BM_AggregateAllChannels)->Unit(benchmark::kMillisecond)->Iterations(3);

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
