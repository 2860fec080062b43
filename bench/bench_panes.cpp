// A page's pane tree on the paths every edit and tab switch takes, on a page of 64 panes (a
// balanced tree six splits deep) with 20 channels each, a quarter of them with colour points and
// range centres as a scatter plot's colour channel has, and 20 floating gauges on one pane:
//
// - the page written to JSON text (a page is rewritten on every edit), against copying that text
//   into fresh memory (its floor: every byte of it must at least be put down once), and beside it
//   the same page through QJsonDocument (a JSON object built, then its indented text);
// - that text read back into a page with its panes, against parsing the text (its floor: the
//   text must at least be parsed);
// - collecting the plotted channels of the tree (on every tab switch), against copying the same
//   pairs out of one flat array (its floor: every pair must at least be put in the list).
//
// Each figure runs alternated with its floor; the collection runs a batch of calls per run and
// the table gives the time of one call.

#include "alternate.h"
#include "pages/pagepresenter.h"
#include "plot/plotpresenter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonDocument>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int splitLevels = 6; // 64 leaves
constexpr int channelsPerPane = 20;
constexpr int gaugeCount = 20;
constexpr int collectBatch = 200;

void fillLeaf(PlotPresenter &pane, int paneIndex)
{
    pane.set_plotType(PlotPresenter::PlotType(paneIndex % 6));
    pane.set_showXAxis(true);
    pane.set_showYAxis(true);
    pane.set_events({0x20000000 | paneIndex, 0x20000100 | paneIndex});
    PlotChannelSettingsList settings;
    for (int c = 0; c < channelsPerPane; ++c) {
        PlotChannelSettings channel;
        channel.channelID =
            TorvakId(quint16(100 + c), quint8(paneIndex), false, false, false, 1, 1);
        channel.highlighted = c == 0;
        channel.fullFidelity = c % 5 == 0;
        channel.plotColor = QStringLiteral("#a0%1ff").arg(c * 10 % 100, 2, 10, QLatin1Char('0'));
        channel.colorOverride = c % 3 == 0;
        if (c == 2) {
            channel.minMaxOverride = true;
            channel.minOverride = -12.5;
            channel.maxOverride = 250.0;
            for (int p = 0; p < 8; ++p)
                channel.colorPoints.append(
                    {p * 25.0, QStringLiteral("#ff%1%1").arg(p * 30, 2, 16, QLatin1Char('0'))});
            for (int r = 0; r < 10; ++r)
                channel.rangeCentres.append({r * 20.0, r % 3 != 0});
            channel.rangeMode = true;
        }
        settings.append(channel);
    }
    pane.storeChannelSettings(settings);
}

// Splits every leaf down to `levels` below `pane`, then fills the leaves.
void grow(PlotPresenter *pane, int levels, int &leafIndex)
{
    if (levels == 0) {
        fillLeaf(*pane, leafIndex++);
        return;
    }
    if (levels % 2)
        pane->addRight();
    else
        pane->addDown();
    grow(pane->firstChild(), levels - 1, leafIndex);
    grow(pane->secondChild(), levels - 1, leafIndex);
}

std::unique_ptr<PagePresenter> benchmarkPage()
{
    // Built on its own and handed to the page as a page object, as a page file gives it.
    PlotPresenter root;
    int leafIndex = 0;
    grow(&root, splitLevels, leafIndex);
    PlotPresenter *gaugeArea = &root;
    while (gaugeArea->hasChildren())
        gaugeArea = gaugeArea->firstChild();
    gaugeArea->set_plotType(PlotPresenter::GaugeArea);
    FloatingGaugesPresenter *gauges = gaugeArea->floatingGaugesPresenter();
    for (int g = 0; g < gaugeCount; ++g) {
        const int id = gauges->addGauge();
        gauges->setGaugeProperties(id,
                                   {{QStringLiteral("channelId"), 100 + g},
                                    {QStringLiteral("label"), QStringLiteral("Gauge %1").arg(g)},
                                    {QStringLiteral("gaugeType"), g % 2 ? "radial" : "bar"}});
    }
    return std::make_unique<PagePresenter>(
        nullptr, QJsonObject{{QStringLiteral("name"), QStringLiteral("Bench")},
                             {QStringLiteral("previewId"), 100},
                             {QStringLiteral("rootPresenter"), root.toJson()}});
}

int countLeaves(const PlotPresenter *pane)
{
    if (!pane->hasChildren())
        return 1;
    return countLeaves(pane->firstChild()) + countLeaves(pane->secondChild());
}

QByteArray pageText(const PagePresenter &page)
{
    return page.toJsonText();
}

