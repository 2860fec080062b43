// The running application, each figure against a floor measured in the same run, the two
// alternated iteration by iteration:
//
// - start: from the spawn of the process to the first frame of the main window, against a
//   program that shows an empty window of the same size. Both are this program, started
//   again as a child ("--child-start", "--child-floor"), so both load the same binary.
// - command line: "Quintrel --list-logs" answered by an instance in this process, against
//   "Quintrel --version", the same program's start and parse without the protocol.
// - open: from the request to open a 15-minute session to its laps listed in the explorer,
//   against the open-logs model's own open of the file on its own thread; the application's
//   own model listing them is shown beside it, to tell the model's part from the windows'.
// - quit: the destruction of the application with four windows and three logs open, against
//   the destruction of four empty windows of the same size and the stop of an idle thread.
//
// Settings, application data, the channel database and the instance's socket live in a
// private home, so the run neither reads nor changes the user's own. Each iteration's two
// figures also go to standard error.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bench/bench_application

#include "logs/logsdatapresenter.h"
#include "openlogs/logsdatamodel.h"
#include "privatehome/privatehome.h"
#include "service/application.h"
#include "service/entrypoint.h"
#include "service/singleinstance.h"
#include "service/startup.h"
#include "service/tvquickview.h"

#include "alternate.h"
#include "benchlogs.h"
#include "windowbench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace WindowBench;

namespace {

constexpr char childStartOption[] = "--child-start";
constexpr char childFloorOption[] = "--child-floor";
// What a child prints once its window has shown its first frame.
constexpr char firstFrameLine[] = "first frame\n";
constexpr int windowWidth = 1250;
constexpr int windowHeight = 720;

bool verbose()
{
    return qEnvironmentVariableIsSet("QUINTREL_BENCH_DEBUG");
}

// ---- The children ----

// Prints the line the parent waits for once `window` has swapped its first frame, then quits.
// The swap is reported on the render thread, so the quit is posted to the GUI thread.
void reportFirstFrame(QQuickWindow *window)
{
    auto reported = std::make_shared<std::atomic_bool>(false);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [reported] {
            if (reported->exchange(true))
                return;
            std::fputs(firstFrameLine, stdout);
            std::fflush(stdout);
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                      Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

// The application's own start, without the option that made this process a child.
int runStartChild(int argc, char **argv)
{
    std::vector<char *> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], childStartOption) != 0)
            arguments.push_back(argv[i]);
    }
    const int count = int(arguments.size());
    arguments.push_back(nullptr);
    return runQuintrel(count, arguments.data(),
                       [](Application &application) { reportFirstFrame(application.window(0)); });
}

// The least a start to a first frame of a window of the same size takes.
int runFloorChild(int argc, char **argv)
{
    Startup::setSceneGraphEnvironment();
    QGuiApplication application(argc, argv);
    QQuickView view;
    view.resize(windowWidth, windowHeight);
    reportFirstFrame(&view);
    view.show();
    return QGuiApplication::exec();
}

// ---- Shared by the figures ----

struct Session
{
    QString path;
    int laps = 0; // as the open-logs model lists them
};

// The generated 15-minute sessions: the first is the one the open and the command line use,
// all three are open when the application quits.
std::vector<Session> &sessions()
{
    static std::vector<Session> list;
    return list;
}

void writeSessions()
{
    for (int i = 0; i < 3; ++i) {
        SessionOptions options;
        options.seed = quint64(11 + i);
        SessionSummary summary;
        const QString path =
            writeBenchSession(QStringLiteral("session%1.qlo").arg(i), options, &summary);
        std::fprintf(stderr, "session %d: %.1f M records, %.0f s, %d laps\n", i,
                     double(summary.records) / 1e6,
                     (summary.lastTimeUs - summary.firstTimeUs) / 1e6, summary.laps);
        sessions().push_back({path, 0});
    }
}

// The stored settings every in-process application starts from: nothing but the number of
// windows.
void useWindowCount(int count)
{
    QSettings settings;
    settings.clear();
    settings.setValue(QStringLiteral("settings/windowCount"), count);
    settings.sync();
}

