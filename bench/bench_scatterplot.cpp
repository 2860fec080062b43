// The scatter plot on its hottest path and on the merge it repaints from:
//
// - a cursor move on a plot of 16,000 points (the reference lap's bars inside the window), from
//   the presenter's signal to the painted 1920 x 600 image, on a 15-minute session (10 laps of
//   preview bars) and on a 6-hour one (240 laps); run alternately, so that the ratio shows
//   whether the cost grows with the session. Its floor clears the image and puts each of the
//   16,000 points down as one pixel coloured by its Z value, read from the presenter's bars:
//   what any repaint of the cloud must at least do;
// - building the points of a lap from three series of 4096 bars of four points, against
//   reading the three series once (its floor: every point read).
//
// The sessions are made of preview and lap bars as the model delivers them to the presenter.

#include "guibench.h"
#include "logs/logsdatapresenter.h"
#include "scatterplot/scatterplot.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr int itemWidth = 1920;
constexpr int itemHeight = 600;
constexpr double lapMicroseconds = 90e6;
const TorvakId lateralId(101), longitudinalId(102), speedId(103);

// One channel over a lap: `bars` bars of four samples, a smooth signal of the given phase.
Bars lapBarsOf(int bars, double start, double phase, double scale)
{
    Bars result;
    result.reserve(bars);
    const double step = lapMicroseconds / (bars * 4.0);
    for (int b = 0; b < bars; ++b) {
        LogBar bar;
        for (int k = 0; k < 4; ++k) {
            const double x = start + (b * 4 + k) * step;
            bar.points.append(SimpleResult{x, scale * std::sin(x / 7e6 + phase)});
        }
        result.append(bar);
    }
    return result;
}

// A presenter holding a session of `laps` laps (512 preview bars per lap and channel) and the
// reference lap's bars, 4000 bars of four samples per channel, the whole lap in the window; a
// scatter plot of lateral against longitudinal acceleration coloured by speed on it.
struct Session
{
    LogsDataPresenter presenter{nullptr, nullptr, nullptr};
    ScatterPlot plot;
    QImage image{itemWidth, itemHeight, QImage::Format_ARGB32_Premultiplied};
    double cursor = 0;

    explicit Session(int laps)
    {
        const LapIdentifier reference{QStringLiteral("/bench.qlo"), 1};
        ChannelIDToLapIDBars previews;
        for (int lap = 0; lap < laps; ++lap) {
            const LapIdentifier id{QStringLiteral("/bench.qlo"), lap};
            const double start = lap * lapMicroseconds;
            previews[lateralId][id] = lapBarsOf(512, start, 0, 2);
            previews[longitudinalId][id] = lapBarsOf(512, start, 1, 1.5);
            previews[speedId][id] = lapBarsOf(512, start, 2, 120);
        }
        ChannelIDToBars lapBars;
        const double start = lapMicroseconds;
        lapBars[lateralId] = lapBarsOf(4000, start, 0, 2);
        lapBars[longitudinalId] = lapBarsOf(4000, start, 1, 1.5);
        lapBars[speedId] = lapBarsOf(4000, start, 2, 120);
        QMetaObject::invokeMethod(&presenter, "onReferenceLapChanged",
                                  Q_ARG(FileIdentifier, (FileIdentifier{reference.path, 0})),
                                  Q_ARG(LapIdentifier, reference));
        QMetaObject::invokeMethod(&presenter, "onLogOpenChanged", Q_ARG(bool, true));
        presenter.previewsUpdated(previews);
        presenter.updateLapsBars(reference, lapBars, {}, 0, laps * lapMicroseconds, start,
                                 start + lapMicroseconds, {});
        presenter.applyCoordinateSystem(0, laps * lapMicroseconds, start, start + lapMicroseconds,
                                        {start});

        plot.setSize(QSizeF(itemWidth, itemHeight));
        PlotColorPointList colours;
        colours.append({-120, QStringLiteral("#3333FF")});
        colours.append({0, QStringLiteral("#ffff00")});
        colours.append({120, QStringLiteral("#ff2200")});
        plot.set_colorPoints(colours);
        PlotChannelSettingsList settings;
        for (TorvakId id : {lateralId, longitudinalId, speedId}) {
            PlotChannelSettings setting;
            setting.channelID = id;
            settings.append(setting);
        }
        plot.set_channelSettings(settings);
        plot.set_cursorColor(Qt::yellow);
        plot.set_dataSource(&presenter);
        cursor = start;
    }

    // What a cursor move costs: the presenter announces it, the plot refreshes, and paints.
    double cursorMove()
    {
        cursor += 1e5;
        return secondsOf([&] {
            Q_EMIT presenter.cursorMeasurementsChanged();
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            plot.paint(&painter);
        });
    }

