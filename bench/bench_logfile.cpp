// Opening and reading a large device log: open (conversion, mapping, ordering and the indexing
// sweep) against decoding the LZ4 body alone, the conversion by the streaming decoder against
// the one on all cores, the same log with its records shuffled, the peak memory of an open,
// and the lookups and queries the plots run on an open log.
//
// The logs hold about ten million records (about 180 MB converted) and are generated once per
// run into a temporary folder.

#include "benchlogs.h"
#include "logfile/devicelog/devicelogconverter.h"
#include "logfile/devicelog/parallelbodydecoder.h"
#include "logfile/headerframe.h"
#include "logfile/logfile.h"
#include "logfile/logfilequery.h"
#include "logfile/logmessage.h"
#include "logfile/logopenerror.h"
#include "logfile/mappedfile.h"
#include "logfile/streamdecoder.h"
#include "openpeak.h"

#include <benchmark/benchmark.h>

#include <QDataStream>
#include <QFile>
#include <QTemporaryFile>
#include <QtGlobal>

#include <lz4.h>
#include <lz4frame.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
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

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Mean seconds per run of each measurement, for the ratios; NaN until measured in this run.
struct Figures
{
    double decodeSeconds = std::nan("");
    double floorSeconds = std::nan("");
    double sortedOpenSeconds = std::nan("");
    double shuffledOpenSeconds = std::nan("");
    double streamingConversionSeconds = std::nan("");
    double parallelConversionSeconds = std::nan("");
};
Figures figures;

// Times one open and returns its seconds, or a negative value when the log does not open.
double timeOpen(const QString &path)
{
    LogFile log;
    const auto start = std::chrono::steady_clock::now();
    const LogOpenError::Code code = log.open(path);
    const double elapsed = seconds(std::chrono::steady_clock::now() - start);
    // Unmapping and deleting the converted file happen outside the timed part.
    return code == LogOpenError::NoError ? elapsed : -1;
}

