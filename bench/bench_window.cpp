// The main window of the running application while a user works in it, on a generated
// 15-minute session with its circuit in the track library, each figure against a floor measured
// in the same run, the two alternated round by round:
//
// - a cursor drag at 60 Hz over a page of a line plot, a scatter plot and the 3D track map: what
//   a frame of the drag costs the GUI thread, from the pointer's move (the cursor set through
//   the logs presenter, as the line plot's input handler sets it) and the model's answers that
//   arrived meanwhile, through every view's refresh, to the frame swapped: its processor time,
//   and the synchronisation with the render thread that it waits for blocked. The model answers
//   on its own thread, at most every 50 ms; the render thread rasterises the frame once the GUI
//   thread is free again, and its time is shown beside, with the time from the move to the
//   swap. Against its floor: the same frames with the views that follow the cursor repainted
//   from what they hold and no cursor change (the line plot's cursor layer, the scatter plot,
//   the preview strip and the 3D scene): what any frame of the drag costs, whatever the
//   presenter does.
// - open: from the request to open the session (the logs presenter's openFile, as the File menu
//   and the log explorer ask) to the first frame with the line plot's lines of the log drawn,
//   against the open-logs model's own open of the same file on its own thread, to its laps
//   listed.
//
// Settings, application data, the channel database and the track library live in a private
// home, so the run neither reads nor changes the user's own. Each round's figures also go to
// standard error.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/bench_window

#include "layouts/layoutpresenter.h"
#include "layouts/pagespresenter.h"
#include "lineplot/lineplotlines.h"
#include "logs/logsdatapresenter.h"
#include "openlogs/logsdatamodel.h"
#include "pages/pagepresenter.h"
#include "plot/plotpresenter.h"
#include "privatehome/privatehome.h"
#include "service/application.h"
#include "service/tvquickview.h"
#include "sessiongen/circuit.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/trackfilewriter.h"
#include "tracks/tracklibrary.h"

#include "alternate.h"
#include "benchlogs.h"
#include "windowbench.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QQuickItem>
#include <QSemaphore>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using namespace WindowBench;

namespace {

// Half a second of a drag at 60 Hz per round.
constexpr int framesPerRound = 30;
constexpr auto frameInterval = std::chrono::microseconds(16667);
// How long a frame that something on screen changed may take to come.
constexpr int frameWaitMs = 5000;

const QList<quint32> linePlotChannels{SessionChannels::DriveSpeed, SessionChannels::EngineSpeed,
                                      SessionChannels::ThrottlePosition,
                                      SessionChannels::BrakePressureFront};

QString &sessionPath()
{
    static QString path;
    return path;
}

void writeSession()
{
    SessionOptions options;
    options.seed = 11;
    SessionSummary summary;
    sessionPath() = writeBenchSession(QStringLiteral("session.qlo"), options, &summary);
    std::fprintf(stderr, "session: %.1f M records, %.0f s, %d laps\n",
                 double(summary.records) / 1e6, (summary.lastTimeUs - summary.firstTimeUs) / 1e6,
                 summary.laps);
}

// The application as it starts with one window and nothing stored, its window on screen.
std::unique_ptr<Application> startApplication()
{
    QSettings settings;
    settings.clear();
    settings.setValue(QStringLiteral("settings/windowCount"), 1);
    settings.sync();
    auto application = std::make_unique<Application>(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), QString());
    QQuickWindow *window = application->window(0);
    if (!waitUntil([window] { return window->isExposed(); }, waitMs))
        return nullptr;
    return application;
}

bool idle(const Application &application)
{
    return !application.logsDataPresenter()->loadingOrClosing();
}

// A new page, the current tab of the window's selected subwindow; its root pane.
PlotPresenter *newPage(LayoutPresenter *layout)
{
    layout->createPage();
    PagesPresenter *pages = layout->pagesPresenters().value(layout->selectedSubWindowIndex());
    if (!pages || !pages->currentPage())
        return nullptr;
    return pages->currentPage()->rootPlot();
}

void showLinePlot(PlotPresenter *pane)
{
    pane->set_plotType(PlotPresenter::LinePlot);
    pane->clearChannelSettings();
    for (quint32 channel : linePlotChannels)
        pane->appendChannelSettings(int(channel));
}

