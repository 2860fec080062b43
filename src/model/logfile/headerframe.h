#pragma once

#include "logfile/logopenerror.h"

#include <QtGlobal>

class QDataStream;
class QString;
namespace api {
class LogFileHeader;
}

// The header frame at the start of every device log and converted log:
//   0xAA, the header length as an unsigned varint, then the serialized api::LogFileHeader.
// The first 18-byte record follows the header directly.

// The identity a device log's header must carry, and every converted header carries.
inline constexpr char logFileIdentity[] = "TORVAKLOG";

struct VarintRead
{
    int bytes = 0;    // bytes consumed
    qint32 value = 0; // 0 when the value is missing, cut short or 2^31 and above
};

struct HeaderFrameInfo
{
    quint8 marker = 0;
    quint8 prefixLength = 0; // marker plus varint bytes
    qint32 headerLength = 0;
    LogOpenError::Code result = LogOpenError::NoError;
    // Set only by parseHeaderFrame, and only for the part of the header inside the block.
    const uchar *headerBegin = nullptr;
    const uchar *headerEnd = nullptr;
};

// At most nine varint bytes are read.
VarintRead readVarint(QDataStream &stream);
VarintRead parseVarint(const uchar *data, const uchar *end);

// On success the stream stands at the first byte of the serialized header.
HeaderFrameInfo readHeaderFrame(QDataStream &stream);
HeaderFrameInfo parseHeaderFrame(const uchar *begin, const uchar *end);

// Checks that a parsed frame lies inside `size` bytes at `data` and is followed by a record.
LogOpenError::Code checkHeaderEnd(const uchar *data, qint64 size, const HeaderFrameInfo &info);

// Shortest encoding, up to ten bytes for a 64-bit value.
LogOpenError::Code writeVarint(QDataStream &stream, quint64 value);
// The caller writes the serialized header right after the frame.
LogOpenError::Code writeHeaderFrame(QDataStream &stream, quint64 headerLength);

// The header of a converted log whose source has none to copy: the identity and no compression;
// the converter adds the channels it knows of.
api::LogFileHeader convertedLogHeader();
// Lists a channel the log holds, with its name and units.
void addChannelInfo(api::LogFileHeader &header, quint32 id, const QString &name,
                    const QString &units);
// Writes the whole frame: the marker and length, then the serialized header. Besides the codes of
// writeHeaderFrame, HeaderNotDecodable when the header cannot be serialized and IoError when the
// stream does not take it.
LogOpenError::Code writeHeader(QDataStream &stream, const api::LogFileHeader &header);