// The baseline: the device log's LZ4 body decoded in memory, with no file, mapping or sweep.
void BM_DecodeBodyOnly(benchmark::State &state)
{
    const GeneratedLog &log = sortedLog();
    QFile file(log.path);
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("cannot read the log");
        return;
    }
    const QByteArray bytes = file.readAll();
    const auto *begin = reinterpret_cast<const uchar *>(bytes.constData());
    const auto *end = begin + bytes.size();
    const HeaderFrameInfo frame = parseHeaderFrame(begin, end);
    if (frame.result != LogOpenError::NoError || !frame.headerEnd) {
        state.SkipWithError("unreadable header frame");
        return;
    }
    const auto *body = frame.headerEnd;
    const size_t bodySize = size_t(end - body);

    const std::unique_ptr<StreamDecoder> decoder =
        StreamDecoder::create(StreamDecoder::Format::Lz4Frame);
    if (!decoder) {
        state.SkipWithError("no LZ4 decoder");
        return;
    }
    // The whole decoded body, touched once before timing so no page faults are measured.
    std::vector<char> out(size_t(recordBytes(log)) + (1 << 20), 1);
    size_t decoded = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        decoder->reset();
        const std::ptrdiff_t n = decoder->decodeInto(body, bodySize, out.data(), out.size());
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        if (n < 0) {
            state.SkipWithError("LZ4 frame did not decode to its end");
            return;
        }
        decoded = size_t(n);
        state.SetIterationTime(elapsed);
        total += elapsed;
        benchmark::DoNotOptimize(out.data());
    }
    if (decoded != size_t(recordBytes(log))) {
        state.SkipWithError("the body does not hold the records the generator wrote");
        return;
    }
    figures.decodeSeconds = total / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(decoded));
    state.counters["records_M"] = double(log.records) / 1e6;
    state.counters["compressed_MB"] = double(bodySize) / 1e6;
}
BENCHMARK(BM_DecodeBodyOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The floor of an open: the device log's LZ4 blocks decoded on all cores into memory that is
// already touched, each thread decoding a contiguous share of the blocks, then one pass on all
// cores that reads every record (its time and marker). No file, no mapping, no index.
//
// Otherwise each run decodes into memory newly had from the system, as an open of a new log
// must, so that the first touch of every page is part of the floor (on a virtual machine it can
// cost more than the decoding): in pages of the usual size, or in huge pages where the system
// offers them. It is given back after the timing.
enum class FloorMemory { Touched, Fresh, FreshHugePages };

class DecodeFloor
{
public:
    explicit DecodeFloor(const GeneratedLog &log, FloorMemory memory = FloorMemory::Touched)
        : m_memory(memory)
    {
        QFile file(log.path);
        if (!file.open(QIODevice::ReadOnly)) {
            error = "cannot read the log";
            return;
        }
        m_bytes = file.readAll();
        const auto *begin = reinterpret_cast<const uchar *>(m_bytes.constData());
        const HeaderFrameInfo frame = parseHeaderFrame(begin, begin + m_bytes.size());
        const uchar *body = frame.headerEnd;
        size_t headerSize = size_t(begin + m_bytes.size() - body);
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
        for (const uchar *p = body + headerSize; p + 4 <= begin + m_bytes.size();) {
            quint32 word;
            std::memcpy(&word, p, 4);
            p += 4;
            if (word == 0)
                break;
            m_blocks.push_back({p, int(word & 0x7fffffff), (word & 0x80000000u) != 0});
            p += (word & 0x7fffffff) + blockChecksum;
        }
        // Where each block's output goes, from one decode before timing.
        m_out.assign(size_t(recordBytes(log)) + (4 << 20), 1);
        size_t at = 0;
        for (Block &b : m_blocks) {
            b.decodedAt = at;
            at += b.stored ? size_t(b.size)
                           : size_t(LZ4_decompress_safe(reinterpret_cast<const char *>(b.data),
                                                        m_out.data() + at, b.size, 4 << 20));
        }
        decoded = at;
        if (decoded != size_t(recordBytes(log)))
            error = "the body does not hold the records the generator wrote";
    }

    // One decode and pass; the seconds taken.
    double run()
    {
        std::unique_ptr<char[]> fresh;
        HugePageArray<char> freshHuge;
        const auto start = std::chrono::steady_clock::now();
        char *out = m_out.data();
        if (m_memory == FloorMemory::Fresh) {
            fresh = std::make_unique_for_overwrite<char[]>(m_out.size());
            out = fresh.get();
        } else if (m_memory == FloorMemory::FreshHugePages) {
            freshHuge = makeHugePageArray<char>(m_out.size());
            out = freshHuge.get();
        }
        inParallel(m_blocks.size(), [&](size_t first, size_t last, size_t) {
            for (size_t i = first; i < last; ++i) {
                const Block &b = m_blocks[i];
                if (b.stored)
                    std::memcpy(out + b.decodedAt, b.data, size_t(b.size));
                else
                    LZ4_decompress_safe(reinterpret_cast<const char *>(b.data), out + b.decodedAt,
                                        b.size, 4 << 20);
            }
        });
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
        const double elapsed = seconds(std::chrono::steady_clock::now() - start);
        for (quint64 v : sums)
            m_check += v;
        benchmark::DoNotOptimize(m_check);
        return elapsed;
    }

    const char *error = nullptr;
    size_t decoded = 0;
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));

private:
    struct Block
    {
        const uchar *data;
        int size;
        bool stored;
        size_t decodedAt = 0;
    };

    template <typename Work> void inParallel(size_t count, const Work &work) const
    {
        std::vector<std::jthread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back(
                [&, t] { work(count * t / threads, count * (t + 1) / threads, size_t(t)); });
    }

    const FloorMemory m_memory;
    QByteArray m_bytes;
    std::vector<Block> m_blocks;
    std::vector<char> m_out;
    quint64 m_check = 0;
};

