#pragma once

#include "channels/legacyidmap.h"
#include "logfile/channelindex.h"
#include "logfile/conversionreport.h"
#include "logfile/logmessage.h"
#include "logfile/logopenerror.h"
#include "qtutil/property.h"

#include "log.pb.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryFile>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

class LogMessageSweepInspector;
struct RecordSurvey;

// A record position at a regular distance through the log, for seeking to a time.
struct LogBookmark
{
    const uchar *position = nullptr;
    double time = 0; // microseconds
};

struct TimeBucketRange
{
    int index = -1;
    double bucketEnd = LogMessage::quietNaN();
    double bucketStart = LogMessage::quietNaN();
};

// One open log: the source converted into a temporary file of time-ordered 18-byte records
// behind a header frame, memory-mapped, swept once to feed the per-log model's inspectors and
// to build the bookmarks and the per-channel record index that the lookups use. Records that
// come in order and fit the holding budget are held in memory behind a copy of the header
// instead, and the file keeps the header alone.
//
// Positions handed out are pointers into the mapping and stay valid until the LogFile is
// destroyed, which also deletes the temporary file.
//
// Only open() changes it: once open() has returned, the file is shared read-only
// (SharedLogFile) between the models of one log, on any thread.
class LogFile : public QObject
{
    Q_OBJECT
    TV_READONLY_PROPERTY(float, fractionLoaded)

public:
    static constexpr int bucketCount = 2000;
    using SampleValue = std::optional<std::pair<double, double>>; // (time, value)

    LogFile();
    ~LogFile() override;

    // Converts, maps, orders and indexes the log at `path`. Returns NoError or what failed, and
    // never throws: running out of memory is OutOfMemory. A log whose body is cut off or fails
    // to decode part way still opens with the records before that point, and one with damaged
    // records opens without them; partialLoad() then says what is missing and why. One whose
    // content checksum does not match opens with all its records, and partialLoad() says so.
    //
    // Progress: converting the source takes fractionLoaded from 0 to 0.5, putting the records
    // in order (when they are not) to 0.6, and the sweep to 1.
    LogOpenError::Code open(const QString &path, const LegacyIdMap &legacyIds = {});
    // Memory an open may use to hold the converted records before they go into the file, so
    // that records out of order are written once, in order, rather than converted into the
    // file and sorted into another: -1 (the default) for half the memory the system has
    // available, 0 for none.
    void setStagingBudget(qint64 bytes) { m_stagingBudget = bytes; }
    // Memory an open may hold the converted records in, rather than in the file, when they come
    // in order: -1 (the default) for a quarter of the memory the system has available, 0 for
    // none. Every page of a new file costs a fault, and a first access through a new mapping
    // costs more than the copy into it: in memory they come in huge pages.
    void setHoldingBudget(qint64 bytes) { m_holdingBudget = bytes; }

    api::LogFileHeader header() const { return m_header; }
    bool isOpen() const { return m_open; }
    bool isMapped() const { return m_data != nullptr; }
    QString fileName() const { return m_fileName; }
    quint64 firstRecordTimestamp() const { return m_firstTimestamp; }
    quint64 lastRecordTimestamp() const { return m_lastTimestamp; }
    qint64 messageCount() const { return m_messageCount; }
    // NoError for a complete log; otherwise the code of what cut the log short.
    LogOpenError::Code partialLoadCode() const { return m_partialLoad.code; }
    // Everything that kept records out of an open log or puts them in doubt; isPartial() is
    // false for a whole log.
    PartialLoad partialLoad() const { return m_partialLoad; }

    // Consumers of the initial sweep, set before open(); not owned. LogFileOpenerCloser fills
    // it from its own list.
    QList<LogMessageSweepInspector *> inspectors;

    // Another sweep of an open log through `consumers`, as open() feeds its own: reset, the
    // records in order, finish with the last one. When the consumers want few of the log's
    // channels (LogMessageSweepInspector::wantsChannel), only the log's first record and those
    // channels' records are read, through the channel index; otherwise every record. It reads
    // the mapping alone, so several threads may sweep one shared log at once, each with
    // consumers of its own. `progress` hears the fraction swept, from 0 to 1, about every
    // percent. Nothing happens while the log is not open.
    void sweep(const QList<LogMessageSweepInspector *> &consumers,
               const std::function<void(double)> &progress = {}) const;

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

