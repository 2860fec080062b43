// The window layout on the paths a user waits on:
//
// - four windows starting over a page folder of 500 page files (each a page of 4 panes with 10
//   channels) and a start-up layout that opens 20 of them, against reading and parsing every page
//   file once (its floor: each file must at least be read and parsed once per process; the
//   windows share one page library, so that is all they may do);
// - a tab switch in a window whose 5 subwindows hold 50 tabs (one on the aux page, which holds
//   one), every page of 16 panes with 20 channels: the plotted channels and drawn events are
//   collected again, handed to the union of the windows' lists, against putting the same ids, from
//   one flat array, into the three sets (its floor: every id must at least be put in a set once);
// - the first free name for a new page after 200 taken variants, in a folder of 700 page files,
//   against listing that folder once (its floor: the folder must at least be listed once).
//
// Each figure runs alternated with its floor in the same process.

#include "guibench.h"
#include "layouts/layoutpresenter.h"
#include "layouts/pagelibrary.h"
#include "layouts/pagespresenter.h"
#include "layouts/plottedchannelunion.h"
#include "pages/pagepresenter.h"
#include "plot/plotpresenter.h"
#include "settings/settingspresenter.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int startupPageFiles = 500;
constexpr int windowCount = 4;
constexpr int subWindows = 5;
constexpr int openTabs = 50;
constexpr int switchBatch = 20;
constexpr int takenVariants = 200;

QJsonObject leaf(int page, int pane, int channels, bool withEvents)
{
    QJsonArray settings;
    for (int c = 0; c < channels; ++c) {
        const TorvakId id(quint16(100 + c + pane * channels), quint8(page % 256), false, false,
                          false, 1, 1);
        settings.append(QJsonObject{{"channelID", qint64(qint32(id.raw()))},
                                    {"plotColor", "#2e7dd7"},
                                    {"fullFidelity", c % 4 == 0}});
    }
    QJsonArray events;
    if (withEvents)
        events = {0x20000000 | pane, 0x20000100 | page};
    return QJsonObject{{"object", "PlotPresenter"},
                       {"hasChildren", false},
                       {"plotType", pane % 3},
                       {"channelSettings", settings},
                       {"events", events}};
}

