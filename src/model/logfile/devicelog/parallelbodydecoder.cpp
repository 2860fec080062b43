#include "logfile/devicelog/parallelbodydecoder.h"

#include "logfile/devicelog/recordfilter.h"
#include "logfile/logmessage.h"
#include "logfile/mappedfile.h"
#include "logfile/paralleltasks.h"
#include "logfile/recordsort.h"
#include "logfile/recordsurvey.h"

#include <QFileDevice>
#include <QScopeGuard>
#include <QtDebug>
#include <QtEndian>

#include <lz4.h>
#include <lz4frame.h>
// Header-only: the checksums are computed inline.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include <cerrno>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr quint32 blockStoredFlag = 0x80000000u;
constexpr qint64 blockHeaderSize = 4;
constexpr qint64 checksumSize = 4;
// A run of blocks, decoded by one thread, is the blocks that start in its chunk of this many
// bytes of the frame (or of one largest block); it ends early where its blocks could decode to
// more than its thread's output has room for: runCapacity bytes, or one largest block, and less
// for a small frame. The room is only address space until a run decodes into it.
constexpr qint64 runInput = 256 * 1024;
// Runs decoded in place are longer: the threads then seldom write into the same huge page of
// the output, where all but one wait while that one makes the page. Their headers are found
// before their turn, so that longer runs do not hold the turns longer.
constexpr qint64 inPlaceRunInput = 1024 * 1024;
constexpr qint64 runCapacity = 16 * 1024 * 1024;
// A smaller frame is decoded on one thread.
constexpr qint64 smallestShared = 1024 * 1024;
// No LZ4 sequence decodes to more than 255 bytes per byte it takes, with a few bytes to spare
// per block, which its 4-byte header more than pays for: the most a frame can decode to is
// this many times its size. Only address space is set aside for it.
constexpr qint64 mostDecodedPerByte = 256;

// What the frame descriptor says about the blocks; only frames whose blocks are independent.
struct FrameHead
{
    qint64 size = 0; // of the descriptor
    qint64 maxBlockSize = 0;
    bool blockChecksum = false;
    bool contentChecksum = false;
    quint64 contentSize = 0; // 0 when the frame does not say
};

std::optional<FrameHead> readFrameHead(std::span<const uchar> bytes)
{
    LZ4F_dctx *context = nullptr;
    if (LZ4F_isError(LZ4F_createDecompressionContext(&context, LZ4F_VERSION)))
        return std::nullopt;
    LZ4F_frameInfo_t info = LZ4F_INIT_FRAMEINFO;
    size_t consumed = bytes.size();
    const size_t result = LZ4F_getFrameInfo(context, &info, bytes.data(), &consumed);
    LZ4F_freeDecompressionContext(context);
    if (LZ4F_isError(result) || info.frameType != LZ4F_frame ||
        info.blockMode != LZ4F_blockIndependent)
        return std::nullopt;
    FrameHead head;
    head.size = qint64(consumed);
    switch (info.blockSizeID) {
    case LZ4F_max256KB:
        head.maxBlockSize = 256 * 1024;
        break;
    case LZ4F_max1MB:
        head.maxBlockSize = 1024 * 1024;
        break;
    case LZ4F_max4MB:
        head.maxBlockSize = 4 * 1024 * 1024;
        break;
    default:
        head.maxBlockSize = 64 * 1024;
        break;
    }
    head.blockChecksum = info.blockChecksumFlag == LZ4F_blockChecksumEnabled;
    head.contentChecksum = info.contentChecksumFlag == LZ4F_contentChecksumEnabled;
    head.contentSize = info.contentSize;
    return head;
}

// One data block: where its bytes lie and how they are stored.
struct FrameBlock
{
    qint64 offset = 0; // of the block's data
    qint64 size = 0;
    bool stored = false;  // not compressed
    bool checked = false; // a block checksum follows the data
};

enum class FrameEnd { Open, Complete, Cut, Damaged };

struct BlockStep
{
    FrameEnd end = FrameEnd::Open;
    std::optional<FrameBlock> block;
    bool beyond = false; // the block does not lie wholly in the bytes, and the frame goes on
};

// Reads the block header at `pos` of `bytes` and moves past the block, or past the end mark.
// `atEnd` says that the frame ends with `bytes`: a block that runs past them is cut rather than
// beyond. A frame cut inside a stored block still gives the bytes that are there, as the
// streaming decoder copies them as they come.
BlockStep nextBlock(std::span<const uchar> bytes, bool atEnd, const FrameHead &head, qint64 &pos)
{
    BlockStep step;
    const qint64 size = qint64(bytes.size());
    if (size - pos < blockHeaderSize) {
        if (atEnd)
            step.end = FrameEnd::Cut;
        else
            step.beyond = true;
        return step;
    }
    const quint32 word = qFromLittleEndian<quint32>(bytes.data() + pos);
    if (word == 0) {
        step.end = FrameEnd::Complete;
        pos += blockHeaderSize;
        return step;
    }
    FrameBlock block;
    block.offset = pos + blockHeaderSize;
    block.size = qint64(word & ~blockStoredFlag);
    block.stored = (word & blockStoredFlag) != 0;
    block.checked = head.blockChecksum;
    if (block.size > head.maxBlockSize) {
        step.end = FrameEnd::Damaged;
        return step;
    }
    const qint64 length = block.size + (block.checked ? checksumSize : 0);
    if (size - block.offset < length) {
        if (!atEnd) {
            step.beyond = true;
            return step;
        }
        step.end = FrameEnd::Cut;
        if (block.stored) {
            block.size = std::min(block.size, size - block.offset);
            block.checked = false;
            step.block = block;
            pos = size;
        }
        return step;
    }
    pos = block.offset + length;
    step.block = block;
    return step;
}

// One block decoded into `room` bytes at `to`. A stored block is copied whole even where its
// checksum is wrong, as the streaming decoder copies it; a compressed one whose checksum is
// wrong is not decoded. `length` is -1 where the block is damaged or needs more room.
struct DecodedBlock
{
    qint64 length = 0;
    bool checksumFails = false;
};

DecodedBlock decodeBlock(const uchar *data, const FrameBlock &block, char *to, qint64 room)
{
    DecodedBlock decoded;
    decoded.checksumFails = block.checked && XXH32(data, size_t(block.size), 0) !=
                                                 qFromLittleEndian<quint32>(data + block.size);
    if (block.stored) {
        if (block.size > room) {
            decoded.length = -1;
            return decoded;
        }
        std::memcpy(to, data, size_t(block.size));
        decoded.length = block.size;
    } else if (!decoded.checksumFails) {
        decoded.length = LZ4_decompress_safe(reinterpret_cast<const char *>(data), to,
                                             int(block.size), int(room));
    }
    return decoded;
}

