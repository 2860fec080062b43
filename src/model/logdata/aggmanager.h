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

#include <memory>
#include <vector>

class MathChannels;

using ChannelIDToBarsExtent = QMap<TorvakId, BarsExtent>;

// A channel's pyramid, and the logged samples it was built from while they are kept: a request
// finer than the finest buckets then reads them in place, not the log, whose records of one
// channel lie far apart.
struct AggregatedChannel
{
    ChannelAggregateLevels levels;
    bool samplesKept = false;
    QList<SimpleResult> samples; // ascending time, when kept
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
// math-channel samples and then from a pass over the log (groups of many channels in passes
// side by side); afterwards a request for c bars over any interval is answered from the
// pyramids, or from the raw samples when it is finer than their finest buckets.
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
    // Samples of logged channels an aggregation of an indexed log keeps in memory at most (16
    // bytes each) unless told otherwise, channel by channel in ascending id; requests finer
    // than the finest buckets read the other channels from the log.
    static constexpr qint64 defaultKeptSampleBudget = qint64(8) << 20;

    AggManager(QObject *parent, MathChannels *mathChannels);

    // The log to read. It is not kept alive: once the log is closed (its last holder drops
    // it) the manager has no log, as after setLogFile with null.
    void setLogFile(const SharedLogFile &log) { m_logFile = log; }
    SharedLogFile logFile() const { return m_logFile.lock(); }

    // Builds the pyramids of `ids` from scratch over the log's first to last record time. An
    // empty list drops every pyramid and reports 1; without an open log nothing is built and
    // the progress stays 0.
    void computeAggsForChannels(QList<TorvakId> ids);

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

    // Pyramids of logged channels to take rather than build, and to offer once built; null
    // (the default) builds every pyramid here.
    void setSharedPyramids(std::shared_ptr<SharedPyramids> shared) { m_shared = std::move(shared); }

    // Memory of the pyramids and kept samples (shared ones included).
    qint64 memoryBytes() const;

    // The pass over the log of an aggregation runs in up to this many tasks side by side, one
    // per group of channels, each on a thread of its own but the first; all are joined before
    // the aggregation returns.
    void setFillTasks(int count);
    // For aggregations from now on.
    void setKeptSampleBudget(qint64 samples) { m_keptSampleBudget = samples; }
    int fillTasks() const { return m_fillTasks; }

private:
    template <typename Sink>
    void sweepMath(const QList<TorvakId> &all, const QList<TorvakId> &ids, double from, double to,
                   Sink &&sink);
    // Reads nothing but the log and the channel table: tasks on other threads call it.
    template <typename Sink>
    void sweepLog(const LogFile &log, const QList<TorvakId> &all, const QList<TorvakId> &ids,
                  double from, double to, Sink &&sink) const;
    // The logged samples of `ids` in [from, to], channel by channel through the log's index,
    // the channels shared out among tasks side by side: perChannel(task, share of the task's
    // channels done before this one, slot, the channel's query). Reads nothing but the log and
    // the channel table.
    template <typename PerChannel>
    void sweepChannels(const LogFile &log, const QList<TorvakId> &ids, double from, double to,
                       PerChannel &&perChannel) const;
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
    Slots m_slots;
    int m_fillTasks;
    qint64 m_keptSampleBudget = defaultKeptSampleBudget;
};
