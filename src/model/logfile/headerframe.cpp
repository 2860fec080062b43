/*
 * Encodes and decodes the frame that precedes a log's serialized header. Both the stream reader
 * and the in-memory parser check the marker first, then feed bytes one at a time to a shared
 * accumulator, so they accept the same lengths. A parsed frame says nothing yet about whether the
 * header fits its block; checkHeaderEnd must follow for that. Writing runs the other way:
 * writeHeader measures the message, has the frame written, then appends the serialized bytes.
 */
#include "logfile/headerframe.h"

#include "logfile/logmessage.h"
#include "logfile/logopenerror.h"

#include "log.pb.h"

#include <QByteArray>
#include <QDataStream>
#include <QString>

namespace {

constexpr int maxVarintBytes = 9;
constexpr quint64 maxHeaderLength = 0x7FFFFFFF;

// Accumulates up to nine 7-bit groups. Shifts stay below 64 bits (at most 8 × 7 = 56).
struct VarintAccumulator
{
    // Groups arrive lowest first: 0xAC 0x02 gives 0x2C, then 2 << 7 is added, 44 + 256 = 300.
    quint64 value = 0;
    int count = 0;

    // Returns whether another byte should follow.
    bool add(uchar byte)
    {
        value |= quint64(byte & 0x7F) << (7 * count);
        ++count;
        // The ninth byte ends the value even if its top bit is set, which keeps a run of such
        // bytes from being read on without limit.
        return (byte & 0x80) && count < maxVarintBytes;
    }

    VarintRead result(bool complete) const
    {
        // The range test runs on the 64-bit value, before the cast could wrap it. An encoded zero
        // and a failed read both give 0, so callers test for that alone; the count still tells how
        // many bytes were consumed.
        return {count, complete && value <= maxHeaderLength ? qint32(value) : 0};
    }
};

} // namespace

VarintRead readVarint(QDataStream &stream)
{
    VarintAccumulator acc;
    for (;;) {
        quint8 byte;
        if (stream.readRawData(reinterpret_cast<char *>(&byte), 1) != 1)
            return acc.result(false);
        if (!acc.add(byte))
            return acc.result(true);
    }
}

VarintRead parseVarint(const uchar *data, const uchar *end)
{
    VarintAccumulator acc;
    for (const uchar *p = data;; ++p) {
        // Tested before each byte is read, so a varint cut off by the end of the block gives 0
        // rather than a partial value.
        if (!p || p >= end)
            return acc.result(false);
        if (!acc.add(*p))
            return acc.result(true);
    }
}

HeaderFrameInfo readHeaderFrame(QDataStream &stream)
{
    HeaderFrameInfo info;
    if (stream.readRawData(reinterpret_cast<char *>(&info.marker), 1) != 1) {
        info.result = LogOpenError::HeaderFrameUnreadable;
        return info;
    }
    if (info.marker != LogMessage::marker) {
        info.result = LogOpenError::MissingFrameMarker;
        return info;
    }
    const VarintRead length = readVarint(stream);
    info.prefixLength = quint8(length.bytes + 1);
    info.headerLength = length.value;
    // An unreadable or oversized length also ends up here as EmptyHeader, since readVarint reports
    // it as 0.
    info.result = length.value == 0 ? LogOpenError::EmptyHeader : LogOpenError::NoError;
    return info;
}

HeaderFrameInfo parseHeaderFrame(const uchar *begin, const uchar *end)
{
    HeaderFrameInfo info;
    if (!begin || begin >= end || *begin != LogMessage::marker) {
        info.result = LogOpenError::MissingFrameMarker;
        return info;
    }
    info.marker = *begin;
    const VarintRead length = parseVarint(begin + 1, end);
    info.prefixLength = quint8(length.bytes + 1);
    info.headerLength = length.value;
    if (length.value == 0) {
        info.result = LogOpenError::EmptyHeader;
        return info;
    }
    // Pointers are formed only inside the block; checkHeaderEnd works from the lengths.
    const qint64 available = end - begin;
    if (info.prefixLength <= available)
        info.headerBegin = begin + info.prefixLength;
    // Widened to 64 bits because a length near 2^31 plus the prefix would overflow 32. When the
    // header runs past the block, headerEnd stays null although the result is NoError.
    if (qint64(info.prefixLength) + info.headerLength <= available)
        info.headerEnd = info.headerBegin + info.headerLength;
    info.result = LogOpenError::NoError;
    return info;
}

LogOpenError::Code checkHeaderEnd(const uchar *data, qint64 size, const HeaderFrameInfo &info)
{
    const qint64 headerEnd = qint64(info.prefixLength) + qint64(info.headerLength);
    if (!data || headerEnd > size)
        return LogOpenError::HeaderOutOfBounds;
    // Must come before the marker test, which reads data[headerEnd]. With a prefix of 3 and a
    // length of 300, size 302 is out of bounds, 303 has no records, and 304 lets byte 303 be read.
    if (headerEnd == size)
        return LogOpenError::NoRecords;
    if (data[headerEnd] != LogMessage::marker)
        return LogOpenError::HeaderOutOfBounds;
    return LogOpenError::NoError;
}

LogOpenError::Code writeVarint(QDataStream &stream, quint64 value)
{
    // The body runs at least once, so zero is written as a single 0x00. Shifting before the test
    // sets the top bit only while more groups remain: 300 becomes 0xAC 0x02.
    do {
        quint8 byte = value & 0x7F;
        value >>= 7;
        if (value != 0)
            byte |= 0x80;
        stream.writeRawData(reinterpret_cast<const char *>(&byte), 1);
        if (stream.status() != QDataStream::Ok)
            return LogOpenError::HeaderFrameUnreadable;
    } while (value != 0);
    return LogOpenError::NoError;
}

LogOpenError::Code writeHeaderFrame(QDataStream &stream, quint64 headerLength)
{
    if (headerLength == 0)
        return LogOpenError::EmptyHeader;
    const quint8 marker = LogMessage::marker;
    // A failed write here leaves its mark in the stream's status, which writeVarint checks after
    // its first byte.
    stream.writeRawData(reinterpret_cast<const char *>(&marker), 1);
    return writeVarint(stream, headerLength);
}

api::LogFileHeader convertedLogHeader()
{
    api::LogFileHeader header;
    header.set_fileidentity(logFileIdentity);
    header.set_compressiontype(api::NoCompression);
    return header;
}

void addChannelInfo(api::LogFileHeader &header, quint32 id, const QString &name,
                    const QString &units)
{
    // The new entry belongs to the header. Entries are appended without looking for the same id,
    // so calling twice lists the channel twice.
    api::LogChannelInfo *info = header.add_channelinfo();
    info->set_id(id);
    info->set_name(name.toStdString());
    info->set_units(units.toStdString());
}

LogOpenError::Code writeHeader(QDataStream &stream, const api::LogFileHeader &header)
{
    const size_t size = header.ByteSizeLong();
    if (const auto code = writeHeaderFrame(stream, size); code != LogOpenError::NoError)
        return code;
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    // The frame is already in the stream by now, so a failure here leaves a marker and length with
    // no header behind them.
    if (!header.SerializeToArray(bytes.data(), int(bytes.size())))
        return LogOpenError::HeaderNotDecodable;
    // A header that did not reach the file must not pass for a converted log.
    if (stream.writeRawData(bytes.constData(), int(bytes.size())) != int(bytes.size()) ||
        stream.status() != QDataStream::Ok)
        return LogOpenError::IoError;
    return LogOpenError::NoError;
}
