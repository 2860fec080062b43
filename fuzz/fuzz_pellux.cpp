// The foreign-format ("TVLOG1.0") reader on arbitrary bytes: the value decoder, the entry parser
// and whole conversions through each body compression. Besides staying inside its buffers, a
// conversion must give the same bytes and the same code however the body is cut into pieces,
// and its output must be nothing or a readable header frame followed by whole records. The same
// goes for a conversion in parallel, however it is cut into slices.

#include "logfile/headerframe.h"
#include "logfile/logmessage.h"
#include "logfile/logopenerror.h"
#include "logfile/pellux/pelluxentries.h"
#include "logfile/pellux/pelluxlog.h"

#include "log.pb.h"

#include <google/protobuf/stubs/logging.h>

#include <QBuffer>
#include <QByteArray>
#include <QtGlobal>

#include <lz4frame.h>
#include <zstd.h>

#include <cstdlib>
#include <vector>

namespace {

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkValues(const uchar *data, qsizetype size, quint8 selector)
{
    const qsizetype count = selector % 24;
    std::vector<quint32> values(size_t(count) + 1);
    for (const bool zeroRun : {false, true}) {
        qsizetype position = 0;
        const PelluxRead read =
            decodePelluxValues(data, size, position, zeroRun, count, values.data());
        check(position >= 0 && position <= size);
        if (read == PelluxRead::Complete)
            check(position > 0 || (!zeroRun && count == 0));
    }
}

void checkEntries(const uchar *data, qsizetype size)
{
    PelluxParseState state;
    state.endOfData = true;
    PelluxRecordSink records;
    const qsizetype consumed = parsePelluxEntries(data, size, records, state);
    check(consumed >= 0 && consumed <= size);
    check((state.stop == PelluxStop::None) == (consumed == size));
    check(records.size() % PelluxRecordSink::recordSize == 0);
    for (qsizetype at = 0; at < records.size(); at += PelluxRecordSink::recordSize)
        check(records.data()[at] == LogMessage::marker);
}

QByteArray compressed(quint8 compression, const QByteArray &body)
{
    if (compression == PelluxCompression::Lz4) {
        QByteArray out(qsizetype(LZ4F_compressFrameBound(size_t(body.size()), nullptr)),
                       Qt::Uninitialized);
        const size_t n = LZ4F_compressFrame(out.data(), size_t(out.size()), body.constData(),
                                            size_t(body.size()), nullptr);
        check(!LZ4F_isError(n));
        out.resize(qsizetype(n));
        return out;
    }
    QByteArray out(qsizetype(ZSTD_compressBound(size_t(body.size()))), Qt::Uninitialized);
    const size_t n =
        ZSTD_compress(out.data(), size_t(out.size()), body.constData(), size_t(body.size()), 1);
    check(!ZSTD_isError(n));
    out.resize(qsizetype(n));
    return out;
}

struct Result
{
    int code = 0;
    QByteArray output;
    qint64 skippedRecords = 0;
    qint64 recordLimit = 0;

    bool operator==(const Result &other) const
    {
        return code == other.code && output == other.output &&
               skippedRecords == other.skippedRecords && recordLimit == other.recordLimit;
    }
};

Result convert(const QByteArray &file, const PelluxConversionOptions &options)
{
    QBuffer source;
    source.setData(file);
    source.open(QIODevice::ReadOnly);
    QBuffer target;
    target.open(QIODevice::ReadWrite);
    ConversionReport report;
    Result result;
    result.code = convertPelluxLog(source, target, options, &report);
    result.output = target.data();
    result.skippedRecords = report.skippedRecords;
    result.recordLimit = report.recordLimit;
    return result;
}

void checkOutput(const QByteArray &output)
{
    if (output.isEmpty())
        return;
    const auto *begin = reinterpret_cast<const uchar *>(output.constData());
    const auto *end = begin + output.size();
    const HeaderFrameInfo frame = parseHeaderFrame(begin, end);
    check(frame.result == LogOpenError::NoError && frame.headerEnd);
    api::LogFileHeader header;
    check(header.ParseFromArray(frame.headerBegin, int(frame.headerEnd - frame.headerBegin)));
    check((end - frame.headerEnd) % LogMessage::recordSize == 0);
    for (const uchar *r = frame.headerEnd; r < end; r += LogMessage::recordSize)
        check(*r == LogMessage::marker);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(silence);
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

// Byte 0 picks the body: 0 plain, 1 and 2 the rest compressed as LZ4 or Zstandard frames, 3 and
// 4 the rest taken as an LZ4 or Zstandard stream as it is. Byte 1 picks the small piece size
// and the value count.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uchar mode = data[0] % 5;
    const uchar selector = data[1];
    const auto *rest = reinterpret_cast<const uchar *>(data + 2);
    const qsizetype restSize = qsizetype(size - 2);

    checkValues(rest, restSize, selector);
    checkEntries(rest, restSize);

    const QByteArray body(reinterpret_cast<const char *>(rest), restSize);
    const quint8 compression = mode == 0       ? PelluxCompression::None
                               : mode % 2 == 1 ? PelluxCompression::Lz4
                                               : PelluxCompression::Zstd;
    QByteArray file(pelluxSignature);
    file.append(18, '\0');
    file.append(char(compression));
    file.append(5, '\0');
    file.append(mode == 1 || mode == 2 ? compressed(compression, body) : body);

    const Result whole = convert(file, {});
    PelluxConversionOptions small;
    small.window = 1 + selector % 13;
    small.holdBytes = selector % 2 ? 0 : 64;
    check(convert(file, small) == whole);
    // Converted in parallel: in other pieces again, in small slices, on a few threads.
    PelluxConversionOptions helpers;
    helpers.window = 1 + selector % 29;
    helpers.holdBytes = selector % 4 < 2 ? 0 : 1 << 20;
    helpers.helperThreadsFrom = 0;
    helpers.parseThreads = 1 + selector % 3;
    helpers.sliceRecords = 1 + selector % 7;
    check(convert(file, helpers) == whole);
    checkOutput(whole.output);
    return 0;
}
