// The line plot's redraw and pan step:
// - a redraw of 10 laps x 8 channels at 1920 pixels: the lines layers of four panes (10 lap
//   sections in all) and one pane's axes, events and cursor layers painted into a 1920x600
//   image, with the bars at the count the presenter asks for that width. Its floor reads every
//   point of the same bars, maps it to its pixel and writes that pixel, with no painter;
// - the same redraw on a presenter holding a 6-hour session against one holding 15 minutes:
//   the layers read the presenter's shared bars and keep none, so neither the time nor the
//   memory the panes add may grow with the log;
// - a pan step: the container's layout after the visible window moved. Its floor is the
//   toolkit's layout called directly with the same inputs.
#include "guibench.h"
#include "lineplot/lineplot.h"
#include "lineplot/lineplotaxes.h"
#include "lineplot/lineplotcursorpane.h"
#include "lineplot/lineplotevents.h"
#include "lineplot/lineplotlines.h"
#include "logs/logsdatapresenter.h"
#include "plot/plotlayout.h"

#include "../tests/presenter/logs/recordingopenlogsmodel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Channel ids run from 1 to this count in the session, in the panes and in the floor, so the three
// must share it.
constexpr int channels = 8;
// The x axis counts microseconds, so a lap is 9e7 units long; 10 laps make 900 seconds and 240
// laps make 21600.
constexpr double lapSeconds = 90;

// Runs the slot calls that are queued for objects of this thread, without entering an event loop.
// Posted events of other types stay in the queue.
void deliver()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// Per bar the first, lowest, highest and last sample of a noisy signal, as the pyramid gives
// them.
Bars lapBars(int count, double xStart, double xEnd, int seed)
{
    // The generator is seeded from the argument alone, so equal arguments give equal bars in every
    // run.
    std::mt19937 random{uint32_t(seed)};
    std::normal_distribution<double> noise(0, 2);
    Bars bars;
    bars.reserve(count);
    const double step = (xEnd - xStart) / count;
    for (int i = 0; i < count; ++i) {
        const double x = xStart + i * step;
        // The sine repeats about every 44 seconds (2 pi times 7e6 units), roughly two waves in a
        // lap, and the seed also shifts its phase.
        const double base = 100 + 50 * std::sin(x / 7e6 + seed);
        LogBar bar;
        bar.xStart = x;
        bar.xEnd = x + step;
        const double a = base + noise(random), b = base + noise(random);
        // The extra 1 keeps the extremes strictly outside the first and last samples: a = 101 and
        // b = 99 give lo = 98 and hi = 102.
        const double lo = std::min(a, b) - 1, hi = std::max(a, b) + 1;
        // The four points are in ascending x, and the last one, at 0.9 of the step, still lies
        // before the next bar's first point.
        bar.points = {{x, a}, {x + step * 0.3, lo}, {x + step * 0.6, hi}, {x + step * 0.9, b}};
        bar.minPoint = {x + step * 0.3, lo};
        bar.maxPoint = {x + step * 0.6, hi};
        bars.append(bar);
    }
    return bars;
}

