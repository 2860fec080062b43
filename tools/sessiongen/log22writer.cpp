/*
 * Packs channel samples into binary records and compresses them as one LZ4 block behind a 9-byte
 * header. Records pile up uncompressed in m_records until the block is built, so its size field
 * covers them all. log22FromSession() feeds the writer from the simulator, grouping samples by
 * millisecond.
 */
#include "sessiongen/log22writer.h"

#include "sessiongen/sessionsimulator.h"

#include <QtEndian>

#include <lz4.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

constexpr int maximumEntries = std::numeric_limits<quint16>::max();

} // namespace

bool Log22Writer::addRecord(quint32 timestamp, const QList<quint32> &ids,
                            const QList<double> &values)
{
    if (ids.size() != values.size() || ids.size() > maximumEntries)
        return false;
    const qsizetype start = m_records.size();
    // Marker, 4-byte time and 2-byte count come first, then all ids, then all values: three
    // channels take 7 + 12 * 3 = 43 bytes.
    m_records.resize(start + 7 + 12 * ids.size());
    auto *p = reinterpret_cast<uchar *>(m_records.data() + start);
    p[0] = 0xAA;
    qToLittleEndian<quint32>(timestamp, p + 1);
    qToLittleEndian<quint16>(quint16(ids.size()), p + 5);
    uchar *idBytes = p + 7;
    uchar *valueBytes = idBytes + 4 * ids.size();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        qToLittleEndian<quint32>(ids[i], idBytes + 4 * i);
        qToLittleEndian<quint64>(std::bit_cast<quint64>(values[i]), valueBytes + 8 * i);
    }
    ++m_count;
    return true;
}

QByteArray Log22Writer::compressBlock(const QByteArray &recordData, quint8 headerByte)
{
    if (recordData.size() > LZ4_MAX_INPUT_SIZE)
        return {};
    const int size = int(recordData.size());
    QByteArray block(9 + LZ4_compressBound(size), Qt::Uninitialized);
    auto *p = reinterpret_cast<uchar *>(block.data());
    p[0] = 0xBE;
    p[1] = 0xEF;
    p[2] = 0xCA;
    p[3] = 0xFE;
    p[4] = headerByte;
    qToLittleEndian<quint32>(quint32(size), p + 5);
    const int compressed =
        LZ4_compress_default(recordData.constData(), block.data() + 9, size, int(block.size()) - 9);
    // LZ4 returns 0 on failure; an empty array passes that on.
    if (compressed <= 0)
        return {};
    block.truncate(9 + compressed);
    return block;
}

QByteArray log22FromSession(const SessionOptions &options, quint8 headerByte)
{
    Log22Writer writer;
    quint32 current = 0;
    QList<quint32> ids;
    QList<double> values;
    bool ok = true;
    const auto flush = [&] {
        // The call stands before "&& ok" so that it runs regardless, while an earlier failure is
        // kept.
        if (!ids.isEmpty())
            ok = writer.addRecord(current, ids, values) && ok;
        ids.clear();
        values.clear();
    };
    SessionSimulator(options).run([&](const LogMessage &message) {
        const auto millisecond = quint32(std::floor(message.time() / 1000.0));
        // A millisecond with more samples than the 16-bit count can hold continues in a further
        // record with the same timestamp.
        if (millisecond != current || ids.size() == maximumEntries)
            flush();
        // Set only after flush(), which still needs the previous record's time.
        current = millisecond;
        ids.append(message.id());
        values.append(message.value());
        return ok;
    });
    flush();
    return ok ? writer.block(headerByte) : QByteArray();
}