void BM_ParallelDecodeFloor(benchmark::State &state)
{
    DecodeFloor floor(sortedLog());
    if (floor.error) {
        state.SkipWithError(floor.error);
        return;
    }
    double total = 0;
    for (auto _ : state) {
        const double elapsed = floor.run();
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    figures.floorSeconds = total / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(floor.decoded));
    state.counters["threads"] = floor.threads;
}
BENCHMARK(BM_ParallelDecodeFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Converts the device log into a temporary file, its body decoded by the streaming decoder or
// on all cores, and returns the seconds taken, or a negative value on failure. Creating the
// temporary file and deleting it afterwards are not timed.
double timeConversion(const QString &path, bool parallel)
{
    QFile source(path);
    QTemporaryFile temporary;
    if (!source.open(QIODevice::ReadOnly) || !temporary.open())
        return -1;
    const auto start = std::chrono::steady_clock::now();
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
    const double elapsed = seconds(std::chrono::steady_clock::now() - start);
    return code == LogOpenError::NoError ? elapsed : -1;
}

// The conversion of the sorted log, by the streaming decoder and on all cores in turn, each
// iteration starting with the other one, so that the load of a shared machine falls on both
// alike. The time is the parallel conversion's.
void BM_ConvertStreamingAndParallel(benchmark::State &state)
{
    const GeneratedLog &log = sortedLog();
    double streaming = 0, parallel = 0;
    bool parallelFirst = false;
    for (auto _ : state) {
        double s = 0, p = 0;
        for (bool runParallel : {parallelFirst, !parallelFirst})
            (runParallel ? p : s) = timeConversion(log.path, runParallel);
        parallelFirst = !parallelFirst;
        if (s < 0 || p < 0) {
            state.SkipWithError("conversion failed");
            return;
        }
        state.SetIterationTime(p);
        streaming += s;
        parallel += p;
    }
    const double n = double(state.iterations());
    figures.streamingConversionSeconds = streaming / n;
    figures.parallelConversionSeconds = parallel / n;
    state.SetBytesProcessed(int64_t(state.iterations() * recordBytes(log)));
    state.counters["streaming_ms"] = figures.streamingConversionSeconds * 1e3;
    state.counters["x_streaming"] = parallel / streaming;
}
BENCHMARK(BM_ConvertStreamingAndParallel)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);

// Times opens of one log; the mean seconds per open, or NaN when an open failed.
double timeOpens(benchmark::State &state, const GeneratedLog &log)
{
    double total = 0;
    for (auto _ : state) {
        const double elapsed = timeOpen(log.path);
        if (elapsed < 0) {
            state.SkipWithError("open failed");
            return std::nan("");
        }
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    state.SetBytesProcessed(int64_t(state.iterations() * recordBytes(log)));
    state.counters["records_M"] = double(log.records) / 1e6;
    return total / double(state.iterations());
}

void BM_OpenSorted(benchmark::State &state)
{
    figures.sortedOpenSeconds = timeOpens(state, sortedLog());
    if (!std::isnan(figures.decodeSeconds))
        state.counters["x_decode_only"] = figures.sortedOpenSeconds / figures.decodeSeconds;
    if (!std::isnan(figures.floorSeconds))
        state.counters["x_floor"] = figures.sortedOpenSeconds / figures.floorSeconds;
}
BENCHMARK(BM_OpenSorted)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_OpenShuffled(benchmark::State &state)
{
    figures.shuffledOpenSeconds = timeOpens(state, shuffledLog());
    if (!std::isnan(figures.sortedOpenSeconds))
        state.counters["x_sorted_open"] = figures.shuffledOpenSeconds / figures.sortedOpenSeconds;
}
BENCHMARK(BM_OpenShuffled)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// Opens of a log and runs of what it is held against, alternated, in the order measured.
struct AlternatedFigures
{
    const char *opened = "open + sweep, sorted";
    const char *beside = "floor beside it";
    const char *ratio = "open / floor";
    double records = 0;
    std::vector<double> opens, floors, ratios; // seconds; open over the run beside it
};
std::vector<AlternatedFigures> alternated;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? std::nan("") : v[v.size() / 2];
}

// Opens of `log` and runs of `other`, one after the other in each iteration, the order changing
// every iteration, so that the load of a shared machine falls on both alike. The time is the
// open's. False when an open failed.
template <typename Other>
bool alternate(benchmark::State &state, const GeneratedLog &log, const Other &other,
               AlternatedFigures &rounds)
{
    bool openFirst = true;
    for (auto _ : state) {
        double open = 0, beside = 0;
        for (bool runOpen : {openFirst, !openFirst})
            (runOpen ? open : beside) = runOpen ? timeOpen(log.path) : other();
        openFirst = !openFirst;
        if (open < 0 || beside < 0) {
            state.SkipWithError("open failed");
            return false;
        }
        rounds.opens.push_back(open);
        rounds.floors.push_back(beside);
        rounds.ratios.push_back(open / beside);
        state.SetIterationTime(open);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * recordBytes(log)));
    state.counters["records_M"] = double(log.records) / 1e6;
    state.counters["open_ms_median"] = median(rounds.opens) * 1e3;
    return true;
}

