/*
 * Runs the registered benchmarks between a program's optional hooks, then prints the figure table.
 */
#include "alternate.h"

#include <benchmark/benchmark.h>

int runBenchmarks(int argc, char **argv, const BenchmarkProgram &program)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows from argv.
    if (program.rejectUnknownArguments && benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (program.beforeRuns)
        program.beforeRuns();
    benchmark::RunSpecifiedBenchmarks();
    if (program.afterRuns)
        program.afterRuns();
    printFigureTable(argv[0]);
    benchmark::Shutdown();
    return 0;
}
