#include "logfile/logfile.h"

#include "logfile/headerframe.h"
#include "logfile/logconverter.h"
#include "logfile/logmessagesweepinspector.h"
#include "logfile/logopenerror.h"
#include "logfile/recordsort.h"

#include <QtEndian>

#include <QElapsedTimer>
#include <QFile>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

constexpr qint64 recordSize = LogMessage::recordSize;
// How many records the search for the last timestamp looks at, from the end backwards.
constexpr qint64 lastTimestampScan = 10'002;
// The log must span more than this for its time axis to have a width.
constexpr quint64 minimumSpanUs = 1000;

} // namespace

LogFile::LogFile() = default;

LogFile::~LogFile()
{
    release();
}

void LogFile::release()
{
    if (m_data && m_temporaryFile)
        m_temporaryFile->unmap(m_data);
    m_data = nullptr;
    m_size = -1;
    m_firstRecord = nullptr;
    m_lastSlot = nullptr;
    m_bookmarks.clear();
    m_index.clear();
    // QTemporaryFile removes the converted file from disk when it is destroyed.
    m_temporaryFile.reset();
}

void LogFile::setProgress(double fraction)
{
    set_fractionLoaded(float(fraction));
}

LogOpenError::Code LogFile::open(const QString &path, const LegacyIdMap &legacyIds)
{
    // Nothing may unwind past the open: a log too large for memory is an answer, not a crash.
    LogOpenError::Code code = LogOpenError::NoError;
    try {
        code = openSteps(path, legacyIds);
    } catch (const std::bad_alloc &) {
        code = LogOpenError::OutOfMemory;
    } catch (...) {
        code = LogOpenError::IoError;
    }
    if (code != LogOpenError::NoError) {
        m_open = false;
        try {
            release();
        } catch (...) {
        }
    }
    return code;
}

LogOpenError::Code LogFile::openSteps(const QString &path, const LegacyIdMap &legacyIds)
{
    release();
    m_open = false;
    m_fileName.clear();
    m_partialLoad = {};
    set_fractionLoaded(0);

    QElapsedTimer timer;
    timer.start();
    ConversionReport report;
    report.progress = [this, lastReported = -1.0](qint64 done, qint64 total) mutable {
        if (total <= 0)
            return;
        const double f = std::clamp(double(done) / double(total), 0.0, 1.0);
        if (f - lastReported >= 0.01) {
            lastReported = f;
            setProgress(conversionEnd * f);
        }
    };
    const LogOpenError::Code conversionCode = convertToTemporaryFile(path, legacyIds, report);
    qDebug() << "LogFile::open: decompressToTempFile took" << timer.elapsed() << "ms";
    // A conversion that stopped part way keeps what it converted, provided that is a
    // readable header and at least one whole record; otherwise its own code is the answer.
    auto failure = [conversionCode](LogOpenError::Code code) {
        return conversionCode != LogOpenError::NoError ? conversionCode : code;
    };
    if (conversionCode != LogOpenError::NoError && m_temporaryFile->size() <= 0)
        return conversionCode;
    setProgress(conversionEnd);

    timer.restart();
    LogOpenError::Code code = memoryMapLogfile();
    qDebug() << "LogFile::open: memoryMapLogfile took" << timer.elapsed() << "ms";
    if (code != LogOpenError::NoError)
        return failure(code);

    timer.restart();
    code = readFileHeader();
    qDebug() << "LogFile::open: readFileHeader took" << timer.elapsed() << "ms";
    if (code != LogOpenError::NoError)
        return failure(code);
    if (m_header.channelinfo_size() > LogOpenError::maxChannels)
        return LogOpenError::TooManyChannels;
    if (conversionCode != LogOpenError::NoError && recordCount() == 0)
        return conversionCode;
    m_partialLoad.code = conversionCode;
    m_partialLoad.skippedRecords = report.skippedRecords;
    m_partialLoad.recordLimit = report.recordLimit;
    // Records that end in part of a record lost the rest of it.
    if (m_partialLoad.code == LogOpenError::NoError &&
        (m_data + m_size - m_firstRecord) % recordSize != 0)
        m_partialLoad.code = LogOpenError::InvalidRecords;

    timer.restart();
    bool sorted = true;
    qint64 unmarked = 0;
    code = scanRecords(sorted, unmarked);
    qDebug() << "LogFile::open: scanRecords took" << timer.elapsed() << "ms";
    if (code != LogOpenError::NoError)
        return code;
    if (!sorted)
        sortRecords();
    setProgress(sortEnd);
    // Records without their marker sort first: the log starts after them.
    if (unmarked > 0) {
        qInfo() << "LogFile::open: left out" << unmarked << "records without a marker";
        m_firstRecord += unmarked * recordSize;
        m_partialLoad.skippedRecords += unmarked;
        if (recordCount() == 0)
            return failure(LogOpenError::InvalidRecords);
    }

    timer.restart();
    code = getFirstAndLastRecordTimestamps();
    qDebug() << "LogFile::open: getFirstAndLastRecordTimestamps took" << timer.elapsed() << "ms";
    if (code != LogOpenError::NoError)
        return failure(code);

    timer.restart();
    m_fileName = path;
    code = createInitialBookmarks();
    qDebug() << "LogFile::open: createInitialBookmarks took" << timer.elapsed() << "ms";
    if (code != LogOpenError::NoError)
        return failure(code);

    m_open = true;
    return LogOpenError::NoError;
}

