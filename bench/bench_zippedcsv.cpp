// Loading a zipped CSV log of about 180 MB of CSV text with 1, 2 and 8 parsing threads, as MB/s
// of CSV text: the whole load (extraction and parsing into a converted file), the parse alone
// (also of rows whose times go back, left for LogFile to sort), the whole open through LogFile, and
// the extraction alone as the part no thread count changes.
//
// The floor of a load under traditional encryption is decrypting and inflating the same entry
// alone, one after the other, in memory, with the fastest inflater at hand; the loads report their
// time as a multiple of it ("x_floor"). The peak memory of one open is set against the records and
// index it leaves ("x_records_index").
//
// The log is a simulated session with extra channels, generated once per run into a temporary
// folder, once with each encryption.

#include "benchlogs.h"
#include "openpeak.h"

#include "logfile/logfile.h"
#include "logfile/logmessage.h"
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
#include <QtEndian>

#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr double targetCsvBytes = 180e6;

// A generated zipped CSV log and the CSV text inside it.
struct CsvLog
{
    QString path;
    QByteArray csv;
};

QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

CsvLog generate(ZipEncryption encryption, const QString &name)
{
    SessionOptions options;
    options.extraChannels = 40;
    // About 18 bytes of CSV per sample: full-precision values and empty cells.
    options.durationSeconds = targetCsvBytes / 18.0 / options.recordsPerSecond();
    CsvLog generated{workDir().filePath(name), {}};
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
const CsvLog &generatedLog(int64_t encryption)
{
    static const CsvLog traditional =
        generate(ZipEncryption::Traditional, QStringLiteral("traditional.qlf"));
    if (encryption == 0)
        return traditional;
    static const CsvLog aes = generate(ZipEncryption::Aes256, QStringLiteral("aes.qlf"));
    return aes;
}

void reportCsvBytes(benchmark::State &state, const CsvLog &log)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * log.csv.size());
    state.counters["csv_MB"] = double(log.csv.size()) / 1e6;
}

// The floor of a load under traditional encryption, measured by BM_Floor before the loads run.
struct Floor
{
    double decryptSeconds = std::numeric_limits<double>::quiet_NaN();
    double inflateSeconds = std::numeric_limits<double>::quiet_NaN();
    double seconds() const { return decryptSeconds + inflateSeconds; }
};
Floor traditionalFloor;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The whole load, as LogFile::open runs it, into a temporary file on disk.
void BM_Load(benchmark::State &state)
{
    const CsvLog &log = generatedLog(state.range(1));
    double fastest = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        QFile source(log.path);
        QTemporaryFile temporary;
        if (!source.open(QIODevice::ReadOnly) || !temporary.open()) {
            state.SkipWithError("cannot open the files");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const LogOpenError::Code code =
            convertZippedCsvLog(source, temporary, {}, int(state.range(0)));
        if (code != LogOpenError::NoError || !temporary.flush()) {
            state.SkipWithError("conversion failed");
            return;
        }
        const double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        fastest = std::min(fastest, seconds);
        benchmark::DoNotOptimize(temporary.size());
    }
    reportCsvBytes(state, log);
    state.counters["fastest_MB_s"] = double(log.csv.size()) / 1e6 / fastest;
    if (state.range(1) == 0 && !std::isnan(traditionalFloor.seconds()))
        state.counters["x_floor"] = fastest / traditionalFloor.seconds();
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
    const CsvLog &log = generatedLog(0);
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
    const CsvLog &log = generatedLog(0);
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

// The one entry of a generated archive as it lies in the file, encryption header included.
struct RawEntry
{
    QByteArray bytes;
    qint64 size = 0; // uncompressed
    quint32 crc = 0;
};

RawEntry rawEntry(const QString &path)
{
    RawEntry entry;
    const QByteArray file = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const auto *data = reinterpret_cast<const uchar *>(file.constData());
    // The writer leaves no archive comment: the end record is the last 22 bytes.
    const qsizetype end = file.size() - 22;
    if (end < 30 || qFromLittleEndian<quint32>(data + end) != 0x06054b50)
        return entry;
    const qsizetype central = qFromLittleEndian<quint32>(data + end + 16);
    const qint64 compressed = qFromLittleEndian<quint32>(data + central + 20);
    entry.size = qFromLittleEndian<quint32>(data + central + 24);
    entry.crc = qFromLittleEndian<quint32>(data + central + 16);
    const qsizetype local = qFromLittleEndian<quint32>(data + central + 42);
    const qsizetype begin = local + 30 + qFromLittleEndian<quint16>(data + local + 26) +
                            qFromLittleEndian<quint16>(data + local + 28);
    entry.bytes = file.mid(begin, compressed);
    return entry;
}

// Traditional PKWARE decryption in its plainest form: every byte waits for the keys the byte
// before it updated.
class TraditionalKeys
{
public:
    explicit TraditionalKeys(const QByteArray &password)
    {
        for (char c : password)
            update(uchar(c));
    }
    void decrypt(uchar *data, qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i) {
            const quint32 t = (m_keys[2] | 2) & 0xffff;
            data[i] ^= uchar((t * (t ^ 1)) >> 8);
            update(data[i]);
        }
    }

private:
    void update(uchar c)
    {
        m_keys[0] = (m_keys[0] >> 8) ^ quint32(m_table[(m_keys[0] ^ c) & 0xff]);
        m_keys[1] = (m_keys[1] + (m_keys[0] & 0xff)) * 134775813u + 1;
        m_keys[2] = (m_keys[2] >> 8) ^ quint32(m_table[(m_keys[2] ^ (m_keys[1] >> 24)) & 0xff]);
    }
    const z_crc_t *m_table = get_crc_table();
    quint32 m_keys[3] = {305419896u, 591751049u, 878082192u};
};