// A presenter holding a session of `laps` laps: every lap's bars at the count asked for, the
// previews, three displayed laps, events and lap milestones.
struct Session
{
    // Plays the part of the log model: it emits the model's signals by hand, in stages, and
    // delivers queued calls between them, so that the presenter knows the axis, the channels and
    // the displayed laps before any bars arrive.
    explicit Session(int laps, int barCount)
        : model(std::make_unique<RecordingOpenLogsModel>()),
          presenter(std::make_unique<LogsDataPresenter>(nullptr, model.get(), nullptr))
    {
        deliver();
        const double lapX = lapSeconds * 1e6;
        Q_EMIT model->coordinateSystemChanged(0, laps * lapX, 0, lapX, {lapX / 2}, 1e6,
                                              QStringLiteral("Time (s)"), SettingsPresenter::Time,
                                              0);
        ChannelIdToProperties properties;
        for (int c = 1; c <= channels; ++c) {
            ChannelProperties p;
            p.set_name(QStringLiteral("Channel %1").arg(c));
            p.set_units(QStringLiteral("u"));
            properties.insert(TorvakId(c), p);
        }
        Q_EMIT model->channelPropertiesChanged(properties);
        // Laps 0 to 2 become sections 0 to 2 whatever `laps` is. A session of one lap therefore
        // has two sections for which no bars are sent.
        LapIDToInt sections;
        for (int s = 0; s < 3; ++s)
            sections.insert(lap(s), s);
        Q_EMIT model->fileSummariesChanged({}, sections, {});
        Q_EMIT model->referenceLapChanged({path, -1}, lap(0));
        deliver();
        ChannelIDToLapIDBars previews;
        QList<RaceMilestoneInformation> milestones;
        for (int l = 0; l < laps; ++l) {
            ChannelIDToBars bars;
            for (int c = 1; c <= channels; ++c) {
                // Lap bars start at x = 0 in every lap, whereas the previews below lie on the
                // session's axis, lap 2 from 1.8e8 to 2.7e8. As c stays below 31, l * 31 + c is a
                // different seed for each lap and channel: lap 0, channel 8 gives 8 and lap 1,
                // channel 1 gives 32.
                bars.insert(TorvakId(c), lapBars(barCount, 0, lapX, l * 31 + c));
                previews[TorvakId(c)].insert(lap(l), lapBars(64, l * lapX, (l + 1) * lapX, c));
            }
            Q_EMIT model->lapsBarsChanged(lap(l), bars, {}, qQNaN(), qQNaN(), 0, lapX, {});
            RaceMilestoneInformation m;
            m.type = RaceMilestoneType::lapStart;
            m.groupType = MilestoneGroupType::trackExtremeties;
            m.lapIndex = l;
            // Position and time are the same number because the session is set up on a time axis.
            m.startX = m.startTime = l * lapX;
            m.endX = m.endTime = (l + 1) * lapX;
            milestones.append(m);
            // Delivering after every eighth lap keeps queued calls, which hold their own copies of
            // the arguments, from piling up over 240 laps. Laps left over, such as 8 and 9 of ten,
            // are covered by the last delivery below.
            if (l % 8 == 7)
                deliver();
        }
        Q_EMIT model->previewsUpdated(previews);
        Q_EMIT model->raceMilestonesChanged(milestones);
        QList<EventPoint> events;
        for (int e = 0; e < 20; ++e) {
            EventPoint p;
            p.id = 0x40000001;
            // The events are 4.5 seconds apart, from 0 to 85.5 seconds, so all of them fall inside
            // the first lap.
            p.x = p.time = e * lapX / 20;
            events.append(p);
        }
        Q_EMIT model->eventPointsChanged(lap(0), events, {{TorvakId(0x40000001), properties[1]}});
        deliver();
    }

    LapIdentifier lap(int index) const { return {path, index}; }

    const QString path = QStringLiteral("/logs/session.qlo");
    // The presenter holds a plain pointer to the model, so the model is declared first: it is
    // built before the presenter and destroyed after it.
    std::unique_ptr<RecordingOpenLogsModel> model;
    std::unique_ptr<LogsDataPresenter> presenter;
};

