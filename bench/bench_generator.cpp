// Throughput of the session generator: the simulation alone, and simulation plus writing a
// device log (LZ4 frame) to disk. Benchmark inputs of tens of millions of records depend on it.

#include "sessiongen/sessionwriter.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Divides the wanted record count by the record rate: at 20,000 records a second, 1,000,000
// records would need 50 s. The rate is read after the channel count is set.
SessionOptions optionsFor(int64_t records)
{
    SessionOptions options;
    options.extraChannels = 40;
    options.durationSeconds = double(records) / options.recordsPerSecond();
    return options;
}

void BM_SimulateSession(benchmark::State &state)
{
    const SessionOptions options = optionsFor(state.range(0));
    quint64 records = 0;
    for (auto _ : state) {
        // The count comes from the run itself, since the duration only aims at the requested
        // number.
        records = SessionSimulator(options)
                      .run([](const LogMessage &m) {
                          benchmark::DoNotOptimize(m);
                          return true;
                      })
                      .records;
    }
    state.SetItemsProcessed(int64_t(state.iterations() * records));
    state.SetBytesProcessed(int64_t(state.iterations() * records * LogMessage::recordSize));
}
BENCHMARK(BM_SimulateSession)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_WriteDeviceLog(benchmark::State &state)
{
    const SessionOptions options = optionsFor(state.range(0));
    // Deleted with the log inside when the function returns, so the file size must be read before
    // then.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.qlo"));
    SessionSummary summary;
    for (auto _ : state) {
        if (!writeSessionLog(path, options, &summary)) {
            // SkipWithError only marks the run as failed; the return is what leaves the loop.
            state.SkipWithError("cannot write the log");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * summary.records));
    // Bytes are counted as uncompressed records, as in the simulation alone; file_MB gives the
    // size on disk.
    state.SetBytesProcessed(int64_t(state.iterations() * summary.records * LogMessage::recordSize));
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
}
// One pass per size, with no repeats to fill a minimum time.
BENCHMARK(BM_WriteDeviceLog)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
