#include "logfile/zippedcsv/csvpipeline.h"

#include "logfile/logmessage.h"
#include "logfile/logopenerror.h"
#include "logfile/paralleltasks.h"
#include "logfile/zippedcsv/zippedcsvlog.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int recordSize = LogMessage::recordSize;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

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
    std::vector<quint64> lastChangeTimes; // of each column's last change record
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
        state.lastChangeTimes[size_t(first.column)] = chunk.lastChangeTimes[size_t(first.column)];
    }
    std::sort(chunk.dropped.begin(), chunk.dropped.end());
    if (chunk.anyRow)
        state.rowTime = chunk.lastRowTime;
}

// The rows after a value's last change hold it too, up to the last row: without a record
// there, a log whose values stay put in its last rows would end at the last change (and one
// whose values never change would have no span at all). One hold record per channel at the
// last row's time, as the hold before a change would have been written had the text gone on.
QByteArray finalHolds(const CarriedState &state, const CsvColumns &columns)
{
    QByteArray records;
    if (state.rowTime == 0)
        return records;
    for (size_t i = 0; i < state.lastValues.size(); ++i) {
        if (!std::isnan(state.lastValues[i]) && state.lastChangeTimes[i] != state.rowTime)
            writeCsvRecord(records, state.rowTime, columns.ids[i], state.lastValues[i]);
    }
    return records;
}

// Bytes of a completed chunk's records, the dropped ones left out.
qsizetype keptBytes(const CsvChunk &chunk)
{
    return chunk.records.size() - qsizetype(chunk.dropped.size()) * recordSize;
}

// Copies a completed chunk's records to `to`, leaving out the dropped ones.
void copyChunk(const CsvChunk &chunk, char *to)
{
    const char *records = chunk.records.constData();
    qsizetype copied = 0;
    for (qsizetype offset : chunk.dropped) {
        std::memcpy(to, records + copied, size_t(offset - copied));
        to += offset - copied;
        copied = offset + recordSize;
    }
    std::memcpy(to, records + copied, size_t(chunk.records.size() - copied));
}

// Writes a completed chunk's records, leaving out the dropped ones.
bool writeChunk(CsvRecordSink &sink, const CsvChunk &chunk)
{
    const char *records = chunk.records.constData();
    qsizetype written = 0;
    for (qsizetype offset : chunk.dropped) {
        if (offset > written && !sink.write(records + written, offset - written))
            return false;
        written = offset + recordSize;
    }
    return written >= chunk.records.size() ||
           sink.write(records + written, chunk.records.size() - written);
}

// The pipeline's shared state and the loop every one of its threads runs. A thread takes
// whatever step is ready, in this order: completing the next chunk, the header row, the block
// stage, the text stage, copying a completed chunk into the sink, parsing a piece. Serial stages
// are held by one thread at a time and pass from thread to thread under the lock, so a pipeline
// whose threads could not all be started still finishes on those it has.
//
// Completing a chunk is serial (it carries the state from chunk to chunk) but short; where the
// sink takes copies, it only reserves the chunk's place, and the copying, which for a file costs
// a page fault every few kilobytes, runs on as many threads as are free. A sink that only takes
// writes gets them from the calling thread, in order.
class Pipeline
{
public:
    Pipeline(CsvTextSource &source, CsvRecordSink &sink, const LegacyIdMap &legacyIds,
             int parseThreads, const std::function<void()> &onCallingThread)
        : m_source(source), m_sink(sink), m_legacyIds(legacyIds),
          m_parseThreads(std::clamp(parseThreads, 1, maxCsvThreads)),
          m_onCallingThread(onCallingThread), m_stages(size_t(source.blockStages())),
          m_copies(sink.takesCopies())
    {
        // Parsed chunks may wait for their turn to be written while others are parsed; beyond
        // that, parsing waits for the writing, so the records held at once stay bounded.
        const int chunks = 2 * m_parseThreads + 2;
        m_chunks.resize(size_t(chunks));
        for (std::unique_ptr<CsvChunk> &chunk : m_chunks) {
            chunk = std::make_unique<CsvChunk>();
            m_freeChunks.push_back(chunk.get());
        }
    }