// Lateral against longitudinal acceleration, coloured by speed.
void showScatterPlot(PlotPresenter *pane)
{
    pane->set_plotType(PlotPresenter::ScatterPlot);
    pane->clearChannelSettings();
    pane->appendChannelSettings(int(SessionChannels::AccelerationLateral));
    pane->appendChannelSettings(int(SessionChannels::AccelerationLongitudinal));
    pane->appendChannelSettings(int(SessionChannels::DriveSpeed));
    pane->setColorPointCount(2, 3);
    pane->setColorPoint(2, 0, 50, QStringLiteral("#3333ff"));
    pane->setColorPoint(2, 1, 125, QStringLiteral("#ffff00"));
    pane->setColorPoint(2, 2, 200, QStringLiteral("#ff2200"));
}

// The frames of a window, watched on its render thread: once armed, the first frame whose
// synchronisation starts with the condition holding (read there while the GUI thread waits for
// the synchronisation, as the items' own nodes are) is noted when it has been swapped.
class FrameWatch
{
public:
    explicit FrameWatch(QQuickWindow *window)
    {
        m_connections.append(QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window,
            [this] {
                if (m_armed.load() && (!m_condition || m_condition())) {
                    m_syncStart = Clock::now();
                    m_synchronised = true;
                }
            },
            Qt::DirectConnection));
        m_connections.append(QObject::connect(
            window, &QQuickWindow::afterSynchronizing, window,
            [this] {
                if (m_synchronised.load())
                    m_syncEnd = Clock::now();
            },
            Qt::DirectConnection));
        m_connections.append(QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                if (!m_synchronised.exchange(false) || !m_armed.exchange(false))
                    return;
                m_when = Clock::now();
                m_swapped.release();
            },
            Qt::DirectConnection));
    }
    ~FrameWatch()
    {
        for (const QMetaObject::Connection &connection : m_connections)
            QObject::disconnect(connection);
    }
    FrameWatch(const FrameWatch &) = delete;
    FrameWatch &operator=(const FrameWatch &) = delete;

    // Set on the GUI thread outside any synchronisation, so the render thread never reads the
    // condition while it changes.
    void arm(std::function<bool()> condition = {})
    {
        m_armed = false;
        m_synchronised = false;
        m_swapped.tryAcquire(m_swapped.available());
        m_condition = std::move(condition);
        m_armed = true;
    }

    // Runs the event loop until the armed frame has been swapped; when that was.
    std::optional<Clock::time_point> wait(int timeoutMs)
    {
        if (!waitUntil([this] { return m_swapped.tryAcquire(); }, timeoutMs)) {
            m_armed = false;
            return std::nullopt;
        }
        return m_when;
    }

    // Of the frame waited for: when its synchronisation started and ended.
    Clock::time_point syncStart() const { return m_syncStart; }
    Clock::time_point syncEnd() const { return m_syncEnd; }

private:
    QList<QMetaObject::Connection> m_connections;
    std::function<bool()> m_condition;
    std::atomic_bool m_armed = false;
    std::atomic_bool m_synchronised = false;
    Clock::time_point m_when;
    Clock::time_point m_syncStart;
    Clock::time_point m_syncEnd;
    QSemaphore m_swapped;
};

// The processor time of the calling thread, in seconds.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Counts the measurements at the cursors the model sends, on the model's thread, inside the
// emission.
class CursorAnswerCount
{
public:
    explicit CursorAnswerCount(LogsDataModel *model)
    {
        m_connection = QObject::connect(
            model, &LogsDataModel::cursorMeasurementsUpdate, model, [this] { ++m_count; },
            Qt::DirectConnection);
    }
    ~CursorAnswerCount() { QObject::disconnect(m_connection); }
    CursorAnswerCount(const CursorAnswerCount &) = delete;
    CursorAnswerCount &operator=(const CursorAnswerCount &) = delete;

    int count() const { return m_count; }

private:
    QMetaObject::Connection m_connection;
    std::atomic_int m_count = 0;
};

// ---- Cursor drag ----

