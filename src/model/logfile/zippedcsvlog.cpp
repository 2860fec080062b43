#include "zippedcsvlog.h"

#include "headerframe.h"
#include "logmessage.h"
#include "logopenerror.h"
#include "zipreader.h"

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
#include <system_error>
#include <thread>

namespace {

// Existing logs are encrypted with this. It is the one place the text lives.
constexpr char defaultPassword[] =
    "koLupemiTesadurOvanibeQ7lotuxemaGifo2raseMunolibEdu8vakiteZorami";
static_assert(sizeof defaultPassword == 65);

constexpr int recordSize = LogMessage::recordSize;
constexpr double timestampLimit = double(LogMessage::timestampLimit);
// Rows are parsed in rounds of one chunk per thread, a chunk of about this much text, so the
// record buffers held at once stay bounded however long the log is.
constexpr qint64 maxChunkBytes = 8 * 1024 * 1024;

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

// The state the rows before a chunk left behind.
struct CarriedState
{
    std::vector<double> lastValues;
    quint64 rowTime = 0;
};

// Writes a chunk's records as a single pass over the whole CSV would have made them: where the
// chunk took a value for a change without knowing the value before, the change is dropped when
// the value was already there, and given its hold record when the value before is known.
bool writeChunk(QDataStream &out, CsvChunk &chunk, const quint32 *columnIds, CarriedState &state)
{
    char *records = chunk.records.data();
    qsizetype written = 0;
    QByteArray hold;
    for (const CsvChunk::FirstValue &first : chunk.firstValues) {
        double &last = state.lastValues[size_t(first.column)];
        const double before = last;
        const quint64 previousRowTime = first.firstRow ? state.rowTime : first.previousRowTime;
        if (first.value == before) {
            if (!writeBytes(out, records + written, first.offset - written))
                return false;
            written = first.offset + recordSize;
            // Equal yet not the same only for 0 and -0: the value before stays, sign and all,
            // in the next hold record and in what the next chunk carries on from.
            if (first.changed && first.holdOffset >= 0) {
                quint64 bits;
                std::memcpy(&bits, &before, sizeof bits);
                qToLittleEndian<quint64>(bits, records + first.holdOffset + 10);
            }
            if (!first.changed)
                continue;
        } else if (previousRowTime != 0 && previousRowTime != first.time && !std::isnan(before)) {
            if (!writeBytes(out, records + written, first.offset - written))
                return false;
            written = first.offset;
            hold.clear();
            writeCsvRecord(hold, previousRowTime, columnIds[first.column], before);
            if (!writeBytes(out, hold.constData(), hold.size()))
                return false;
        }
        last = chunk.lastValues[size_t(first.column)];
    }
    if (!writeBytes(out, records + written, chunk.records.size() - written))
        return false;
    if (chunk.anyRow)
        state.rowTime = chunk.lastRowTime;
    return true;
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
    records.resize(0); // keeps the capacity for the next round
    lastValues.assign(size_t(columnCount), std::numeric_limits<double>::quiet_NaN());
    firstValueIndex.assign(size_t(columnCount), -1);
    firstValues.clear();
    lastRowTime = 0;
    anyRow = false;
    skippedRows = 0;
}

int convertZippedCsvLog(QIODevice &source, QIODevice &temporary, const LegacyIdMap &legacyIds,
                        int threadCount, ConversionReport *report)
{
    Q_UNUSED(report);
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
    const ZipReader::ReadResult read = reader.readEntry(csv);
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
    if (const int code = writeCsvLogHeader(out); code != LogOpenError::NoError) {
        qWarning() << "qlfloader: failed to write file header";
        return code;
    }
    const int code = parseCsvRecords(csv, legacyIds, out, threadCount);
    qDebug() << "qlfloader: CSV parsing took" << timer.elapsed() << "ms";
    return code;
}

int writeCsvLogHeader(QDataStream &out)
{
    api::LogFileHeader header;
    header.set_fileidentity("TORVAKLOG");
    header.set_compressiontype(api::NoCompression);
    const size_t size = header.ByteSizeLong();
    if (const int code = writeHeaderFrame(out, size); code != LogOpenError::NoError)
        return code;
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (!header.SerializeToArray(bytes.data(), int(bytes.size())))
        return LogOpenError::HeaderNotDecodable;
    // A header that did not reach the file must not pass for a converted log.
    return writeBytes(out, bytes.constData(), bytes.size()) ? int(LogOpenError::NoError)
                                                            : int(LogOpenError::IoError);
}

int parseCsvRecords(QByteArrayView csv, const LegacyIdMap &legacyIds, QDataStream &out,
                    int threadCount)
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
    std::vector<quint32> columnIds;
    QSet<quint32> seen;
    while (p < end && !isLineEnd(*p)) {
        if (columnIds.size() >= size_t(maxCsvColumns)) {
            qWarning() << "qlfloader: more than" << maxCsvColumns << "columns in the CSV header";
            return LogOpenError::HeaderNotDecodable;
        }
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
            if (id != 0) {
                if (seen.contains(id))
                    id = 0; // the first column of an id wins
                else
                    seen.insert(id);
            }
        }
        p = skipCell(p, end);
        columnIds.push_back(id);
        if (p < end && *p == ',')
            ++p;
    }

    // The second line is skipped whatever it holds.
    const char *data = skipLine(skipLine(begin, end), end);
    const qint64 length = end - data;
    const int columnCount = int(columnIds.size());
    if (length == 0 ||
        std::all_of(columnIds.begin(), columnIds.end(), [](quint32 id) { return id == 0; }))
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

    std::vector<CsvChunk> chunks(static_cast<size_t>(threads));
    CarriedState state;
    state.lastValues.assign(size_t(columnCount), std::numeric_limits<double>::quiet_NaN());
    qint64 skippedRows = 0;
    int result = LogOpenError::NoError;
    for (qint64 round = 0; round < rounds && result == LogOpenError::NoError; ++round) {
        const size_t first = size_t(round * threads);
        std::vector<std::thread> workers;
        workers.reserve(size_t(threads));
        auto parse = [&](int j) {
            parseCsvChunk(starts[first + size_t(j)], starts[first + size_t(j) + 1],
                          columnIds.data(), columnCount, chunks[size_t(j)]);
        };
        for (int j = 0; j < threads; ++j)
            chunks[size_t(j)].reset(columnCount);
        // This thread parses the round's first chunk while the others run.
        std::vector<int> leftOver;
        for (int j = 1; j < threads; ++j) {
            try {
                workers.emplace_back(parse, j);
            } catch (const std::system_error &) {
                leftOver.push_back(j); // no thread to be had: parse it here instead
            }
        }
        parse(0);
        for (int j : leftOver)
            parse(j);
        for (std::thread &worker : workers)
            worker.join();

        for (int j = 0; j < threads; ++j) {
            skippedRows += chunks[size_t(j)].skippedRows;
            if (!writeChunk(out, chunks[size_t(j)], columnIds.data(), state)) {
                result = LogOpenError::IoError;
                break;
            }
        }
    }
    if (skippedRows > 0)
        qWarning() << "qlfloader: skipped" << skippedRows
                   << "rows whose time is negative, not a number or too large";
    return result;
}

