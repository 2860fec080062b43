#pragma once

#include "logfile/mappedfile.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QtEndian>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

// The entries of a foreign-format ("TVLOG1.0") body and the state of reading them.
//
// A decompressed body is a run of entries without gaps. The first byte of each is its kind byte:
// the kind is the byte shifted right by 3; bit 0 is the zero-run flag of group frames. Every
// multi-byte field is little-endian. Timestamps in the file count nanoseconds.

namespace PelluxKind {
enum : quint8 {
    GroupDefinition = 0,
    DeltaFrame = 1,
    AbsoluteFrame = 2,
    Event = 3,
    Metadata = 4,
    Checksum = 5,
};
} // namespace PelluxKind

struct PelluxChannel
{
    quint32 id = 0;
    quint8 decimals = 0;
    QString name;
    QString units;
};

// What writing the records of one group definition needs: the channel ids and the divisors of
// their values. Never changed once made, so records can be written for it on any thread, also
// after its group has been defined again.
struct PelluxLayout
{
    quint64 definition = 0; // counts the group definitions of a conversion: one per layout
    std::vector<quint32> ids;
    std::vector<double> divisors; // 10^decimals
};

struct PelluxGroup
{
    quint32 id = 0;
    quint32 interval = 0;      // nominal frame interval, 0.1 ms
    quint64 lastTimestamp = 0; // ns; 0 while the group has no reference for delta frames
    std::vector<PelluxChannel> channels;
    std::shared_ptr<const PelluxLayout> layout;
    std::vector<qint32> raw; // running raw values, 0 when the group is (re)defined
    // Walking: the walk that listed the layout last, and where in its list.
    quint64 walk = std::numeric_limits<quint64>::max();
    quint32 slot = 0;
};

// Nodes stay put when the table grows, so a group found for a frame stays valid while it is read.
using PelluxGroupTable = std::unordered_map<quint32, PelluxGroup>;

// A channel as the converted log's header lists it.
struct PelluxChannelInfo
{
    quint32 id = 0;
    QString name;
    QString units;
};

// The outcome of reading one field: more bytes may yet complete an incomplete field, while an
// invalid one stays invalid whatever follows.
enum class PelluxRead { Complete, Incomplete, Invalid };

// Why a parse pass ended before the end of its data.
enum class PelluxStop {
    None,         // every byte was consumed
    Incomplete,   // the next entry runs past the data; more data may complete it
    Damaged,      // the next entry can never be converted; nothing after it is read
    OutputFailed, // the records could not be handed on
    Limit,        // the next entry would take the records past the conversion's budget
};

// A byte buffer handed between the threads of a conversion, in huge pages where it is large
// enough: the threads that fill the records would otherwise spend as long taking the fresh
// memory's pages one by one as writing into them.
struct PelluxBytes
{
    HugePageArray<uchar> data;
    qsizetype size = 0;
    qsizetype capacity = 0;
};

// Grows a buffer of 18-byte records. A parse pass calls spillIfFull() after each entry, so a sink
// with a spill function hands its records on long before a frame-heavy pass fills memory.
class PelluxRecordSink
{
public:
    static constexpr qsizetype recordSize = 18;

    // Room for `records` more records; valid until the next prepare() or spill.
    uchar *prepare(qsizetype records)
    {
        if (m_buffer.size + records * recordSize > m_buffer.capacity)
            reserve(std::max(m_buffer.size + records * recordSize, 2 * m_buffer.capacity));
        return m_buffer.data.get() + m_buffer.size;
    }
    // Keeps what was written into the prepared room up to `end`.
    void commit(const uchar *end) { m_buffer.size = end - m_buffer.data.get(); }
    // Capacity for `bytes` of records in all, so that a sink filled to a known size never copies.
    void reserve(qsizetype bytes);

