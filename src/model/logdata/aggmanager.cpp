#include "logdata/aggmanager.h"

#include "logdata/mathchannels.h"
#include "logdata/multichannelquery.h"
#include "logfile/paralleltasks.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

// The aggregate manager's pyramid: 4000, 8000 and 16000 buckets over the whole log.
constexpr quint64 coarsestBuckets = 4000;
constexpr quint16 levels = 3;

bool isOpen(const SharedLogFile &log)
{
    return log && log->isOpen();
}

// Whether channels hold so few of the log's records that reading each through the log's channel
// index costs less than one pass over all of them.
bool fewRecords(const LogFile &log, const QList<TorvakId> &ids)
{
    if (log.channelIds().isEmpty())
        return false;
    qint64 records = 0;
    for (TorvakId id : ids)
        records += qint64(log.channelRecords(id).size());
    return records * 4 < log.recordCount();
}

// Channels a task of the aggregation pass takes at least: a task reads the whole log, which is
// worth it only for a group of channels.
constexpr qsizetype channelsPerTask = 16;

} // namespace

std::shared_ptr<AggregatedChannel> SharedPyramids::find(const SharedLogFile &log, TorvakId id) const
{
    if (!log || m_log.lock() != log)
        return nullptr;
    return m_pyramids.value(id.raw()).lock();
}

void SharedPyramids::add(const SharedLogFile &log,
                         const std::shared_ptr<AggregatedChannel> &pyramid)
{
    if (!log || !pyramid)
        return;
    if (m_log.lock() != log) {
        // Another log (the file opened again): what was built over the last one is no answer.
        m_pyramids.clear();
        m_log = log;
    }
    // Pyramids nobody uses any more leave when their place is taken.
    for (auto it = m_pyramids.begin(); it != m_pyramids.end();)
        it = it->expired() ? m_pyramids.erase(it) : std::next(it);
    m_pyramids.insert(pyramid->levels.channelId().raw(), pyramid);
}

void AggManager::Slots::assign(const QList<TorvakId> &ids)
{
    m_entries.clear();
    if (ids.isEmpty())
        return;
    int bits = 2;
    while ((qsizetype(1) << bits) < 4 * ids.size())
        ++bits;
    m_entries.assign(size_t(1) << bits, Entry());
    m_mask = (quint32(1) << bits) - 1;
    m_shift = 32 - bits;
    for (qsizetype slot = 0; slot < ids.size(); ++slot) {
        const quint32 raw = ids[slot].raw();
        quint32 i = (raw * 0x9E3779B1u) >> m_shift;
        while (m_entries[i].slot >= 0)
            i = (i + 1) & m_mask;
        m_entries[i] = {raw, qint32(slot)};
    }
}

AggManager::AggManager(QObject *parent, MathChannels *mathChannels)
    : QObject(parent), m_mathChannels(mathChannels),
      // Each task reads the whole log: half the cores, and no more than 4, leave room for the
      // rest of the machine and its memory bandwidth.
      m_fillTasks(std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 4))
{}

void AggManager::setFillTasks(int count)
{
    m_fillTasks = std::max(1, count);
}

QList<TorvakId> AggManager::aggregatedChannels() const
{
    QList<TorvakId> ids;
    ids.reserve(qsizetype(m_levels.size()));
    for (const std::shared_ptr<AggregatedChannel> &l : m_levels)
        ids.append(l->levels.channelId());
    return ids;
}

const ChannelAggregateLevels *AggManager::channelLevels(TorvakId id) const
{
    const qsizetype slot = m_slots.find(id.raw());
    return slot < 0 ? nullptr : &m_levels[size_t(slot)]->levels;
}

qint64 AggManager::memoryBytes() const
{
    qint64 total = qint64(m_levels.capacity() * sizeof(std::shared_ptr<AggregatedChannel>));
    for (const std::shared_ptr<AggregatedChannel> &l : m_levels) {
        total += l->levels.memoryBytes() + qint64(sizeof(AggregatedChannel)) -
                 qint64(sizeof(ChannelAggregateLevels)) +
                 l->samples.capacity() * qint64(sizeof(SimpleResult));
    }
    return total;
}

// A log writes its channels in the same order at every instant, so the channel that came after
// a channel last time is nearly always the one that comes after it now: a guess that reads two
// small arrays instead of the table.
class AggManager::SlotGuess
{
public:
    SlotGuess(const AggManager &manager, const QList<TorvakId> &all)
        : m_manager(manager), m_raws(size_t(all.size())), m_following(m_raws.size() + 1, -1),
          m_previous(m_raws.size())
    {
        for (size_t i = 0; i < m_raws.size(); ++i)
            m_raws[i] = all[qsizetype(i)].raw();
    }