// A balanced tree of 2^levels leaves.
QJsonObject tree(int page, int levels, int &pane, int channels)
{
    if (levels == 0)
        return leaf(page, pane++, channels, true);
    const QJsonObject first = tree(page, levels - 1, pane, channels);
    const QJsonObject second = tree(page, levels - 1, pane, channels);
    return QJsonObject{{"object", "PlotPresenter"}, {"hasChildren", true},
                       {"splitType", levels % 2},   {"splitRatio", 0.5},
                       {"child1", first},           {"child2", second}};
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool writePage(const QString &folder, const QString &name, int page, int levels, int channels)
{
    int pane = 0;
    const QJsonObject root = tree(page, levels, pane, channels);
    return writeFile(
        folder + QLatin1Char('/') + name + QStringLiteral(".qlp"),
        QJsonDocument(QJsonObject{{"name", name}, {"previewId", 0}, {"rootPresenter", root}})
            .toJson());
}

QString appData()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// A start-up layout naming `pages` pages per subwindow.
QByteArray layoutDocument(const QList<QStringList> &subwindows, int mode)
{
    QJsonArray entries;
    for (const QStringList &names : subwindows)
        entries.append(
            QJsonObject{{"pages", QJsonArray::fromStringList(names)}, {"selectedPageIndex", 0}});
    return QJsonDocument(QJsonObject{{"object", "LayoutPresenter"},
                                     {"version", 4},
                                     {"subwindows", entries},
                                     {"layoutMode", mode}})
        .toJson();
}

// A page folder of its own for each benchmark, with an empty start-up layout to begin with.
struct Folder
{
    QTemporaryDir dir;
    SettingsPresenter settings;

    explicit Folder()
    {
        QDir(appData()).removeRecursively();
        QDir().mkpath(appData() + QStringLiteral("/pages"));
        settings.set_rootPageLayoutPath(dir.path());
    }
    QString path() const { return dir.path(); }
};

void BM_FourWindowsStart(benchmark::State &state)
{
    Folder folder;
    QStringList opened;
    for (int i = 0; i < startupPageFiles; ++i) {
        const QString name = QStringLiteral("Page %1").arg(i, 3, 10, QLatin1Char('0'));
        if (!writePage(folder.path(), name, i, 2, 10)) {
            state.SkipWithError("the page files could not be written");
            return;
        }
        if (i % 25 == 0)
            opened.append(name);
    }
    if (!writeFile(appData() + QStringLiteral("/layout.json"),
                   layoutDocument({{}, opened.mid(0, 10), opened.mid(10, 10)}, 2))) {
        state.SkipWithError("the start-up layout could not be written");
        return;
    }
    const QStringList files = QDir(folder.path()).entryList({"*.qlp"}, QDir::Files);

    std::vector<std::unique_ptr<LayoutPresenter>> windows;
    qsizetype pages = 0;
    bool shared = true;
    const Rounds rounds = alternate(
        state,
        {[&] {
             windows.clear(); // the previous windows go outside the measurement
             const double seconds = secondsOf([&] {
                 for (int w = 0; w < windowCount; ++w)
                     windows.push_back(std::make_unique<LayoutPresenter>(&folder.settings));
             });
             pages = windows.front()->pageLibrary()->pages().size();
             for (const auto &window : windows)
                 shared = shared && window->pageLibrary() == windows.front()->pageLibrary() &&
                          window->pagesPresenters().at(1)->tabNames().size() == 10;
             return shared && pages == startupPageFiles ? seconds : -1.0;
         },
         [&] {
             return secondsOf([&] {
                 for (const QString &file : files) {
                     QFile page(folder.path() + QLatin1Char('/') + file);
                     if (page.open(QIODevice::ReadOnly))
                         benchmark::DoNotOptimize(QJsonDocument::fromJson(page.readAll()).object());
                 }
             });
         }});
    windows.clear();
    if (rounds.failed)
        return;
    reportFigure("4 windows start over 500 page files", Target::atMost(1, "s"), rounds.of(0));
    reportFigure("4 windows start / parsing each page file once", Target::none("x"),
                 rounds.ratio());
    // One page object per file for the whole process, whatever the number of windows.
    state.counters["page_objects"] = double(pages);
    state.counters["start_ms"] = rounds.of(0).median * 1e3;
    state.counters["floor_ms"] = rounds.of(1).median * 1e3;
}
BENCHMARK(BM_FourWindowsStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The floor of a collection: the three sorted lists without repeats of ids given in one array.
qsizetype sortedIds(const std::vector<PlotPresenter::PlottedChannel> &flat,
                    const std::vector<int> &flatEvents)
{
    std::vector<TorvakId::Raw> normal;
    std::vector<TorvakId::Raw> full;
    std::vector<TorvakId::Raw> events;
    normal.reserve(flat.size());
    for (const PlotPresenter::PlottedChannel &pair : flat) {
        normal.push_back(pair.channelId);
        if (pair.fullFidelity)
            full.push_back(pair.channelId);
    }
    for (const int event : flatEvents)
        events.push_back(TorvakId::Raw(event));
    qsizetype size = 0;
    for (std::vector<TorvakId::Raw> *ids : {&normal, &full, &events}) {
        std::stable_sort(ids->begin(), ids->end());
        ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
        size += QList<TorvakId>(ids->cbegin(), ids->cend()).size();
    }
    return size;
}

void BM_TabSwitchCollectsIds(benchmark::State &state)
{
    Folder folder;
    // 50 tabs: one on the aux page, which holds one, and the rest over the four main panes.
    QList<QStringList> subwindows;
    int page = 0;
    for (int s = 0; s < subWindows; ++s) {
        QStringList names;
        const int tabs = s == 0 ? 1 : s == 1 ? 13 : 12;
        for (int t = 0; t < tabs; ++t, ++page) {
            const QString name = QStringLiteral("Page %1").arg(page);
            // 16 panes of 20 channels.
            if (!writePage(folder.path(), name, page, 4, 20)) {
                state.SkipWithError("the page files could not be written");
                return;
            }
            names.append(name);
        }
        subwindows.append(names);
    }
    writeFile(appData() + QStringLiteral("/layout.json"), layoutDocument(subwindows, 4));
    LayoutPresenter layout(&folder.settings);
    PlottedChannelUnion channels;
    channels.addLayout(&layout);

    // The same ids, flat, for the floor.
    std::vector<PlotPresenter::PlottedChannel> flat;
    std::vector<int> flatEvents;
    for (const PagesPresenter *pages : layout.pagesPresenters()) {
        for (const PagePresenter *open : pages->pagePresenters()) {
            const auto ids = open->rootPlot()->collectPlottedChannelIds();
            flat.insert(flat.end(), ids.cbegin(), ids.cend());
            const auto events = open->rootPlot()->collectDrawnEventIds();
            flatEvents.insert(flatEvents.end(), events.cbegin(), events.cend());
        }
    }
    if (flat.size() != size_t(openTabs * 16 * 20)) {
        state.SkipWithError("the layout is not the one described");
        return;
    }

    PagesPresenter *switched = layout.pagesPresenters().at(1);
    int tab = 0;
    qsizetype sink = 0;
    const auto perCall = [](auto &&work) {
        return secondsOf([&] {
                   for (int i = 0; i < switchBatch; ++i)
                       work();
               }) /
               switchBatch;
    };
    const Rounds rounds =
        alternate(state, {[&] {
                              return perCall([&] {
                                  tab = (tab + 1) % int(switched->pagePresenters().size());
                                  switched->set_selectedPageIndex(tab);
                                  sink += channels.normalFidelityIds().size();
                              });
                          },
                          [&] { return perCall([&] { sink += sortedIds(flat, flatEvents); }); },
                          [&] {
                              return perCall([&] {
                                  layout.updateAllPlottedChannelIds();
                                  layout.updateAllDrawnEventIds();
                              });
                          }});
    benchmark::DoNotOptimize(sink);
    if (rounds.failed)
        return;
    reportFigure("tab switch: ids of 50 tabs x 16 panes x 20 channels", Target::atMost(1, "ms"),
                 rounds.of(0).scaled(1e3));
    reportFigure("tab switch / sorting the ids of one array", Target::none("x"), rounds.ratio());
    state.counters["switch_us"] = rounds.of(0).median * 1e6;
    state.counters["floor_us"] = rounds.of(1).median * 1e6;
    state.counters["collect_us"] = rounds.of(2).median * 1e6;
    state.counters["channels"] = double(channels.normalFidelityIds().size());
}
BENCHMARK(BM_TabSwitchCollectsIds)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(100);

void BM_UniquePageName(benchmark::State &state)
{
    Folder folder;
    const QByteArray empty = QByteArrayLiteral(
        "{\"rootPresenter\": {\"object\": \"PlotPresenter\", \"hasChildren\": false}}");
    for (int i = 0; i < startupPageFiles; ++i)
        writeFile(folder.path() + QStringLiteral("/Other %1.qlp").arg(i), empty);
    writeFile(folder.path() + QStringLiteral("/Probe.qlp"), empty);
    writeFile(folder.path() + QStringLiteral("/Probe Copy.qlp"), empty);
    for (int n = 2; n < takenVariants; ++n)
        writeFile(folder.path() + QStringLiteral("/Probe Copy %1.qlp").arg(n), empty);
    LayoutPresenter layout(&folder.settings);
    const QString expected = QStringLiteral("Probe Copy %1").arg(takenVariants);
    QString found;
    const Rounds rounds = alternate(
        state,
        {[&] {
             const double seconds =
                 secondsOf([&] { found = layout.uniquePageName(QStringLiteral("Probe"), "Copy"); });
             return found == expected ? seconds : -1.0;
         },
         [&] {
             return secondsOf([&] {
                 benchmark::DoNotOptimize(QDir(folder.path()).entryList({"*.qlp"}, QDir::Files));
             });
         }});
    if (rounds.failed)
        return;
    reportFigure("first free page name after 200 taken, 700 files", Target::none("ms"),
                 rounds.of(0).scaled(1e3));
    // Listing the folder once per candidate would be some 200 times the floor.
    reportFigure("free page name / listing the folder once", Target::atMost(2, "x"),
                 rounds.ratio());
    state.counters["name_us"] = rounds.of(0).median * 1e6;
    state.counters["floor_us"] = rounds.of(1).median * 1e6;
}
BENCHMARK(BM_UniquePageName)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(30);

} // namespace

int main(int argc, char **argv)
{
    // A private home: the benchmark writes page folders and start-up layouts.
    QTemporaryDir home;
    useFoldersIn(home);
    // No program folder: no seed and no built-in pages are copied.
    return runOffscreenBenchmarks(argc, argv,
                                  [&] { LayoutPresenter::setInstalledFilesFolder(home.path()); });
}