    const uchar *data() const { return m_buffer.data.get(); }
    qsizetype size() const { return m_buffer.size; }
    void clear() { m_buffer.size = 0; }
    // Hands the records over with their buffer and continues in `empty` (its size is ignored).
    PelluxBytes exchange(PelluxBytes empty)
    {
        empty.size = 0;
        return std::exchange(m_buffer, std::move(empty));
    }

    // `spill` is called once the sink holds at least `threshold` bytes; it returns false when
    // the records could not be written.
    void setSpill(qsizetype threshold, std::function<bool()> spill)
    {
        m_threshold = threshold;
        m_spill = std::move(spill);
    }
    void setSpillThreshold(qsizetype threshold) { m_threshold = threshold; }
    bool spillIfFull() { return m_buffer.size < m_threshold || !m_spill || m_spill(); }

private:
    PelluxBytes m_buffer;
    qsizetype m_threshold = std::numeric_limits<qsizetype>::max();
    std::function<bool()> m_spill;
};

// Everything one conversion carries from one parse pass to the next.
struct PelluxParseState
{
    PelluxGroupTable groups;
    quint32 crc = 0;                   // CRC-32 of the current block so far (0: empty block)
    quint64 blockLength = 0;           // bytes in the current block
    QByteArray blockStart;             // its first bytes, for the report of a mismatch
    std::optional<quint64> timeOrigin; // ns: the first non-zero frame or event timestamp
    quint64 bodyOffset = 0;            // where the next pass's data starts in the decompressed body
    // No data follows the next pass: an entry it cannot complete is reported.
    bool endOfData = false;
    PelluxStop stop = PelluxStop::None;

    // Every channel of every group defined so far, each id once, with the name and units of its
    // first definition, in that order: what the converted log's header lists.
    std::vector<PelluxChannelInfo> channelInfo;
    QSet<quint32> listedChannels;

    // Warn-once sets; they belong to one conversion, so each file reports its own findings.
    QSet<quint32> warnedZeroTimestamp;
    QSet<quint32> warnedNoReference;
    bool warnedTimeRange = false;
    // Samples whose time lies 2^40 µs or more after the origin: a record cannot hold them.
    quint64 skippedRecords = 0;

    // Records (written or skipped) the conversion may still produce: a frame or event that would
    // take more stops the pass with PelluxStop::Limit, so a small file cannot expand without end.
    quint64 recordBudget = std::numeric_limits<quint64>::max();
    quint64 records = 0; // records written
    // Channels of all groups in the table; a definition that would take them, or the channels
    // listed, past this is damage, so that group definitions cannot claim any amount of memory.
    qsizetype channelBudget = std::numeric_limits<qsizetype>::max();
    qsizetype liveChannels = 0;
    quint64 definitions = 0; // group definitions converted so far

    std::vector<quint32> values; // scratch for one frame's values
};

// Reads one varint of at most five bytes into 32 bits (of a fifth byte only the low four payload
// bits count). The position advances over every byte read, also when the result is not Complete.
PelluxRead readPelluxVarint(const uchar *data, qsizetype length, qsizetype &position,
                            quint32 &value);

// The signed number a zigzag-coded varint stands for: 0, 1, 2, 3, 4 -> 0, -1, 1, -2, 2.
inline qint32 pelluxZigzag(quint32 u)
{
    return qint32((u >> 1) ^ (0u - (u & 1u)));
}

// Reads `count` varints (still zigzag-coded) into `values`, directly or zero-run coded (0x00 c
// stands for c zero bytes). On Complete the position lies just after the value bytes; a zero
// run that expands past the last needed varint is consumed whole.
PelluxRead decodePelluxValues(const uchar *data, qsizetype length, qsizetype &position,
                              bool zeroRun, qsizetype count, quint32 *values);

// Converts every complete entry at the start of `data`, appending records to `records`, and
// returns the number of bytes consumed: the offset of the first entry not converted. Why it
// stopped there is left in state.stop; after Damaged the state is not fit for further passes.
qsizetype parsePelluxEntries(const uchar *data, qsizetype length, PelluxRecordSink &records,
                             PelluxParseState &state);

