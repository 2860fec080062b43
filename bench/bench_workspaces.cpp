// The workspaces on the paths a user waits on:
//
// - a splitter drag of 100 mouse moves, 10 ms apart, in one of four windows that show one
//   workspace (each window 12 tabs of 4 panes with 10 channels): the GUI thread's time from the
//   first move until the last change is written and the other three windows show it, per move,
//   against the least that work needs (its floor): the same drag in a window alone, one write of
//   the final layout and its document applied once in each of the three other windows;
// - switching a window between two workspaces of 20 pages each (the current one written, the
//   other loaded), against opening the 20 pages of a document on empty subwindows and writing
//   one layout file (its floor).
//
// Each figure runs alternated with its floor in the same process.

#include "guibench.h"
#include "layouts/layoutpresenter.h"
#include "layouts/pagespresenter.h"
#include "settings/settingspresenter.h"
#include "workspaces/layoutworkspacepresenter.h"
#include "workspaces/workspacemanager.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int windowCount = 4;
constexpr int dragMoves = 100;
constexpr int moveIntervalMs = 10;
constexpr int workspacePages = 20;

// The CPU time of the calling thread: the GUI thread's own work, whatever the wall clock does
// while the event loop waits between moves.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

QJsonObject leaf(int page, int pane, int channels)
{
    QJsonArray settings;
    for (int c = 0; c < channels; ++c)
        settings.append(QJsonObject{{"channelID", 0x01000000 + page * 100 + pane * channels + c},
                                    {"plotColor", "#2e7dd7"}});
    return QJsonObject{{"object", "PlotPresenter"},
                       {"hasChildren", false},
                       {"plotType", 0},
                       {"channelSettings", settings}};
}

