// Decoding and encoding of 18-byte log records, the innermost loop of every sweep and query.

#include "logfile/logmessage.h"
#include "sessiongen/sessionsimulator.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Records of a simulated session, serialized back to back as in a converted log.
const std::vector<uchar> &sessionRecords()
{
    // Built on the first call and kept, so the simulation runs once, before a timed loop starts,
    // and the three benchmarks work on the same bytes.
    static const std::vector<uchar> bytes = [] {
        SessionOptions options;
        options.durationSeconds = 1200;
        options.extraChannels = 10;
        std::vector<uchar> out;
        SessionSimulator(options).run([&](const LogMessage &m) {
            // The buffer grows before data() is read, because resize may move it. The record then
            // fills the new tail: for the third one, size is 54 and the write starts at 54 - 18 =
            // 36.
            out.resize(out.size() + LogMessage::recordSize);
            m.serialize(out.data() + out.size() - LogMessage::recordSize, LogMessage::recordSize);
            return true;
        });
        return out;
    }();
    return bytes;
}

void BM_DecodeRecords(benchmark::State &state)
{
    const std::vector<uchar> &bytes = sessionRecords();
    const size_t count = bytes.size() / LogMessage::recordSize;
    for (auto _ : state) {
        double sum = 0;
        // One message is reused for the whole pass, so its construction is not paid per record.
        LogMessage m;
        for (size_t i = 0; i < count; ++i) {
            m.deserialize(bytes.data() + i * LogMessage::recordSize);
            sum += m.value();
        }
        // Uses the sum, so the compiler cannot discard the decoding as dead work.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * count));
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeRecords)->Unit(benchmark::kMillisecond);

// Reads each timestamp straight from the record's bytes, without filling a LogMessage as
// BM_DecodeRecords does.
void BM_RecordTimestamps(benchmark::State &state)
{
    const std::vector<uchar> &bytes = sessionRecords();
    const size_t count = bytes.size() / LogMessage::recordSize;
    for (auto _ : state) {
        // XOR folds every timestamp into one value, so no read is redundant and nothing can
        // overflow.
        quint64 last = 0;
        for (size_t i = 0; i < count; ++i)
            last ^= recordTimestamp(bytes.data() + i * LogMessage::recordSize);
        benchmark::DoNotOptimize(last);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * count));
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(BM_RecordTimestamps)->Unit(benchmark::kMillisecond);

void BM_EncodeRecords(benchmark::State &state)
{
    const std::vector<uchar> &bytes = sessionRecords();
    const size_t count = bytes.size() / LogMessage::recordSize;
    // Decoded ahead of the timed loop, which then measures serialize alone.
    std::vector<LogMessage> messages;
    messages.reserve(count);
    for (size_t i = 0; i < count; ++i)
        messages.emplace_back(bytes.data() + i * LogMessage::recordSize);
    std::vector<uchar> out(bytes.size());
    for (auto _ : state) {
        for (size_t i = 0; i < count; ++i)
            messages[i].serialize(out.data() + i * LogMessage::recordSize, LogMessage::recordSize);
        // A compiler barrier for the writes to out, which nothing here reads back and the next
        // pass overwrites.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * count));
    state.SetBytesProcessed(int64_t(state.iterations() * out.size()));
}
BENCHMARK(BM_EncodeRecords)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