// Reads up to `length` bytes at `offset`; fewer only at the file's end or on an error.
qint64 readAt(int fd, uchar *data, qint64 length, qint64 offset)
{
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = pread(fd, data + done, size_t(length - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

// Lets the runs through a stage one at a time, in their order. A turn usually comes within
// microseconds, sooner than a thread put to sleep wakes up again (on a virtual machine the
// wake-up alone takes tens of microseconds, and every run waits for the one before): a thread
// waits for its turn awake for a while before it sleeps, and a thread whose turn ends wakes
// sleepers only when there are any.
class Turns
{
public:
    void await(int run)
    {
        const auto awakeUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
        for (int spin = 1; m_next.load(std::memory_order_acquire) != run; ++spin) {
            if (spin % 64 == 0 && std::chrono::steady_clock::now() > awakeUntil) {
                sleepUntil(run);
                return;
            }
            relax();
        }
    }
    void pass()
    {
        // Sequentially consistent with the sleepers' count: either a sleeper counted itself
        // before this reads the count, or it reads the new turn before it sleeps.
        m_next.fetch_add(1, std::memory_order_seq_cst);
        if (m_sleepers.load(std::memory_order_seq_cst) > 0)
            m_next.notify_all();
    }

private:
    void sleepUntil(int run)
    {
        m_sleepers.fetch_add(1, std::memory_order_seq_cst);
        for (int next; (next = m_next.load(std::memory_order_seq_cst)) != run;)
            m_next.wait(next, std::memory_order_acquire);
        m_sleepers.fetch_sub(1, std::memory_order_relaxed);
    }
    static void relax()
    {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }

    std::atomic<int> m_next{0};
    std::atomic<int> m_sleepers{0};
};

// The frame as runs read it. The frame is cut into chunks of chunkSize bytes, and run r is the
// blocks that start in chunk r; a thread reads a run's window, its chunk with room for a block
// that starts at its very end, side by side with the other threads, and walks the block headers
// in the run's turn, from where the run before ended.
struct FrameSource
{
    FrameSource(int fd, qint64 start, qint64 size, const FrameHead &frameHead,
                qint64 input = runInput)
        : source(fd), frameStart(start), frameSize(size), head(frameHead),
          chunkSize(std::max(input, head.maxBlockSize + blockHeaderSize + checksumSize)),
          inputSize(
              std::min(chunkSize + head.maxBlockSize + blockHeaderSize + checksumSize, frameSize))
    {}

    qint64 windowStart(int run) const { return head.size + qint64(run) * chunkSize; }

    // Reads run r's window into `input`: its length, or 0 where it could not be read whole (it
    // is read again in the turn, where a short read ends the frame).
    qint64 readWindow(int run, uchar *input) const
    {
        const qint64 start = windowStart(run);
        if (start >= frameSize)
            return 0;
        const qint64 wanted = std::min(inputSize, frameSize - start);
        const qint64 got = readAt(source, input, wanted, frameStart + start);
        return got < wanted ? 0 : got;
    }

    // Where the bytes of a run that starts at frame offset `begin` lie in `input`: in the
    // window read ahead where it holds `begin`, or read here (a run before stopped early, or
    // the window could not be read whole).
    struct RunStart
    {
        qint64 offset = 0; // in `input`
        qint64 length = 0;
        bool atEnd = false; // the frame ends with these bytes
    };
    RunStart locate(uchar *input, qint64 begin, int run, qint64 windowLength) const
    {
        RunStart start;
        const qint64 window = windowStart(run);
        if (begin >= window && begin < window + windowLength) {
            start.offset = begin - window;
            start.length = windowLength - start.offset;
            start.atEnd = window + windowLength == frameSize;
        } else {
            const qint64 wanted = std::min(inputSize, frameSize - begin);
            start.length = readAt(source, input, wanted, frameStart + begin);
            // A source that ends early, or cannot be read, ends the frame there.
            start.atEnd = begin + start.length == frameSize || start.length < wanted;
        }
        return start;
    }

    // Walks run r's block headers in `bytes` (frame offset `begin` on) up to the first block
    // that starts past the run's chunk, or up to the block `fits` refuses, or the frame's end:
    // the bytes the run takes. `end` is set where the frame's end mark, a cut or damage is found;
    // after the end mark, `checksum` is the content checksum, where the frame has one.
    template <typename Fits>
    qint64 walk(std::span<const uchar> bytes, bool atEnd, qint64 begin, int run, FrameEnd &end,
                std::optional<quint32> &checksum, Fits &&fits) const
    {
        const qint64 chunkEnd = windowStart(run) + chunkSize;
        qint64 pos = 0;
        for (;;) {
            const qint64 at = pos;
            if (at > 0 && begin + at >= chunkEnd)
                break;
            const BlockStep step = nextBlock(bytes, atEnd, head, pos);
            if (step.block && !fits(*step.block)) {
                pos = at;
                break;
            }
            if (step.beyond)
                break;
            if (step.end != FrameEnd::Open) {
                end = step.end;
                if (end == FrameEnd::Complete && head.contentChecksum)
                    checksum = contentChecksum(bytes, pos, begin + pos);
                break;
            }
        }
        return pos;
    }

    // The checksum after the end mark, from the run's bytes when it was read with them.
    std::optional<quint32> contentChecksum(std::span<const uchar> bytes, qint64 pos,
                                           qint64 frameOffset) const
    {
        uchar checksum[checksumSize];
        if (qint64(bytes.size()) - pos >= checksumSize)
            std::memcpy(checksum, bytes.data() + pos, checksumSize);
        else if (frameSize - frameOffset < checksumSize ||
                 readAt(source, checksum, checksumSize, frameStart + frameOffset) != checksumSize)
            return std::nullopt;
        return qFromLittleEndian<quint32>(checksum);
    }

    const int source;
    const qint64 frameStart;
    const qint64 frameSize;
    const FrameHead head;
    const qint64 chunkSize;
    const qint64 inputSize;
};

// The frame is cut into chunks, and each run is the blocks that start in its chunk. Each
// thread takes the next run: it reads the run's chunk, with room for a block that starts at its
// end, side by side with the other threads; in the run's turn it walks the block headers from
// where the run before ended to the first block past the chunk, which is where the next run
// starts (logs are written in blocks of a few KB, so the headers cannot be read apart from the
// blocks); then it decodes the blocks into scratch of its own; then, again in the run's turns,
// the run takes its place in the converted file, where it is copied in side by side with the
// others, through a mapping of the file (or written, where the file cannot be mapped or has no
// room for the mapping's next window). Only the header walk and the placing are taken in turn,
// and the threads never hold more than one run each.
//
// The content checksum must see every decoded byte in order, on one thread. While every record
// carries its marker and goes through a mapping, the placed records are the decoded bytes
// themselves: a thread of its own hashes them where they were placed, trailing the copies, and
// no run waits for it. From the first run where that stops being so, each run is hashed in its
// turn instead, once the trailing thread has caught up.
class ParallelBodyDecoder
{
public:
    // With a staging budget, records that are out of order where they start are staged in
    // memory rather than copied into the file (see staged()), as far as the budget goes: they are
    // to be sorted into the file anyway. With a holding budget, records in order where they
    // start are held in memory as the converted records (see held()), as far as it goes.
    ParallelBodyDecoder(int source, qint64 frameStart, qint64 frameSize, const FrameHead &head,
                        int output, qint64 bodyStart, qint64 stagingBudget, qint64 holdingBudget)
        : m_frame(source, frameStart, frameSize, head), m_output(output), m_bodyStart(bodyStart),
          // A small frame gets room for 64 times its size, which holds its runs whole but for
          // the most compressible; runs are cut to fit the room in any case.
          m_outputSize(std::clamp(frameSize * 64, head.maxBlockSize,
                                  std::max(runCapacity, head.maxBlockSize))),
          m_nextBegin(head.size), m_mostDecoded(frameSize * mostDecodedPerByte + head.maxBlockSize),
          m_stagingBudget(stagingBudget), m_holdingBudget(holdingBudget),
          m_region(std::make_shared<MappedFileRegion>(output, bodyStart, m_mostDecoded)),
          m_copies(m_region->mapped())
    {}

    // `progress` is called on this thread with the frame bytes done.
    void run(int threads, const std::function<void(qint64)> &progress)
    {
        // All scratch is allocated here, before any thread starts: a thread that took a run
        // must let it through every turn, or the runs after it would wait for ever. The
        // output is touched only as far as a run decodes.
        threads = std::max(threads, 1);
        m_scratch.resize(size_t(threads));
        for (Scratch &scratch : m_scratch) {
            scratch.input = std::make_unique_for_overwrite<uchar[]>(size_t(m_frame.inputSize));
            scratch.output = std::make_unique_for_overwrite<char[]>(
                size_t(m_outputSize + LogMessage::recordSize));
        }
        XXH32_reset(&m_checksum, 0);
        m_trailing = m_frame.head.contentChecksum && m_copies;
        std::jthread hasher;
        if (m_trailing) {
            m_placed.reserve(size_t(m_frame.frameSize / m_frame.chunkSize + threads + 2));
            hasher = std::jthread([this] { hashPlacedRuns(); });
        }
        // Should the decoding throw, the trailing thread stops before it is joined.
        const auto stopHasher = qScopeGuard([this] {
            const std::lock_guard lock(m_trail);
            m_hashBefore = std::min(m_hashBefore, 0);
            m_trailChanged.notify_all();
        });
        if (progress)
            progress(0);
        runTasks(threads, [&](int worker) { work(worker, worker == 0 ? progress : nullptr); });
        const QByteArrayView rest = m_records.remainder();
        if (m_trailing) {
            // Every placed run hashed, then the bytes of a record the body ended inside of.
            stopTrailing(m_placedRuns);
            XXH32_update(&m_checksum, rest.data(), size_t(rest.size()));
        }
        if (m_region->staged()) {
            char *place = nullptr;
            if (m_copies && !m_writeFailed &&
                (rest.isEmpty() || (place = m_region->reserve(rest.size())))) {
                // Every record is staged or held: the file ends after the header.
                if (place)
                    std::memcpy(place, rest.data(), size_t(rest.size()));
                m_written += rest.size();
                return;
            }
            // The records staged before the budget ran out go into the gap that the runs
            // written after them left at the file's start.
            const qint64 staged = m_region->end() - m_region->begin();
            const qint64 done =
                writeAt(m_output, m_region->fileStart() + m_region->begin(), staged, m_bodyStart);
            if (done < staged)
                writeFailedAt(done);
            m_region->release();
        }
        if (m_writeFailed) {
            // Runs after the one that failed may have been written: the file keeps only what
            // lies before the failure, as if the writes had stopped there, in order.
            m_written = m_failedAt;
            if (::ftruncate(m_output, m_bodyStart + m_written) != 0)
                qWarning() << "LogConverter: the converted file cannot be cut after a failed write";
        } else {
            if (writeAll(m_output, rest.data(), rest.size(), m_bodyStart + m_written))
                m_written += rest.size();
            else
                m_writeFailed = true;
            // The mapping reserved the file's blocks ahead of the records, in large windows (and
            // a reservation that failed part way may have grown the file all the same): blocks
            // past the records would read as records.
            if (::ftruncate(m_output, m_bodyStart + m_written) != 0)
                m_writeFailed = true;
        }
    }

    // What the streaming decoder would have said.
    LogOpenError::Code code() const
    {
        if (const LogOpenError::Code fault = frameFault(); fault != LogOpenError::NoError)
            return fault;
        return contentChecksumFails() ? LogOpenError::DecompressionFailed : LogOpenError::NoError;
    }
    // The code is DecompressionFailed for the content checksum alone: every block was decoded.
    bool contentChecksumMismatch() const
    {
        return frameFault() == LogOpenError::NoError && contentChecksumFails();
    }
    // Bytes written after the converted header.
    qint64 written() const { return m_written; }
    qint64 skippedRecords() const { return m_skipped; }
    // The mapping the records were copied through; the reader checks how far it reaches.
    std::shared_ptr<MappedFileRegion> mapping() const
    {
        return m_region->staged() ? nullptr : m_region;
    }
    // Every record, where they were all staged; null where the file holds them.
    std::shared_ptr<MappedFileRegion> staged() const
    {
        return !m_holding && m_region->staged() && m_region->fileStart() ? m_region : nullptr;
    }
    // The same where they were all held.
    std::shared_ptr<MappedFileRegion> held() const
    {
        return m_holding && m_region->staged() && m_region->fileStart() ? m_region : nullptr;
    }

private:
    // What ended the frame before its content checksum could be compared. The checksum may
    // have been read by a run after one that stopped at damage, so it counts only when
    // nothing else went wrong.
    LogOpenError::Code frameFault() const
    {
        if (m_writeFailed)
            return LogOpenError::IoError;
        if (m_damaged || m_end == FrameEnd::Damaged)
            return LogOpenError::DecompressionFailed;
        if (m_end == FrameEnd::Cut)
            return LogOpenError::IoError;
        if (m_frame.head.contentSize != 0 && quint64(m_decoded) != m_frame.head.contentSize)
            return LogOpenError::DecompressionFailed;
        if (m_frame.head.contentChecksum && !m_contentChecksum)
            return LogOpenError::IoError;
        return LogOpenError::NoError;
    }
    bool contentChecksumFails() const
    {
        return m_frame.head.contentChecksum && m_contentChecksum &&
               XXH32_digest(&m_checksum) != *m_contentChecksum;
    }

    struct Scratch
    {
        std::unique_ptr<uchar[]> input;
        std::unique_ptr<char[]> output; // recordSize bytes of room before the decoded bytes
    };

    // A run's bytes in a thread's input: whole blocks, but for a stored block the frame was cut
    // inside of, and possibly the end mark.
    struct Run
    {
        qint64 end = 0; // in the frame
        qint64 length = 0;
        qint64 offset = 0; // of its first byte in the thread's input
        bool atEnd = false;
    };

    struct Decoded
    {
        qint64 length = 0;
        bool damaged = false;
    };

    void work(int worker, const std::function<void(qint64)> &progress)
    {
        Scratch &scratch = m_scratch[size_t(worker)];
        char *const out = scratch.output.get() + LogMessage::recordSize;
        for (;;) {
            const int r = m_nextRun.fetch_add(1, std::memory_order_relaxed);
            // The run's chunk is read side by side with the others: the blocks that start in
            // it, and the last of them whole, lie in the window read here.
            const qint64 windowLength = m_stopped.load(std::memory_order_relaxed)
                                            ? 0
                                            : m_frame.readWindow(r, scratch.input.get());
            m_readTurns.await(r);
            const Run run = takeRun(scratch.input.get(), r, windowLength);
            m_readTurns.pass();
            const Decoded decoded = decodeRun(scratch.input.get() + run.offset, run, out);
            // Where the markers are, looked at here so that the run's turn need not.
            const quint32 marked = RecordFilter::markedPhases(out, decoded.length);

            m_writeTurns.await(r);
            m_decoded += decoded.length;
            // Nothing after a damaged block or a failed write is written.
            std::pair<const char *, qint64> kept{nullptr, 0};
            const qint64 offset = m_written;
            char *place = nullptr;
            bool trailed = false; // the trailing thread hashes the run where it is placed
            if (!m_stopped.load(std::memory_order_relaxed) && run.length > 0) {
                // The decoded bytes, after those of a record the run before ended inside of.
                const qint64 carried = m_records.remainder().size();
                if (m_frame.head.contentChecksum && (!m_trailing || !m_records.allMarked(marked))) {
                    // The filter may leave records out, which the checksum covers.
                    if (m_trailing) {
                        stopTrailing(r);
                        const QByteArrayView carry = m_records.remainder();
                        XXH32_update(&m_checksum, carry.data(), size_t(carry.size()));
                    }
                    XXH32_update(&m_checksum, out, size_t(decoded.length));
                }
                kept = m_records.filter(out, decoded.length, m_skipped, marked);
                if (r == 0)
                    chooseOutput(kept);
                // Once the mapping cannot grow, the rest is written: a full disk then ends
                // the records exactly where the file stopped taking them.
                if (m_copies && kept.second > 0 && !(place = m_region->reserve(kept.second)))
                    m_copies = false;
                if (m_trailing && !place && kept.second > 0) {
                    // Every record kept, but not where the trailing thread reads: the carried
                    // bytes went before the run's own, which are as they were decoded.
                    stopTrailing(r);
                    XXH32_update(&m_checksum, kept.first, size_t(carried + decoded.length));
                }
                trailed = m_trailing;
                if (trailed)
                    placeRun(r, offset + kept.second, kept.second == 0);
                m_written += kept.second;
                m_placedThrough.store(run.end, std::memory_order_relaxed);
                m_damaged = decoded.damaged;
                if (m_damaged)
                    m_stopped.store(true, std::memory_order_relaxed);
            }
            m_writeTurns.pass();
            // The run's place in the file was set in its turn: the copies and writes themselves
            // go side by side, each from its own thread's scratch, which is not touched again
            // before.
            if (place) {
                std::memcpy(place, kept.first, size_t(kept.second));
                if (trailed)
                    runCopied(r);
            } else if (kept.second > 0) {
                const qint64 done =
                    writeAt(m_output, kept.first, kept.second, m_bodyStart + offset);
                if (done < kept.second)
                    writeFailedAt(offset + done);
            }
            // A run with nothing in it comes after the frame's end, or after the decoding
            // stopped: so do all runs after it.
            if (run.length == 0)
                return;
            // The whole decoding's progress, not this thread's run: the other threads may be far
            // ahead of it.
            if (progress)
                progress(m_placedThrough.load(std::memory_order_relaxed));
        }
    }

    // The trailing thread: hashes the placed runs in order, each once it has been copied in,
    // until told to stop before a run.
    void hashPlacedRuns()
    {
        qint64 hashed = 0;
        int next = 0;
        std::unique_lock lock(m_trail);
        for (;;) {
            m_trailChanged.wait(lock, [&] {
                return next >= m_hashBefore ||
                       (size_t(next) < m_placed.size() && m_placed[size_t(next)].copied);
            });
            if (next >= m_hashBefore)
                break;
            const qint64 end = m_placed[size_t(next)].end;
            // Placed in the first run's turn, and not moved since.
            const uchar *const records = m_region->fileStart() + m_bodyStart;
            lock.unlock();
            XXH32_update(&m_checksum, records + hashed, size_t(end - hashed));
            hashed = end;
            ++next;
            lock.lock();
        }
        m_trailDone = true;
        m_trailChanged.notify_all();
    }

    // In run r's turn: where the records of the runs up to r end in the output, and whether they
    // are there already (nothing to copy).
    void placeRun(int r, qint64 end, bool copied)
    {
        const std::lock_guard lock(m_trail);
        if (m_placed.size() <= size_t(r))
            m_placed.resize(size_t(r) + 1);
        m_placed[size_t(r)] = {end, copied};
        m_placedRuns = r + 1;
        if (copied)
            m_trailChanged.notify_all();
    }

    void runCopied(int r)
    {
        const std::lock_guard lock(m_trail);
        m_placed[size_t(r)].copied = true;
        m_trailChanged.notify_all();
    }

    // In run r's turn, or once every run has ended: lets the trailing thread hash the runs before
    // r and waits for it, after which the checksum is the turns' (or the caller's) again.
    void stopTrailing(int r)
    {
        std::unique_lock lock(m_trail);
        m_hashBefore = r;
        m_trailChanged.notify_all();
        m_trailChanged.wait(lock, [&] { return m_trailDone; });
        m_trailing = false;
    }

    // In the first run's turn, before anything is placed: records out of order already in the
    // first run are staged, those in order held, as far as their budgets allow; the others go
    // into the file.
    void chooseOutput(std::pair<const char *, qint64> first)
    {
        if (!m_copies)
            return;
        const bool sorted = recordsAreSorted(reinterpret_cast<const uchar *>(first.first),
                                             first.second / LogMessage::recordSize);
        const qint64 budget = sorted ? m_holdingBudget : m_stagingBudget;
        if (budget <= 0)
            return;
        auto staging =
            std::make_shared<MappedFileRegion>(-1, m_bodyStart, std::min(budget, m_mostDecoded));
        if (staging->mapped()) {
            m_region = std::move(staging);
            m_holding = sorted;
        }
    }

    // `end`: where the bytes written before the failure end.
    void writeFailedAt(qint64 end)
    {
        const std::lock_guard lock(m_failure);
        m_failedAt = std::min(m_failedAt, end);
        m_writeFailed.store(true, std::memory_order_relaxed);
        m_stopped.store(true, std::memory_order_relaxed);
    }

    // In the read turns: takes run r, the blocks that start in its chunk (see FrameSource),
    // ending early where they could decode to more than a thread's output has room for. Moves
    // the next run's start past the run's blocks. Once the frame's end is found, every run is
    // empty.
    Run takeRun(uchar *input, int r, qint64 windowLength)
    {
        Run run;
        if (m_end != FrameEnd::Open || m_stopped.load(std::memory_order_relaxed))
            return run;
        const qint64 begin = m_nextBegin;
        const FrameSource::RunStart start = m_frame.locate(input, begin, r, windowLength);
        run.offset = start.offset;
        run.atEnd = start.atEnd;
        qint64 capacity = 0;
        run.length = m_frame.walk({input + run.offset, size_t(start.length)}, run.atEnd, begin, r,
                                  m_end, m_contentChecksum, [&](const FrameBlock &block) {
                                      const qint64 most =
                                          block.stored ? block.size : m_frame.head.maxBlockSize;
                                      if (capacity + most > m_outputSize)
                                          return false;
                                      capacity += most;
                                      return true;
                                  });
        run.end = begin + run.length;
        m_nextBegin = run.end;
        return run;
    }

    // Decodes the run's blocks one after the other into `out`, up to the first damaged one; a
    // stored block whose checksum is wrong is copied all the same before it counts as
    // damaged, as the streaming decoder does.
    Decoded decodeRun(const uchar *input, const Run &run, char *out) const
    {
        Decoded decoded;
        const std::span<const uchar> bytes(input, size_t(run.length));
        for (qint64 pos = 0; pos < run.length;) {
            const BlockStep step = nextBlock(bytes, run.atEnd, m_frame.head, pos);
            if (!step.block)
                break;
            const FrameBlock &block = *step.block;
            const DecodedBlock n =
                decodeBlock(input + block.offset, block, out + decoded.length,
                            block.stored ? block.size : m_frame.head.maxBlockSize);
            if (n.length < 0) {
                decoded.damaged = true;
                return decoded;
            }
            decoded.length += n.length;
            if (n.checksumFails) {
                decoded.damaged = true;
                return decoded;
            }
        }
        return decoded;
    }

    const FrameSource m_frame;
    const int m_output;
    const qint64 m_bodyStart;
    const qint64 m_outputSize;
    std::vector<Scratch> m_scratch; // one per thread

    std::atomic<int> m_nextRun{0};
    std::atomic<bool> m_stopped{false};
    // Changed by one run at a time, in the read turns.
    Turns m_readTurns;
    qint64 m_nextBegin;
    FrameEnd m_end = FrameEnd::Open;
    std::optional<quint32> m_contentChecksum;
    // Hashed by the trailing thread while m_trailing, then in the write turns.
    XXH32_state_t m_checksum;
    // Between the write turns and the trailing thread.
    struct PlacedRun
    {
        qint64 end = 0; // of the records up to the run's, after the converted header
        bool copied = false;
    };
    std::mutex m_trail;
    std::condition_variable m_trailChanged;
    std::vector<PlacedRun> m_placed;
    int m_hashBefore = std::numeric_limits<int>::max();
    bool m_trailDone = false;
    // Changed by one run at a time, in the file's turns.
    Turns m_writeTurns;
    qint64 m_decoded = 0;
    bool m_trailing = false; // the trailing thread hashes the placed runs
    int m_placedRuns = 0;    // runs placed while it did
    RecordFilter m_records;
    const qint64 m_mostDecoded;
    const qint64 m_stagingBudget;
    const qint64 m_holdingBudget;
    // Chosen in the first run's turn, and only then.
    std::shared_ptr<MappedFileRegion> m_region;
    bool m_holding = false; // m_region holds records in order, rather than staging them
    bool m_copies;          // while the records go through the mapping
    qint64 m_skipped = 0;
    qint64 m_written = 0;
    bool m_damaged = false;
    // Set by the writes, which run outside the turns.
    std::atomic<bool> m_writeFailed{false};
    // The frame bytes whose records have their place in the converted file.
    std::atomic<qint64> m_placedThrough{0};
    std::mutex m_failure;
    qint64 m_failedAt = std::numeric_limits<qint64>::max();
};

// Records in order that are held in memory need not be decoded into scratch and copied: each
// run is decoded straight to where its records are held. Where that is depends on what every
// block before it decodes to, which only decoding tells; but a device closes a block after a
// fixed amount of records, so in the read turn each block is given room for the most a block of
// the first run decoded to, and decoding then fills the room exactly. A block that decodes to
// less leaves a gap, which one move per block closes once every block is decoded. No run waits
// for another once its blocks have their room: there is no turn after the decoding, and the one
// before it, where the blocks get their room, mostly only checks where a run's blocks were found
// to start before the turn (see guessRun).
//
// The first run is decoded alone, before the others: it tells the room a block needs, and
// whether the records are in order where they start (records out of order are staged instead).
// Anything else this way cannot take, or that the usual decoder would report (a block that
// decodes to more than its room, damage, a cut frame, a record without its marker, a content
// size or checksum that does not match, a holding budget too small), gives the frame back: run()
// returns null having written nothing into the converted file, and the frame is decoded the
// usual way, which reports what it finds.
class InPlaceBodyDecoder
{
public:
    InPlaceBodyDecoder(int source, qint64 frameStart, qint64 frameSize, const FrameHead &head,
                       qint64 bodyStart, qint64 holdingBudget)
        : m_frame(source, frameStart, frameSize, head, inPlaceRunInput), m_bodyStart(bodyStart),
          m_region(std::make_shared<MappedFileRegion>(
              -1, bodyStart,
              std::min(holdingBudget, frameSize * mostDecodedPerByte + head.maxBlockSize))),
          // Run r holds the blocks that start in chunk r: none start past the frame.
          m_runs(size_t(frameSize / m_frame.chunkSize + 2))
    {}

    // The region that holds every record (laid out as ConversionReport::held says), or null
    // where the frame is given back. `progress` is called on this thread with the frame bytes
    // decoded.
    std::shared_ptr<MappedFileRegion> run(int threads, const std::function<void(qint64)> &progress)
    {
        if (!m_region->mapped())
            return nullptr;
        // The hashing thread keeps a core of its own: it is behind every run, and a thread that
        // waits for its turn waits awake for a while.
        threads = std::max(m_frame.head.contentChecksum && threads > 2 ? threads - 1 : threads, 1);
        m_scratch.resize(size_t(threads));
        for (Scratch &scratch : m_scratch)
            scratch.input = makeHugePageArray<uchar>(size_t(m_frame.inputSize));
        if (!decodeFirstRun(m_scratch[0]))
            return nullptr;
        if (progress)
            progress(m_decodedInput.load(std::memory_order_relaxed));
        XXH32_reset(&m_checksum, 0);
        if (m_frame.head.contentChecksum) {
            const Piece &first = m_runs[0].pieces.front();
            XXH32_update(&m_checksum, at(first.at), size_t(first.length));
        }
        {
            std::jthread hasher;
            if (m_frame.head.contentChecksum)
                hasher = std::jthread([this] { hashRuns(); });
            // However the decoding ends, the hasher stops waiting before it is joined.
            const auto tasksEnded = qScopeGuard([this] {
                const std::lock_guard lock(m_trail);
                m_tasksEnded = true;
                m_trailChanged.notify_all();
            });
            m_readTurns.pass(); // the first run's
            runTasks(threads, [&](int worker) { work(worker, worker == 0 ? progress : nullptr); });
        }
        if (m_failed.load(std::memory_order_relaxed) || m_end != FrameEnd::Complete)
            return nullptr;
        if (m_frame.head.contentChecksum &&
            (!m_contentChecksum || XXH32_digest(&m_checksum) != *m_contentChecksum))
            return nullptr;
        const std::optional<qint64> end = settle();
        if (!end || (m_frame.head.contentSize != 0 &&
                     quint64(*end - m_bodyStart) != m_frame.head.contentSize))
            return nullptr;
        m_region->shrink(*end);
        m_written = *end - m_bodyStart;
        m_survey = gatherSurvey(*end);
        return m_region;
    }

    // Bytes of records held, once run() has returned them.
    qint64 written() const { return m_written; }
    // The held records counted as the runs decoded them, once run() has returned them; null
    // where they could not be counted there.
    std::shared_ptr<RecordSurvey> survey() const { return m_survey; }

private:
    // Decoded bytes that lie together: where the room of a block they fill less than whole
    // ends, the next piece starts.
    struct Piece
    {
        // From the region's start (the converted file's, as if the records were in it).
        qint64 at = 0;
        qint64 length = 0;
        quint32 markedPhases = 0; // see RecordFilter::markedPhases
    };
    // A run's whole records counted while they are in cache, where they lie once decoded: as
    // if no piece before them moves (see gatherSurvey).
    struct RunCount
    {
        qint64 first = 0, end = 0; // records [first, end) from the body's start
        StretchSurvey found;
        ChannelIndex::Slice slice;
        bool counted = false;
    };
    struct RunState
    {
        std::vector<Piece> pieces; // set once, before `done`
        RunCount count;            // likewise
        bool done = false;
    };
    // A run's blocks as guessed before its turn (see guessRun).
    struct Guess
    {
        bool taken = false;
        qint64 begin = 0; // in the frame
        qint64 length = 0;
        FrameEnd end = FrameEnd::Open;
        std::optional<quint32> checksum;
        qint64 rooms = 0;
    };
    struct Scratch
    {
        HugePageArray<uchar> input;
        qint64 offset = 0;      // of the run's first byte in `input`
        qint64 inputLength = 0; // of the run's bytes in the frame
        std::vector<FrameBlock> blocks;
        char *place = nullptr; // the room of the run's first block
        Guess guess;
    };

    const uchar *at(qint64 offset) const { return m_region->fileStart() + offset; }
    char *place(qint64 offset) const
    {
        return reinterpret_cast<char *>(m_region->fileStart() + offset);
    }

    void fail() { m_failed.store(true, std::memory_order_relaxed); }

    // Before its turn, from its window alone: where run r's first block would start, and its
    // blocks, found by trying each place a block could start at until the headers from there
    // chain up to the chunk's end or to the frame's end mark. The guess is taken in the run's
    // turn only where it starts where the run before ended: the headers from there are then
    // the ones the turn would walk. Anything else (no window, damage, a chain that only seemed
    // to hold) leaves the walk to the turn.
    void guessRun(Scratch &scratch, int r, qint64 windowLength)
    {
        scratch.guess = {};
        if (windowLength < blockHeaderSize)
            return;
        const qint64 window = m_frame.windowStart(r);
        const bool atEnd = window + windowLength == m_frame.frameSize;
        const uchar *input = scratch.input.get();
        // The block before the first one started before the window: it ends within this.
        const qint64 last = std::min(windowLength - blockHeaderSize,
                                     m_frame.head.maxBlockSize + blockHeaderSize + checksumSize);
        for (qint64 p = 0; p <= last; ++p) {
            const quint32 word = qFromLittleEndian<quint32>(input + p);
            if (word == 0 || qint64(word & ~blockStoredFlag) > m_frame.head.maxBlockSize)
                continue;
            Guess guess;
            scratch.blocks.clear();
            guess.length = m_frame.walk({input + p, size_t(windowLength - p)}, atEnd, window + p, r,
                                        guess.end, guess.checksum, [&](const FrameBlock &b) {
                                            scratch.blocks.push_back(b);
                                            guess.rooms += b.stored ? b.size : m_room;
                                            return true;
                                        });
            if (guess.end == FrameEnd::Cut || guess.end == FrameEnd::Damaged ||
                scratch.blocks.empty() ||
                (guess.end == FrameEnd::Open && p + guess.length < m_frame.chunkSize))
                continue;
            guess.begin = window + p;
            guess.taken = true;
            scratch.guess = guess;
            scratch.offset = p;
            return;
        }
    }

    // In run r's read turn: its blocks, guessed or walked into scratch.blocks, and their room set
    // aside (`room` for each compressed block; none when negative). False where the run is empty
    // (the frame ended before it) or this way has ended.
    bool takeRun(Scratch &scratch, int r, qint64 windowLength, qint64 room)
    {
        if (m_end != FrameEnd::Open || m_failed.load(std::memory_order_relaxed))
            return false;
        const qint64 begin = m_nextBegin;
        qint64 rooms = 0;
        if (scratch.guess.taken && scratch.guess.begin == begin) {
            m_end = scratch.guess.end;
            m_contentChecksum = scratch.guess.checksum;
            rooms = scratch.guess.rooms;
            scratch.inputLength = scratch.guess.length;
        } else {
            scratch.blocks.clear();
            const FrameSource::RunStart start =
                m_frame.locate(scratch.input.get(), begin, r, windowLength);
            scratch.offset = start.offset;
            scratch.inputLength = m_frame.walk(
                {scratch.input.get() + start.offset, size_t(start.length)}, start.atEnd, begin, r,
                m_end, m_contentChecksum, [&](const FrameBlock &block) {
                    scratch.blocks.push_back(block);
                    rooms += block.stored ? block.size : room;
                    return true;
                });
        }
        m_nextBegin = begin + scratch.inputLength;
        if (m_end == FrameEnd::Cut || m_end == FrameEnd::Damaged) {
            fail();
            return false;
        }
        if (scratch.blocks.empty())
            return false;
        if (room < 0)
            return true;
        scratch.place = rooms > 0 ? m_region->reserve(rooms) : nullptr;
        if (!scratch.place) {
            fail(); // past the holding budget
            return false;
        }
        return true;
    }

    // Run 0, on the calling thread before any other: each block decoded where the one before
    // ended, so that it needs no room of its own.
    bool decodeFirstRun(Scratch &scratch)
    {
        const qint64 windowLength = m_frame.readWindow(0, scratch.input.get());
        m_nextBegin = m_frame.head.size;
        if (!takeRun(scratch, 0, windowLength, -1))
            return false;
        const auto probe =
            std::make_unique_for_overwrite<char[]>(size_t(m_frame.head.maxBlockSize));
        const uchar *input = scratch.input.get() + scratch.offset;
        qint64 length = 0;
        for (const FrameBlock &block : scratch.blocks) {
            const qint64 n = decodeInto(input + block.offset, block, probe.get(),
                                        block.stored ? block.size : m_frame.head.maxBlockSize);
            char *const to = n >= 0 ? m_region->reserve(n) : nullptr;
            if (!to)
                return false;
            std::memcpy(to, probe.get(), size_t(n));
            length += n;
            if (!block.stored)
                m_room = std::max(m_room, n);
        }
        if (m_room == 0)
            m_room = m_frame.head.maxBlockSize;
        const uchar *records = at(m_bodyStart);
        if (!recordsAreSorted(records, length / LogMessage::recordSize))
            return false;
        m_runs[0].pieces = {
            {m_bodyStart, length,
             RecordFilter::markedPhases(reinterpret_cast<const char *>(records), length)}};
        m_runs[0].count = countRun(m_runs[0].pieces);
        m_runs[0].done = true;
        m_decodedInput.store(scratch.inputLength, std::memory_order_relaxed);
        return true;
    }

    // What a block decoded to, or -1 where it is damaged or needs more room than it has.
    static qint64 decodeInto(const uchar *data, const FrameBlock &block, char *to, qint64 room)
    {
        const DecodedBlock decoded = decodeBlock(data, block, to, room);
        return decoded.checksumFails ? -1 : decoded.length;
    }

    void work(int worker, const std::function<void(qint64)> &progress)
    {
        Scratch &scratch = m_scratch[size_t(worker)];
        for (;;) {
            const int r = m_nextRun.fetch_add(1, std::memory_order_relaxed);
            if (size_t(r) >= m_runs.size())
                return;
            const qint64 windowLength = m_failed.load(std::memory_order_relaxed)
                                            ? 0
                                            : m_frame.readWindow(r, scratch.input.get());
            guessRun(scratch, r, windowLength);
            m_readTurns.await(r);
            const bool taken = takeRun(scratch, r, windowLength, m_room);
            m_readTurns.pass();
            if (!taken) {
                finish(r, {}, {});
                return;
            }
            std::vector<Piece> pieces = decodeRun(scratch);
            RunCount count = countRun(pieces);
            finish(r, std::move(pieces), std::move(count));
            if (progress)
                progress(m_decodedInput.load(std::memory_order_relaxed));
        }
    }

    std::vector<Piece> decodeRun(const Scratch &scratch)
    {
        const uchar *input = scratch.input.get() + scratch.offset;
        char *to = scratch.place;
        std::vector<Piece> pieces;
        Piece piece{to - place(0), 0, 0};
        for (const FrameBlock &block : scratch.blocks) {
            const qint64 room = block.stored ? block.size : m_room;
            const qint64 n = decodeInto(input + block.offset, block, to, room);
            if (n < 0) {
                fail();
                return {};
            }
            piece.length += n;
            to += room;
            if (n < room) {
                pieces.push_back(piece);
                piece = {to - place(0), 0, 0};
            }
        }
        if (piece.length > 0 || pieces.empty())
            pieces.push_back(piece);
        for (Piece &p : pieces)
            p.markedPhases = RecordFilter::markedPhases(place(p.at), p.length);
        m_decodedInput.fetch_add(scratch.inputLength, std::memory_order_relaxed);
        return pieces;
    }

    // Counts a run's whole records where they lie. Only a run of one piece is counted: where a
    // run has several, one of its blocks decoded short of its room, and every byte after that
    // block moves.
    RunCount countRun(const std::vector<Piece> &pieces) const
    {
        RunCount count;
        if (pieces.size() != 1)
            return count;
        const Piece &piece = pieces.front();
        const qint64 offset = piece.at - m_bodyStart;
        count.first = (offset + LogMessage::recordSize - 1) / LogMessage::recordSize;
        count.end = (offset + piece.length) / LogMessage::recordSize;
        if (count.end <= count.first)
            return count;
        count.found = surveyStretch(at(m_bodyStart + count.first * LogMessage::recordSize),
                                    at(m_bodyStart + count.end * LogMessage::recordSize),
                                    count.slice, LogOpenError::maxChannels);
        count.counted =
            count.found.sorted && count.found.unmarked == 0 && !count.found.tooManyChannels;
        return count;
    }

    void finish(int r, std::vector<Piece> pieces, RunCount count)
    {
        const std::lock_guard lock(m_trail);
        m_runs[size_t(r)].pieces = std::move(pieces);
        m_runs[size_t(r)].count = std::move(count);
        m_runs[size_t(r)].done = true;
        m_trailChanged.notify_all();
    }

    // The hashing thread: the decoded bytes in order, each run once it is decoded, up to the
    // first run that holds none.
    void hashRuns()
    {
        for (size_t r = 1; r < m_runs.size(); ++r) {
            std::unique_lock lock(m_trail);
            m_trailChanged.wait(lock, [&] { return m_runs[r].done || m_tasksEnded; });
            if (!m_runs[r].done || m_runs[r].pieces.empty())
                return;
            // Not changed once done.
            const std::vector<Piece> &pieces = m_runs[r].pieces;
            lock.unlock();
            for (const Piece &p : pieces)
                XXH32_update(&m_checksum, at(p.at), size_t(p.length));
        }
    }

    // Moves the pieces together, in order, each where the one before ends: where the records end,
    // or nullopt where a record lacks its marker.
    std::optional<qint64> settle()
    {
        qint64 end = m_bodyStart;
        for (const RunState &run : m_runs) {
            if (!run.done || run.pieces.empty())
                break;
            for (const Piece &p : run.pieces) {
                // The first record that starts in the piece.
                const qint64 phase =
                    (LogMessage::recordSize - (end - m_bodyStart) % LogMessage::recordSize) %
                    LogMessage::recordSize;
                if ((p.markedPhases >> phase & 1) == 0)
                    return std::nullopt;
                // Every piece lies at or after where it goes, and those before it have moved.
                if (p.at != end) {
                    std::memmove(place(end), place(p.at), size_t(p.length));
                    m_moved = true;
                }
                end += p.length;
            }
        }
        return end;
    }

    // The runs' counts as one survey of the records up to `end`, each run a slice, and the
    // record that one run ends inside of counted with that run. Null where a run was not
    // counted, where pieces moved after it was (its records then lie elsewhere), or where the
    // records are out of order: the caller counts them itself.
    std::shared_ptr<RecordSurvey> gatherSurvey(qint64 end)
    {
        constexpr qint64 size = LogMessage::recordSize;
        const qint64 records = (end - m_bodyStart) / size;
        if (m_moved || records > qint64(std::numeric_limits<quint32>::max()))
            return nullptr;
        auto survey = std::make_shared<RecordSurvey>();
        survey->slices.reserve(m_runs.size());
        qint64 next = 0; // the first record not counted yet
        quint64 lastKey = 0;
        for (RunState &run : m_runs) {
            if (!run.done || run.pieces.empty())
                break;
            RunCount &count = run.count;
            if (!count.counted)
                return nullptr;
            if (count.first == next + 1 && !survey->slices.empty()) {
                const uchar *record = at(m_bodyStart + next * size);
                const StretchSurvey found = surveyStretch(
                    record, record + size, survey->slices.back(), LogOpenError::maxChannels);
                if (found.unmarked != 0 || found.tooManyChannels || found.firstKey < lastKey)
                    return nullptr;
                lastKey = found.lastKey;
                next = count.first;
            }
            if (count.first != next || count.found.firstKey < lastKey)
                return nullptr;
            survey->bounds.push_back(count.first);
            survey->slices.push_back(std::move(count.slice));
            next = count.end;
            lastKey = count.found.lastKey;
        }
        if (next != records || survey->slices.empty())
            return nullptr;
        survey->bounds.push_back(records);
        return survey;
    }

    const FrameSource m_frame;
    const qint64 m_bodyStart;
    std::shared_ptr<MappedFileRegion> m_region;
    std::vector<Scratch> m_scratch; // one per thread
    qint64 m_room = 0;              // of a compressed block, set by the first run
    std::atomic<int> m_nextRun{1};
    std::atomic<bool> m_failed{false};
    std::atomic<qint64> m_decodedInput{0};
    // Changed by one run at a time, in the read turns.
    Turns m_readTurns;
    qint64 m_nextBegin = 0;
    FrameEnd m_end = FrameEnd::Open;
    std::optional<quint32> m_contentChecksum;
    // Between the runs and the hashing thread.
    std::mutex m_trail;
    std::condition_variable m_trailChanged;
    std::vector<RunState> m_runs;
    bool m_tasksEnded = false;
    XXH32_state_t m_checksum; // the hashing thread's until it is joined
    qint64 m_written = 0;
    bool m_moved = false; // by settle()
    std::shared_ptr<RecordSurvey> m_survey;
};

} // namespace

std::optional<LogOpenError::Code>
decodeBodyInParallel(QIODevice &sourceDevice, QIODevice &temporaryDevice, ConversionReport &report)
{
    auto *source = qobject_cast<QFileDevice *>(&sourceDevice);
    auto *temporary = qobject_cast<QFileDevice *>(&temporaryDevice);
    if (!source || !temporary || source->handle() < 0 || temporary->handle() < 0 ||
        !temporary->flush())
        return std::nullopt;
    const qint64 frameStart = source->pos();
    const qint64 sourceSize = source->size();
    const qint64 bodyStart = temporary->size();
    if (frameStart >= sourceSize || bodyStart != temporary->pos())
        return std::nullopt;
    // The descriptor is at most 19 bytes.
    uchar descriptor[LZ4F_HEADER_SIZE_MAX];
    const qint64 got =
        readAt(source->handle(), descriptor,
               std::min<qint64>(sizeof descriptor, sourceSize - frameStart), frameStart);
    const std::optional<FrameHead> head =
        readFrameHead({descriptor, size_t(std::max<qint64>(got, 0))});
    if (!head)
        return std::nullopt;

    const qint64 frameSize = sourceSize - frameStart;
    const int threads = frameSize < smallestShared ? 1 : usableCores();
    // Progress goes on from where a decoding that gave the frame back left it.
    qint64 reported = 0;
    const auto progress = [&](qint64 done) {
        reported = std::max(reported, done);
        report.reportProgress(frameStart + reported, sourceSize);
    };
    if (threads > 1 && report.holdingBudget > 0) {
        InPlaceBodyDecoder inPlace(source->handle(), frameStart, frameSize, *head, bodyStart,
                                   report.holdingBudget);
        if (std::shared_ptr<MappedFileRegion> held = inPlace.run(threads, progress)) {
            report.held = std::move(held);
            report.survey = inPlace.survey();
            // The device goes on where the body ends, as if it had written the body itself.
            if (!temporary->seek(bodyStart + inPlace.written()))
                return LogOpenError::IoError;
            return LogOpenError::NoError;
        }
    }
    ParallelBodyDecoder decoder(source->handle(), frameStart, frameSize, *head, temporary->handle(),
                                bodyStart, report.stagingBudget, report.holdingBudget);
    decoder.run(threads, progress);
    report.skippedRecords += decoder.skippedRecords();
    report.mapping = decoder.mapping();
    report.staged = decoder.staged();
    report.held = decoder.held();
    if (report.skippedRecords > 0)
        qInfo() << "LogConverter: left out" << report.skippedRecords << "records without a marker";
    // The device goes on where the body ends, as if it had written the body itself.
    if (!temporary->seek(bodyStart + decoder.written()))
        return LogOpenError::IoError;
    report.contentChecksumMismatch = decoder.contentChecksumMismatch();
    return decoder.code();
}
