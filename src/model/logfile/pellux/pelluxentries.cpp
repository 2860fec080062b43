#include "logfile/pellux/pelluxentries.h"

#include "logfile/logmessage.h"

#include <QDebug>
#include <QtEndian>

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr qsizetype checksumEntrySize = 17;
constexpr qsizetype eventEntrySize = 17;
// Bytes of a block shown when its checksum does not match.
constexpr qsizetype blockSample = 64;
constexpr quint64 nanosecondsPerStep = 100'000; // frame intervals count 0.1 ms

// Five bytes at most, so the caller guarantees that five bytes are readable.
inline bool varintAt(const uchar *&p, quint32 &value)
{
    quint32 b = *p++;
    quint32 v = b & 0x7Fu;
    for (int shift = 7; b & 0x80u; shift += 7) {
        if (shift > 28)
            return false;
        b = *p++;
        v |= (b & 0x7Fu) << shift; // of a fifth byte only the low four payload bits remain
    }
    value = v;
    return true;
}

// Times count from the first non-zero timestamp; anything earlier than it is put at 0.
quint64 relativeTime(PelluxParseState &state, quint64 timestamp)
{
    if (timestamp == 0)
        return 0;
    if (!state.timeOrigin) {
        state.timeOrigin = timestamp;
        return 0;
    }
    if (timestamp < *state.timeOrigin)
        return 0;
    return (timestamp - *state.timeOrigin) / 1000;
}

// A record holds 40 bits of microseconds; later samples are dropped rather than wrapped round
// to early times, where they would be sorted in among the real data.
void skipSamples(PelluxParseState &state, qsizetype samples, quint64 pos)
{
    state.skippedRecords += quint64(samples);
    if (!state.warnedTimeRange) {
        state.warnedTimeRange = true;
        qWarning() << "pellux: timestamp too far after the start of the log at pos" << pos
                   << "- such samples are left out";
    }
}

qsizetype incomplete(PelluxParseState &state)
{
    state.stop = PelluxStop::Incomplete;
    return 0;
}

qsizetype damaged(PelluxParseState &state)
{
    state.stop = PelluxStop::Damaged;
    return 0;
}

// Whether the record budget has room for `samples`; when it has not, the pass stops here.
bool affordable(PelluxParseState &state, qsizetype samples, quint64 pos)
{
    if (quint64(samples) <= state.recordBudget)
        return true;
    qWarning() << "pellux: the body expands past the record limit after" << state.records
               << "records, at pos" << pos << "- the rest is left out";
    state.stop = PelluxStop::Limit;
    return false;
}

qsizetype tooManyChannels(PelluxParseState &state, quint32 groupId, quint64 pos)
{
    qWarning() << "pellux: group" << groupId << "at pos" << pos << "takes the log past"
               << state.channelBudget << "channels";
    return damaged(state);
}

