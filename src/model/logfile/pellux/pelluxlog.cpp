#include "logfile/pellux/pelluxlog.h"

#include "logfile/handoff.h"
#include "logfile/headerframe.h"
#include "logfile/logopenerror.h"
#include "logfile/streamdecoder.h"

#include "log.pb.h"

#include <QByteArray>
#include <QDataStream>
#include <QDebug>
#include <QIODevice>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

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
    return {std::unique_ptr<uchar[]>(new uchar[size_t(capacity)]), 0, capacity};
}

// Where a body reader puts the decompressed bytes.
class BodyTarget
{
public:
    // Room for the next piece, `capacity` bytes: the same for every piece of one conversion.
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
int readCompressed(StreamDecoder::Format format, QIODevice &input, BodyTarget &target)
{
    const bool lz4 = format == StreamDecoder::Format::Lz4Frame;
    const int failed =
        lz4 ? LogOpenError::DecompressionFailed : LogOpenError::UnsupportedCompression;
    const std::unique_ptr<StreamDecoder> decoder = StreamDecoder::create(format);
    if (!decoder)
        return failed;
    const qint64 chunkSize = inputChunk(input);
    const std::unique_ptr<char[]> chunk(new char[size_t(chunkSize)]);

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

int readBody(quint8 compression, QIODevice &input, BodyTarget &target)
{
    switch (compression) {
    case PelluxCompression::Lz4:
        return readCompressed(StreamDecoder::Format::Lz4Frame, input, target);
    case PelluxCompression::Zstd:
        // Always streamed: the content size a frame declares is not trusted for an allocation.
        return readCompressed(StreamDecoder::Format::Zstandard, input, target);
    default:
        return readPlain(input, target);
    }
}

// Decompressed bytes on their way from the decoding thread, with how far into the source they
// come from.
struct Piece
{
    PelluxBytes bytes;
    qint64 sourceDone = 0;
};

// The decoding thread's side of the hand-off: each piece goes into a buffer of its own.
class PieceTarget final : public BodyTarget
{
public:
    PieceTarget(Handoff<Piece> &full, Handoff<PelluxBytes> &spare, qsizetype pieceSize)
        : m_full(full), m_spare(spare), m_pieceSize(pieceSize)
    {}

    uchar *room(qsizetype &capacity) override
    {
        if (!m_piece.data) {
            std::optional<PelluxBytes> spare = m_spare.tryPop();
            m_piece = spare ? std::move(*spare) : allocateBytes(m_pieceSize);
        }
        capacity = m_pieceSize;
        return m_piece.data.get();
    }
    bool deliver(qsizetype produced, qint64 sourceDone) override
    {
        m_piece.size = produced;
        return m_full.push({std::exchange(m_piece, {}), sourceDone});
    }

private:
    Handoff<Piece> &m_full;
    Handoff<PelluxBytes> &m_spare;
    qsizetype m_pieceSize;
    PelluxBytes m_piece;
};

// Writes the converted bytes in order: at once, or on a helper thread once it is started. A
// failed write makes every later one fail. Destroyed while writes are still queued (an exception
// unwinding), it drops them and joins its thread.
class OutputWriter
{
public:
    explicit OutputWriter(QIODevice &output) : m_output(output) {}
    OutputWriter(const OutputWriter &) = delete;
    OutputWriter &operator=(const OutputWriter &) = delete;

    // False, with writes staying on the calling thread, when no thread can be started.
    bool startThread()
    {
        try {
            m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
        } catch (const std::system_error &) {
            return false;
        }
        return true;
    }

    bool write(PelluxBytes bytes)
    {
        if (m_failed)
            return false;
        if (!m_thread.joinable()) {
            if (!writeNow(bytes))
                m_failed = true;
            m_spare.offer(std::move(bytes));
            return !m_failed;
        }
        return m_jobs.push(std::move(bytes)) && !m_failed;
    }

    // An empty buffer, one that was written before where possible.
    PelluxBytes spare(qsizetype capacity)
    {
        std::optional<PelluxBytes> bytes = m_spare.tryPop();
        return bytes && bytes->capacity >= capacity ? std::move(*bytes) : allocateBytes(capacity);
    }

    // Waits until everything handed over is written; false when anything failed. An exception
    // on the writing thread is thrown again here.
    bool finish()
    {
        if (m_thread.joinable()) {
            m_jobs.close();
            m_thread.join();
        }
        if (m_exception)
            std::rethrow_exception(std::exchange(m_exception, {}));
        return !m_failed;
    }

private:
    void run(const std::stop_token &stop)
    {
        const std::stop_callback closeOnStop(stop, [this] { m_jobs.close(); });
        try {
            while (std::optional<PelluxBytes> bytes = m_jobs.pop()) {
                if (!m_failed && !stop.stop_requested() && !writeNow(*bytes))
                    m_failed = true;
                m_spare.offer(std::move(*bytes));
            }
        } catch (...) {
            // Handed to the calling thread, which stops at its next write.
            m_exception = std::current_exception();
            m_failed = true;
            m_jobs.close();
        }
    }

    bool writeNow(const PelluxBytes &bytes)
    {
        return bytes.size == 0 || m_output.write(reinterpret_cast<const char *>(bytes.data.get()),
                                                 bytes.size) == bytes.size;
    }

    QIODevice &m_output;
    Handoff<PelluxBytes> m_jobs{handoffDepth};
    Handoff<PelluxBytes> m_spare{handoffDepth + 2};
    std::exception_ptr m_exception; // read only once the thread has been joined
    std::atomic<bool> m_failed{false};
    std::jthread m_thread; // last: stopped and joined before the queues go
};

// One conversion: the body is decompressed into pieces behind the bytes of an entry that the
// previous pass could not finish, parsed, and its records written behind the header frame.
class Conversion final : public BodyTarget
{
public:
    Conversion(QIODevice &output, const PelluxConversionOptions &options, ConversionReport *report)
        : m_output(output), m_options(options), m_report(report), m_writer(output)
    {
        m_options.window = std::max<qsizetype>(1, m_options.window);
        m_options.holdBytes = std::max<qsizetype>(0, m_options.holdBytes);
        m_options.maxRecords = std::max<qint64>(0, m_options.maxRecords);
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
    int decodeOnHelperThread(quint8 compression, QIODevice &input);
    bool parse(qsizetype produced);
    bool pass(qsizetype &begin, qsizetype end);
    bool stopped() const;
    void progress(qint64 sourceDone);
    int finish(int code);
    bool spill();
    int writeHeader();
    bool writeRecords();
    int rewriteHeader();

    QIODevice &m_output;
    PelluxConversionOptions m_options;
    ConversionReport *m_report;
    PelluxParseState m_state;
    PelluxRecordSink m_records;
    std::unique_ptr<uchar[]> m_body; // unparsed bytes, then room for the next piece
    qsizetype m_bodyCapacity = 0;
    qsizetype m_pieceSize = decodePieceSize;
    qsizetype m_pending = 0; // bytes at the start of m_body that no pass has consumed
    qsizetype m_waitFor = 0; // pending bytes worth another pass over an incomplete entry
    bool m_unparsed = false; // some pending bytes have not been offered to a pass yet
    qint64 m_sourceSize = 0; // for progress; 0 when unknown
    qint64 m_reported = 0;   // source bytes last reported as done
    bool m_canRewrite = false;
    qint64 m_start = 0;        // where the header frame starts in the output
    qint64 m_headerBytes = -1; // size of the header frame written; -1 before
    size_t m_listed = 0;       // channels the written header lists
    qint64 m_recordBytes = 0;  // record bytes handed to the writer after the header
    int m_outputCode = LogOpenError::NoError;
    OutputWriter m_writer;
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

    const bool helpers = m_options.helperThreadsFrom >= 0 && !input.isSequential() &&
                         input.size() - fileHeaderSize >= m_options.helperThreadsFrom &&
                         m_writer.startThread();
    const int code =
        helpers ? decodeOnHelperThread(compression, input) : readBody(compression, input, *this);
    if (!stopped())
        progress(input.pos());
    return finish(code);
}

int Conversion::decodeOnHelperThread(quint8 compression, QIODevice &input)
{
    Handoff<Piece> full(handoffDepth);
    Handoff<PelluxBytes> spare(handoffDepth + 2);
    int code = LogOpenError::NoError;
    std::exception_ptr exception;
    // The input is used by the decoding thread alone until it has been joined. Leaving this
    // scope by an exception stops the thread: its next piece finds the hand-off closed.
    std::jthread decoder;
    try {
        decoder = std::jthread([&](std::stop_token stop) {
            const std::stop_callback closeOnStop(stop, [&full] { full.close(); });
            try {
                PieceTarget target(full, spare, m_pieceSize);
                code = readBody(compression, input, target);
            } catch (...) {
                exception = std::current_exception();
            }
            full.close();
        });
    } catch (const std::system_error &) {
        return readBody(compression, input, *this);
    }
    bool going = true;
    while (std::optional<Piece> piece = full.pop()) {
        if (going) {
            qsizetype capacity = 0;
            std::memcpy(room(capacity), piece->bytes.data.get(), size_t(piece->bytes.size));
            going = deliver(piece->bytes.size, piece->sourceDone);
            if (!going)
                full.close(); // the decoder stops at its next piece
        }
        spare.offer(std::move(piece->bytes));
    }
    decoder.join();
    if (exception)
        std::rethrow_exception(exception);
    return going ? code : int(LogOpenError::NoError);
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
    m_pending = total - begin;
    if (m_pending > 0 && begin > 0)
        std::memmove(m_body.get(), m_body.get() + begin, size_t(m_pending));
    return going;
}

// One parse pass over m_body[begin, end); begin moves past the entries it converted.
bool Conversion::pass(qsizetype &begin, qsizetype end)
{
    for (;;) {
        // No entry may be longer than maxEntryBytes: the bytes beyond that are not looked at
        // for it, so that where an overlong entry is found does not depend on the passes.
        const qsizetype limit = std::min(end, begin + maxEntryBytes);
        begin += parsePelluxEntries(m_body.get() + begin, limit - begin, m_records, m_state);
        if (m_state.stop == PelluxStop::Incomplete && limit - begin >= maxEntryBytes) {
            qWarning() << "pellux: an entry runs past" << maxEntryBytes
                       << "bytes, the rest of the body is ignored";
            m_state.stop = PelluxStop::Damaged;
        }
        if (stopped())
            return false;
        m_waitFor = m_state.stop == PelluxStop::Incomplete ? 2 * (limit - begin) : 0;
        if (!spill())
            return false;
        if (limit == end)
            return true;
    }
}

bool Conversion::stopped() const
{
    return m_state.stop == PelluxStop::Damaged || m_state.stop == PelluxStop::OutputFailed ||
           m_state.stop == PelluxStop::Limit || m_outputCode != LogOpenError::NoError;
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

int Conversion::finish(int code)
{
    if (m_outputCode == LogOpenError::NoError && !stopped() && m_pending > 0) {
        // Bytes whose pass was put off are parsed now: whatever stops the conversion in them
        // came before anything the decoder reported after them.
        if (m_unparsed) {
            qsizetype begin = 0;
            pass(begin, m_pending);
            m_pending -= begin;
            if (m_pending > 0 && begin > 0)
                std::memmove(m_body.get(), m_body.get() + begin, size_t(m_pending));
            m_unparsed = false;
        }
        if (code == LogOpenError::NoError && m_pending > 0 && !stopped()) {
            // The body ends inside an entry: one more pass names it, and the log counts as cut.
            m_state.endOfData = true;
            parsePelluxEntries(m_body.get(), m_pending, m_records, m_state);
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

    if (m_outputCode == LogOpenError::NoError) {
        // A body with neither groups nor records leaves the output empty.
        if (m_headerBytes >= 0 || !m_state.channelInfo.empty() || m_records.size() > 0) {
            if (m_headerBytes < 0)
                m_outputCode = writeHeader();
            if (m_outputCode == LogOpenError::NoError && !writeRecords())
                m_outputCode = LogOpenError::IoError;
        }
    }
    if (!m_writer.finish() && m_outputCode == LogOpenError::NoError)
        m_outputCode = LogOpenError::IoError;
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
        m_outputCode = writeHeader();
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

int Conversion::writeHeader()
{
    int code = LogOpenError::NoError;
    const QByteArray frame = headerFrame(m_state.channelInfo, code);
    if (code != LogOpenError::NoError)
        return code;
    PelluxBytes bytes = allocateBytes(frame.size());
    std::memcpy(bytes.data.get(), frame.constData(), size_t(frame.size()));
    bytes.size = frame.size();
    if (!m_writer.write(std::move(bytes)))
        return LogOpenError::IoError;
    m_headerBytes = frame.size();
    m_listed = m_state.channelInfo.size();
    return LogOpenError::NoError;
}

bool Conversion::writeRecords()
{
    if (m_records.size() == 0)
        return true;
    m_recordBytes += m_records.size();
    return m_writer.write(m_records.exchange(m_writer.spare(recordBatchSize)));
}

// The header frame grows by the channels of groups defined after it was written: the records
// move up by as much, last bytes first so that nothing is overwritten before it has been read.
// Runs once the writer has finished.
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
