// Opening and reading a large device log: the open (conversion, ordering and the indexing
// sweep) against its floor, alternated; the same open with its records in the converted file
// rather than held in memory; the conversion on all cores against the streaming decoder; the
// log with its records shuffled against the sorted one; the peak memory of an open, also on a
// machine whose cores are all busy; and the lookups and queries the plots run on an open log.
//
// The logs hold about ten million records (about 180 MB converted) and are generated once per
// run into a temporary folder.

#include "alternate.h"
#include "benchlogs.h"
#include "freshmemory.h"
#include "logfile/devicelog/devicelogconverter.h"
#include "logfile/devicelog/parallelbodydecoder.h"
#include "logfile/headerframe.h"
#include "logfile/logfile.h"
#include "logfile/logfilequery.h"
#include "logfile/logmessage.h"
#include "logfile/logopenerror.h"
#include "logfile/recordsort.h"
#include "openpeak.h"

#include <benchmark/benchmark.h>

#include <QDataStream>
#include <QFile>
#include <QTemporaryFile>
#include <QtGlobal>

#include <lz4.h>
#include <lz4frame.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr qint64 targetRecords = 10'000'000;

const GeneratedLog &sortedLog()
{
    static const GeneratedLog log = generateSessionLog(QStringLiteral("sorted.qlo"), targetRecords);
    return log;
}

// About 50 million records (about 900 MB converted), made only when a benchmark asks for it.
const GeneratedLog &largeSortedLog()
{
    static const GeneratedLog log =
        generateSessionLog(QStringLiteral("sorted-large.qlo"), 5 * targetRecords);
    return log;
}

DeviceLogDamage shuffled()
{
    DeviceLogDamage damage;
    damage.shuffle = true;
    return damage;
}

const GeneratedLog &shuffledLog()
{
    static const GeneratedLog log =
        generateSessionLog(QStringLiteral("shuffled.qlo"), targetRecords, shuffled());
    return log;
}

double recordBytes(const GeneratedLog &log)
{
    return double(log.records) * LogMessage::recordSize;
}

// Times one open and returns its seconds, or a negative value when the log does not open.
// `holdingBudget` as LogFile::setHoldingBudget takes it.
double timeOpen(const QString &path, qint64 holdingBudget = -1)
{
    LogFile log;
    log.setHoldingBudget(holdingBudget);
    const double start = wallSeconds();
    const LogOpenError::Code code = log.open(path);
    const double elapsed = wallSeconds() - start;
    // Unmapping and deleting the converted file happen outside the timed part.
    return code == LogOpenError::NoError ? elapsed : -1;
}