LogOpenError::Code LogFile::convertToTemporaryFile(const QString &path,
                                                   const LegacyIdMap &legacyIds,
                                                   ConversionReport &report)
{
    m_temporaryFile = std::make_unique<QTemporaryFile>();
    // The source is only read: logs on read-only media and archives open too.
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return LogOpenError::IoError;
    if (!m_temporaryFile->open())
        return LogOpenError::IoError;
    LogOpenError::Code code = LogConverter::convert(source, *m_temporaryFile, legacyIds, report);
    // Buffered bytes that cannot be written (disk full) make the converted file incomplete.
    if (!m_temporaryFile->flush() && code == LogOpenError::NoError)
        code = LogOpenError::IoError;
    return code;
}

LogOpenError::Code LogFile::memoryMapLogfile()
{
    m_size = m_temporaryFile->size();
    if (m_size <= 0)
        return LogOpenError::IoError;
    // Read-write and shared with the file: the sort reorders the records in place.
    m_data = m_temporaryFile->map(0, m_size);
    if (!m_data) {
        m_size = -1;
        return LogOpenError::MemoryMapFailed;
    }
    return LogOpenError::NoError;
}

LogOpenError::Code LogFile::readFileHeader()
{
    m_firstRecord = nullptr;
    const HeaderFrameInfo info = parseHeaderFrame(m_data, m_data + m_size);
    if (info.result != LogOpenError::NoError)
        return info.result;
    if (const auto code = checkHeaderEnd(m_data, m_size, info); code != LogOpenError::NoError)
        return code;
    if (!m_header.ParseFromArray(info.headerBegin, info.headerLength))
        return LogOpenError::HeaderNotDecodable;
    m_firstRecord = m_data + (info.headerEnd - m_data);
    return LogOpenError::NoError;
}

LogOpenError::Code LogFile::scanRecords(bool &sorted, qint64 &unmarked)
{
    // One pass: the order check and the count of each channel's records, which sizes the index
    // exactly before the sweep fills it.
    qint64 count = recordCount();
    // Record numbers are 32-bit in the index; a converted log beyond that (77 GB) is cut there.
    if (count > qint64(std::numeric_limits<quint32>::max())) {
        count = std::numeric_limits<quint32>::max();
        m_size = (m_firstRecord - m_data) + count * recordSize;
        if (m_partialLoad.code == LogOpenError::NoError)
            m_partialLoad.code = LogOpenError::OutOfMemory;
    }
    m_index.clear();
    sorted = true;
    unmarked = 0;
    quint64 previous = 0;
    for (qint64 i = 0; i < count; ++i) {
        const uchar *record = m_firstRecord + i * recordSize;
        const quint64 key = recordSortKey(record);
        sorted = sorted && key >= previous;
        previous = key;
        if (key == 0) {
            ++unmarked;
            continue;
        }
        if (!m_index.count(qFromLittleEndian<quint32>(record + 6), LogOpenError::maxChannels))
            return LogOpenError::TooManyChannels;
    }
    m_index.prepare();
    return LogOpenError::NoError;
}

void LogFile::sortRecords()
{
    QElapsedTimer timer;
    timer.start();
    // The record area may end with a fragment of a record; it is never moved.
    const qint64 count = recordCount();
    if (!sortIntoNewFile(count)) {
        // No room for a second file: sort in place, which borrows more memory instead.
        stableSortRecords(m_firstRecord, count);
    }
    qDebug() << "LogFile::open: stable_sort took" << timer.elapsed() << "ms for" << count
             << "messages";
}

