#include "logfile/logfile.h"

#include "logfile/headerframe.h"
#include "logfile/logconverter.h"
#include "logfile/logmessagesweepinspector.h"
#include "logfile/logopenerror.h"
#include "logfile/mappedfile.h"
#include "logfile/paralleltasks.h"
#include "logfile/recordsort.h"
#include "logfile/recordsurvey.h"

#include <QtEndian>

#include <QElapsedTimer>
#include <QFile>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr qint64 recordSize = LogMessage::recordSize;
// How many records the search for the last timestamp looks at, from the end backwards.
constexpr qint64 lastTimestampScan = 10'002;
// The log must span more than this for its time axis to have a width.
constexpr quint64 minimumSpanUs = 1000;
// Fewer records than this per slice are not worth another thread.
constexpr qint64 sliceRecords = 1 << 16;

// The fields of a record, read in place: the passes over every record call nothing per record.
inline quint64 timestampOf(const uchar *record)
{
    return qFromLittleEndian<quint64>(record + 1) & (LogMessage::timestampLimit - 1);
}

// The message of a record that carries the marker.
inline LogMessage messageOf(const uchar *record)
{
    const quint64 bits = qFromLittleEndian<quint64>(record + 10);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return LogMessage(double(timestampOf(record)), recordChannelId(record), value);
}

// Enters the whole mapping into the page tables at once: a fault per page costs far more, and
// every page is read anyway. Kernels without it fault the pages in as they are read.
void prefault(uchar *data, qint64 size)
{
    const auto page = quintptr(sysconf(_SC_PAGESIZE));
    const quintptr begin = quintptr(data) & ~(page - 1);
    madvise(reinterpret_cast<void *>(begin), size_t(quintptr(data) + quintptr(size) - begin),
            MADV_POPULATE_READ);
}

} // namespace

// The records cut into consecutive slices, each counted per channel by one thread, and what
// the count found out about their order.
struct LogFile::Survey
{
    const uchar *records = nullptr; // where slice 0 starts
    std::vector<qint64> bounds;     // slice k: records bounds[k] to bounds[k + 1] - 1
    std::vector<ChannelIndex::Slice> slices;
    bool sorted = true;
    qint64 unmarked = 0;
};

LogFile::LogFile() = default;

LogFile::~LogFile()
{
    release();
}

