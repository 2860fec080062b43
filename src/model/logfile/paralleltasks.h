#pragma once

#include <functional>
#include <thread>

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
