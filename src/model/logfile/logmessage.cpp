#include "logmessage.h"

#include <cstring>

namespace {

quint64 readTimestamp(const uchar *p)
{
    return quint64(p[0]) | quint64(p[1]) << 8 | quint64(p[2]) << 16 | quint64(p[3]) << 24 |
           quint64(p[4]) << 32;
}

} // namespace

int LogMessage::deserialize(const uchar *record)
{
    if (!record || record[0] != marker)
        return -1;
    m_time = double(readTimestamp(record + 1));
    m_id = quint32(record[6]) | quint32(record[7]) << 8 | quint32(record[8]) << 16 |
           quint32(record[9]) << 24;
    quint64 bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= quint64(record[10 + i]) << (8 * i);
    std::memcpy(&m_value, &bits, sizeof bits);
    m_valid = true;
    return recordSize;
}

bool LogMessage::serialize(uchar *buffer, int length) const
{
    if (!buffer || length < recordSize || !isStorableTime(m_time))
        return false;
    const quint64 timestamp = quint64(m_time);
    buffer[0] = marker;
    for (int i = 0; i < 5; ++i)
        buffer[1 + i] = uchar(timestamp >> (8 * i));
    for (int i = 0; i < 4; ++i)
        buffer[6 + i] = uchar(m_id >> (8 * i));
    quint64 bits;
    std::memcpy(&bits, &m_value, sizeof bits);
    for (int i = 0; i < 8; ++i)
        buffer[10 + i] = uchar(bits >> (8 * i));
    return true;
}

std::tuple<double, double, bool> LogMessage::valueFor(quint32 id) const
{
    if (id == m_id)
        return {m_time, m_value, true};
    return {quietNaN(), quietNaN(), false};
}

quint64 recordTimestamp(const uchar *record)
{
    return record && record[0] == LogMessage::marker ? readTimestamp(record + 1) : 0;
}
