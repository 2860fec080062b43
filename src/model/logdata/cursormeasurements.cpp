#include "logdata/cursormeasurements.h"

#include "logdata/mathchannels.h"
#include "logdata/multichannelquery.h"
#include "logfile/logfile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The samples of one channel around the cursor's time.
struct Neighbours
{
    SimpleResult atOrBefore; // the latest sample not later than the time
    SimpleResult before;     // the latest sample earlier than the time
    SimpleResult after;      // the earliest sample later than the time
    bool hasAtOrBefore = false;
    bool hasBefore = false;
    bool hasAfter = false;

    bool any() const { return hasAtOrBefore || hasAfter; }

    double value(double time, bool interpolate) const
    {
        if (!hasAtOrBefore)
            return after.y;
        if (!hasAfter || !interpolate || after.x == atOrBefore.x)
            return atOrBefore.y;
        return atOrBefore.y +
               (after.y - atOrBefore.y) * (time - atOrBefore.x) / (after.x - atOrBefore.x);
    }
};

// The log's channels to their places in a dense table, looked up once per record of the
// bucket: open addressing over raw ids, at most a quarter full, key and place side by side.
class ChannelSlots
{
public:
    explicit ChannelSlots(const QList<TorvakId> &ids)
    {
        int bits = 2;
        while ((size_t(1) << bits) < 4 * size_t(ids.size()))
            ++bits;
        m_shift = 32 - bits;
        m_mask = (quint32(1) << bits) - 1;
        m_entries.assign(size_t(1) << bits, Entry{0, -1});
        for (qsizetype i = 0; i < ids.size(); ++i) {
            quint32 at = (ids[i].raw() * 0x9E3779B1u) >> m_shift;
            while (m_entries[at].slot >= 0)
                at = (at + 1) & m_mask;
            m_entries[at] = {ids[i].raw(), int(i)};
        }
    }

    int find(quint32 raw) const
    {
        for (quint32 at = (raw * 0x9E3779B1u) >> m_shift;; at = (at + 1) & m_mask) {
            const Entry &e = m_entries[at];
            if (e.slot < 0 || e.key == raw)
                return e.slot;
        }
    }

private:
    struct Entry
    {
        quint32 key;
        int slot; // < 0: a free place
    };
    std::vector<Entry> m_entries;
    quint32 m_mask = 0;
    int m_shift = 0;
};

} // namespace

