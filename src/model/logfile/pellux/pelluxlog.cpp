#include "logfile/pellux/pelluxlog.h"

#include "logfile/handoff.h"
#include "logfile/headerframe.h"
#include "logfile/logopenerror.h"
#include "logfile/paralleltasks.h"
#include "logfile/streamdecoder.h"

#include "log.pb.h"

#include <QByteArray>
#include <QDataStream>
#include <QDebug>
#include <QIODevice>
#include <QScopeGuard>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The largest entry a writer can produce (a group of 65535 channels) is about 34 MiB; an entry
// still incomplete after twice that is damage, and waiting for its end would let a small
// compressed file claim any amount of memory.
constexpr qsizetype maxEntryBytes = qsizetype(64) << 20;
// No genuine log comes near this many records per byte of its file, compressed or not (a
// simulated session makes about one); zero-run coded frames of many channels can make thousands.
constexpr qint64 maxRecordsPerSourceByte = 64;

constexpr qint64 fileHeaderSize = 32;
constexpr qint64 minimumHeaderSize = 27; // up to and including the compression byte
constexpr qint64 compressionOffset = 26;
constexpr qint64 inputChunkSize = 4 * 1024 * 1024;
// A decoder call produces at most this much (less for a small file), whatever the parse passes
// are given: what a damaged body yields before the damage must not depend on how they cut it up.
constexpr qsizetype decodePieceSize = 1024 * 1024;
// Once the header is out, records go to the output in batches of about this size.
constexpr qsizetype recordBatchSize = 512 * 1024;
// Buffers in flight between two threads of a conversion.
constexpr size_t handoffDepth = 4;
constexpr qint64 moveChunkSize = 4 * 1024 * 1024;

QByteArray headerFrame(const std::vector<PelluxChannelInfo> &channels, int &code)
{
    api::LogFileHeader header = convertedLogHeader();
    for (const PelluxChannelInfo &channel : channels)
        addChannelInfo(header, channel.id, channel.name, channel.units);
    QByteArray frame;
    QDataStream stream(&frame, QIODevice::WriteOnly);
    if (writeHeader(stream, header) != LogOpenError::NoError) {
        code = LogOpenError::HeaderNotDecodable;
        return {};
    }
    code = LogOpenError::NoError;
    return frame;
}

// Compressed input is read in chunks of at most 4 MiB; a small file needs no more than itself.
qint64 inputChunk(const QIODevice &input)
{
    return input.isSequential() ? inputChunkSize
                                : std::clamp<qint64>(input.size(), 1, inputChunkSize);
}

PelluxBytes allocateBytes(qsizetype capacity)
{
    PelluxBytes bytes{makeHugePageArray<uchar>(size_t(capacity)), 0, 0};
    bytes.capacity = qsizetype(capacityOf(bytes.data));
    return bytes;
}

// Where a body reader puts the decompressed bytes.
class BodyTarget
{
public:
    // Room for the next piece, `capacity` bytes.
    virtual uchar *room(qsizetype &capacity) = 0;
    // Takes the `produced` bytes written into the room, decoded from the source up to
    // `sourceDone`; false once no more are wanted.
    virtual bool deliver(qsizetype produced, qint64 sourceDone) = 0;

protected:
    ~BodyTarget() = default;
};

int readPlain(QIODevice &input, BodyTarget &target)
{
    if (!input.seek(std::min(fileHeaderSize, input.size())))
        return LogOpenError::IoError;
    for (;;) {
        qsizetype capacity = 0;
        uchar *room = target.room(capacity);
        const qint64 got = input.read(reinterpret_cast<char *>(room), capacity);
        if (got < 0)
            return LogOpenError::IoError;
        if (got == 0 || !target.deliver(got, input.pos()))
            return LogOpenError::NoError;
    }
}

// Decodes a compressed body into the target. The decoder is given one block at a time, so that
// a damaged body yields the same entries before its damage however its output is cut up.
// `checksumMismatch` is set when the decoding failed on the content checksum alone: every
// block was handed out before it.
int readCompressed(StreamDecoder::Format format, QIODevice &input, BodyTarget &target,
                   bool &checksumMismatch)
{
    const bool lz4 = format == StreamDecoder::Format::Lz4Frame;
    const int failed =
        lz4 ? LogOpenError::DecompressionFailed : LogOpenError::UnsupportedCompression;
    const std::unique_ptr<StreamDecoder> decoder = StreamDecoder::create(format);
    if (!decoder)
        return failed;
    const qint64 chunkSize = inputChunk(input);
    const HugePageArray<char> chunk = makeHugePageArray<char>(size_t(chunkSize));

    qint64 chunkStart = input.pos();
    for (;;) {
        const qint64 got = input.read(chunk.get(), chunkSize);
        if (got < 0)
            return LogOpenError::IoError;
        if (got == 0)
            break;
        size_t position = 0;
        bool outputFull = false;
        // A full piece may leave decoded bytes inside the decoder: call until it has no more.
        do {
            qsizetype capacity = 0;
            uchar *room = target.room(capacity);
            const StreamDecoder::Step step = decoder->decode(
                chunk.get() + position, decoder->blockInput(size_t(got) - position, outputFull),
                room, size_t(capacity));
            if (step.failed) {
                qWarning() << (lz4 ? "pellux: LZ4 body cannot be decoded:"
                                   : "pellux: Zstandard body cannot be decoded:")
                           << decoder->errorName();
                checksumMismatch = decoder->failedOnContentChecksum();
                return failed;
            }
            position += step.consumed;
            outputFull = step.produced == size_t(capacity);
            if (step.produced > 0 &&
                !target.deliver(qsizetype(step.produced), chunkStart + qint64(position)))
                return LogOpenError::NoError;
        } while (position < size_t(got) || (outputFull && !decoder->atFrameEnd()));
        chunkStart += got;
    }
    if (!decoder->atFrameEnd()) {
        qWarning() << (lz4 ? "pellux: LZ4 body ends inside its frame"
                           : "pellux: Zstandard body ends inside a frame");
        return LogOpenError::IoError;
    }
    return LogOpenError::NoError;
}