// A page of four panes.
QJsonObject fourPanes(int page)
{
    const auto split = [](const QJsonObject &a, const QJsonObject &b, int type) {
        return QJsonObject{{"object", "PlotPresenter"}, {"hasChildren", true}, {"splitType", type},
                           {"splitRatio", 0.5},         {"child1", a},         {"child2", b}};
    };
    return split(split(leaf(page, 0, 10), leaf(page, 1, 10), 0),
                 split(leaf(page, 2, 10), leaf(page, 3, 10), 0), 1);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString appData()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString pageName(int page)
{
    return QStringLiteral("Page %1").arg(page, 2, 10, QLatin1Char('0'));
}

// A layout document with `perSubwindow` pages in each of the four main subwindows, from `first`.
QJsonObject layoutOf(int first, int perSubwindow)
{
    QJsonArray subwindows{QJsonObject{{"pages", QJsonArray()}}};
    int page = first;
    for (int s = 1; s <= 4; ++s) {
        QJsonArray names;
        for (int t = 0; t < perSubwindow; ++t)
            names.append(pageName(page++));
        subwindows.append(QJsonObject{{"pages", names}, {"selectedPageIndex", 0}});
    }
    return QJsonObject{{"object", "LayoutPresenter"},
                       {"version", 4},
                       {"subwindows", subwindows},
                       {"layoutMode", 4},
                       {"horisontalSplitRatio", 0.5}};
}

// An application-data folder of its own: pages 0 to 39 and the workspaces the benchmark names.
struct Store
{
    SettingsPresenter settings;
    std::unique_ptr<WorkspaceManager> manager;

    explicit Store(const QList<QPair<QString, QJsonObject>> &workspaces)
    {
        QDir(appData()).removeRecursively();
        QDir().mkpath(appData() + QStringLiteral("/pages"));
        for (int page = 0; page < 2 * workspacePages; ++page)
            writeFile(appData() + QStringLiteral("/pages/") + pageName(page) +
                          QStringLiteral(".qlp"),
                      QJsonDocument(QJsonObject{{"name", pageName(page)},
                                                {"previewId", 0},
                                                {"rootPresenter", fourPanes(page)}})
                          .toJson());
        for (const auto &[name, document] : workspaces) {
            QDir().mkpath(appData() + QStringLiteral("/workspaces/") + name);
            writeFile(appData() + QStringLiteral("/workspaces/") + name +
                          QStringLiteral("/layout.json"),
                      QJsonDocument(document).toJson());
        }
        settings.set_currentWorkspaceName(workspaces.value(0).first);
        manager = std::make_unique<WorkspaceManager>(&settings);
        manager->initialize();
    }
};

// Runs the event loop for `ms` milliseconds, sleeping while nothing is to be done.
void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The drag: a move every interval, then the event loop until the pending writes are done.
void drag(LayoutPresenter &window, int round)
{
    for (int move = 1; move <= dragMoves; ++move) {
        window.set_horisontalSplitRatio(0.2 + 0.005 * move + 0.0001 * round);
        waitMs(moveIntervalMs);
    }
    waitMs(LayoutWorkspacePresenter::saveIntervalMs + 50);
}

void BM_SplitterDragFourWindows(benchmark::State &state)
{
    Store store({{QStringLiteral("race"), layoutOf(0, 3)}});
    std::vector<std::unique_ptr<LayoutPresenter>> layouts;
    std::vector<std::unique_ptr<LayoutWorkspacePresenter>> workspaces;
    for (int w = 0; w < windowCount; ++w) {
        layouts.push_back(std::make_unique<LayoutPresenter>(&store.settings));
        layouts.back()->set_isPrimaryWindow(w == 0);
        workspaces.push_back(
            std::make_unique<LayoutWorkspacePresenter>(store.manager.get(), layouts.back().get()));
    }
    // The floor's windows: one alone, and three that take the final document.
    LayoutPresenter alone(&store.settings);
    std::vector<std::unique_ptr<LayoutPresenter>> followers;
    for (int w = 1; w < windowCount; ++w) {
        followers.push_back(std::make_unique<LayoutPresenter>(&store.settings));
        followers.back()->fromJson(layoutOf(0, 3));
    }
    alone.fromJson(layoutOf(0, 3));
    if (layouts.back()->pagesPresenters().at(4)->pagePresenters().size() != 3) {
        state.SkipWithError("the windows do not show the workspace");
        return;
    }
    const QString floorFile = appData() + QStringLiteral("/floor.json");

    QSignalSpy saved(store.manager.get(), &WorkspaceManager::workspaceSaved);
    int round = 0;
    qsizetype writes = 0;
    bool followed = true;
    const Rounds rounds =
        alternate(state, {[&] {
                              saved.clear();
                              ++round;
                              const double start = threadSeconds();
                              drag(*layouts.front(), round);
                              const double seconds = threadSeconds() - start;
                              writes = saved.size();
                              for (const auto &layout : layouts)
                                  followed =
                                      followed && layout->horisontalSplitRatio() ==
                                                      layouts.front()->horisontalSplitRatio();
                              return followed && writes >= 1 ? seconds / dragMoves : -1.0;
                          },
                          [&] {
                              ++round;
                              const double start = threadSeconds();
                              drag(alone, round);
                              alone.saveLayoutFile(floorFile);
                              const QJsonObject document = alone.toJson();
                              for (const auto &follower : followers)
                                  follower->fromJson(document);
                              return (threadSeconds() - start) / dragMoves;
                          }});
    if (rounds.failed)
        return;
    reportFigure("splitter drag, 4 windows on one workspace: GUI time per move",
                 Target::atMost(1, "ms"), rounds.of(0).scaled(1e3));
    reportFigure("splitter drag / one window, one write, three applies", Target::none("x"),
                 rounds.ratio());
    state.counters["move_us"] = rounds.of(0).median * 1e6;
    state.counters["floor_us"] = rounds.of(1).median * 1e6;
    state.counters["writes_per_drag"] = double(writes);
}
BENCHMARK(BM_SplitterDragFourWindows)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(6);

void BM_SwitchWorkspaces(benchmark::State &state)
{
    Store store({{QStringLiteral("first"), layoutOf(0, workspacePages / 4)},
                 {QStringLiteral("second"), layoutOf(workspacePages, workspacePages / 4)}});
    LayoutPresenter layout(&store.settings);
    layout.set_isPrimaryWindow(true);
    LayoutWorkspacePresenter workspace(store.manager.get(), &layout);
    LayoutPresenter floor(&store.settings);
    const QJsonObject documents[2] = {layoutOf(0, workspacePages / 4),
                                      layoutOf(workspacePages, workspacePages / 4)};
    const QString floorFile = appData() + QStringLiteral("/floor.json");
    const auto pagesShown = [](const LayoutPresenter &window) {
        qsizetype pages = 0;
        for (const PagesPresenter *subwindow : window.pagesPresenters())
            pages += subwindow->pagePresenters().size();
        return pages;
    };
    int next = 1;
    int floorNext = 1;
    const Rounds rounds = alternate(
        state, {[&] {
                    const QString name = next ? QStringLiteral("second") : QStringLiteral("first");
                    next = 1 - next;
                    const double seconds = secondsOf([&] { workspace.selectWorkspace(name); });
                    return workspace.currentWorkspaceName() == name &&
                                   pagesShown(layout) == workspacePages
                               ? seconds
                               : -1.0;
                },
                [&] {
                    const QJsonObject &document = documents[floorNext];
                    floorNext = 1 - floorNext;
                    const double seconds = secondsOf([&] {
                        floor.saveLayoutFile(floorFile);
                        floor.closeAllPages();
                        floor.fromJson(document);
                    });
                    return pagesShown(floor) == workspacePages ? seconds : -1.0;
                }});
    if (rounds.failed)
        return;
    reportFigure("switch between two workspaces of 20 pages", Target::atMost(100, "ms"),
                 rounds.of(0).scaled(1e3));
    reportFigure("switch / opening 20 pages and writing one layout", Target::none("x"),
                 rounds.ratio());
    state.counters["switch_ms"] = rounds.of(0).median * 1e3;
    state.counters["floor_ms"] = rounds.of(1).median * 1e3;
}
BENCHMARK(BM_SwitchWorkspaces)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

} // namespace

int main(int argc, char **argv)
{
    // A private home: the benchmark writes page folders, workspaces and settings.
    QTemporaryDir home;
    useFoldersIn(home);
    // No program folder: no seed and no built-in pages are copied.
    return runOffscreenBenchmarks(argc, argv,
                                  [&] { LayoutPresenter::setInstalledFilesFolder(home.path()); });
}