    // The index. Time buckets are equal slices of the log's span, as the plots use them; the
    // neighbour look-ups are binary searches in the channel's records, whatever the buckets.
    QList<TorvakId> channelIds() const;
    std::span<const LogBookmark> bookmarks() const
    {
        return {m_bookmarks.get(), size_t(m_bookmarkCount)};
    }
    // The channel's records in time order, as record numbers: number n is the record at
    // firstRecord() + n * LogMessage::recordSize. Empty for a channel the log does not hold.
    std::span<const quint32> channelRecords(TorvakId id) const { return m_index.records(id.raw()); }
    TimeBucketRange timeBucket(double time) const;
    // The channel's first sample in bucket `bucket` or later that is after `time` (any sample
    // after bucket `bucket` when `time` is NaN), and the mirror image: its last sample in
    // `bucket` or earlier that is before `time`.
    SampleValue findNextMessage(TorvakId id, int bucket, double time) const;
    SampleValue findPreviousMessage(TorvakId id, int bucket, double time) const;
    // 0 and the last bookmark at or before `time` (the first bookmark when `time` is earlier);
    // 9 and null when no bookmark is later than `time`.
    std::pair<int, const uchar *> findBookmark(quint64 time) const;
    // The first message stamped `time`, else the last one before it, with its position.
    LogMessage findMessageAtTime(quint64 time, const uchar *&position) const;
    // Memory the bookmarks and the channel index take.
    qint64 indexBytes() const;

private:
    LogOpenError::Code openSteps(const QString &path, const LegacyIdMap &legacyIds);
    void release();
    LogOpenError::Code convertToTemporaryFile(const QString &path, const LegacyIdMap &legacyIds,
                                              ConversionReport &report);
    LogOpenError::Code placeStagedRecords(MappedFileRegion &staged, LogOpenError::Code code);
    LogOpenError::Code memoryMapLogfile(ConversionReport &report);
    void unmapRecords();
    LogOpenError::Code readFileHeader();
    struct Survey;
    // The survey the conversion made of the records it held, where it covers every record.
    bool takeSurvey(RecordSurvey &given, Survey &survey);
    LogOpenError::Code surveyRecords(Survey &survey);
    void sortRecords();
    bool sortIntoNewFile(qint64 count);
    LogOpenError::Code getFirstAndLastRecordTimestamps();
    LogOpenError::Code createInitialBookmarks(Survey &survey);
    void sweepInspectors();
    void sweepRecords(const QList<LogMessageSweepInspector *> &consumers,
                      const std::function<void(double)> &progress) const;
    // The sweep through the channel index, when the consumers want few of the records; false,
    // with nothing done, when a whole pass is the cheaper way.
    bool sweepIndexedRecords(const QList<LogMessageSweepInspector *> &consumers,
                             const std::function<void(double)> &progress) const;
    int bucketOf(double time) const;
    bool isUsable(const uchar *position) const;
    void setProgress(double fraction);

    std::unique_ptr<QTemporaryFile> m_temporaryFile;
    // Closes the unsorted converted file a sort replaced: giving its pages back to the system
    // takes a while, and nothing waits for it.
    std::jthread m_retiredFileCloser;
    uchar *m_data = nullptr;
    qint64 m_size = -1;
    qint64 m_mappedSize = 0; // m_size may leave out a tail that is mapped all the same
    // The conversion's mapping, or the memory it held the records in, when m_data lies in it
    // rather than in a mapping of our own.
    std::shared_ptr<MappedFileRegion> m_conversionMapping;
    api::LogFileHeader m_header;
    QString m_fileName;
    uchar *m_firstRecord = nullptr;
    const uchar *m_lastSlot = nullptr;
    HugePageArray<LogBookmark> m_bookmarks;
    qint64 m_bookmarkCount = 0;
    ChannelIndex m_index;
    quint64 m_firstTimestamp = 0;
    quint64 m_lastTimestamp = 0;
    qint64 m_messageCount = 0;
    // Where each step of the open moves fractionLoaded.
    static constexpr float conversionEnd = 0.5f;
    static constexpr float sortEnd = 0.6f;
    float m_progressStart = sortEnd;
    float m_progressEnd = 1.0f;
    PartialLoad m_partialLoad;
    qint64 m_stagingBudget = -1;
    qint64 m_holdingBudget = -1;
    bool m_open = false;
};

// An open log as its readers hold it: one conversion and mapping shared by every model of the
// log, alive as long as any of them holds it.
using SharedLogFile = std::shared_ptr<const LogFile>;
Q_DECLARE_METATYPE(SharedLogFile)