// The floor of a load under traditional encryption: the entry decrypted, then inflated by
// libdeflate into a buffer of its declared size, from memory; nothing is parsed or written.
// Reported as the fastest of the iterations, each part on its own.
void BM_Floor(benchmark::State &state)
{
    const CsvLog &log = generatedLog(0);
    const RawEntry entry = rawEntry(log.path);
    if (entry.bytes.size() < 12 || entry.size != log.csv.size()) {
        state.SkipWithError("unexpected archive layout");
        return;
    }
    QByteArray work(entry.bytes.size(), Qt::Uninitialized);
    QByteArray csv(entry.size, Qt::Uninitialized);
    libdeflate_decompressor *inflater = libdeflate_alloc_decompressor();
    Floor best{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(work.data(), entry.bytes.constData(), size_t(work.size()));
        TraditionalKeys keys(defaultZippedCsvPassword());
        keys.decrypt(reinterpret_cast<uchar *>(work.data()), work.size());
        const double decrypted = secondsSince(start);
        const auto inflateStart = std::chrono::steady_clock::now();
        size_t produced = 0;
        const libdeflate_result result =
            libdeflate_deflate_decompress(inflater, work.constData() + 12, size_t(work.size() - 12),
                                          csv.data(), size_t(csv.size()), &produced);
        const double inflated = secondsSince(inflateStart);
        if (result != LIBDEFLATE_SUCCESS || qint64(produced) != entry.size ||
            crc32(0, reinterpret_cast<const Bytef *>(csv.constData()), uInt(csv.size())) !=
                entry.crc) {
            state.SkipWithError("the entry does not decrypt and inflate to the CSV");
            break;
        }
        state.SetIterationTime(decrypted + inflated);
        best.decryptSeconds = std::min(best.decryptSeconds, decrypted);
        best.inflateSeconds = std::min(best.inflateSeconds, inflated);
    }
    libdeflate_free_decompressor(inflater);
    traditionalFloor = best;
    state.counters["decrypt_ns_per_byte"] = best.decryptSeconds * 1e9 / double(work.size());
    state.counters["inflate_MB_s"] = double(entry.size) / 1e6 / best.inflateSeconds;
    state.counters["zip_MB"] = double(entry.bytes.size()) / 1e6;
    reportCsvBytes(state, log);
}

// Decryption and decompression of the entry alone: the part no thread count changes.
void BM_Extract(benchmark::State &state)
{
    const CsvLog &log = generatedLog(state.range(0));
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

// Peak resident memory of one open of the traditional log through LogFile, in a fresh process:
// the rise of VmHWM over VmRSS just before the open, against the records and index the open
// keeps.
void BM_OpenPeakMemory(benchmark::State &state)
{
    const CsvLog &log = generatedLog(0);
    OpenPeak report;
    for (auto _ : state)
        report = peakOfOneOpen(log.path);
    if (!report.measured()) {
        state.SkipWithError("the open in the child failed or /proc/self/status is unreadable");
        return;
    }
    const double peakMB = report.peakMB();
    const double recordsMB = double(report.recordCount * LogMessage::recordSize) / 1e6;
    const double indexMB = double(report.indexBytes) / 1e6;
    state.counters["peak_MB"] = peakMB;
    state.counters["records_MB"] = recordsMB;
    state.counters["index_MB"] = indexMB;
    state.counters["x_records_index"] = peakMB / (recordsMB + indexMB);
}

} // namespace

// The floor is the fastest of a few runs of each part, so that one slow run does not raise the
// floor the loads are measured against.
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
// x_floor is the fastest of the runs against the floor: on a machine shared with other work, the
// fastest run is the one least disturbed.
BENCHMARK(BM_Load)
    ->ArgNames({"threads", "aes"})
    ->ArgsProduct({{1, 2, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_Parse)
    ->ArgNames({"threads", "back"})
    ->ArgsProduct({{1, 2, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Open)->ArgName("back")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Extract)->ArgName("aes")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    installQuietMessageHandler();
    if (int exitCode = 0; runsOneOpenForPeak(argc, argv, exitCode))
        return exitCode;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
