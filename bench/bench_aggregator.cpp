// The lap aggregator of one file on a generated session of about ten million records:
//
// - ten laps overlaid on the best one, from the open of the file to the last lap in place,
//   against the open of the file alone (the floor): the time, the temporary disk the converted
//   log takes and the memory mapped from it. Every lap model shares the one opened log, so the
//   file is converted, mapped and indexed once; each model sweeps it through its own consumers.
// - one bar request (a data interval of eight channels, one of them at full fidelity) across
//   the ten laps, against the aggregate requests inside it, one per lap model.
//
// The converted logs go to a private temporary folder, so that what is on disk and mapped there
// is this program's alone.

#include "laps/aggregator/loglapaggregator.h"
#include "laps/sectorgroup.h"
#include "logdata/aggmanager.h"
#include "logdata/logdatamodel.h"
#include "logdata/logdatatypes.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "sessiongen/sessionchannels.h"

#include "benchlogs.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPair>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include <sys/stat.h>

namespace {

constexpr qint64 targetRecords = 10'000'000;
constexpr int overlaidLaps = 10;
constexpr uint barCount = 1920;

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Where LogFile puts its converted copies once main has pointed the temporary folder at it.
QString convertedFolder()
{
    return scratch().filePath(QStringLiteral("converted"));
}

const QString &sessionPath()
{
    static const QString path = [] {
        SessionOptions options;
        options.extraChannels = 40;
        options.durationSeconds = double(targetRecords) / options.recordsPerSecond();
        SessionSummary summary;
        const QString p = writeBenchSession(QStringLiteral("session.qlo"), options, &summary);
        std::fprintf(stderr, "session: %.1f M records, %.0f s, %d laps\n",
                     double(summary.records) / 1e6,
                     (summary.lastTimeUs - summary.firstTimeUs) / 1e6, summary.laps);
        return p;
    }();
    return path;
}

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

// Disk blocks taken by the converted logs: files of the converted folder, named or not (an
// open or mapped temporary file may have no name), each counted once.
double temporaryDiskBytes()
{
    const QByteArray folder = QFile::encodeName(convertedFolder());
    QSet<QPair<quint64, quint64>> seen;
    double bytes = 0;
    const auto add = [&](const QByteArray &path) {
        struct stat s;
        if (::stat(path.constData(), &s) == 0 && S_ISREG(s.st_mode) &&
            !seen.contains({quint64(s.st_dev), quint64(s.st_ino)})) {
            seen.insert({quint64(s.st_dev), quint64(s.st_ino)});
            bytes += double(s.st_blocks) * 512;
        }
    };
    const QDir dir(convertedFolder());
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        add(QFile::encodeName(dir.filePath(name)));
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QByteArray link = QFile::encodeName(fds.filePath(fd));
        if (QFile::encodeName(QFile::symLinkTarget(fds.filePath(fd))).startsWith(folder))
            add(link);
    }
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (maps.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : maps.readAll().split('\n')) {
            if (line.contains(folder))
                add("/proc/self/map_files/" + line.left(line.indexOf(' ')));
        }
    }
    return bytes;
}

// The size of every mapping of a file in the converted folder.
double mappedBytes()
{
    QFile maps(QStringLiteral("/proc/self/smaps"));
    if (!maps.open(QIODevice::ReadOnly))
        return std::nan("");
    const QByteArray folder = QFile::encodeName(convertedFolder());
    double bytes = 0;
    bool ours = false;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        // A mapping's header starts with its address range, each of its fields with a name
        // and a colon.
        if (!line.left(line.indexOf(' ')).endsWith(':')) {
            ours = line.contains(folder);
            continue;
        }
        if (ours && line.startsWith("Size:"))
            bytes += line.mid(5).trimmed().split(' ').value(0).toDouble() * 1024;
    }
    return bytes;
}

struct Cost
{
    double seconds = std::nan("");
    double disk = std::nan("");
    double mapped = std::nan("");
};
Cost openOnce;

std::unique_ptr<LogLapAggregator> makeAggregator(LVChannelManager &channels)
{
    auto aggregator = std::make_unique<LogLapAggregator>(
        nullptr, sessionPath(), &channels, nullptr, SettingsPresenter::Time,
        SessionChannels::DriveSpeed, 0, std::nan(""), std::nan(""));
    aggregator->set_linePlotBarsQuantity(int(barCount));
    aggregator->set_normalFidelityIds(eightChannels());
    aggregator->set_fullFidelityIds({SessionChannels::DriveSpeed});
    return aggregator;
}

// The best flying lap first, then the next nine flying laps of the summary.
LapOffsetList tenLaps(const LogLapAggregator &aggregator, int *best)
{
    const QList<LapSummary> &laps = aggregator.logFileSummary().laps;
    QList<int> flying;
    for (int i = 0; i < laps.size(); ++i) {
        if (!laps[i].inLap && !laps[i].outLap && std::isfinite(laps[i].time))
            flying.append(i);
    }
    if (flying.size() < overlaidLaps) {
        std::fprintf(stderr, "only %lld flying laps\n", qlonglong(flying.size()));
        std::exit(1);
    }
    *best = *std::min_element(flying.cbegin(), flying.cend(),
                              [&](int a, int b) { return laps[a].time < laps[b].time; });
    LapOffsetList list{{*best, 0.0}};
    for (int i : flying) {
        if (i != *best && list.size() < overlaidLaps)
            list.append({i, 0.0});
    }
    return list;
}

