/*
 * Builds the table once from sorted ids without duplicates; contains() must probe it with the same
 * hash and step.
 */
#include "logdata/channelidset.h"

#include <algorithm>

ChannelIdSet::ChannelIdSet(const QList<TorvakId> &ids)
{
    std::vector<quint32> raw;
    raw.reserve(size_t(ids.size()));
    for (TorvakId id : ids)
        raw.push_back(id.raw());
    std::sort(raw.begin(), raw.end());
    raw.erase(std::unique(raw.begin(), raw.end()), raw.end());
    m_size = qsizetype(raw.size());
    // The marker: the largest value the set does not hold.
    m_empty = 0xFFFFFFFFu;
    // Walks down from the largest id: with 0xFFFFFFFF and 0xFFFFFFFE held, the marker ends at
    // 0xFFFFFFFD.
    for (auto it = raw.rbegin(); it != raw.rend() && *it == m_empty; ++it)
        --m_empty;

    // Five ids ask for 20 slots, so bits becomes 5 and 32 are made; the free ones end every probe.
    int bits = 2;
    while ((size_t(1) << bits) < 4 * raw.size())
        ++bits;
    m_shift = 32 - bits;
    m_mask = (quint32(1) << bits) - 1;
    m_slots.assign(size_t(1) << bits, m_empty);
    for (quint32 id : raw) {
        quint32 slot = (id * 0x9E3779B1u) >> m_shift;
        while (m_slots[slot] != m_empty)
            slot = (slot + 1) & m_mask;
        m_slots[slot] = id;
    }
}