// The floor of an open: the device log's LZ4 blocks decoded on all usable cores into fresh
// memory made the cheapest way (huge pages or a populated mapping, whichever is faster in the
// round), then one pass on all cores that reads every record (its time and marker). Each thread
// reads its share of the source in pieces of a few hundred KiB into a buffer of its own, which
// costs less than reading through a mapping of the file; where the blocks lie and where each
// decodes to are found before. No converted file, no index.
class OpenFloor
{
public:
    explicit OpenFloor(const GeneratedLog &log) : m_file(log.path)
    {
        if (!m_file.open(QIODevice::ReadOnly)) {
            error = "cannot read the log";
            return;
        }
        const QByteArray bytes = m_file.readAll();
        const auto *begin = reinterpret_cast<const uchar *>(bytes.constData());
        const HeaderFrameInfo frame = parseHeaderFrame(begin, begin + bytes.size());
        const uchar *body = frame.headerEnd;
        size_t headerSize = size_t(begin + bytes.size() - body);
        LZ4F_dctx *context = nullptr;
        LZ4F_frameInfo_t info = LZ4F_INIT_FRAMEINFO;
        if (!body || LZ4F_isError(LZ4F_createDecompressionContext(&context, LZ4F_VERSION)) ||
            LZ4F_isError(LZ4F_getFrameInfo(context, &info, body, &headerSize)) ||
            info.blockMode != LZ4F_blockIndependent) {
            LZ4F_freeDecompressionContext(context);
            error = "not a frame of independent blocks";
            return;
        }
        LZ4F_freeDecompressionContext(context);
        const size_t blockChecksum = info.blockChecksumFlag ? 4 : 0;
        for (const uchar *p = body + headerSize; p + 4 <= begin + bytes.size();) {
            quint32 word;
            std::memcpy(&word, p, 4);
            p += 4;
            if (word == 0)
                break;
            m_blocks.push_back(
                {size_t(p - begin), int(word & 0x7fffffff), (word & 0x80000000u) != 0});
            p += (word & 0x7fffffff) + blockChecksum;
        }
        // Pieces of whole blocks, each read at once.
        for (size_t b = 0; b < m_blocks.size();) {
            Piece piece{m_blocks[b].offset, 0, b, b};
            while (piece.lastBlock < m_blocks.size() &&
                   (piece.lastBlock == b || m_blocks[piece.lastBlock].offset +
                                                    size_t(m_blocks[piece.lastBlock].size) -
                                                    piece.offset <=
                                                pieceBytes))
                ++piece.lastBlock;
            const Block &last = m_blocks[piece.lastBlock - 1];
            piece.length = last.offset + size_t(last.size) - piece.offset;
            m_longestPiece = std::max(m_longestPiece, piece.length);
            m_pieces.push_back(piece);
            b = piece.lastBlock;
        }
        // Where each block's output goes, from one decode before timing.
        std::vector<char> out(size_t(recordBytes(log)) + (4 << 20));
        size_t at = 0;
        for (Block &b : m_blocks) {
            b.decodedAt = at;
            const char *data = bytes.constData() + b.offset;
            at += b.stored ? size_t(b.size)
                           : size_t(LZ4_decompress_safe(data, out.data() + at, b.size, 4 << 20));
        }
        decoded = at;
        if (decoded != size_t(recordBytes(log)))
            error = "the body does not hold the records the generator wrote";
    }

    // One decode and pass; the seconds taken, or a negative value on failure.
    double run()
    {
        return secondsOnCheapestFreshMemory(decoded, [&](char *out) {
            std::atomic<bool> read{true};
            inParallel(m_pieces.size(), [&](size_t first, size_t last, size_t) {
                const auto buffer = std::make_unique_for_overwrite<char[]>(m_longestPiece);
                for (size_t p = first; p < last; ++p) {
                    const Piece &piece = m_pieces[p];
                    if (pread(m_file.handle(), buffer.get(), piece.length, off_t(piece.offset)) !=
                        ssize_t(piece.length)) {
                        read = false;
                        return;
                    }
                    for (size_t i = piece.firstBlock; i < piece.lastBlock; ++i) {
                        const Block &b = m_blocks[i];
                        const char *data = buffer.get() + (b.offset - piece.offset);
                        if (b.stored)
                            std::memcpy(out + b.decodedAt, data, size_t(b.size));
                        else
                            LZ4_decompress_safe(data, out + b.decodedAt, b.size, 4 << 20);
                    }
                }
            });
            if (!read)
                return false;
            std::vector<quint64> sums(size_t(threads), 0);
            const size_t records = decoded / LogMessage::recordSize;
            inParallel(records, [&](size_t first, size_t last, size_t thread) {
                quint64 sum = 0;
                for (size_t i = first; i < last; ++i) {
                    const auto *r = reinterpret_cast<const uchar *>(out) + i * 18;
                    sum += recordTimestamp(r) + r[0];
                }
                sums[thread] = sum;
            });
            quint64 check = 0;
            for (quint64 v : sums)
                check += v;
            benchmark::DoNotOptimize(check);
            return true;
        });
    }

    const char *error = nullptr;
    size_t decoded = 0;
    // The cores the open may use.
    const int threads = usableCores();

private:
    struct Block
    {
        size_t offset; // in the file
        int size;
        bool stored;
        size_t decodedAt = 0;
    };
    // Consecutive blocks read at once: [firstBlock, lastBlock).
    struct Piece
    {
        size_t offset;
        size_t length;
        size_t firstBlock, lastBlock;
    };
    static constexpr size_t pieceBytes = 256 * 1024;