// The floor: the aggregator's open of the file, no lap overlaid.
void BM_OpenFile(benchmark::State &state)
{
    LVChannelManager channels;
    Cost total{0, 0, 0};
    for (auto _ : state) {
        std::unique_ptr<LogLapAggregator> aggregator = makeAggregator(channels);
        const auto start = std::chrono::steady_clock::now();
        aggregator->openFile();
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        if (!aggregator->primaryModel()->logFile()) {
            state.SkipWithError("open failed");
            return;
        }
        state.SetIterationTime(elapsed);
        total.seconds += elapsed;
        total.disk += temporaryDiskBytes();
        total.mapped += mappedBytes();
    }
    const double n = double(state.iterations());
    openOnce = {total.seconds / n, total.disk / n, total.mapped / n};
    state.counters["disk_MB"] = openOnce.disk / 1e6;
    state.counters["mapped_MB"] = openOnce.mapped / 1e6;
}
BENCHMARK(BM_OpenFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The open and ten laps overlaid on the best one, as the open-logs model asks for them.
void BM_OpenAndOverlayTenLaps(benchmark::State &state)
{
    LVChannelManager channels;
    Cost total{0, 0, 0};
    double overlay = 0;
    for (auto _ : state) {
        std::unique_ptr<LogLapAggregator> aggregator = makeAggregator(channels);
        const auto start = std::chrono::steady_clock::now();
        aggregator->openFile();
        const auto opened = std::chrono::steady_clock::now();
        int best = -1;
        const LapOffsetList laps = tenLaps(*aggregator, &best);
        aggregator->updateLapConfiguration(laps, best, {});
        const auto end = std::chrono::steady_clock::now();
        if (aggregator->models().size() != overlaidLaps) {
            state.SkipWithError("laps not overlaid");
            return;
        }
        state.SetIterationTime(seconds(end - start));
        total.seconds += seconds(end - start);
        overlay += seconds(end - opened);
        total.disk += temporaryDiskBytes();
        total.mapped += mappedBytes();
    }
    const double n = double(state.iterations());
    state.counters["disk_MB"] = total.disk / n / 1e6;
    state.counters["mapped_MB"] = total.mapped / n / 1e6;
    if (!std::isnan(openOnce.seconds)) {
        state.counters["x_open"] = total.seconds / n / openOnce.seconds;
        state.counters["overlay_x_open"] = overlay / n / openOnce.seconds;
        state.counters["disk_x_open"] = total.disk / n / openOnce.disk;
        state.counters["mapped_x_open"] = total.mapped / n / openOnce.mapped;
    }
}
BENCHMARK(BM_OpenAndOverlayTenLaps)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Ten laps in place, for the bar requests.
struct Overlay
{
    LVChannelManager channels;
    std::unique_ptr<LogLapAggregator> aggregator;
};

Overlay &overlay()
{
    static Overlay o;
    if (!o.aggregator) {
        o.aggregator = makeAggregator(o.channels);
        o.aggregator->openFile();
        int best = -1;
        const LapOffsetList laps = tenLaps(*o.aggregator, &best);
        o.aggregator->updateLapConfiguration(laps, best, {});
    }
    return o;
}

double aggregateRequestSeconds = std::nan("");

// The floor of a bar request: each lap model's aggregate request over the same interval.
void BM_AggregateRequests(benchmark::State &state)
{
    Overlay &o = overlay();
    const double from = o.aggregator->startX();
    const double to = o.aggregator->endX();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (LogDataModel *model : o.aggregator->models()) {
            const double a = model->xToTime(from - model->xOffset());
            const double b = model->xToTime(to - model->xOffset());
            const AggregatedBars bars = model->aggManager()->barsForInterval(a, b, barCount);
            benchmark::DoNotOptimize(bars.bars.size());
        }
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    aggregateRequestSeconds = total / double(state.iterations());
}
BENCHMARK(BM_AggregateRequests)->Unit(benchmark::kMillisecond)->UseManualTime();

// The request itself: every lap model's bars of the reference lap's interval, with their
// edges, on the axis, at their offsets, and the file's summary.
void BM_BarRequest(benchmark::State &state)
{
    Overlay &o = overlay();
    const double from = o.aggregator->startX();
    const double to = o.aggregator->endX();
    qint64 lapsBars = 0;
    QObject::connect(o.aggregator.get(), &LogLapAggregator::lapsBarsChanged, o.aggregator.get(),
                     [&lapsBars] { ++lapsBars; });
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        o.aggregator->selectDataInterval(from, to, barCount);
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    QObject::disconnect(o.aggregator.get(), &LogLapAggregator::lapsBarsChanged, nullptr, nullptr);
    const double mean = total / double(state.iterations());
    state.counters["ms"] = mean * 1e3;
    state.counters["laps_bars_per_request"] = double(lapsBars) / double(state.iterations());
    // The pyramids and kept samples of the eight channels, which every lap model shares.
    state.counters["aggregates_MB"] =
        double(o.aggregator->models().first()->aggManager()->memoryBytes()) / 1e6;
    if (!std::isnan(aggregateRequestSeconds))
        state.counters["x_aggregate_requests"] = mean / aggregateRequestSeconds;
}
BENCHMARK(BM_BarRequest)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
    if (!scratch().isValid() || !QDir().mkpath(convertedFolder()))
        return 1;
    sessionPath();
    // QTemporaryFile, and so every converted log, goes where TMPDIR says.
    qputenv("TMPDIR", QFile::encodeName(convertedFolder()));
    QCoreApplication app(argc, argv);
    installQuietMessageHandler();
    registerLogDataMetaTypes();
    registerLapsMetaTypes();
    registerLapAggregatorMetaTypes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    overlay().aggregator.reset();
    return 0;
}