bool LogFile::sortIntoNewFile(qint64 count)
{
    // The sorted records go to a second temporary file through write calls, so they never
    // occupy memory beside the records being sorted; the new file then replaces the old one.
    auto sortedFile = std::make_unique<QTemporaryFile>();
    if (!sortedFile->open() || !sortedFile->resize(m_size))
        return false;
    const qint64 headerBytes = m_firstRecord - m_data;
    const qint64 tail = m_size - headerBytes - count * recordSize;
    if (sortedFile->write(reinterpret_cast<const char *>(m_data), headerBytes) != headerBytes)
        return false;
    if (tail > 0 &&
        (!sortedFile->seek(m_size - tail) ||
         sortedFile->write(reinterpret_cast<const char *>(m_data + m_size - tail), tail) != tail))
        return false;
    if (!sortedFile->flush())
        return false;
    // A failure below leaves the input as stably sorted slices, of which an in-place stable sort
    // still gives the stable order of the original.
    const bool written = sortRecordsIntoFile(
        m_firstRecord, count, sortedFile->handle(), headerBytes, 0,
        [this](double f) { setProgress(conversionEnd + (sortEnd - conversionEnd) * f); });
    if (!written) {
        stableSortRecords(m_firstRecord, count);
        return true;
    }
    uchar *data = sortedFile->map(0, m_size);
    if (!data) {
        stableSortRecords(m_firstRecord, count);
        return true;
    }
    m_temporaryFile->unmap(m_data);
    m_temporaryFile = std::move(sortedFile);
    m_data = data;
    m_firstRecord = m_data + headerBytes;
    return true;
}

LogOpenError::Code LogFile::getFirstAndLastRecordTimestamps()
{
    LogMessage first;
    readMessageAt(m_firstRecord, first);
    if (!first.isValid())
        return LogOpenError::InvalidRecords;
    m_firstTimestamp = quint64(first.time());

    // The last whole record: the scan steps over whole records only, so a 0xAA byte inside a
    // record or a trailing fragment is never taken for the start of one.
    const qint64 count = recordCount();
    m_lastSlot = m_firstRecord + (count - 1) * recordSize;
    const qint64 scan = std::min(count, lastTimestampScan);
    for (qint64 i = 0; i < scan; ++i) {
        LogMessage m;
        readMessageAt(m_lastSlot - i * recordSize, m);
        if (m.isValid() && m.time() > double(m_firstTimestamp + minimumSpanUs)) {
            m_lastTimestamp = quint64(m.time());
            return LogOpenError::NoError;
        }
    }
    return LogOpenError::InvalidRecords;
}

