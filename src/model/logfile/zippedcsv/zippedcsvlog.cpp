#include "logfile/zippedcsv/zippedcsvlog.h"

#include "logfile/headerframe.h"
#include "logfile/logmessage.h"
#include "logfile/logopenerror.h"
#include "logfile/recordsort.h"
#include "logfile/zippedcsv/csvpipeline.h"
#include "logfile/zippedcsv/csvtextsource.h"
#include "logfile/zippedcsv/mappedfilesink.h"
#include "logfile/zippedcsv/zipentry.h"
#include "logfile/zippedcsv/zipreader.h"

#include "log.pb.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFileDevice>
#include <QIODevice>
#include <QSet>
#include <QSettings>
#include <QtDebug>
#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Existing logs are encrypted with this. It is the one place the text lives.
constexpr char defaultPassword[] =
    "koLupemiTesadurOvanibeQ7lotuxemaGifo2raseMunolibEdu8vakiteZorami";
static_assert(sizeof defaultPassword == 65);

constexpr int recordSize = LogMessage::recordSize;
constexpr double timestampLimit = double(LogMessage::timestampLimit);
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

inline bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// The white space strtod would skip, short of the line ends: a number never reaches into the
// next line.
inline const char *skipBlanks(const char *p, const char *end)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f'))
        ++p;
    return p;
}

// To the next ',', '\n' or '\r'.
inline const char *skipCell(const char *p, const char *end)
{
    while (p < end && *p != ',' && !isLineEnd(*p))
        ++p;
    return p;
}

// Past the next '\n'.
inline const char *skipLine(const char *p, const char *end)
{
    if (p >= end)
        return end;
    const void *newline = std::memchr(p, '\n', size_t(end - p));
    return newline ? static_cast<const char *>(newline) + 1 : end;
}