std::unique_ptr<Application> startApplication()
{
    return std::make_unique<Application>(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), QString());
}

int lapRows(QQuickView *window)
{
    return int(itemsNamed(window, QStringLiteral("lapDelegate")).size());
}

bool idle(const Application &application)
{
    return !application.logsDataPresenter()->loadingOrClosing();
}

// The figure's and the floor's medians, and their ratio's.
void setCounters(benchmark::State &state, const Rounds &rounds)
{
    state.counters["quintrel_ms"] = rounds.of(0).median * 1e3;
    state.counters["floor_ms"] = rounds.of(1).median * 1e3;
    state.counters["ratio"] = rounds.ratio().median;
}

// One line per round on standard error, beside the table.
void report(const char *figure, int iteration, double figureSeconds, double floorSeconds,
            const QString &more = {})
{
    std::fprintf(stderr, "%s %d: %.1f ms, floor %.1f ms%s%s\n", figure, iteration,
                 figureSeconds * 1e3, floorSeconds * 1e3, more.isEmpty() ? "" : ", ",
                 qPrintable(more));
}

// ---- Start to the first frame ----

// Starts this program as a child in `mode` and gives the seconds from the spawn to its line
// on standard output; NaN when the line does not come.
double secondsToFirstFrame(const char *mode)
{
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QString::fromLatin1(mode)});
    if (verbose())
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        child.setStandardErrorFile(QProcess::nullDevice());
    QByteArray output;
    double result = std::nan("");
    QElapsedTimer timer;
    timer.start();
    child.start();
    while (timer.elapsed() < waitMs) {
        if (!child.waitForReadyRead(int(std::max<qint64>(1, waitMs - timer.elapsed()))))
            break;
        output += child.readAllStandardOutput();
        if (output.contains(firstFrameLine)) {
            result = double(timer.nsecsElapsed()) / 1e9;
            break;
        }
    }
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
    }
    return result;
}

// A round's two runs on standard error once both have run.
void reportRound(const char *figure, const Rounds &rounds, const QString &more = {})
{
    const size_t r = rounds.count() - 1;
    report(figure, int(r), rounds.times[0][r], rounds.times[1][r], more);
}

void BM_StartToFirstFrame(benchmark::State &state)
{
    useWindowCount(1);
    Rounds rounds(2);
    const std::vector<Rounds::Run> runs{[] { return secondsToFirstFrame(childStartOption); },
                                        [] {
                                            return secondsToFirstFrame(childFloorOption);
                                        }};
    for (auto _ : state) {
        if (!rounds.runRound(runs)) {
            state.SkipWithError("a child showed no frame");
            break;
        }
        reportRound("start", rounds);
        state.SetIterationTime(rounds.times[0].back());
    }
    if (rounds.count() == 0)
        return;
    reportFigure("process start to the main window's first frame", Target::atMost(2000, "ms"),
                 rounds.of(0).scaled(1e3));
    reportFigure("process start to the main window's first frame / an empty window's",
                 Target::none("x"), rounds.ratio());
    setCounters(state, rounds);
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// ---- Command-line round trip ----

struct ProgramRun
{
    double seconds = std::nan("");
    QByteArray output;
};

// Runs the built program with `arguments` to its end, the event loop of this process running
// meanwhile so that the instance here can answer.
ProgramRun runProgram(const QStringList &arguments)
{
    QProcess process;
    if (!verbose())
        process.setStandardErrorFile(QProcess::nullDevice());
    QSignalSpy finished(&process, &QProcess::finished);
    ProgramRun run;
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(QUINTREL_PROGRAM), arguments);
    if (finished.wait(30000) && process.exitCode() == 0)
        run.seconds = double(timer.nsecsElapsed()) / 1e9;
    else
        process.kill();
    process.waitForFinished();
    run.output = process.readAllStandardOutput();
    return run;
}