    template <typename Work> void inParallel(size_t count, const Work &work) const
    {
        std::vector<std::jthread> pool;
        for (int t = 1; t < threads; ++t)
            pool.emplace_back(
                [&, t] { work(count * t / threads, count * (t + 1) / threads, size_t(t)); });
        work(0, count / threads, 0);
    }

    QFile m_file;
    std::vector<Block> m_blocks;
    std::vector<Piece> m_pieces;
    size_t m_longestPiece = 0;
};

std::string millions(const GeneratedLog &log)
{
    return formatFigure(double(log.records) / 1e6) + " M records";
}

// Opens of a sorted log against its floor, alternated: the open's speed in records and its time
// against the floor's.
void BM_OpenAgainstFloor(benchmark::State &state)
{
    const GeneratedLog &log = state.range(0) > 10 ? largeSortedLog() : sortedLog();
    OpenFloor floor(log);
    if (floor.error) {
        state.SkipWithError(floor.error);
        return;
    }
    const Rounds rounds = alternate(state, {[&] { return timeOpen(log.path); },
                                            [&] {
                                                return floor.run();
                                            }});
    if (rounds.failed)
        return;
    const std::string name = "device-log open, sorted, " + millions(log);
    reportFigure(name + ", records", Target::atLeast(1.5, "GB/s"),
                 rounds.rate(0, recordBytes(log) / 1e9));
    reportFigure(name + " / floor", Target::atMost(2, "x"), rounds.ratio());
    state.SetBytesProcessed(int64_t(state.iterations() * recordBytes(log)));
    state.counters["threads"] = floor.threads;
    state.counters["open_ms"] = rounds.of(0).median * 1e3;
    state.counters["floor_ms"] = rounds.of(1).median * 1e3;
    state.counters["x_floor"] = rounds.ratio().median;
}
BENCHMARK(BM_OpenAgainstFloor)
    ->ArgName("Mrecords")
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// The same open with its records converted into the temporary file (holding budget 0) against
// the open that holds them in memory: what the pages of a new file cost.
void BM_RecordsInFileAgainstHeld(benchmark::State &state)
{
    const GeneratedLog &log = sortedLog();
    const Rounds rounds = alternate(state, {[&] { return timeOpen(log.path, 0); },
                                            [&] {
                                                return timeOpen(log.path);
                                            }});
    if (rounds.failed)
        return;
    reportFigure("device-log open, sorted, records in the file / held in memory", Target::none("x"),
                 rounds.ratio());
    state.SetBytesProcessed(int64_t(state.iterations() * recordBytes(log)));
    state.counters["held_ms"] = rounds.of(1).median * 1e3;
    state.counters["x_held"] = rounds.ratio().median;
}
BENCHMARK(BM_RecordsInFileAgainstHeld)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// Converts the device log into a temporary file, its body decoded by the streaming decoder or
// on all cores, and returns the seconds taken, or a negative value on failure. Creating the
// temporary file and deleting it afterwards are not timed.
double timeConversion(const QString &path, bool parallel)
{
    QFile source(path);
    QTemporaryFile temporary;
    if (!source.open(QIODevice::ReadOnly) || !temporary.open())
        return -1;
    const double start = wallSeconds();
    QDataStream in(&source);
    QDataStream out(&temporary);
    ConversionReport report;
    LogOpenError::Code code = DeviceLogConverter::convertDeviceLogHeader(in, out);
    if (code == LogOpenError::NoError && parallel) {
        const auto decoded = decodeBodyInParallel(source, temporary, report);
        code = decoded ? *decoded : LogOpenError::IoError;
    } else if (code == LogOpenError::NoError) {
        code = DeviceLogConverter().decompressDeviceLogBody(in, out, report).code;
    }
    if (!temporary.flush())
        code = LogOpenError::IoError;
    const double elapsed = wallSeconds() - start;
    return code == LogOpenError::NoError ? elapsed : -1;
}

