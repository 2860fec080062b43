#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

// A model worker thread that runs one call of a test at a time while the test thread waits.
// The hand-over goes through std:: primitives: Qt is not built with ThreadSanitizer, which
// therefore cannot see the ordering that Qt's event queue gives queued calls.
class ModelWorker : public QThread
{
public:
    ~ModelWorker() override
    {
        if (isRunning())
            stop();
    }

    void call(std::function<void()> work)
    {
        std::unique_lock lock(m_mutex);
        m_work = std::move(work);
        m_busy = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_busy; });
    }

    // Lets the worker run its queued calls, timers and deferred work for `ms` milliseconds.
    void runEventsFor(int ms)
    {
        call([ms] {
            const QDeadlineTimer deadline(ms);
            while (!deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        });
    }

    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_changed.notify_all();
        }
        wait();
        // The worker's last touch of the mutex and the condition, on its way out, is ordered
        // before anything after stop() only through the mutex: Qt's wait is not seen by
        // ThreadSanitizer, which would take the memory's next use (once the test object is
        // gone, its stack) for a race.
        const std::lock_guard lock(m_mutex);
    }

protected:
    void run() override
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_busy || m_stopping; });
            if (!m_busy)
                return;
            const std::function<void()> work = std::move(m_work);
            lock.unlock();
            work();
            lock.lock();
            m_busy = false;
            m_changed.notify_all();
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_work;
    bool m_busy = false;
    bool m_stopping = false;
};
