#pragma once

// What the benchmarks of the running application share: its start in this process as the
// program makes it, waits on its event loop, its items, and the open-logs model
// alone on its own thread as the floor of an open.

#include <QList>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class LVChannelManager;
class LogsDataModel;
class MathChannelsModel;
class QQuickItem;
class QQuickWindow;
struct LogFileSummary;

namespace WindowBench {

using Clock = std::chrono::steady_clock;

// How long a step may take before the benchmark gives up on it.
constexpr int waitMs = 120000;

inline double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Runs the event loop until `done` holds or `timeoutMs` pass, and gives when it first held.
// It is checked whenever `window` (if any) hands a frame to its render thread, after the
// items have been polished, and on a short timer besides.
std::optional<Clock::time_point> waitUntil(const std::function<bool()> &done, int timeoutMs,
                                           QQuickWindow *window = nullptr);

// Lets what an earlier step left in the event loop run before the next measurement.
void settle(int ms);

// The visible items named `objectName` in `window`, through the item tree (the rows of views
// and the items of loaders have no QObject parent).
QList<QQuickItem *> itemsNamed(QQuickWindow *window, const QString &objectName);

// Starts the application's environment in this process as the program does (scene graph,
// fonts, palette, identity, QML types), then runs the benchmarks and prints their table.
int runApplicationBenchmarks(int argc, char **argv);

// Notes when the summaries a model sends first carry the armed log with at least the armed
// number of laps: on the model's thread, inside the emission.
class LapsListedWatch
{
public:
    explicit LapsListedWatch(LogsDataModel *model);
    ~LapsListedWatch();
    LapsListedWatch(const LapsListedWatch &) = delete;
    LapsListedWatch &operator=(const LapsListedWatch &) = delete;

    void arm(const QString &path, int laps);
    // When the log was listed; nothing if it was not within `timeoutMs`.
    std::optional<Clock::time_point> wait(int timeoutMs);

private:
    void onSummaries(const QList<LogFileSummary> &summaries);

    QMetaObject::Connection m_connection;
    QString m_path;
    int m_laps = 0;
    std::atomic_bool m_armed = false;
    Clock::time_point m_when;
    QSemaphore m_listed;
};

// The open-logs model alone on its own thread, as the application makes it (with the channel
// manager and the math channels, which every open computes) and with the settings the
// application gives it before any log opens.
class ModelAlone
{
public:
    ModelAlone();
    ~ModelAlone();

    // Opens the log and waits until it is over; gives the number of laps listed.
    int openAndCountLaps(const QString &path);
    // The seconds from the queued open to the summaries carrying the log with `laps` laps;
    // NaN when they do not come.
    double secondsToLapsListed(const QString &path, int laps);
    void closeAll();

private:
    void call(const char *slot, QGenericArgument argument = QGenericArgument());

    QThread m_thread;
    std::unique_ptr<LVChannelManager> m_channels;
    std::unique_ptr<MathChannelsModel> m_mathChannels;
    std::unique_ptr<LogsDataModel> m_model;
    std::unique_ptr<LapsListedWatch> m_watch;
};

} // namespace WindowBench
