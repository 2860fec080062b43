// A drag of the preview strip's selection bar across a 6-hour generated session, replayed at 60
// move events a second: each event must be done on the GUI thread within a frame (16 ms). An
// event is what the GUI thread does for one pointer move: the visible window set on the logs
// presenter as the strip's wrapper sets it, the presenter's news of the new window, the strip's
// refresh and repaint into a 1920x80 image, and one 1920x600 line-plot pane's layout refresh
// and the repaint of its layers (three lines layers, axes, events and cursors).
//
// Its floor reads every point the event shows (the strip's preview points and the pane's lap
// bars), maps it to its pixel and writes that pixel, with no painter and no layout.
#include "guibench.h"
#include "lineplot/lineplot.h"
#include "lineplot/lineplotaxes.h"
#include "lineplot/lineplotcursorpane.h"
#include "lineplot/lineplotevents.h"
#include "lineplot/lineplotlines.h"
#include "logs/logsdatapresenter.h"
#include "preview/previewplot.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"

#include "../tests/presenter/logs/recordingopenlogsmodel.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr double width = 1920;
constexpr int stepPixels = 4; // 240 px a second at 60 events a second
const QList<TorvakId> paneChannels{TorvakId(SessionChannels::DriveSpeed),
                                   TorvakId(SessionChannels::EngineSpeed),
                                   TorvakId(SessionChannels::ThrottlePosition)};

void deliver()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// Bars of `count` equal x intervals over the samples in [from, to): per bar the first, lowest,
// highest and last sample, as the level-of-detail pyramid gives them.
Bars barsOver(const std::map<double, double> &samples, double from, double to, int count)
{
    Bars bars;
    const double step = (to - from) / count;
    auto it = samples.lower_bound(from);
    for (int i = 0; i < count; ++i) {
        const double end = i + 1 == count ? to : from + (i + 1) * step;
        LogBar bar;
        bar.xStart = from + i * step;
        bar.xEnd = end;
        SimpleResult first{qQNaN(), qQNaN()}, low{qQNaN(), qQNaN()}, high{qQNaN(), qQNaN()},
            last{qQNaN(), qQNaN()};
        for (; it != samples.end() && it->first < end; ++it) {
            const SimpleResult p{it->first, it->second};
            if (std::isnan(first.x))
                first = low = high = p;
            if (p.y < low.y)
                low = p;
            if (p.y > high.y)
                high = p;
            last = p;
        }
        if (!std::isnan(first.x)) {
            QList<SimpleResult> points{first, low, high, last};
            std::sort(points.begin(), points.end(),
                      [](const SimpleResult &a, const SimpleResult &b) { return a.x < b.x; });
            bar.points = points;
            bar.minPoint = low;
            bar.maxPoint = high;
        }
        bars.append(bar);
    }
    return bars;
}

// The generator's 6-hour session as the logs presenter holds it after the open: the preview of
// the whole log split by lap, the lap milestones from the beacons, and the bars of three
// displayed laps, fed through the signals of the stand-in for the open-logs model.
struct Session
{
    Session()
        : model(std::make_unique<RecordingOpenLogsModel>()),
          presenter(std::make_unique<LogsDataPresenter>(nullptr, model.get(), nullptr))
    {
        deliver();
        SessionOptions options;
        options.seed = 3;
        options.durationSeconds = 6 * 3600;
        options.baseRateHz = 10;
        std::map<TorvakId::Raw, std::map<double, double>> samples;
        QList<double> starts;
        const SessionSummary summary = SessionSimulator(options).run([&](const LogMessage &m) {
            if (m.id() == SessionChannels::LapBeacon)
                starts.append(m.time());
            else if (paneChannels.contains(TorvakId(m.id())))
                samples[m.id()][m.time()] = m.value();
            return true;
        });
        const double first = summary.firstTimeUs, last = summary.lastTimeUs;
        starts.prepend(first);
        starts.append(last);

        Q_EMIT model->coordinateSystemChanged(first, last, first, last, {first}, 1e6,
                                              QStringLiteral("Time (s)"), SettingsPresenter::Time,
                                              0);
        Q_EMIT model->logOpenChanged(true);
        ChannelIdToProperties properties;
        for (const TorvakId &id : paneChannels) {
            ChannelProperties p;
            p.set_name(QStringLiteral("Channel %1").arg(id.raw()));
            p.set_units(QStringLiteral("u"));
            properties.insert(id, p);
        }
        Q_EMIT model->channelPropertiesChanged(properties);

        QList<RaceMilestoneInformation> milestones;
        for (qsizetype l = 0; l + 1 < starts.size(); ++l) {
            RaceMilestoneInformation m;
            m.type = RaceMilestoneType::lapStart;
            m.groupType = MilestoneGroupType::trackExtremeties;
            m.lapType = l == 0                   ? MilestoneLapType::out
                        : l + 2 == starts.size() ? MilestoneLapType::in
                                                 : MilestoneLapType::normal;
            m.lapIndex = int(l);
            m.startX = m.startTime = starts[l];
            m.endX = m.endTime = starts[l + 1];
            milestones.append(m);
        }
        laps = int(milestones.size());
        Q_EMIT model->raceMilestonesChanged(milestones);

        // The preview: the bars of the whole log at the count a 1920-pixel pane asks for, each
        // lap holding those that start in it.
        ChannelIDToLapIDBars previews;
        for (const TorvakId &id : paneChannels) {
            const Bars whole = barsOver(samples[id.raw()], first, last, 1920);
            for (const LogBar &bar : whole) {
                const auto lap = std::upper_bound(starts.cbegin(), starts.cend(), bar.xStart);
                const int index = int(std::max<qsizetype>(0, lap - starts.cbegin() - 1));
                previews[id][lapId(std::min(index, laps - 1))].append(bar);
            }
        }
        Q_EMIT model->previewsUpdated(previews);

        // Three displayed laps in the middle of the session, with their bars.
        LapIDToInt sections;
        for (int s = 0; s < 3; ++s)
            sections.insert(lapId(laps / 2 + s), s);
        Q_EMIT model->fileSummariesChanged({}, sections, {});
        Q_EMIT model->referenceLapChanged({path, -1}, lapId(laps / 2));
        deliver();
        for (int s = 0; s < 3; ++s) {
            const int l = laps / 2 + s;
            ChannelIDToBars bars;
            for (const TorvakId &id : paneChannels)
                bars.insert(id, barsOver(samples[id.raw()], starts[l], starts[l + 1], 1920));
            Q_EMIT model->lapsBarsChanged(lapId(l), bars, {}, qQNaN(), qQNaN(), first, last, {});
        }
        deliver();
    }

