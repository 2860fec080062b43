// Converting logs of the foreign logger format ("TVLOG1.0"), for each body compression: the
// conversion into a new temporary file as LogFile::open runs it, against its floor, alternated;
// and, for comparison, the same conversion into memory that is already allocated. Speeds are in
// bytes of decompressed body per second.
//
// The conversion decompresses the body on one thread and writes the records on another while
// the others parse. Its floor does the two on two threads side by side: the body decompressed
// into a window that is used again, and as many bytes as the conversion writes (18 for each
// record) written to a new temporary file in blocks of the size the conversion writes them in.
//
// The logs hold about ten million records of a simulated session with 40 extra channels and are
// generated once per run into a temporary folder.

#include "alternate.h"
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

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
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

const char *compressionName(quint8 compression)
{
    switch (compression) {
    case PelluxCompression::Lz4:
        return "LZ4";
    case PelluxCompression::Zstd:
        return "Zstandard";
    default:
        return "no compression";
    }
}

void report(benchmark::State &state, const GeneratedLog &log)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(log.bodyBytes));
    state.counters["records_M"] = double(log.records) / 1e6;
    state.counters["body_MB"] = double(log.bodyBytes) / 1e6;
    state.counters["file_MB"] = double(QFile(log.path).size()) / 1e6;
}

// The floor of a conversion: on one thread the body decompressed into a window that is used
// again, with no parsing; on another, the bytes the conversion writes written to a new temporary
// file. Seconds until both are done, or a negative value on failure.
class ConversionFloor
{
public:
    ConversionFloor(const GeneratedLog &log, quint8 compression)
        : m_log(log), m_compression(compression)
    {
        QFile file(log.path);
        if (file.open(QIODevice::ReadOnly))
            m_bytes = file.readAll();
    }

    double run()
    {
        QTemporaryFile target;
        if (m_bytes.size() < 32 || !target.open())
            return -1;
        const double start = wallSeconds();
        bool written = true;
        std::jthread writing([&] {
            const qint64 bytes = qint64(m_log.records) * 18;
            const std::vector<char> block(size_t(PelluxConversionOptions().sliceRecords) * 18, 1);
            for (qint64 done = 0; written && done < bytes; done += qint64(block.size())) {
                const qint64 size = std::min<qint64>(qint64(block.size()), bytes - done);
                written = ::write(target.handle(), block.data(), size_t(size)) == size;
            }
        });
        const bool decompressed = decompress();
        writing.join();
        const double elapsed = wallSeconds() - start;
        return decompressed && written ? elapsed : -1;
    }

private:
    bool decompress()
    {
        const char *body = m_bytes.constData() + 32;
        const size_t bodySize = size_t(m_bytes.size() - 32);
        std::vector<char> window(size_t(PelluxConversionOptions().window));
        size_t decoded = 0;
        if (m_compression == PelluxCompression::None) {
            for (size_t at = 0; at < bodySize; at += window.size()) {
                const size_t n = std::min(window.size(), bodySize - at);
                std::memcpy(window.data(), body + at, n);
                decoded += n;
            }
        } else {
            const std::unique_ptr<StreamDecoder> decoder = StreamDecoder::create(
                m_compression == PelluxCompression::Zstd ? StreamDecoder::Format::Zstandard
                                                         : StreamDecoder::Format::Lz4Frame);
            if (!decoder->decodeAll(body, bodySize, window.data(), window.size(),
                                    [&decoded](const char *, size_t n) {
                                        decoded += n;
                                        return true;
                                    }))
                return false;
        }
        benchmark::DoNotOptimize(window.data());
        return decoded == m_log.bodyBytes;
    }

    const GeneratedLog &m_log;
    const quint8 m_compression;
    QByteArray m_bytes;
};

// What LogFile::open runs, from the log file into a new temporary file; seconds, or a negative
// value on failure. Creating and removing the temporary file are not timed.
double timeConversion(const GeneratedLog &log)
{
    QFile source(log.path);
    QTemporaryFile target;
    if (!source.open(QIODevice::ReadOnly) || !target.open())
        return -1;
    const double start = wallSeconds();
    const int code = convertPelluxLog(source, target);
    const bool flushed = target.flush();
    const double elapsed = wallSeconds() - start;
    return code == 0 && flushed ? elapsed : -1;
}

// The conversion against its floor, alternated.
void BM_ConvertAgainstFloor(benchmark::State &state)
{
    const quint8 compression = quint8(state.range(0));
    const GeneratedLog &log = generatedLog(compression);
    ConversionFloor floor(log, compression);
    const Rounds rounds = alternate(state, {[&] { return timeConversion(log); },
                                            [&] {
                                                return floor.run();
                                            }});
    if (rounds.failed)
        return;
    reportFigure(std::string("foreign-format conversion, ") + compressionName(compression) +
                     " / floor",
                 Target::none("x"), rounds.ratio());
    report(state, log);
    state.counters["floor_ms"] = rounds.of(1).median * 1e3;
    state.counters["x_floor"] = rounds.ratio().median;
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
    report(state, log);
    state.counters["ms"] = total / double(state.iterations()) * 1e3;
}

void compressions(benchmark::internal::Benchmark *b)
{
    b->ArgName("compression");
    for (const int c : {PelluxCompression::None, PelluxCompression::Lz4, PelluxCompression::Zstd})
        b->Arg(c);
}

BENCHMARK(BM_ConvertAgainstFloor)
    ->Apply(compressions)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(BM_ConvertToMemory)
    ->Apply(compressions)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv, BenchmarkProgram().acceptUnknownArguments().before([] {
        benchmark::AddCustomContext("nproc", std::to_string(QThread::idealThreadCount()));
        benchmark::AddCustomContext("compression", "0 none, 1 LZ4 frame, 2 Zstandard");
    }));
}
