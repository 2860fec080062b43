// Loading a zipped CSV log of about 180 MB of CSV text: the whole open through LogFile (the
// conversion, the mapping and the sweep) against its floor, alternated, as MB/s of CSV text;
// the same log whose rows' times go back once (LogFile sorts its records); the conversion alone
// with 1, 2 and 8 parsing threads, the parse alone, and the extraction alone.
//
// The floor of an open under traditional encryption is the entry's bytes read in blocks and
// decrypted on one thread while another inflates them as they come and checks the text's CRC, as
// the open overlaps them; nothing is parsed or written. The peak memory of one open is set
// against the records and index it leaves.
//
// The log is a simulated session with extra channels, generated once per run into a temporary
// folder, once with each encryption.

#include "alternate.h"
#include "benchlogs.h"
#include "openpeak.h"

#include "logfile/handoff.h"
#include "logfile/logfile.h"
#include "logfile/logmessage.h"
#include "logfile/logopenerror.h"
#include "logfile/zippedcsv/zipentry.h"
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
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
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

// Where the one entry of a generated archive lies in the file, encryption header included.
struct RawEntry
{
    qint64 offset = -1;
    qint64 compressedSize = 0;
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
    entry.compressedSize = qFromLittleEndian<quint32>(data + central + 20);
    entry.size = qFromLittleEndian<quint32>(data + central + 24);
    entry.crc = qFromLittleEndian<quint32>(data + central + 16);
    const qsizetype local = qFromLittleEndian<quint32>(data + central + 42);
    entry.offset = local + 30 + qFromLittleEndian<quint16>(data + local + 26) +
                   qFromLittleEndian<quint16>(data + local + 28);
    return entry;
}

// The floor of the open of a log under traditional encryption: the entry read in blocks of the
// open's size and decrypted on one thread, while the calling thread inflates the blocks as they
// come (streamed: a whole-buffer inflater could not start before the last block) and checks the
// CRC of the text. The blocks and the inflated text go through a few buffers that are used again.
class OverlappedFloor
{
public:
    explicit OverlappedFloor(const CsvLog &log) : m_file(log.path), m_entry(rawEntry(log.path))
    {
        if (m_entry.offset < 0 || m_entry.size != log.csv.size() ||
            !m_file.open(QIODevice::ReadOnly))
            error = "unexpected archive layout";
        m_blockSize = std::clamp<qint64>(m_entry.compressedSize / 128, 64 * 1024, 1024 * 1024);
    }

    double run()
    {
        const double start = wallSeconds();
        Handoff<QByteArray> blocks(4);
        Handoff<QByteArray> spares(6);
        std::jthread decrypting([&] {
            TraditionalCipher cipher(defaultZippedCsvPassword());
            for (qint64 at = 0; at < m_entry.compressedSize; at += m_blockSize) {
                const qint64 size = std::min(m_blockSize, m_entry.compressedSize - at);
                QByteArray block = spares.tryPop().value_or(QByteArray());
                block.resize(size);
                if (pread(m_file.handle(), block.data(), size_t(size), m_entry.offset + at) != size)
                    break;
                cipher.decrypt(reinterpret_cast<uchar *>(block.data()), size);
                if (at == 0)
                    block.remove(0, ZipLocalEntry::encryptionHeaderSize);
                if (!blocks.push(std::move(block)))
                    break;
            }
            blocks.close();
        });
        z_stream z{};
        inflateInit2(&z, -MAX_WBITS);
        std::vector<char> out(256 * 1024);
        quint32 crc = 0;
        qint64 produced = 0;
        int result = Z_OK;
        while (const std::optional<QByteArray> block = blocks.pop()) {
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(block->constData()));
            z.avail_in = uInt(block->size());
            while (z.avail_in > 0 && result != Z_STREAM_END) {
                z.next_out = reinterpret_cast<Bytef *>(out.data());
                z.avail_out = uInt(out.size());
                result = inflate(&z, Z_NO_FLUSH);
                const size_t n = out.size() - z.avail_out;
                crc = quint32(libdeflate_crc32(crc, out.data(), n));
                produced += qint64(n);
                if (result != Z_OK && result != Z_STREAM_END)
                    break;
            }
            spares.offer(*block);
        }
        inflateEnd(&z);
        blocks.close();
        decrypting.join();
        const double seconds = wallSeconds() - start;
        return produced == m_entry.size && crc == m_entry.crc ? seconds : -1;
    }

    const char *error = nullptr;

private:
    QFile m_file;
    RawEntry m_entry;
    qint64 m_blockSize = 0;
};

// The whole open as the application runs it, against the floor, alternated. Argument: 0 times
// only go forward, 1 times go back (LogFile sorts the records).
void BM_OpenAgainstFloor(benchmark::State &state)
{
    const bool back = state.range(0) != 0;
    const CsvLog &log = generatedLog(0);
    const QString &path = back ? rotatedLogPath() : log.path;
    OverlappedFloor floor(log);
    if (floor.error) {
        state.SkipWithError(floor.error);
        return;
    }
    const auto open = [&] {
        LogFile file;
        const double start = wallSeconds();
        const int code = file.open(path);
        const double seconds = wallSeconds() - start;
        return code == LogOpenError::NoError ? seconds : -1;
    };
    const Rounds rounds = alternate(state, {open, [&] {
                                                return floor.run();
                                            }});
    if (rounds.failed)
        return;
    const std::string name = std::string("zipped-CSV open") + (back ? ", times going back" : "");
    reportFigure(name + ", CSV text", back ? Target::none("MB/s") : Target::atLeast(150, "MB/s"),
                 rounds.rate(0, double(log.csv.size()) / 1e6));
    reportFigure(name + " / overlapped floor", back ? Target::none("x") : Target::atMost(1.5, "x"),
                 rounds.ratio());
    reportCsvBytes(state, log);
    state.counters["floor_ms"] = rounds.of(1).median * 1e3;
    state.counters["x_floor"] = rounds.ratio().median;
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
    reportFigure("peak memory of a zipped-CSV open / records + index", Target::atMost(1.3, "x"),
                 spreadOf({peakMB / (recordsMB + indexMB)}));
}

} // namespace

BENCHMARK(BM_OpenAgainstFloor)
    ->ArgName("back")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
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
BENCHMARK(BM_Extract)->ArgName("aes")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    installQuietMessageHandler();
    if (int exitCode = 0; runsOneOpenForPeak(argc, argv, exitCode))
        return exitCode;
    return runBenchmarks(argc, argv);
}
