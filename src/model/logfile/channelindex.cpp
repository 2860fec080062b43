/*
 * Builds the per-channel lists of record numbers as one flat array, cut into ranges by a table of
 * running totals. Slices count first, prepare() turns their counts into write positions, and the
 * slices then file their records; records() gives complete ranges only after that last pass. The
 * slot table under both the index and its slices finds ids by linear probing.
 */
#include "logfile/channelindex.h"

#include <algorithm>

// The id must not be in the table yet: nothing here looks for it, and a second insert would give
// it a second slot.
int ChannelIndex::SlotTable::insert(quint32 id)
{
    // At most half the places are filled, so every probe meets a free one and ends. The 33rd id
    // makes 66 > 64 and doubles the table to 128; sizes stay powers of two, as the mask needs.
    if ((m_ids.size() + 1) * 2 > m_keys.size())
        rehash(std::max<size_t>(64, m_keys.size() * 2));
    const int slot = int(m_ids.size());
    m_ids.push_back(id);
    size_t i = hash(id) & m_mask;
    while (m_slots[i] >= 0)
        i = (i + 1) & m_mask;
    m_keys[i] = id;
    m_slots[i] = slot;
    return slot;
}

void ChannelIndex::SlotTable::rehash(size_t capacity)
{
    m_keys.assign(capacity, 0);
    m_slots.assign(capacity, -1);
    m_mask = capacity - 1;
    for (size_t slot = 0; slot < m_ids.size(); ++slot) {
        size_t i = hash(m_ids[slot]) & m_mask;
        while (m_slots[i] >= 0)
            i = (i + 1) & m_mask;
        m_keys[i] = m_ids[slot];
        m_slots[i] = int(slot);
    }
}

qint64 ChannelIndex::SlotTable::memoryBytes() const
{
    return qint64(m_keys.capacity() * sizeof(quint32) + m_slots.capacity() * sizeof(int) +
                  m_ids.capacity() * sizeof(quint32));
}

bool ChannelIndex::prepare(std::span<Slice> slices, int maxChannels)
{
    clear();
    std::vector<quint32> ids;
    for (const Slice &slice : slices)
        ids.insert(ids.end(), slice.m_table.ids().begin(), slice.m_table.ids().end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (qsizetype(ids.size()) > maxChannels)
        return false;
    // Slots are numbered in id order, so a channel's slot is also its place in ids().
    for (quint32 id : ids)
        m_table.insert(id);

    // Counts go one place up, so that the running sum yields starts: counts 3 and 2 give 0, 3, 2,
    // then 0, 3, 5.
    std::vector<qint64> next(ids.size() + 1, 0);
    for (const Slice &slice : slices) {
        const std::vector<quint32> &local = slice.m_table.ids();
        for (size_t l = 0; l < local.size(); ++l)
            next[size_t(m_table.find(local[l])) + 1] += slice.m_next[l];
    }
    for (size_t g = 1; g < next.size(); ++g)
        next[g] += next[g - 1];
    m_start = next;
    m_positionCount = m_start.back();
    // In huge pages: the threads that file the records would otherwise stop at a fault on
    // every fresh page.
    m_positions = makeHugePageArray<quint32>(size_t(m_positionCount));

    // Each slice files its records after those of the slices before it.
    for (Slice &slice : slices) {
        const std::vector<quint32> &local = slice.m_table.ids();
        for (size_t l = 0; l < local.size(); ++l) {
            // A channel starting at 3 with counts 2 and 1 in two slices gives them 3 and 5, so
            // their ranges never overlap.
            qint64 &at = next[size_t(m_table.find(local[l]))];
            const qint64 count = slice.m_next[l];
            slice.m_next[l] = at;
            at += count;
        }
        slice.m_positions = m_positions.get();
    }

    m_sortedIds.reserve(qsizetype(ids.size()));
    for (quint32 id : ids)
        m_sortedIds.append(TorvakId(id));
    return true;
}

std::span<const quint32> ChannelIndex::records(quint32 id) const
{
    const int slot = m_table.find(id);
    if (slot < 0 || m_start.size() <= size_t(slot) + 1)
        return {};
    const qint64 begin = m_start[size_t(slot)];
    return {m_positions.get() + begin, size_t(m_start[size_t(slot) + 1] - begin)};
}

qint64 ChannelIndex::memoryBytes() const
{
    return m_table.memoryBytes() + qint64(m_start.capacity() * sizeof(qint64)) +
           m_positionCount * qint64(sizeof(quint32)) +
           m_sortedIds.capacity() * qint64(sizeof(TorvakId));
}

void ChannelIndex::clear()
{
    *this = ChannelIndex();
}