LogOpenError::Code LogFile::createInitialBookmarks()
{
    set_fractionLoaded(m_progressStart);
    for (LogMessageSweepInspector *inspector : std::as_const(inspectors))
        inspector->reset();
    m_bookmarks.clear();
    m_messageCount = 0;

    const qint64 step = std::max<qint64>(1, m_size / 500'000);
    const uchar *cursor = nullptr;
    const uchar *lastBookmarkPosition = nullptr;
    double lastBookmarkTime = 0;
    // Progress is reported each time another percent of the file has been swept.
    qint64 nextProgressAt = qint64(0.01 * double(m_size));
    LogMessage message;

    for (;;) {
        if (cursor && cursor - m_data > nextProgressAt) {
            const double f = double(cursor - m_data) / double(m_size);
            nextProgressAt = qint64((f + 0.01) * double(m_size));
            set_fractionLoaded(float(m_progressStart + (1 - m_progressStart) * f));
        }
        const bool last = readNextMessage(cursor, message);
        if (!last && !message.isValid()) {
            // Unmarked records sort before every other, so this is only reachable if the
            // order was lost: keep the messages before it and say the log is only partly loaded.
            qInfo() << "Invalid log message at the end of the file, ignoring it.";
            if (m_messageCount == 0)
                return LogOpenError::InvalidRecords;
            if (m_partialLoad.code == LogOpenError::NoError)
                m_partialLoad.code = LogOpenError::InvalidRecords;
            break;
        }
        m_index.add(message.id(), quint32((cursor - m_firstRecord) / recordSize));
        for (LogMessageSweepInspector *inspector : std::as_const(inspectors))
            inspector->inspect(message, cursor);
        ++m_messageCount;
        if (last) {
            for (LogMessageSweepInspector *inspector : std::as_const(inspectors))
                inspector->finish(message, cursor);
        }
        const double t = message.time();
        if (last || !lastBookmarkPosition ||
            (cursor - lastBookmarkPosition > step && t != lastBookmarkTime)) {
            m_bookmarks.append({cursor, t});
            lastBookmarkPosition = cursor;
            lastBookmarkTime = t;
        }
        if (last)
            break;
    }
    set_fractionLoaded(m_progressEnd);
    return LogOpenError::NoError;
}

int LogFile::bucketOf(double time) const
{
    if (time >= double(m_lastTimestamp))
        return bucketCount - 1;
    const double width = double(m_lastTimestamp - m_firstTimestamp) / bucketCount;
    return std::min(bucketCount - 1, int(std::floor((time - double(m_firstTimestamp)) / width)));
}

qint64 LogFile::recordCount() const
{
    return m_firstRecord ? (m_data + m_size - m_firstRecord) / recordSize : 0;
}

bool LogFile::isUsable(const uchar *position) const
{
    return position && m_data && position >= m_data && m_data + m_size - position >= recordSize;
}

void LogFile::readMessageAt(const uchar *position, LogMessage &message) const
{
    if (isUsable(position))
        message.deserialize(position);
    else
        message.invalidate();
}

LogMessage LogFile::messageAt(const uchar *position) const
{
    return isUsable(position) ? LogMessage(position) : LogMessage();
}

bool LogFile::readNextMessage(const uchar *&cursor, LogMessage &message) const
{
    if (!cursor) {
        cursor = m_firstRecord;
    } else {
        if (!message.isValid())
            return false;
        cursor += recordSize;
    }
    message.invalidate();
    if (!isUsable(cursor))
        return false;
    message.deserialize(cursor);
    return cursor == m_lastSlot;
}

QList<TorvakId> LogFile::channelIds() const
{
    return m_index.ids();
}

TimeBucketRange LogFile::timeBucket(double time) const
{
    const double first = double(m_firstTimestamp), last = double(m_lastTimestamp);
    if (first > last || !(time >= first && time <= last))
        return {};
    const double width = (last - first) / bucketCount;
    const int index = bucketOf(time);
    return {index, first + (index + 1) * width, first + index * width};
}

LogFile::SampleValue LogFile::findNextMessage(TorvakId id, int bucket, double time) const
{
    if (bucket < 0 || bucket >= bucketCount)
        return std::nullopt;
    const std::span<const quint32> records = m_index.records(id.raw());
    const bool any = std::isnan(time);
    // Both conditions only ever turn from false to true along the channel's records, which are
    // in time order, so the first record that meets them is a binary search away.
    const auto found = std::partition_point(records.begin(), records.end(), [&](quint32 n) {
        const double t = double(recordTimestamp(m_firstRecord + qint64(n) * recordSize));
        const int b = bucketOf(t);
        return any ? b <= bucket : (b < bucket || t <= time);
    });
    if (found == records.end())
        return std::nullopt;
    const LogMessage m = messageAt(m_firstRecord + qint64(*found) * recordSize);
    return m.isValid() ? SampleValue(std::make_pair(m.time(), m.value())) : std::nullopt;
}

LogFile::SampleValue LogFile::findPreviousMessage(TorvakId id, int bucket, double time) const
{
    if (bucket < 0 || bucket >= bucketCount)
        return std::nullopt;
    const std::span<const quint32> records = m_index.records(id.raw());
    const bool any = std::isnan(time);
    // The records before the wanted one are those that still meet the conditions.
    const auto after = std::partition_point(records.begin(), records.end(), [&](quint32 n) {
        const double t = double(recordTimestamp(m_firstRecord + qint64(n) * recordSize));
        const int b = bucketOf(t);
        return any ? b < bucket : (b <= bucket && t < time);
    });
    if (after == records.begin())
        return std::nullopt;
    const LogMessage m = messageAt(m_firstRecord + qint64(*(after - 1)) * recordSize);
    return m.isValid() ? SampleValue(std::make_pair(m.time(), m.value())) : std::nullopt;
}

std::pair<int, const uchar *> LogFile::findBookmark(quint64 time) const
{
    const auto later = std::upper_bound(m_bookmarks.cbegin(), m_bookmarks.cend(), double(time),
                                        [](double t, const LogBookmark &b) { return t < b.time; });
    if (later == m_bookmarks.cend())
        return {9, nullptr};
    if (later == m_bookmarks.cbegin())
        return {0, later->position};
    return {0, (later - 1)->position};
}

LogMessage LogFile::findMessageAtTime(quint64 time, const uchar *&position) const
{
    if (time > m_lastTimestamp || m_bookmarks.isEmpty())
        return {};
    // Start from the last bookmark strictly before the time: a bookmark at that very time may
    // sit on a later record of the same timestamp, and the first one is wanted.
    const auto atOrAfter =
        std::lower_bound(m_bookmarks.cbegin(), m_bookmarks.cend(), double(time),
                         [](const LogBookmark &b, double t) { return b.time < t; });
    const uchar *cursor = (atOrAfter == m_bookmarks.cbegin() ? atOrAfter : atOrAfter - 1)->position;
    LogMessage m = messageAt(cursor);
    LogMessage previous;
    const uchar *previousPosition = nullptr;
    while (m.isValid()) {
        const quint64 t = quint64(m.time());
        if (t == time) {
            position = cursor;
            return m;
        }
        if (t > time) {
            position = previousPosition;
            return previous;
        }
        previous = m;
        previousPosition = cursor;
        readNextMessage(cursor, m);
    }
    return m;
}

qint64 LogFile::indexBytes() const
{
    return qint64(m_bookmarks.capacity()) * qint64(sizeof(LogBookmark)) + m_index.memoryBytes();
}
