// The lap aggregator of one file on a generated session of about ten million records:
//
// - ten laps overlaid on the best one, from the open of the file to the last lap in place,
//   against the open of the file alone (the floor), alternated: the time, the temporary disk the
//   converted log takes and the memory resident after it. Every lap model shares the one opened
//   log, so the file is converted and indexed once; each model sweeps it through its own
//   consumers.
// - one bar request (a data interval of eight channels, one of them at full fidelity) across
//   the ten laps, against the aggregate requests inside it, one per lap model, alternated.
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

#include "alternate.h"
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
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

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

// The memory resident in this process.
double residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nan("");
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
    }
    return std::nan("");
}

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

// The open and ten laps overlaid on the best one, as the open-logs model asks for them, against
// the aggregator's open of the file with no lap overlaid.
void BM_OpenAndOverlayTenLaps(benchmark::State &state)
{
    LVChannelManager channels;
    struct Cost
    {
        double disk = 0, resident = 0;
    } overlaid, alone;
    const auto open = [&](bool overlay) {
        const double before = residentBytes();
        std::unique_ptr<LogLapAggregator> aggregator = makeAggregator(channels);
        const double start = wallSeconds();
        aggregator->openFile();
        if (overlay) {
            int best = -1;
            const LapOffsetList laps = tenLaps(*aggregator, &best);
            aggregator->updateLapConfiguration(laps, best, {});
        }
        const double elapsed = wallSeconds() - start;
        if (!aggregator->primaryModel()->logFile() ||
            (overlay && aggregator->models().size() != overlaidLaps))
            return -1.0;
        (overlay ? overlaid : alone) = {temporaryDiskBytes(), residentBytes() - before};
        return elapsed;
    };
    const Rounds rounds = alternate(state, {[&] { return open(true); },
                                            [&] {
                                                return open(false);
                                            }});
    if (rounds.failed)
        return;
    reportFigure("10 laps of one file overlaid, from the open / the open alone", Target::none("x"),
                 rounds.ratio());
    state.counters["open_ms"] = rounds.of(1).median * 1e3;
    state.counters["x_open"] = rounds.ratio().median;
    state.counters["disk_MB"] = overlaid.disk / 1e6;
    state.counters["disk_x_open"] = overlaid.disk / alone.disk;
    state.counters["resident_MB"] = overlaid.resident / 1e6;
    state.counters["resident_x_open"] = overlaid.resident / alone.resident;
}
BENCHMARK(BM_OpenAndOverlayTenLaps)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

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

// The request itself: every lap model's bars of the reference lap's interval, with their
// edges, on the axis, at their offsets, and the file's summary; against its floor, each lap
// model's aggregate request over the same interval.
void BM_BarRequest(benchmark::State &state)
{
    Overlay &o = overlay();
    const double from = o.aggregator->startX();
    const double to = o.aggregator->endX();
    qint64 lapsBars = 0;
    QObject::connect(o.aggregator.get(), &LogLapAggregator::lapsBarsChanged, o.aggregator.get(),
                     [&lapsBars] { ++lapsBars; });
    const auto request = [&] {
        return secondsOf([&] { o.aggregator->selectDataInterval(from, to, barCount); });
    };
    const auto aggregates = [&] {
        return secondsOf([&] {
            for (LogDataModel *model : o.aggregator->models()) {
                const double a = model->xToTime(from - model->xOffset());
                const double b = model->xToTime(to - model->xOffset());
                const AggregatedBars bars = model->aggManager()->barsForInterval(a, b, barCount);
                benchmark::DoNotOptimize(bars.bars.size());
            }
        });
    };
    const Rounds rounds = alternate(state, {request, aggregates});
    QObject::disconnect(o.aggregator.get(), &LogLapAggregator::lapsBarsChanged, nullptr, nullptr);
    if (rounds.failed)
        return;
    reportFigure("bar request of 8 channels across 10 laps / their aggregate requests",
                 Target::none("x"), rounds.ratio());
    state.counters["ms"] = rounds.of(0).median * 1e3;
    state.counters["laps_bars_per_request"] = double(lapsBars) / double(state.iterations());
    // The pyramids and kept samples of the eight channels, which every lap model shares.
    state.counters["aggregates_MB"] =
        double(o.aggregator->models().first()->aggManager()->memoryBytes()) / 1e6;
    state.counters["x_aggregate_requests"] = rounds.ratio().median;
}
BENCHMARK(BM_BarRequest)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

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
    const int exitCode = runBenchmarks(argc, argv, BenchmarkProgram().acceptUnknownArguments());
    overlay().aggregator.reset();
    return exitCode;
}
