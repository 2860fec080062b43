#pragma once

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

// Starts a thread that runs `body`. Throws std::system_error when no thread can be had.
using TaskThreadStarter = std::function<std::jthread(std::function<void()> body)>;

// Runs task(0) to task(count - 1) side by side: task 0 on the calling thread, every other task on
// a thread of its own, started in task order. A task whose thread cannot be started runs on the
// calling thread instead, after task 0.
//
// Every thread has been joined when this returns, and also when it throws: an exception in one
// task does not stop the others, and the first exception in task order is rethrown on the
// calling thread once all tasks have ended. `start` replaces the way threads are started (for
// tests); by default each is a std::jthread.
void runTasks(int count, const std::function<void(int)> &task, const TaskThreadStarter &start = {});

// Where `count` items cut into `slices` consecutive slices of nearly equal size start: slice k
// is [bounds[k], bounds[k + 1]), and bounds[slices] is `count`.
inline std::vector<qint64> sliceBounds(qint64 count, qint64 slices)
{
    std::vector<qint64> bounds(size_t(slices) + 1);
    for (qint64 i = 0; i <= slices; ++i)
        bounds[size_t(i)] = count * i / slices;
    return bounds;
}

// Where `count` items cut into consecutive slices for `tasks` tasks that take them in turn
// start: each slice half of each task's share of what is left, down to slices of 1/(32 * tasks)
// of the whole (or `fewest` items, if more). The tasks then end within a small slice of each
// other rather than within a large one, with hardly more slices than equal large ones. Bounds
// as sliceBounds'.
inline std::vector<qint64> taperingSliceBounds(qint64 count, qint64 tasks, qint64 fewest = 1)
{
    tasks = std::max<qint64>(1, tasks);
    const qint64 smallest = std::max({qint64(1), fewest, count / (32 * tasks)});
    std::vector<qint64> bounds{0};
    for (qint64 at = 0; at < count;) {
        at += std::min(count - at, std::max(smallest, (count - at) / (2 * tasks)));
        bounds.push_back(at);
    }
    if (bounds.size() == 1)
        bounds.push_back(0);
    return bounds;
}

// Runs job(j, worker) for j in [0, jobs) on up to `threads` workers taking jobs in turn, the
// calling thread (worker 0) among them, through runTasks, so every thread is joined however
// this is left. `afterJob` runs on the calling thread after each job it ran itself, which is
// where progress can be reported from.
template <typename Job, typename After>
void runJobs(int jobs, int threads, Job &&job, After &&afterJob)
{
    std::atomic<int> next{0};
    runTasks(std::max(1, std::min(threads, jobs)), [&](int worker) {
        for (int j; (j = next.fetch_add(1, std::memory_order_relaxed)) < jobs;) {
            job(j, worker);
            if (worker == 0)
                afterJob();
        }
    });
}

template <typename Job> void runJobs(int jobs, int threads, Job &&job)
{
    runJobs(jobs, threads, std::forward<Job>(job), [] {});
}