void BM_ListLogsRoundTrip(benchmark::State &state)
{
    useWindowCount(1);
    auto application = startApplication();
    Application *running = application.get();
    InstanceServer server(instanceActions(running));
    if (!server.listen()) {
        state.SkipWithError("the instance does not listen");
        return;
    }
    const QString path = sessions().front().path;
    application->openLogQueued(path);
    if (!waitUntil(
            [&] { return application->openLogPaths() == QStringList{path} && idle(*application); },
            waitMs)) {
        state.SkipWithError("the session was not listed");
        return;
    }
    const QByteArray listed = "\n" + path.toUtf8() + "\n";
    const QByteArray version = QByteArray(Startup::applicationVersion);
    QByteArray failure;
    Rounds rounds(2);
    const std::vector<Rounds::Run> runs{[&] {
                                            settle(100);
                                            const ProgramRun list =
                                                runProgram({QStringLiteral("--list-logs")});
                                            if (list.output != listed)
                                                failure = "--list-logs printed " + list.output;
                                            return failure.isEmpty() ? list.seconds : -1;
                                        },
                                        [&] {
                                            settle(100);
                                            const ProgramRun floor =
                                                runProgram({QStringLiteral("--version")});
                                            if (!floor.output.contains(version))
                                                failure = "--version printed " + floor.output;
                                            return failure.isEmpty() ? floor.seconds : -1;
                                        }};
    for (auto _ : state) {
        if (!rounds.runRound(runs)) {
            state.SkipWithError(failure.isEmpty() ? "a run did not end" : failure.constData());
            break;
        }
        reportRound("list-logs", rounds);
        state.SetIterationTime(rounds.times[0].back());
    }
    if (rounds.count() == 0)
        return;
    // Beyond the start and parse that --version takes too, round by round.
    std::vector<double> beyondMs;
    for (size_t r = 0; r < rounds.count(); ++r)
        beyondMs.push_back((rounds.times[0][r] - rounds.times[1][r]) * 1e3);
    reportFigure("--list-logs round trip beyond --version", Target::atMost(100, "ms"),
                 spreadOf(beyondMs));
    state.counters["list_logs_ms"] = rounds.of(0).median * 1e3;
    state.counters["version_ms"] = rounds.of(1).median * 1e3;
    state.counters["beyond_start_ms"] = spreadOf(beyondMs).median;
}
BENCHMARK(BM_ListLogsRoundTrip)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// ---- Open to the laps listed ----

void BM_OpenToLapsListed(benchmark::State &state)
{
    useWindowCount(1);
    Session &session = sessions().front();
    ModelAlone floorModel;
    session.laps = floorModel.openAndCountLaps(session.path);
    floorModel.closeAll();
    if (session.laps < 1) {
        state.SkipWithError("the session lists no lap");
        return;
    }
    auto application = startApplication();
    QQuickView *window = application->window(0);
    // Where the application's time goes: its own open-logs model listing the laps, before the
    // presenters and the explorer show them.
    LapsListedWatch applicationModel(application->logsDataModel());
    std::vector<double> modelSeconds;
    bool floorFailed = false;
    Rounds rounds(2);
    {
        double open = std::nan("");
        double model = std::nan("");
        const auto openInApplication = [&] {
            open = std::nan("");
            model = std::nan("");
            settle(200);
            applicationModel.arm(session.path, session.laps);
            const Clock::time_point start = Clock::now();
            application->openLogQueued(session.path);
            const auto listed =
                waitUntil([&] { return lapRows(window) >= session.laps; }, waitMs, window);
            if (listed)
                open = seconds(*listed - start);
            if (const auto modelListed = applicationModel.wait(0))
                model = seconds(*modelListed - start);
            waitUntil([&] { return idle(*application); }, waitMs);
            application->closeAllLogs();
            waitUntil(
                [&] {
                    return application->openLogPaths().isEmpty() && idle(*application) &&
                           lapRows(window) == 0;
                },
                waitMs);
            if (!std::isnan(model))
                modelSeconds.push_back(model);
            return std::isnan(model) ? std::nan("") : open;
        };
        const auto openInModel = [&] {
            settle(200);
            const double floor = floorModel.secondsToLapsListed(session.path, session.laps);
            floorModel.closeAll();
            floorFailed = std::isnan(floor);
            return floor;
        };
        for (auto _ : state) {
            if (!rounds.runRound({openInApplication, openInModel})) {
                state.SkipWithError(floorFailed ? "the model alone did not list the laps"
                                                : "the explorer did not list the laps");
                break;
            }
            reportRound(
                "open", rounds,
                QStringLiteral("its model %1 ms").arg(modelSeconds.back() * 1e3, 0, 'f', 1));
            state.SetIterationTime(rounds.times[0].back());
        }
    }
    if (rounds.count() == 0)
        return;
    reportFigure("open of a 15-minute session until its laps are listed / the model's own open",
                 Target::atMost(1.5, "x"), rounds.ratio());
    state.counters["laps"] = session.laps;
    state.counters["quintrel_model_ms"] = spreadOf(modelSeconds).median * 1e3;
    setCounters(state, rounds);
}
BENCHMARK(BM_OpenToLapsListed)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// ---- Quit ----