// Four line-plot panes of 8 channels each over one presenter: lines layers for 10 lap sections
// (three panes of three, one of one) and the first pane's axes, events and cursor pane.
struct Panes
{
    // The presenter is only borrowed and must outlive the panes; the callers declare the session
    // first. Each plot gets its data source before its layers are made, because the layers are
    // then given the statistics and drawing information that the plot holds.
    explicit Panes(LogsDataPresenter *presenter)
    {
        PlotChannelSettingsList settings;
        for (int c = 1; c <= channels; ++c) {
            PlotChannelSettings s;
            s.channelID = TorvakId(c);
            settings.append(s);
        }
        const QList<QColor> palette{Qt::red, Qt::green, Qt::blue, Qt::yellow};
        for (int p = 0; p < 4; ++p) {
            auto plot = std::make_unique<LinePlot>();
            plot->setSize(QSizeF(1920, 600));
            plot->set_responsiveShowXAxis(true);
            plot->set_responsiveShowYAxis(true);
            plot->set_showRaceMilestones(true);
            plot->set_defaultChannelColors(palette);
            plot->set_channelSettings(settings);
            plot->set_drawnEventIds({0x40000001});
            plot->set_dataSource(presenter);
            // Three panes of three sections and one pane of one make the ten lines layers;
            // floorRedraw lists the same sections.
            for (int section = 0; section < (p < 3 ? 3 : 1); ++section) {
                auto lines = std::make_unique<LinePlotLines>();
                lines->setSize(plot->size());
                lines->set_overlayID(section);
                lines->set_overlayColors({Qt::white, Qt::magenta, Qt::cyan});
                lines->set_channelSettings(settings);
                lines->set_defaultChannelColors(palette);
                lines->set_channelStatistics(plot->channelStatistics());
                // The drawing information is handed over by hand here, and nothing in this struct
                // passes it on again if the plot's layout changes later.
                lines->set_plotDrawingInformation(plot->plotDrawingInformation());
                lines->set_dataSource(presenter);
                layers.push_back(std::move(lines));
            }
            plots.push_back(std::move(plot));
        }
        LinePlot &first = *plots.front();
        auto axes = std::make_unique<LinePlotAxes>();
        axes->setSize(first.size());
        axes->set_foregroundColor(Qt::white);
        axes->set_referenceChannel(first.referenceChannel());
        axes->set_plotDrawingInformation(first.plotDrawingInformation());
        axes->set_dataSource(presenter);
        auto events = std::make_unique<LinePlotEvents>();
        events->setSize(first.size());
        events->set_drawnEventIds({0x40000001});
        events->set_plotDataArea(first.plotDrawArea());
        events->set_plotDrawingInformation(first.plotDrawingInformation());
        events->set_dataSource(presenter);
        auto cursors = std::make_unique<LinePlotCursorPane>();
        cursors->setSize(first.size());
        cursors->set_channelSettings(settings);
        cursors->set_configuredChannelColors(first.configuredChannelColors());
        cursors->set_plotDataArea(first.plotDrawArea());
        cursors->set_milestoneUIElements(first.milestoneUIElements());
        cursors->set_cursorColor(Qt::yellow);
        cursors->set_plotDrawingInformation(first.plotDrawingInformation());
        cursors->set_dataSource(presenter);
        // Layers are painted in the order of this list, so axes, events and cursors come on top of
        // all the lines.
        layers.push_back(std::move(axes));
        layers.push_back(std::move(events));
        layers.push_back(std::move(cursors));
    }

    // Calls each layer's paint directly, with no window or scene. All panes are painted over each
    // other at the same origin of one image, which is cleared first so that every round starts
    // from the same pixels.
    void redraw(QImage &image)
    {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        for (const auto &layer : layers) {
            // Saving and restoring keeps a layer's pen, clip or transform from reaching the next
            // layer.
            painter.save();
            layer->paint(&painter);
            painter.restore();
        }
    }

    std::vector<std::unique_ptr<LinePlot>> plots;
    // The plots are not in this list and so are not painted themselves; they only supply the
    // layers with their inputs.
    std::vector<std::unique_ptr<QQuickPaintedItem>> layers;
};

