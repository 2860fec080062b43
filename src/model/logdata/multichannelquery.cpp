#include "logdata/multichannelquery.h"

#include "logfile/logfile.h"
#include "logfile/logfilequery.h"

#include <algorithm>
#include <cmath>

MultiChannelQuery::MultiChannelQuery(QList<TorvakId> ids, const LogFile *log, double from,
                                     double to)
    : m_ids(std::move(ids)), m_set(m_ids)
{
    // No bound that is not a number may reach a bookmark look-up.
    if (!log || std::isnan(from) || std::isnan(to))
        return;
    if (readThroughIndex(log, from, to))
        return;
    LogFileQuery start(log, from, to,
                       [this](const LogMessage &m) { return m_set.contains(m.id()); });
    const LogFileQuery::Iterator first = start.begin();
    if (first == start.end())
        return;
    m_log = log;
    // The query's own bound: it ends at the log's last record time.
    m_to = std::min(to, double(log->lastRecordTimestamp()));
    m_position = first.position;
    m_message = first.message;
    m_atLastRecord = m_position == log->lastSlot();
}

MultiChannelQuery::MultiChannelQuery(const QSet<TorvakId> &ids, const LogFile *log, double from,
                                     double to)
    : MultiChannelQuery(ids.values(), log, from, to)
{}

namespace {

// How many records of a run ahead of the one read the next read is asked for.
constexpr qsizetype prefetchDistance = 16;

} // namespace

bool MultiChannelQuery::laterRun(const Run &a, const Run &b)
{
    // The heap of runs keeps the smallest next record number on top.
    return *a.next > *b.next;
}

bool MultiChannelQuery::readThroughIndex(const LogFile *log, double from, double to)
{
    if (log->channelIds().isEmpty())
        return false;
    // The bounds of the forward pass: nothing before the first record, nothing after the last.
    const double a = std::max(from, double(log->firstRecordTimestamp()));
    const double b = std::min(to, double(log->lastRecordTimestamp()));
    const uchar *const first = log->firstRecord();
    const auto timeOf = [first](quint32 n) {
        return double(recordTimestamp(first + qint64(n) * LogMessage::recordSize));
    };

    std::vector<Run> runs;
    qint64 matches = 0;
    if (a <= b) {
        QList<TorvakId> distinct = m_ids;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        for (TorvakId id : std::as_const(distinct)) {
            const std::span<const quint32> records = log->channelRecords(id);
            const quint32 *begin =
                std::partition_point(records.data(), records.data() + records.size(),
                                     [&](quint32 n) { return timeOf(n) < a; });
            const quint32 *end = std::partition_point(begin, records.data() + records.size(),
                                                      [&](quint32 n) { return timeOf(n) <= b; });
            if (begin != end)
                runs.push_back({begin, end});
            matches += end - begin;
        }
        // A record read through the index costs a few reads in place: worth it while the
        // channels hold under a quarter of the interval's records.
        const qint64 count = log->recordCount();
        const auto inRange = [&](double bound, bool included) {
            qint64 low = 0, high = count;
            while (low < high) {
                const qint64 middle = low + (high - low) / 2;
                const double t = timeOf(quint32(middle));
                if (included ? t <= bound : t < bound)
                    low = middle + 1;
                else
                    high = middle;
            }
            return low;
        };
        if (matches * 4 > inRange(b, true) - inRange(a, false))
            return false;
    }
    m_indexed = true;
    m_log = log;
    m_runs = std::move(runs);
    std::make_heap(m_runs.begin(), m_runs.end(), laterRun);
    advanceIndexed();
    return true;
}

void MultiChannelQuery::advanceIndexed()
{
    if (m_runs.empty()) {
        m_position = nullptr;
        return;
    }
    std::pop_heap(m_runs.begin(), m_runs.end(), laterRun);
    Run &run = m_runs.back();
    const uchar *const first = m_log->firstRecord();
    m_position = first + qint64(*run.next) * LogMessage::recordSize;
    // A channel's records lie far apart: each is a miss of the cache unless asked for early.
    if (run.end - run.next > prefetchDistance)
        __builtin_prefetch(first + qint64(run.next[prefetchDistance]) * LogMessage::recordSize);
    m_log->readMessageAt(m_position, m_message);
    if (++run.next == run.end)
        m_runs.pop_back();
    else
        std::push_heap(m_runs.begin(), m_runs.end(), laterRun);
}

std::optional<ChannelSample> MultiChannelQuery::next()
{
    if (!m_position)
        return std::nullopt;
    const ChannelSample sample{m_message.id(), {m_message.time(), m_message.value()}};
    if (m_indexed)
        advanceIndexed();
    else
        advance();
    return sample;
}

void MultiChannelQuery::advance()
{
    // Records are in time order from the start on, so nothing later is before `from`.
    for (;;) {
        if (m_atLastRecord) {
            m_position = nullptr;
            return;
        }
        m_atLastRecord = m_log->readNextMessage(m_position, m_message);
        if (!m_message.isValid() || m_message.time() > m_to) {
            m_position = nullptr;
            return;
        }
        if (m_set.contains(m_message.id()))
            return;
    }
}