// The window with the session open on a page of a line plot on the left, a scatter plot above
// the track map on the right.
struct DragScene
{
    std::unique_ptr<Application> application;
    QQuickWindow *window = nullptr;
    LogsDataPresenter *logs = nullptr;
    // What the floor repaints.
    QList<QQuickItem *> cursorFollowers;
    QQuickItem *trackMap = nullptr;
    QString failure;

    bool make()
    {
        // The circuit's track file, so that the track map shows the track surface.
        QString error;
        if (!QDir().mkpath(userTracksFolder()) ||
            !writeTrackFile(
                QDir(userTracksFolder()).filePath(QString::fromLatin1(TrackFileLayout::fileName)),
                Circuit::standard(), &error))
            return fail(QStringLiteral("cannot write the track file: ") + error);
        application = startApplication();
        if (!application)
            return fail(QStringLiteral("the window was not shown"));
        window = application->window(0);
        logs = application->logsDataPresenter();
        PlotPresenter *root = newPage(application->layoutPresenter(0));
        if (!root)
            return fail(QStringLiteral("no page was made"));
        root->addRight();
        PlotPresenter *right = root->secondChild();
        if (!right)
            return fail(QStringLiteral("the page was not split"));
        right->addDown();
        if (!root->firstChild() || !right->firstChild() || !right->secondChild())
            return fail(QStringLiteral("the page was not split"));
        showLinePlot(root->firstChild());
        showScatterPlot(right->firstChild());
        right->secondChild()->set_plotType(PlotPresenter::TrackMap);

        logs->openFile(sessionPath());
        const bool ready =
            waitUntil(
                [this] {
                    return logs->logOpen() && idle(*application) &&
                           !logs->lapBarsForSection(TorvakId(linePlotChannels.first()), 0)
                                .isEmpty() &&
                           !itemsNamed(window, QStringLiteral("trackMapScene")).isEmpty() &&
                           !itemsNamed(window, QStringLiteral("scatterPlotPane")).isEmpty();
                },
                waitMs, window)
                .has_value();
        if (!ready)
            return fail(QStringLiteral("the session's views were not shown"));
        settle(2000);
        cursorFollowers = itemsNamed(window, QStringLiteral("cursorPane")) +
                          itemsNamed(window, QStringLiteral("scatterPlotPane")) +
                          itemsNamed(window, QStringLiteral("trackMapScene"));
        const QList<QQuickItem *> preview = itemsNamed(window, QStringLiteral("previewLoader"));
        if (!preview.isEmpty())
            cursorFollowers.append(preview.first()->property("item").value<QQuickItem *>());
        cursorFollowers.removeAll(nullptr);
        trackMap = itemsNamed(window, QStringLiteral("trackMap")).value(0);
        if (cursorFollowers.size() != 4 || !trackMap)
            return fail(QStringLiteral("a view that follows the cursor is missing"));
        return true;
    }

    // The 3D scene must go while its window is there: it lets go of the window only when its
    // engine, deleted later, goes.
    ~DragScene()
    {
        if (!application)
            return;
        application->layoutPresenter(0)->closeAllPages();
        settle(500);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle(100);
    }
    DragScene() = default;
    DragScene(const DragScene &) = delete;
    DragScene &operator=(const DragScene &) = delete;

    bool fail(const QString &reason)
    {
        failure = reason;
        return false;
    }
};

