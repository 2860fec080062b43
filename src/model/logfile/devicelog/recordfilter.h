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
    //
    // `markedPhases` may say where the markers are, as markedPhases() found them in `data`: the
    // records need not be looked at one by one then where all of them carry theirs.
    std::pair<const char *, qint64> filter(char *data, qint64 length, qint64 &skipped,
                                           quint32 markedPhases = 0)
    {
        char *begin = data - m_carried;
        const bool marked = allMarked(markedPhases);
        std::memcpy(begin, m_carry, size_t(m_carried));
        const qint64 total = length + m_carried;
        const qint64 whole = total / LogMessage::recordSize * LogMessage::recordSize;
        char *write = marked ? begin + whole : begin;
        for (qint64 at = 0; !marked && at < whole; at += LogMessage::recordSize) {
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
    // The phases p (0 to 17) of `data` at which every byte p + 18k of it is a record's marker,
    // as bit p: records that start at such a phase all carry their marker. Looking costs about one
    // byte in 18 for the phase the records are at, and a few bytes for the others; it can be done
    // before the bytes' turn to be filtered, on any thread.
    static quint32 markedPhases(const char *data, qint64 length)
    {
        quint32 phases = 0;
        for (int p = 0; p < LogMessage::recordSize; ++p) {
            qint64 at = p;
            while (at < length && uchar(data[at]) == LogMessage::marker)
                at += LogMessage::recordSize;
            if (at >= length)
                phases |= 1u << p;
        }
        return phases;
    }

    // Whether filter() given these `markedPhases` keeps every record of its bytes, the first one
    // of which may be carried over from the bytes before: whether they are the decoded bytes
    // themselves.
    bool allMarked(quint32 markedPhases) const
    {
        const int phase = (LogMessage::recordSize - m_carried) % LogMessage::recordSize;
        return (markedPhases >> phase & 1) != 0 &&
               (m_carried == 0 || uchar(m_carry[0]) == LogMessage::marker);
    }

    // The bytes of a record the body ended inside of.
    QByteArrayView remainder() const { return QByteArrayView(m_carry, m_carried); }

private:
    char m_carry[LogMessage::recordSize] = {};
    int m_carried = 0;
};