int readBody(quint8 compression, QIODevice &input, BodyTarget &target, bool &checksumMismatch)
{
    switch (compression) {
    case PelluxCompression::Lz4:
        return readCompressed(StreamDecoder::Format::Lz4Frame, input, target, checksumMismatch);
    case PelluxCompression::Zstd:
        // Always streamed: the content size a frame declares is not trusted for an allocation.
        return readCompressed(StreamDecoder::Format::Zstandard, input, target, checksumMismatch);
    default:
        return readPlain(input, target);
    }
}

// How a conversion writes what it converted: straight to the output on the thread that has it.
// A failed write makes every later one fail.
class Output
{
public:
    explicit Output(QIODevice &device) : m_device(device) {}

    bool write(const uchar *data, qsizetype size)
    {
        if (m_failed)
            return false;
        if (size > 0 && m_device.write(reinterpret_cast<const char *>(data), size) != size)
            m_failed = true;
        return !m_failed;
    }

private:
    QIODevice &m_device;
    bool m_failed = false;
};

// Room kept before the decoded bytes of a piece, for the end of the piece before it that no walk
// could consume (an entry cut in two): most entries are far shorter.
constexpr qsizetype pieceRoom = 64 * 1024;

// Decompressed body bytes shared between the threads of a parallel conversion.
struct BodyBuffer
{
    HugePageArray<uchar> data;
    qsizetype capacity = 0;
};
using SharedBody = std::shared_ptr<BodyBuffer>;

std::unique_ptr<BodyBuffer> makeBody(qsizetype capacity)
{
    auto body = std::make_unique<BodyBuffer>();
    body->data = makeHugePageArray<uchar>(size_t(capacity));
    body->capacity = qsizetype(capacityOf(body->data));
    return body;
}

// Piece buffers come back when the last slice that reads them is done, on whatever thread that
// is; the queue of spares lives as long as the last of them.
class BodyPool
{
public:
    BodyPool(qsizetype capacity, size_t keep)
        : m_capacity(capacity),
          m_spares(std::make_shared<Handoff<std::unique_ptr<BodyBuffer>>>(keep))
    {}

    SharedBody take()
    {
        std::optional<std::unique_ptr<BodyBuffer>> spare = m_spares->tryPop();
        std::unique_ptr<BodyBuffer> body = spare ? std::move(*spare) : makeBody(m_capacity);
        return SharedBody(body.release(), [spares = m_spares](BodyBuffer *returned) {
            try {
                spares->offer(std::unique_ptr<BodyBuffer>(returned));
            } catch (...) {
                // Not kept, and already freed: a spare is only a saving.
            }
        });
    }

private:
    qsizetype m_capacity;
    std::shared_ptr<Handoff<std::unique_ptr<BodyBuffer>>> m_spares;
};

// Decompressed bytes on their way from the decoding thread, after pieceRoom bytes of room, with
// how far into the source they come from. Without a body, the decoder's last word: how decoding
// ended.
struct Piece
{
    SharedBody body;
    qsizetype size = 0;
    qint64 sourceDone = 0;
    int code = LogOpenError::NoError;
};

// The decoding thread's side: the output of decoder calls, a block each, fills a piece buffer,
// which is handed on once it has too little room left for another block (one of either format
// needs at most 128 KiB) or when decoding ends. The calling thread gets pieces of about a
// megabyte, not one per block.
class PieceTarget final : public BodyTarget
{
public:
    PieceTarget(Handoff<Piece> &pieces, BodyPool &pool, qsizetype pieceSize)
        : m_pieces(pieces), m_pool(pool), m_pieceSize(pieceSize),
          m_least(std::min<qsizetype>(128 * 1024, pieceSize / 2))
    {}

