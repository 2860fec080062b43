#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QtGlobal>

#include <map>
#include <memory>
#include <vector>

// Recordings of timestamped channel values held in memory as one LZ4-compressed block, which
// the data logger reads record by record.
//
// Block, integers little-endian: the magic bytes BE EF CA FE, one header byte, the u32 size of
// the record data, then the record data as one LZ4 block. A record is the marker 0xAA, a u32
// timestamp, a u16 count n, n u32 channel ids and n doubles, the values in the order of the ids.
namespace log22 {

struct Record
{
    struct Entry
    {
        quint32 channelId = 0;
        double value = 0;
    };

    quint32 timestamp = 0;
    std::vector<Entry> entries;
};

// Owns one block, decompresses it on first use and hands out its records in order.
class Log
{
public:
    // Neither constructor decodes anything; the first seek() or next() does.
    explicit Log(const QByteArray &block);
    explicit Log(std::vector<quint8> &&block);

    // Reports `to` wherever the data holds the channel id `from`.
    void mapChannelId(quint32 from, quint32 to);

    // Sets the read position, a byte offset into the record data. A position outside the data
    // (negative or past the end) ends the iteration.
    void seek(qint32 position);

    // The next record, or null at the end of the data, at anything that is not a whole record,
    // and for a block that does not decompress. The record is overwritten by the next call.
    const Record *next();

    qint32 position() const { return m_position; }
    // Whether the block decompressed; false until the first seek() or next().
    bool isValid() const { return m_decompressionSucceeded; }
    qsizetype decompressedSize() const { return qsizetype(m_decompressed.size()); }
    // Not used by decoding; 0xFF when the block is too short to have one.
    quint8 headerByte() const;

private:
    void decompress();

    std::vector<quint8> m_compressed;
    std::vector<quint8> m_decompressed;
    qint32 m_position = 0;
    bool m_decompressionAttempted = false;
    bool m_decompressionSucceeded = false;
    Record m_record;
    std::map<quint32, quint32> m_idMap;
};

} // namespace log22

Q_DECLARE_METATYPE(std::shared_ptr<log22::Log>)
