#include "logdata/aggmanager.h"

#include "logdata/mathchannels.h"
#include "logdata/multichannelquery.h"
#include "logfile/paralleltasks.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSettings>

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <span>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

} // namespace

RawSampleCache &RawSampleCache::instance()
{
    // Never destroyed: pyramids in objects that outlive main may still let go of their lists.
    static RawSampleCache *const cache = new RawSampleCache;
    return *cache;
}

void RawSampleCache::loadBudgetSetting()
{
    const QSettings settings;
    const QVariant value = settings.value(QLatin1String(budgetSettingKey));
    bool ok = false;
    const double megabytes = value.toDouble(&ok);
    if (!value.isValid() || !ok || !(megabytes >= 0) || megabytes > 1e9)
        return;
    setBudgetBytes(qint64(megabytes * 1e6));
}

void RawSampleCache::setBudgetBytes(qint64 bytes)
{
    const std::lock_guard lock(m_mutex);
    m_budget = std::max<qint64>(0, bytes);
    shrinkTo(m_budget);
}

qint64 RawSampleCache::budgetBytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_budget;
}

qint64 RawSampleCache::usedBytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_used;
}

void RawSampleCache::shrinkTo(qint64 bytes)
{
    while (m_used > bytes && !m_entries.empty()) {
        m_used -= m_entries.front().bytes;
        m_byKey.remove(m_entries.front().key);
        m_entries.pop_front();
    }
}

std::shared_ptr<RawSampleCache::Samples> RawSampleCache::insert(quint64 key, qint64 count,
                                                                std::shared_ptr<Samples> memory)
{
    count = std::max<qint64>(0, count);
    const qint64 bytes = count * qint64(sizeof(SimpleResult));
    {
        const std::lock_guard lock(m_mutex);
        if (bytes > m_budget)
            return nullptr;
        // The room first, so that the memory of the lists leaving can serve the new one.
        shrinkTo(m_budget - bytes);
    }
    std::shared_ptr<Samples> samples;
    if (memory && memory.use_count() == 1 && qint64(memory->capacity()) == count) {
        samples = std::move(memory);
    } else {
        memory.reset();
        samples = std::make_shared<Samples>();
    }
    samples->resize(size_t(count));
    const std::lock_guard lock(m_mutex);
    if (const auto it = m_byKey.constFind(key); it != m_byKey.cend()) {
        m_used -= (*it)->bytes;
        m_entries.erase(*it);
        m_byKey.erase(it);
    }
    // Another thread may have taken room meanwhile.
    shrinkTo(m_budget - bytes);
    m_entries.push_back({key, bytes, samples});
    m_byKey.insert(key, std::prev(m_entries.end()));
    m_used += bytes;
    return samples;
}

std::shared_ptr<const RawSampleCache::Samples> RawSampleCache::find(quint64 key)
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_byKey.constFind(key);
    if (it == m_byKey.cend())
        return nullptr;
    m_entries.splice(m_entries.end(), m_entries, *it);
    return (*it)->samples;
}

std::shared_ptr<RawSampleCache::Samples> RawSampleCache::take(quint64 key)
{
    std::shared_ptr<Samples> samples;
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_byKey.constFind(key);
        if (it == m_byKey.cend())
            return nullptr;
        samples = std::move((*it)->samples);
        m_used -= (*it)->bytes;
        m_entries.erase(*it);
        m_byKey.erase(it);
    }
    // Out of the cache, no one can find it any more: a list held by no one else is free.
    return samples.use_count() == 1 ? samples : nullptr;
}

qint64 RawSampleCache::bytes(quint64 key) const
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_byKey.constFind(key);
    return it == m_byKey.cend() ? 0 : (*it)->bytes;
}

void RawSampleCache::remove(quint64 key)
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_byKey.constFind(key);
    if (it == m_byKey.cend())
        return;
    m_used -= (*it)->bytes;
    m_entries.erase(*it);
    m_byKey.erase(it);
}

