#include "logfile/pellux/pelluxentries.h"

#include "logfile/logmessage.h"

#include <QDebug>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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
                               quint64 pos)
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
    q = 7;
    for (PelluxChannel &channel : group.channels) {
        channel.id = qFromLittleEndian<quint32>(e + q);
        channel.decimals = e[q + 4];
        channel.divisor = std::pow(10.0, double(channel.decimals));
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
    state.groups[groupId] = std::move(group);
    state.liveChannels = live;
    return q + 4;
}

// Applies one frame's values to the group's running values and writes a record per channel to
// `out` (none when null). `next` yields the zigzag-coded values in channel order; false from it
// (an invalid varint) ends the call early with false.
template <bool Delta, typename Next>
bool applyValues(PelluxChannel *channels, qsizetype count, quint64 timeUs, uchar *out, Next next)
{
    for (qsizetype i = 0; i < count; ++i) {
        quint32 u;
        if (!next(i, u))
            return false;
        PelluxChannel &channel = channels[i];
        const qint32 x = pelluxZigzag(u);
        if constexpr (Delta)
            channel.raw = qint32(quint32(channel.raw) + quint32(x)); // wraps round
        else if (x != 0)
            channel.raw = x;
        if (out) {
            writePelluxRecord(out, timeUs, channel.id, double(channel.raw) / channel.divisor);
            out += PelluxRecordSink::recordSize;
        }
    }
    return true;
}

qsizetype parseFrame(const uchar *e, qsizetype avail, PelluxRecordSink &records,
                     PelluxParseState &state, quint64 pos)
{
    if (avail < 5)
        return incomplete(state);
    const bool delta = (e[0] >> 3) == PelluxKind::DeltaFrame;
    const bool zeroRun = e[0] & 1u;
    const quint32 groupId = qFromLittleEndian<quint32>(e + 1);
    const auto found = state.groups.find(groupId);
    if (found == state.groups.end()) {
        qWarning() << "pellux: unknown groupId" << groupId << "at pos" << pos;
        return damaged(state);
    }
    PelluxGroup &group = found->second;
    const qsizetype count = qsizetype(group.channels.size());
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

    PelluxChannel *channels = group.channels.data();
    uchar *out = storable ? records.prepare(count) : nullptr;
    if (!zeroRun && avail - q >= 5 * count) {
        // Every varint certainly lies inside the data: decode and apply in one go. An invalid
        // varint ends the conversion, so the values applied before it do not matter.
        const uchar *v = e + q;
        const auto next = [&v](qsizetype, quint32 &u) {
            return varintAt(v, u);
        };
        const bool valid = delta ? applyValues<true>(channels, count, timeUs, out, next)
                                 : applyValues<false>(channels, count, timeUs, out, next);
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
            // An entry cut by the end of one piece of data is completed by the next: say nothing.
            if (read == PelluxRead::Invalid || state.endOfData)
                qWarning() << "pellux: incomplete/invalid values for group" << groupId << "at pos"
                           << pos;
            return read == PelluxRead::Invalid ? damaged(state) : incomplete(state);
        }
        const quint32 *values = state.values.data();
        const auto next = [values](qsizetype i, quint32 &u) {
            u = values[i];
            return true;
        };
        if (delta)
            applyValues<true>(channels, count, timeUs, out, next);
        else
            applyValues<false>(channels, count, timeUs, out, next);
    }

    state.recordBudget -= quint64(count);
    if (out) {
        records.commit(out + count * PelluxRecordSink::recordSize);
        state.records += quint64(count);
    }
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

qsizetype parseEvent(const uchar *e, qsizetype avail, PelluxRecordSink &records,
                     PelluxParseState &state, quint64 pos)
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
        uchar *out = records.prepare(1);
        writePelluxRecord(out, timeUs, eventId, double(value));
        records.commit(out + PelluxRecordSink::recordSize);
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
    const qsizetype capacity = std::max(bytes, qsizetype(64 * 1024));
    std::unique_ptr<uchar[]> grown(new uchar[size_t(capacity)]);
    if (m_buffer.size > 0)
        std::memcpy(grown.get(), m_buffer.data.get(), size_t(m_buffer.size));
    m_buffer.data = std::move(grown);
    m_buffer.capacity = capacity;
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

qsizetype parsePelluxEntries(const uchar *data, qsizetype length, PelluxRecordSink &records,
                             PelluxParseState &state)
{
    state.stop = PelluxStop::None;
    qsizetype p = 0;
    // The block's CRC is continued over runs of whole entries rather than entry by entry.
    qsizetype crcFrom = 0;
    auto foldCrc = [&](qsizetype to) {
        if (to > crcFrom) {
            state.crc = quint32(crc32_z(state.crc, data + crcFrom, size_t(to - crcFrom)));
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
            size = parseGroupDefinition(e, avail, state, pos);
            break;
        case PelluxKind::DeltaFrame:
        case PelluxKind::AbsoluteFrame:
            size = parseFrame(e, avail, records, state, pos);
            break;
        case PelluxKind::Event:
            size = parseEvent(e, avail, records, state, pos);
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
        if (state.stop == PelluxStop::None && !records.spillIfFull())
            state.stop = PelluxStop::OutputFailed;
    }
    foldCrc(p);
    state.bodyOffset += quint64(p);
    return p;
}
