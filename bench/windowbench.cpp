/*
 * Sets up the application's environment in this process, waits on its event loop by running nested
 * loops, and times log opens on a model that lives on a thread of its own. ModelAlone owns that
 * thread and sends its work there as queued calls. LapsListedWatch sees the model's summaries
 * signal on the same thread and hands the moment back to the waiting caller through a semaphore. A
 * timed open therefore goes in a fixed order: arm the watch, queue the open, wait.
 */
#include "windowbench.h"

#include "alternate.h"
#include "benchlogs.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "mathchannels/mathchannelsmodel.h"
#include "openlogs/logsdatamodel.h"
#include "presenter/toastmanager.h"
#include "service/application.h"
#include "service/qmltypes.h"
#include "service/startup.h"
#include "settings/settingspresenter.h"

#include <QApplication>
#include <QEventLoop>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cmath>

namespace WindowBench {

namespace {

// Walks the tree depth first, adding an item before its descendants. A hidden item ends its whole
// branch, so nothing beneath it is found.
void collectItems(QQuickItem *item, const QString &objectName, QList<QQuickItem *> &found)
{
    if (!item || !item->isVisible())
        return;
    if (item->objectName() == objectName)
        found.append(item);
    const auto children = item->childItems();
    for (QQuickItem *child : children)
        collectItems(child, objectName, found);
}

} // namespace

std::optional<Clock::time_point> waitUntil(const std::function<bool()> &done, int timeoutMs,
                                           QQuickWindow *window)
{
    std::optional<Clock::time_point> when;
    if (done())
        return Clock::now();
    QEventLoop loop;
    const auto check = [&] {
        // Another check can still run after quit() is called, so a time already noted is never
        // overwritten.
        if (!when && done()) {
            when = Clock::now();
            loop.quit();
        }
    };
    // The loop is the context object of each connection, so they all end with this call and
    // `check` cannot run on locals that are gone.
    if (window)
        QObject::connect(window, &QQuickWindow::afterAnimating, &loop, check);
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    // With a window the frames drive the check and the timer only covers times without frames;
    // without one the timer alone sets the resolution, about 2 ms.
    poll.setInterval(window ? 10 : 2);
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    poll.start();
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return when;
}

void settle(int ms)
{
    // Runs for the full time even if the loop has nothing to do, unlike waitUntil, which leaves
    // early.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QList<QQuickItem *> itemsNamed(QQuickWindow *window, const QString &objectName)
{
    QList<QQuickItem *> found;
    collectItems(window->contentItem(), objectName, found);
    return found;
}

int runApplicationBenchmarks(int argc, char **argv)
{
    Startup::setSceneGraphEnvironment();
    // The rounding policy only takes effect if set before the application object exists. Round
    // turns a scale of 1.25 into 1 and 1.5 into 2.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);
    QApplication app(argc, argv);
    installQuietMessageHandler();
    Startup::loadApplicationFonts();
    Startup::setApplicationPalette();
    Startup::setApplicationIdentity();
    registerQmlTypes();
    ToastManager::registerQmlSingleton();
    return runBenchmarks(argc, argv, BenchmarkProgram().acceptUnknownArguments());
}

LapsListedWatch::LapsListedWatch(LogsDataModel *model)
{
    // A direct connection runs the handler on the emitting thread, so the time noted holds no
    // queueing delay.
    m_connection = QObject::connect(
        model, &LogsDataModel::fileSummariesChanged, model,
        [this](const QList<LogFileSummary> &summaries) { onSummaries(summaries); },
        Qt::DirectConnection);
}

LapsListedWatch::~LapsListedWatch()
{
    // The handler holds a bare `this`, so the connection must end before the watch does, and the
    // model must still exist here.
    QObject::disconnect(m_connection);
}

void LapsListedWatch::arm(const QString &path, int laps)
{
    m_path = path;
    m_laps = laps;
    // Drops a permit left by a listing that came just after an earlier wait timed out; otherwise
    // the next wait would return at once with the old time. Arming comes last so that the handler
    // sees the new path and lap count.
    m_listed.tryAcquire(m_listed.available());
    m_armed = true;
}

std::optional<Clock::time_point> LapsListedWatch::wait(int timeoutMs)
{
    if (m_listed.tryAcquire(1, timeoutMs))
        return m_when;
    m_armed = false;
    return std::nullopt;
}

void LapsListedWatch::onSummaries(const QList<LogFileSummary> &summaries)
{
    if (!m_armed)
        return;
    for (const LogFileSummary &summary : summaries) {
        // Armed for 12 laps, a summary with 5 laps is passed over and one with 12 or more ends the
        // watch.
        if (summary.pathAndFilename == m_path && summary.laps.size() >= m_laps) {
            m_when = Clock::now();
            // Disarming before the release gives one permit per arm and keeps later emissions from
            // changing m_when while the waiter reads it.
            m_armed = false;
            m_listed.release();
            return;
        }
    }
}

ModelAlone::ModelAlone()
{
    // The objects are made without parents, since an object with a parent cannot be moved to
    // another thread, and all are moved before the thread starts.
    m_thread.setObjectName(QStringLiteral("model"));
    m_channels = std::make_unique<LVChannelManager>();
    m_channels->moveToThread(&m_thread);
    m_mathChannels = std::make_unique<MathChannelsModel>(nullptr, m_channels.get());
    m_mathChannels->moveToThread(&m_thread);
    m_model = std::make_unique<LogsDataModel>(nullptr, m_channels.get(), m_mathChannels.get());
    m_model->moveToThread(&m_thread);
    m_watch = std::make_unique<LapsListedWatch>(m_model.get());
    m_thread.start();

    Application::pushStartUpSettings(m_model.get(), SettingsPresenter());
}

ModelAlone::~ModelAlone()
{
    m_watch.reset();
    // The models must be destroyed on the thread they live on, while its loop still runs. A
    // separate object receives the call so that the model is not deleted inside a call delivered
    // to itself. They go in reverse order of creation, since the later ones were given pointers to
    // the earlier.
    QObject context;
    context.moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        &context,
        [this] {
            m_model.reset();
            m_mathChannels.reset();
            m_channels.reset();
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

int ModelAlone::openAndCountLaps(const QString &path)
{
    call("openFile", Q_ARG(QString, path));
    int laps = 0;
    // The summaries are read on the model's own thread, so they cannot change meanwhile. A path
    // that is not listed gives 0.
    QMetaObject::invokeMethod(
        m_model.get(),
        [&] {
            for (const LogFileSummary &summary : m_model->fileSummaries()) {
                if (summary.pathAndFilename == path)
                    laps = int(summary.laps.size());
            }
        },
        Qt::BlockingQueuedConnection);
    return laps;
}

double ModelAlone::secondsToLapsListed(const QString &path, int laps)
{
    // Arming before the open is queued means even a very quick open cannot be missed. The clock
    // starts before the call is posted, so the time in the queue counts.
    m_watch->arm(path, laps);
    const Clock::time_point start = Clock::now();
    QMetaObject::invokeMethod(m_model.get(), "openFile", Qt::QueuedConnection,
                              Q_ARG(QString, path));
    const std::optional<Clock::time_point> listed = m_watch->wait(waitMs);
    return listed ? seconds(*listed - start) : std::nan("");
}

void ModelAlone::closeAll()
{
    call("closeAll");
}

void ModelAlone::call(const char *slot, QGenericArgument argument)
{
    // Blocks until the slot has returned, so it must not be called from the model's own thread,
    // which would wait for itself.
    QMetaObject::invokeMethod(m_model.get(), slot, Qt::BlockingQueuedConnection, argument);
}

} // namespace WindowBench