    qsizetype operator()(quint32 raw)
    {
        qint32 slot = m_following[m_previous];
        if (slot < 0 || m_raws[size_t(slot)] != raw) {
            slot = qint32(m_manager.m_slots.find(raw));
            if (slot < 0)
                return -1;
            m_following[m_previous] = slot;
        }
        m_previous = size_t(slot);
        return slot;
    }

private:
    const AggManager &m_manager;
    std::vector<quint32> m_raws;
    std::vector<qint32> m_following; // per slot, and last for "before the first sample"
    size_t m_previous;
};

template <typename Sink>
void AggManager::sweepMath(const QList<TorvakId> &all, const QList<TorvakId> &ids, double from,
                           double to, Sink &&sink)
{
    if (!m_mathChannels)
        return;
    SlotGuess slotOf(*this, all);
    m_mathChannels->beginSweep(ids, from, to);
    while (const std::optional<ChannelSample> s = m_mathChannels->nextSweepSample()) {
        if (const qsizetype slot = slotOf(s->first.raw()); slot >= 0)
            sink(slot, s->second);
    }
}

template <typename Sink>
void AggManager::sweepLog(const LogFile &log, const QList<TorvakId> &all,
                          const QList<TorvakId> &ids, double from, double to, Sink &&sink) const
{
    SlotGuess slotOf(*this, all);
    MultiChannelQuery query(ids, &log, from, to);
    while (const std::optional<ChannelSample> s = query.next()) {
        if (const qsizetype slot = slotOf(s->first.raw()); slot >= 0)
            sink(slot, s->second);
    }
}

template <typename PerChannel>
void AggManager::sweepChannels(const LogFile &log, const QList<TorvakId> &ids, double from,
                               double to, PerChannel &&perChannel) const
{
    const qsizetype n = ids.size();
    const int tasks = int(std::clamp<qsizetype>(n, 1, m_fillTasks));
    runTasks(tasks, [&](int task) {
        // Each task a block of neighbouring channels, so that tasks write far apart.
        const qsizetype begin = n * task / tasks;
        const qsizetype end = n * (task + 1) / tasks;
        for (qsizetype i = begin; i < end; ++i) {
            const qsizetype slot = m_slots.find(ids[i].raw());
            if (slot < 0)
                continue;
            MultiChannelQuery query(QList<TorvakId>{ids[i]}, &log, from, to);
            perChannel(task, double(i - begin) / double(end - begin), slot, query);
        }
    });
}