void parseCsvChunk(const char *begin, const char *end, const quint32 *columnIds, int columnCount,
                   CsvChunk &chunk)
{
    double *lastValues = chunk.lastValues.data();
    int *firstValueIndex = chunk.firstValueIndex.data();
    quint64 previousRowTime = 0; // 0: no row before, or a row at time 0
    bool anyRow = false;
    const char *p = begin;
    while (p < end) {
        while (p < end && isLineEnd(*p))
            ++p;
        if (p == end)
            break;
        double seconds = 0;
        const char *afterTime = readNumber(skipBlanks(p, end), end, seconds);
        if (!afterTime) {
            p = skipLine(p, end);
            continue;
        }
        // Negative, infinite or NaN times, and times past the 40 bits of a record, have no
        // place in the log: the row is left out rather than wrapped onto another time.
        const double microseconds = std::round(seconds * 1e6);
        if (!(microseconds >= 0 && microseconds < timestampLimit)) {
            ++chunk.skippedRows;
            p = skipLine(afterTime, end);
            continue;
        }
        const quint64 time = quint64(microseconds);
        // Whatever follows the number in its cell is ignored, so it cannot shift the columns.
        p = skipCell(afterTime, end);

        for (int i = 0; i < columnCount && p < end; ++i) {
            if (isLineEnd(*p))
                break;
            if (*p == ',')
                ++p;
            const quint32 id = columnIds[i];
            if (id == 0) {
                p = skipCell(p, end);
                continue;
            }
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
            int &firstValue = firstValueIndex[i];
            if (firstValue == -1) {
                firstValue = int(chunk.firstValues.size());
                chunk.firstValues.push_back(
                    {chunk.records.size(), time, previousRowTime, !anyRow, i, value});
            } else {
                const bool hold =
                    previousRowTime != 0 && previousRowTime != time && !std::isnan(lastValues[i]);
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
            writeCsvRecord(chunk.records, time, id, value);
        }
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
