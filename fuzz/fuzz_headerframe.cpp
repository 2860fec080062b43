// Header frames and device headers from arbitrary bytes: the parsers must never read outside
// the input, and whatever the device-header check accepts must come out as a converted header
// that reads back.

#include "logfile/devicelog/devicelogconverter.h"
#include "logfile/headerframe.h"
#include "logfile/logmessage.h"
#include "logfile/logopenerror.h"

#include "log.pb.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Protobuf reports invalid UTF-8 on stderr; the parser's result code is what matters here.
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Exact-sized copy, so ASan sees any read past the end.
    uchar *copy = static_cast<uchar *>(std::malloc(size ? size : 1));
    std::memcpy(copy, data, size);

    const HeaderFrameInfo parsed = parseHeaderFrame(copy, copy + size);
    if (parsed.result == LogOpenError::NoError) {
        const int end = checkHeaderEnd(copy, qint64(size), parsed);
        if (end == LogOpenError::NoError) {
            // A frame followed by a record marker: both ends lie inside the input.
            if (!parsed.headerEnd || parsed.headerEnd >= copy + size)
                std::abort();
            if (copy + size - parsed.headerEnd >= LogMessage::recordSize &&
                !LogMessage(parsed.headerEnd).isValid())
                std::abort();
        }
    }

    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(copy), qsizetype(size));
    {
        QDataStream in(bytes);
        const HeaderFrameInfo streamed = readHeaderFrame(in);
        if (size > 0 && streamed.result != parsed.result)
            std::abort(); // the stream and memory readers must agree
    }

    QDataStream in(bytes);
    QByteArray out;
    QDataStream outStream(&out, QIODevice::WriteOnly);
    if (DeviceLogConverter::convertDeviceLogHeader(in, outStream) == LogOpenError::NoError) {
        const auto *o = reinterpret_cast<const uchar *>(out.constData());
        const HeaderFrameInfo frame = parseHeaderFrame(o, o + out.size());
        api::LogFileHeader header;
        if (frame.result != LogOpenError::NoError || !frame.headerEnd ||
            !header.ParseFromArray(frame.headerBegin, frame.headerLength) ||
            header.compressiontype() != api::NoCompression ||
            header.fileidentity() != logFileIdentity)
            std::abort();
    }

    // Any 18 bytes that decode as a record encode back to the same bytes.
    if (size >= size_t(LogMessage::recordSize)) {
        const LogMessage m(copy);
        uchar again[LogMessage::recordSize];
        if (m.isValid() && (!m.serialize(again, LogMessage::recordSize) ||
                            std::memcmp(again, copy, LogMessage::recordSize) != 0))
            std::abort();
    }
    std::free(copy);
    return 0;
}