qsizetype parseGroupDefinition(const uchar *e, qsizetype avail, PelluxParseState &state,
                               quint64 pos, PelluxWalk *walk)
{
    if (avail < 7)
        return incomplete(state);
    const quint32 groupId = qFromLittleEndian<quint32>(e + 1);
    const quint16 count = qFromLittleEndian<quint16>(e + 5);
    // Known from the head alone, so a definition over budget is not waited for.
    const auto replaced = state.groups.find(groupId);
    const qsizetype live =
        state.liveChannels + count -
        (replaced != state.groups.end() ? qsizetype(replaced->second.channels.size()) : 0);
    if (live > state.channelBudget)
        return tooManyChannels(state, groupId, pos);
    // Walk the descriptors first: nothing is allocated for channels the data does not hold.
    qsizetype q = 7;
    for (quint16 i = 0; i < count; ++i) {
        if (avail - q < 6)
            return incomplete(state);
        const qsizetype nameLength = e[q + 5];
        q += 6;
        if (avail - q < nameLength + 1)
            return incomplete(state);
        q += nameLength;
        const qsizetype unitsLength = e[q];
        q += 1;
        if (avail - q < unitsLength)
            return incomplete(state);
        q += unitsLength;
    }
    if (avail - q < 4)
        return incomplete(state);

    if (qsizetype(state.channelInfo.size()) + count > state.channelBudget) {
        // The channels this definition adds to the header's list, each id once.
        QSet<quint32> added;
        for (qsizetype d = 7; d < q - 4;) {
            const quint32 id = qFromLittleEndian<quint32>(e + d);
            if (!state.listedChannels.contains(id))
                added.insert(id);
            d += 6 + e[d + 5];
            d += 1 + e[d];
        }
        if (qsizetype(state.channelInfo.size()) + added.size() > state.channelBudget)
            return tooManyChannels(state, groupId, pos);
    }

    PelluxGroup group;
    group.id = groupId;
    group.interval = qFromLittleEndian<quint32>(e + q);
    group.channels.resize(count);
    group.raw.assign(count, 0);
    auto layout = std::make_shared<PelluxLayout>();
    layout->definition = state.definitions++;
    layout->ids.resize(count);
    layout->divisors.resize(count);
    q = 7;
    for (quint16 i = 0; i < count; ++i) {
        PelluxChannel &channel = group.channels[i];
        channel.id = qFromLittleEndian<quint32>(e + q);
        channel.decimals = e[q + 4];
        layout->ids[i] = channel.id;
        layout->divisors[i] = std::pow(10.0, double(channel.decimals));
        const qsizetype nameLength = e[q + 5];
        q += 6;
        // The header stores UTF-8; other bytes in a name must not make it unreadable.
        channel.name = QString::fromUtf8(reinterpret_cast<const char *>(e + q), nameLength);
        q += nameLength;
        const qsizetype unitsLength = e[q];
        q += 1;
        channel.units = QString::fromUtf8(reinterpret_cast<const char *>(e + q), unitsLength);
        q += unitsLength;
        if (!state.listedChannels.contains(channel.id)) {
            state.listedChannels.insert(channel.id);
            state.channelInfo.push_back({channel.id, channel.name, channel.units});
        }
    }
    group.layout = std::move(layout);
    if (walk && replaced != state.groups.end())
        walk->retired.push_back(replaced->second.layout->definition);
    state.groups[groupId] = std::move(group);
    state.liveChannels = live;
    return q + 4;
}

// Applies one frame's values to the running values of its channels and writes a record per
// channel to `out` (none when null). `next` yields the zigzag-coded values in channel order;
// false from it (an invalid varint) ends the call early with false.
template <bool Delta, typename Next>
bool applyValues(const PelluxLayout &layout, qint32 *raw, qsizetype count, quint64 timeUs,
                 uchar *out, Next next)
{
    const quint32 *ids = layout.ids.data();
    const double *divisors = layout.divisors.data();
    for (qsizetype i = 0; i < count; ++i) {
        quint32 u = 0;
        if (!next(i, u))
            return false;
        const qint32 x = pelluxZigzag(u);
        if constexpr (Delta)
            raw[i] = qint32(quint32(raw[i]) + quint32(x)); // wraps round
        else if (x != 0)
            raw[i] = x;
        if (out) {
            writePelluxRecord(out, timeUs, ids[i], double(raw[i]) / divisors[i]);
            out += PelluxRecordSink::recordSize;
        }
    }
    return true;
}

#if defined(__SSE2__)
// Bits set in each byte value: the baseline instruction set has no population count.
constexpr auto bitsSet = [] {
    std::array<quint8, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = quint8((i & 1) + table[size_t(i >> 1)]);
    return table;
}();
#endif