// Open + sweep of a sorted log against its floor (the parallel decode into touched memory, or
// into fresh memory (fresh:1) or fresh huge pages (fresh:2), and one pass), one after the other in
// each iteration, the order changing every iteration, so that the load of a shared machine falls on
// both alike. The time is the open's.
void BM_OpenAgainstFloor(benchmark::State &state)
{
    const int millions = int(state.range(0));
    const auto memory = FloorMemory(state.range(1));
    const GeneratedLog &log = millions > 10 ? largeSortedLog() : sortedLog();
    DecodeFloor floor(log, memory);
    if (floor.error) {
        state.SkipWithError(floor.error);
        return;
    }
    AlternatedFigures rounds;
    if (memory != FloorMemory::Touched) {
        rounds.beside = memory == FloorMemory::Fresh ? "floor, fresh memory" : "floor, fresh huge";
        rounds.ratio = "open / that floor";
    }
    rounds.records = double(log.records);
    if (!alternate(
            state, log, [&] { return floor.run(); }, rounds))
        return;
    state.counters["floor_ms_median"] = median(rounds.floors) * 1e3;
    state.counters["x_floor_median"] = median(rounds.ratios);
    alternated.push_back(std::move(rounds));
}
// Opens of the shuffled log against opens of the sorted one, alternated.
void BM_ShuffledAgainstSorted(benchmark::State &state)
{
    AlternatedFigures rounds;
    rounds.opened = "open + sweep, shuffled";
    rounds.beside = "sorted open beside it";
    rounds.ratio = "shuffled / sorted";
    const GeneratedLog &sorted = sortedLog();
    rounds.records = double(shuffledLog().records);
    if (!alternate(
            state, shuffledLog(), [&] { return timeOpen(sorted.path); }, rounds))
        return;
    state.counters["sorted_ms_median"] = median(rounds.floors) * 1e3;
    state.counters["x_sorted_median"] = median(rounds.ratios);
    alternated.push_back(std::move(rounds));
}
BENCHMARK(BM_ShuffledAgainstSorted)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

