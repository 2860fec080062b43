#include "logconverter.h"

#include "headerframe.h"
#include "logopenerror.h"

#include "pelluxlog.h"
#include "zippedcsvlog.h"

#include "log.pb.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

#include <lz4frame.h>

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

constexpr qint64 inputBufferSize = 4 * 1024 * 1024;
constexpr size_t outputBufferSize = 20 * 1024 * 1024;

} // namespace

LogConverter::LogConverter()
    // Scratch space only: every byte is written before it is read, so nothing is cleared.
    : m_input(new char[size_t(inputBufferSize)]), m_output(new char[outputBufferSize])
{
    if (LZ4F_isError(LZ4F_createDecompressionContext(&m_context, LZ4F_VERSION)))
        m_context = nullptr;
}

LogConverter::~LogConverter()
{
    if (m_context)
        LZ4F_freeDecompressionContext(m_context);
}

int LogConverter::convert(QIODevice &source, QIODevice &temporary, const LegacyIdMap &legacyIds,
                          ConversionReport &report)
{
    if (!source.isOpen() || !temporary.isOpen())
        return LogOpenError::IoError;
    if (source.size() >= 8) {
        const QByteArray magic = source.peek(8);
        if (magic.size() == 8) {
            if (magic.startsWith("PK\x03\x04")) {
                source.seek(0);
                return convertZippedCsvLog(source, temporary, legacyIds, defaultCsvThreadCount(),
                                           &report);
            }
            if (magic == "TVLOG1.0") {
                source.seek(0);
                return convertPelluxLog(source, temporary, {}, &report);
            }
        }
    }
    QDataStream in(&source);
    QDataStream out(&temporary);
    return convertDeviceLog(in, out);
}

int LogConverter::convertDeviceLog(QDataStream &in, QDataStream &out)
{
    if (const int code = convertDeviceLogHeader(in, out); code != LogOpenError::NoError)
        return code;
    return decompressDeviceLogBody(in, out).code;
}

LogConverter::BodyResult LogConverter::decompressDeviceLogBody(QDataStream &in, QDataStream &out)
{
    BodyResult result;
    if (!m_context) {
        result.code = LogOpenError::DecompressionFailed;
        return result;
    }
    size_t hint = 4; // the frame starts with its 4-byte magic number
    for (;;) {
        // Devices close a block every few KiB, so the decoder's hint is small; reading whole
        // buffers instead keeps the reads few. Bytes after the frame's end are left unused.
        const int got = in.readRawData(m_input.get(), int(inputBufferSize));
        if (got <= 0)
            break;
        size_t pos = 0;
        bool outputFull = false;
        do {
            size_t produced = outputBufferSize;
            size_t consumed = size_t(got) - pos;
            hint = LZ4F_decompress(m_context, m_output.get(), &produced, m_input.get() + pos,
                                   &consumed, nullptr);
            if (LZ4F_isError(hint)) {
                result.code = LogOpenError::DecompressionFailed;
                result.lz4Error = hint;
                return result;
            }
            pos += consumed;
            if (produced > 0) {
                // A short write (disk full) must never pass for a complete conversion.
                if (out.writeRawData(m_output.get(), int(produced)) != int(produced) ||
                    out.status() != QDataStream::Ok) {
                    result.code = LogOpenError::IoError;
                    return result;
                }
                result.bytesWritten += qint64(produced);
            }
            outputFull = produced == outputBufferSize;
            if (hint == 0)
                break;
        } while (pos < size_t(got) || outputFull);
        if (hint == 0)
            break;
    }
    // Input that ends inside the frame is a cut-off log.
    if (in.status() != QDataStream::Ok && in.status() != QDataStream::ReadPastEnd)
        result.code = LogOpenError::IoError;
    else if (hint != 0)
        result.code = LogOpenError::IoError;
    else
        result.done = true;
    return result;
}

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