// The conversion of the sorted log into a file on all cores against the streaming decoder's.
void BM_ConvertParallelAgainstStreaming(benchmark::State &state)
{
    const GeneratedLog &log = sortedLog();
    const Rounds rounds = alternate(state, {[&] { return timeConversion(log.path, true); },
                                            [&] {
                                                return timeConversion(log.path, false);
                                            }});
    if (rounds.failed)
        return;
    reportFigure("device-log conversion into a file, all cores / streaming decoder",
                 Target::none("x"), rounds.ratio());
    state.SetBytesProcessed(int64_t(state.iterations() * recordBytes(log)));
    state.counters["streaming_ms"] = rounds.of(1).median * 1e3;
    state.counters["x_streaming"] = rounds.ratio().median;
}
BENCHMARK(BM_ConvertParallelAgainstStreaming)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// Opens of the shuffled log against opens of the sorted one, alternated.
void BM_ShuffledAgainstSorted(benchmark::State &state)
{
    const Rounds rounds = alternate(state, {[&] { return timeOpen(shuffledLog().path); },
                                            [&] {
                                                return timeOpen(sortedLog().path);
                                            }});
    if (rounds.failed)
        return;
    reportFigure("device-log open, shuffled / sorted", Target::none("x"), rounds.ratio());
    state.SetBytesProcessed(int64_t(state.iterations() * recordBytes(shuffledLog())));
    state.counters["sorted_ms"] = rounds.of(1).median * 1e3;
    state.counters["x_sorted"] = rounds.ratio().median;
}
BENCHMARK(BM_ShuffledAgainstSorted)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Every usable core kept busy while it lives: a machine loaded by other work.
class BusyCores
{
public:
    BusyCores()
    {
        for (int i = 0; i < usableCores(); ++i)
            m_threads.emplace_back([this] {
                quint64 x = 1;
                while (!m_stop.load(std::memory_order_relaxed))
                    benchmark::DoNotOptimize(x = x * 6364136223846793005ull + 1);
            });
    }
    ~BusyCores() { m_stop = true; }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::jthread> m_threads;
};

