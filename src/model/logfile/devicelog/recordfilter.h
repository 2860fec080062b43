#pragma once

#include "logfile/logmessage.h"

#include <QByteArrayView>
#include <QtGlobal>

#include <cstring>
#include <utility>

// Drops records without their marker from decoded bytes that arrive in pieces of any size.
// Each record keeps its 18-byte slot, so one damaged record costs only itself.
class RecordFilter
{
public:
    // Filters `data` in place (the carried bytes of a record split across pieces go first) and
    // returns the bytes to write, which start at `data - carried` for up to 17 bytes before.
    // `data` must have recordSize bytes of room before it.
    std::pair<const char *, qint64> filter(char *data, qint64 length, qint64 &skipped)
    {
        char *begin = data - m_carried;
        std::memcpy(begin, m_carry, size_t(m_carried));
        const qint64 total = length + m_carried;
        const qint64 whole = total / LogMessage::recordSize * LogMessage::recordSize;
        char *write = begin;
        for (qint64 at = 0; at < whole; at += LogMessage::recordSize) {
            if (uchar(begin[at]) != LogMessage::marker) {
                ++skipped;
                continue;
            }
            if (write != begin + at)
                std::memmove(write, begin + at, LogMessage::recordSize);
            write += LogMessage::recordSize;
        }
        m_carried = int(total - whole);
        std::memcpy(m_carry, begin + whole, size_t(m_carried));
        return {begin, write - begin};
    }
    // The bytes of a record the body ended inside of.
    QByteArrayView remainder() const { return QByteArrayView(m_carry, m_carried); }

private:
    char m_carry[LogMessage::recordSize] = {};
    int m_carried = 0;
};
