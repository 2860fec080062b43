// The CSV text of zipped CSV logs from arbitrary bytes: the parser must never read outside the
// text, every record it writes must be whole, marked and storable, and the records must not
// depend on how many threads parse them. (Rows whose times go back give records out of time
// order; the log file sorts those.)

#include "logfile/logmessage.h"
#include "logfile/logopenerror.h"
#include "logfile/zippedcsv/zippedcsvlog.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QtGlobal>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

QByteArray parse(QByteArrayView csv, const LegacyIdMap &map, int threads)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    const int code = parseCsvRecords(csv, map, out, threads);
    if (code != LogOpenError::NoError && code != LogOpenError::TooManyChannels)
        std::abort(); // a buffer never refuses bytes
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Skipped rows are reported as warnings; thousands of them would only slow the run.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Exact-sized copy, so ASan sees any read past the end.
    char *copy = static_cast<char *>(std::malloc(size ? size : 1));
    std::memcpy(copy, data, size);
    const QByteArrayView csv(copy, qsizetype(size));

    // A few legacy ids, so that mapping and the repeats it creates are reached too.
    static const LegacyIdMap map = {{1, 2}, {3, 2}, {4, 0}, {7, 100000}};

    const QByteArray one = parse(csv, map, 1);
    if (one.size() % LogMessage::recordSize != 0)
        std::abort();
    for (qsizetype at = 0; at < one.size(); at += LogMessage::recordSize) {
        const LogMessage m(reinterpret_cast<const uchar *>(one.constData()) + at);
        if (!m.isValid() || !LogMessage::isStorableTime(m.time()) || m.id() == 0)
            std::abort();
    }
    // Short inputs hold few lines, so small chunks put chunk starts on most of them.
    const int threads = size > 0 ? 2 + data[0] % 7 : 2;
    if (parse(csv, map, threads) != one)
        std::abort();

    std::free(copy);
    return 0;
}
