// The lap matrix's refresh on the model thread: the statistics (minimum, maximum, mean, median,
// quartiles, deviation, population) of 20 channels over 10 laps of each of two open logs, each
// log a generated session of one hour with 20 channels at 1 kHz held at full fidelity, as the
// open-logs model answers a lap matrix's request.
//
// - The refresh against its floor, one pass reading the value of every sample of those laps
//   where the data models hold them, on as many threads; the two alternate in one loop.
// - The peak of memory of the first refresh, against the size of the records it reads (18 bytes
//   each); beside it, the copy of those samples that the answer used to carry.
//
// The targets are 100 ms per refresh and a peak of at most a tenth of the records' size. The two
// logs are generated once per run into a temporary folder and opened before the benchmarks.

#include "laps/racemilestones.h"
#include "logfile/paralleltasks.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/lapaggregator.h"
#include "openlogs/logsdatamodel.h"
#include "openlogs/openlogstypes.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"

#include "alternate.h"
#include "benchlogs.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int logCount = 2;
constexpr int lapsPerLog = 10;
constexpr int channelCount = 20;
constexpr double recordBytes = 18;

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The session's fast channels and enough extra ones to make twenty, all at the base rate.
QList<TorvakId> channels()
{
    using namespace SessionChannels;
    QList<TorvakId> ids;
    for (const Channel &c : SessionChannels::channels) {
        if (c.rate == Fast)
            ids.append(TorvakId(c.id));
    }
    for (quint32 i = 0; ids.size() < channelCount; ++i)
        ids.append(TorvakId(FirstExtra + i));
    return ids;
}

// One lap's samples of one channel, where the log's data model holds them.
struct Cell
{
    const SimpleResult *first = nullptr;
    const SimpleResult *last = nullptr;
};

struct Matrix
{
    LVChannelManager catalogue;
    std::unique_ptr<LogsDataModel> model;
    QList<LapAggregator *> aggregators;
    QList<TorvakId> ids;
    QList<LapIdentifier> laps;
    // The lists the cells point into, kept alive.
    QList<QList<SimpleResult>> held;
    std::vector<Cell> cells;
    qint64 samples = 0;
    quint64 logRecords = 0;
    quintptr requester = 0;
    int generation = 0;
};