    uchar *room(qsizetype &capacity) override
    {
        if (!m_body)
            m_body = m_pool.take();
        capacity = m_pieceSize - m_filled;
        return m_body->data.get() + pieceRoom + m_filled;
    }
    bool deliver(qsizetype produced, qint64 sourceDone) override
    {
        m_filled += produced;
        m_sourceDone = sourceDone;
        return m_pieceSize - m_filled >= m_least || handOver();
    }
    // Hands on what the buffer holds; false once no more is wanted.
    bool handOver()
    {
        if (m_filled == 0)
            return true;
        return m_pieces.push({std::exchange(m_body, {}), std::exchange(m_filled, 0), m_sourceDone});
    }

private:
    Handoff<Piece> &m_pieces;
    BodyPool &m_pool;
    qsizetype m_pieceSize;
    qsizetype m_least; // room below which the buffer is handed on
    SharedBody m_body;
    qsizetype m_filled = 0;
    qint64 m_sourceDone = 0;
};

// A stretch of the body, walked on the calling thread, whose records a helper thread writes.
struct Slice
{
    PelluxWalk walk;
    SharedBody body;                         // the bytes its jobs read
    std::vector<PelluxChannelInfo> channels; // listed first in this stretch
    PelluxWalkValues values;                 // running values, counted from its start
    std::vector<std::vector<qint32>> start;  // the running values where it starts
    PelluxBytes records;
    // Guarded by the pipeline's mutex. Drafted: the records are written as far as they can be
    // without the running values at the start. Written: all of them are.
    bool drafted = false;
    bool written = false;
};
using SharedSlice = std::shared_ptr<Slice>;

// The threads of a parallel conversion and what passes between them. The decoding thread hands
// pieces of the body to the calling thread, which walks them into slices. Helper threads take
// the slices and write their records side by side, as far as they can without the running values
// at the start of their slice; the running values are carried on from slice to slice in body
// order, and then the rest of each slice's records is written. The writing thread writes the
// slices in body order.
class Pipeline
{
public:
    Pipeline(qsizetype pieceCapacity, int helpers)
        : pool(pieceCapacity, handoffDepth + 2), pieces(handoffDepth),
          work(2 * slicesInFlight(helpers)), ordered(slicesInFlight(helpers)),
          spareRecords(slicesInFlight(helpers))
    {}

    BodyPool pool;
    Handoff<Piece> pieces;
    Handoff<SharedSlice> work;    // to the helper threads
    Handoff<SharedSlice> ordered; // to the writing thread
    Handoff<PelluxBytes> spareRecords;

    // The calling thread says whether the stages go ahead, once it knows whether every thread
    // could be started; the other threads wait for that.
    void begin(bool go)
    {
        const std::lock_guard lock(m_mutex);
        m_state = go ? State::Going : State::Off;
        m_changed.notify_all();
    }
    bool waitForBegin()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_state != State::Waiting; });
        return m_state == State::Going;
    }

    // False once the pipeline has been stopped.
    bool push(SharedSlice slice)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_waiting.push_back(slice);
        }
        return ordered.push(slice) && work.push(std::move(slice));
    }
    void endOfSlices()
    {
        work.close();
        ordered.close();
    }
    // Stops every stage: a failure or an exception on one thread ends the others.
    void abort()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_state = State::Off;
            m_changed.notify_all();
        }
        pieces.close();
        work.close();
        ordered.close();
    }

    // A helper thread's work: slices until there are no more.
    void writeRecords(qsizetype recordCapacity)
    {
        while (std::optional<SharedSlice> next = work.pop()) {
            Slice &slice = **next;
            // The records first, as far as they do not depend on the slices before.
            const qsizetype bytes = slice.walk.records * PelluxRecordSink::recordSize;
            std::optional<PelluxBytes> spare = spareRecords.tryPop();
            slice.records = spare && spare->capacity >= bytes
                                ? std::move(*spare)
                                : allocateBytes(std::max(bytes, recordCapacity));
            slice.records.size = bytes;
            writePelluxWalk(slice.walk, slice.records.data.get(), slice.values);
            // Whichever thread drafts a slice carries the running values on through it and
            // every drafted slice after it, so that no thread waits for another's turn.
            std::vector<SharedSlice> carried;
            {
                const std::lock_guard lock(m_mutex);
                if (m_state != State::Going)
                    return;
                slice.drafted = true;
                while (!m_waiting.empty() && m_waiting.front()->drafted) {
                    carryOn(*m_waiting.front());
                    carried.push_back(std::move(m_waiting.front()));
                    m_waiting.pop_front();
                }
            }
            for (const SharedSlice &done : carried)
                finishPelluxWalk(done->walk, done->values, done->start, done->records.data.get());
            if (!carried.empty()) {
                const std::lock_guard lock(m_mutex);
                for (const SharedSlice &done : carried)
                    done->written = true;
                m_changed.notify_all();
            }
        }
    }

    // The writing thread waits for the records of the next slice; false once stopped.
    bool waitWritten(const Slice &slice)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_state != State::Going || slice.written; });
        return m_state == State::Going;
    }

