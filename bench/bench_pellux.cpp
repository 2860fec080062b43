// Converting logs of the foreign logger format ("TVLOG1.0"), for each body compression: the
// conversion into a new temporary file as LogFile::open runs it, the same into memory, and as the
// baseline the body's decompression alone. Speeds are in bytes of decompressed body per second.
// The conversion into a file is also set against a second baseline: as many bytes as it writes,
// written alone to a new temporary file.
//
// The logs hold about ten million records of a simulated session with 40 extra channels and are
// generated once per run into a temporary folder.

#include "logfile/pellux/pelluxlog.h"
#include "logfile/streamdecoder.h"
#include "sessiongen/pelluxwriter.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr qint64 targetRecords = 10'000'000;

struct GeneratedLog
{
    QString path;
    quint64 records = 0;
    quint64 bodyBytes = 0;
};

QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

const GeneratedLog &generatedLog(quint8 compression)
{
    static std::map<quint8, GeneratedLog> logs;
    auto found = logs.find(compression);
    if (found != logs.end())
        return found->second;
    SessionOptions options;
    options.extraChannels = 40;
    options.durationSeconds = double(targetRecords) / options.recordsPerSecond();
    PelluxWriterOptions writerOptions;
    writerOptions.compression = compression;
    writerOptions.checksumEvery = 1000;
    GeneratedLog log{workDir().filePath(QStringLiteral("session-%1.tvlog").arg(compression)), 0, 0};
    SessionSummary summary;
    QString error;
    if (!writePelluxSession(log.path, options, writerOptions, &summary, &error, &log.bodyBytes)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(log.path), qPrintable(error));
        std::exit(1);
    }
    log.records = summary.records;
    return logs.emplace(compression, log).first->second;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Seconds per decompression of each body, for the ratios; NaN until measured in this run.
std::map<quint8, double> decompressSeconds;

void report(benchmark::State &state, const GeneratedLog &log, quint8 compression, double total)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(log.bodyBytes));
    state.counters["records_M"] = double(log.records) / 1e6;
    state.counters["body_MB"] = double(log.bodyBytes) / 1e6;
    state.counters["file_MB"] = double(QFile(log.path).size()) / 1e6;
    const auto baseline = decompressSeconds.find(compression);
    if (baseline != decompressSeconds.end() && total > 0)
        state.counters["x_decompress"] = total / double(state.iterations()) / baseline->second;
}

// The baseline: the body decompressed into a reused window, with no parsing and no output.
void BM_DecompressOnly(benchmark::State &state)
{
    const quint8 compression = quint8(state.range(0));
    const GeneratedLog &log = generatedLog(compression);
    QFile file(log.path);
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("cannot read the log");
        return;
    }
    const QByteArray bytes = file.readAll();
    const char *body = bytes.constData() + 32;
    const size_t bodySize = size_t(bytes.size() - 32);
    std::vector<char> window(4 * 1024 * 1024, 1);
    const std::unique_ptr<StreamDecoder> decoder = StreamDecoder::create(
        compression == PelluxCompression::Zstd ? StreamDecoder::Format::Zstandard
                                               : StreamDecoder::Format::Lz4Frame);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        size_t decoded = 0;
        bool whole = true;
        if (compression == PelluxCompression::None) {
            for (size_t at = 0; at < bodySize; at += window.size()) {
                const size_t n = std::min(window.size(), bodySize - at);
                std::memcpy(window.data(), body + at, n);
                decoded += n;
            }
        } else {
            decoder->reset();
            whole = decoder->decodeAll(body, bodySize, window.data(), window.size(),
                                       [&decoded](const char *, size_t n) {
                                           decoded += n;
                                           return true;
                                       });
        }
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        benchmark::DoNotOptimize(window.data());
        if (!whole || decoded != log.bodyBytes) {
            state.SkipWithError("the body did not decompress to its full size");
            return;
        }
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    decompressSeconds[compression] = total / double(state.iterations());
    report(state, log, compression, 0);
}

// Seconds to write the converted bytes of the LZ4 log alone; NaN until measured in this run.
double writeSeconds = std::nan("");

// The second baseline: the bytes a conversion writes (18 for each record), written to a new
// temporary file in blocks of the size the conversion writes them in.
void BM_WriteOnly(benchmark::State &state)
{
    const GeneratedLog &log = generatedLog(PelluxCompression::Lz4);
    const qint64 bytes = qint64(log.records) * 18;
    const std::vector<char> block(size_t(PelluxConversionOptions().sliceRecords) * 18, 1);
    double total = 0;
    for (auto _ : state) {
        QTemporaryFile target;
        if (!target.open()) {
            state.SkipWithError("cannot open a temporary file");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        bool written = true;
        for (qint64 done = 0; written && done < bytes; done += qint64(block.size())) {
            const qint64 size = std::min<qint64>(qint64(block.size()), bytes - done);
            written = target.write(block.data(), size) == size;
        }
        written = written && target.flush();
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        if (!written) {
            state.SkipWithError("cannot write the temporary file");
            return;
        }
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    writeSeconds = total / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["written_MB"] = double(bytes) / 1e6;
}

// What LogFile::open runs: from the log file into a new temporary file.
void BM_ConvertToTemporaryFile(benchmark::State &state)
{
    const quint8 compression = quint8(state.range(0));
    const GeneratedLog &log = generatedLog(compression);
    double total = 0;
    for (auto _ : state) {
        QFile source(log.path);
        QTemporaryFile target;
        if (!source.open(QIODevice::ReadOnly) || !target.open()) {
            state.SkipWithError("cannot open the files");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const int code = convertPelluxLog(source, target);
        const bool flushed = target.flush();
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        if (code != 0 || !flushed) {
            state.SkipWithError("conversion failed");
            return;
        }
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    report(state, log, compression, total);
    if (!std::isnan(writeSeconds))
        state.counters["x_write"] = total / double(state.iterations()) / writeSeconds;
}

// The same into memory that is already allocated: the parser and decoder without file writes.
void BM_ConvertToMemory(benchmark::State &state)
{
    const quint8 compression = quint8(state.range(0));
    const GeneratedLog &log = generatedLog(compression);
    QFile file(log.path);
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("cannot read the log");
        return;
    }
    QBuffer source;
    source.setData(file.readAll());
    source.open(QIODevice::ReadOnly);
    QByteArray converted;
    converted.reserve(qsizetype(log.records) * 18 + (1 << 20));
    QBuffer target(&converted);
    target.open(QIODevice::ReadWrite);
    // One untimed run, so that the output's pages are in place before the timed ones.
    if (convertPelluxLog(source, target) != 0) {
        state.SkipWithError("conversion failed");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        target.seek(0);
        const auto start = std::chrono::steady_clock::now();
        const int code = convertPelluxLog(source, target);
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        if (code != 0) {
            state.SkipWithError("conversion failed");
            return;
        }
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    report(state, log, compression, total);
}

void compressions(benchmark::internal::Benchmark *b)
{
    b->ArgName("compression");
    for (const int c : {PelluxCompression::None, PelluxCompression::Lz4, PelluxCompression::Zstd})
        b->Arg(c);
}

BENCHMARK(BM_DecompressOnly)
    ->Apply(compressions)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK(BM_WriteOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_ConvertToTemporaryFile)
    ->Apply(compressions)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK(BM_ConvertToMemory)
    ->Apply(compressions)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("nproc", std::to_string(QThread::idealThreadCount()));
    benchmark::AddCustomContext("compression", "0 none, 1 LZ4 frame, 2 Zstandard");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