// Finds the end of `count` varints from `position` without decoding them, with the outcomes of
// reading them one by one: Invalid where a varint has a sixth byte, else Incomplete where the
// data ends first.
PelluxRead scanVarints(const uchar *data, qsizetype length, qsizetype &position, qsizetype count)
{
    qsizetype p = position;
    // Bit 3 to 0: whether each of the four bytes before p continues a varint (bit 3 the last).
    quint32 carry = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: the top bit of each says whether the varint goes on after it.
    while (count > 0 && length - p >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + p));
        const quint32 more = quint32(_mm_movemask_epi8(block));
        quint32 ends = ~more & 0xFFFFu;
        // Bit k: byte k is the fifth in a row that goes on, so its varint needs a sixth.
        const quint32 window = (more << 4) | carry;
        const quint32 sixth =
            window & (window >> 1) & (window >> 2) & (window >> 3) & (window >> 4) & 0xFFFFu;
        const int found = bitsSet[ends & 0xFFu] + bitsSet[ends >> 8];
        if (found < count) {
            if (sixth) {
                position = p + std::countr_zero(sixth) + 1;
                return PelluxRead::Invalid;
            }
            count -= found;
            p += 16;
            carry = (more >> 12) & 0xFu;
            continue;
        }
        for (qsizetype i = 1; i < count; ++i)
            ends &= ends - 1;
        const int last = std::countr_zero(ends);
        const quint32 before = sixth & ((1u << last) - 1u);
        if (before) {
            position = p + std::countr_zero(before) + 1;
            return PelluxRead::Invalid;
        }
        position = p + last + 1;
        return PelluxRead::Complete;
    }
#endif
    int run = std::countl_one(carry << 28);
    while (count > 0) {
        if (p >= length) {
            position = p;
            return PelluxRead::Incomplete;
        }
        if (data[p++] & 0x80u) {
            if (++run == 5) {
                position = p;
                return PelluxRead::Invalid;
            }
        } else {
            run = 0;
            --count;
        }
    }
    position = p;
    return PelluxRead::Complete;
}

// The groups of recent frames, by the low bits of their ids: most frames find theirs here rather
// than in the table. Groups in the table stay where they are and are never removed, so what is
// found here stays the group of that id for a whole parse pass.
class RecentGroups
{
public:
    PelluxGroup *find(PelluxGroupTable &table, quint32 id)
    {
        const size_t at = id % m_ids.size();
        if (m_groups[at] && m_ids[at] == id)
            return m_groups[at];
        const auto found = table.find(id);
        if (found == table.end())
            return nullptr;
        m_ids[at] = id;
        m_groups[at] = &found->second;
        return m_groups[at];
    }

private:
    std::array<quint32, 8> m_ids{};
    std::array<PelluxGroup *, 8> m_groups{};
};

// Sequential parsing writes records into a PelluxRecordSink; walking notes jobs in a PelluxWalk.
template <typename Sink> constexpr bool walking = std::is_same_v<Sink, PelluxWalk>;

