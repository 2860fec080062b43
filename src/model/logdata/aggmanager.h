#pragma once

#include "channels/torvakid.h"
#include "logdata/aggregatelevels.h"
#include "logdata/logbar.h"
#include "logdata/simpleresult.h"
#include "logfile/logfile.h"
#include "qtutil/property.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class MathChannels;

using ChannelIDToBarsExtent = QMap<TorvakId, BarsExtent>;

// The samples of logged channels that aggregations keep in memory, so that a request finer than
// the finest buckets reads them in place rather than the log, whose records of one channel lie
// far apart. One budget holds for all of them, whatever the number of logs and models: a list
// that would take the memory beyond it pushes out the lists used least recently, and a request
// reads the log again for a channel whose list is gone.
//
// The process has one (instance()); the managers of every thread use it, so it locks.
class RawSampleCache
{
public:
    using Samples = std::vector<SimpleResult, UninitialisedAllocator<SimpleResult>>;
    static constexpr qint64 defaultBudgetBytes = 256'000'000;
    // The application's setting of the budget, in MB (10^6 bytes).
    static constexpr const char *budgetSettingKey = "logData/rawSampleCacheMB";

    explicit RawSampleCache(qint64 budgetBytes = defaultBudgetBytes) : m_budget(budgetBytes) {}
    RawSampleCache(const RawSampleCache &) = delete;
    RawSampleCache &operator=(const RawSampleCache &) = delete;

    static RawSampleCache &instance();
    // The budget from the application's settings (budgetSettingKey, in MB); a value that is
    // missing or not a number that is at least 0 leaves the budget as it is.
    void loadBudgetSetting();

    // Lists that no longer fit leave at once, least recently used first.
    void setBudgetBytes(qint64 bytes);
    qint64 budgetBytes() const;
    // What the lists kept take.
    qint64 usedBytes() const;

    // A key no list had before.
    quint64 newKey() { return m_nextKey.fetch_add(1, std::memory_order_relaxed); }
    // A list of `count` samples to fill, kept under `key` as the most recently used;
    // null, with nothing kept, when it would not fit the budget even alone. The caller fills it
    // up to its room before the key is first looked up, and holds it meanwhile: a list pushed
    // out while it is filled stays the caller's until it lets go. `memory`, a list of exactly
    // `count` samples that take() gave, becomes the new list, whose memory is then written
    // again rather than taken afresh; any other is let go.
    std::shared_ptr<Samples> insert(quint64 key, qint64 count,
                                    std::shared_ptr<Samples> memory = nullptr);
    // Takes the list under `key` out of the cache, for its memory to serve another list: null
    // when there is none, and when someone still holds it (it leaves all the same).
    std::shared_ptr<Samples> take(quint64 key);
    // The list kept under `key`, now the most recently used; null once it was pushed out.
    // Holding it keeps it readable after it leaves.
    std::shared_ptr<const Samples> find(quint64 key);
    // What the list under `key` takes; 0 when there is none.
    qint64 bytes(quint64 key) const;
    void remove(quint64 key);

private:
    struct Entry
    {
        quint64 key;
        qint64 bytes;
        std::shared_ptr<Samples> samples;
    };
    // Least recently used first.
    void shrinkTo(qint64 bytes);

    mutable std::mutex m_mutex;
    qint64 m_budget;
    qint64 m_used = 0;
    std::list<Entry> m_entries; // most recently used last
    QHash<quint64, std::list<Entry>::iterator> m_byKey;
    std::atomic<quint64> m_nextKey{1};
};

// A channel's pyramid, and the key of the logged samples it was built from in the sample
// cache, while they are kept there.
struct AggregatedChannel
{
    AggregatedChannel() = default;
    AggregatedChannel(const AggregatedChannel &) = delete;
    AggregatedChannel &operator=(const AggregatedChannel &) = delete;
    ~AggregatedChannel();

    ChannelAggregateLevels levels;
    RawSampleCache *cache = nullptr;
    quint64 samplesKey = 0; // 0: none were kept
};