private:
    static size_t slicesInFlight(int helpers) { return 2 * size_t(helpers) + 2; }

    // The running values where the slice starts are those the slices before it left.
    void carryOn(Slice &slice)
    {
        const auto &layouts = slice.walk.layouts;
        slice.start.resize(layouts.size());
        for (size_t slot = 0; slot < layouts.size(); ++slot) {
            std::vector<qint32> &running = m_running[layouts[slot]->definition];
            running.resize(layouts[slot]->ids.size()); // a new definition starts from 0
            slice.start[slot] = running;
            carryPelluxValues(slice.values, slot, running);
        }
        for (const quint64 definition : slice.walk.retired)
            m_running.erase(definition);
    }

    enum class State { Waiting, Going, Off };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Waiting;
    std::deque<SharedSlice> m_waiting; // slices handed on but not carried on yet, in order
    std::unordered_map<quint64, std::vector<qint32>> m_running; // by definition
};

// One conversion. Sequentially, the body is decompressed into pieces behind the bytes of an entry
// that the previous pass could not finish, parsed, and its records written behind the header
// frame. A large body is converted in parallel instead (see Pipeline): the same passes walk the
// entries, and helper threads write the records.
class Conversion final : public BodyTarget
{
public:
    Conversion(QIODevice &output, const PelluxConversionOptions &options, ConversionReport *report)
        : m_output(output), m_options(options), m_report(report), m_writer(output)
    {
        m_options.window = std::max<qsizetype>(1, m_options.window);
        m_options.holdBytes = std::max<qsizetype>(0, m_options.holdBytes);
        m_options.maxRecords = std::max<qint64>(0, m_options.maxRecords);
        m_options.sliceRecords = std::max<qsizetype>(1, m_options.sliceRecords);
    }

    int run(QIODevice &input);

    uchar *room(qsizetype &capacity) override;
    bool deliver(qsizetype produced, qint64 sourceDone) override
    {
        const bool going = parse(produced);
        progress(sourceDone);
        return going;
    }

private:
    int convertSequentially(quint8 compression, QIODevice &input);
    int convertInParallel(quint8 compression, QIODevice &input);
    int walk(Pipeline &pipeline);
    bool takePiece(Piece &piece);
    bool publish();
    void writeSlices(Pipeline &pipeline);
    bool parse(qsizetype produced);
    bool pass(qsizetype &begin, qsizetype end);
    qsizetype entries(qsizetype begin, qsizetype end);
    uchar *pending() const;
    void consumed(qsizetype bytes);
    bool stopped() const;
    void progress(qint64 sourceDone);
    int finishParsing(int code);
    int finishOutput(int code);
    bool spill();
    int writeHeader(const std::vector<PelluxChannelInfo> &channels);
    bool writeRecords();
    bool writeHeld(Handoff<PelluxBytes> *spares);
    int rewriteHeader();

    QIODevice &m_output;
    PelluxConversionOptions m_options;
    ConversionReport *m_report;
    PelluxParseState m_state;
    PelluxRecordSink m_records;
    std::unique_ptr<uchar[]> m_body; // unparsed bytes, then room for the next piece
    qsizetype m_bodyCapacity = 0;
    qsizetype m_pieceSize = decodePieceSize;
    qsizetype m_pending = 0; // bytes at pending() that no pass has consumed
    qsizetype m_waitFor = 0; // pending bytes worth another pass over an incomplete entry
    bool m_unparsed = false; // some pending bytes have not been offered to a pass yet
    qint64 m_sourceSize = 0; // for progress; 0 when unknown
    qint64 m_reported = 0;   // source bytes last reported as done
    bool m_canRewrite = false;
    qint64 m_start = 0;        // where the header frame starts in the output
    qint64 m_headerBytes = -1; // size of the header frame written; -1 before
    size_t m_listed = 0;       // channels the written header lists
    qint64 m_recordBytes = 0;  // record bytes written after the header
    int m_outputCode = LogOpenError::NoError;
    // Set by the decoding thread before it hands over its last piece, read after that piece.
    bool m_checksumMismatch = false;
    Output m_writer;

    // Walking, on the calling thread: the buffer that holds the pending bytes, where they start,
    // and the slice being walked.
    Pipeline *m_pipeline = nullptr;
    SharedBody m_buffer;
    qsizetype m_offset = 0;
    bool m_gathered = false; // m_buffer is no piece but a long entry gathered from several
    SharedSlice m_slice;
    quint64 m_published = 0;   // slices handed on
    size_t m_channelsSent = 0; // channels listed in the slices handed on
    bool m_aborted = false;    // the pipeline stopped: nothing more is wanted

    // Writing slices, on the writing thread: the channels they listed and the records held
    // back until the header is written; then the outcome, read once the thread has ended.
    std::vector<PelluxChannelInfo> m_writerChannels;
    std::vector<PelluxBytes> m_held;
    qsizetype m_heldBytes = 0;
    int m_writeCode = LogOpenError::NoError;
};