    CsvPipelineResult run()
    {
        // A text of one piece has nothing to run side by side: the calling thread does it all,
        // and a small log costs no thread.
        const qint64 pieces = m_source.expectedPieces();
        const int threads =
            pieces >= 0 && pieces <= 1
                ? 1
                : int(std::min<qint64>(m_parseThreads, pieces < 0 ? m_parseThreads : pieces)) +
                      int(m_stages.size()) + (m_source.decodes() ? 1 : 0);
        runTasks(threads, [this](int worker) { work(worker); });
        if (m_exception)
            std::rethrow_exception(m_exception);
        if (m_headerDone && m_code == LogOpenError::NoError && !m_sinkFailed &&
            m_textResult == CsvTextSource::Step::End && !writeFinalHolds())
            m_code = LogOpenError::IoError;
        CsvPipelineResult result;
        result.code = m_code;
        result.text = m_textResult;
        result.skippedRows = m_skippedRows;
        return result;
    }

private:
    enum class Task { None, Complete, Header, Block, Text, Copy, Parse };

    // After every chunk has been completed and copied, on the calling thread.
    bool writeFinalHolds()
    {
        const QByteArray records = finalHolds(m_state, m_columns);
        if (records.isEmpty())
            return true;
        if (!m_copies)
            return m_sink.write(records.constData(), records.size());
        if (m_reservedEnd)
            m_sink.copiedUpTo(m_reservedEnd);
        char *at = m_sink.reserve(records.size());
        if (!at)
            return false;
        std::memcpy(at, records.constData(), size_t(records.size()));
        return true;
    }

    // The ways the pipeline can go on, in the order they are taken. Called under the lock.
    Task pick(int worker, int &stage)
    {
        if (m_stop)
            return Task::None;
        if (!m_completing && (m_copies || worker == 0) && !m_parsed.empty() &&
            m_parsed.begin()->first == m_nextComplete)
            return Task::Complete;
        if (!m_headerDone && !m_headerBusy && !m_pieces.empty())
            return Task::Header;
        // The later block stages first: they are nearer the text.
        for (stage = int(m_stages.size()) - 1; stage >= 0 && !m_textEnded; --stage) {
            BlockStage &s = m_stages[size_t(stage)];
            if (s.busy || s.ended || s.out.size() >= size_t(maxQueuedBlocks))
                continue;
            if (stage == 0)
                return Task::Block;
            const BlockStage &before = m_stages[size_t(stage - 1)];
            if (!before.out.empty())
                return Task::Block;
            s.ended = before.ended; // its input has run out
        }
        if (!m_textBusy && !m_textEnded && m_pieces.size() < size_t(m_parseThreads + 2) &&
            (!m_textNeedsBlock || blocksEnded() || !m_stages.back().out.empty()))
            return Task::Text;
        if (!m_copyQueue.empty())
            return Task::Copy;
        if (m_headerDone && !m_pieces.empty()) {
            if (m_parseOff) {
                // The records are not wanted (see m_parseOff): the text is only drained, for
                // the entry's checks.
                m_pieces.pop_front();
                return pick(worker, stage);
            }
            if (m_parsing < m_parseThreads && !m_freeChunks.empty())
                return Task::Parse;
        }
        return Task::None;
    }

    // Whether the text stage has had every block.
    bool blocksEnded() const
    {
        return m_stages.empty() || (m_stages.back().ended && m_stages.back().out.empty());
    }

    bool done() const
    {
        if (m_busy > 0)
            return false;
        return m_stop ||
               (m_textEnded && m_pieces.empty() && m_parsed.empty() && m_copyQueue.empty());
    }