void AggManager::computeAggsForChannels(QList<TorvakId> ids)
{
    QElapsedTimer timer;
    timer.start();
    // Pyramids of the last aggregation that no other manager holds lend their memory to the
    // new ones.
    std::vector<std::shared_ptr<AggregatedChannel>> spare;
    for (std::shared_ptr<AggregatedChannel> &l : m_levels) {
        if (l.use_count() == 1)
            spare.push_back(std::move(l));
    }
    m_levels.clear();
    m_slots.assign({});
    if (ids.isEmpty()) {
        set_fractionAggsGenerated(1);
        return;
    }
    set_fractionAggsGenerated(0);
    const SharedLogFile log = logFile();
    if (!isOpen(log))
        return;

    const qsizetype requested = ids.size();
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const double first = double(log->firstRecordTimestamp());
    const double last = double(log->lastRecordTimestamp());
    m_levels.resize(size_t(ids.size()));
    m_slots.assign(ids);

    // A logged channel another model of this log has aggregated is taken as it is; the rest
    // are built here. A math channel is always built: its samples are this model's.
    const ChannelIDToSimpleResults math =
        m_mathChannels ? m_mathChannels->values() : ChannelIDToSimpleResults();
    QList<TorvakId> build;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (!math.contains(ids[i]) && m_shared)
            m_levels[size_t(i)] = m_shared->find(log, ids[i]);
        if (m_levels[size_t(i)])
            continue;
        build.append(ids[i]);
        m_levels[size_t(i)] = std::make_shared<AggregatedChannel>();
        if (!spare.empty()) {
            // A new object in the old memory: whoever still points at the old pyramid weakly
            // finds it gone, not turned into another.
            m_levels[size_t(i)]->levels = std::move(spare.back()->levels);
            spare.pop_back();
        }
    }
    spare.clear();
    // The pyramids being filled, and the sample lists being kept, by slot; null for the taken
    // ones. The samples of logged channels are kept while they fit the budget; the log's
    // channel index tells their number beforehand.
    std::vector<ChannelAggregateLevels *> filled(m_levels.size(), nullptr);
    std::vector<QList<SimpleResult> *> kept(m_levels.size(), nullptr);
    qint64 keptSamples = 0;
    for (TorvakId id : std::as_const(build)) {
        const size_t slot = size_t(m_slots.find(id.raw()));
        AggregatedChannel &channel = *m_levels[slot];
        filled[slot] = &channel.levels;
        const qint64 samples = qint64(log->channelRecords(id).size());
        if (!log->channelIds().isEmpty() && !math.contains(id) &&
            keptSamples + samples <= m_keptSampleBudget) {
            keptSamples += samples;
            channel.samplesKept = true;
            channel.samples.reserve(samples);
            kept[slot] = &channel.samples;
        }
    }

    if (!build.isEmpty()) {
        // Groups of channels, each on a task of its own: a task builds its pyramids (the
        // memory of a new one is the slow part) and later fills them from its own walk over
        // the log, which is read-only. Nothing else is shared, and the calling thread's task
        // reports the progress.
        const int tasks =
            int(std::clamp<qsizetype>(build.size() / channelsPerTask, 1, m_fillTasks));
        auto group = [&](int task) {
            return std::pair{build.size() * task / tasks, build.size() * (task + 1) / tasks};
        };
        runTasks(tasks, [&](int task) {
            const auto [begin, end] = group(task);
            for (qsizetype i = begin; i < end; ++i)
                filled[size_t(m_slots.find(build[i].raw()))]->rebuild(build[i], first, last,
                                                                      coarsestBuckets, levels);
        });

        float reported = 0;
        const double perMicrosecond = 1 / (last - first);
        auto reportFraction = [&](float fraction) {
            if (fraction - reported > 0.01f) {
                set_fractionAggsGenerated(fraction);
                reported = fraction;
            }
        };
        auto report = [&](double x) {
            reportFraction(float((x - first) * perMicrosecond));
        };
        // Side by side, so that a sample reads its cursor, its bucket and little else.
        std::vector<ChannelAggregateLevels::FillCursor> cursors(m_levels.size());
        sweepMath(ids, build, first, last, [&](qsizetype slot, const SimpleResult &p) {
            report(p.x);
            filled[size_t(slot)]->addSample(cursors[size_t(slot)], p);
        });
        if (fewRecords(*log, build)) {
            // Channel by channel through the log's index, side by side; the first task's share
            // of the channels tells the progress.
            const double share =
                double(std::clamp<qsizetype>(build.size(), 1, m_fillTasks)) / double(build.size());
            sweepChannels(*log, build, first, last,
                          [&](int task, double done, qsizetype slot, MultiChannelQuery &query) {
                              // The cursor is this task's alone while it fills the channel.
                              ChannelAggregateLevels::FillCursor cursor = cursors[size_t(slot)];
                              ChannelAggregateLevels &levels = *filled[size_t(slot)];
                              QList<SimpleResult> *samples = kept[size_t(slot)];
                              while (const std::optional<ChannelSample> s = query.next()) {
                                  if (task == 0)
                                      reportFraction(float(done + (s->second.x - first) *
                                                                      perMicrosecond * share));
                                  levels.addSample(cursor, s->second);
                                  if (samples)
                                      samples->append(s->second);
                              }
                              cursors[size_t(slot)] = cursor;
                          });
        } else {
            runTasks(tasks, [&](int task) {
                const auto [begin, end] = group(task);
                sweepLog(*log, ids, build.mid(begin, end - begin), first, last,
                         [&](qsizetype slot, const SimpleResult &p) {
                             if (task == 0)
                                 report(p.x);
                             filled[size_t(slot)]->addSample(cursors[size_t(slot)], p);
                             if (QList<SimpleResult> *samples = kept[size_t(slot)])
                                 samples->append(p);
                         });
            });
        }
        for (ChannelAggregateLevels *l : filled) {
            if (l)
                l->mergeLevelsUpward();
        }
        if (m_shared) {
            for (size_t i = 0; i < filled.size(); ++i) {
                if (filled[i] && !math.contains(ids[qsizetype(i)]))
                    m_shared->add(log, m_levels[i]);
            }
        }
    }
    set_fractionAggsGenerated(1);
    qDebug() << "AggManager::computeAggsForChannels took" << timer.elapsed() << "ms for"
             << requested << "channels," << build.size() << "built";
}

AggregatedBars AggManager::emptyAnswer() const
{
    AggregatedBars answer;
    for (const std::shared_ptr<AggregatedChannel> &l : m_levels) {
        answer.extents.insert(answer.extents.cend(), l->levels.channelId(), BarsExtent());
        answer.bars.insert(answer.bars.cend(), l->levels.channelId(), SharedBars());
    }
    return answer;
}