int Conversion::run(QIODevice &input)
{
    if (!input.isOpen() || !m_output.isOpen())
        return LogOpenError::IoError;
    if (!input.seek(0))
        return LogOpenError::IoError;
    const QByteArray head = input.read(fileHeaderSize);
    if (head.size() < minimumHeaderSize)
        return LogOpenError::IoError;
    if (!head.startsWith(pelluxSignature))
        return LogOpenError::NotALogFile;
    const quint8 compression = quint8(head[compressionOffset]);
    if (compression != PelluxCompression::None && compression != PelluxCompression::Lz4 &&
        compression != PelluxCompression::Zstd)
        return LogOpenError::UnsupportedCompression;

    qint64 maxRecords = m_options.maxRecords;
    if (!input.isSequential()) {
        m_sourceSize = input.size();
        maxRecords = std::min(maxRecords, maxRecordsPerSourceByte * m_sourceSize);
        // A small file is decoded and parsed in smaller pieces: it needs no larger buffers.
        m_pieceSize = std::clamp<qint64>(m_sourceSize, 64 * 1024, decodePieceSize);
        m_options.window = std::min(m_options.window, m_pieceSize);
    }
    m_state.recordBudget = quint64(maxRecords);
    m_state.channelBudget = LogOpenError::maxChannels;

    m_start = m_output.pos();
    // Records wait in memory for groups defined later in the file; once they are written, a
    // late group means moving them, which needs an output that can be read back and sought.
    m_canRewrite = !m_output.isSequential() && m_output.isReadable();

    const bool parallel = m_options.helperThreadsFrom >= 0 && !input.isSequential() &&
                          input.size() - fileHeaderSize >= m_options.helperThreadsFrom;
    const int code =
        parallel ? convertInParallel(compression, input) : convertSequentially(compression, input);
    if (!stopped())
        progress(input.pos());
    return finishOutput(code);
}

int Conversion::convertSequentially(quint8 compression, QIODevice &input)
{
    m_records.setSpill(m_canRewrite ? m_options.holdBytes : std::numeric_limits<qsizetype>::max(),
                       [this] { return spill(); });
    // Room for the records held back, so that they are not copied as they grow; a small file
    // gets a guess from its size instead (a body byte rarely makes more than one record).
    if (m_canRewrite) {
        const qint64 stored = input.isSequential() ? inputChunkSize : input.size();
        m_records.reserve(qsizetype(
            std::min<qint64>(std::max(m_options.holdBytes, recordBatchSize) + recordBatchSize,
                             std::max<qint64>(64 * 1024, stored * PelluxRecordSink::recordSize))));
    }
    return finishParsing(readBody(compression, input, *this, m_checksumMismatch));
}

int Conversion::convertInParallel(quint8 compression, QIODevice &input)
{
    int helpers = m_options.parseThreads;
    if (helpers <= 0)
        helpers = (int(std::thread::hardware_concurrency()) - 2) / 2;
    helpers = std::clamp(helpers, 1, 8);
    // Calling thread, decoding thread, writing thread and the helpers.
    const int tasks = 3 + helpers;

    Pipeline pipeline(pieceRoom + m_pieceSize, helpers);
    // What the walk holds goes before the pipeline, however this is left.
    const auto release = qScopeGuard([this] {
        m_slice.reset();
        m_buffer.reset();
        m_pipeline = nullptr;
    });
    int started = 0;
    const TaskThreadStarter start = [&started](std::function<void()> body) {
        std::jthread thread(std::move(body));
        ++started;
        return thread;
    };
    const qsizetype recordCapacity = m_options.sliceRecords * PelluxRecordSink::recordSize;
    int code = LogOpenError::NoError;
    bool parallel = false;
    runTasks(
        tasks,
        [&](int task) {
            if (task == 0) {
                // Every stage needs its thread: without them all, this thread does it all.
                parallel = started == tasks - 1;
                pipeline.begin(parallel);
                if (!parallel) {
                    code = convertSequentially(compression, input);
                    return;
                }
            } else if (!pipeline.waitForBegin()) {
                return;
            }
            try {
                if (task == 0) {
                    code = walk(pipeline);
                } else if (task == 1) {
                    PieceTarget target(pipeline.pieces, pipeline.pool, m_pieceSize);
                    const int decoded = readBody(compression, input, target, m_checksumMismatch);
                    if (target.handOver())
                        pipeline.pieces.push({{}, 0, input.pos(), decoded});
                    pipeline.pieces.close();
                } else if (task == 2) {
                    writeSlices(pipeline);
                } else {
                    pipeline.writeRecords(recordCapacity);
                }
            } catch (...) {
                pipeline.abort();
                throw;
            }
        },
        start);
    if (parallel && m_writeCode != LogOpenError::NoError)
        m_outputCode = m_writeCode;
    return code;
}

