/*
 * Writes a device log as a plain header frame, the serialized header and one LZ4 frame of records,
 * working in the requested damage along the way. The order of calls is open(), append() for the
 * records, then finish(), which commits the file. Records gather in m_buffer; flushRecords() hands
 * a batch to compress(), or sets it aside when shuffling, and writeBody() passes the compressed
 * bytes to the file. The first failure clears m_open and keeps its message, so later append() and
 * finish() calls return false until open() starts again.
 */
#include "sessiongen/devicelogwriter.h"

#include "logfile/headerframe.h"
#include "qtutil/savefile.h"
#include "sessiongen/splitmix.h"

#include "log.pb.h"

#include <QDataStream>

#include <lz4frame.h>

#include <algorithm>

namespace {

// Records are compressed in batches of this many bytes: a whole number of records that fills
// whole 1 and 4 KiB blocks (1008 KiB), so that every block but the last closes after the same
// amount of records, as a device closes them.
constexpr qsizetype batchBytes = LogMessage::recordSize * 57'344;
// Holds only while a batch is a multiple of the larger block size: 18 * 57344 = 1032192 bytes, or
// 252 blocks of 4 KiB. Otherwise every batch would end in a short block.
static_assert(batchBytes % 4096 == 0);

// Independent blocks can be decompressed one by one, without the data before them. The content
// checksum puts four bytes at the very end of the frame, which finish() relies on to spoil it.
LZ4F_preferences_t preferences()
{
    LZ4F_preferences_t prefs = LZ4F_INIT_PREFERENCES;
    prefs.frameInfo.blockSizeID = LZ4F_max64KB;
    prefs.frameInfo.blockMode = LZ4F_blockIndependent;
    prefs.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
    return prefs;
}

} // namespace

DeviceLogWriter::DeviceLogWriter() = default;

DeviceLogWriter::~DeviceLogWriter()
{
    if (m_context)
        LZ4F_freeCompressionContext(m_context);
    // An unfinished QSaveFile is discarded on destruction.
}

// The compression type set here is what open() reads to choose 4 KiB blocks; a caller that wants 1
// KiB blocks sets LZ41KBlock in the returned header before passing it on.
api::LogFileHeader DeviceLogWriter::makeHeader(const QString &fileName, const QString &description,
                                               quint64 timestamp,
                                               const QList<LogChannelDescription> &channels)
{
    api::LogFileHeader header;
    header.set_fileidentity(logFileIdentity);
    header.set_version(1);
    header.set_compressiontype(api::LZ44KBlock);
    header.set_timestamp(timestamp);
    header.set_filename(fileName.toStdString());
    header.set_description(description.toStdString());
    header.set_totallogsnumber(1);
    header.set_thislognumber(1);
    for (const LogChannelDescription &c : channels)
        addChannelInfo(header, c.id, c.name, c.units);
    return header;
}

// Only the first message is kept, since later errors tend to follow from it. Cancelling the
// QSaveFile means that nothing appears at the target path, and returning false lets callers write
// "return fail(...)".
bool DeviceLogWriter::fail(const QString &message)
{
    if (m_error.isEmpty())
        m_error = message;
    m_open = false;
    m_file.cancelWriting();
    return false;
}

bool DeviceLogWriter::writeBytes(const char *data, size_t size)
{
    if (m_file.write(data, qint64(size)) != qint64(size))
        return fail(
            QStringLiteral("cannot write %1: %2").arg(m_file.fileName(), m_file.errorString()));
    return true;
}

// Applies cutBodyAt to the bytes of the LZ4 frame only; the header goes through writeBytes() and
// is not counted. With a cut at 100 and 90 bytes written, a piece of 30 is trimmed to 10, and
// later pieces shrink to nothing yet still return true, so the run ends normally with a short
// file.
bool DeviceLogWriter::writeBody(const char *data, size_t size)
{
    if (m_damage.cutBodyAt >= 0)
        size = size_t(std::clamp<qint64>(m_damage.cutBodyAt - m_bodyBytes, 0, qint64(size)));
    m_bodyBytes += qint64(size);
    return size == 0 || writeBytes(data, size);
}

