#include "logfile/paralleltasks.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

using namespace std::chrono_literals;

class TestParallelTasks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every task runs once; task 0 on the calling thread, the others each on a thread of its
    // own.
    void everyTaskRunsOnce()
    {
        for (int count : {1, 2, 3, 8}) {
            std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
            std::vector<std::thread::id> threads(static_cast<size_t>(count));
            runTasks(count, [&](int i) {
                ++runs[size_t(i)];
                threads[size_t(i)] = std::this_thread::get_id();
            });
            for (int i = 0; i < count; ++i) {
                QCOMPARE(runs[size_t(i)].load(), 1);
                QCOMPARE(threads[size_t(i)] == std::this_thread::get_id(), i == 0);
            }
        }
    }

    // An exception in a task, here or on another thread, reaches the caller only after every
    // other task has ended: no thread is left running, and none is abandoned unjoined.
    void exceptionAfterAllTasksEnd_data()
    {
        QTest::addColumn<int>("throwing");
        QTest::newRow("on the calling thread") << 0;
        QTest::newRow("on another thread") << 3;
        QTest::newRow("on the last thread") << 7;
    }

    void exceptionAfterAllTasksEnd()
    {
        QFETCH(int, throwing);
        std::atomic<int> finished{0};
        bool caught = false;
        try {
            runTasks(8, [&](int i) {
                if (i == throwing)
                    throw std::bad_alloc();
                std::this_thread::sleep_for(20ms);
                ++finished;
            });
        } catch (const std::bad_alloc &) {
            caught = true;
            QCOMPARE(finished.load(), 7);
        }
        QVERIFY(caught);
    }

    // With several failures, the caller sees the first in task order.
    void firstExceptionInTaskOrder()
    {
        try {
            runTasks(6, [](int i) {
                if (i == 2 || i == 4)
                    throw std::runtime_error(std::to_string(i));
                if (i == 5)
                    throw std::bad_alloc();
            });
            QFAIL("no exception");
        } catch (const std::runtime_error &error) {
            QCOMPARE(QByteArray(error.what()), QByteArray("2"));
        }
    }

    // A task whose thread cannot be started still runs, on the calling thread.
    void failedStartRunsHere()
    {
        std::vector<std::thread::id> threads(6);
        int starts = 0;
        const TaskThreadStarter start = [&starts](std::function<void()> body) {
            if (++starts % 2 == 1) // tasks 1, 3 and 5 find no thread
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::jthread(std::move(body));
        };
        runTasks(
            6, [&](int i) { threads[size_t(i)] = std::this_thread::get_id(); }, start);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(threads[size_t(i)] == std::this_thread::get_id(), i == 0 || i % 2 == 1);
    }
};

QTEST_GUILESS_MAIN(TestParallelTasks)
#include "tst_paralleltasks.moc"