// The calling thread's part of a parallel conversion: walks the pieces into slices.
int Conversion::walk(Pipeline &pipeline)
{
    m_pipeline = &pipeline;
    m_slice = std::make_shared<Slice>();
    m_slice->walk.full = m_options.sliceRecords;
    int code = LogOpenError::NoError;
    bool going = true;
    while (std::optional<Piece> piece = pipeline.pieces.pop()) {
        if (!piece->body) {
            code = piece->code;
            continue;
        }
        if (going)
            going = takePiece(*piece);
        if (!going)
            pipeline.pieces.close(); // the decoder stops at its next piece
    }
    code = finishParsing(going ? code : int(LogOpenError::NoError));
    if (!m_aborted && publish())
        pipeline.endOfSlices();
    return code;
}

// Puts the pending bytes and the piece after them in one buffer and parses them.
bool Conversion::takePiece(Piece &piece)
{
    // The jobs walked so far read the buffer that may be left now.
    if (!publish())
        return false;
    const uchar *bytes = piece.body->data.get() + pieceRoom;
    if (m_pending == 0) {
        m_buffer = std::move(piece.body);
        m_offset = pieceRoom;
        m_gathered = false;
    } else if (m_pending <= pieceRoom) {
        std::memcpy(piece.body->data.get() + pieceRoom - m_pending, pending(), size_t(m_pending));
        m_buffer = std::move(piece.body);
        m_offset = pieceRoom - m_pending;
        m_gathered = false;
    } else {
        // An entry longer than the room before a piece is gathered with the pieces after it in
        // a buffer of its own; bytes are only ever added after those that slices read.
        const qsizetype needed = m_pending + piece.size;
        if (m_gathered && m_offset + needed <= m_buffer->capacity) {
            std::memcpy(pending() + m_pending, bytes, size_t(piece.size));
        } else {
            SharedBody gathered = makeBody(std::max(needed, 2 * m_pending + m_pieceSize));
            std::memcpy(gathered->data.get(), pending(), size_t(m_pending));
            std::memcpy(gathered->data.get() + m_pending, bytes, size_t(piece.size));
            m_buffer = std::move(gathered);
            m_offset = 0;
            m_gathered = true;
        }
    }
    m_slice->walk.base = m_buffer->data.get();
    const bool going = parse(piece.size);
    progress(piece.sourceDone);
    return going;
}

// Hands the slice walked so far on, if it has anything to write; false once the pipeline has
// stopped.
bool Conversion::publish()
{
    if (m_aborted)
        return false;
    if (m_slice->walk.jobs.empty())
        return true;
    m_slice->body = m_buffer;
    m_slice->channels.assign(m_state.channelInfo.begin() + qsizetype(m_channelsSent),
                             m_state.channelInfo.end());
    m_channelsSent = m_state.channelInfo.size();
    auto next = std::make_shared<Slice>();
    next->walk.number = ++m_published;
    next->walk.full = m_options.sliceRecords;
    next->walk.base = m_slice->walk.base;
    if (!m_pipeline->push(std::exchange(m_slice, std::move(next))))
        m_aborted = true;
    return !m_aborted;
}

// The writing thread's part of a parallel conversion.
void Conversion::writeSlices(Pipeline &pipeline)
{
    while (std::optional<SharedSlice> next = pipeline.ordered.pop()) {
        Slice &slice = **next;
        if (!pipeline.waitWritten(slice))
            return;
        m_writerChannels.insert(m_writerChannels.end(), slice.channels.begin(),
                                slice.channels.end());
        m_heldBytes += slice.records.size;
        m_held.push_back(std::move(slice.records));
        // As spill() does: records wait for late groups until there are enough of them.
        if (m_headerBytes < 0) {
            if (!m_canRewrite || m_heldBytes < m_options.holdBytes ||
                (m_heldBytes == 0 && m_writerChannels.empty()))
                continue;
            m_writeCode = writeHeader(m_writerChannels);
        }
        if (m_writeCode == LogOpenError::NoError && !writeHeld(&pipeline.spareRecords))
            m_writeCode = LogOpenError::IoError;
        if (m_writeCode != LogOpenError::NoError) {
            pipeline.abort();
            return;
        }
    }
}

uchar *Conversion::room(qsizetype &capacity)
{
    const qsizetype needed = m_pending + m_pieceSize;
    if (needed > m_bodyCapacity) {
        // Only an entry that is still incomplete stays pending, so this grows only as far as
        // the largest entry the data actually holds.
        const qsizetype grown = std::max(needed, 2 * m_bodyCapacity);
        std::unique_ptr<uchar[]> body(new uchar[size_t(grown)]);
        if (m_pending > 0)
            std::memcpy(body.get(), m_body.get(), size_t(m_pending));
        m_body = std::move(body);
        m_bodyCapacity = grown;
    }
    capacity = m_pieceSize;
    return m_body.get() + m_pending;
}

uchar *Conversion::pending() const
{
    return m_pipeline ? m_buffer->data.get() + m_offset : m_body.get();
}

// Drops the first `bytes` pending bytes, which passes have consumed.
void Conversion::consumed(qsizetype bytes)
{
    m_pending -= bytes;
    if (m_pipeline)
        m_offset += bytes;
    else if (m_pending > 0 && bytes > 0)
        std::memmove(m_body.get(), m_body.get() + bytes, size_t(m_pending));
}

