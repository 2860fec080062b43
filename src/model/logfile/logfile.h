#pragma once

#include "conversionreport.h"
#include "legacyidmap.h"
#include "logmessage.h"
#include "logopenerror.h"
#include "property.h"

#include "log.pb.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryFile>

#include <array>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class LogMessageSweepInspector;

// A record position at a regular distance through the log, for seeking to a time.
struct LogBookmark
{
    const uchar *position = nullptr;
    double time = 0; // microseconds
};

// The first and last record of one channel inside one time bucket.
struct TimeIndexBucket
{
    bool empty = true;
    const uchar *firstRecord = nullptr;
    const uchar *lastRecord = nullptr; // null while the bucket holds one record
};

// Per channel (ascending raw id), the log's time span split into equal buckets.
using ChannelTimeIndex = std::map<TorvakId, std::vector<TimeIndexBucket>>;

struct TimeBucketRange
{
    int index = -1;
    double bucketEnd = LogMessage::quietNaN();
    double bucketStart = LogMessage::quietNaN();
};

// One open log: the source converted into a temporary file of time-ordered 18-byte records
// behind a header frame, memory-mapped, swept once to feed the per-log model's inspectors and
// to build the bookmarks and the per-channel time index that the lookups use.
//
// Positions handed out are pointers into the mapping and stay valid until the LogFile is
// destroyed, which also deletes the temporary file.
class LogFile : public QObject
{
    Q_OBJECT
    TV_READONLY_PROPERTY(float, fractionLoaded)

public:
    static constexpr int bucketCount = 2000;
    using SampleValue = std::optional<std::pair<double, double>>; // (time, value)

    LogFile();
    ~LogFile() override;

    // Converts, maps, orders and indexes the log at `path`. Returns a LogOpenError code.
    // A log whose body is cut off or fails to decode part way still opens with the records
    // before that point; partialLoadCode() then says why the rest is missing.
    int open(const QString &path, const LegacyIdMap &legacyIds = {});

    api::LogFileHeader header() const { return m_header; }
    bool isOpen() const { return m_open; }
    bool isMapped() const { return m_data != nullptr; }
    QString fileName() const { return m_fileName; }
    quint64 firstRecordTimestamp() const { return m_firstTimestamp; }
    quint64 lastRecordTimestamp() const { return m_lastTimestamp; }
    qint64 messageCount() const { return m_messageCount; }
    // 0 for a complete log; otherwise the LogOpenError code that cut the log short.
    int partialLoadCode() const { return m_partialLoad.code; }
    // Everything that kept records out of an open log; isPartial() is false for a whole log.
    PartialLoad partialLoad() const { return m_partialLoad; }

    // Consumers of the initial sweep, appended before open(); not owned.
    QList<LogMessageSweepInspector *> inspectors;

    // Record access. A position is usable when a whole record lies between it and the end of
    // the mapped data.
    void readMessageAt(const uchar *position, LogMessage &message) const;
    LogMessage messageAt(const uchar *position) const;
    // Moves the cursor to the next record (the first one when null) and decodes it; true
    // when the cursor now stands on the last record.
    bool readNextMessage(const uchar *&cursor, LogMessage &message) const;
    const uchar *firstRecord() const { return m_firstRecord; }
    // Whole records after the header; a trailing fragment is not counted.
    qint64 recordCount() const;
    const uchar *lastSlot() const { return m_lastSlot; }

    // The index.
    QList<TorvakId> channelIds() const;
    const QList<LogBookmark> &bookmarks() const { return m_bookmarks; }
    TimeBucketRange timeBucket(double time) const;
    // The channel's sample right after `time` (any sample after bucket `bucket` when `time`
    // is NaN), and the one right before it.
    SampleValue findNextMessage(TorvakId id, int bucket, double time) const;
    SampleValue findPreviousMessage(TorvakId id, int bucket, double time) const;
    // 0 and the last bookmark at or before `time` (the first bookmark when `time` is earlier);
    // 9 and null when no bookmark is later than `time`.
    std::pair<int, const uchar *> findBookmark(quint64 time) const;
    // The first message stamped `time`, else the last one before it, with its position.
    LogMessage findMessageAtTime(quint64 time, const uchar *&position) const;

private:
    int convertToTemporaryFile(const QString &path, const LegacyIdMap &legacyIds,
                               ConversionReport &report);
    int memoryMapLogfile();
    int readFileHeader();
    void sortRecords();
    int getFirstAndLastRecordTimestamps();
    int createInitialBookmarks();
    void indexMessage(const LogMessage &message, const uchar *position);
    int bucketOf(double time) const;
    bool isUsable(const uchar *position) const;

    struct IndexCacheEntry
    {
        quint32 id = 0;
        TimeIndexBucket *buckets = nullptr;
    };

    QTemporaryFile m_temporaryFile;
    uchar *m_data = nullptr;
    qint64 m_size = -1;
    api::LogFileHeader m_header;
    QString m_fileName;
    uchar *m_firstRecord = nullptr;
    const uchar *m_lastSlot = nullptr;
    QList<LogBookmark> m_bookmarks;
    ChannelTimeIndex m_timeIndex;
    std::array<IndexCacheEntry, 256> m_indexCache{};
    quint64 m_firstTimestamp = 0;
    quint64 m_lastTimestamp = 0;
    qint64 m_messageCount = 0;
    float m_progressStart = 0.1f;
    float m_progressEnd = 1.0f;
    PartialLoad m_partialLoad;
    bool m_open = false;
};
