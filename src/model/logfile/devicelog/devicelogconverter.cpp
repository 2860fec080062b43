#include "logfile/devicelog/devicelogconverter.h"

#include "logfile/devicelog/parallelbodydecoder.h"
#include "logfile/devicelog/recordfilter.h"

#include "logfile/headerframe.h"
#include "logfile/logmessage.h"
#include "logfile/logopenerror.h"
#include "logfile/streamdecoder.h"

#include "log.pb.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

#include <lz4frame.h>

#include <QByteArrayView>
#include <QtDebug>

#include <algorithm>
#include <cstring>
#include <utility>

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
// A whole number of records, so that the records of one decoded piece can be checked in place.
constexpr size_t outputBufferSize =
    4 * 1024 * 1024 / LogMessage::recordSize * LogMessage::recordSize;
// Decoded bytes are written once the output has less room than this, the largest block of the
// frames devices write; a larger block still decodes, through the decoder's own buffer.
constexpr size_t blockRoom = 64 * 1024;
constexpr size_t blockHeaderSize = 4;

// A record the body ended inside of stays as a trailing fragment, which marks the log as cut
// off.
bool writeRemainder(QDataStream &out, const RecordFilter &records,
                    DeviceLogConverter::BodyResult &result)
{
    const QByteArrayView rest = records.remainder();
    if (rest.isEmpty())
        return true;
    if (out.writeRawData(rest.data(), int(rest.size())) != int(rest.size()) ||
        out.status() != QDataStream::Ok)
        return false;
    result.bytesWritten += rest.size();
    return true;
}

} // namespace

DeviceLogConverter::DeviceLogConverter()
{
    if (LZ4F_isError(LZ4F_createDecompressionContext(&m_context, LZ4F_VERSION)))
        m_context = nullptr;
}

DeviceLogConverter::~DeviceLogConverter()
{
    if (m_context)
        LZ4F_freeDecompressionContext(m_context);
}

LogOpenError::Code DeviceLogConverter::convertDeviceLog(QDataStream &in, QDataStream &out,
                                                        ConversionReport &report)
{
    if (const auto code = convertDeviceLogHeader(in, out); code != LogOpenError::NoError)
        return code;
    if (in.device() && out.device()) {
        if (const auto code = decodeBodyInParallel(*in.device(), *out.device(), report))
            return *code;
    }
    return decompressDeviceLogBody(in, out, report).code;
}

DeviceLogConverter::BodyResult DeviceLogConverter::decompressDeviceLogBody(QDataStream &in,
                                                                           QDataStream &out,
                                                                           ConversionReport &report)
{
    BodyResult result;
    if (!m_context) {
        result.code = LogOpenError::DecompressionFailed;
        return result;
    }
    QIODevice *device = in.device();
    const qint64 sourceSize = device ? device->size() : 0;
    // Scratch space sized by what the body can need: every byte is written before it is read,
    // so nothing is cleared. The output has room for a record carried over from the piece
    // before, and holds whole records.
    constexpr qint64 smallest = 64 * 1024;
    const qint64 inputSize = std::clamp(device ? sourceSize - device->pos() : inputBufferSize,
                                        smallest, inputBufferSize);
    const size_t outputSize = std::min<size_t>(
        outputBufferSize, size_t(inputSize) * 8 / LogMessage::recordSize * LogMessage::recordSize);
    m_input.reset(new char[size_t(inputSize)]);
    m_output.reset(new char[outputSize + LogMessage::recordSize]);
    char *const output = m_output.get() + LogMessage::recordSize;
    RecordFilter records;
    // Decoded bytes gather in the output until it has less room than a block may need.
    size_t filled = 0;
    auto writeOutput = [&] {
        const auto [kept, length] = records.filter(output, qint64(filled), report.skippedRecords);
        filled = 0;
        // A short write (disk full) must never pass for a complete conversion.
        if (out.writeRawData(kept, int(length)) != int(length) || out.status() != QDataStream::Ok)
            return false;
        result.bytesWritten += length;
        return true;
    };
    size_t hint = 4; // the frame starts with its 4-byte magic number
    for (;;) {
        if (device)
            report.reportProgress(device->pos(), sourceSize);
        // Devices close a block every few KiB, so the decoder's hint is small; reading whole
        // buffers instead keeps the reads few. Bytes after the frame's end are left unused.
        const int got = in.readRawData(m_input.get(), int(inputSize));
        if (got <= 0)
            break;
        size_t pos = 0;
        bool outputFull = false;
        do {
            // The decoder asks for the rest of a block and the next block's header; the header
            // is held back, so that a damaged header or block fails a call of its own and every
            // block before it has been counted in `filled`, to be kept.
            const size_t wanted = hint > blockHeaderSize ? hint - blockHeaderSize : hint;
            size_t produced = outputSize - filled;
            size_t consumed = std::min(size_t(got) - pos, wanted);
            hint = LZ4F_decompress(m_context, output + filled, &produced, m_input.get() + pos,
                                   &consumed, nullptr);
            if (LZ4F_isError(hint)) {
                result.code = LogOpenError::DecompressionFailed;
                result.lz4Error = hint;
                if (!writeOutput() || !writeRemainder(out, records, result))
                    result.code = LogOpenError::IoError;
                else
                    // The checksum after the end mark is the only check the decoder makes once
                    // every block has been handed out.
                    report.contentChecksumMismatch = StreamDecoder::isLz4ContentChecksumError(hint);
                return result;
            }
            pos += consumed;
            outputFull = filled + produced == outputSize;
            filled += produced;
            if (outputSize - filled < blockRoom && !writeOutput()) {
                result.code = LogOpenError::IoError;
                return result;
            }
            if (hint == 0)
                break;
        } while (pos < size_t(got) || outputFull);
        if (hint == 0)
            break;
    }
    if (!writeOutput() || !writeRemainder(out, records, result)) {
        result.code = LogOpenError::IoError;
        return result;
    }
    if (report.skippedRecords > 0)
        qInfo() << "LogConverter: left out" << report.skippedRecords << "records without a marker";
    // Input that ends inside the frame is a cut-off log.
    if (in.status() != QDataStream::Ok && in.status() != QDataStream::ReadPastEnd)
        result.code = LogOpenError::IoError;
    else if (hint != 0)
        result.code = LogOpenError::IoError;
    else
        result.done = true;
    return result;
}

LogOpenError::Code DeviceLogConverter::convertDeviceLogHeader(QDataStream &in, QDataStream &out)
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
    if (header.fileidentity() != logFileIdentity)
        return LogOpenError::NotALogFile;
    if (header.compressiontype() != api::LZ44KBlock && header.compressiontype() != api::LZ41KBlock)
        return LogOpenError::UnsupportedCompression;

    header.set_compressiontype(api::NoCompression);
    return writeHeader(out, header);
}
