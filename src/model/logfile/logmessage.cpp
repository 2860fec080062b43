/*
 * Converts between raw 18-byte log records and LogMessage values, and reads a record's timestamp
 * alone for sorting. Both reading paths share one timestamp helper, so they agree on a record's
 * time.
 */
#include "logfile/logmessage.h"

#include <QtEndian>

#include <cstring>

namespace {

// Reads the five timestamp bytes with one unaligned 8-byte load; the three bytes after them
// (the id) are still inside the record and are masked off.
quint64 readTimestamp(const uchar *p)
{
    return qFromLittleEndian<quint64>(p) & (LogMessage::timestampLimit - 1);
}

} // namespace

int LogMessage::deserialize(const uchar *record)
{
    // Checked before any field is written, so a reused message keeps its old contents, validity
    // included, on failure.
    if (!record || record[0] != marker)
        return -1;
    // Exact: a double holds every 40-bit integer.
    m_time = double(readTimestamp(record + 1));
    m_id = qFromLittleEndian<quint32>(record + 6);
    const quint64 bits = qFromLittleEndian<quint64>(record + 10);
    std::memcpy(&m_value, &bits, sizeof bits);
    m_valid = true;
    return recordSize;
}

bool LogMessage::serialize(uchar *buffer, int length) const
{
    // The time check must precede the cast below, which is undefined for NaN or out-of-range
    // values.
    if (!buffer || length < recordSize || !isStorableTime(m_time))
        return false;
    const quint64 timestamp = quint64(m_time);
    buffer[0] = marker;
    // Lowest byte first: 258 is stored as 2, 1, 0, 0, 0.
    for (int i = 0; i < 5; ++i)
        buffer[1 + i] = uchar(timestamp >> (8 * i));
    qToLittleEndian<quint32>(m_id, buffer + 6);
    quint64 bits;
    std::memcpy(&bits, &m_value, sizeof bits);
    qToLittleEndian<quint64>(bits, buffer + 10);
    return true;
}

std::tuple<double, double, bool> LogMessage::valueFor(TorvakId id) const
{
    if (id.raw() == m_id)
        return {m_time, m_value, true};
    return {quietNaN(), quietNaN(), false};
}

quint64 recordTimestamp(const uchar *record)
{
    // A record stamped 0 gives the same key as a null or unmarked one.
    return record && record[0] == LogMessage::marker ? readTimestamp(record + 1) : 0;
}