CursorSamples samplesAtTime(const CursorSampleSources &sources, double rawTime)
{
    CursorSamples out;
    const auto interpolates = [&sources](TorvakId id) {
        return !sources.interpolates || sources.interpolates(id);
    };

    // Log channels, by their place in the log's ascending list.
    const QList<TorvakId> all = sources.log ? sources.log->channelIds() : QList<TorvakId>();
    const ChannelSlots slots(all);
    std::vector<Neighbours> logged(size_t(all.size()));
    // Outside the log's span, and at a NaN time, there is no bucket, and no bound that a query
    // or a look-up could take.
    const TimeBucketRange bucket =
        sources.log ? sources.log->timeBucket(rawTime) : TimeBucketRange();
    const bool inLog = bucket.index >= 0;
    if (inLog) {
        // Loggers write their channels in a pattern that repeats, so the channel that followed
        // a channel last time is the first guess for the next record's.
        std::vector<quint32> raw(size_t(all.size()) + 1, 0);
        for (qsizetype i = 0; i < all.size(); ++i)
            raw[size_t(i)] = all[i].raw();
        std::vector<int> following(raw.size(), 0);
        int previous = int(all.size());
        MultiChannelQuery query(all, sources.log, bucket.bucketStart, bucket.bucketEnd);
        while (const std::optional<ChannelSample> sample = query.next()) {
            const quint32 id = sample->first.raw();
            int slot = following[size_t(previous)];
            if (raw[size_t(slot)] != id) {
                slot = slots.find(id);
                if (slot < 0)
                    continue;
                following[size_t(previous)] = slot;
            }
            previous = slot;
            Neighbours &n = logged[size_t(slot)];
            const SimpleResult &s = sample->second;
            if (s.x <= rawTime) {
                n.atOrBefore = s;
                n.hasAtOrBefore = true;
                if (s.x < rawTime) {
                    n.before = s;
                    n.hasBefore = true;
                }
            } else if (!n.hasAfter) {
                n.after = s;
                n.hasAfter = true;
            }
        }
        // Channels without a sample on one side in the bucket: the nearest one in the other
        // buckets, from the channel's own index.
        for (qsizetype i = 0; i < all.size(); ++i) {
            Neighbours &n = logged[size_t(i)];
            if (!n.hasAtOrBefore) {
                if (const LogFile::SampleValue m =
                        sources.log->findPreviousMessage(all[i], bucket.index, rawTime)) {
                    n.atOrBefore = n.before = {m->first, m->second};
                    n.hasAtOrBefore = n.hasBefore = true;
                }
            }
            if (!n.hasAfter) {
                if (const LogFile::SampleValue m =
                        sources.log->findNextMessage(all[i], bucket.index, rawTime)) {
                    n.after = {m->first, m->second};
                    n.hasAfter = true;
                }
            }
        }
    }

    // Math channels answer from their computed samples, inside the log's span or not.
    QMap<TorvakId, Neighbours> computed;
    if (sources.mathChannels) {
        for (TorvakId id : sources.userIds) {
            const MathChannels::Neighbours around =
                sources.mathChannels->samplesAround(id, rawTime);
            Neighbours n;
            if (around.previous) {
                n.atOrBefore = *around.previous;
                n.hasAtOrBefore = true;
                if (around.previous->x < rawTime) {
                    n.before = *around.previous;
                    n.hasBefore = true;
                }
            }
            if (around.next) {
                n.after = *around.next;
                n.hasAfter = true;
            }
            if (n.any())
                computed.insert(id, n);
        }
    }

    for (qsizetype i = 0; i < all.size(); ++i) {
        const Neighbours &n = logged[size_t(i)];
        if (n.any())
            out.values.insert(out.values.cend(), all[i], n.value(rawTime, interpolates(all[i])));
    }
    for (auto it = computed.cbegin(); it != computed.cend(); ++it)
        out.values.insert(it.key(), it.value().value(rawTime, interpolates(it.key())));

    // The nearest drawn samples on either side.
    for (TorvakId id : sources.normalFidelityIds) {
        Neighbours n;
        if (const auto c = computed.constFind(id); c != computed.cend()) {
            n = *c;
            // A computed sample exactly at the cursor hides the one before it too.
            if (n.hasAtOrBefore && !n.hasBefore) {
                const MathChannels::Neighbours earlier = sources.mathChannels->samplesAround(
                    id, std::nextafter(rawTime, -std::numeric_limits<double>::infinity()));
                if (earlier.previous) {
                    n.before = *earlier.previous;
                    n.hasBefore = true;
                }
            }
        } else if (const int slot = slots.find(id.raw()); slot >= 0 && inLog) {
            n = logged[size_t(slot)];
            // A sample exactly at the cursor hides the one before it from the bucket's pass.
            if (n.hasAtOrBefore && !n.hasBefore) {
                if (const LogFile::SampleValue m =
                        sources.log->findPreviousMessage(id, bucket.index, rawTime)) {
                    n.before = {m->first, m->second};
                    n.hasBefore = true;
                }
            }
        }
        if (n.hasBefore && !(n.before.x <= out.previousPointTime))
            out.previousPointTime = n.before.x;
        if (n.hasAfter && !(n.after.x >= out.nextPointTime))
            out.nextPointTime = n.after.x;
    }
    return out;
}

double interpolatedSampleAt(const QList<SimpleResult> &samples, double x)
{
    if (samples.isEmpty() || !(x >= samples.constFirst().x && x <= samples.constLast().x))
        return qQNaN();
    const auto next = std::upper_bound(samples.cbegin(), samples.cend(), x,
                                       [](double v, const SimpleResult &s) { return v < s.x; });
    const auto previous = next - 1;
    if (next == samples.cend() || previous->x == x)
        return previous->y;
    return previous->y + (next->y - previous->y) * (x - previous->x) / (next->x - previous->x);
}

void cursorLapAndSector(const RaceMilestoneList &milestones, double time, double distance,
                        CursorInformation &record)
{
    record.lapTime = record.lapDistance = qQNaN();
    record.sectorTime = record.sectorDistance = qQNaN();
    record.lapName.clear();
    record.sectorName.clear();
    for (const RaceMilestoneInformation &m : milestones) {
        if (m.type == RaceMilestoneType::lapStart) {
            record.lapName = milestoneName(m);
            record.lapTime = time - m.startTime;
            record.lapDistance = distance - m.startDistance;
        } else if (m.groupType == MilestoneGroupType::sectors) {
            record.sectorName = milestoneName(m);
            record.sectorTime = time - m.startTime;
            record.sectorDistance = distance - m.startDistance;
        }
    }
}

ChannelIDToLogYValue cursorDeltas(const ChannelIDToLogYValue &primary,
                                  const ChannelIDToLogYValue &cursor)
{
    // Both maps are in ascending id: one merge gives the union in order.
    ChannelIDToLogYValue deltas;
    auto p = primary.cbegin();
    auto c = cursor.cbegin();
    while (p != primary.cend() || c != cursor.cend()) {
        if (c == cursor.cend() || (p != primary.cend() && p.key() < c.key())) {
            deltas.insert(deltas.cend(), p.key(), qQNaN());
            ++p;
        } else if (p == primary.cend() || c.key() < p.key()) {
            deltas.insert(deltas.cend(), c.key(), qQNaN());
            ++c;
        } else {
            deltas.insert(deltas.cend(), c.key(), p.value() - c.value());
            ++p;
            ++c;
        }
    }
    return deltas;
}