template <typename Sink>
qsizetype parseFrame(const uchar *e, qsizetype avail, Sink &sink, PelluxParseState &state,
                     RecentGroups &recent, quint64 pos)
{
    if (avail < 5)
        return incomplete(state);
    const bool delta = (e[0] >> 3) == PelluxKind::DeltaFrame;
    const bool zeroRun = e[0] & 1u;
    const quint32 groupId = qFromLittleEndian<quint32>(e + 1);
    PelluxGroup *found = recent.find(state.groups, groupId);
    if (!found) {
        qWarning() << "pellux: unknown groupId" << groupId << "at pos" << pos;
        return damaged(state);
    }
    PelluxGroup &group = *found;
    const PelluxLayout &layout = *group.layout;
    const qsizetype count = qsizetype(layout.ids.size());
    // Before the values are read: a frame over budget costs no decoding either.
    if (!affordable(state, count, pos))
        return 0;
    const bool noReference = delta && group.lastTimestamp == 0;

    qsizetype q = 5;
    quint64 m = 0;
    if (delta) {
        quint32 u = 0;
        const PelluxRead read = readPelluxVarint(e, avail, q, u);
        if (read == PelluxRead::Incomplete)
            return incomplete(state);
        if (read == PelluxRead::Invalid) {
            qWarning() << "pellux: invalid time correction for group" << groupId << "at pos" << pos;
            return damaged(state);
        }
        if (group.lastTimestamp != 0) {
            // At most (2^32 + 2^31) steps of 10^5 ns: well inside 64 bits. The sum saturates
            // instead of wrapping; a negative time becomes 0.
            const qint64 step =
                (qint64(group.interval) + pelluxZigzag(u)) * qint64(nanosecondsPerStep);
            const quint64 last = group.lastTimestamp;
            if (step >= 0)
                m = last > std::numeric_limits<quint64>::max() - quint64(step)
                        ? std::numeric_limits<quint64>::max()
                        : last + quint64(step);
            else
                m = last > quint64(-step) ? last - quint64(-step) : 0;
        }
    } else {
        if (avail < 13)
            return incomplete(state);
        m = qFromLittleEndian<quint64>(e + 5);
        q = 13;
    }

    // The frame's time, worked out without changing anything yet: nothing of a frame whose
    // values turn out invalid or incomplete may reach the state.
    const bool setsOrigin = m != 0 && !state.timeOrigin;
    quint64 timeUs = 0;
    if (m != 0 && state.timeOrigin && m > *state.timeOrigin)
        timeUs = (m - *state.timeOrigin) / 1000;
    const bool storable = timeUs < LogMessage::timestampLimit;

    if constexpr (walking<Sink>) {
        // The values are only checked here; a job applies them later.
        qsizetype end = q;
        PelluxRead read;
        if (zeroRun) {
            if (qsizetype(state.values.size()) < count)
                state.values.resize(size_t(count));
            read = decodePelluxValues(e, avail, end, true, count, state.values.data());
        } else {
            read = scanVarints(e, avail, end, count);
        }
        if (read != PelluxRead::Complete) {
            if (read == PelluxRead::Invalid || state.endOfData)
                qWarning() << "pellux: incomplete/invalid values for group" << groupId << "at pos"
                           << pos;
            return read == PelluxRead::Invalid ? damaged(state) : incomplete(state);
        }
        if (group.walk != sink.number) {
            group.walk = sink.number;
            group.slot = quint32(sink.layouts.size());
            sink.layouts.push_back(group.layout);
        }
        PelluxJob &job = sink.jobs.emplace_back();
        job.timeUs = timeUs;
        job.at = (e + q) - sink.base;
        job.id = group.slot;
        job.size = quint32(end - q);
        job.kind = delta ? PelluxKind::DeltaFrame : PelluxKind::AbsoluteFrame;
        job.zeroRun = zeroRun;
        job.write = storable;
        if (storable)
            sink.records += count;
        q = end;
    } else {
        PelluxRecordSink &records = sink;
        qint32 *raw = group.raw.data();
        uchar *out = storable ? records.prepare(count) : nullptr;
        if (!zeroRun && avail - q >= 5 * count) {
            // Every varint certainly lies inside the data: decode and apply in one go. An
            // invalid varint ends the conversion, so the values applied before it do not matter.
            const uchar *v = e + q;
            const auto next = [&v](qsizetype, quint32 &u) {
                return varintAt(v, u);
            };
            const bool valid = delta ? applyValues<true>(layout, raw, count, timeUs, out, next)
                                     : applyValues<false>(layout, raw, count, timeUs, out, next);
            if (!valid) {
                qWarning() << "pellux: incomplete/invalid values for group" << groupId << "at pos"
                           << pos;
                return damaged(state);
            }
            q = v - e;
        } else {
            if (qsizetype(state.values.size()) < count)
                state.values.resize(size_t(count));
            const PelluxRead read =
                decodePelluxValues(e, avail, q, zeroRun, count, state.values.data());
            if (read != PelluxRead::Complete) {
                // An entry cut by the end of one piece of data is completed by the next: say
                // nothing.
                if (read == PelluxRead::Invalid || state.endOfData)
                    qWarning() << "pellux: incomplete/invalid values for group" << groupId
                               << "at pos" << pos;
                return read == PelluxRead::Invalid ? damaged(state) : incomplete(state);
            }
            const quint32 *values = state.values.data();
            const auto next = [values](qsizetype i, quint32 &u) {
                u = values[i];
                return true;
            };
            if (delta)
                applyValues<true>(layout, raw, count, timeUs, out, next);
            else
                applyValues<false>(layout, raw, count, timeUs, out, next);
        }
        if (out)
            records.commit(out + count * PelluxRecordSink::recordSize);
    }

    state.recordBudget -= quint64(count);
    if (storable)
        state.records += quint64(count);
    if (noReference && !state.warnedNoReference.contains(groupId)) {
        state.warnedNoReference.insert(groupId);
        qWarning() << "pellux: delta update for group" << groupId
                   << "but no reference timestamp available at pos" << pos;
    }
    if (m == 0 && !state.warnedZeroTimestamp.contains(groupId)) {
        state.warnedZeroTimestamp.insert(groupId);
        qWarning() << "pellux: group" << groupId << "emitted frames with zero timestamp at pos"
                   << pos;
    }
    if (!storable)
        skipSamples(state, count, pos);
    group.lastTimestamp = m;
    if (setsOrigin)
        state.timeOrigin = m;
    return q;
}