// strtod gives ±HUGE_VAL for a number too large for a double and ±0 for one too small, while
// from_chars only reports that it is out of range: the decimal exponent of the first
// significant digit tells the two apart. `p` to `end` is the text from_chars matched.
double outOfRangeValue(const char *p, const char *end)
{
    const bool negative = p < end && *p == '-';
    p += negative;
    qint64 magnitude = 0; // the value lies in [10^(magnitude-1), 10^magnitude)
    while (p < end && *p == '0')
        ++p;
    while (p < end && *p >= '0' && *p <= '9') {
        ++magnitude;
        ++p;
    }
    if (p < end && *p == '.') {
        ++p;
        if (magnitude == 0) {
            while (p < end && *p == '0') {
                --magnitude;
                ++p;
            }
        }
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
    }
    qint64 exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negativeExponent = p < end && *p == '-';
        p += p < end && (*p == '-' || *p == '+');
        while (p < end && *p >= '0' && *p <= '9') {
            exponent = std::min<qint64>(exponent * 10 + (*p - '0'), qint64(1) << 40);
            ++p;
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    const double value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

// A number in the syntax of strtod, with "." as the decimal point whatever the locale: an
// optional sign, digits, an optional exponent, a hexadecimal number, or "inf" and "nan".
// Returns the end of the number, or null when `p` does not start one.
inline const char *readNumber(const char *p, const char *end, double &value)
{
    if (p < end && *p == '+') {
        ++p;
        if (p < end && (*p == '-' || *p == '+'))
            return nullptr;
    }
    // Hexadecimal ("0x1A", "0x1.8p3") is read without its prefix: read as decimal, "0x1A" would
    // be the number 0.
    const bool negative = p < end && *p == '-';
    const char *hex = p + negative;
    if (end - hex > 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X') && hex[2] != '-' &&
        hex[2] != '+') {
        const auto [next, error] = std::from_chars(hex + 2, end, value, std::chars_format::hex);
        if (error == std::errc() || error == std::errc::result_out_of_range) {
            if (error != std::errc()) {
                // Out of range: too large, or too small (a negative binary exponent).
                const char *exponent =
                    std::find_if(hex + 2, next, [](char c) { return c == 'p' || c == 'P'; });
                const bool tiny = exponent + 1 < next && exponent[1] == '-';
                value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
            }
            if (negative)
                value = -value;
            return next;
        }
        // "0x" without hexadecimal digits: strtod reads the "0", as below.
    }
    const auto [next, error] = std::from_chars(p, end, value, std::chars_format::general);
    if (error == std::errc())
        return next;
    if (error == std::errc::result_out_of_range) {
        value = outOfRangeValue(p, next);
        return next;
    }
    return nullptr;
}

bool writeBytes(QDataStream &out, const char *data, qsizetype size)
{
    constexpr qsizetype piece = 1 << 30;
    while (size > 0) {
        const int n = int(std::min(size, piece));
        if (out.writeRawData(data, n) != n || out.status() != QDataStream::Ok)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

enum class RowStart { End, NotARow, Unstorable, Row };

// Moves `p` to the next row and reads its time. A row starts with a number; a line that does
// not is skipped whole, and so is a row whose time a record cannot hold. For a row, `p` is left
// where its time cell ends.
inline RowStart readRowTime(const char *&p, const char *end, quint64 &time)
{
    while (p < end && isLineEnd(*p))
        ++p;
    if (p == end)
        return RowStart::End;
    double seconds = 0;
    const char *afterTime = readNumber(skipBlanks(p, end), end, seconds);
    if (!afterTime) {
        p = skipLine(p, end);
        return RowStart::NotARow;
    }
    // Negative, infinite or NaN times, and times past the 40 bits of a record, have no place
    // in the log: the row is left out rather than wrapped onto another time.
    const double microseconds = std::round(seconds * 1e6);
    if (!(microseconds >= 0 && microseconds < timestampLimit)) {
        p = skipLine(afterTime, end);
        return RowStart::Unstorable;
    }
    time = quint64(microseconds);
    // Whatever follows the number in its cell is ignored, so it cannot shift the columns.
    p = skipCell(afterTime, end);
    return RowStart::Row;
}

// Writes records to a data stream.
class StreamSink : public CsvRecordSink
{
public:
    explicit StreamSink(QDataStream &out) : m_out(out) {}
    bool write(const char *data, qsizetype size) override { return writeBytes(m_out, data, size); }

private:
    QDataStream &m_out;
};

// Keeps records in memory, for an output that cannot take them until the entry has passed its
// checks.
class BufferSink : public CsvRecordSink
{
public:
    bool write(const char *data, qsizetype size) override
    {
        records.append(data, size);
        return true;
    }
    QByteArray records;
};

void reportSkippedRows(qint64 skippedRows, ConversionReport *report)
{
    if (skippedRows <= 0)
        return;
    qWarning() << "qlfloader: skipped" << skippedRows
               << "rows whose time is negative, not a number or too large";
    if (report)
        report->skippedRecords += skippedRows;
}

// The entry the loader can read itself, if the first entry is one: the local header at the
// start of the archive, agreeing with what the archive's directory says of the first entry.
ZipLocalEntry rawFirstEntry(QIODevice &source, const ZipReader &reader)
{
    // The archive library reads on from where the device stands: it is left there.
    const qint64 position = source.pos();
    QByteArray head;
    if (source.seek(0))
        head = source.read(std::min(ZipLocalEntry::maxHeaderSize, reader.archiveSize()));
    ZipLocalEntry entry = ZipLocalEntry::parse(head, reader.archiveSize());
    if (entry.usable &&
        !entry.agreesWith(ZipDirectoryEntry::readFirst(source, reader.archiveSize())))
        entry.usable = false;
    if (!source.seek(position))
        return {};
    if (entry.uncompressedSize != reader.entrySize() || !reader.entryIsFile())
        entry.usable = false;
    return entry;
}

} // namespace

QByteArray defaultZippedCsvPassword()
{
    return QByteArray(defaultPassword);
}

QByteArray zippedCsvPassword()
{
    const QSettings settings;
    const QVariant value = settings.value(QLatin1String(zippedCsvPasswordKey));
    if (!value.isValid())
        return defaultZippedCsvPassword();
    QByteArray password = value.toString().toUtf8();
    // An empty password opens no log; the setting's value is never logged.
    if (password.isEmpty()) {
        qWarning("qlfloader: the setting %s is empty; the built-in password is used",
                 zippedCsvPasswordKey);
        return defaultZippedCsvPassword();
    }
    return password;
}

int defaultCsvThreadCount()
{
    return std::clamp(usableCores(), 1, maxCsvThreads);
}

void CsvChunk::reset(int columnCount)
{
    // A chunk serves one piece after another: the buffers keep their capacity, so they grow only
    // for the first pieces. A row changes each column once at most, so the row buffer and the
    // first values never grow.
    records.resize(0); // keeps the capacity for the next round
    records.reserve(std::max<qsizetype>(records.capacity(), 64 * 1024));
    rowChanges.resize(0);
    rowChanges.reserve(qsizetype(columnCount) * recordSize);
    lastValues.assign(size_t(columnCount), notANumber);
    lastChangeTimes.assign(size_t(columnCount), 0);
    firstValueIndex.assign(size_t(columnCount), -1);
    firstValues.clear();
    firstValues.reserve(size_t(columnCount));
    dropped.clear();
    lastRowTime = 0;
    anyRow = false;
    skippedRows = 0;
}

LogOpenError::Code convertZippedCsvLog(QIODevice &source, QIODevice &temporary,
                                       const LegacyIdMap &legacyIds, int threadCount,
                                       ConversionReport *report)
{
    QElapsedTimer timer;
    timer.start();

    const QByteArray password = zippedCsvPassword();
    ZipReader reader;
    if (!reader.open(&source, password)) {
        qWarning().noquote() << "qlfloader: failed to open zip, error" << reader.error()
                             << QStringLiteral("(%1)").arg(reader.errorString());
        return LogOpenError::IoError;
    }
    if (!reader.gotoFirstEntry()) {
        if (reader.error() == 0)
            qWarning() << "qlfloader: no entries in zip";
        else
            qWarning().noquote() << "qlfloader: failed to open zip entry, error" << reader.error()
                                 << QStringLiteral("(%1)").arg(reader.errorString());
        return LogOpenError::IoError;
    }
    if (!reader.openEntry()) {
        qWarning().noquote() << "qlfloader: failed to open zip entry, error" << reader.error()
                             << QStringLiteral("(%1)").arg(reader.errorString());
        return LogOpenError::IoError;
    }
    const qint64 sizeLimit = ZipReader::sizeLimit(reader.archiveSize(), {});
    auto tooLarge = [sizeLimit] {
        qWarning() << "qlfloader: zip entry too large, limit" << sizeLimit << "bytes";
        return LogOpenError::IoError;
    };
    auto readFailed = [](int error, const QString &text) {
        qWarning().noquote() << "qlfloader: error reading zip entry, error" << error
                             << QStringLiteral("(%1)").arg(text);
        return LogOpenError::IoError;
    };

    // Entries the loader reads itself, where decryption, inflation and parsing can each have a
    // thread; the archive library reads the others (WinZip AES, anything unusual) on one.
    std::unique_ptr<CsvTextSource> text;
    const ZipLocalEntry entry = rawFirstEntry(source, reader);
    if (entry.usable && entry.uncompressedSize > sizeLimit)
        return tooLarge();
    if (entry.usable && !(entry.encrypted && password.isEmpty())) {
        text = std::make_unique<RawEntryTextSource>(source, entry, password);
    } else {
        const ZipReader::ReadResult begun = reader.beginRead();
        if (begun == ZipReader::ReadResult::TooLarge)
            return tooLarge();
        if (begun != ZipReader::ReadResult::Ok)
            return readFailed(reader.error(), reader.errorString());
        text = std::make_unique<ArchiveTextSource>(reader);
    }

    const qint64 archiveSize = reader.archiveSize();
    const qint64 progressStep = std::max<qint64>(archiveSize / 100, 1);
    qint64 progressed = 0;
    const std::function<void()> onCallingThread = [&] {
        if (!report || !report->progress)
            return;
        const qint64 done = text->sourceBytes();
        if (done - progressed >= progressStep) {
            progressed = done;
            report->reportProgress(done, archiveSize);
        }
    };

    // A file open for reading and writing takes the records through a mapping, the header
    // first; any other output gets them once the entry has passed its checks.
    auto *file = qobject_cast<QFileDevice *>(&temporary);
    const bool mapped = file && file->handle() >= 0 && !file->isSequential() &&
                        (file->openMode() & QIODevice::ReadWrite) == QIODevice::ReadWrite;
    const qint64 start = mapped ? file->pos() : 0;
    if (mapped) {
        QDataStream out(file);
        const LogOpenError::Code code = writeCsvLogHeader(out);
        if (code != LogOpenError::NoError || !file->flush()) {
            qWarning() << "qlfloader: failed to write file header";
            file->resize(start);
            return code != LogOpenError::NoError ? code : LogOpenError::IoError;
        }
    }
    std::unique_ptr<MappedFileSink> fileSink;
    BufferSink bufferSink;
    if (mapped) {
        // Every cell of the text makes two records at most, and a cell takes two bytes at least.
        const qint64 textBytes = entry.usable              ? entry.uncompressedSize
                                 : reader.entrySize() >= 0 ? reader.entrySize()
                                                           : sizeLimit;
        fileSink = std::make_unique<MappedFileSink>(file->handle(), file->pos(),
                                                    textBytes / 2 * 2 * recordSize + recordSize);
    }
    CsvRecordSink &sink = mapped ? static_cast<CsvRecordSink &>(*fileSink) : bufferSink;

    CsvPipelineResult result;
    try {
        result = runCsvPipeline(*text, sink, legacyIds, threadCount, onCallingThread);
    } catch (...) {
        if (mapped) {
            fileSink->release();
            file->resize(start);
        }
        throw;
    }
    qDebug() << "qlfloader: zip extraction and CSV parsing took" << timer.elapsed()
             << "ms, csvData size" << text->textBytes() << "bytes";

    LogOpenError::Code code = result.code;
    if (result.text != CsvTextSource::Step::End) {
        // Records of an entry that failed its checks are never shown.
        if (mapped) {
            fileSink->release();
            file->resize(start);
        }
        code = result.text == CsvTextSource::Step::TooLarge
                   ? tooLarge()
                   : readFailed(text->error(), text->errorString());
    } else {
        if (report)
            report->reportProgress(archiveSize, archiveSize);
        reportSkippedRows(result.skippedRows, report);
        if (mapped) {
            fileSink->release();
            if (!file->resize(fileSink->end()) || !file->seek(fileSink->end()))
                code = LogOpenError::IoError;
        } else {
            QDataStream out(&temporary);
            if (const auto header = writeCsvLogHeader(out); header != LogOpenError::NoError) {
                qWarning() << "qlfloader: failed to write file header";
                code = header;
            } else if (!writeBytes(out, bufferSink.records.constData(),
                                   bufferSink.records.size())) {
                code = LogOpenError::IoError;
            }
        }
    }
    text.reset();
    bufferSink.records = QByteArray();
#if defined(__GLIBC__)
    // The pieces of text and the parsing threads' record buffers add up to tens of megabytes;
    // give them back to the system now rather than keep them in the allocator's per-thread
    // pools for the rest of the session.
    malloc_trim(0);
#endif
    return code;
}

LogOpenError::Code writeCsvLogHeader(QDataStream &out)
{
    return writeHeader(out, convertedLogHeader());
}

LogOpenError::Code parseCsvHeader(const char *begin, const char *end, const LegacyIdMap &legacyIds,
                                  CsvColumns &columns, const char *&data)
{
    columns = {};
    // The first cell heads the time column; every further cell names a channel.
    const char *p = begin;
    while (p < end && !isLineEnd(*p) && *p != ',')
        ++p;
    if (p < end && *p == ',')
        ++p;
    qint64 gap = 0;
    QSet<quint32> seen;
    while (p < end && !isLineEnd(*p)) {
        p = skipBlanks(p, end);
        quint32 id = 0;
        if (p < end && *p >= '0' && *p <= '9') {
            quint64 value = 0;
            bool fits = true;
            while (p < end && *p >= '0' && *p <= '9') {
                value = value * 10 + quint64(*p - '0');
                // An id wider than 32 bits names no channel: it must not wrap onto one.
                fits = fits && value <= std::numeric_limits<quint32>::max();
                if (!fits)
                    value = 0;
                ++p;
            }
            id = fits ? quint32(value) : 0;
            id = legacyIds.value(id, id);
            if (id != 0 && seen.contains(id))
                id = 0; // the first column of an id wins
        }
        p = skipCell(p, end);
        if (id == 0) {
            ++gap;
        } else {
            // Every channel costs state on every thread and index memory in the log.
            if (columns.size() == LogOpenError::maxChannels) {
                qWarning() << "qlfloader: more than" << LogOpenError::maxChannels
                           << "channels in the CSV header";
                columns = {};
                return LogOpenError::TooManyChannels;
            }
            seen.insert(id);
            columns.ids.push_back(id);
            columns.gaps.push_back(gap);
            gap = 0;
        }
        if (p < end && *p == ',')
            ++p;
    }
    // The second line is skipped whatever it holds.
    data = skipLine(skipLine(begin, end), end);
    return LogOpenError::NoError;
}

LogOpenError::Code parseCsvRecords(QByteArrayView csv, const LegacyIdMap &legacyIds,
                                   QDataStream &out, int threadCount, ConversionReport *report)
{
    if (csv.isEmpty())
        return LogOpenError::NoError;
    const char *const begin = csv.data();
    const char *const end = begin + csv.size();

    // Chunks of at most about the size of a streamed piece, a whole number of them per thread,
    // each starting after a line end: where they start depends on the number of threads, and the
    // records must not.
    const char *data = skipLine(skipLine(begin, end), end);
    const qint64 length = end - data;
    const int threads = std::clamp(threadCount, 1, maxCsvThreads);
    const qint64 pieces = std::max<qint64>(1, (length + csvPieceSize - 1) / csvPieceSize);
    const qint64 chunkCount = (pieces + threads - 1) / threads * threads;
    std::vector<qsizetype> cuts{0};
    const char *previous = data;
    for (qint64 i = 1; i < chunkCount; ++i) {
        previous = skipLine(std::max(data + i * length / chunkCount, previous), end);
        // The first piece holds the two header lines besides its rows.
        if (previous - begin > cuts.back())
            cuts.push_back(previous - begin);
    }
    if (csv.size() > cuts.back())
        cuts.push_back(csv.size());

    MemoryTextSource source(csv, std::move(cuts));
    StreamSink sink(out);
    const CsvPipelineResult result = runCsvPipeline(source, sink, legacyIds, threads);
    if (result.code != LogOpenError::TooManyChannels)
        reportSkippedRows(result.skippedRows, report);
    return result.code;
}

void parseCsvChunk(const char *begin, const char *end, const CsvColumns &columns, CsvChunk &chunk)
{
    const int columnCount = columns.size();
    const quint32 *ids = columns.ids.data();
    const qint64 *gaps = columns.gaps.data();
    double *lastValues = chunk.lastValues.data();
    int *firstValueIndex = chunk.firstValueIndex.data();
    quint64 *lastChangeTimes = chunk.lastChangeTimes.data();
    QByteArray &changes = chunk.rowChanges;
    quint64 previousRowTime = 0; // 0: no row before, or a row at time 0
    bool anyRow = false;
    const char *p = begin;
    for (;;) {
        quint64 time = 0;
        const RowStart kind = readRowTime(p, end, time);
        if (kind == RowStart::End)
            break;
        if (kind == RowStart::Unstorable)
            ++chunk.skippedRows;
        if (kind != RowStart::Row)
            continue;

        // Hold records go straight to the chunk's records and the row's changes after them:
        // a hold has the previous row's time, so this is the order a stable sort by time gives.
        changes.resize(0);
        const size_t rowFirstValues = chunk.firstValues.size();
        const bool holdTime = previousRowTime != 0 && previousRowTime != time;
        for (int i = 0; i < columnCount; ++i) {
            // The cells of columns without a channel before this one.
            for (qint64 skip = gaps[i]; skip > 0 && p < end && !isLineEnd(*p); --skip)
                p = skipCell(p + (*p == ','), end);
            if (p >= end || isLineEnd(*p))
                break;
            if (*p == ',')
                ++p;
            const char *cell = skipBlanks(p, end);
            double value = 0;
            const char *afterValue = readNumber(cell, end, value);
            if (!afterValue) {
                p = skipCell(cell, end); // an empty cell
                continue;
            }
            p = skipCell(afterValue, end);
            if (value == lastValues[i])
                continue; // never true while the last value is NaN
            const quint32 id = ids[i];
            int &firstValue = firstValueIndex[i];
            if (firstValue == -1) {
                // The value before is known only after the join: the hold record's place is
                // kept, to be filled in or left out then.
                qsizetype slot = -1;
                if (!anyRow || holdTime) {
                    slot = chunk.records.size();
                    writeCsvRecord(chunk.records, previousRowTime, id, notANumber);
                }
                firstValue = int(chunk.firstValues.size());
                chunk.firstValues.push_back(
                    {changes.size(), slot, time, previousRowTime, !anyRow, i, value});
            } else {
                const bool hold = holdTime && !std::isnan(lastValues[i]);
                if (firstValue >= 0) {
                    CsvChunk::FirstValue &first = chunk.firstValues[size_t(firstValue)];
                    first.changed = true;
                    first.holdOffset = hold ? chunk.records.size() : -1;
                    firstValue = -2;
                }
                if (hold)
                    writeCsvRecord(chunk.records, previousRowTime, id, lastValues[i]);
            }
            lastValues[i] = value;
            lastChangeTimes[i] = time;
            writeCsvRecord(changes, time, id, value);
        }
        const qsizetype rowChanges = chunk.records.size();
        for (size_t i = rowFirstValues; i < chunk.firstValues.size(); ++i)
            chunk.firstValues[i].offset += rowChanges;
        // Grown by reserve, which reallocates the block where it is, as writeCsvRecord does.
        if (chunk.records.capacity() < rowChanges + changes.size())
            chunk.records.reserve(
                std::max(2 * chunk.records.capacity(), rowChanges + changes.size()));
        chunk.records.append(changes);
        p = skipLine(p, end);
        previousRowTime = time;
        anyRow = true;
    }
    chunk.lastRowTime = previousRowTime;
    chunk.anyRow = anyRow;
}

void writeCsvRecord(QByteArray &buffer, quint64 timestamp, quint32 id, double value)
{
    const qsizetype at = buffer.size();
    if (buffer.capacity() < at + recordSize)
        buffer.reserve(std::max<qsizetype>(2 * buffer.capacity(), 64 * 1024));
    buffer.resize(at + recordSize);
    auto *record = reinterpret_cast<uchar *>(buffer.data() + at);
    record[0] = LogMessage::marker;
    for (int i = 0; i < 5; ++i)
        record[1 + i] = uchar(timestamp >> (8 * i));
    qToLittleEndian<quint32>(id, record + 6);
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    qToLittleEndian<quint64>(bits, record + 10);
}