void BM_CursorDragFrame(benchmark::State &state)
{
    DragScene scene;
    if (!scene.make()) {
        state.SkipWithError(qPrintable(scene.failure));
        return;
    }
    LogsDataPresenter *logs = scene.logs;
    FrameWatch frames(scene.window);
    CursorAnswerCount answers(scene.application->logsDataModel());

    // The drag crosses the middle of the visible window, one way in a round and back in the
    // next.
    const double left = logs->navigationLeftX();
    const double width = logs->navigationRightX() - left;
    int round = 0;
    int answeredFrames = 0;
    // Of each round of the drag: its slowest frame on the GUI thread, and the means of the
    // render thread's time and of the time from the move to the frame swapped.
    std::vector<double> slowestFrames, renderTimes, wallTimes;

    // A frame starts with the pointer's move, every 16.7 ms or as soon as the frame before is
    // over when that took longer. Until then the GUI thread sleeps: what arrived meanwhile (the
    // model's answers) is handled in the frame, as a window busy drawing the frame before
    // would. The GUI thread's time is its own processor time from the move until the frame is
    // swapped, and the synchronisation with the render thread, which it waits for blocked.
    struct Frame
    {
        double gui = std::nan("");
        double render = 0; // the synchronisation to the swap, on the render thread
        double wall = 0;
    };
    Clock::time_point next = Clock::now();
    const auto frame = [&](const std::function<void()> &input) {
        std::this_thread::sleep_until(next);
        const Clock::time_point start = Clock::now();
        const double processorStart = threadSeconds();
        next = start + frameInterval;
        input();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        frames.arm();
        const std::optional<Clock::time_point> swapped = frames.wait(frameWaitMs);
        Frame f;
        if (!swapped)
            return f;
        f.gui = threadSeconds() - processorStart + seconds(frames.syncEnd() - frames.syncStart());
        f.render = seconds(*swapped - frames.syncStart());
        f.wall = seconds(*swapped - start);
        return f;
    };
    const auto drag = [&] {
        const bool back = round++ % 2 == 1;
        double gui = 0, render = 0, wall = 0, slowest = 0;
        for (int k = 0; k < framesPerRound; ++k) {
            const double f = double(back ? framesPerRound - k : k) / framesPerRound;
            const int answersBefore = answers.count();
            // As the line plot's input handler sets the cursor on a move with the button down.
            const Frame shown = frame([&] { logs->moveCursor(left + width * (0.25 + 0.5 * f)); });
            if (std::isnan(shown.gui))
                return std::nan("");
            answeredFrames += answers.count() != answersBefore ? 1 : 0;
            gui += shown.gui;
            render += shown.render;
            wall += shown.wall;
            slowest = std::max(slowest, shown.gui);
        }
        slowestFrames.push_back(slowest);
        renderTimes.push_back(render / framesPerRound);
        wallTimes.push_back(wall / framesPerRound);
        return gui / framesPerRound;
    };
    const auto repaint = [&] {
        double gui = 0;
        for (int k = 0; k < framesPerRound; ++k) {
            const Frame shown = frame([&] {
                for (QQuickItem *item : std::as_const(scene.cursorFollowers))
                    item->update();
            });
            if (std::isnan(shown.gui))
                return std::nan("");
            gui += shown.gui;
        }
        return gui / framesPerRound;
    };

    // A first stroke, unmeasured: the model answers and the car is on the track.
    const int answersBefore = answers.count();
    if (std::isnan(drag()) || answers.count() == answersBefore ||
        !scene.trackMap->property("carReferenceValid").toBool()) {
        state.SkipWithError("the drag drew no frame, the model did not answer or the track map "
                            "placed no car");
        return;
    }
    slowestFrames.clear();
    renderTimes.clear();
    wallTimes.clear();
    answeredFrames = 0;
    Rounds rounds(2);
    for (auto _ : state) {
        if (!rounds.runRound({drag, repaint})) {
            state.SkipWithError("a frame did not come");
            break;
        }
        const size_t r = rounds.count() - 1;
        std::fprintf(stderr,
                     "drag %zu: GUI thread %.2f ms a frame (slowest %.2f ms), floor %.2f ms; "
                     "render thread %.2f ms, move to swap %.2f ms\n",
                     r, rounds.times[0][r] * 1e3, slowestFrames.back() * 1e3,
                     rounds.times[1][r] * 1e3, renderTimes.back() * 1e3, wallTimes.back() * 1e3);
        state.SetIterationTime(rounds.times[0].back());
    }
    if (rounds.count() == 0)
        return;
    reportFigure("cursor drag at 60 Hz, line + scatter + track map: GUI thread a frame",
                 Target::atMost(16, "ms"), rounds.of(0).scaled(1e3));
    reportFigure("  slowest frame of a round", Target::none("ms"),
                 spreadOf(slowestFrames).scaled(1e3));
    reportFigure("  / the views repainted with no cursor change", Target::none("x"),
                 rounds.ratio());
    reportFigure("  render thread a frame, synchronisation to swap", Target::none("ms"),
                 spreadOf(renderTimes).scaled(1e3));
    reportFigure("  move to frame swapped", Target::none("ms"), spreadOf(wallTimes).scaled(1e3));
    state.counters["frame_ms"] = rounds.of(0).median * 1e3;
    state.counters["floor_ms"] = rounds.of(1).median * 1e3;
    // The model answers a moving cursor at most every 50 ms: about one frame in three.
    state.counters["answered_frames"] =
        double(answeredFrames) / double(rounds.count() * framesPerRound);
}
BENCHMARK(BM_CursorDragFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// ---- Open to the first line plot drawn ----

void BM_OpenToLinePlotDrawn(benchmark::State &state)
{
    const QString path = sessionPath();
    ModelAlone floorModel;
    const int laps = floorModel.openAndCountLaps(path);
    floorModel.closeAll();
    if (laps < 1) {
        state.SkipWithError("the session lists no lap");
        return;
    }
    auto application = startApplication();
    if (!application) {
        state.SkipWithError("the window was not shown");
        return;
    }
    QQuickWindow *window = application->window(0);
    LogsDataPresenter *logs = application->logsDataPresenter();
    PlotPresenter *pane = newPage(application->layoutPresenter(0));
    if (!pane) {
        state.SkipWithError("no page was made");
        return;
    }
    showLinePlot(pane);
    settle(500);

    FrameWatch frames(window);
    const TorvakId channel(linePlotChannels.first());
    // Read on the render thread while the GUI thread waits for it: the lines of the reference
    // lap are in the presenter and laid out in the line plot, which the open makes in place of
    // the empty pane, so this frame paints them.
    const auto linesToDraw = [logs, window, channel] {
        if (logs->lapBarsForSection(channel, 0).isEmpty())
            return false;
        const auto *lines = qobject_cast<const LinePlotLines *>(
            itemsNamed(window, QStringLiteral("lines0")).value(0));
        return lines && !lines->plotDrawingInformation().plotArea.isEmpty();
    };
    bool floorFailed = false;
    const auto openInApplication = [&] {
        settle(200);
        frames.arm(linesToDraw);
        const Clock::time_point start = Clock::now();
        logs->openFile(path);
        const std::optional<Clock::time_point> drawn = frames.wait(waitMs);
        waitUntil([&] { return idle(*application); }, waitMs);
        application->closeAllLogs();
        waitUntil(
            [&] {
                return application->openLogPaths().isEmpty() && idle(*application) &&
                       logs->lapBarsForSection(channel, 0).isEmpty();
            },
            waitMs);
        return drawn ? seconds(*drawn - start) : std::nan("");
    };
    const auto openInModel = [&] {
        settle(200);
        const double floor = floorModel.secondsToLapsListed(path, laps);
        floorModel.closeAll();
        floorFailed = std::isnan(floor);
        return floor;
    };
    Rounds rounds(2);
    for (auto _ : state) {
        if (!rounds.runRound({openInApplication, openInModel})) {
            state.SkipWithError(floorFailed ? "the model alone did not list the laps"
                                            : "the line plot drew no lines");
            break;
        }
        const size_t r = rounds.count() - 1;
        std::fprintf(stderr, "open %zu: %.1f ms, floor %.1f ms\n", r, rounds.times[0][r] * 1e3,
                     rounds.times[1][r] * 1e3);
        state.SetIterationTime(rounds.times[0].back());
    }
    if (rounds.count() == 0)
        return;
    reportFigure("open of a 15-minute session until its line plot is drawn / the model's own open",
                 Target::atMost(1.5, "x"), rounds.ratio());
    reportFigure("  open until the line plot is drawn", Target::none("ms"),
                 rounds.of(0).scaled(1e3));
    state.counters["quintrel_ms"] = rounds.of(0).median * 1e3;
    state.counters["floor_ms"] = rounds.of(1).median * 1e3;
    state.counters["ratio"] = rounds.ratio().median;
}
BENCHMARK(BM_OpenToLinePlotDrawn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QTemporaryDir home;
    if (!home.isValid() || !usePrivateHome(home.path(), QStringLiteral(QUINTREL_CHANNELS_DB))) {
        std::fprintf(stderr, "cannot make the private home\n");
        return 1;
    }
    writeSession();
    return runApplicationBenchmarks(argc, argv);
}