// Parses the pending bytes and the `produced` bytes after them, in passes of at most a window
// of new bytes each; false once reading the body should stop.
bool Conversion::parse(qsizetype produced)
{
    const qsizetype total = m_pending + produced;
    qsizetype begin = 0;
    qsizetype offered = m_pending;
    bool going = true;
    while (going && offered < total) {
        offered = std::min(total, offered + m_options.window);
        // An entry still incomplete is parsed from its start again only once the bytes waiting
        // for it have doubled, so that a long entry costs time in proportion to its length. A
        // pass is split-invariant: what is put off now is parsed with the next pass.
        const qsizetype waiting = offered - begin;
        m_unparsed = waiting < m_waitFor && waiting <= maxEntryBytes;
        if (!m_unparsed)
            going = pass(begin, offered);
    }
    m_pending = total;
    consumed(begin);
    return going;
}

// Converts (or walks) the entries at pending()[begin, end): the bytes consumed.
qsizetype Conversion::entries(qsizetype begin, qsizetype end)
{
    if (m_pipeline)
        return walkPelluxEntries(pending() + begin, end - begin, m_slice->walk, m_state);
    return parsePelluxEntries(pending() + begin, end - begin, m_records, m_state);
}

// One parse pass over pending()[begin, end); begin moves past the entries it converted.
bool Conversion::pass(qsizetype &begin, qsizetype end)
{
    for (;;) {
        // No entry may be longer than maxEntryBytes: the bytes beyond that are not looked at
        // for it, so that where an overlong entry is found does not depend on the passes.
        const qsizetype limit = std::min(end, begin + maxEntryBytes);
        begin += entries(begin, limit);
        if (m_state.stop == PelluxStop::Incomplete && limit - begin >= maxEntryBytes) {
            qWarning() << "pellux: an entry runs past" << maxEntryBytes
                       << "bytes, the rest of the body is ignored";
            m_state.stop = PelluxStop::Damaged;
        }
        if (stopped())
            return false;
        m_waitFor = m_state.stop == PelluxStop::Incomplete ? 2 * (limit - begin) : 0;
        if (m_pipeline) {
            if (m_slice->walk.isFull() && !publish())
                return false;
            // A walk that stopped short of the limit with nothing in its way filled its slice.
            if (m_state.stop == PelluxStop::None && begin < limit)
                continue;
        } else if (!spill()) {
            return false;
        }
        if (limit == end)
            return true;
    }
}

bool Conversion::stopped() const
{
    return m_state.stop == PelluxStop::Damaged || m_state.stop == PelluxStop::OutputFailed ||
           m_state.stop == PelluxStop::Limit || m_outputCode != LogOpenError::NoError || m_aborted;
}

// Reports at most about every percent of the source, and when it has all been read.
void Conversion::progress(qint64 sourceDone)
{
    if (!m_report || m_sourceSize <= 0 || sourceDone <= m_reported)
        return;
    if (sourceDone < m_sourceSize &&
        sourceDone - m_reported < std::max<qint64>(1, m_sourceSize / 100))
        return;
    m_reported = sourceDone;
    m_report->reportProgress(sourceDone, m_sourceSize);
}

// After the body has been read: what is still pending, and the code the body ends with.
int Conversion::finishParsing(int code)
{
    // A content checksum that does not match comes after every block has been handed out: the
    // body is parsed to its end as a whole one, and the report says the records may be damaged.
    const bool checksumOnly = code != LogOpenError::NoError && m_checksumMismatch;
    if (checksumOnly)
        code = LogOpenError::NoError;
    if (m_outputCode == LogOpenError::NoError && !stopped() && m_pending > 0) {
        // Bytes whose pass was put off are parsed now: whatever stops the conversion in them
        // came before anything the decoder reported after them.
        if (m_unparsed) {
            qsizetype begin = 0;
            pass(begin, m_pending);
            consumed(begin);
            m_unparsed = false;
        }
        if (code == LogOpenError::NoError && m_pending > 0 && !stopped()) {
            // The body ends inside an entry: one more pass names it, and the log counts as cut.
            m_state.endOfData = true;
            entries(0, m_pending);
            if (!stopped())
                code = LogOpenError::IoError;
        }
    }
    if (m_state.stop == PelluxStop::Damaged)
        code = LogOpenError::HeaderNotDecodable;
    if (m_state.stop == PelluxStop::Limit) {
        // Not damage: the log is what came before, and the partial load says why it ends.
        code = LogOpenError::NoError;
        if (m_report)
            m_report->recordLimit = qint64(m_state.records);
    }
    if (m_report)
        m_report->skippedRecords = qint64(m_state.skippedRecords);
    if (checksumOnly && code == LogOpenError::NoError) {
        code = LogOpenError::DecompressionFailed;
        if (m_report)
            m_report->contentChecksumMismatch = true;
    }
    return code;
}