    // The floor: the image cleared, and every point of the reference lap read from the three
    // series and written as one pixel in a colour of its Z.
    double floorRepaint()
    {
        return secondsOf([&] {
            const LapIdentifier &lap = presenter.referenceLapID();
            const Bars x = presenter.lapBars(lateralId, lap);
            const Bars y = presenter.lapBars(longitudinalId, lap);
            const Bars z = presenter.lapBars(speedId, lap);
            image.fill(QColor(0x1e, 0x1e, 0x1e));
            BarPointCursor xc, yc, zc;
            const SimpleResult *px = nullptr, *py = nullptr, *pz = nullptr;
            while ((px = nextBarPoint(x, xc)) && (py = nextBarPoint(y, yc)) &&
                   (pz = nextBarPoint(z, zc))) {
                const int column = int((px->y + 2) * (itemWidth - 1) / 4);
                const int row = int((1.5 - py->y) * (itemHeight - 1) / 3);
                const int red = std::clamp(int(128 + pz->y), 0, 255);
                reinterpret_cast<QRgb *>(image.scanLine(row))[column] = qRgb(red, 64, 255 - red);
            }
        });
    }

    qsizetype points() const
    {
        const LapIdentifier &lap = presenter.referenceLapID();
        return plot
            .buildScatterPoints(presenter.lapBars(lateralId, lap),
                                presenter.lapBars(longitudinalId, lap),
                                presenter.lapBars(speedId, lap), {}, true, true)
            .size();
    }
};

void BM_CursorMove(benchmark::State &state)
{
    Session shortSession(10); // 15 minutes
    Session longSession(240); // 6 hours
    if (shortSession.points() != 16000 || longSession.points() != 16000) {
        state.SkipWithError("the plots do not hold 16,000 points");
        return;
    }
    const Rounds rounds = alternate(state, {[&] { return longSession.cursorMove(); },
                                            [&] { return shortSession.cursorMove(); },
                                            [&] {
                                                return longSession.floorRepaint();
                                            }});
    if (rounds.failed)
        return;
    reportFigure("cursor move, 16,000 points, 6-hour session", Target::atMost(10, "ms"),
                 rounds.of(0).scaled(1e3));
    reportFigure("cursor move, 16,000 points, 15-minute session", Target::atMost(10, "ms"),
                 rounds.of(1).scaled(1e3));
    reportFigure("cursor move, 6-hour / 15-minute session", Target::atMost(1.3, "x"),
                 rounds.ratio());
    reportFigure("cursor move, 6-hour / a pixel per point", Target::none("x"), rounds.ratio(0, 2));
    state.counters["long_ms"] = rounds.of(0).median * 1e3;
    state.counters["short_ms"] = rounds.of(1).median * 1e3;
    state.counters["floor_ms"] = rounds.of(2).median * 1e3;
}
BENCHMARK(BM_CursorMove)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

void BM_BuildPoints(benchmark::State &state)
{
    const Bars x = lapBarsOf(4096, 0, 0, 2);
    const Bars y = lapBarsOf(4096, 0, 1, 1.5);
    const Bars z = lapBarsOf(4096, 0, 2, 120);
    const QList<RangeBox> boxes = ScatterPlot::buildRangeBoxes(
        {}, {{-100, true}, {-50, false}, {0, true}, {50, false}, {100, true}});
    constexpr int batch = 20;
    double sink = 0;
    const Rounds rounds = alternate(
        state, {[&] {
                    return secondsOf([&] {
                               for (int i = 0; i < batch; ++i)
                                   sink += double(ScatterPlot::buildScatterPoints(
                                                      x, y, z, boxes, true, false, -1e300, 1e300)
                                                      .size());
                           }) /
                           batch;
                },
                [&] {
                    return secondsOf([&] {
                               for (int i = 0; i < batch; ++i) {
                                   for (const Bars *bars : {&x, &y, &z}) {
                                       BarPointCursor cursor;
                                       while (const SimpleResult *p = nextBarPoint(*bars, cursor))
                                           sink += p->y;
                                   }
                               }
                           }) /
                           batch;
                }});
    benchmark::DoNotOptimize(sink);
    if (rounds.failed)
        return;
    reportFigure("points of a lap, 3 series of 4096 bars", Target::atMost(1, "ms"),
                 rounds.of(0).scaled(1e3));
    reportFigure("points of a lap / reading the series once", Target::none("x"), rounds.ratio());
    state.counters["build_us"] = rounds.of(0).median * 1e6;
}
BENCHMARK(BM_BuildPoints)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(100);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