BENCHMARK(BM_OpenAgainstFloor)
    ->ArgNames({"Mrecords", "fresh"})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Args({10, 2})
    ->Args({50, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(7);

struct PeakFigures
{
    bool measured = false;
    double peakMB = 0, recordsMB = 0, indexMB = 0, mappedAfterMB = 0;
};
std::array<PeakFigures, 2> peaks;

// Peak resident memory of one open, measured in a fresh process (this program run again): the
// increase of VmHWM over the VmRSS just before the open, the high-water mark having been reset
// through clear_refs.
void BM_OpenPeakMemory(benchmark::State &state)
{
    const bool shuffled = state.range(0) != 0;
    const GeneratedLog &log = shuffled ? shuffledLog() : sortedLog();
    OpenPeak report;
    for (auto _ : state)
        report = peakOfOneOpen(log.path);
    if (!report.measured()) {
        state.SkipWithError("the open in the child failed or /proc/self/status is unreadable");
        return;
    }
    PeakFigures &p = peaks[shuffled ? 1 : 0];
    p.measured = true;
    p.peakMB = report.peakMB();
    p.recordsMB = recordBytes(log) / 1e6;
    p.indexMB = double(report.indexBytes) / 1e6;
    p.mappedAfterMB = report.residentAfterMB();
    state.counters["peak_MB"] = p.peakMB;
    state.counters["records_MB"] = p.recordsMB;
    state.counters["index_MB"] = p.indexMB;
    state.counters["x_records_index"] = p.peakMB / (p.recordsMB + p.indexMB);
    state.counters["resident_after_MB"] = p.mappedAfterMB;
}
BENCHMARK(BM_OpenPeakMemory)
    ->ArgName("shuffled")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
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

void printSummary()
{
    if (std::isnan(figures.decodeSeconds) && std::isnan(figures.sortedOpenSeconds) &&
        std::isnan(figures.parallelConversionSeconds) && std::isnan(figures.shuffledOpenSeconds) &&
        !peaks[0].measured && !peaks[1].measured && alternated.empty())
        return;
    auto gbps = [](double s) {
        return recordBytes(sortedLog()) / s / 1e9;
    };
    std::printf("\nSummary (%.2f M records, %.1f MB of 18-byte records):\n",
                double(sortedLog().records) / 1e6, recordBytes(sortedLog()) / 1e6);
    if (!std::isnan(figures.decodeSeconds))
        std::printf("  LZ4 body decode only (in memory):  %8.1f ms  %6.2f GB/s\n",
                    figures.decodeSeconds * 1e3, gbps(figures.decodeSeconds));
    if (!std::isnan(figures.sortedOpenSeconds))
        std::printf("  open + sweep, sorted:              %8.1f ms  %6.2f GB/s\n",
                    figures.sortedOpenSeconds * 1e3, gbps(figures.sortedOpenSeconds));
    if (!std::isnan(figures.decodeSeconds) && !std::isnan(figures.sortedOpenSeconds))
        std::printf("  open / decode-only time:           %8.2f x\n",
                    figures.sortedOpenSeconds / figures.decodeSeconds);
    if (!std::isnan(figures.parallelConversionSeconds))
        std::printf(
            "  conversion, streaming decoder:     %8.1f ms  %6.2f GB/s\n"
            "  conversion, on all cores:          %8.1f ms  %6.2f GB/s\n",
            figures.streamingConversionSeconds * 1e3, gbps(figures.streamingConversionSeconds),
            figures.parallelConversionSeconds * 1e3, gbps(figures.parallelConversionSeconds));
    if (!std::isnan(figures.floorSeconds))
        std::printf("  floor (parallel decode + a pass):  %8.1f ms  %6.2f GB/s\n",
                    figures.floorSeconds * 1e3, gbps(figures.floorSeconds));
    if (!std::isnan(figures.floorSeconds) && !std::isnan(figures.sortedOpenSeconds))
        std::printf("  open / floor time:                 %8.2f x\n",
                    figures.sortedOpenSeconds / figures.floorSeconds);
    if (!std::isnan(figures.shuffledOpenSeconds))
        std::printf("  open + sweep, shuffled:            %8.1f ms  %6.2f GB/s\n",
                    figures.shuffledOpenSeconds * 1e3, gbps(figures.shuffledOpenSeconds));
    if (!std::isnan(figures.shuffledOpenSeconds) && !std::isnan(figures.sortedOpenSeconds))
        std::printf("  shuffled / sorted open time:       %8.2f x\n",
                    figures.shuffledOpenSeconds / figures.sortedOpenSeconds);
    for (const AlternatedFigures &a : alternated) {
        const double bytes = a.records * LogMessage::recordSize;
        auto range = [](std::vector<double> v, double scale) {
            std::sort(v.begin(), v.end());
            return std::array<double, 3>{v.front() * scale, v[v.size() / 2] * scale,
                                         v.back() * scale};
        };
        const auto open = range(a.opens, 1e3), floor = range(a.floors, 1e3),
                   ratio = range(a.ratios, 1);
        std::printf("  alternated, %.1f M records (%.0f MB), %zu rounds, min / median / max:\n"
                    "    %-23s%7.1f / %7.1f / %7.1f ms  (%.2f / %.2f GB/s at min / median)\n"
                    "    %-23s%7.1f / %7.1f / %7.1f ms\n"
                    "    %-23s%7.2f / %7.2f / %7.2f x\n",
                    a.records / 1e6, bytes / 1e6, a.opens.size(), a.opened, open[0], open[1],
                    open[2], bytes / open[0] / 1e6, bytes / open[1] / 1e6, a.beside, floor[0],
                    floor[1], floor[2], a.ratio, ratio[0], ratio[1], ratio[2]);
    }
    for (size_t k = 0; k < peaks.size(); ++k) {
        const PeakFigures &p = peaks[k];
        if (!p.measured)
            continue;
        std::printf(
            "  peak RSS of one open, %s: %.1f MB = %.2f x (records %.1f MB + index %.1f MB);"
            " resident after open %.1f MB\n",
            k ? "shuffled" : "sorted  ", p.peakMB, p.peakMB / (p.recordsMB + p.indexMB),
            p.recordsMB, p.indexMB, p.mappedAfterMB);
    }
    if (peaks[0].measured || peaks[1].measured)
        std::printf(
            "  (peak RSS: one open in a fresh process (fork + exec of this program); its "
            "high-water\n"
            "   mark reset by writing 5 to /proc/self/clear_refs, then VmHWM after the open minus\n"
            "   VmRSS before it, from /proc/self/status. Index = bookmarks + per-channel record\n"
            "   numbers. MB = 10^6 bytes; Google Benchmark's G/s and M/s are binary.)\n");
}

} // namespace

int main(int argc, char **argv)
{
    installQuietMessageHandler();
    if (int exitCode = 0; runsOneOpenForPeak(argc, argv, exitCode))
        return exitCode;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    printSummary();
    benchmark::Shutdown();
    return 0;
}