template <typename Sink>
qsizetype parseEvent(const uchar *e, qsizetype avail, Sink &sink, PelluxParseState &state,
                     quint64 pos)
{
    if (avail < eventEntrySize) {
        if (state.endOfData)
            qWarning() << "pellux: incomplete Event entry at pos" << pos;
        return incomplete(state);
    }
    if (!affordable(state, 1, pos))
        return 0;
    state.recordBudget -= 1;
    const quint64 stamp = qFromLittleEndian<quint64>(e + 1);
    const quint32 eventId = qFromLittleEndian<quint32>(e + 9);
    const quint32 value = qFromLittleEndian<quint32>(e + 13);
    quint64 timeUs = 0;
    if (stamp == 0)
        qWarning() << "pellux: Event id" << eventId << "has zero timestamp at pos" << pos;
    else
        timeUs = relativeTime(state, stamp);
    if (timeUs < LogMessage::timestampLimit) {
        if constexpr (walking<Sink>) {
            PelluxJob &job = sink.jobs.emplace_back();
            job.timeUs = timeUs;
            job.id = eventId;
            job.size = value;
            job.kind = PelluxKind::Event;
            job.write = true;
            ++sink.records;
        } else {
            uchar *out = sink.prepare(1);
            writePelluxRecord(out, timeUs, eventId, double(value));
            sink.commit(out + PelluxRecordSink::recordSize);
        }
        ++state.records;
    } else {
        skipSamples(state, 1, pos);
    }
    return eventEntrySize;
}

qsizetype parseMetadata(const uchar *e, qsizetype avail, PelluxParseState &state, quint64 pos)
{
    if (avail < 3) {
        if (state.endOfData)
            qWarning() << "pellux: incomplete Meta entry at pos" << pos;
        return incomplete(state);
    }
    const qsizetype keyLength = e[1];
    if (avail < keyLength + 3) {
        if (state.endOfData)
            qWarning() << "pellux: incomplete Meta key at pos" << pos;
        return incomplete(state);
    }
    const qsizetype valueLength = e[2 + keyLength];
    if (avail < keyLength + valueLength + 3) {
        if (state.endOfData)
            qWarning() << "pellux: incomplete Meta value at pos" << pos;
        return incomplete(state);
    }
    return keyLength + valueLength + 3;
}

// "%02x" per byte, with a blank after every 16th.
QString hexDump(const QByteArray &bytes)
{
    QString text;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        text += QStringLiteral("%1").arg(uchar(bytes[i]), 2, 16, QLatin1Char('0'));
        if (i % 16 == 15)
            text += QLatin1Char(' ');
    }
    return text;
}

} // namespace

void PelluxRecordSink::reserve(qsizetype bytes)
{
    if (bytes <= m_buffer.capacity)
        return;
    HugePageArray<uchar> grown =
        makeHugePageArray<uchar>(size_t(std::max(bytes, qsizetype(64 * 1024))));
    if (m_buffer.size > 0)
        std::memcpy(grown.get(), m_buffer.data.get(), size_t(m_buffer.size));
    m_buffer.data = std::move(grown);
    m_buffer.capacity = qsizetype(capacityOf(m_buffer.data));
}

PelluxRead readPelluxVarint(const uchar *data, qsizetype length, qsizetype &position,
                            quint32 &value)
{
    quint32 v = 0;
    for (int i = 0; i < 5; ++i) {
        if (position >= length)
            return PelluxRead::Incomplete;
        const quint32 b = data[position++];
        v |= (b & 0x7Fu) << (7 * i);
        if (!(b & 0x80u)) {
            value = v;
            return PelluxRead::Complete;
        }
    }
    return PelluxRead::Invalid;
}