Matrix &matrix()
{
    static Matrix m;
    if (m.model)
        return m;
    m.ids = channels();
    m.requester = LapMatrixRequests::newRequester();
    m.model = std::make_unique<LogsDataModel>(nullptr, &m.catalogue, nullptr);
    m.model->setAggregatorFactory([](QObject *parent, const LapAggregator::Settings &settings) {
        LapAggregator *aggregator = makeLogLapAggregator(parent, settings);
        m.aggregators.append(aggregator);
        return aggregator;
    });
    m.model->set_fullFidelityIds(m.ids);
    for (int i = 0; i < logCount; ++i) {
        SessionOptions options;
        options.seed = quint64(i + 1);
        options.durationSeconds = 3600;
        options.baseRateHz = 1000;
        options.extraChannels = channelCount - 8;
        SessionSummary summary;
        auto start = std::chrono::steady_clock::now();
        const QString path =
            writeBenchSession(QStringLiteral("session%1.qlo").arg(i), options, &summary);
        const double written = seconds(std::chrono::steady_clock::now() - start);
        start = std::chrono::steady_clock::now();
        m.model->openFile(path);
        std::fprintf(stderr,
                     "session %d: %.1f M records, %.0f s, %d laps; written in %.0f s, opened in "
                     "%.0f s\n",
                     i, double(summary.records) / 1e6,
                     (summary.lastTimeUs - summary.firstTimeUs) / 1e6, summary.laps, written,
                     seconds(std::chrono::steady_clock::now() - start));
        m.logRecords += summary.records;
        // The flying laps after the out-lap.
        for (int k = 1; k <= lapsPerLog; ++k)
            m.laps.append(LapIdentifier{path, k});
    }
    if (m.aggregators.size() != logCount) {
        std::fprintf(stderr, "the logs did not open\n");
        std::exit(1);
    }
    // The same runs of samples the model reads, for the floor.
    for (qsizetype i = 0; i < m.laps.size(); ++i) {
        const LapIdentifier &lap = m.laps[i];
        const LapAggregator *aggregator = m.aggregators[i / lapsPerLog];
        const std::optional<RaceMilestoneInformation> milestone =
            lapStartMilestone(aggregator->raceMilestones(), lap.lapIndex);
        if (!milestone || std::isnan(milestone->startTime) || std::isnan(milestone->endTime)) {
            std::fprintf(stderr, "lap %d has no span\n", lap.lapIndex);
            std::exit(1);
        }
        for (TorvakId id : std::as_const(m.ids)) {
            const LogLapAggregator::ChannelSamples channel = aggregator->channelSamples(id);
            m.held.append(channel.samples);
            const SimpleResult *begin = channel.samples.constData();
            const SimpleResult *end = begin + channel.samples.size();
            const double from = milestone->startTime - channel.timeOffsetUS;
            const double to = milestone->endTime - channel.timeOffsetUS;
            const SimpleResult *first = std::lower_bound(
                begin, end, from, [](const SimpleResult &s, double t) { return s.x < t; });
            const SimpleResult *last = std::upper_bound(
                first, end, to, [](double t, const SimpleResult &s) { return t < s.x; });
            m.cells.push_back({first, last});
            m.samples += last - first;
        }
    }
    std::sort(m.cells.begin(), m.cells.end(),
              [](const Cell &a, const Cell &b) { return a.last - a.first > b.last - b.first; });
    return m;
}

int threads()
{
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// The floor: every sample's value of every cell read once, on as many threads as the model uses,
// into sums that do not wait for each other.
double readEverySample(const Matrix &m)
{
    std::vector<double> sums(size_t(threads()), 0.0);
    runJobs(int(m.cells.size()), threads(), [&](int c, int worker) {
        const Cell &cell = m.cells[size_t(c)];
        double s[4] = {0, 0, 0, 0};
        const SimpleResult *p = cell.first;
        for (; p + 4 <= cell.last; p += 4) {
            for (int k = 0; k < 4; ++k) {
                if (!std::isnan(p[k].y))
                    s[k] += p[k].y;
            }
        }
        for (; p < cell.last; ++p) {
            if (!std::isnan(p->y))
                s[0] += p->y;
        }
        sums[size_t(worker)] += s[0] + s[1] + s[2] + s[3];
    });
    double total = 0;
    for (double s : sums)
        total += s;
    return total;
}

// One refresh as the model thread answers it; the answer's cells holding samples.
int refresh(Matrix &m)
{
    int filled = 0;
    const QMetaObject::Connection answered =
        QObject::connect(m.model.get(), &LogsDataModel::lapMatrixBarsReady, m.model.get(),
                         [&filled](const QList<TorvakId> &, const QList<LapIdentifier> &,
                                   const LapMatrixStats &stats) {
                             for (const QList<LapMatrixCellStats> &row : stats) {
                                 for (const LapMatrixCellStats &cell : row)
                                     filled += cell.population > 0 ? 1 : 0;
                             }
                         });
    m.model->computeLapMatrixBars(m.ids, m.laps, ++m.generation, m.requester);
    QObject::disconnect(answered);
    return filled;
}

// What the answer used to carry: a copy of every sample of every cell, as bars.
qint64 copyEverySample(const Matrix &m)
{
    QList<QList<Bars>> bars;
    qint64 points = 0;
    for (qsizetype i = 0; i < m.laps.size(); ++i) {
        const LapAggregator *aggregator = m.aggregators[i / lapsPerLog];
        const std::optional<RaceMilestoneInformation> milestone =
            lapStartMilestone(aggregator->raceMilestones(), m.laps[i].lapIndex);
        QList<Bars> row;
        for (TorvakId id : m.ids) {
            row.append(
                aggregator->channelValuesInRange(id, milestone->startTime, milestone->endTime));
            for (const LogBar &bar : std::as_const(row.last()))
                points += bar.points.size();
        }
        bars.append(row);
    }
    return points;
}

qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The rise of resident memory while `work` runs: the heap's free pages are handed back first,
// so that the work cannot reuse them unseen, and the high-water mark is reset to the resident
// size just before.
template <typename Work> double peakMB(Work &&work)
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const qint64 before = statusKb("VmRSS");
    work();
    return double(statusKb("VmHWM") - before) * 1024 / 1e6;
}

