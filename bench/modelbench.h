#pragma once

// The start of the benchmarks of the log-data model on its own.

#include "alternate.h"
#include "benchlogs.h"
#include "logdata/logdatatypes.h"

#include <QCoreApplication>

#include <functional>

// Runs the benchmarks under a core application with the log-data types registered, the open's
// timings kept quiet and the channel database out of play (it has no part in the figures).
// `end` runs once the table is printed, while the application still exists: the models the
// benchmarks kept go there.
inline int runModelBenchmarks(int argc, char **argv, const std::function<void()> &end)
{
    qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
    QCoreApplication app(argc, argv);
    installQuietMessageHandler();
    registerLogDataMetaTypes();
    const int exitCode = runBenchmarks(argc, argv, BenchmarkProgram().acceptUnknownArguments());
    end();
    return exitCode;
}