PelluxRead decodePelluxValues(const uchar *data, qsizetype length, qsizetype &position,
                              bool zeroRun, qsizetype count, quint32 *values)
{
    if (!zeroRun) {
        if (length - position >= 5 * count) {
            // Every varint certainly lies inside the data: no bounds checks per byte.
            const uchar *p = data + position;
            for (qsizetype i = 0; i < count; ++i) {
                if (!varintAt(p, values[i])) {
                    position = p - data;
                    return PelluxRead::Invalid;
                }
            }
            position = p - data;
            return PelluxRead::Complete;
        }
        for (qsizetype i = 0; i < count; ++i) {
            const PelluxRead read = readPelluxVarint(data, length, position, values[i]);
            if (read != PelluxRead::Complete)
                return read;
        }
        return PelluxRead::Complete;
    }

    // Zero-run coded: the expansion is decoded as it is produced, a unit (one byte, or 0x00 and
    // a count) at a time; the call completes with the unit in which the last varint ends.
    if (count == 0) {
        // Even a group without channels takes one unit.
        const qsizetype unit = position < length && data[position] == 0 ? 2 : 1;
        if (length - position < unit)
            return PelluxRead::Incomplete;
        position += unit;
        return PelluxRead::Complete;
    }
    qsizetype done = 0;
    quint32 accumulator = 0;
    int shift = 0;
    bool invalid = false;
    auto feed = [&](quint32 b) {
        accumulator |= (b & 0x7Fu) << shift;
        if (b & 0x80u) {
            shift += 7;
            invalid = shift > 28;
            return;
        }
        values[done++] = accumulator;
        accumulator = 0;
        shift = 0;
    };
    do {
        if (position >= length)
            return PelluxRead::Incomplete;
        const uchar b = data[position];
        if (b != 0) {
            ++position;
            feed(b);
            if (invalid)
                return PelluxRead::Invalid;
        } else {
            if (position + 1 >= length)
                return PelluxRead::Incomplete;
            const int run = data[position + 1];
            position += 2;
            for (int k = 0; k < run && done < count; ++k)
                feed(0);
        }
    } while (done < count);
    return PelluxRead::Complete;
}

namespace {

template <typename Sink> PelluxWalk *walkOf(Sink &sink)
{
    if constexpr (walking<Sink>)
        return &sink;
    else
        return nullptr;
}

template <typename Sink>
qsizetype parseEntries(const uchar *data, qsizetype length, Sink &sink, PelluxParseState &state)
{
    state.stop = PelluxStop::None;
    RecentGroups recent;
    qsizetype p = 0;
    // The block's CRC is continued over runs of whole entries rather than entry by entry.
    qsizetype crcFrom = 0;
    auto foldCrc = [&](qsizetype to) {
        if (to > crcFrom) {
            // The walk runs on one thread ahead of all the others: libdeflate's CRC-32, the same
            // as zlib's, takes a third of the time.
            state.crc = quint32(libdeflate_crc32(state.crc, data + crcFrom, size_t(to - crcFrom)));
            const qsizetype keep = std::min(blockSample - state.blockStart.size(), to - crcFrom);
            if (keep > 0)
                state.blockStart.append(reinterpret_cast<const char *>(data + crcFrom), keep);
        }
        crcFrom = to;
    };

    while (p < length && state.stop == PelluxStop::None) {
        const uchar *e = data + p;
        const qsizetype avail = length - p;
        const quint64 pos = state.bodyOffset + quint64(p);
        const int kind = e[0] >> 3;
        qsizetype size = 0;
        switch (kind) {
        case PelluxKind::GroupDefinition:
            size = parseGroupDefinition(e, avail, state, pos, walkOf(sink));
            break;
        case PelluxKind::DeltaFrame:
        case PelluxKind::AbsoluteFrame:
            size = parseFrame(e, avail, sink, state, recent, pos);
            break;
        case PelluxKind::Event:
            size = parseEvent(e, avail, sink, state, pos);
            break;
        case PelluxKind::Metadata:
            size = parseMetadata(e, avail, state, pos);
            break;
        case PelluxKind::Checksum: {
            if (avail < checksumEntrySize) {
                incomplete(state);
                break;
            }
            const quint32 stored = qFromLittleEndian<quint32>(e + 9);
            const quint32 copy = qFromLittleEndian<quint32>(e + 13);
            if (stored != copy) {
                qWarning() << "pellux: checksum duplicated value mismatch at pos" << pos;
                damaged(state);
                break;
            }
            foldCrc(p);
            if (stored != state.crc) {
                qWarning().noquote()
                    << "pellux: crc mismatch for block ending at pos" << pos
                    << QStringLiteral("expected=%1 got=%2 blockLen=%3 sample=%4")
                           .arg(QString::number(stored, 16), QString::number(state.crc, 16))
                           .arg(state.blockLength)
                           .arg(hexDump(state.blockStart));
                damaged(state);
                break;
            }
            state.crc = 0;
            state.blockLength = 0;
            state.blockStart.clear();
            p += checksumEntrySize;
            crcFrom = p;
            break;
        }
        default:
            qWarning() << "pellux: unknown entry kind" << kind << "at pos" << pos;
            damaged(state);
            break;
        }
        if (size > 0) {
            state.blockLength += quint64(size);
            p += size;
        }
        if constexpr (walking<Sink>) {
            if (state.stop == PelluxStop::None && sink.isFull())
                break;
        } else {
            if (state.stop == PelluxStop::None && !sink.spillIfFull())
                state.stop = PelluxStop::OutputFailed;
        }
    }
    foldCrc(p);
    state.bodyOffset += quint64(p);
    return p;
}

} // namespace