double recordsMB(const Matrix &m)
{
    return double(m.samples) * recordBytes / 1e6;
}

void reportSize(benchmark::State &state, const Matrix &m)
{
    state.counters["cells"] = double(m.cells.size());
    state.counters["samples_M"] = double(m.samples) / 1e6;
    state.counters["records_MB"] = recordsMB(m);
    state.counters["threads"] = threads();
}

// The first refresh's peak of memory, then that of the copy the answer used to carry.
void BM_PeakOfARefresh(benchmark::State &state)
{
    Matrix &m = matrix();
    double refreshPeak = 0;
    double copyPeak = 0;
    for (auto _ : state) {
        int filled = 0;
        refreshPeak = peakMB([&] { filled = refresh(m); });
        if (filled != int(m.cells.size())) {
            state.SkipWithError("cells without samples");
            return;
        }
        copyPeak = peakMB([&] { benchmark::DoNotOptimize(copyEverySample(m)); });
    }
    reportSize(state, m);
    state.counters["peak_MB"] = refreshPeak;
    state.counters["peak_of_records"] = refreshPeak / recordsMB(m);
    state.counters["copy_peak_MB"] = copyPeak;
    state.counters["copy_peak_of_records"] = copyPeak / recordsMB(m);
    reportFigure("peak memory of a lap-matrix refresh / the records it reads",
                 Target::atMost(0.1, "x"), spreadOf({refreshPeak / recordsMB(m)}));
}
BENCHMARK(BM_PeakOfARefresh)->Unit(benchmark::kMillisecond)->Iterations(1);

// The refresh against its floor, alternated.
void BM_Refresh(benchmark::State &state)
{
    Matrix &m = matrix();
    const Rounds rounds = alternate(
        state, {[&] {
                    int filled = 0;
                    const double seconds = secondsOf([&] { filled = refresh(m); });
                    return filled == int(m.cells.size()) ? seconds : -1;
                },
                [&] {
                    return secondsOf([&] { benchmark::DoNotOptimize(readEverySample(m)); });
                }});
    if (rounds.failed)
        return;
    const std::string name = "lap-matrix refresh, 2 logs x 10 laps x 20 channels, 1 h at 1 kHz";
    reportFigure(name, Target::atMost(100, "ms"), rounds.of(0).scaled(1e3));
    reportFigure(name + " / one read of every sample", Target::none("x"), rounds.ratio());
    reportSize(state, m);
    state.counters["ms"] = rounds.of(0).median * 1e3;
    state.counters["floor_ms"] = rounds.of(1).median * 1e3;
    state.counters["x_floor"] = rounds.ratio().median;
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// For comparison: the copy alone, without any statistics.
void BM_CopyEverySample(benchmark::State &state)
{
    Matrix &m = matrix();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(copyEverySample(m));
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    reportSize(state, m);
    state.counters["ms"] = total / double(state.iterations()) * 1e3;
}
BENCHMARK(BM_CopyEverySample)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
    QCoreApplication app(argc, argv);
    installQuietMessageHandler();
    registerOpenLogsMetaTypes();
    const int exitCode = runBenchmarks(
        argc, argv, BenchmarkProgram().acceptUnknownArguments().before([] { matrix(); }));
    matrix().model.reset();
    return exitCode;
}