// One frame or event that a walk (below) converted, for its records to be written later.
struct PelluxJob
{
    quint64 timeUs = 0;
    qsizetype at = 0; // frames: where the values start, counted from the walk's base
    quint32 id = 0;   // frames: the slot of the group's layout in the walk; events: the event id
    quint32 size = 0; // frames: the bytes of the values; events: the value
    quint8 kind = 0;  // PelluxKind::DeltaFrame, AbsoluteFrame or Event
    bool zeroRun = false;
    bool write = false; // frames: records are written; not when their time is left out
};

// What walking a stretch of the body collects: every frame and event in order, the layouts of
// the groups they belong to and the definitions replaced on the way. The values of the frames
// are checked but not applied, so that stretches can be written out on several threads once
// the running values at the start of each are known (see writePelluxWalk).
struct PelluxWalk
{
    quint64 number = 0;          // tells walks apart; a conversion numbers them
    const uchar *base = nullptr; // the data that the jobs' offsets count from
    std::vector<PelluxJob> jobs;
    std::vector<std::shared_ptr<const PelluxLayout>> layouts; // the jobs' slots
    std::vector<quint64> retired; // definitions replaced: their running values are not needed
    qsizetype records = 0;        // records the jobs write
    // A walk call returns after the entry that takes the records or the jobs to this.
    qsizetype full = std::numeric_limits<qsizetype>::max();

    bool isFull() const { return records >= full || qsizetype(jobs.size()) >= full; }
};

// What writing a walk's records leaves before the running values at its start are known: for
// each layout in walk.layouts, the running value of each channel at the end of the walk, counted
// from 0 while the channel has not been set outright (by a non-zero value of an absolute frame),
// and the job at which it first was (the walk's job count when it never was). Until then its
// records hold their value relative to the start: finishPelluxWalk makes them whole.
struct PelluxWalkValues
{
    std::vector<std::vector<qint32>> raw;
    std::vector<std::vector<quint32>> setAt;
    quint32 never = 0; // the walk's job count
};

// Converts entries like parsePelluxEntries, with the same checks, warnings, state and stops,
// but a frame's values are only checked: each frame and event becomes a job in `walk`. Returns
// the bytes consumed; it returns early, with state.stop None, once the walk is full.
qsizetype walkPelluxEntries(const uchar *data, qsizetype length, PelluxWalk &walk,
                            PelluxParseState &state);

// Writes the walk's records to `out` (room for walk.records of them) as far as they do not
// depend on the running values at the start of the walk.
void writePelluxWalk(const PelluxWalk &walk, uchar *out, PelluxWalkValues &values);
// Carries the running values of the layout in `slot` from the start of the walk (`running`) to
// its end.
void carryPelluxValues(const PelluxWalkValues &values, size_t slot, std::vector<qint32> &running);
// Completes the records that writePelluxWalk left relative to the start, given the running
// values `start` of each layout at the start of the walk.
void finishPelluxWalk(const PelluxWalk &walk, const PelluxWalkValues &values,
                      const std::vector<std::vector<qint32>> &start, uchar *out);

// Encodes one 18-byte record: 0xAA, the timestamp in 40 bits, the channel id, the value, all
// little-endian. False, with nothing written, for a time at or beyond 2^40 µs.
inline bool writePelluxRecord(uchar *record, quint64 timestampUs, quint32 channelId, double value)
{
    if (timestampUs >= (quint64(1) << 40))
        return false;
    record[0] = 0xAA;
    // Eight bytes of which the top three are zero; the id overwrites them next.
    qToLittleEndian<quint64>(timestampUs, record + 1);
    qToLittleEndian<quint32>(channelId, record + 6);
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    qToLittleEndian<quint64>(bits, record + 10);
    return true;
}
