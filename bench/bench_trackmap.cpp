// The track map item on the real logs presenter, fed through the signals of a recording model
// that stands in for the open-logs model:
//
// - a cursor move (the model's answer that sets the cursor list) updating the four cars on a
//   surface of about 40,000 triangles (edges of 20,000 points), against the floor of what the cars
//   need: the presenter's positions at the cursors, their scene coordinates and the height of the
//   triangle known to hold each;
// - a pan (the model's answer with the window's bars) updating the three visible car paths of a
//   one-hour session with GPS at 20 Hz, the whole lap in view, on the generator's circuit,
//   against the floor of the presenter's three runs turned into scene coordinates.
//
// Each figure runs alternated with its floor, in rounds.

#include "guibench.h"
#include "logs/logsdatapresenter.h"
#include "sessiongen/circuit.h"
#include "sessiongen/trackfilewriter.h"
#include "trackmap/trackmap.h"

#include "../tests/presenter/logs/recordingopenlogsmodel.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

using TrackTriangulation::Triangle;

namespace {

const Circuit &circuit()
{
    static const Circuit c = Circuit::standard();
    return c;
}

GeoPoint geoPoint(double x, double y, double altitude)
{
    double latitude, longitude;
    circuit().toGeodetic(x, y, latitude, longitude);
    return {longitude, altitude, latitude};
}

// The circuit's edges, `points` each, evenly spaced along the lap, 12 m apart.
TrackMapInformation circuitTrack(int points)
{
    TrackMapInformation track;
    const Circuit &c = circuit();
    for (int k = 0; k < points; ++k) {
        const double d = c.length() * k / points;
        const Circuit::Point p = c.pointAt(d);
        const double sx = -std::sin(p.heading) * 6, sy = std::cos(p.heading) * 6;
        track.innerEdge.append(geoPoint(p.x + sx, p.y + sy, c.altitudeAt(d)));
        track.outerEdge.append(geoPoint(p.x - sx, p.y - sy, c.altitudeAt(d)));
    }
    return track;
}

struct Lap
{
    CarPathTemporalCoordinates xs;
    CarPathSpatialCoordinates points;
};

// A lap driven at `speed` m/s with fixes at `rateHz`, `left` metres left of the centreline;
// x is the time into the lap in µs.
Lap drivenLap(double speed, double rateHz, double left)
{
    Lap lap;
    const Circuit &c = circuit();
    for (double t = 0; t * speed < c.length(); t += 1 / rateHz) {
        const Circuit::Point p = c.pointAt(t * speed);
        CarPathCoordinate sample;
        c.toGeodetic(p.x - left * std::sin(p.heading), p.y + left * std::cos(p.heading),
                     sample.latitude, sample.longitude);
        sample.altitude = c.altitudeAt(t * speed);
        sample.heading = std::fmod(450 - p.heading * 180 / std::numbers::pi, 360);
        lap.xs.append(t * 1e6);
        lap.points.append(sample);
    }
    return lap;
}

// The presenter over the recording model with the track map attached, showing `laps` laps
// of one log, the first three in the three sections.
struct Scene
{
    RecordingOpenLogsModel model;
    std::unique_ptr<LogsDataPresenter> presenter;
    TrackMap map;
    double lapEnd = 0;

    Scene(const TrackMapInformation &track, int laps, double rateHz)
        : presenter(std::make_unique<LogsDataPresenter>(nullptr, &model, nullptr))
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        const QString log = QStringLiteral("/bench/session.qlo");
        LapIDToInt sections;
        LapIDToCarPathTemporalCoordinates xs;
        LapIDToCarPathSpatialCoordinates points;
        for (int k = 0; k < laps; ++k) {
            const LapIdentifier id{log, k};
            const Lap lap = drivenLap(45 - k % 3, rateHz, (k % 3 - 1) * 3.0);
            if (k < 3)
                sections.insert(id, k);
            xs.insert(id, lap.xs);
            points.insert(id, lap.points);
            if (k == 0)
                lapEnd = lap.xs.last();
        }
        Q_EMIT model.trackMapInformationChanged(track);
        Q_EMIT model.fileSummariesChanged({}, sections, {});
        Q_EMIT model.referenceLapChanged({log, -1}, {log, 0});
        Q_EMIT model.carPathCoordinatesChanged(xs, points);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        presenter->applyCoordinateSystem(0, lapEnd, 0, lapEnd, {0});
        presenter->toggleDualCursorMode();
        map.set_dataSource(presenter.get());
    }

    // The model's answer to a cursor move: the cursor list, the second cursor 10 s behind.
    void moveCursors(double x)
    {
        presenter->applyCoordinateSystem(0, lapEnd, presenter->navigationLeftX(),
                                         presenter->navigationRightX(), {x, x - 10e6});
    }

