// The plot drawing toolkit on the paths every pan and zoom takes:
//
// - the layout of a 1920 x 600 line plot with both axes and three rows of race milestones
//   (laps, sectors, corners and straights), against measuring once each text the layout ends
//   up showing (its floor: the layout must at least measure what it places);
// - one channel's line over 1920 bars of four points into a 1920 x 600 image, plain, stepped
//   and highlighted, against writing one pixel per point straight into the image's memory (its
//   floor: every point read, mapped and put down once), and beside it what one antialiased path
//   through every point costs.
//
// Each figure runs alternated with its floor, a batch of calls per run; the table gives the time
// of one call.

#include "guibench.h"
#include "laps/sectorgroup.h"
#include "logdata/logbar.h"
#include "logdata/racemilestoneinformation.h"
#include "plot/channeldrawing.h"
#include "plot/plotchannelsettings.h"
#include "plot/plotlayout.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace LinePlotDrawing;

namespace {

constexpr int itemWidth = 1920;
constexpr int itemHeight = 600;
constexpr double lapMicroseconds = 90e6;
constexpr int laps = 10;
// The window: a little over two laps, from the middle of the fourth.
constexpr double windowLeft = 3.5 * lapMicroseconds;
constexpr double windowRight = 5.7 * lapMicroseconds;
constexpr int batch = 20;

QFont plotFont(int pixels)
{
    QFont font(QStringLiteral("B612"));
    font.setPixelSize(pixels);
    return font;
}

// Laps, three sectors each and twelve corners and straights, as the race analysis finds them.
struct Session
{
    QList<SectorGroup> groups;
    QList<RaceMilestoneInformation> milestones;
};

Session session()
{
    Session s;
    SectorGroup extremes{MilestoneGroupType::trackExtremeties, 0, {}};
    extremes.sectors.append(TrackSector{});
    extremes.sectors.first().name = QStringLiteral("Start/Finish");
    SectorGroup sectors{MilestoneGroupType::sectors, 1, {}};
    SectorGroup corners{MilestoneGroupType::cornersAndStraights, 2, {}};
    for (int i = 0; i < 3; ++i) {
        sectors.sectors.append(TrackSector{});
        sectors.sectors.last().name = QStringLiteral("Sector %1").arg(i + 1);
    }
    for (int i = 0; i < 12; ++i) {
        corners.sectors.append(TrackSector{});
        corners.sectors.last().name = i % 2 ? QStringLiteral("Straight %1").arg(i / 2 + 1)
                                            : QStringLiteral("T%1").arg(i / 2 + 1);
    }
    s.groups = {extremes, sectors, corners};

    for (int lap = 0; lap < laps; ++lap) {
        const double start = lap * lapMicroseconds;
        RaceMilestoneInformation m;
        m.type = RaceMilestoneType::lapStart;
        m.lapType = lap == 0 ? MilestoneLapType::out : MilestoneLapType::normal;
        m.lapIndex = lap;
        m.groupType = MilestoneGroupType::trackExtremeties;
        m.startX = start;
        m.endX = start + lapMicroseconds;
        s.milestones.append(m);
        for (int i = 0; i < 3; ++i) {
            RaceMilestoneInformation sector = m;
            sector.type = RaceMilestoneType::sectorStart;
            sector.groupType = MilestoneGroupType::sectors;
            sector.groupIndex = i;
            sector.startX = start + i * lapMicroseconds / 3;
            sector.endX = sector.startX + lapMicroseconds / 3;
            s.milestones.append(sector);
        }
        for (int i = 0; i < 12; ++i) {
            RaceMilestoneInformation corner = m;
            corner.type = RaceMilestoneType::sectorStart;
            corner.groupType = MilestoneGroupType::cornersAndStraights;
            corner.groupIndex = i;
            corner.startX = start + i * lapMicroseconds / 12;
            corner.endX = corner.startX + lapMicroseconds / 12;
            s.milestones.append(corner);
        }
    }
    return s;
}

PlotDrawingInformation layout(const Session &s)
{
    return makePlotDrawingInformation(windowLeft, windowRight, 1e6, -20, 180,
                                      QSizeF(itemWidth, itemHeight), plotFont(12), plotFont(13),
                                      false, false, false, {}, {}, true, s.groups, s.milestones,
                                      false, 4.2 * lapMicroseconds, -1, true, true, true, 1.0);
}

// Every text the layout shows: the labels of both axes and of the milestone boxes.
QStringList shownTexts(const PlotDrawingInformation &info)
{
    QStringList texts;
    for (const AxisDrawingInformation *axis : {&info.xAxis, &info.yAxis}) {
        const AxisTicks &t = axis->majorTicks;
        const double length = axis == &info.xAxis ? axis->area.width() : axis->area.height();
        for (int i = 0; t.pixelStep > 0 && t.firstOffset + i * t.pixelStep <= length; ++i)
            texts.append(formatTickValue(t.first + i * t.step, t.decimalsExponent));
    }
    for (const RaceMilestonUIElement &e : info.raceMilestoneArea.elements)
        texts.append(e.label);
    return texts;
}

template <typename Work> double perCall(Work &&work)
{
    return secondsOf([&] {
               for (int i = 0; i < batch; ++i)
                   work();
           }) /
           batch;
}

void BM_Layout(benchmark::State &state)
{
    const Session s = session();
    const PlotDrawingInformation probe = layout(s);
    if (probe.raceMilestoneArea.rowOfGroupType.size() != 3) {
        state.SkipWithError("the strip does not have three rows");
        return;
    }
    const QStringList texts = shownTexts(probe);
    const QFont font = plotFont(12);
    int sink = 0;
    const Rounds rounds =
        alternate(state, {[&] { return perCall([&] { benchmark::DoNotOptimize(layout(s)); }); },
                          [&] {
                              return perCall([&] {
                                  const QFontMetrics metrics(font);
                                  for (const QString &text : texts)
                                      sink += metrics.boundingRect(text).width();
                              });
                          }});
    benchmark::DoNotOptimize(sink);
    if (rounds.failed)
        return;
    reportFigure("layout 1920x600, both axes, 3 milestone rows", Target::atMost(0.5, "ms"),
                 rounds.of(0).scaled(1e3));
    reportFigure("layout / measuring its texts once", Target::none("x"), rounds.ratio());
    state.counters["texts"] = double(texts.size());
    state.counters["elements"] = double(probe.raceMilestoneArea.elements.size());
    state.counters["layout_us"] = rounds.of(0).median * 1e6;
    state.counters["floor_us"] = rounds.of(1).median * 1e6;
}
BENCHMARK(BM_Layout)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(100);

// Bars of a lap as the level-of-detail pyramid gives them: per pixel column the first, lowest,
// highest and last sample of a noisy signal.
Bars channelBars(const PlotDrawingInformation &info)
{
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 2);
    Bars bars;
    const double barWidth = (windowRight - windowLeft) / itemWidth;
    for (int b = 0; b < itemWidth; ++b) {
        LogBar bar;
        const double x0 = windowLeft + b * barWidth;
        for (int k = 0; k < 4; ++k) {
            const double x = x0 + k * barWidth / 4;
            const double y = 80 + 60 * std::sin(x / 4e6) + noise(random);
            bar.points.append(SimpleResult{x, y});
        }
        bars.append(bar);
    }
    Q_UNUSED(info)
    return bars;
}