// The pyramids of logged channels that the aggregate managers of one log's data models share:
// a logged channel's pyramid depends on the log and the channel alone, so the models of the
// laps overlaid from one file build each once. Held weakly: a pyramid lasts while a manager
// uses it. Lives on the model worker thread with the managers.
class SharedPyramids
{
public:
    // The complete pyramid of `id` over `log`; null when there is none.
    std::shared_ptr<AggregatedChannel> find(const SharedLogFile &log, TorvakId id) const;
    // Offers a complete pyramid of a logged channel of `log`, which nobody writes any more.
    void add(const SharedLogFile &log, const std::shared_ptr<AggregatedChannel> &pyramid);
    // Withdraws the pyramid, when it is the one offered for its channel: before its memory
    // serves another channel.
    void remove(const std::shared_ptr<AggregatedChannel> &pyramid);

private:
    std::weak_ptr<const LogFile> m_log;
    QHash<TorvakId::Raw, std::weak_ptr<AggregatedChannel>> m_pyramids;
};

// The answer to a bar request: both maps hold every aggregated channel.
struct AggregatedBars
{
    ChannelIDToBarsExtent extents;
    ChannelIDToSharedBars bars;
};

// Turns the samples of a log's normally drawn channels into level-of-detail bars. An
// aggregation fills an aggregate pyramid per channel, with progress, from the computed
// math-channel samples and then from a pass over the log (its records in slices side by side,
// or, for channels of few records, channel by channel through the log's index); afterwards a
// request for c bars over any interval is answered from the pyramids, or from the raw samples
// when it is finer than their finest buckets.
//
// Lives on the model worker thread, whose calls it answers before they return (the tasks of
// an aggregation included); everything it returns is complete and no longer written.
class AggManager : public QObject
{
    Q_OBJECT
    TV_READONLY_PROPERTY(float, fractionAggsGenerated)

public:
    // Counts above this ask for more bars than any plot draws; they are taken as this many.
    static constexpr quint64 maxBarCount = 1 << 16;
    // Records a task of the aggregation pass takes at least unless told otherwise: fewer are
    // not worth a thread.
    static constexpr qint64 defaultMinRecordsPerTask = 1 << 20;

    AggManager(QObject *parent, MathChannels *mathChannels);

    // The log to read. It is not kept alive: once the log is closed (its last holder drops
    // it) the manager has no log, as after setLogFile with null.
    void setLogFile(const SharedLogFile &log);
    SharedLogFile logFile() const { return m_logFile.lock(); }

    // Builds the pyramids of `ids` from scratch over the log's first to last record time. An
    // empty list drops every pyramid and reports 1; without an open log nothing is built and
    // the progress stays 0. Pyramids prepared for it are taken rather than built.
    void computeAggsForChannels(QList<TorvakId> ids);
    // Starts building, on a thread of its own, the pyramids of those of `ids` that the log
    // records, while this thread goes on (with the math channels, say). The next aggregation
    // that asks for any channel waits for them and takes those it asks for; the rest are let
    // go. Another log, or another call, lets them go too.
    void prepareAggsForChannels(const QList<TorvakId> &ids);

    // About c bars per aggregated channel over [a, b] (log times in µs, no offset). An
    // interval that is empty, reversed or not a number, or c = 0, gives every channel no bars
    // (a null list) and a default extent.
    AggregatedBars barsForInterval(double a, double b, quint64 c);
    // Per channel one bar holding every sample in [a, b] (a math channel's also the last one
    // at or before a); empty lists without an open log.
    AggregatedBars rawBarsForInterval(double a, double b);

    // Ascending.
    QList<TorvakId> aggregatedChannels() const;
    // The channel's pyramid; null when the channel is not aggregated.
    const ChannelAggregateLevels *channelLevels(TorvakId id) const;
    // The channel's logged samples as the aggregation kept them, in time order; null when none
    // are kept (a math channel, past the budget, or pushed out since).
    std::shared_ptr<const RawSampleCache::Samples> keptSamples(TorvakId id) const;

    // Pyramids of logged channels to take rather than build, and to offer once built; null
    // (the default) builds every pyramid here.
    void setSharedPyramids(std::shared_ptr<SharedPyramids> shared) { m_shared = std::move(shared); }

    // Memory of the pyramids (shared ones included), and of their samples still in the sample
    // cache, which counts them against its own budget; and the two together.
    qint64 pyramidBytes() const;
    qint64 cachedSampleBytes() const;
    qint64 memoryBytes() const { return pyramidBytes() + cachedSampleBytes(); }