// The seconds the application takes to go with four windows and the three sessions open;
// NaN when the sessions were not all listed.
double secondsToQuitApplication()
{
    useWindowCount(4);
    auto application = startApplication();
    if (application->windowCount() != 4)
        return std::nan("");
    for (const Session &session : sessions())
        application->openLogQueued(session.path);
    const qsizetype count = qsizetype(sessions().size());
    const bool listed =
        waitUntil([&] { return application->openLogPaths().size() == count && idle(*application); },
                  waitMs)
            .has_value();
    settle(300);
    const Clock::time_point start = Clock::now();
    application.reset();
    const Clock::time_point end = Clock::now();
    return listed ? seconds(end - start) : std::nan("");
}

// The floor: four empty windows of the same size, each past its first frame, and an idle
// thread, all made to go.
double secondsToQuitFloor()
{
    QThread thread;
    thread.start();
    std::vector<std::unique_ptr<QQuickView>> views;
    auto framesShown = std::make_shared<int>(0);
    for (int i = 0; i < 4; ++i) {
        auto view = std::make_unique<QQuickView>();
        view->resize(windowWidth, windowHeight);
        view->setColor(Qt::black);
        QObject::connect(view.get(), &QQuickWindow::frameSwapped, view.get(),
                         [framesShown, shown = false]() mutable {
                             if (!shown)
                                 ++*framesShown;
                             shown = true;
                         });
        view->show();
        views.push_back(std::move(view));
    }
    const bool shown = waitUntil([&] { return *framesShown == 4; }, waitMs).has_value();
    settle(300);
    const Clock::time_point start = Clock::now();
    views.clear();
    thread.quit();
    thread.wait();
    const Clock::time_point end = Clock::now();
    return shown ? seconds(end - start) : std::nan("");
}

void BM_QuitWithWindowsAndLogs(benchmark::State &state)
{
    Rounds rounds(2);
    const std::vector<Rounds::Run> runs{secondsToQuitApplication, secondsToQuitFloor};
    for (auto _ : state) {
        if (!rounds.runRound(runs)) {
            state.SkipWithError("the sessions were not listed, or the empty windows showed no "
                                "frame");
            break;
        }
        reportRound("quit", rounds);
        state.SetIterationTime(rounds.times[0].back());
    }
    if (rounds.count() == 0)
        return;
    reportFigure("quitting with 4 windows and 3 logs open", Target::atMost(1000, "ms"),
                 rounds.of(0).scaled(1e3));
    reportFigure("quitting with 4 windows and 3 logs open / 4 empty windows", Target::none("x"),
                 rounds.ratio());
    setCounters(state, rounds);
}
BENCHMARK(BM_QuitWithWindowsAndLogs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], childStartOption) == 0)
            return runStartChild(argc, argv);
        if (std::strcmp(argv[i], childFloorOption) == 0)
            return runFloorChild(argc, argv);
    }

    QTemporaryDir home;
    if (!home.isValid() || !usePrivateHome(home.path(), QStringLiteral(QUINTREL_CHANNELS_DB))) {
        std::fprintf(stderr, "cannot make the private home\n");
        return 1;
    }
    writeSessions();
    // The in-process application starts as the program does.
    return runApplicationBenchmarks(argc, argv);
}