// Writes what is still held and puts the header right: the conversion's code.
int Conversion::finishOutput(int code)
{
    if (m_outputCode == LogOpenError::NoError) {
        // A body with neither groups nor records leaves the output empty.
        if (m_headerBytes >= 0 || !m_state.channelInfo.empty() || m_records.size() > 0 ||
            m_heldBytes > 0) {
            if (m_headerBytes < 0)
                m_outputCode = writeHeader(m_state.channelInfo);
            if (m_outputCode == LogOpenError::NoError && !(writeHeld(nullptr) && writeRecords()))
                m_outputCode = LogOpenError::IoError;
        }
    }
    if (m_outputCode == LogOpenError::NoError && m_headerBytes >= 0 &&
        m_listed < m_state.channelInfo.size())
        m_outputCode = rewriteHeader();
    return m_outputCode != LogOpenError::NoError ? m_outputCode : code;
}

bool Conversion::spill()
{
    if (m_outputCode != LogOpenError::NoError)
        return false;
    if (m_headerBytes < 0) {
        // Nothing to convert yet means no header yet: a body without entries stays empty.
        if (!m_canRewrite || m_records.size() < m_options.holdBytes ||
            (m_records.size() == 0 && m_state.channelInfo.empty()))
            return true;
        m_outputCode = writeHeader(m_state.channelInfo);
        if (m_outputCode != LogOpenError::NoError)
            return false;
        m_records.setSpillThreshold(recordBatchSize);
    }
    if (!writeRecords()) {
        m_outputCode = LogOpenError::IoError;
        return false;
    }
    return true;
}

int Conversion::writeHeader(const std::vector<PelluxChannelInfo> &channels)
{
    int code = LogOpenError::NoError;
    const QByteArray frame = headerFrame(channels, code);
    if (code != LogOpenError::NoError)
        return code;
    if (!m_writer.write(reinterpret_cast<const uchar *>(frame.constData()), frame.size()))
        return LogOpenError::IoError;
    m_headerBytes = frame.size();
    m_listed = channels.size();
    return LogOpenError::NoError;
}

bool Conversion::writeRecords()
{
    if (m_records.size() == 0)
        return true;
    m_recordBytes += m_records.size();
    const bool written = m_writer.write(m_records.data(), m_records.size());
    m_records.clear();
    return written;
}

// Writes the records of the slices held back; their buffers go to `spares` where given.
bool Conversion::writeHeld(Handoff<PelluxBytes> *spares)
{
    for (PelluxBytes &bytes : m_held) {
        m_recordBytes += bytes.size;
        if (!m_writer.write(bytes.data.get(), bytes.size))
            return false;
        if (spares)
            spares->offer(std::move(bytes));
    }
    m_held.clear();
    m_heldBytes = 0;
    return true;
}

// The header frame grows by the channels of groups defined after it was written: the records
// move up by as much, last bytes first so that nothing is overwritten before it has been read.
// Runs once everything else has been written.
int Conversion::rewriteHeader()
{
    int code = LogOpenError::NoError;
    const QByteArray frame = headerFrame(m_state.channelInfo, code);
    if (code != LogOpenError::NoError)
        return code;
    const qint64 shift = frame.size() - m_headerBytes;
    if (shift < 0)
        return LogOpenError::HeaderNotDecodable; // a longer channel list never serialises shorter
    const qint64 recordsBegin = m_start + m_headerBytes;
    const qint64 recordsEnd = recordsBegin + m_recordBytes;
    if (shift > 0) {
        QByteArray chunk(std::min(moveChunkSize, std::max<qint64>(1, m_recordBytes)),
                         Qt::Uninitialized);
        for (qint64 to = recordsEnd; to > recordsBegin;) {
            const qint64 from = std::max(recordsBegin, to - chunk.size());
            const qint64 length = to - from;
            if (!m_output.seek(from) || m_output.read(chunk.data(), length) != length)
                return LogOpenError::IoError;
            if (!m_output.seek(from + shift) || m_output.write(chunk.constData(), length) != length)
                return LogOpenError::IoError;
            to = from;
        }
    }
    if (!m_output.seek(m_start) || m_output.write(frame) != frame.size() ||
        !m_output.seek(recordsEnd + shift))
        return LogOpenError::IoError;
    m_headerBytes = frame.size();
    m_listed = m_state.channelInfo.size();
    return LogOpenError::NoError;
}

} // namespace

LogOpenError::Code convertPelluxLog(QIODevice &source, QIODevice &temporary,
                                    const PelluxConversionOptions &options,
                                    ConversionReport *report)
{
    Conversion conversion(temporary, options, report);
    return LogOpenError::Code(conversion.run(source));
}

int writePelluxHeader(QIODevice &output, const std::vector<PelluxChannelInfo> &channels)
{
    int code = LogOpenError::NoError;
    const QByteArray frame = headerFrame(channels, code);
    if (code != LogOpenError::NoError)
        return code;
    return output.write(frame) == frame.size() ? int(LogOpenError::NoError)
                                               : int(LogOpenError::IoError);
}
