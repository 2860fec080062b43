// The car path on a generated session of about ten million records with GPS at 20 Hz:
//
// - the sweep of the log through the data model's consumers with the car path reader, against
//   the same sweep without it (the floor), both in every iteration, in alternating order;
// - world positions turned into latitude and longitude by the inverse projection, against the
//   stepwise search that moves the latitude, then the longitude, by a millionth of a degree per
//   metre of error until the error stops shrinking (the comparison), with the largest error of
//   each: how far the projection of the point found lies from the world position.
//
// The log is generated once per run into a temporary folder.

#include "logdata/carpathcoordinatemanager.h"
#include "logdata/carpathlogdatareader.h"
#include "logdata/logdatamodel.h"
#include "logdata/logdatatypes.h"
#include "logfile/logfile.h"
#include "logfile/logmessagesweepinspector.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"
#include "sessiongen/splitmix.h"
#include "tracks/geodetic.h"

#include "benchlogs.h"
#include "modelbench.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr qint64 targetRecords = 10'000'000;

const QString &sessionPath()
{
    static const QString path = [] {
        SessionOptions options;
        options.extraChannels = 40;
        options.baseRateHz = 200; // GPS and the slow channels at a tenth of it: 20 Hz
        // The session ends with the in-lap to the pits, a little before its duration.
        options.durationSeconds = 1.1 * double(targetRecords) / options.recordsPerSecond();
        SessionSummary summary;
        const QString p = writeBenchSession(QStringLiteral("session.qlo"), options, &summary);
        std::fprintf(stderr, "session: %.1f M records, %.0f s\n", double(summary.records) / 1e6,
                     (summary.lastTimeUs - summary.firstTimeUs) / 1e6);
        return p;
    }();
    return path;
}

// A data model opened on the session as its owner sets it up: the speed channel integrated
// into distance and loaded at full fidelity. Its consumers then hold the session's GPS
// channels, found in the log's header.
struct OpenModel
{
    LVChannelManager channels;
    std::unique_ptr<LogDataModel> model;
};

std::unique_ptr<OpenModel> opened;

OpenModel &openModel()
{
    if (!opened) {
        opened = std::make_unique<OpenModel>();
        OpenModel &o = *opened;
        o.model = std::make_unique<LogDataModel>(nullptr, &o.channels, nullptr);
        o.model->set_fullFidelityIds({SessionChannels::DriveSpeed});
        o.model->set_speedChannelId(SessionChannels::DriveSpeed);
        Q_EMIT o.model->openLogFile(sessionPath());
        if (!o.model->logFile() || o.model->carPathSpatialCoordinates().isEmpty()) {
            std::fprintf(stderr, "the session did not open with a car path\n");
            std::exit(1);
        }
    }
    return *opened;
}

// The log's one sweep as the log file runs it: reset, every record to every consumer in
// order (past the consumers' id filters when any has one), finish with the last record.
void sweep(const LogFile &log, const std::vector<LogMessageSweepInspector *> &consumers)
{
    std::vector<const SweepIdFilter *> filters;
    std::vector<LogMessageSweepInspector *> unfiltered;
    SweepIdFilter anyFiltered;
    for (LogMessageSweepInspector *c : consumers) {
        c->reset();
        filters.push_back(c->idFilter());
        if (filters.back())
            anyFiltered.add(*filters.back());
        else
            unfiltered.push_back(c);
    }
    const qint64 count = log.recordCount();
    const uchar *record = log.firstRecord();
    if (unfiltered.size() < consumers.size()) {
        for (qint64 i = 0; i < count; ++i, record += LogMessage::recordSize) {
            const LogMessage message(record);
            if (anyFiltered.mayContain(message.id())) [[unlikely]] {
                for (size_t k = 0; k < consumers.size(); ++k) {
                    if (!filters[k] || filters[k]->mayContain(message.id()))
                        consumers[k]->inspect(message, record);
                }
            } else {
                for (LogMessageSweepInspector *c : unfiltered)
                    c->inspect(message, record);
            }
        }
    } else {
        for (qint64 i = 0; i < count; ++i, record += LogMessage::recordSize) {
            const LogMessage message(record);
            for (LogMessageSweepInspector *c : consumers)
                c->inspect(message, record);
        }
    }
    const LogMessage last(log.lastSlot());
    for (LogMessageSweepInspector *c : consumers)
        c->finish(last, log.lastSlot());
}