AggregatedChannel::~AggregatedChannel()
{
    if (cache && samplesKey)
        cache->remove(samplesKey);
}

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

void SharedPyramids::remove(const std::shared_ptr<AggregatedChannel> &pyramid)
{
    if (!pyramid)
        return;
    const auto it = m_pyramids.constFind(pyramid->levels.channelId().raw());
    if (it != m_pyramids.cend() && it->lock() == pyramid)
        m_pyramids.erase(it);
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

void AggManager::setLogFile(const SharedLogFile &log)
{
    if (m_prepared && m_prepared->log.lock() != log)
        m_prepared.reset();
    m_logFile = log;
}

void AggManager::prepareAggsForChannels(const QList<TorvakId> &ids)
{
    // Waits for any earlier preparation: two would read the log side by side for nothing.
    m_prepared.reset();
    const SharedLogFile log = logFile();
    if (!isOpen(log))
        return;
    const QList<TorvakId> logged = log->channelIds();
    QList<TorvakId> build;
    for (TorvakId id : ids) {
        if (std::binary_search(logged.cbegin(), logged.cend(), id) && !build.contains(id))
            build.append(id);
    }
    if (build.isEmpty())
        return;
    const int tasks = m_fillTasks;
    const qint64 minRecords = m_minRecordsPerTask;
    RawSampleCache *const cache = m_sampleCache;
    // A manager of its own, with no math channels, builds them: nothing it touches is this
    // one's, and the log is only read.
    // The log weakly: the task's state outlives the task while its pyramids wait to be taken,
    // and a log closed meanwhile must not stay open for them.
    auto prepare = [weak = std::weak_ptr<const LogFile>(log), build, tasks, minRecords, cache] {
        const SharedLogFile held = weak.lock();
        AggManager builder(nullptr, nullptr);
        builder.setLogFile(held);
        builder.setFillTasks(tasks);
        builder.setMinRecordsPerTask(minRecords);
        builder.setSampleCache(cache);
        builder.computeAggsForChannels(build);
        return std::move(builder.m_levels);
    };
    m_prepared = Prepared{log, std::async(std::launch::async, std::move(prepare))};
}

std::vector<std::shared_ptr<AggregatedChannel>> AggManager::takePrepared(const SharedLogFile &log)
{
    if (!m_prepared)
        return {};
    Prepared prepared = std::move(*m_prepared);
    m_prepared.reset();
    std::vector<std::shared_ptr<AggregatedChannel>> pyramids = prepared.pyramids.get();
    if (prepared.log.lock() != log)
        return {};
    return pyramids;
}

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

std::shared_ptr<const RawSampleCache::Samples> AggManager::keptSamples(TorvakId id) const
{
    const qsizetype slot = m_slots.find(id.raw());
    if (slot < 0)
        return nullptr;
    const AggregatedChannel &channel = *m_levels[size_t(slot)];
    return channel.cache && channel.samplesKey ? channel.cache->find(channel.samplesKey) : nullptr;
}

qint64 AggManager::pyramidBytes() const
{
    qint64 total = qint64(m_levels.capacity() * sizeof(std::shared_ptr<AggregatedChannel>));
    for (const std::shared_ptr<AggregatedChannel> &l : m_levels)
        total += l->levels.memoryBytes() + qint64(sizeof(AggregatedChannel)) -
                 qint64(sizeof(ChannelAggregateLevels));
    return total;
}

qint64 AggManager::cachedSampleBytes() const
{
    qint64 total = 0;
    for (const std::shared_ptr<AggregatedChannel> &l : m_levels) {
        if (l->cache && l->samplesKey)
            total += l->cache->bytes(l->samplesKey);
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
                               double to, int maxTasks, PerChannel &&perChannel) const
{
    const qsizetype n = ids.size();
    const int tasks = int(std::clamp<qsizetype>(n, 1, maxTasks));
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

namespace {

// Kept samples go to their lists a cache line at a time, written past the cache: a line written
// sample by sample would first be read from memory, and the lists of hundreds of channels,
// written side by side, would push the records being read out of the cache.
struct alignas(64) SampleLine
{
    static constexpr int size = 4;
    SimpleResult samples[size];
};
static_assert(sizeof(SampleLine) == 64);
// A list starts on a sample's boundary within a line (a large one on a page), so that a slice
// finds the line its first sample lies in by its address.
static_assert(sizeof(SimpleResult) == 16 && __STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16);

void streamLine(SimpleResult *to, const SampleLine &line)
{
#if defined(__SSE2__)
    const auto *from = reinterpret_cast<const __m128i *>(line.samples);
    auto *out = reinterpret_cast<__m128i *>(to);
    for (int i = 0; i < SampleLine::size; ++i)
        _mm_stream_si128(out + i, _mm_load_si128(from + i));
#else
    std::memcpy(to, line.samples, sizeof line.samples);
#endif
}

// Makes the lines written past the cache visible to whoever reads the lists next.
void finishStreaming()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

} // namespace

template <typename FillMath, typename Report>
bool AggManager::fillFromSlices(const LogFile &log, const QList<TorvakId> &ids,
                                const std::vector<ChannelAggregateLevels *> &filled,
                                const std::vector<char> &lazy,
                                const std::vector<RawSampleCache::Samples *> &kept,
                                std::vector<ChannelAggregateLevels::FillCursor> &cursors,
                                FillMath &&fillMath, Report &&reportFraction)
{
    const qint64 records = log.recordCount();
    const ChannelAggregateLevels *geometry = nullptr;
    for (const ChannelAggregateLevels *l : filled)
        geometry = geometry ? geometry : l;
    if (!geometry)
        return true;
    const uchar *const firstRecord = log.firstRecord();
    const auto timeOf = [firstRecord](qint64 n) {
        return double(recordTimestamp(firstRecord + n * LogMessage::recordSize));
    };
    // Every pyramid of one aggregation has the same buckets. The records in slices, cut where
    // the finest bucket changes, so that no bucket is any two slices'. Several slices a task,
    // taken in turn: a task that runs slower than the others (its core shared, its records
    // costlier) leaves its share to them rather than keeping them waiting at the end; the
    // slices get smaller towards the end, so that the tasks finish close together.
    const int tasks = int(std::clamp<qint64>(records / m_minRecordsPerTask, 1, m_fillTasks));
    std::vector<qint64> recordBounds =
        tasks == 1 ? sliceBounds(records, 1)
                   : taperingSliceBounds(records, tasks, m_minRecordsPerTask / 8);
    const int slices = int(recordBounds.size()) - 1;
    std::vector<qsizetype> bucketBounds(size_t(slices) + 1, 0);
    bucketBounds[size_t(slices)] = geometry->bucketCount(geometry->levelCount() - 1);
    for (size_t k = 1; k < size_t(slices); ++k) {
        const qint64 lowest = recordBounds[k - 1];
        qint64 r = std::max(recordBounds[k], lowest);
        if (r >= records) {
            recordBounds[k] = records;
            bucketBounds[k] = bucketBounds[size_t(slices)];
            continue;
        }
        const qsizetype bucket = geometry->finestBucketOf(timeOf(r));
        // The first record of that bucket.
        qint64 low = lowest, high = r;
        while (low < high) {
            const qint64 middle = low + (high - low) / 2;
            if (geometry->finestBucketOf(timeOf(middle)) < bucket)
                low = middle + 1;
            else
                high = middle;
        }
        recordBounds[k] = low;
        bucketBounds[k] = std::max(bucket, bucketBounds[k - 1]);
    }

    // The pyramids the math sweep fills are emptied before it. Each slice empties its buckets
    // of the others as its samples reach them: the memory of a new pyramid comes to the task
    // that fills it, and each bucket is written in one go.
    for (size_t slot = 0; slot < filled.size(); ++slot) {
        if (filled[slot] && !lazy[slot])
            filled[slot]->clearBuckets(0, bucketBounds[size_t(slices)]);
    }
    fillMath();

    const size_t slots = filled.size();
    std::atomic<bool> unreadable = false;
    std::atomic<int> nextSlice = 0;
    // Records the tasks have been through, counted every so many records: the progress, which
    // the first task tells a few hundred times over the pass.
    std::atomic<qint64> recordsDone = 0;
    const qint64 countStep = std::max<qint64>(1, records / 512 / tasks);
    const double perRecord = 1 / double(std::max<qint64>(1, records));
    runTasks(tasks, [&](int task) {
        // Everything the pass touches for a sample of a channel, side by side, one lane per
        // slot and one more for "before the first sample": the cursor, which gathers the
        // bucket; the pyramid; where the next kept sample goes, or a place of the task's own
        // that takes and forgets the samples of a channel not kept, so that no sample asks
        // whether it is kept; and the slot that came after this one last time, the guess for
        // the channel of the next sample (a log writes its channels in the same order at every
        // instant), which saves a look-up in the table.
        struct alignas(64) Lane
        {
            ChannelAggregateLevels::GatheringCursor cursor;
            ChannelAggregateLevels *levels = nullptr;
            // The cache line of the list the next kept samples go to, null for a channel whose
            // samples are not kept; the slot's place in `lines` gathers them, from `lineStart`
            // (after the samples of the slice before, in the slice's first line) up to
            // `buffered`.
            SimpleResult *write = nullptr;
            quint32 raw = 0;
            qint32 following = -1;
            qint8 buffered = 0;
            qint8 lineStart = 0;
        };
        std::vector<Lane> lanes(slots + 1);
        std::vector<SampleLine> lines(slots);
        std::vector<ChannelAggregateLevels::FillCursor> own(slots);
        // The samples a lane gathered of its line that are its own, written as they are: the
        // line is shared with the slice before or after.
        const auto writeOwnSamples = [&](const Lane &lane, size_t slot) {
            std::memcpy(lane.write + lane.lineStart, lines[slot].samples + lane.lineStart,
                        size_t(lane.buffered - lane.lineStart) * sizeof(SimpleResult));
        };
        for (int slice; !unreadable && (slice = nextSlice.fetch_add(1)) < slices;) {
            const qint64 begin = recordBounds[size_t(slice)];
            const qint64 end = recordBounds[size_t(slice) + 1];
            // The first slice carries on from the cursors it is given.
            std::vector<ChannelAggregateLevels::FillCursor> &cursor = slice == 0 ? cursors : own;
            if (slice != 0)
                std::fill(own.begin(), own.end(), ChannelAggregateLevels::FillCursor());
            for (size_t slot = 0; slot < slots; ++slot) {
                if (lazy[slot])
                    cursor[slot].cleared = bucketBounds[size_t(slice)];
            }
            for (size_t slot = 0; slot < slots; ++slot) {
                Lane &lane = lanes[slot];
                lane.raw = ids[qsizetype(slot)].raw();
                lane.levels = filled[slot];
                if (lane.levels)
                    lane.levels->startGathering(lane.cursor, cursor[slot]);
                lane.write = nullptr;
                lane.buffered = lane.lineStart = 0;
                if (kept[slot]) {
                    // After the kept samples of the slices before, which may end inside a
                    // line: this slice writes that line from there on.
                    const std::span<const quint32> numbers =
                        log.channelRecords(ids[qsizetype(slot)]);
                    SimpleResult *const first =
                        kept[slot]->data() +
                        (std::lower_bound(numbers.begin(), numbers.end(), quint64(begin)) -
                         numbers.begin());
                    const quintptr into = quintptr(first) % sizeof(SampleLine);
                    lane.write = first - into / sizeof(SimpleResult);
                    lane.buffered = lane.lineStart = qint8(into / sizeof(SimpleResult));
                }
            }
            // The samples of the slice's last line of each list, written as they are: the
            // line may go on with the next slice's.
            const auto flushLines = [&] {
                for (size_t slot = 0; slot < slots; ++slot) {
                    const Lane &lane = lanes[slot];
                    if (lane.write && lane.buffered > lane.lineStart)
                        writeOwnSamples(lane, slot);
                }
                finishStreaming();
            };
            const auto finishGathering = [&] {
                for (size_t slot = 0; slot < slots; ++slot) {
                    if (Lane &lane = lanes[slot]; lane.levels) {
                        lane.levels->finishGathering(lane.cursor);
                        cursor[slot] = lane.cursor;
                    }
                }
            };
            const uchar *record = firstRecord + begin * LogMessage::recordSize;
            qint64 counted = begin;
            size_t previous = slots;
            for (qint64 n = begin; n < end; ++n, record += LogMessage::recordSize) {
                if (record[0] != LogMessage::marker) {
                    unreadable = true;
                    finishGathering();
                    flushLines();
                    return;
                }
                if (n - counted == countStep) {
                    const qint64 done = recordsDone.fetch_add(countStep) + countStep;
                    counted = n;
                    if (task == 0)
                        reportFraction(float(double(done) * perRecord));
                }
                const quint32 raw = qFromLittleEndian<quint32>(record + 6);
                qint32 slot = lanes[previous].following;
                if (slot < 0 || lanes[size_t(slot)].raw != raw) {
                    slot = qint32(m_slots.find(raw));
                    if (slot < 0)
                        continue;
                    lanes[previous].following = slot;
                }
                previous = size_t(slot);
                Lane &lane = lanes[size_t(slot)];
                if (!lane.levels)
                    continue;
                quint64 stamp;
                std::memcpy(&stamp, record + 1, sizeof stamp);
                const quint64 bits = qFromLittleEndian<quint64>(record + 10);
                SimpleResult p;
                p.x = double(qFromLittleEndian(stamp) & (LogMessage::timestampLimit - 1));
                std::memcpy(&p.y, &bits, sizeof p.y);
                lane.levels->gather(lane.cursor, p);
                if (!lane.write)
                    continue;
                SampleLine &line = lines[size_t(slot)];
                line.samples[lane.buffered] = p;
                if (++lane.buffered == SampleLine::size) {
                    if (lane.lineStart == 0) {
                        streamLine(lane.write, line);
                    } else {
                        writeOwnSamples(lane, size_t(slot));
                        lane.lineStart = 0;
                    }
                    lane.write += SampleLine::size;
                    lane.buffered = 0;
                }
            }
            finishGathering();
            flushLines();
            for (size_t slot = 0; slot < slots; ++slot) {
                if (lazy[slot]) {
                    filled[slot]->clearBuckets(cursor[slot].cleared,
                                               bucketBounds[size_t(slice) + 1]);
                    cursor[slot].cleared = -1;
                }
            }
            recordsDone += end - counted;
        }
    });
    return !unreadable;
}

void AggManager::computeAggsForChannels(QList<TorvakId> ids)
{
    QElapsedTimer timer;
    timer.start();
    // Held until the shared pyramids have been taken: the share may hand one of them back.
    std::vector<std::shared_ptr<AggregatedChannel>> previous = std::move(m_levels);
    m_levels.clear();
    m_slots.assign({});
    if (ids.isEmpty()) {
        set_fractionAggsGenerated(1);
        return;
    }
    set_fractionAggsGenerated(0);
    const SharedLogFile log = logFile();
    const std::vector<std::shared_ptr<AggregatedChannel>> prepared = takePrepared(log);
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
    if (m_shared) {
        for (qsizetype i = 0; i < ids.size(); ++i) {
            if (!math.contains(ids[i]))
                m_levels[size_t(i)] = m_shared->find(log, ids[i]);
        }
    }
    for (const std::shared_ptr<AggregatedChannel> &pyramid : prepared) {
        const TorvakId id = pyramid->levels.channelId();
        const qsizetype slot = m_slots.find(id.raw());
        if (slot < 0 || m_levels[size_t(slot)] || math.contains(id))
            continue;
        m_levels[size_t(slot)] = pyramid;
        if (m_shared)
            m_shared->add(log, pyramid);
    }
    // Pyramids of the last aggregation that nobody holds now, neither this aggregation nor
    // another manager, lend their memory to the new ones. Each leaves the share first, so that
    // it can never be handed out as the pyramid of its old channel once it holds another's.
    // So do their kept samples, by length: a list of as many samples is written again rather
    // than taken afresh, the pages the system gave it already there.
    std::vector<std::shared_ptr<AggregatedChannel>> spare;
    std::multimap<size_t, std::shared_ptr<RawSampleCache::Samples>> spareSamples;
    for (std::shared_ptr<AggregatedChannel> &l : previous) {
        if (l.use_count() == 1) {
            if (m_shared)
                m_shared->remove(l);
            if (l->cache && l->cache == m_sampleCache && l->samplesKey) {
                if (std::shared_ptr<RawSampleCache::Samples> samples =
                        l->cache->take(l->samplesKey))
                    spareSamples.emplace(samples->capacity(), std::move(samples));
                l->samplesKey = 0;
            }
            spare.push_back(std::move(l));
        }
    }
    previous.clear();
    QList<TorvakId> build;
    for (qsizetype i = 0; i < ids.size(); ++i) {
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
    std::vector<RawSampleCache::Samples *> kept(m_levels.size(), nullptr);
    // Held while they are filled: the cache may let one go meanwhile.
    std::vector<std::shared_ptr<RawSampleCache::Samples>> keptLists;
    const bool indexed = !log->channelIds().isEmpty();
    const qint64 budget = m_sampleCache ? m_sampleCache->budgetBytes() : 0;
    qint64 keptBytes = 0;
    for (TorvakId id : std::as_const(build)) {
        const size_t slot = size_t(m_slots.find(id.raw()));
        AggregatedChannel &channel = *m_levels[slot];
        filled[slot] = &channel.levels;
        const qint64 samples = qint64(log->channelRecords(id).size());
        const qint64 bytes = samples * qint64(sizeof(SimpleResult));
        if (!m_sampleCache || !indexed || math.contains(id) || keptBytes + bytes > budget)
            continue;
        const quint64 key = m_sampleCache->newKey();
        std::shared_ptr<RawSampleCache::Samples> memory;
        if (const auto it = spareSamples.find(size_t(samples)); it != spareSamples.end()) {
            memory = std::move(it->second);
            spareSamples.erase(it);
        }
        if (std::shared_ptr<RawSampleCache::Samples> list =
                m_sampleCache->insert(key, samples, std::move(memory))) {
            keptBytes += bytes;
            channel.cache = m_sampleCache;
            channel.samplesKey = key;
            kept[slot] = list.get();
            keptLists.push_back(std::move(list));
        }
    }
    spareSamples.clear();

    if (!build.isEmpty()) {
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
        const auto fillMath = [&] {
            sweepMath(ids, build, first, last, [&](qsizetype slot, const SimpleResult &p) {
                report(p.x);
                filled[size_t(slot)]->addSample(cursors[size_t(slot)], p);
            });
        };
        if (fewRecords(*log, build)) {
            // Groups of channels side by side: a task builds the pyramids of its group, then
            // fills its channels one by one through the log's index; the first task's share of
            // the channels tells the progress.
            const int tasks = int(std::clamp<qsizetype>(build.size(), 1, m_fillTasks));
            runTasks(tasks, [&](int task) {
                for (qsizetype i = build.size() * task / tasks;
                     i < build.size() * (task + 1) / tasks; ++i)
                    filled[size_t(m_slots.find(build[i].raw()))]->rebuild(build[i], first, last,
                                                                          coarsestBuckets, levels);
            });
            fillMath();
            const double share = double(tasks) / double(build.size());
            sweepChannels(*log, build, first, last, tasks,
                          [&](int task, double done, qsizetype slot, MultiChannelQuery &query) {
                              // The cursor is this task's alone while it fills the channel.
                              ChannelAggregateLevels::FillCursor cursor = cursors[size_t(slot)];
                              ChannelAggregateLevels &levels = *filled[size_t(slot)];
                              RawSampleCache::Samples *samples = kept[size_t(slot)];
                              size_t count = 0;
                              while (const std::optional<ChannelSample> s = query.next()) {
                                  if (task == 0)
                                      reportFraction(float(done + (s->second.x - first) *
                                                                      perMicrosecond * share));
                                  levels.addSample(cursor, s->second);
                                  if (samples && count < samples->size())
                                      (*samples)[count++] = s->second;
                              }
                              // Only what was read: the index told how many there would be.
                              if (samples)
                                  samples->resize(count);
                              cursors[size_t(slot)] = cursor;
                          });
        } else {
            // The buckets of logged channels are emptied by the tasks that fill them.
            std::vector<char> lazy(filled.size(), false);
            for (TorvakId id : std::as_const(build)) {
                const size_t slot = size_t(m_slots.find(id.raw()));
                lazy[slot] = !math.contains(id);
                filled[slot]->rebuild(id, first, last, coarsestBuckets, levels, false);
            }
            if (!fillFromSlices(*log, ids, filled, lazy, kept, cursors, fillMath, reportFraction)) {
                // A record that cannot be read ends the pass, as in one pass from the start:
                // the pyramids are filled again that way, and no samples are kept.
                for (TorvakId id : std::as_const(build)) {
                    const size_t slot = size_t(m_slots.find(id.raw()));
                    filled[slot]->rebuild(id, first, last, coarsestBuckets, levels);
                    cursors[slot] = {};
                    AggregatedChannel &channel = *m_levels[slot];
                    if (channel.cache && channel.samplesKey)
                        channel.cache->remove(channel.samplesKey);
                    channel.samplesKey = 0;
                    kept[slot] = nullptr;
                }
                fillMath();
                sweepLog(*log, ids, build, first, last, [&](qsizetype slot, const SimpleResult &p) {
                    report(p.x);
                    filled[size_t(slot)]->addSample(cursors[size_t(slot)], p);
                });
            }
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
        std::vector<std::shared_ptr<const RawSampleCache::Samples>> cached(count);
        QList<TorvakId> fromLog;
        for (size_t i = 0; i < count; ++i) {
            const AggregatedChannel &channel = *m_levels[i];
            if (channel.cache && channel.samplesKey)
                cached[i] = channel.cache->find(channel.samplesKey);
            if (!cached[i])
                fromLog.append(all[qsizetype(i)]);
        }
        // The math samples of a channel first, as in one pass, then its logged ones.
        sweepMath(all, all, a, b, add);
        if (!fromLog.isEmpty() && fewRecords(*log, fromLog)) {
            // A thread of its own for so many samples at least, as many as the channels hold
            // in [a, b] if they are spread evenly: a short interval is read sooner than
            // threads start.
            constexpr double samplesPerTask = 50'000;
            double samples = 0;
            for (TorvakId id : std::as_const(fromLog))
                samples += double(log->channelRecords(id).size());
            const double span =
                double(log->lastRecordTimestamp()) - double(log->firstRecordTimestamp());
            if (span > 0)
                samples *= std::clamp((b - a) / span, 0.0, 1.0);
            const int tasks = int(std::clamp(samples / samplesPerTask, 1.0, double(m_fillTasks)));
            sweepChannels(*log, fromLog, a, b, tasks,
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
            if (!cached[i])
                continue;
            const RawSampleCache::Samples &samples = *cached[i];
            const auto begin =
                std::lower_bound(samples.cbegin(), samples.cend(), a,
                                 [](const SimpleResult &p, double t) { return p.x < t; });
            const auto end = std::upper_bound(
                begin, samples.cend(), b, [](double t, const SimpleResult &p) { return t < p.x; });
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