// Every point of the bars the lines layers draw, mapped to its pixel and written.
void floorRedraw(QImage &image, const LogsDataPresenter &presenter,
                 const LinePlotDrawing::PlotDrawingInformation &information)
{
    // The image is cleared here as in Panes::redraw, so that cost is on both sides of the ratio.
    // Pixels are written as 32-bit values, which needs an image format of that depth.
    image.fill(Qt::transparent);
    const QRect area = information.plotArea;
    // The area's height stands for values 0 to 200, and the signal swings around 100 by about 50.
    // With a height of 500 the scale is 2.5, so a value of 100 lands 250 pixels above the bottom.
    const double scale = area.height() / 200.0;
    // One entry for each lines layer, in the order in which Panes creates them.
    const int sections[] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0};
    for (int section : sections) {
        for (int c = 1; c <= channels; ++c) {
            const Bars bars = presenter.lapBarsForSection(TorvakId(c), section);
            for (const LogBar &bar : bars) {
                for (const SimpleResult &p : bar.points) {
                    const int x =
                        int((p.x - information.xMin) * information.xPixelsPerUnit) + area.left();
                    // Image rows count downwards, so larger values are subtracted from the bottom
                    // edge.
                    const int y = area.bottom() - int(p.y * scale);
                    // x and y index the scan line directly, so points outside the plot area have
                    // to be dropped before the write.
                    if (area.contains(x, y))
                        reinterpret_cast<QRgb *>(image.scanLine(y))[x] = 0xffff0000;
                }
            }
        }
    }
}

// The bar count the presenter asks of the model for the panes' data-area width.
int askedBarCount()
{
    // A one-lap session is enough here, because the count comes from the panes' width and not from
    // the log's length. The 512 bars are only a starting value.
    Session probe(1, 512);
    Panes panes(probe.presenter.get());
    deliver();
    const auto calls = probe.model->callsTo(QStringLiteral("set_linePlotBarsQuantity"));
    // The last recorded request is the one that counts, since earlier ones may date from before
    // the panes were complete. Without any request the starting value of 512 is used.
    return calls.isEmpty() ? 512 : calls.last().args.first().toInt();
}

// The second field of statm is the number of resident pages, counted here as 4096 bytes each:
// 25600 pages give 100 MiB. Where the file cannot be read the result is NaN, which carries through
// the differences and ratios made from it.
double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return std::nan("");
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * 4096 : std::nan("");
}

void BM_Redraw(benchmark::State &state)
{
    // The count is found first, with a session of its own, so that the measured session holds as
    // many bars as the presenter would ask for at this width.
    const int barCount = askedBarCount();
    Session session(10, barCount);
    Panes panes(session.presenter.get());
    QImage image(1920, 600, QImage::Format_ARGB32_Premultiplied);
    // Taken once before the rounds, as nothing moves the visible window during them.
    const LinePlotDrawing::PlotDrawingInformation information =
        panes.plots.front()->plotDrawingInformation();
    const Rounds rounds = alternate(
        state, {[&] { return secondsOf([&] { panes.redraw(image); }); },
                [&] {
                    return secondsOf([&] { floorRedraw(image, *session.presenter, information); });
                }});
    if (rounds.failed)
        return;
    reportFigure("redraw 10 laps x 8 channels at 1920 px", Target::atMost(16, "ms"),
                 rounds.of(0).scaled(1e3));
    reportFigure("redraw / writing each point's pixel", Target::none("x"), rounds.ratio());
    state.counters["bars"] = barCount;
}
BENCHMARK(BM_Redraw)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