void BM_SweepWithCarPath(benchmark::State &state)
{
    OpenModel &o = openModel();
    const LogFile &log = *o.model->logFile();
    const QList<LogMessageSweepInspector *> all = o.model->sweepInspectors();
    const std::vector<LogMessageSweepInspector *> with(all.cbegin(), all.cend());
    std::vector<LogMessageSweepInspector *> without = with;
    LogMessageSweepInspector *reader = o.model->carPathCoordinateManager()->carPathLogDataReader();
    without.erase(std::remove(without.begin(), without.end(), reader), without.end());

    const Rounds rounds = alternate(state, {[&] { return secondsOf([&] { sweep(log, with); }); },
                                            [&] {
                                                return secondsOf([&] { sweep(log, without); });
                                            }});
    if (rounds.failed)
        return;
    reportFigure("sweep with the car-path reader / without it", Target::none("x"), rounds.ratio());
    state.counters["records"] = double(log.recordCount());
    state.counters["samples"] = double(o.model->carPathCoordinateManager()->reader().sampleCount());
    state.counters["floor_ms"] = rounds.of(1).median * 1e3;
    state.counters["with_ms"] = rounds.of(0).median * 1e3;
    state.counters["x_floor"] = rounds.ratio().median;
}
BENCHMARK(BM_SweepWithCarPath)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(31);

constexpr double originLatitude = CarPathLogDataReader::worldOriginLatitude;
constexpr double originLongitude = CarPathLogDataReader::worldOriginLongitude;

// World positions (east, north) spread over 10 km around the origin: a circuit and the roads
// to it.
const std::vector<std::pair<double, double>> &worldPositions()
{
    static const std::vector<std::pair<double, double>> positions = [] {
        std::vector<std::pair<double, double>> p;
        SplitMix64 random(7);
        for (int i = 0; i < 100'000; ++i)
            p.emplace_back(5000 * random.uniform(), 5000 * random.uniform());
        return p;
    }();
    return positions;
}

// The comparison: the latitude searched on the origin's meridian, then the longitude at that
// latitude, each in steps of max(1e-9, error × 1e-6) degrees until the error is 0.1 mm or
// stops shrinking.
GeodeticPosition searchedPosition(double east, double north)
{
    double latitude = originLatitude, longitude = originLongitude;
    LocalXY p = geodeticToLocalXY(originLatitude, originLongitude, latitude, longitude);
    const auto search = [&](double &angle, double target, double LocalXY::*axis) {
        double error = std::abs(target - p.*axis);
        if (!std::isfinite(error))
            return;
        const double sign = target < 0 ? -1 : 1;
        while (error > 0.0001) {
            angle += std::max(1e-9, error * 1e-6) * sign;
            p = geodeticToLocalXY(originLatitude, originLongitude, latitude, longitude);
            const double next = std::abs(target - p.*axis);
            if (!(next < error))
                break;
            error = next;
        }
    };
    search(latitude, north, &LocalXY::y);
    search(longitude, east, &LocalXY::x);
    return {latitude, longitude};
}

template <typename Convert> void convertAll(benchmark::State &state, Convert convert)
{
    const auto &positions = worldPositions();
    double worst = 0;
    for (auto _ : state) {
        for (const auto &[east, north] : positions) {
            const GeodeticPosition g = convert(east, north);
            benchmark::DoNotOptimize(g);
        }
    }
    for (const auto &[east, north] : positions) {
        const GeodeticPosition g = convert(east, north);
        const LocalXY p =
            geodeticToLocalXY(originLatitude, originLongitude, g.latitude, g.longitude);
        worst = std::max(worst, std::hypot(p.x - east, p.y - north));
    }
    state.SetItemsProcessed(state.iterations() * qint64(positions.size()));
    state.counters["fixes_per_s"] = benchmark::Counter(
        double(state.iterations()) * double(positions.size()), benchmark::Counter::kIsRate);
    state.counters["max_error_m"] = worst;
}

void BM_WorldPositionSearch(benchmark::State &state)
{
    convertAll(state, searchedPosition);
}
BENCHMARK(BM_WorldPositionSearch)->Unit(benchmark::kMillisecond);

void BM_WorldPositionInverse(benchmark::State &state)
{
    convertAll(state, [](double east, double north) {
        return localXYToGeodetic(originLatitude, originLongitude, east, north);
    });
}
BENCHMARK(BM_WorldPositionInverse)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runModelBenchmarks(argc, argv, [] { opened.reset(); });
}