qsizetype parsePelluxEntries(const uchar *data, qsizetype length, PelluxRecordSink &records,
                             PelluxParseState &state)
{
    return parseEntries(data, length, records, state);
}

qsizetype walkPelluxEntries(const uchar *data, qsizetype length, PelluxWalk &walk,
                            PelluxParseState &state)
{
    return parseEntries(data, length, walk, state);
}

namespace {

// A record whose value is not known yet: the value bytes hold the raw value relative to the
// start of its walk.
void writeRelativeRecord(uchar *record, quint64 timeUs, quint32 channelId, qint32 relative)
{
    writePelluxRecord(record, timeUs, channelId, 0.0);
    qToLittleEndian<qint32>(relative, record + 10);
}

// Applies the frame of `job` to the running values, as applyValues does, noting when each
// channel is first set outright; writes its records to `out` unless that is null.
template <bool Delta, typename Next>
void draftValues(const PelluxLayout &layout, const PelluxJob &job, quint32 jobIndex, quint32 never,
                 qint32 *raw, quint32 *setAt, uchar *out, Next next)
{
    const quint32 *ids = layout.ids.data();
    const double *divisors = layout.divisors.data();
    const qsizetype count = qsizetype(layout.ids.size());
    for (qsizetype i = 0; i < count; ++i) {
        const qint32 x = pelluxZigzag(next(i));
        if constexpr (Delta) {
            raw[i] = qint32(quint32(raw[i]) + quint32(x)); // wraps round
        } else if (x != 0) {
            raw[i] = x;
            if (setAt[i] == never)
                setAt[i] = jobIndex;
        }
        if (out) {
            if (setAt[i] != never)
                writePelluxRecord(out, job.timeUs, ids[i], double(raw[i]) / divisors[i]);
            else
                writeRelativeRecord(out, job.timeUs, ids[i], raw[i]);
            out += PelluxRecordSink::recordSize;
        }
    }
}

} // namespace