// The floor: every point read, mapped to its pixel and that pixel written, with no painter.
void writePoints(QImage &image, const Bars &bars, const PlotDrawingInformation &info, double min,
                 double max, QRgb colour)
{
    const QRect area = info.plotArea;
    const double scale = area.height() / (max - min);
    const double bottom = area.top() + area.height();
    for (const LogBar &bar : bars) {
        for (const SimpleResult &p : bar.points) {
            const int px = int((p.x - info.xMin) * info.xPixelsPerUnit + area.left());
            const int py = int(bottom - (p.y - min) * scale);
            if (area.contains(px, py))
                reinterpret_cast<QRgb *>(image.scanLine(py))[px] = colour;
        }
    }
}

// The line as one antialiased path through every point.
void drawPathThroughEveryPoint(QPainter &painter, const Bars &bars,
                               const PlotDrawingInformation &info, double min, double max,
                               const QColor &colour)
{
    const QRect area = info.plotArea;
    const double scale = area.height() / (max - min);
    const double bottom = area.top() + area.height();
    QPainterPath path;
    bool first = true;
    for (const LogBar &bar : bars) {
        for (const SimpleResult &p : bar.points) {
            const QPointF point((p.x - info.xMin) * info.xPixelsPerUnit + area.left(),
                                bottom - (p.y - min) * scale);
            if (first)
                path.moveTo(point);
            else
                path.lineTo(point);
            first = false;
        }
    }
    painter.setClipRect(area.adjusted(0, -1, 0, 0));
    painter.setPen(QPen(colour, 1));
    painter.drawPath(path);
    painter.setClipping(false);
}

void BM_ChannelLine(benchmark::State &state)
{
    const bool stepped = state.range(0) == 1;
    const bool highlighted = state.range(0) == 2;
    const PlotDrawingInformation info = layout(session());
    const Bars bars = channelBars(info);
    const ChannelStatistics statistics{0, 160};
    PlotChannelSettings settings;
    settings.highlighted = highlighted;
    const QColor colour(0x3c, 0xb4, 0x4b);

    QImage image(itemWidth, itemHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x1e, 0x1e, 0x1e));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    std::vector<Rounds::Run> runs{
        [&] {
            return perCall([&] {
                drawChannelLine(&painter, bars, statistics, settings, info, colour, stepped);
            });
        },
        [&] {
            return perCall([&] {
                writePoints(image, bars, info, statistics.min, statistics.max, colour.rgba());
            });
        }};
    if (state.range(0) == 0)
        runs.push_back([&] {
            return secondsOf([&] {
                drawPathThroughEveryPoint(painter, bars, info, statistics.min, statistics.max,
                                          colour);
            });
        });
    const Rounds rounds = alternate(state, runs);
    if (rounds.failed)
        return;
    const char *kind = stepped ? "stepped" : highlighted ? "highlighted" : "plain";
    const std::string name = std::string("channel line, 1920 bars of 4 points, ") + kind;
    reportFigure(name, state.range(0) == 0 ? Target::atMost(0.15, "ms") : Target::none("ms"),
                 rounds.of(0).scaled(1e3));
    reportFigure(name + " / writing each point's pixel", Target::none("x"), rounds.ratio());
    if (state.range(0) == 0)
        reportFigure("one antialiased path through every point / channel line", Target::none("x"),
                     rounds.ratio(2, 0));
    state.counters["line_us"] = rounds.of(0).median * 1e6;
    state.counters["floor_us"] = rounds.of(1).median * 1e6;
}
BENCHMARK(BM_ChannelLine)
    ->ArgName("plain0_stepped1_highlighted2")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(60);

} // namespace

int main(int argc, char **argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
