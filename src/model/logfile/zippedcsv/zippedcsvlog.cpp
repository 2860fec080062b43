#include "logfile/zippedcsv/zippedcsvlog.h"

#include "logfile/headerframe.h"
#include "logfile/logmessage.h"
#include "logfile/logopenerror.h"
#include "logfile/paralleltasks.h"
#include "logfile/zippedcsv/zipreader.h"

#include "log.pb.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QIODevice>
#include <QSet>
#include <QSettings>
#include <QtDebug>
#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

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
// Rows are parsed in rounds of one chunk per thread, a chunk of about this much text, so the
// record buffers held at once stay bounded however long the log is (while its times go forward).
constexpr qint64 maxChunkBytes = 8 * 1024 * 1024;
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
// optional sign, digits, an optional exponent, or "inf" and "nan". Returns the end of the
// number, or null when `p` does not start one.
inline const char *readNumber(const char *p, const char *end, double &value)
{
    if (p < end && *p == '+') {
        ++p;
        if (p < end && (*p == '-' || *p == '+'))
            return nullptr;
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

inline void setRecordValue(uchar *record, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    qToLittleEndian<quint64>(bits, record + 10);
}

inline void setRecordTime(uchar *record, quint64 time)
{
    for (int i = 0; i < 5; ++i)
        record[1 + i] = uchar(time >> (8 * i));
}

// The state the rows before a chunk left behind.
struct CarriedState
{
    std::vector<double> lastValues;
    quint64 rowTime = 0;
};

// Completes a chunk's records as a single pass over the whole CSV would have made them: where
// the chunk took a value for a change without knowing the value before, the change is dropped
// when the value was already there, and its hold record is filled in when the value before is
// known and the row before has another time, or dropped otherwise.
void completeChunk(CsvChunk &chunk, CarriedState &state)
{
    auto *records = reinterpret_cast<uchar *>(chunk.records.data());
    chunk.dropped.clear();
    for (const CsvChunk::FirstValue &first : chunk.firstValues) {
        double &last = state.lastValues[size_t(first.column)];
        const double before = last;
        if (first.value == before) {
            chunk.dropped.push_back(first.offset);
            if (first.holdSlot >= 0)
                chunk.dropped.push_back(first.holdSlot);
            // Equal yet not the same only for 0 and -0: the value before stays, sign and all,
            // in the next hold record and in what the next chunk carries on from.
            if (first.changed && first.holdOffset >= 0)
                setRecordValue(records + first.holdOffset, before);
            if (!first.changed)
                continue;
        } else if (first.holdSlot >= 0) {
            const quint64 previousRowTime = first.firstRow ? state.rowTime : first.previousRowTime;
            if (previousRowTime != 0 && previousRowTime != first.time && !std::isnan(before)) {
                setRecordTime(records + first.holdSlot, previousRowTime);
                setRecordValue(records + first.holdSlot, before);
            } else {
                chunk.dropped.push_back(first.holdSlot);
            }
        }
        last = chunk.lastValues[size_t(first.column)];
    }
    std::sort(chunk.dropped.begin(), chunk.dropped.end());
    if (chunk.anyRow)
        state.rowTime = chunk.lastRowTime;
}

// Writes a completed chunk's records, leaving out the dropped ones.
bool writeChunk(QDataStream &out, const CsvChunk &chunk)
{
    const char *records = chunk.records.constData();
    qsizetype written = 0;
    for (qsizetype offset : chunk.dropped) {
        if (!writeBytes(out, records + written, offset - written))
            return false;
        written = offset + recordSize;
    }
    return writeBytes(out, records + written, chunk.records.size() - written);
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
    return std::clamp(int(std::thread::hardware_concurrency()), 1, maxCsvThreads);
}

void CsvChunk::reset(int columnCount)
{
    // Called on the thread that starts the parsing threads. The buffers are allocated here, so
    // they stay in this thread's allocator pool as they grow on a parsing thread (a block is
    // reallocated where it was allocated), and go back to the system with it: freed memory of a
    // short-lived thread's pool is not returned. A row changes each column once at most, so the
    // row buffer and the first values never grow.
    records.resize(0); // keeps the capacity for the next round
    records.reserve(std::max<qsizetype>(records.capacity(), 64 * 1024));
    rowChanges.resize(0);
    rowChanges.reserve(qsizetype(columnCount) * recordSize);
    lastValues.assign(size_t(columnCount), notANumber);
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

    ZipReader reader;
    if (!reader.open(&source, zippedCsvPassword())) {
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
    QByteArray csv;
    // Every check the entry carries has passed when the read succeeds: data that cannot be
    // trusted is never shown as a log.
    ZipReader::Progress progress;
    if (report && report->progress)
        progress = [report](qint64 done, qint64 total) {
            report->reportProgress(done, total);
        };
    const ZipReader::ReadResult read = reader.readEntry(csv, {}, progress);
    reader.close();
    if (read == ZipReader::ReadResult::TooLarge) {
        qWarning() << "qlfloader: zip entry too large, limit" << reader.sizeLimit() << "bytes";
        return LogOpenError::IoError;
    }
    if (read != ZipReader::ReadResult::Ok) {
        qWarning().noquote() << "qlfloader: error reading zip entry, error" << reader.error()
                             << QStringLiteral("(%1)").arg(reader.errorString());
        return LogOpenError::IoError;
    }
    qDebug() << "qlfloader: zip extraction took" << timer.elapsed() << "ms, csvData size"
             << csv.size() << "bytes";

    timer.restart();
    QDataStream out(&temporary);
    if (const auto code = writeCsvLogHeader(out); code != LogOpenError::NoError) {
        qWarning() << "qlfloader: failed to write file header";
        return code;
    }
    const int code = parseCsvRecords(csv, legacyIds, out, threadCount, report);
    qDebug() << "qlfloader: CSV parsing took" << timer.elapsed() << "ms";
    csv = QByteArray();
#if defined(__GLIBC__)
    // The text and the parsing threads' record buffers are as large as the log; give them back
    // to the system now rather than keep them in the allocator's per-thread pools for the rest
    // of the session.
    malloc_trim(0);
#endif
    return LogOpenError::Code(code);
}

LogOpenError::Code writeCsvLogHeader(QDataStream &out)
{
    return writeHeader(out, convertedLogHeader());
}

int parseCsvRecords(QByteArrayView csv, const LegacyIdMap &legacyIds, QDataStream &out,
                    int threadCount, ConversionReport *report)
{
    if (csv.isEmpty())
        return LogOpenError::NoError;
    const char *const begin = csv.data();
    const char *const end = begin + csv.size();

    // Header row: the first cell heads the time column; every further cell names a channel.
    const char *p = begin;
    while (p < end && !isLineEnd(*p) && *p != ',')
        ++p;
    if (p < end && *p == ',')
        ++p;
    CsvColumns columns;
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
    seen = {};

    // The second line is skipped whatever it holds.
    const char *data = skipLine(skipLine(begin, end), end);
    const qint64 length = end - data;
    const int columnCount = columns.size();
    if (length == 0 || columnCount == 0)
        return LogOpenError::NoError;

    const int threads = std::clamp(threadCount, 1, maxCsvThreads);
    const qint64 pieces = std::max<qint64>(1, (length + maxChunkBytes - 1) / maxChunkBytes);
    const qint64 rounds = (pieces + threads - 1) / threads;
    const qint64 chunkCount = rounds * threads;
    std::vector<const char *> starts(size_t(chunkCount) + 1);
    starts[0] = data;
    for (qint64 i = 1; i < chunkCount; ++i) {
        const char *start = std::max(data + i * length / chunkCount, starts[size_t(i - 1)]);
        starts[size_t(i)] = skipLine(start, end);
    }
    starts[size_t(chunkCount)] = end;

    // Each round's chunks are written as soon as they are complete, so only one round of
    // records is ever held. Rows whose times never go back give records in time order; when
    // they do go back, LogFile::open puts the records in order, which costs no more memory than
    // the records themselves.
    std::vector<CsvChunk> chunks(static_cast<size_t>(threads));
    CarriedState state;
    state.lastValues.assign(size_t(columnCount), notANumber);
    qint64 skippedRows = 0;
    int result = LogOpenError::NoError;
    for (qint64 round = 0; round < rounds && result == LogOpenError::NoError; ++round) {
        const size_t first = size_t(round * threads);
        for (int j = 0; j < threads; ++j)
            chunks[size_t(j)].reset(columnCount);
        runTasks(threads, [&](int j) {
            parseCsvChunk(starts[first + size_t(j)], starts[first + size_t(j) + 1], columns,
                          chunks[size_t(j)]);
        });
        for (int j = 0; j < threads; ++j) {
            skippedRows += chunks[size_t(j)].skippedRows;
            completeChunk(chunks[size_t(j)], state);
        }
        for (int j = 0; j < threads && result == LogOpenError::NoError; ++j) {
            if (!writeChunk(out, chunks[size_t(j)]))
                result = LogOpenError::IoError;
        }
    }

    if (skippedRows > 0) {
        qWarning() << "qlfloader: skipped" << skippedRows
                   << "rows whose time is negative, not a number or too large";
        if (report)
            report->skippedRecords += skippedRows;
    }
    return result;
}

void parseCsvChunk(const char *begin, const char *end, const CsvColumns &columns, CsvChunk &chunk)
{
    const int columnCount = columns.size();
    const quint32 *ids = columns.ids.data();
    const qint64 *gaps = columns.gaps.data();
    double *lastValues = chunk.lastValues.data();
    int *firstValueIndex = chunk.firstValueIndex.data();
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