    // The pass over the log of an aggregation runs in up to this many tasks side by side, one
    // per slice of at least so many records (or per group of channels read through the index),
    // each on a thread of its own but the first; all are joined before the aggregation returns.
    void setFillTasks(int count);
    int fillTasks() const { return m_fillTasks; }
    void setMinRecordsPerTask(qint64 records)
    {
        m_minRecordsPerTask = std::max<qint64>(1, records);
    }
    // Where aggregations from now on keep the samples of an indexed log's channels, channel by
    // channel in ascending id while they fit its budget; RawSampleCache::instance() unless told
    // otherwise.
    void setSampleCache(RawSampleCache *cache) { m_sampleCache = cache; }

private:
    template <typename Sink>
    void sweepMath(const QList<TorvakId> &all, const QList<TorvakId> &ids, double from, double to,
                   Sink &&sink);
    // Reads nothing but the log and the channel table: tasks on other threads call it.
    template <typename Sink>
    void sweepLog(const LogFile &log, const QList<TorvakId> &all, const QList<TorvakId> &ids,
                  double from, double to, Sink &&sink) const;
    // The logged samples of `ids` in [from, to], channel by channel through the log's index,
    // the channels shared out among up to `tasks` tasks side by side: perChannel(task, share
    // of the task's channels done before this one, slot, the channel's query). Reads nothing
    // but the log and the channel table.
    template <typename PerChannel>
    void sweepChannels(const LogFile &log, const QList<TorvakId> &ids, double from, double to,
                       int tasks, PerChannel &&perChannel) const;
    // The aggregation pass over every record of the log: the records in consecutive slices,
    // which tasks side by side take in turn, each filling the buckets of the slice of every
    // pyramid of `filled` and writing the samples of the slice into the lists of `kept` (all
    // by slot, null where none). The pyramids, rebuilt without clearing, are emptied as they
    // are filled where `lazy`, and before fillMath() runs elsewhere; the first slice fills
    // `cursors`, and the first task reports the share of the records done. False when a record
    // cannot be read: the pyramids are then filled in part.
    template <typename FillMath, typename Report>
    bool fillFromSlices(const LogFile &log, const QList<TorvakId> &ids,
                        const std::vector<ChannelAggregateLevels *> &filled,
                        const std::vector<char> &lazy,
                        const std::vector<RawSampleCache::Samples *> &kept,
                        std::vector<ChannelAggregateLevels::FillCursor> &cursors,
                        FillMath &&fillMath, Report &&reportFraction);
    // The pyramids prepareAggsForChannels() started, waited for; empty when none were
    // started for `log`.
    std::vector<std::shared_ptr<AggregatedChannel>> takePrepared(const SharedLogFile &log);
    // The channel of a sample, guessed from the channel before it first.
    class SlotGuess;
    AggregatedBars emptyAnswer() const;

    // Channel id to the index of its pyramid, looked up for every sample of a pass: open
    // addressing, at most a quarter full, so that nearly every look-up is one comparison.
    class Slots
    {
    public:
        // `ids` ascending and distinct: slot i is ids[i].
        void assign(const QList<TorvakId> &ids);
        qsizetype find(quint32 raw) const
        {
            if (m_entries.empty())
                return -1;
            for (quint32 i = (raw * 0x9E3779B1u) >> m_shift;; i = (i + 1) & m_mask) {
                const Entry &e = m_entries[i];
                if (e.slot < 0)
                    return -1;
                if (e.raw == raw)
                    return e.slot;
            }
        }

    private:
        struct Entry
        {
            quint32 raw = 0;
            qint32 slot = -1;
        };
        std::vector<Entry> m_entries;
        quint32 m_mask = 0;
        int m_shift = 32;
    };

    MathChannels *m_mathChannels;
    std::weak_ptr<const LogFile> m_logFile;
    // In ascending id order, so that m_levels[i] answers for aggregatedChannels()[i]. Complete
    // pyramids are written no more: one may be another manager's too.
    std::vector<std::shared_ptr<AggregatedChannel>> m_levels;
    std::shared_ptr<SharedPyramids> m_shared;
    // Pyramids being built on another thread for the log they read.
    struct Prepared
    {
        std::weak_ptr<const LogFile> log;
        std::future<std::vector<std::shared_ptr<AggregatedChannel>>> pyramids;
    };
    std::optional<Prepared> m_prepared;
    Slots m_slots;
    int m_fillTasks;
    qint64 m_minRecordsPerTask = defaultMinRecordsPerTask;
    RawSampleCache *m_sampleCache = &RawSampleCache::instance();
};