void BM_WritePage(benchmark::State &state)
{
    const std::unique_ptr<PagePresenter> page = benchmarkPage();
    if (countLeaves(page->rootPlot()) != 64 ||
        page->rootPlot()->collectPlottedChannelIds().size() != 64 * channelsPerPane) {
        state.SkipWithError("the page is not the one described");
        return;
    }
    const QByteArray expected = pageText(*page);
    qsizetype bytes = 0;
    const Rounds rounds = alternate(
        state, {[&] { return secondsOf([&] { bytes = pageText(*page).size(); }); },
                [&] {
                    return secondsOf([&] {
                        QByteArray copy(expected.size(), Qt::Uninitialized);
                        std::memcpy(copy.data(), expected.constData(), size_t(expected.size()));
                        benchmark::DoNotOptimize(copy.data());
                    });
                },
                [&] {
                    return secondsOf([&] {
                        benchmark::DoNotOptimize(
                            QJsonDocument(page->toJson()).toJson(QJsonDocument::Indented));
                    });
                }});
    if (rounds.failed)
        return;
    reportFigure("page of 64 panes x 20 channels, 20 gauges, to JSON text",
                 Target::atMost(10, "ms"), rounds.of(0).scaled(1e3));
    reportFigure("page to text / copying the text", Target::none("x"), rounds.ratio());
    reportFigure("through QJsonDocument / page to text", Target::none("x"), rounds.ratio(2, 0));
    state.counters["bytes"] = double(bytes);
    state.counters["write_ms"] = rounds.of(0).median * 1e3;
    state.counters["floor_ms"] = rounds.of(1).median * 1e3;
    state.counters["qjson_ms"] = rounds.of(2).median * 1e3;
}
BENCHMARK(BM_WritePage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);

void BM_ReadPage(benchmark::State &state)
{
    const QByteArray text = pageText(*benchmarkPage());
    std::unique_ptr<PagePresenter> read;
    const Rounds rounds =
        alternate(state, {[&] {
                              read.reset(); // the previous page goes outside the measurement
                              const double seconds = secondsOf([&] {
                                  read = std::make_unique<PagePresenter>(
                                      nullptr, QJsonDocument::fromJson(text).object());
                              });
                              return read->rootPlot() ? seconds : -1.0;
                          },
                          [&] {
                              return secondsOf([&] {
                                  benchmark::DoNotOptimize(QJsonDocument::fromJson(text).object());
                              });
                          }});
    if (rounds.failed)
        return;
    if (pageText(*read) != text) {
        state.SkipWithError("the page read back differs");
        return;
    }
    reportFigure("JSON text to a page of 64 panes, 20 gauges", Target::atMost(10, "ms"),
                 rounds.of(0).scaled(1e3));
    reportFigure("text to page / parsing the text", Target::none("x"), rounds.ratio());
    state.counters["read_ms"] = rounds.of(0).median * 1e3;
    state.counters["floor_ms"] = rounds.of(1).median * 1e3;
}
BENCHMARK(BM_ReadPage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);

void BM_CollectPlottedChannelIds(benchmark::State &state)
{
    const std::unique_ptr<PagePresenter> page = benchmarkPage();
    const PlotPresenter *root = page->rootPlot();
    const QList<PlotPresenter::PlottedChannel> expected = root->collectPlottedChannelIds();
    const std::vector<PlotPresenter::PlottedChannel> flat(expected.cbegin(), expected.cend());
    qsizetype sink = 0;
    const auto perCall = [](auto &&work) {
        return secondsOf([&] {
                   for (int i = 0; i < collectBatch; ++i)
                       work();
               }) /
               collectBatch;
    };
    const Rounds rounds = alternate(
        state, {[&] { return perCall([&] { sink += root->collectPlottedChannelIds().size(); }); },
                [&] {
                    return perCall([&] {
                        QList<PlotPresenter::PlottedChannel> out;
                        for (const PlotPresenter::PlottedChannel &pair : flat)
                            out.append(pair);
                        sink += out.size();
                    });
                }});
    benchmark::DoNotOptimize(sink);
    if (rounds.failed)
        return;
    reportFigure("collectPlottedChannelIds, 64 panes x 20 channels", Target::atMost(0.1, "ms"),
                 rounds.of(0).scaled(1e3));
    reportFigure("collecting / copying the pairs from one array", Target::none("x"),
                 rounds.ratio());
    state.counters["collect_us"] = rounds.of(0).median * 1e6;
    state.counters["floor_us"] = rounds.of(1).median * 1e6;
}
BENCHMARK(BM_CollectPlottedChannelIds)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(100);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    return runBenchmarks(argc, argv);
}