void LogFile::release()
{
    unmapRecords();
    m_size = -1;
    m_firstRecord = nullptr;
    m_lastSlot = nullptr;
    m_bookmarks.reset();
    m_bookmarkCount = 0;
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
    const qint64 available = m_stagingBudget < 0 || m_holdingBudget < 0 ? availableMemory() : 0;
    report.stagingBudget = m_stagingBudget >= 0 ? m_stagingBudget : available / 2;
    report.holdingBudget = m_holdingBudget >= 0 ? m_holdingBudget : available / 4;
    LogOpenError::Code conversionCode = convertToTemporaryFile(path, legacyIds, report);
    qDebug() << "LogFile::open: decompressToTempFile took" << timer.elapsed() << "ms";
    // A content checksum that does not match stopped nothing: every record is there, and the
    // open goes on as for a whole log, to end with a warning that the records may be damaged.
    if (conversionCode == LogOpenError::DecompressionFailed && report.contentChecksumMismatch) {
        conversionCode = LogOpenError::NoError;
        m_partialLoad.contentChecksumMismatch = true;
    }
    if (report.staged) {
        timer.restart();
        conversionCode = placeStagedRecords(*report.staged, conversionCode);
        report.staged.reset();
        qDebug() << "LogFile::open: placeStagedRecords took" << timer.elapsed() << "ms";
    }
    // A conversion that stopped part way keeps what it converted, provided that is a
    // readable header and at least one whole record; otherwise its own code is the answer.
    auto failure = [conversionCode](LogOpenError::Code code) {
        return conversionCode != LogOpenError::NoError ? conversionCode : code;
    };
    if (conversionCode != LogOpenError::NoError && m_temporaryFile->size() <= 0)
        return conversionCode;
    setProgress(conversionEnd);

    timer.restart();
    LogOpenError::Code code = memoryMapLogfile(report);
    report.mapping.reset();
    report.held.reset();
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
    Survey survey;
    if (report.survey && takeSurvey(*report.survey, survey))
        code = m_index.prepare(survey.slices, LogOpenError::maxChannels)
                   ? LogOpenError::NoError
                   : LogOpenError::TooManyChannels;
    else
        code = surveyRecords(survey);
    report.survey.reset();
    qDebug() << "LogFile::open: surveyRecords took" << timer.elapsed() << "ms";
    if (code != LogOpenError::NoError)
        return code;
    if (!survey.sorted) {
        sortRecords();
        // The slices hold other records now: count them again.
        code = surveyRecords(survey);
        if (code != LogOpenError::NoError)
            return code;
    }
    setProgress(sortEnd);
    // Records without their marker sort first: the log starts after them.
    if (survey.unmarked > 0) {
        qInfo() << "LogFile::open: left out" << survey.unmarked << "records without a marker";
        m_firstRecord += survey.unmarked * recordSize;
        m_partialLoad.skippedRecords += survey.unmarked;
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
    code = createInitialBookmarks(survey);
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

// Puts the records the conversion staged into the converted file after its header, in order:
// a log whose records are out of order is sorted on the way, so that its records go through a
// file once. The conversion's code, or IoError where the file took too few of them (a full
// disk): a log in order then keeps the records it took, one sorted on the way none.
LogOpenError::Code LogFile::placeStagedRecords(MappedFileRegion &staged, LogOpenError::Code code)
{
    uchar *const records = staged.fileStart() + staged.begin();
    const qint64 bytes = staged.end() - staged.begin();
    const qint64 count = bytes / recordSize;
    const int fd = m_temporaryFile->handle();
    bool placed = false;
    if (recordsAreSorted(records, count, usableCores())) {
        placed = writeAll(fd, records, bytes, staged.begin());
    } else {
        // A trailing fragment of a record stays where it is, as the sort in place leaves it.
        const qint64 sorted = count * recordSize;
        placed = sortRecordsIntoFile(records, count, fd, staged.begin(), 0,
                                     [this](double f) {
                                         setProgress(conversionEnd + (sortEnd - conversionEnd) * f);
                                     }) &&
                 writeAll(fd, records + sorted, bytes - sorted, staged.begin() + sorted);
        if (!placed && ::ftruncate(fd, staged.begin()) != 0)
            qWarning() << "LogFile: the converted file cannot be cut after a failed write";
    }
    staged.release();
    if (placed)
        return code;
    return code != LogOpenError::NoError ? code : LogOpenError::IoError;
}

void LogFile::unmapRecords()
{
    if (m_conversionMapping)
        m_conversionMapping.reset();
    else
        unmapFile(m_data, m_mappedSize);
    m_data = nullptr;
    m_mappedSize = 0;
}

LogOpenError::Code LogFile::memoryMapLogfile(ConversionReport &report)
{
    m_size = m_temporaryFile->size();
    if (m_size <= 0)
        return LogOpenError::IoError;
    // Records held in memory follow the header there as they would in the file; the file holds
    // the header alone.
    if (const std::shared_ptr<MappedFileRegion> &held = report.held;
        held && held->end() > held->begin()) {
        if (held->begin() != m_size || held->mappedEnd() < held->end() ||
            !m_temporaryFile->seek(0) ||
            m_temporaryFile->read(reinterpret_cast<char *>(held->fileStart()), m_size) != m_size)
            return LogOpenError::IoError;
        m_conversionMapping = held;
        m_data = held->fileStart();
        m_size = held->end();
        return LogOpenError::NoError;
    }
    // The pages the conversion wrote through its mapping are read through the same one.
    if (report.mapping && report.mapping->fileStart() && report.mapping->mappedEnd() >= m_size) {
        m_conversionMapping = std::move(report.mapping);
        m_data = m_conversionMapping->fileStart();
        prefault(m_data, m_size);
        return LogOpenError::NoError;
    }
    // Read-write and shared with the file: the sort reorders the records in place.
    m_data = mapFile(m_temporaryFile->handle(), m_size);
    if (!m_data) {
        m_size = -1;
        return LogOpenError::MemoryMapFailed;
    }
    m_mappedSize = m_size;
    prefault(m_data, m_size);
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

bool LogFile::takeSurvey(RecordSurvey &given, Survey &survey)
{
    const qint64 count = recordCount();
    if (given.bounds.size() != given.slices.size() + 1 || given.bounds.front() != 0 ||
        given.bounds.back() != count || count > qint64(std::numeric_limits<quint32>::max()))
        return false;
    m_index.clear();
    survey = Survey();
    survey.records = m_firstRecord;
    survey.bounds = std::move(given.bounds);
    survey.slices = std::move(given.slices);
    return true;
}

LogOpenError::Code LogFile::surveyRecords(Survey &survey)
{
    // One pass, split over threads: the order check and the count of each channel's records,
    // which sizes the index exactly before the sweep fills it.
    qint64 count = recordCount();
    // Record numbers are 32-bit in the index; a converted log beyond that (77 GB) is cut there.
    if (count > qint64(std::numeric_limits<quint32>::max())) {
        count = std::numeric_limits<quint32>::max();
        m_size = (m_firstRecord - m_data) + count * recordSize;
        if (m_partialLoad.code == LogOpenError::NoError)
            m_partialLoad.code = LogOpenError::OutOfMemory;
    }
    m_index.clear();
    const int threads = usableCores();
    const int slices = int(std::clamp<qint64>(count / sliceRecords, 1, threads));
    survey = Survey();
    survey.records = m_firstRecord;
    survey.bounds = sliceBounds(count, slices);
    survey.slices.resize(size_t(slices));

    std::vector<StretchSurvey> findings(static_cast<size_t>(slices));
    runJobs(slices, threads, [&](int k, int) {
        // Records out of order are sorted and surveyed again: the count stops at the first.
        findings[size_t(k)] =
            surveyStretch(m_firstRecord + survey.bounds[size_t(k)] * recordSize,
                          m_firstRecord + survey.bounds[size_t(k) + 1] * recordSize,
                          survey.slices[size_t(k)], LogOpenError::maxChannels);
    });

    for (int k = 0; k < slices; ++k) {
        const StretchSurvey &f = findings[size_t(k)];
        if (f.tooManyChannels)
            return LogOpenError::TooManyChannels;
        survey.unmarked += f.unmarked;
        survey.sorted =
            survey.sorted && f.sorted && (k == 0 || findings[size_t(k) - 1].lastKey <= f.firstKey);
    }
    // Records out of order are sorted and counted again before the index is laid out.
    if (survey.sorted && !m_index.prepare(survey.slices, LogOpenError::maxChannels))
        return LogOpenError::TooManyChannels;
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
    // A failure below leaves the input as it was or sorted: the in-place sort gives the same.
    const bool written = sortRecordsIntoFile(
        m_firstRecord, count, sortedFile->handle(), headerBytes, 0,
        [this](double f) { setProgress(conversionEnd + (sortEnd - conversionEnd) * f); });
    if (!written) {
        stableSortRecords(m_firstRecord, count);
        return true;
    }
    uchar *data = mapFile(sortedFile->handle(), m_size);
    if (!data) {
        stableSortRecords(m_firstRecord, count);
        return true;
    }
    unmapRecords();
    // The file is deleted with its object, but its pages go only once this last handle on it
    // is closed.
    const int retired = ::dup(m_temporaryFile->handle());
    m_temporaryFile = std::move(sortedFile);
    if (retired >= 0) {
        if (m_retiredFileCloser.joinable())
            m_retiredFileCloser.join();
        m_retiredFileCloser = std::jthread([retired] { ::close(retired); });
    }
    m_data = data;
    m_mappedSize = m_size;
    prefault(m_data, m_size);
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

namespace {

// Where the bookmarks go: at the first and the last record, and in between at the first record
// at least `stride` records past the bookmark before that has another time. The records are in
// time order, so the record after a run of one time is a short search away.
class BookmarkWalk
{
public:
    BookmarkWalk(const uchar *records, qint64 count, qint64 stride)
        : m_records(records), m_count(count), m_stride(stride)
    {}

    quint64 timeAt(qint64 i) const { return timestampOf(m_records + i * LogMessage::recordSize); }

    // The bookmark after the one at `last`, of time `lastTime`; -1 when the next would be the
    // last record or past it.
    qint64 next(qint64 last, quint64 lastTime) const
    {
        qint64 candidate = last + m_stride;
        if (candidate >= m_count - 1)
            return -1;
        if (timeAt(candidate) == lastTime) {
            // Runs of one time are short: gallop past the run, then halve the last step.
            qint64 low = candidate + 1, width = 1;
            while (low < m_count - 1 && timeAt(low) == lastTime) {
                candidate = low;
                low = std::min(m_count - 1, low + (width *= 2));
            }
            // timeAt(candidate) == lastTime; the first other time lies in (candidate, low].
            qint64 high = low;
            low = candidate + 1;
            while (low < high) {
                const qint64 middle = low + (high - low) / 2;
                if (timeAt(middle) == lastTime)
                    low = middle + 1;
                else
                    high = middle;
            }
            candidate = low;
            if (candidate >= m_count - 1)
                return -1;
        }
        return candidate;
    }

    struct Chain
    {
        std::vector<qint64> records; // ascending
        bool ended = false;          // no bookmark follows the last one but the last record's
    };

    // The bookmarks that follow one at `start`, `start` first, through the first one at or past
    // `until`.
    Chain chain(qint64 start, qint64 until) const
    {
        Chain chain;
        // Bookmarks are at least a stride apart, and one follows `until`: no room is taken twice.
        chain.records.reserve(size_t((until - start) / m_stride + 2));
        for (qint64 at = start;;) {
            chain.records.push_back(at);
            if (at >= until)
                return chain;
            fetchAhead(at);
            at = next(at, timeAt(at));
            if (at < 0) {
                chain.ended = true;
                return chain;
            }
        }
    }

    // A stretch of one chain's bookmarks: [from, to).
    struct Piece
    {
        const Chain *chain;
        size_t from, to;
    };

    // The chain from the first record, as pieces of chains that start at the first record of
    // each of consecutive stretches of the records: a chain that meets the one before it goes on
    // as it does from there, and only where it does not are bookmarks walked again, into
    // `walked`.
    std::vector<Piece> join(const std::vector<Chain> &chains, const std::vector<qint64> &starts,
                            Chain &walked) const
    {
        std::vector<Piece> pieces{{&chains.front(), 0, chains.front().records.size()}};
        walked.records.reserve(size_t(m_count / m_stride + 2));
        bool ended = chains.front().ended;
        qint64 last = chains.front().records.back();
        for (size_t k = 1; k < chains.size() && !ended; ++k) {
            const Chain &own = chains[k];
            const qint64 until = k + 1 < starts.size() ? starts[k + 1] : m_count;
            const size_t walkedFrom = walked.records.size();
            auto mine = std::lower_bound(own.records.begin(), own.records.end(), last);
            for (;;) {
                if (mine != own.records.end() && *mine == last) {
                    const size_t from = size_t(mine - own.records.begin()) + 1;
                    pieces.push_back({&walked, walkedFrom, walked.records.size()});
                    pieces.push_back({&own, from, own.records.size()});
                    if (from < own.records.size())
                        last = own.records.back();
                    ended = own.ended;
                    break;
                }
                if (last < until)
                    fetchAhead(last);
                const qint64 at = last >= until ? -1 : next(last, timeAt(last));
                if (at < 0) {
                    pieces.push_back({&walked, walkedFrom, walked.records.size()});
                    ended = last < until;
                    break;
                }
                last = at;
                walked.records.push_back(last);
                // Both ascend about a stride a step: the next one of its own is a step or two on.
                while (mine != own.records.end() && *mine < last)
                    ++mine;
            }
        }
        return pieces;
    }

    // The joined chain's bookmarks as they go into the list, and one at the last record when
    // the chain does not end there.
    struct Listing
    {
        std::vector<Piece> pieces;
        std::vector<size_t> placed; // each piece's place in the list
        bool endMark = false;
    };

    // Lays out the list of the joined chain's bookmarks, in huge pages: the list in fresh pages
    // of the usual size took longer to fill than the chains took to walk. Its pieces are then
    // placed on any threads, and the end mark last.
    Listing lay(std::vector<Piece> pieces, HugePageArray<LogBookmark> &list) const
    {
        Listing listing;
        listing.placed = {0};
        for (const Piece &piece : pieces)
            listing.placed.push_back(listing.placed.back() + piece.to - piece.from);
        const Piece &lastPiece = *std::find_if(pieces.rbegin(), pieces.rend(),
                                               [](const Piece &p) { return p.to > p.from; });
        listing.endMark = lastPiece.chain->records[lastPiece.to - 1] != m_count - 1;
        listing.pieces = std::move(pieces);
        list = makeHugePageArray<LogBookmark>(listing.placed.back() + 1);
        return listing;
    }

    void place(const Listing &listing, size_t k, HugePageArray<LogBookmark> &list) const
    {
        const Piece &piece = listing.pieces[k];
        LogBookmark *at = &list[listing.placed[k]];
        for (size_t i = piece.from; i < piece.to; ++i)
            place(at++, piece.chain->records[i]);
    }

    // The end mark, where there is one; the number of bookmarks.
    qint64 end(const Listing &listing, HugePageArray<LogBookmark> &list) const
    {
        if (!listing.endMark)
            return qint64(listing.placed.back());
        place(&list[listing.placed.back()], m_count - 1);
        return qint64(listing.placed.back()) + 1;
    }

private:
    void place(LogBookmark *at, qint64 record) const
    {
        std::construct_at(
            at, LogBookmark{m_records + record * LogMessage::recordSize, double(timeAt(record))});
    }

    // Each step of a walk reads one record far from the last: the records a few steps on are
    // fetched ahead, or every step would wait for memory in turn.
    void fetchAhead(qint64 at) const
    {
        constexpr qint64 ahead = 64;
        __builtin_prefetch(m_records +
                           std::min(m_count - 1, at + ahead * m_stride) * LogMessage::recordSize);
    }

    const uchar *m_records;
    qint64 m_count;
    qint64 m_stride;
};

// A stretch of records whose bookmarks one thread lays before their chain is joined to the
// one before it is at least this long.
constexpr qint64 shortestBookmarkStretch = 1 << 16;

// Bookmarks at least this many records apart make about 500 000 of them, whatever the size of
// the converted file.
qint64 bookmarkStride(qint64 fileSize)
{
    return std::max<qint64>(1, fileSize / 500'000) / LogMessage::recordSize + 1;
}

} // namespace

LogOpenError::Code LogFile::createInitialBookmarks(Survey &survey)
{
    set_fractionLoaded(m_progressStart);
    for (LogMessageSweepInspector *inspector : std::as_const(inspectors))
        inspector->reset();
    m_bookmarks.reset();
    m_bookmarkCount = 0;
    m_messageCount = 0;

    // The index is filed slice by slice on other threads while this one, which owns the
    // inspectors and the progress signal, hands every message to the inspectors in order. The
    // bookmarks are a chain of reads that each wait for memory: the other threads first each
    // lay them in a stretch of the records, as if one began its stretch; the thread that ends
    // the last chain joins them, and the threads that find the list laid out once they have
    // filed their slices fill it, without threads started again for it. No thread waits for
    // another (a task may run after task 0 on the calling thread): this one fills what is left.
    const int slices = int(survey.slices.size());
    std::atomic<int> next{0};
    auto fillSlices = [&] {
        for (int k; (k = next.fetch_add(1, std::memory_order_relaxed)) < slices;) {
            ChannelIndex::Slice &slice = survey.slices[size_t(k)];
            const uchar *record = survey.records + survey.bounds[size_t(k)] * recordSize;
            const uchar *const end = survey.records + survey.bounds[size_t(k) + 1] * recordSize;
            // Records without the marker are a prefix of the sorted records and have no number.
            quint32 number = quint32(survey.bounds[size_t(k)] - survey.unmarked);
            for (; record != end; record += recordSize, ++number) {
                if (record[0] == LogMessage::marker)
                    slice.add(recordChannelId(record), number);
            }
        }
    };
    const int workers = std::clamp(usableCores(), 1, slices + 1);
    const qint64 count = recordCount();
    const BookmarkWalk walk(m_firstRecord, count, bookmarkStride(m_size));
    const int stretches =
        int(std::clamp<qint64>(count / shortestBookmarkStretch, 1, std::max(1, workers - 1)));
    const std::vector<qint64> starts = sliceBounds(count, stretches);
    std::vector<BookmarkWalk::Chain> chains(static_cast<size_t>(stretches));
    BookmarkWalk::Chain walked;
    BookmarkWalk::Listing listing;
    std::atomic<int> chainsLeft{stretches};
    std::atomic<bool> chainFailed{false};
    std::atomic<bool> laid{false};
    std::atomic<size_t> nextPiece{0};
    auto placePieces = [&] {
        for (size_t k;
             (k = nextPiece.fetch_add(1, std::memory_order_relaxed)) < listing.pieces.size();)
            walk.place(listing, k, m_bookmarks);
    };
    // After the last chain, walked or failed: the list laid out.
    auto chainEnded = [&] {
        if (chainsLeft.fetch_sub(1, std::memory_order_acq_rel) != 1 ||
            chainFailed.load(std::memory_order_relaxed))
            return;
        listing = walk.lay(walk.join(chains, starts, walked), m_bookmarks);
        laid.store(true, std::memory_order_release);
    };
    runTasks(workers, [&](int worker) {
        if (worker == 0)
            sweepInspectors();
        if (const int stretch = workers == 1 ? 0 : worker - 1;
            count > 0 && stretch >= 0 && stretch < stretches) {
            try {
                chains[size_t(stretch)] =
                    walk.chain(starts[size_t(stretch)], starts[size_t(stretch) + 1]);
            } catch (...) {
                chainFailed = true;
                chainEnded();
                throw;
            }
            chainEnded();
        }
        fillSlices();
        if (laid.load(std::memory_order_acquire))
            placePieces();
    });
    if (count > 0) {
        placePieces();
        m_bookmarkCount = walk.end(listing, m_bookmarks);
    }
    m_messageCount = count;
    set_fractionLoaded(m_progressEnd);
    return LogOpenError::NoError;
}

void LogFile::sweepInspectors()
{
    const QList<LogMessageSweepInspector *> consumers = inspectors;
    sweepRecords(consumers, [this](double f) {
        set_fractionLoaded(float(m_progressStart + (1 - m_progressStart) * f));
    });
}

void LogFile::sweep(const QList<LogMessageSweepInspector *> &consumers,
                    const std::function<void(double)> &progress) const
{
    if (!m_open)
        return;
    for (LogMessageSweepInspector *inspector : consumers)
        inspector->reset();
    if (!sweepIndexedRecords(consumers, progress))
        sweepRecords(consumers, progress);
}

bool LogFile::sweepIndexedRecords(const QList<LogMessageSweepInspector *> &consumers,
                                  const std::function<void(double)> &progress) const
{
    const qint64 count = recordCount();
    if (count <= 0 || m_index.channelCount() == 0)
        return false;
    // Per wanted channel, its records and the consumers that want them.
    struct Channel
    {
        std::span<const quint32> records;
        std::vector<LogMessageSweepInspector *> consumers;
    };
    std::vector<Channel> channels;
    qint64 wanted = 0;
    for (TorvakId id : m_index.ids()) {
        Channel channel{m_index.records(id.raw()), {}};
        for (LogMessageSweepInspector *inspector : consumers) {
            if (inspector->wantsChannel(id.raw()))
                channel.consumers.push_back(inspector);
        }
        if (channel.consumers.empty() || channel.records.empty())
            continue;
        wanted += qint64(channel.records.size());
        // Reading records out of line costs a few reads in place each: only for a small share.
        if (wanted * 4 > count)
            return false;
        channels.push_back(std::move(channel));
    }

    // The first record goes to everyone: a consumer may take the log's start from it.
    const LogMessage firstMessage = messageOf(m_firstRecord);
    for (LogMessageSweepInspector *inspector : consumers)
        inspector->inspect(firstMessage, m_firstRecord);
    // The channels' runs merged by record number, which is file order.
    struct Run
    {
        const quint32 *next;
        const quint32 *end;
        const Channel *channel;
    };
    std::vector<Run> runs;
    for (const Channel &channel : channels) {
        const quint32 *begin = channel.records.data();
        const quint32 *end = begin + channel.records.size();
        if (begin != end && *begin == 0)
            ++begin; // delivered already
        if (begin != end)
            runs.push_back({begin, end, &channel});
    }
    const auto later = [](const Run &a, const Run &b) {
        return *a.next > *b.next;
    };
    std::make_heap(runs.begin(), runs.end(), later);
    const qint64 chunk = std::max<qint64>(1, wanted / 100);
    qint64 delivered = 0;
    while (!runs.empty()) {
        std::pop_heap(runs.begin(), runs.end(), later);
        Run &run = runs.back();
        const uchar *record = m_firstRecord + qint64(*run.next) * recordSize;
        constexpr qsizetype ahead = 16;
        if (run.end - run.next > ahead)
            __builtin_prefetch(m_firstRecord + qint64(run.next[ahead]) * recordSize);
        const LogMessage message = messageOf(record);
        for (LogMessageSweepInspector *inspector : run.channel->consumers)
            inspector->inspect(message, record);
        if (++run.next == run.end)
            runs.pop_back();
        else
            std::push_heap(runs.begin(), runs.end(), later);
        if (progress && ++delivered % chunk == 0)
            progress(double(delivered) / double(wanted));
    }
    const LogMessage last = messageOf(m_lastSlot);
    for (LogMessageSweepInspector *inspector : consumers)
        inspector->finish(last, m_lastSlot);
    if (progress)
        progress(1.0);
    return true;
}

void LogFile::sweepRecords(const QList<LogMessageSweepInspector *> &inspectorList,
                           const std::function<void(double)> &progress) const
{
    const std::vector<LogMessageSweepInspector *> consumers(inspectorList.cbegin(),
                                                            inspectorList.cend());
    // Consumers of a few channels are called for those alone: a message that no filter may
    // want goes to the other consumers in one tight loop.
    std::vector<const SweepIdFilter *> filters;
    std::vector<LogMessageSweepInspector *> unfiltered;
    SweepIdFilter anyFiltered;
    for (LogMessageSweepInspector *inspector : consumers) {
        filters.push_back(inspector->idFilter());
        if (filters.back())
            anyFiltered.add(*filters.back());
        else
            unfiltered.push_back(inspector);
    }
    const bool filtered = unfiltered.size() < consumers.size();
    const qint64 count = recordCount();
    // Progress is reported each time another percent of the file has been swept.
    const qint64 chunk = std::max<qint64>(1, count / 100);
    qint64 nextProgressAt = qint64(0.01 * double(m_size));
    const uchar *record = m_firstRecord;
    for (qint64 done = 0; done < count;) {
        const qint64 end = std::min(count, done + chunk);
        if (filtered) {
            for (qint64 i = done; i < end; ++i, record += recordSize) {
                const LogMessage message = messageOf(record);
                if (anyFiltered.mayContain(message.id())) [[unlikely]] {
                    for (size_t k = 0; k < consumers.size(); ++k) {
                        if (!filters[k] || filters[k]->mayContain(message.id()))
                            consumers[k]->inspect(message, record);
                    }
                } else {
                    for (LogMessageSweepInspector *inspector : unfiltered)
                        inspector->inspect(message, record);
                }
            }
        } else if (!consumers.empty()) {
            for (qint64 i = done; i < end; ++i, record += recordSize) {
                const LogMessage message = messageOf(record);
                for (LogMessageSweepInspector *inspector : consumers)
                    inspector->inspect(message, record);
            }
        } else {
            record += (end - done) * recordSize;
        }
        done = end;
        if (record - m_data > nextProgressAt) {
            const double f = double(record - m_data) / double(m_size);
            nextProgressAt = qint64((f + 0.01) * double(m_size));
            if (progress)
                progress(f);
        }
    }
    if (count > 0) {
        const LogMessage last = messageOf(m_lastSlot);
        for (LogMessageSweepInspector *inspector : consumers)
            inspector->finish(last, m_lastSlot);
    }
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
    const std::span<const LogBookmark> marks = bookmarks();
    const auto later = std::upper_bound(marks.begin(), marks.end(), double(time),
                                        [](double t, const LogBookmark &b) { return t < b.time; });
    if (later == marks.end())
        return {9, nullptr};
    if (later == marks.begin())
        return {0, later->position};
    return {0, (later - 1)->position};
}

LogMessage LogFile::findMessageAtTime(quint64 time, const uchar *&position) const
{
    const std::span<const LogBookmark> marks = bookmarks();
    if (time > m_lastTimestamp || marks.empty())
        return {};
    // Start from the last bookmark strictly before the time: a bookmark at that very time may
    // sit on a later record of the same timestamp, and the first one is wanted.
    const auto atOrAfter =
        std::lower_bound(marks.begin(), marks.end(), double(time),
                         [](const LogBookmark &b, double t) { return b.time < t; });
    const uchar *cursor = (atOrAfter == marks.begin() ? atOrAfter : atOrAfter - 1)->position;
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
    return m_bookmarkCount * qint64(sizeof(LogBookmark)) + m_index.memoryBytes();
}