AggregatedBars AggManager::barsForInterval(double a, double b, quint64 c)
{
    if (m_levels.empty())
        return {};
    if (!(a < b) || c == 0)
        return emptyAnswer();
    c = std::min(c, maxBarCount);
    // Every pyramid of one aggregation covers the same range with the same buckets.
    const double d = m_levels.front()->levels.finestBucketWidth();
    if (double(c) > (b - a) / d)
        return rawBarsForInterval(a, b);

    AggregatedBars answer;
    for (const std::shared_ptr<AggregatedChannel> &l : m_levels) {
        ExtentAndBars r = l->levels.barsFromAggregateLevels(a, b, c);
        answer.extents.insert(answer.extents.cend(), l->levels.channelId(), r.extent);
        answer.bars.insert(answer.bars.cend(), l->levels.channelId(), std::move(r.bars));
    }
    return answer;
}

AggregatedBars AggManager::rawBarsForInterval(double a, double b)
{
    const size_t count = m_levels.size();
    std::vector<BarsExtent> extents(count);
    std::vector<LogBar> bars(count);
    // Written by the tasks of different channels side by side: one byte each.
    std::vector<char> sampled(count, false);
    const SharedLogFile log = logFile();
    if (isOpen(log) && a <= b) {
        const auto add = [&](qsizetype slot, const SimpleResult &p) {
            BarsExtent &e = extents[size_t(slot)];
            if (std::isnan(e.xStart))
                e.xStart = p.x;
            e.xEnd = p.x;
            if (e.minPoint.y > p.y)
                e.minPoint = p;
            if (p.y > e.maxPoint.y)
                e.maxPoint = p;
            bars[size_t(slot)].addPoint(p);
            sampled[size_t(slot)] = true;
        };
        const QList<TorvakId> all = aggregatedChannels();
        // Channels whose samples are kept are read from them, the others from the log.
        QList<TorvakId> fromLog;
        for (size_t i = 0; i < count; ++i) {
            if (!m_levels[i]->samplesKept)
                fromLog.append(all[qsizetype(i)]);
        }
        // The math samples of a channel first, as in one pass, then its logged ones.
        sweepMath(all, all, a, b, add);
        if (!fromLog.isEmpty() && fewRecords(*log, fromLog)) {
            sweepChannels(*log, fromLog, a, b,
                          [&](int, double, qsizetype slot, MultiChannelQuery &query) {
                              // Built apart and stored once: the tasks of neighbouring
                              // channels would otherwise write the same cache lines.
                              BarsExtent e = extents[size_t(slot)];
                              LogBar bar = std::move(bars[size_t(slot)]);
                              bool any = sampled[size_t(slot)];
                              while (const std::optional<ChannelSample> s = query.next()) {
                                  const SimpleResult &p = s->second;
                                  if (std::isnan(e.xStart))
                                      e.xStart = p.x;
                                  e.xEnd = p.x;
                                  if (e.minPoint.y > p.y)
                                      e.minPoint = p;
                                  if (p.y > e.maxPoint.y)
                                      e.maxPoint = p;
                                  bar.addPoint(p);
                                  any = true;
                              }
                              extents[size_t(slot)] = e;
                              bars[size_t(slot)] = std::move(bar);
                              sampled[size_t(slot)] = any;
                          });
        } else if (!fromLog.isEmpty()) {
            sweepLog(*log, all, fromLog, a, b, add);
        }
        for (size_t i = 0; i < count; ++i) {
            const AggregatedChannel &channel = *m_levels[i];
            if (!channel.samplesKept)
                continue;
            const auto begin =
                std::lower_bound(channel.samples.cbegin(), channel.samples.cend(), a,
                                 [](const SimpleResult &p, double t) { return p.x < t; });
            const auto end =
                std::upper_bound(begin, channel.samples.cend(), b,
                                 [](double t, const SimpleResult &p) { return t < p.x; });
            bars[i].points.reserve(bars[i].points.size() + (end - begin));
            for (auto p = begin; p != end; ++p)
                add(qsizetype(i), *p);
        }
    }

    AggregatedBars answer;
    for (size_t i = 0; i < count; ++i) {
        const TorvakId id = m_levels[i]->levels.channelId();
        answer.extents.insert(answer.extents.cend(), id, extents[i]);
        answer.bars.insert(
            answer.bars.cend(), id,
            std::make_shared<const Bars>(sampled[i] ? Bars{std::move(bars[i])} : Bars()));
    }
    return answer;
}