// Peak resident memory of one open, measured in a fresh process (this program run again): the
// increase of VmHWM over the VmRSS just before the open, the high-water mark having been reset
// through clear_refs; against the records and index the open keeps. Loaded: while every usable
// core is kept busy by this process, so that the staging, the sort and the release of pages
// overlap as they do on a busy machine.
void BM_OpenPeakMemory(benchmark::State &state)
{
    const bool shuffled = state.range(0) != 0;
    const bool loaded = state.range(1) != 0;
    const GeneratedLog &log = shuffled ? shuffledLog() : sortedLog();
    std::vector<double> ratios, peaks;
    OpenPeak report;
    for (auto _ : state) {
        {
            std::optional<BusyCores> busy;
            if (loaded)
                busy.emplace();
            report = peakOfOneOpen(log.path);
        }
        if (!report.measured()) {
            state.SkipWithError("the open in the child failed or /proc/self/status is unreadable");
            return;
        }
        const double keptMB = recordBytes(log) / 1e6 + double(report.indexBytes) / 1e6;
        peaks.push_back(report.peakMB());
        ratios.push_back(report.peakMB() / keptMB);
    }
    reportFigure(std::string("peak memory of a ") + (shuffled ? "shuffled" : "sorted") +
                     " device-log open" + (loaded ? ", all cores busy" : "") + " / records + index",
                 Target::atMost(1.3, "x"), spreadOf(ratios));
    state.counters["peak_MB"] = spreadOf(peaks).median;
    state.counters["records_MB"] = recordBytes(log) / 1e6;
    state.counters["index_MB"] = double(report.indexBytes) / 1e6;
    state.counters["x_records_index"] = spreadOf(ratios).median;
    state.counters["resident_after_MB"] = report.residentAfterMB();
}
BENCHMARK(BM_OpenPeakMemory)
    ->ArgNames({"shuffled", "loaded"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Random times inside the log, drawn once so that every lookup benchmark sees the same ones.
const std::vector<quint64> &randomTimes()
{
    static const std::vector<quint64> times = [] {
        const LogFile &log = openOnce(sortedLog());
        std::mt19937_64 random(7);
        std::uniform_int_distribution<quint64> pick(log.firstRecordTimestamp(),
                                                    log.lastRecordTimestamp());
        std::vector<quint64> t(4096);
        for (quint64 &x : t)
            x = pick(random);
        return t;
    }();
    return times;
}

void BM_FindMessageAtTime(benchmark::State &state)
{
    const LogFile &log = openOnce(sortedLog());
    const std::vector<quint64> &times = randomTimes();
    size_t i = 0;
    qint64 found = 0;
    for (auto _ : state) {
        const uchar *position = nullptr;
        const LogMessage m = log.findMessageAtTime(times[i++ & (times.size() - 1)], position);
        found += m.isValid();
        benchmark::DoNotOptimize(position);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["found"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_FindMessageAtTime)->Unit(benchmark::kNanosecond);

// Each call: a random channel (fast, slow or event) at a random time, in that time's bucket.
template <bool next> void BM_FindNeighbour(benchmark::State &state)
{
    const LogFile &log = openOnce(sortedLog());
    const std::vector<quint64> &times = randomTimes();
    const QList<TorvakId> ids = log.channelIds();
    std::vector<std::pair<TorvakId, double>> calls(times.size());
    std::mt19937 random(11);
    for (size_t k = 0; k < calls.size(); ++k)
        calls[k] = {ids[qsizetype(random() % quint32(ids.size()))], double(times[k])};
    size_t i = 0;
    qint64 found = 0;
    for (auto _ : state) {
        const auto &[id, t] = calls[i++ & (calls.size() - 1)];
        const int bucket = log.timeBucket(t).index;
        const LogFile::SampleValue v =
            next ? log.findNextMessage(id, bucket, t) : log.findPreviousMessage(id, bucket, t);
        found += v.has_value();
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["found"] = double(found) / double(state.iterations());
    state.counters["channels"] = double(ids.size());
}
BENCHMARK(BM_FindNeighbour<true>)->Name("BM_FindNextMessage")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindNeighbour<false>)->Name("BM_FindPreviousMessage")->Unit(benchmark::kMicrosecond);

// The whole log through a query that keeps ten channels, as a plot of ten channels reads it.
void BM_QueryTenChannels(benchmark::State &state)
{
    const LogFile &log = openOnce(sortedLog());
    const QList<TorvakId> ids = log.channelIds();
    // Raw ids, compared with the record's raw id as it is decoded.
    std::array<quint32, 10> wanted{};
    for (size_t k = 0; k < wanted.size(); ++k)
        wanted[k] = ids[qsizetype(k * size_t(ids.size()) / wanted.size())].raw();
    const LogFileQuery::Filter filter = [wanted](const LogMessage &m) {
        return std::find(wanted.begin(), wanted.end(), m.id()) != wanted.end();
    };
    qint64 accepted = 0;
    for (auto _ : state) {
        LogFileQuery query(&log, double(log.firstRecordTimestamp()),
                           double(log.lastRecordTimestamp()), filter);
        accepted = 0;
        double sum = 0;
        for (const LogMessage &m : query) {
            sum += m.value();
            ++accepted;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * log.messageCount());
    state.SetBytesProcessed(int64_t(state.iterations()) * log.messageCount() *
                            LogMessage::recordSize);
    state.counters["accepted_M"] = double(accepted) / 1e6;
}
BENCHMARK(BM_QueryTenChannels)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    installQuietMessageHandler();
    if (int exitCode = 0; runsOneOpenForPeak(argc, argv, exitCode))
        return exitCode;
    return runBenchmarks(argc, argv);
}