    LapIdentifier lapId(int index) const { return {path, index}; }

    const QString path = QStringLiteral("/logs/session.qlo");
    int laps = 0;
    std::unique_ptr<RecordingOpenLogsModel> model;
    std::unique_ptr<LogsDataPresenter> presenter;
};

// One line-plot pane of the three channels, with the layers its QML stacks over the container,
// which hands them its layout as the bindings do.
struct Pane
{
    explicit Pane(LogsDataPresenter *presenter)
    {
        PlotChannelSettingsList settings;
        for (const TorvakId &id : paneChannels) {
            PlotChannelSettings s;
            s.channelID = id;
            settings.append(s);
        }
        const QList<QColor> palette{Qt::red, Qt::green, Qt::blue};
        plot.setSize(QSizeF(width, 600));
        plot.set_responsiveShowXAxis(true);
        plot.set_responsiveShowYAxis(true);
        plot.set_showRaceMilestones(true);
        plot.set_defaultChannelColors(palette);
        plot.set_channelSettings(settings);
        plot.set_dataSource(presenter);
        for (int section = 0; section < 3; ++section) {
            auto layer = std::make_unique<LinePlotLines>();
            layer->setSize(plot.size());
            layer->set_overlayID(section);
            layer->set_overlayColors({Qt::white, Qt::magenta, Qt::cyan});
            layer->set_channelSettings(settings);
            layer->set_defaultChannelColors(palette);
            layer->set_dataSource(presenter);
            lines.push_back(std::move(layer));
        }
        axes.setSize(plot.size());
        axes.set_foregroundColor(Qt::white);
        axes.set_dataSource(presenter);
        events.setSize(plot.size());
        events.set_dataSource(presenter);
        cursors.setSize(plot.size());
        cursors.set_channelSettings(settings);
        cursors.set_cursorColor(Qt::yellow);
        cursors.set_dataSource(presenter);
        follow();
    }

    // What the pane's bindings pass from the container to its layers.
    void follow()
    {
        const LinePlotDrawing::PlotDrawingInformation information = plot.plotDrawingInformation();
        for (const auto &layer : lines) {
            layer->set_channelStatistics(plot.channelStatistics());
            layer->set_plotDrawingInformation(information);
        }
        axes.set_referenceChannel(plot.referenceChannel());
        axes.set_plotDrawingInformation(information);
        events.set_plotDataArea(plot.plotDrawArea());
        events.set_plotDrawingInformation(information);
        cursors.set_configuredChannelColors(plot.configuredChannelColors());
        cursors.set_plotDataArea(plot.plotDrawArea());
        cursors.set_milestoneUIElements(plot.milestoneUIElements());
        cursors.set_plotDrawingInformation(information);
    }

    void repaint(QImage &image)
    {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const std::initializer_list<QQuickPaintedItem *> layers{
            &axes, lines[2].get(), lines[1].get(), lines[0].get(), &events, &cursors};
        for (QQuickPaintedItem *layer : layers) {
            painter.save();
            layer->paint(&painter);
            painter.restore();
        }
    }

    LinePlot plot;
    std::vector<std::unique_ptr<LinePlotLines>> lines;
    LinePlotAxes axes;
    LinePlotEvents events;
    LinePlotCursorPane cursors;
};