bool DeviceLogWriter::open(const QString &path, const api::LogFileHeader &header,
                           const DeviceLogDamage &damage)
{
    // All state of an earlier log is reset here, so one writer can produce several files in turn.
    m_error.clear();
    m_records = 0;
    m_used = 0;
    m_bodyBytes = 0;
    m_held.clear();
    m_damage = damage;
    m_blocksClosed = 0;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot create %1: %2").arg(path, m_file.errorString()));
    m_open = true;

    using Fault = DeviceLogDamage::HeaderFault;
    api::LogFileHeader stored = header;
    if (damage.headerFault == Fault::WrongIdentity)
        stored.set_fileidentity("TORVAKLOX");
    else if (damage.headerFault == Fault::Uncompressed)
        stored.set_compressiontype(api::NoCompression);
    else if (damage.headerFault == Fault::NoCompressionField)
        stored.clear_compressiontype();
    std::string serialized = stored.SerializeAsString();
    // Replaced before the frame is encoded, so the frame declares the true length, 8, and only the
    // content is wrong.
    if (damage.headerFault == Fault::Undecodable)
        serialized = std::string(8, '\xff');

    QByteArray frame;
    {
        QDataStream stream(&frame, QIODevice::WriteOnly);
        if (writeHeaderFrame(stream, serialized.size()) != 0)
            return fail(QStringLiteral("cannot encode the header frame"));
    }
    switch (damage.headerFault) {
    case Fault::NoMarker:
        frame[0] = 0x00;
        break;
    case Fault::ZeroLength:
        frame = QByteArray::fromHex("aa00");
        break;
    case Fault::HugeLength:
        frame = QByteArray::fromHex("aaffffffff07");
        break;
    case Fault::CutShort:
        // The frame was encoded from the full size, so it promises more than follows: a 100-byte
        // header is declared as 100 but only 50 bytes are stored.
        serialized.resize(serialized.size() / 2);
        break;
    default:
        break;
    }
    if (!writeBytes(frame.constData(), size_t(frame.size())) ||
        !writeBytes(serialized.data(), serialized.size()))
        return false;
    if (damage.headerFault == Fault::CutShort) {
        // With m_open false, append() refuses records, while finish() still reports success for
        // this one fault.
        m_open = false; // nothing follows a cut header
        return qtutil::commitSaveFile(m_file) || fail(m_file.errorString());
    }

    // The context is created once and kept for later logs; LZ4F_compressBegin starts a fresh frame
    // in it.
    if (!m_context && LZ4F_isError(LZ4F_createCompressionContext(&m_context, LZ4F_VERSION)))
        return fail(QStringLiteral("cannot create an LZ4 compression context"));
    const LZ4F_preferences_t prefs = preferences();
    m_buffer.resize(batchBytes);
    // Taken from the caller's header rather than the altered copy, so a fault in the stored
    // compression type does not change how the body is cut into blocks.
    m_blockBytes = header.compressiontype() == api::LZ41KBlock ? 1024 : 4096;
    size_t largestBlock = m_blockBytes;
    for (int size : damage.blockSizes)
        largestBlock = std::max(largestBlock, size_t(std::max(size, 1)));
    // compress() writes out after each block, so the buffer needs room for the largest single
    // block, not a whole batch. The extra bytes leave room for the frame header.
    m_compressed.resize(qsizetype(LZ4F_compressBound(largestBlock, &prefs)) + LZ4F_HEADER_SIZE_MAX);
    const size_t begun =
        LZ4F_compressBegin(m_context, m_compressed.data(), size_t(m_compressed.size()), &prefs);
    if (LZ4F_isError(begun))
        return fail(QStringLiteral("LZ4: %1").arg(QString::fromUtf8(LZ4F_getErrorName(begun))));
    return writeBody(m_compressed.constData(), begun);
}

bool DeviceLogWriter::append(const LogMessage &message)
{
    if (!m_open)
        return false;
    // The batch goes out only when the next record no longer fits, so the 57345th append() flushes
    // the first 57344 records and the last batch waits for finish().
    if (m_used + LogMessage::recordSize > m_buffer.size() && !flushRecords())
        return false;
    if (!message.serialize(reinterpret_cast<uchar *>(m_buffer.data() + m_used),
                           LogMessage::recordSize))
        return fail(QStringLiteral("record %1 has a time that does not fit a log").arg(m_records));
    // m_records has not been incremented yet, so it is the index of this record counted from 0,
    // and the default of -1 matches none. The change is made before shuffling and moves with the
    // record.
    if (qint64(m_records) == m_damage.unmarkedRecord)
        m_buffer[m_used] = 0x55;
    m_used += LogMessage::recordSize;
    ++m_records;
    return true;
}

