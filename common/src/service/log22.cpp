/*
 * Checks and unpacks one LZ4 block, then walks its records by byte offset. The first seek() or
 * next() triggers the single decompression attempt, whose outcome two flags keep. next() decodes
 * into one reused record, replaces mapped ids and moves the position past what it read.
 */
#include "service/log22.h"

#include "service/lz4blockbound.h"

#include <QtDebug>
#include <QtEndian>

#include <lz4.h>

#include <algorithm>
#include <bit>
#include <limits>

namespace log22 {

namespace {

constexpr quint8 blockMagic[4] = {0xBE, 0xEF, 0xCA, 0xFE};
constexpr int headerByteOffset = 4;
constexpr int sizeOffset = 5;
constexpr int dataOffset = 9;

constexpr quint8 recordMarker = 0xAA;
constexpr qint64 recordHeaderSize = 7; // marker, timestamp, count
constexpr qint64 entrySize = 4 + 8;    // id and value

} // namespace

Log::Log(const QByteArray &block) : m_compressed(block.cbegin(), block.cend()) {}

Log::Log(std::vector<quint8> &&block) : m_compressed(std::move(block)) {}

void Log::mapChannelId(quint32 from, quint32 to)
{
    // A later mapping for the same id replaces the earlier one; a record already decoded keeps its
    // ids.
    m_idMap[from] = to;
}

quint8 Log::headerByte() const
{
    return m_compressed.size() > std::size_t(headerByteOffset) ? m_compressed[headerByteOffset]
                                                               : quint8(0xFF);
}

void Log::decompress()
{
    // Set before the checks, so that a rejected block is not tried again on every call.
    m_decompressionAttempted = true;
    if (m_compressed.size() < std::size_t(dataOffset) ||
        !std::equal(std::begin(blockMagic), std::end(blockMagic), m_compressed.begin()))
        return;

    const qint64 stored = qFromLittleEndian<quint32>(m_compressed.data() + sizeOffset);
    const qint64 compressedSize = qint64(m_compressed.size()) - dataOffset;
    // The stored size comes from the block and decides the allocation: it has to be one that
    // the compressed bytes can actually produce, and one that 32-bit read positions can reach.
    if (stored > lz4DecompressedBound(compressedSize) ||
        stored > std::numeric_limits<qint32>::max() ||
        compressedSize > std::numeric_limits<int>::max()) {
        qInfo("decompression failure");
        return;
    }
    m_decompressed.assign(std::size_t(stored), 0);
    const int result = LZ4_decompress_safe(
        reinterpret_cast<const char *>(m_compressed.data() + dataOffset),
        reinterpret_cast<char *>(m_decompressed.data()), int(compressedSize), int(stored));
    // A negative result means malformed input, a smaller one that the block holds less than its
    // stored size claims.
    if (result != stored) {
        qInfo("decompression failure");
        m_decompressed.clear();
        m_decompressed.shrink_to_fit();
        return;
    }
    m_decompressionSucceeded = true;
}

void Log::seek(qint32 position)
{
    if (!m_decompressionAttempted)
        decompress();
    m_position = position;
}

const Record *Log::next()
{
    if (!m_decompressionAttempted)
        decompress();
    if (!m_decompressionSucceeded)
        return nullptr;

    // Signed 64-bit values let a negative position fail the test below and keep size - at from
    // wrapping when the position lies past the end.
    const qint64 size = qint64(m_decompressed.size());
    const qint64 at = m_position;
    if (at < 0 || size - at < recordHeaderSize || m_decompressed[std::size_t(at)] != recordMarker)
        return nullptr;
    const quint8 *record = m_decompressed.data() + at;
    const qint64 count = qFromLittleEndian<quint16>(record + 5);
    const qint64 length = recordHeaderSize + entrySize * count;
    // A record cut off by the end of the data ends the iteration like the end itself; the read
    // position stays where it is.
    if (size - at < length)
        return nullptr;

    m_record.timestamp = qFromLittleEndian<quint32>(record + 1);
    m_record.entries.resize(std::size_t(count));
    const quint8 *ids = record + recordHeaderSize;
    // The ids all come before the values: with count 2, ids start at byte 7, values at byte 15,
    // and the record is 31 bytes long.
    const quint8 *values = ids + 4 * count;
    for (qint64 i = 0; i < count; ++i) {
        Record::Entry &entry = m_record.entries[std::size_t(i)];
        entry.channelId = qFromLittleEndian<quint32>(ids + 4 * i);
        // Looked up once, so mappings do not chain: with 1 to 2 and 2 to 3, id 1 is reported as 2.
        if (const auto mapped = m_idMap.find(entry.channelId); mapped != m_idMap.end())
            entry.channelId = mapped->second;
        entry.value = std::bit_cast<double>(qFromLittleEndian<quint64>(values + 8 * i));
    }
    // The cast cannot overflow: the record ends within the data, whose size decompress() limits to
    // the qint32 range.
    m_position = qint32(at + length);
    return &m_record;
}

} // namespace log22
