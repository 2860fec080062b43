#include "logconverter.h"

#include "headerframe.h"
#include "logopenerror.h"

#include "log.pb.h"

#include <QByteArray>
#include <QDataStream>

#include <algorithm>

namespace {

// Reads exactly `length` bytes. The buffer grows only as bytes actually arrive, so a header
// length claimed by a tiny or damaged file cannot make us allocate gigabytes up front.
bool readExactly(QDataStream &in, qint64 length, QByteArray &out)
{
    constexpr qint64 chunk = 1 << 20;
    out.clear();
    while (out.size() < length) {
        const qint64 want = std::min(chunk, length - out.size());
        const qsizetype before = out.size();
        out.resize(before + want);
        const int got = in.readRawData(out.data() + before, int(want));
        if (got != want || in.status() != QDataStream::Ok)
            return false;
    }
    return true;
}

} // namespace

int LogConverter::convertDeviceLogHeader(QDataStream &in, QDataStream &out)
{
    const HeaderFrameInfo frame = readHeaderFrame(in);
    if (frame.result != LogOpenError::NoError)
        return frame.result;

    QByteArray bytes;
    if (!readExactly(in, frame.headerLength, bytes))
        return LogOpenError::IoError;

    api::LogFileHeader header;
    if (!header.ParseFromArray(bytes.constData(), int(bytes.size())))
        return LogOpenError::HeaderNotDecodable;
    if (header.fileidentity() != "TORVAKLOG")
        return LogOpenError::NotALogFile;
    if (header.compressiontype() != api::LZ44KBlock && header.compressiontype() != api::LZ41KBlock)
        return LogOpenError::UnsupportedCompression;

    header.set_compressiontype(api::NoCompression);
    const size_t size = header.ByteSizeLong();
    if (const int result = writeHeaderFrame(out, size); result != LogOpenError::NoError)
        return result;
    QByteArray serialized(qsizetype(size), Qt::Uninitialized);
    if (!header.SerializeToArray(serialized.data(), int(serialized.size())))
        return LogOpenError::HeaderNotDecodable;
    out.writeRawData(serialized.constData(), int(serialized.size()));
    return out.status() == QDataStream::Ok ? int(LogOpenError::NoError)
                                           : int(LogOpenError::IoError);
}