    void work(int worker)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (worker == 0 && m_onCallingThread) {
                lock.unlock();
                m_onCallingThread();
                lock.lock();
            }
            if (done())
                break;
            int stage = -1;
            const Task task = pick(worker, stage);
            if (task == Task::None) {
                // Picking may have drained the last pieces.
                if (done())
                    break;
                m_wake.wait(lock);
                continue;
            }
            ++m_busy;
            try {
                runTask(task, stage, lock);
            } catch (...) {
                if (!lock.owns_lock())
                    lock.lock();
                if (!m_exception)
                    m_exception = std::current_exception();
                m_stop = true;
            }
            --m_busy;
            m_wake.notify_all();
        }
        // The others may be waiting for a state only this thread would have changed.
        m_wake.notify_all();
    }

    // Runs one step: takes its inputs under the lock, works without it, and leaves with the
    // lock held and the outcome recorded.
    void runTask(Task task, int stage, std::unique_lock<std::mutex> &lock)
    {
        switch (task) {
        case Task::Complete: {
            const auto next = m_parsed.begin();
            CsvChunk *chunk = next->second;
            m_parsed.erase(next);
            m_completing = true;
            const char *frontier =
                m_unfinishedCopies.empty() ? m_reservedEnd : m_unfinishedCopies.begin()->second;
            lock.unlock();
            completeChunk(*chunk, m_state);
            m_skippedRows += chunk->skippedRows;
            const qsizetype bytes = keptBytes(*chunk);
            char *at = nullptr;
            bool written = true;
            if (!m_sinkFailed && m_copies) {
                if (frontier)
                    m_sink.copiedUpTo(frontier);
                at = m_sink.reserve(bytes);
                written = at != nullptr;
                if (at)
                    m_reservedEnd = at + bytes;
            } else if (!m_sinkFailed) {
                written = writeChunk(m_sink, *chunk);
            }
            lock.lock();
            m_completing = false;
            ++m_nextComplete;
            if (at && bytes > 0) {
                const qint64 copy = m_nextCopy++;
                m_copyQueue.push_back({chunk, at, copy});
                m_unfinishedCopies.emplace(copy, at);
            } else {
                m_freeChunks.push_back(chunk);
            }
            if (!written) {
                // The entry is still read to its end: its checks decide whether the records
                // written so far count.
                m_sinkFailed = true;
                m_parseOff = true;
                m_code = LogOpenError::IoError;
            }
            break;
        }
        case Task::Copy: {
            const PendingCopy copy = m_copyQueue.front();
            m_copyQueue.pop_front();
            lock.unlock();
            copyChunk(*copy.chunk, copy.at);
            lock.lock();
            m_unfinishedCopies.erase(copy.number);
            m_freeChunks.push_back(copy.chunk);
            break;
        }
        case Task::Header: {
            m_headerBusy = true;
            CsvPiece first = std::move(m_pieces.front());
            m_pieces.pop_front();
            lock.unlock();
            const char *data = nullptr;
            const LogOpenError::Code code =
                parseCsvHeader(first.data, first.data + first.size, m_legacyIds, m_columns, data);
            if (code == LogOpenError::NoError) {
                m_state.lastValues.assign(size_t(m_columns.size()), notANumber);
                m_state.lastChangeTimes.assign(size_t(m_columns.size()), 0);
                first.size -= data - first.data;
                first.data = data;
            }
            lock.lock();
            m_headerBusy = false;
            m_headerDone = true;
            m_code = code;
            m_parseOff = code != LogOpenError::NoError || m_columns.size() == 0;
            if (first.size > 0)
                m_pieces.push_front(std::move(first));
            break;
        }
        case Task::Block: {
            BlockStage &s = m_stages[size_t(stage)];
            s.busy = true;
            QByteArray block;
            if (stage > 0) {
                std::deque<QByteArray> &in = m_stages[size_t(stage - 1)].out;
                block = std::move(in.front());
                in.pop_front();
            }
            lock.unlock();
            const CsvTextSource::BlockStep step = m_source.runBlockStage(stage, block);
            lock.lock();
            s.busy = false;
            if (step == CsvTextSource::BlockStep::Block) {
                s.out.push_back(std::move(block));
            } else {
                s.ended = true;
                if (step == CsvTextSource::BlockStep::Failed) {
                    m_textResult = CsvTextSource::Step::Failed;
                    m_stop = true;
                }
            }
            break;
        }
        case Task::Text: {
            m_textBusy = true;
            const bool feed = m_textNeedsBlock;
            QByteArray block;
            if (feed && !m_stages.empty() && !m_stages.back().out.empty()) {
                block = std::move(m_stages.back().out.front());
                m_stages.back().out.pop_front();
            }
            const bool last = feed && block.isNull() && blocksEnded();
            lock.unlock();
            if (feed)
                m_source.takeBlock(std::move(block), last);
            CsvPiece piece;
            const CsvTextSource::Step step = m_source.nextPiece(piece);
            lock.lock();
            m_textBusy = false;
            m_textNeedsBlock = step == CsvTextSource::Step::NeedBlock;
            switch (step) {
            case CsvTextSource::Step::Piece:
                m_pieces.push_back(std::move(piece));
                break;
            case CsvTextSource::Step::NeedBlock:
                break;
            case CsvTextSource::Step::End:
                m_textEnded = true;
                break;
            case CsvTextSource::Step::Failed:
            case CsvTextSource::Step::TooLarge:
                m_textEnded = true;
                m_textResult = step;
                m_stop = true;
                break;
            }
            break;
        }
        case Task::Parse: {
            CsvPiece piece = std::move(m_pieces.front());
            m_pieces.pop_front();
            CsvChunk *chunk = m_freeChunks.back();
            m_freeChunks.pop_back();
            const qint64 sequence = m_nextParse++;
            ++m_parsing;
            lock.unlock();
            chunk->reset(m_columns.size());
            parseCsvChunk(piece.data, piece.data + piece.size, m_columns, *chunk);
            m_source.recycle(std::move(piece.owned));
            lock.lock();
            --m_parsing;
            m_parsed.emplace(sequence, chunk);
            break;
        }
        case Task::None:
            break;
        }
    }

    static constexpr int maxQueuedBlocks = 8;

    CsvTextSource &m_source;
    CsvRecordSink &m_sink;
    const LegacyIdMap &m_legacyIds;
    const int m_parseThreads;
    const std::function<void()> &m_onCallingThread;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_busy = 0;
    bool m_stop = false; // the text failed, or a step threw: nothing more is started
    std::exception_ptr m_exception;

    struct BlockStage
    {
        bool busy = false;
        bool ended = false;
        std::deque<QByteArray> out;
    };
    std::vector<BlockStage> m_stages;

    bool m_textBusy = false;
    bool m_textNeedsBlock = false;
    bool m_textEnded = false;
    CsvTextSource::Step m_textResult = CsvTextSource::Step::End;
    std::deque<CsvPiece> m_pieces;

    bool m_headerBusy = false;
    bool m_headerDone = false;
    // Set when no records are wanted: no channel column, too many, or a sink that refused bytes.
    bool m_parseOff = false;
    // Written by the header step before any parse step starts, read-only after.
    CsvColumns m_columns;

    std::vector<std::unique_ptr<CsvChunk>> m_chunks;
    std::vector<CsvChunk *> m_freeChunks;
    std::map<qint64, CsvChunk *> m_parsed; // by piece number
    int m_parsing = 0;
    qint64 m_nextParse = 0;

    // Completing, one thread at a time. The fields below m_nextComplete are used by that step
    // alone.
    bool m_completing = false;
    qint64 m_nextComplete = 0;
    CarriedState m_state;
    qint64 m_skippedRows = 0;
    bool m_sinkFailed = false;
    char *m_reservedEnd = nullptr;
    LogOpenError::Code m_code = LogOpenError::NoError;

    // Copying completed chunks into the sink's places, several at once.
    struct PendingCopy
    {
        CsvChunk *chunk;
        char *at;
        qint64 number;
    };
    const bool m_copies;
    std::deque<PendingCopy> m_copyQueue;
    std::map<qint64, char *> m_unfinishedCopies; // by number, taken or not
    qint64 m_nextCopy = 0;
};

} // namespace

CsvRecordSink::~CsvRecordSink() = default;

char *CsvRecordSink::reserve(qsizetype)
{
    return nullptr;
}

void CsvRecordSink::copiedUpTo(const char *) {}

CsvPipelineResult runCsvPipeline(CsvTextSource &source, CsvRecordSink &sink,
                                 const LegacyIdMap &legacyIds, int parseThreads,
                                 const std::function<void()> &onCallingThread)
{
    Pipeline pipeline(source, sink, legacyIds, parseThreads, onCallingThread);
    return pipeline.run();
}
