/*
 * Runs tasks on threads without a lock: each task stores its failure in a slot of its own, and the
 * slots are read only after the inner block has joined every thread.
 */
#include "logfile/paralleltasks.h"

#include <exception>
#include <new>
#include <system_error>
#include <vector>

void runTasks(int count, const std::function<void(int)> &task, const TaskThreadStarter &start)
{
    if (count <= 0)
        return;
    std::vector<std::exception_ptr> errors(static_cast<size_t>(count));
    auto run = [&](int i) noexcept {
        try {
            task(i);
        } catch (...) {
            errors[size_t(i)] = std::current_exception();
        }
    };
    {
        std::vector<int> leftOver;
        // Reserved up front so that push_back in the handlers below cannot throw.
        leftOver.reserve(size_t(count));
        // Declared after everything the threads use: however this block is left, the threads
        // are joined before that goes.
        std::vector<std::jthread> threads;
        // Likewise, a bad_alloc from push_back after a thread had started would put its task in
        // leftOver and run it twice.
        threads.reserve(size_t(count));
        for (int i = 1; i < count; ++i) {
            try {
                std::jthread thread = start ? start([&run, i] { run(i); }) : std::jthread(run, i);
                if (thread.joinable())
                    threads.push_back(std::move(thread));
                else
                    leftOver.push_back(i);
            } catch (const std::system_error &) {
                leftOver.push_back(i); // no thread to be had: run it here instead
            } catch (const std::bad_alloc &) {
                leftOver.push_back(i);
            }
        }
        run(0);
        for (int i : leftOver)
            run(i);
    }
    // If tasks 2 and 5 both fail, 2's exception is rethrown and 5's is dropped.
    for (const std::exception_ptr &error : errors) {
        if (error)
            std::rethrow_exception(error);
    }
}