    // The model's answer to a pan or zoom: the window with its bars.
    void showWindow(double left, double right)
    {
        const auto now = std::chrono::steady_clock::now();
        Q_EMIT model.barsUpdated({}, {}, qQNaN(), qQNaN(), {left, now}, {right, now},
                                 presenter->cursorPositions());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
};

QVector3D scenePoint(const GeoPoint &origin, const CarPathCoordinate &sample)
{
    const LocalPoint p =
        toLocalCoordinates(origin, GeoPoint(sample.longitude, sample.altitude, sample.latitude));
    return {p.x, p.y, p.z};
}

void BM_CursorMove(benchmark::State &state)
{
    Scene scene(circuitTrack(20'000), 3, 20);
    const QList<Triangle> surface = scene.map.trackSurfaceTriangles();
    if (surface.size() < 38'000) {
        state.SkipWithError("the surface is smaller than meant");
        return;
    }
    // A cursor stepping through the lap as arrow keys move it, 100 steps a round.
    constexpr int moves = 100;
    const double step = scene.lapEnd / 2000;
    double x = 20e6;
    int hints[4] = {-1, -1, -1, -1};
    float sink = 0;
    bool valid = true;
    const Rounds rounds = alternate(
        state,
        {[&] {
             const double seconds = secondsOf([&] {
                 for (int k = 0; k < moves; ++k)
                     scene.moveCursors(x + k * step);
             });
             valid = valid && scene.map.carReferenceValid() && scene.map.carMarker2Valid() &&
                     scene.map.carReferenceCursor2Valid();
             return seconds;
         },
         [&] {
             return secondsOf([&] {
                 for (int k = 0; k < moves; ++k) {
                     const QList<QList<CarPathCoordinate>> cars =
                         scene.presenter->sectionCarPositionsAtCursors();
                     const CarPathCoordinate samples[4] = {cars[0].value(0), cars[0].value(1),
                                                           cars[1].value(0), cars[2].value(0)};
                     for (int car = 0; car < 4; ++car) {
                         const QVector3D p = scenePoint(scene.map.origin(), samples[car]);
                         // The holding triangle, found once outside the measured rounds would
                         // be the least; its test and height are what every car pays.
                         int &hint = hints[car];
                         if (hint < 0 || !surface[hint].contains(p.x(), p.z()))
                             TrackTriangulation::surfaceHeightAt(surface, p.x(), p.z(), hint);
                         sink += surface[hint].heightAt(p.x(), p.z());
                     }
                 }
             });
         }});
    benchmark::DoNotOptimize(sink);
    if (rounds.failed)
        return;
    if (!valid) {
        state.SkipWithError("a car was not placed");
        return;
    }
    reportFigure("cursor move, four cars on " + std::to_string(surface.size()) + " triangles",
                 Target::atMost(0.1, "ms"), rounds.of(0).scaled(1e3 / moves));
    reportFigure("cursor move / the cars' lookups", Target::none("x"), rounds.ratio());
    state.counters["triangles"] = double(surface.size());
}
BENCHMARK(BM_CursorMove)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(31);

void BM_Pan(benchmark::State &state)
{
    // The generator's track file of the circuit: edges every 5 m.
    const TrackMapInformation track =
        parseTrackFeatureCollection(QJsonDocument::fromJson(trackFileDocument(circuit())).object())
            .trackMapInformation;
    // A one-hour session: 36 laps of about 100 s, fixes at 20 Hz.
    Scene scene(track, 36, 20);
    const double width = scene.lapEnd;
    // Pans of a tenth of the window, back and forth; the whole lap stays in view but for that.
    const double left[2] = {-0.05 * width, 0.05 * width};
    int turn = 0;
    qsizetype points = 0;
    const Rounds rounds =
        alternate(state, {[&] {
                              const double l = left[turn++ % 2];
                              const double seconds =
                                  secondsOf([&] { scene.showWindow(l, l + width); });
                              points = scene.map.cartesianCarPathReference().size() +
                                       scene.map.cartesianCarPathMarker1().size() +
                                       scene.map.cartesianCarPathMarker2().size();
                              return seconds;
                          },
                          [&] {
                              return secondsOf([&] {
                                  for (int section = 0; section < 3; ++section) {
                                      const CarPathWindow run =
                                          scene.presenter->sectionCarPathInWindow(section);
                                      CartesianCarPath path;
                                      path.reserve(run.size());
                                      for (const CarPathCoordinate &sample : run)
                                          path.append(scenePoint(scene.map.origin(), sample));
                                      benchmark::DoNotOptimize(path.data());
                                  }
                              });
                          }});
    if (rounds.failed)
        return;
    if (points < 3 * 1500) {
        state.SkipWithError("the paths are shorter than the laps in view");
        return;
    }
    reportFigure("pan, three car paths of a one-hour session at 20 Hz", Target::atMost(2, "ms"),
                 rounds.of(0).scaled(1e3));
    reportFigure("pan / the runs in scene coordinates", Target::none("x"), rounds.ratio());
    state.counters["points"] = double(points);
    state.counters["triangles"] = double(scene.map.trackSurfaceTriangles().size());
}
BENCHMARK(BM_Pan)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(41);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