bool DeviceLogWriter::compress(const char *data, size_t size)
{
    // A device closes a block every 1 or 4 KiB of records, as its header says, so a log cut
    // off anywhere loses at most the block it was writing.
    const QList<int> &sizes = m_damage.blockSizes;
    for (size_t offset = 0, block = 0; offset < size; offset += block) {
        // The cycle through blockSizes carries on from batch to batch, but a block never spans two
        // batches. With sizes 1000 and 3000, a full batch takes 516 blocks, then a 1000 cut to the
        // 192 bytes left, and the next batch starts with 3000. The minimum of 1 keeps a zero size
        // from looping forever.
        block = sizes.isEmpty() ? m_blockBytes
                                : size_t(std::max(sizes[m_blocksClosed++ % sizes.size()], 1));
        const size_t n = std::min(block, size - offset);
        size_t written = LZ4F_compressUpdate(
            m_context, m_compressed.data(), size_t(m_compressed.size()), data + offset, n, nullptr);
        if (!LZ4F_isError(written)) {
            // LZ4F_compressUpdate may hold data back until it has 64 KiB; the flush forces the
            // block to close here. Its output goes behind what the update already wrote.
            const size_t flushed = LZ4F_flush(m_context, m_compressed.data() + written,
                                              size_t(m_compressed.size()) - written, nullptr);
            written = LZ4F_isError(flushed) ? flushed : written + flushed;
        }
        if (LZ4F_isError(written))
            return fail(
                QStringLiteral("LZ4: %1").arg(QString::fromUtf8(LZ4F_getErrorName(written))));
        if (!writeBody(m_compressed.constData(), written))
            return false;
    }
    return true;
}

bool DeviceLogWriter::flushRecords()
{
    if (m_used == 0)
        return true;
    const qsizetype used = m_used;
    m_used = 0;
    if (m_damage.shuffle) {
        // Shuffling needs all the records at once, so nothing is compressed until finish() and
        // memory grows with the log.
        m_held.append(m_buffer.constData(), used);
        return true;
    }
    return compress(m_buffer.constData(), size_t(used));
}

bool DeviceLogWriter::finish()
{
    if (!m_open) {
        // A log whose header was cut short has already been saved as it is.
        return m_damage.headerFault == DeviceLogDamage::HeaderFault::CutShort && m_error.isEmpty();
    }
    if (!flushRecords())
        return false;
    if (m_damage.shuffle) {
        // Fisher-Yates over whole records with a fixed generator, so a seed gives one order.
        const qsizetype count = m_held.size() / LogMessage::recordSize;
        char *records = m_held.data();
        SplitMix64 random(m_damage.shuffleSeed);
        for (qsizetype i = count - 1; i > 0; --i) {
            const qsizetype j = qsizetype(random.next() % quint64(i + 1));
            std::swap_ranges(records + i * LogMessage::recordSize,
                             records + (i + 1) * LogMessage::recordSize,
                             records + j * LogMessage::recordSize);
        }
        // Steps by the same batch size as an unshuffled log, so the block boundaries fall in the
        // same places.
        for (qsizetype offset = 0; offset < m_held.size(); offset += m_buffer.size()) {
            if (!compress(records + offset,
                          size_t(std::min(m_buffer.size(), m_held.size() - offset))))
                return false;
        }
        m_held.clear();
    }
    if (m_damage.trailingFragment > 0) {
        // The start of one more record: marker and timestamp bytes, cut off.
        const QByteArray fragment = QByteArray::fromHex("aa0102030405060708090a0b0c0d0e0f1011")
                                        .left(m_damage.trailingFragment);
        // Compressed after the shuffle, so the fragment stays last, and in a block of its own.
        if (!compress(fragment.constData(), size_t(fragment.size())))
            return false;
    }
    const size_t n =
        LZ4F_compressEnd(m_context, m_compressed.data(), size_t(m_compressed.size()), nullptr);
    if (LZ4F_isError(n))
        return fail(QStringLiteral("LZ4: %1").arg(QString::fromUtf8(LZ4F_getErrorName(n))));
    // The frame ends with the content checksum: every block stays as it was.
    if (m_damage.badContentChecksum)
        m_compressed[qsizetype(n) - 1] = char(m_compressed[qsizetype(n) - 1] ^ 0x5a);
    if (!writeBody(m_compressed.constData(), n))
        return false;
    // Written past writeBody(), so cutBodyAt does not trim it: a log can have both a cut frame and
    // garbage behind it.
    if (!m_damage.garbageAfterEnd.isEmpty() &&
        !writeBytes(m_damage.garbageAfterEnd.constData(), size_t(m_damage.garbageAfterEnd.size())))
        return false;
    m_open = false;
    if (!qtutil::commitSaveFile(m_file))
        return fail(
            QStringLiteral("cannot save %1: %2").arg(m_file.fileName(), m_file.errorString()));
    return true;
}