void writePelluxWalk(const PelluxWalk &walk, uchar *out, PelluxWalkValues &values)
{
    const quint32 never = quint32(walk.jobs.size());
    values.never = never;
    values.raw.resize(walk.layouts.size());
    values.setAt.resize(walk.layouts.size());
    for (size_t slot = 0; slot < walk.layouts.size(); ++slot) {
        const size_t count = walk.layouts[slot]->ids.size();
        values.raw[slot].assign(count, 0);
        values.setAt[slot].assign(count, never);
    }
    std::vector<quint32> scratch;
    for (quint32 j = 0; j < never; ++j) {
        const PelluxJob &job = walk.jobs[j];
        if (job.kind == PelluxKind::Event) {
            writePelluxRecord(out, job.timeUs, job.id, double(job.size));
            out += PelluxRecordSink::recordSize;
            continue;
        }
        const PelluxLayout &layout = *walk.layouts[job.id];
        const qsizetype count = qsizetype(layout.ids.size());
        qint32 *raw = values.raw[job.id].data();
        quint32 *setAt = values.setAt[job.id].data();
        uchar *target = job.write ? out : nullptr;
        const bool delta = job.kind == PelluxKind::DeltaFrame;
        if (!job.zeroRun) {
            // The walk checked the values: every varint is there and valid.
            const uchar *v = walk.base + job.at;
            const auto next = [&v](qsizetype) {
                quint32 u = 0;
                varintAt(v, u);
                return u;
            };
            if (delta)
                draftValues<true>(layout, job, j, never, raw, setAt, target, next);
            else
                draftValues<false>(layout, job, j, never, raw, setAt, target, next);
        } else {
            if (qsizetype(scratch.size()) < count)
                scratch.resize(size_t(count));
            qsizetype position = 0;
            decodePelluxValues(walk.base + job.at, job.size, position, true, count, scratch.data());
            const quint32 *decoded = scratch.data();
            const auto next = [decoded](qsizetype i) {
                return decoded[i];
            };
            if (delta)
                draftValues<true>(layout, job, j, never, raw, setAt, target, next);
            else
                draftValues<false>(layout, job, j, never, raw, setAt, target, next);
        }
        if (job.write)
            out += count * PelluxRecordSink::recordSize;
    }
}

void carryPelluxValues(const PelluxWalkValues &values, size_t slot, std::vector<qint32> &running)
{
    const std::vector<qint32> &raw = values.raw[slot];
    const std::vector<quint32> &setAt = values.setAt[slot];
    running.resize(raw.size()); // a layout new to the conversion starts from 0
    for (size_t i = 0; i < raw.size(); ++i)
        running[i] =
            setAt[i] != values.never ? raw[i] : qint32(quint32(running[i]) + quint32(raw[i]));
}

void finishPelluxWalk(const PelluxWalk &walk, const PelluxWalkValues &values,
                      const std::vector<std::vector<qint32>> &start, uchar *out)
{
    // For each layout, its channels by the job at which they were first set, latest first: those
    // still relative at a job are the first `relative[slot]` of them.
    std::vector<std::vector<quint32>> order(walk.layouts.size());
    std::vector<size_t> relative(walk.layouts.size());
    bool any = false;
    for (size_t slot = 0; slot < order.size(); ++slot) {
        const std::vector<quint32> &setAt = values.setAt[slot];
        for (quint32 i = 0; i < quint32(setAt.size()); ++i) {
            if (setAt[i] > 0) // set by the walk's first job, no record is relative
                order[slot].push_back(i);
        }
        std::sort(order[slot].begin(), order[slot].end(),
                  [&setAt](quint32 a, quint32 b) { return setAt[a] > setAt[b]; });
        relative[slot] = order[slot].size();
        any = any || relative[slot] > 0;
    }
    if (!any)
        return;
    for (quint32 j = 0; j < values.never; ++j) {
        const PelluxJob &job = walk.jobs[j];
        if (job.kind == PelluxKind::Event) {
            out += PelluxRecordSink::recordSize;
            continue;
        }
        if (!job.write)
            continue;
        const PelluxLayout &layout = *walk.layouts[job.id];
        const std::vector<quint32> &setAt = values.setAt[job.id];
        const std::vector<quint32> &channels = order[job.id];
        size_t &left = relative[job.id];
        while (left > 0 && setAt[channels[left - 1]] <= j)
            --left;
        const qint32 *base = start[job.id].data();
        for (size_t k = 0; k < left; ++k) {
            const quint32 i = channels[k];
            uchar *record = out + qsizetype(i) * PelluxRecordSink::recordSize;
            const qint32 raw =
                qint32(quint32(base[i]) + quint32(qFromLittleEndian<qint32>(record + 10)));
            const double value = double(raw) / layout.divisors[i];
            quint64 bits;
            std::memcpy(&bits, &value, sizeof bits);
            qToLittleEndian<quint64>(bits, record + 10);
        }
        out += qsizetype(layout.ids.size()) * PelluxRecordSink::recordSize;
    }
}
