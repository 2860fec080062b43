#include "logfile.h"

#include "headerframe.h"
#include "logconverter.h"
#include "logmessagesweepinspector.h"
#include "logopenerror.h"
#include "recordsort.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtDebug>

#include <algorithm>
#include <cmath>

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
    if (m_data)
        m_temporaryFile.unmap(m_data);
    // QTemporaryFile removes the converted file from disk when it is destroyed.
}

int LogFile::open(const QString &path, const LegacyIdMap &legacyIds)
{
    m_fileName.clear();
    set_fractionLoaded(0);

    QElapsedTimer timer;
    timer.start();
    m_partialLoad = {};
    ConversionReport report;
    const int conversionCode = convertToTemporaryFile(path, legacyIds, report);
    qDebug() << "LogFile::open: decompressToTempFile took" << timer.elapsed() << "ms";
    // A conversion that stopped part way keeps what it converted, provided that is a
    // readable header and at least one whole record; otherwise its own code is the answer.
    auto failure = [conversionCode](int code) {
        return conversionCode != LogOpenError::NoError ? conversionCode : code;
    };
    if (conversionCode != LogOpenError::NoError && m_temporaryFile.size() <= 0)
        return conversionCode;

    timer.restart();
    int code = memoryMapLogfile();
    qDebug() << "LogFile::open: memoryMapLogfile took" << timer.elapsed() << "ms";
    if (code != LogOpenError::NoError)
        return failure(code);

    timer.restart();
    code = readFileHeader();
    qDebug() << "LogFile::open: readFileHeader took" << timer.elapsed() << "ms";
    if (code != LogOpenError::NoError)
        return failure(code);
    if (conversionCode != LogOpenError::NoError && recordCount() == 0)
        return conversionCode;
    m_partialLoad.code = conversionCode;
    m_partialLoad.skippedRecords = report.skippedRecords;
    m_partialLoad.recordLimit = report.recordLimit;
    // Records that end in part of a record lost the rest of it.
    if (m_partialLoad.code == LogOpenError::NoError && (m_data + m_size - m_firstRecord) % recordSize != 0)
        m_partialLoad.code = LogOpenError::InvalidRecords;

    sortRecords();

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

int LogFile::convertToTemporaryFile(const QString &path, const LegacyIdMap &legacyIds,
                                    ConversionReport &report)
{
    // The source is only read: logs on read-only media and archives open too.
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return LogOpenError::IoError;
    if (!m_temporaryFile.open())
        return LogOpenError::IoError;
    LogConverter converter;
    int code = converter.convert(source, m_temporaryFile, legacyIds, report);
    // Buffered bytes that cannot be written (disk full) make the converted file incomplete.
    if (!m_temporaryFile.flush() && code == LogOpenError::NoError)
        code = LogOpenError::IoError;
    return code;
}

int LogFile::memoryMapLogfile()
{
    m_size = m_temporaryFile.size();
    if (m_size <= 0)
        return LogOpenError::IoError;
    // Read-write and shared with the file: the sort reorders the records in place.
    m_data = m_temporaryFile.map(0, m_size);
    if (!m_data) {
        m_size = -1;
        return LogOpenError::MemoryMapFailed;
    }
    return LogOpenError::NoError;
}

int LogFile::readFileHeader()
{
    m_firstRecord = nullptr;
    const HeaderFrameInfo info = parseHeaderFrame(m_data, m_data + m_size);
    if (info.result != LogOpenError::NoError)
        return info.result;
    if (const int code = checkHeaderEnd(m_data, m_size, info); code != LogOpenError::NoError)
        return code;
    if (!m_header.ParseFromArray(info.headerBegin, info.headerLength))
        return LogOpenError::HeaderNotDecodable;
    m_firstRecord = m_data + (info.headerEnd - m_data);
    return LogOpenError::NoError;
}

void LogFile::sortRecords()
{
    QElapsedTimer timer;
    timer.start();
    // The record area may end with a fragment of a record; it is never moved.
    const qint64 count = recordCount();
    const bool skipped = recordsAreSorted(m_firstRecord, count);
    if (!skipped)
        stableSortRecords(m_firstRecord, count);
    qDebug() << "LogFile::open: stable_sort took" << timer.elapsed() << "ms for" << count
             << "messages (skipped=" << skipped << ")";
}

int LogFile::getFirstAndLastRecordTimestamps()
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

int LogFile::createInitialBookmarks()
{
    set_fractionLoaded(m_progressStart);
    for (LogMessageSweepInspector *inspector : std::as_const(inspectors))
        inspector->reset();
    m_timeIndex.clear();
    m_indexCache.fill({});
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
            // Only reachable when a record without its marker sorted in among records stamped
            // 0: keep the messages before it and say the log is only partly loaded.
            qInfo() << "Invalid log message at the end of the file, ignoring it.";
            if (m_messageCount == 0)
                return LogOpenError::InvalidRecords;
            if (m_partialLoad.code == LogOpenError::NoError)
                m_partialLoad.code = LogOpenError::InvalidRecords;
            break;
        }
        indexMessage(message, cursor);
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

void LogFile::indexMessage(const LogMessage &message, const uchar *position)
{
    if (message.time() < double(m_firstTimestamp))
        return;
    // Channels interleave, so a small direct-mapped cache in front of the ordered map saves
    // a tree search for almost every message of the sweep.
    const quint32 id = message.id();
    IndexCacheEntry &entry = m_indexCache[(id ^ (id >> 16) ^ (id >> 24)) & 0xFF];
    if (!entry.buckets || entry.id != id) {
        auto it = m_timeIndex.find(id);
        if (it == m_timeIndex.end())
            it = m_timeIndex.emplace(id, std::vector<TimeIndexBucket>(bucketCount)).first;
        entry = {id, it->second.data()};
    }
    TimeIndexBucket &bucket = entry.buckets[bucketOf(message.time())];
    bucket.empty = false;
    if (!bucket.firstRecord)
        bucket.firstRecord = position;
    else
        bucket.lastRecord = position;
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
    QList<TorvakId> ids;
    ids.reserve(qsizetype(m_timeIndex.size()));
    for (const auto &entry : m_timeIndex)
        ids.append(entry.first);
    return ids;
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
    const auto it = m_timeIndex.find(id);
    if (it == m_timeIndex.end() || bucket < 0 || bucket >= bucketCount)
        return std::nullopt;
    const bool any = std::isnan(time);
    // Every record of the channel filed into a bucket lies between the bucket's first and
    // last record, so walking that stretch finds the true next sample.
    for (int b = any ? bucket + 1 : bucket; b < bucketCount; ++b) {
        const TimeIndexBucket &entry = it->second[size_t(b)];
        if (entry.empty)
            continue;
        const uchar *end = entry.lastRecord ? entry.lastRecord : entry.firstRecord;
        for (const uchar *p = entry.firstRecord; p <= end; p += recordSize) {
            const LogMessage m = messageAt(p);
            if (m.isValid() && m.id() == id.raw() && (any || m.time() > time))
                return std::make_pair(m.time(), m.value());
        }
    }
    return std::nullopt;
}

LogFile::SampleValue LogFile::findPreviousMessage(TorvakId id, int bucket, double time) const
{
    const auto it = m_timeIndex.find(id);
    if (it == m_timeIndex.end() || bucket < 0 || bucket >= bucketCount)
        return std::nullopt;
    const bool any = std::isnan(time);
    for (int b = any ? bucket - 1 : bucket; b >= 0; --b) {
        const TimeIndexBucket &entry = it->second[size_t(b)];
        if (entry.empty)
            continue;
        const uchar *start = entry.lastRecord ? entry.lastRecord : entry.firstRecord;
        const qint64 span = (start - entry.firstRecord) / recordSize;
        for (qint64 i = 0; i <= span; ++i) {
            const LogMessage m = messageAt(start - i * recordSize);
            if (m.isValid() && m.id() == id.raw() && (any || m.time() < time))
                return std::make_pair(m.time(), m.value());
        }
    }
    return std::nullopt;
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
    const uchar *cursor =
        (atOrAfter == m_bookmarks.cbegin() ? atOrAfter : atOrAfter - 1)->position;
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
