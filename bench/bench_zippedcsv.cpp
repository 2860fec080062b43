// Loading a zipped CSV log of about 100 MB of CSV text with 1, 2 and 8 parsing threads, as MB/s
// of CSV text: the whole load (extraction and parsing into a converted file), the parse alone
// (also of rows whose times go back, left for LogFile to sort), the whole open through LogFile, and
// the extraction alone as the part no thread count changes.
//
// The log is a simulated session with extra channels, generated once per run into a temporary
// folder, once with each encryption.

#include "logfile/logfile.h"
#include "logfile/logopenerror.h"
#include "logfile/zippedcsv/zippedcsvlog.h"
#include "logfile/zippedcsv/zipreader.h"
#include "sessiongen/zippedcsvwriter.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr double targetCsvBytes = 100e6;

struct GeneratedLog
{
    QString path;
    QByteArray csv;
};

QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

GeneratedLog generate(ZipEncryption encryption, const QString &name)
{
    SessionOptions options;
    options.extraChannels = 40;
    // About 18 bytes of CSV per sample: full-precision values and empty cells.
    options.durationSeconds = targetCsvBytes / 18.0 / options.recordsPerSecond();
    GeneratedLog generated{workDir().filePath(name), {}};
    ZippedCsvOptions zip;
    zip.encryption = encryption;
    QString error;
    if (!ZippedCsvWriter::writeSession(generated.path, options, zip, nullptr, &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(generated.path),
                     qPrintable(error));
        std::exit(1);
    }
    ZipReader reader;
    if (!reader.open(generated.path, defaultZippedCsvPassword()) || !reader.openEntry() ||
        reader.readEntry(generated.csv) != ZipReader::ReadResult::Ok) {
        std::fprintf(stderr, "cannot read back %s\n", qPrintable(generated.path));
        std::exit(1);
    }
    std::fprintf(stderr, "%s: %.1f MB of CSV in %.1f MB of zip\n", qPrintable(generated.path),
                 generated.csv.size() / 1e6, QFile(generated.path).size() / 1e6);
    return generated;
}

// Argument 1 of a benchmark: 0 traditional encryption, 1 AES-256.
const GeneratedLog &generatedLog(int64_t encryption)
{
    static const GeneratedLog traditional =
        generate(ZipEncryption::Traditional, QStringLiteral("traditional.qlf"));
    if (encryption == 0)
        return traditional;
    static const GeneratedLog aes = generate(ZipEncryption::Aes256, QStringLiteral("aes.qlf"));
    return aes;
}

void reportCsvBytes(benchmark::State &state, const GeneratedLog &log)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * log.csv.size());
    state.counters["csv_MB"] = double(log.csv.size()) / 1e6;
}

// The whole load, as LogFile::open runs it, into a temporary file on disk.
void BM_Load(benchmark::State &state)
{
    const GeneratedLog &log = generatedLog(state.range(1));
    for (auto _ : state) {
        QFile source(log.path);
        QTemporaryFile temporary;
        if (!source.open(QIODevice::ReadOnly) || !temporary.open()) {
            state.SkipWithError("cannot open the files");
            return;
        }
        const int code = convertZippedCsvLog(source, temporary, {}, int(state.range(0)));
        if (code != LogOpenError::NoError || !temporary.flush()) {
            state.SkipWithError("conversion failed");
            return;
        }
        benchmark::DoNotOptimize(temporary.size());
    }
    reportCsvBytes(state, log);
}

// The same CSV with its second half of rows first: the times go back once, so the whole open
// includes LogFile's sort of the records.
const QByteArray &rotatedCsv()
{
    static const QByteArray rotated = [] {
        const QByteArray &csv = generatedLog(0).csv;
        const qsizetype data = csv.indexOf('\n', csv.indexOf('\n') + 1) + 1;
        const qsizetype middle = csv.indexOf('\n', data + (csv.size() - data) / 2) + 1;
        return csv.left(data) + csv.mid(middle) + csv.mid(data, middle - data);
    }();
    return rotated;
}

// The rotated CSV as a zipped CSV log, written once.
const QString &rotatedLogPath()
{
    static const QString path = [] {
        const QString file = workDir().filePath(QStringLiteral("rotated.qlf"));
        QString error;
        if (!ZippedCsvWriter::writeArchive(file, rotatedCsv(), {}, &error)) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(file), qPrintable(error));
            std::exit(1);
        }
        return file;
    }();
    return path;
}

// The whole open as the application runs it: the conversion, then LogFile's mapping, its sort
// where the records are out of order, and its sweep. Argument: 0 times only go forward, 1 times
// go back.
void BM_Open(benchmark::State &state)
{
    const GeneratedLog &log = generatedLog(0);
    const QString &path = state.range(0) == 0 ? log.path : rotatedLogPath();
    for (auto _ : state) {
        LogFile file;
        if (file.open(path) != LogOpenError::NoError) {
            state.SkipWithError("open failed");
            return;
        }
        benchmark::DoNotOptimize(file.recordCount());
    }
    reportCsvBytes(state, log);
}

// The parse alone, into memory. Argument 1: 0 times only go forward, 1 times go back.
void BM_Parse(benchmark::State &state)
{
    const GeneratedLog &log = generatedLog(0);
    const QByteArray &csv = state.range(1) == 0 ? log.csv : rotatedCsv();
    QByteArray records;
    for (auto _ : state) {
        records.resize(0);
        QBuffer buffer(&records);
        buffer.open(QIODevice::WriteOnly);
        QDataStream out(&buffer);
        if (parseCsvRecords(csv, {}, out, int(state.range(0))) != LogOpenError::NoError) {
            state.SkipWithError("parse failed");
            return;
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.counters["records_M"] = double(records.size()) / 18 / 1e6;
    reportCsvBytes(state, log);
}

// Decryption and decompression of the entry alone: the part no thread count changes.
void BM_Extract(benchmark::State &state)
{
    const GeneratedLog &log = generatedLog(state.range(0));
    for (auto _ : state) {
        ZipReader reader;
        QByteArray csv;
        if (!reader.open(log.path, defaultZippedCsvPassword()) || !reader.openEntry() ||
            reader.readEntry(csv) != ZipReader::ReadResult::Ok) {
            state.SkipWithError("extraction failed");
            return;
        }
        benchmark::DoNotOptimize(csv.data());
    }
    reportCsvBytes(state, log);
}

} // namespace

BENCHMARK(BM_Load)
    ->ArgNames({"threads", "aes"})
    ->ArgsProduct({{1, 2, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Parse)
    ->ArgNames({"threads", "back"})
    ->ArgsProduct({{1, 2, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Open)->ArgName("back")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Extract)->ArgName("aes")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
