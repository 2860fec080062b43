// Zipped CSV logs from arbitrary bytes, three ways chosen by the first byte:
// - the CSV text alone: the parser must never read outside the text, every record it writes must
//   be whole, marked and storable, and the records must not depend on how many threads parse
//   them (rows whose times go back give records out of time order; the log file sorts those);
// - a CSV text zipped by the sample-data writer (plain or traditional encryption, stored or
//   deflated), then damaged in a few bytes the input chooses;
// - the bytes as a zip archive.
// An archive is converted through the loader's pipeline into a file (through the mapping) and
// into a buffer: both must agree, a success must give a header frame and whole records, and the
// records must be those the archive library's own reading of the entry gives.

#include "logfile/headerframe.h"
#include "logfile/logmessage.h"
#include "logfile/logopenerror.h"
#include "logfile/zippedcsv/zippedcsvlog.h"
#include "logfile/zippedcsv/zipreader.h"
#include "sessiongen/zippedcsvwriter.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QTemporaryFile>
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
    const LogOpenError::Code code = parseCsvRecords(csv, map, out, threads);
    if (code != LogOpenError::NoError && code != LogOpenError::TooManyChannels)
        std::abort(); // a buffer never refuses bytes
    return bytes;
}

void checkRecords(QByteArrayView records)
{
    if (records.size() % LogMessage::recordSize != 0)
        std::abort();
    for (qsizetype at = 0; at < records.size(); at += LogMessage::recordSize) {
        const LogMessage m(reinterpret_cast<const uchar *>(records.data()) + at);
        if (!m.isValid() || !LogMessage::isStorableTime(m.time()) || m.id() == 0)
            std::abort();
    }
}

// A few legacy ids, so that mapping and the repeats it creates are reached too.
const LegacyIdMap &legacyIds()
{
    static const LegacyIdMap map = {{1, 2}, {3, 2}, {4, 0}, {7, 100000}};
    return map;
}

void fuzzCsv(QByteArrayView csv, int threads)
{
    const QByteArray one = parse(csv, legacyIds(), 1);
    checkRecords(one);
    if (parse(csv, legacyIds(), threads) != one)
        std::abort();
}

void fuzzArchive(const QByteArray &archive, int threads)
{
    QBuffer source;
    source.setData(archive);
    source.open(QIODevice::ReadOnly);
    QBuffer output;
    output.open(QIODevice::WriteOnly);
    const LogOpenError::Code code = convertZippedCsvLog(source, output, legacyIds(), threads);
    if (code != LogOpenError::NoError && code != LogOpenError::IoError &&
        code != LogOpenError::TooManyChannels)
        std::abort();

    QBuffer again;
    again.setData(archive);
    again.open(QIODevice::ReadOnly);
    QTemporaryFile file;
    if (!file.open())
        std::abort();
    const LogOpenError::Code fileCode =
        convertZippedCsvLog(again, file, legacyIds(), 1 + threads % 2);
    file.seek(0);
    const QByteArray mapped = file.readAll();
    if (fileCode != code || (code == LogOpenError::NoError && mapped != output.data()))
        std::abort();
    if (code != LogOpenError::NoError)
        return;

    const QByteArray &converted = output.data();
    const auto *bytes = reinterpret_cast<const uchar *>(converted.constData());
    const HeaderFrameInfo frame = parseHeaderFrame(bytes, bytes + converted.size());
    if (frame.result != LogOpenError::NoError)
        std::abort();
    const QByteArrayView records(converted.constData() + (frame.headerEnd - bytes),
                                 converted.size() - (frame.headerEnd - bytes));
    checkRecords(records);

    // What the archive library reads must give the same records.
    ZipReader reader;
    QByteArray text;
    QBuffer third;
    third.setData(archive);
    third.open(QIODevice::ReadOnly);
    if (!reader.open(&third, zippedCsvPassword()) || !reader.openEntry() ||
        reader.readEntry(text) != ZipReader::ReadResult::Ok)
        std::abort();
    if (parse(text, legacyIds(), 2) != records)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Skipped rows and damaged archives are reported as warnings; thousands of them would only
    // slow the run.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // Exact-sized copy, so ASan sees any read past the end.
    char *copy = static_cast<char *>(std::malloc(size - 1));
    std::memcpy(copy, data + 1, size - 1);
    const QByteArrayView rest(copy, qsizetype(size - 1));
    // Short inputs hold few lines, so small chunks put chunk starts on most of them.
    const int threads = 2 + data[1] % 7;

    switch (data[0] % 3) {
    case 0:
        fuzzCsv(rest, threads);
        break;
    case 1: {
        // Options, then up to four (position, mask) pairs of damage, then the text.
        constexpr qsizetype head = 9;
        if (rest.size() < head)
            break;
        const auto *p = reinterpret_cast<const uchar *>(rest.data());
        ZippedCsvOptions options;
        options.encryption = p[0] & 1 ? ZipEncryption::Traditional : ZipEncryption::None;
        options.compress = p[0] & 2;
        QByteArray archive;
        if (!ZippedCsvWriter::archiveBytes(rest.sliced(head).toByteArray(), options, archive))
            break;
        for (int i = 0; i < 4; ++i) {
            if (p[2 + 2 * i] != 0 && !archive.isEmpty()) {
                const qsizetype at = qsizetype(p[1 + 2 * i]) * archive.size() / 256;
                archive[at] = char(archive[at] ^ p[2 + 2 * i]);
            }
        }
        fuzzArchive(archive, threads);
        break;
    }
    default:
        if (rest.startsWith("PK\x03\x04"))
            fuzzArchive(rest.toByteArray(), threads);
        break;
    }

    std::free(copy);
    return 0;
}