// The bar dragged by its middle as the strip's wrapper drags it: from the left end of the
// session to the right and back, `stepPixels` a move, the window pinned at either end.
class Drag
{
public:
    explicit Drag(PreviewPlot &strip) : m_strip(strip)
    {
        m_barWidth = m_strip.mouseDistanceToDataDistance(int(m_strip.selectionBarWidth()));
    }

    std::pair<double, double> nextWindow()
    {
        const double first = m_strip.leftXBoundary(), last = m_strip.rightXBoundary();
        m_pixels += m_direction * stepPixels;
        double left = first + m_strip.mouseDistanceToDataDistance(m_pixels);
        if (left + m_barWidth >= last) {
            left = last - m_barWidth;
            m_direction = -1;
        } else if (left <= first) {
            left = first;
            m_direction = 1;
        }
        return {left, left + m_barWidth};
    }

private:
    PreviewPlot &m_strip;
    double m_barWidth = 0;
    int m_pixels = 0;
    int m_direction = 1;
};

// Every point the event shows, mapped to its pixel and written.
void floorEvent(QImage &stripImage, QImage &paneImage, const LogsDataPresenter &presenter,
                const LinePlotDrawing::PlotDrawingInformation &strip,
                const LinePlotDrawing::PlotDrawingInformation &pane)
{
    stripImage.fill(Qt::transparent);
    paneImage.fill(Qt::transparent);
    const auto plot = [](QImage &image, const LinePlotDrawing::PlotDrawingInformation &information,
                         const Bars &bars, double yMin, double yMax) {
        const QRect area = information.plotArea;
        const double scale = area.height() / (yMax - yMin);
        for (const LogBar &bar : bars) {
            for (const SimpleResult &p : bar.points) {
                const int x =
                    int((p.x - information.xMin) * information.xPixelsPerUnit) + area.left();
                const int y = area.bottom() - int((p.y - yMin) * scale);
                if (area.contains(x, y))
                    reinterpret_cast<QRgb *>(image.scanLine(y))[x] = 0xffff0000;
            }
        }
    };
    const QMap<LapIdentifier, Bars> preview =
        presenter.previewBars(TorvakId(SessionChannels::DriveSpeed));
    for (int section = 0; section < 3; ++section) {
        plot(stripImage, strip, preview.value(presenter.lapIdOfSection(section)), 0, 300);
        for (const TorvakId &id : paneChannels)
            plot(paneImage, pane, presenter.lapBarsForSection(id, section), 0, 300);
    }
}

void BM_PreviewDrag(benchmark::State &state)
{
    Session session;
    LogsDataPresenter &presenter = *session.presenter;
    PreviewPlot strip;
    strip.setSize(QSizeF(width, 80));
    strip.set_backgroundColor(Qt::black);
    strip.set_foregroundColor(Qt::white);
    strip.set_cursorColor(Qt::yellow);
    strip.set_overlayPreviewColors({Qt::white, Qt::red, Qt::cyan});
    strip.set_channelId(SessionChannels::DriveSpeed);
    strip.set_showLaps(true);
    strip.set_dataSource(&presenter);
    Pane pane(&presenter);
    QImage stripImage(int(width), 80, QImage::Format_ARGB32_Premultiplied);
    QImage paneImage(int(width), 600, QImage::Format_ARGB32_Premultiplied);

    // A window of ten minutes, as the bar holds it while it is dragged.
    presenter.setVisibleWindowLeftAndRight(presenter.leftXBoundary(),
                                           presenter.leftXBoundary() + 600e6);
    deliver();
    Drag drag(strip);
    strip.set_selectionBeingAdjusted(true);
    int events = 0;
    const Rounds rounds = alternate(
        state, {[&] {
                    return secondsOf([&] {
                        const auto [left, right] = drag.nextWindow();
                        presenter.setVisibleWindowLeftAndRight(left, right);
                        Q_EMIT presenter.visibleAreaChanged(left, right, right - left);
                        deliver();
                        QImage &image = stripImage;
                        image.fill(Qt::transparent);
                        {
                            QPainter painter(&image);
                            strip.paint(&painter);
                        }
                        pane.follow();
                        pane.repaint(paneImage);
                        ++events;
                    });
                },
                [&] {
                    return secondsOf([&] {
                        floorEvent(stripImage, paneImage, presenter, strip.plotDrawingInformation(),
                                   pane.plot.plotDrawingInformation());
                    });
                }});
    strip.set_selectionBeingAdjusted(false);
    if (rounds.failed)
        return;
    reportFigure("preview drag event: window, strip, pane layout and repaint",
                 Target::atMost(16, "ms"), rounds.of(0).scaled(1e3));
    reportFigure("preview drag event / writing each shown point's pixel", Target::none("x"),
                 rounds.ratio());
    state.counters["events"] = events;
    state.counters["laps"] = session.laps;
}
BENCHMARK(BM_PreviewDrag)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(300);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv, registerPlotDrawingTypes);
}
