#pragma once

#include "service/singleinstance.h"

#include <functional>

class Application;

// The whole run of the program: a command-line client of an instance that already runs, or the
// running application until the user quits. Returns the process exit code. `started`, when
// given, is called once the application and its windows exist, before the event loop runs
// (benchmarks time the start-up through it).
int runQuintrel(int argc, char **argv, const std::function<void(Application &)> &started = nullptr);

// What the command protocol does in the running application that `application` points to once
// it exists. Commands can arrive while the windows are still being made; an open then waits
// for the application.
InstanceActions instanceActions(Application *const &application);