void BM_LongSession(benchmark::State &state)
{
    const int barCount = askedBarCount();
    // 15 minutes and 6 hours of 90-second laps.
    Session shortSession(10, barCount);
    // 240 laps of 90 seconds are 6 hours. Both sessions are built before the first memory reading,
    // so their bars are not counted as memory of the panes.
    Session longSession(240, barCount);
    QImage image(1920, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    double shortMemory = residentBytes();
    auto shortPanes = std::make_unique<Panes>(shortSession.presenter.get());
    // One redraw before the second reading makes the figure include whatever the layers allocate
    // when they first paint.
    shortPanes->redraw(image);
    shortMemory = residentBytes() - shortMemory;
    double longMemory = residentBytes();
    auto longPanes = std::make_unique<Panes>(longSession.presenter.get());
    longPanes->redraw(image);
    longMemory = residentBytes() - longMemory;
    // The long session comes first, so the ratio reads long over short and growth with the log
    // shows as a value above 1.
    const Rounds rounds =
        alternate(state, {[&] { return secondsOf([&] { longPanes->redraw(image); }); },
                          [&] {
                              return secondsOf([&] { shortPanes->redraw(image); });
                          }});
    if (rounds.failed)
        return;
    reportFigure("redraw 6 h session / 15 min session", Target::atMost(1.1, "x"), rounds.ratio());
    // Memory is read once and not in rounds, so the same ratio fills all three values of the
    // spread.
    reportFigure(
        "memory the panes add, 6 h / 15 min", Target::atMost(1.1, "x"),
        Spread{longMemory / shortMemory, longMemory / shortMemory, longMemory / shortMemory});
    state.counters["short_kB"] = shortMemory / 1024;
    state.counters["long_kB"] = longMemory / 1024;
}
BENCHMARK(BM_LongSession)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

void BM_PanStep(benchmark::State &state)
{
    Session session(10, 512);
    Panes panes(session.presenter.get());
    LinePlot &plot = *panes.plots.front();
    LogsDataPresenter &presenter = *session.presenter;
    const double width = presenter.navigationWidthX();
    double left = presenter.navigationLeftX();
    QFont axisFont(QStringLiteral("B612")), legendFont(QStringLiteral("B612"));
    axisFont.setPixelSize(12);
    legendFont.setPixelSize(12);
    // The floor needs the value range of the reference channel for its y axis, taken from the plot
    // so that both sides lay out the same range.
    const LinePlotDrawing::ChannelStatistics range =
        plot.channelStatistics().value(TorvakId(plot.referenceChannel()));
    int steps = 0;
    const Rounds rounds = alternate(
        state, {[&] {
                    return secondsOf([&] {
                        // The window moves on by a hundredth of its width per step and is never
                        // set back, so 100 steps shift it by one full width and no step repeats an
                        // earlier position.
                        left += width / 100;
                        presenter.set_navigationLeftX(left);
                        presenter.set_navigationRightX(left + width);
                        // Emitted after both edges are set, so that a slot reading the presenter
                        // finds the new window. Queued events are not delivered inside the timing,
                        // so only work done during these calls is measured.
                        Q_EMIT presenter.visibleAreaChanged(left, left + width, width);
                        ++steps;
                    });
                },
                [&] {
                    return secondsOf([&] {
                        // Uses the `left` of the latest pan step, so the floor follows the same
                        // window as the plots.
                        benchmark::DoNotOptimize(LinePlotDrawing::makePlotDrawingInformation(
                            left, left + width, presenter.xAxisScaleFactor(), range.min, range.max,
                            plot.size(), axisFont, legendFont, false, false, false, {}, {}, true,
                            presenter.sectorGroups(), presenter.raceMilestones(), false,
                            presenter.cursorPosition(), -1, false, true, true, 1.0));
                    });
                }});
    if (rounds.failed)
        return;
    // Each pane lays itself out on the step; the figure is one container's.
    reportFigure("pan step: one container's layout", Target::atMost(0.5, "ms"),
                 rounds.of(0).scaled(1e3 / double(panes.plots.size())));
    // This ratio is not divided by the number of panes: if each container cost exactly one toolkit
    // layout, it would come out near 4.
    reportFigure("pan step (4 panes) / the toolkit's layout once", Target::none("x"),
                 rounds.ratio());
    state.counters["steps"] = steps;
}
BENCHMARK(BM_PanStep)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);

} // namespace

// The type registration is passed on as a function for runOffscreenBenchmarks to call; it is not
// called here.
int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv, registerPlotDrawingTypes);
}
