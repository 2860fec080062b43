#include "logfile/channelindex.h"

#include <algorithm>
#include <numeric>

int ChannelIndex::insert(quint32 id)
{
    if ((m_ids.size() + 1) * 2 > m_keys.size())
        rehash(std::max<size_t>(64, m_keys.size() * 2));
    const int slot = int(m_ids.size());
    m_ids.push_back(id);
    m_next.push_back(0);
    size_t i = hash(id) & m_mask;
    while (m_slots[i] >= 0)
        i = (i + 1) & m_mask;
    m_keys[i] = id;
    m_slots[i] = slot;
    return slot;
}

void ChannelIndex::rehash(size_t capacity)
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

void ChannelIndex::prepare()
{
    // Slots are renumbered in id order, so a channel's slot is also its place in ids().
    std::vector<int> order(m_ids.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [this](int a, int b) { return m_ids[size_t(a)] < m_ids[size_t(b)]; });
    std::vector<int> rank(m_ids.size());
    for (size_t r = 0; r < order.size(); ++r)
        rank[size_t(order[r])] = int(r);

    std::vector<quint32> ids(m_ids.size());
    m_start.assign(m_ids.size() + 1, 0);
    for (size_t slot = 0; slot < m_ids.size(); ++slot) {
        ids[size_t(rank[slot])] = m_ids[slot];
        m_start[size_t(rank[slot]) + 1] = m_next[slot];
    }
    m_ids.swap(ids);
    for (int &slot : m_slots) {
        if (slot >= 0)
            slot = rank[size_t(slot)];
    }
    std::partial_sum(m_start.begin(), m_start.end(), m_start.begin());
    m_next.assign(m_start.begin(), m_start.end() - 1);
    m_positionCount = m_start.back();
    m_positions.reset(new quint32[size_t(m_positionCount)]);

    m_sortedIds.clear();
    m_sortedIds.reserve(qsizetype(m_ids.size()));
    for (quint32 id : m_ids)
        m_sortedIds.append(TorvakId(id));
}

std::span<const quint32> ChannelIndex::records(quint32 id) const
{
    const int slot = find(id);
    if (slot < 0 || m_start.size() <= size_t(slot) + 1)
        return {};
    // Only what the filling pass reached: a sweep that stopped early leaves the rest unfilled.
    const qint64 begin = m_start[size_t(slot)];
    return {m_positions.get() + begin, size_t(m_next[size_t(slot)] - begin)};
}

qint64 ChannelIndex::memoryBytes() const
{
    return qint64(m_keys.capacity() * sizeof(quint32) + m_slots.capacity() * sizeof(int) +
                  m_ids.capacity() * sizeof(quint32) + m_start.capacity() * sizeof(qint64) +
                  m_next.capacity() * sizeof(qint64) + size_t(m_positionCount) * sizeof(quint32)) +
           m_sortedIds.capacity() * qint64(sizeof(TorvakId));
}

void ChannelIndex::clear()
{
    *this = ChannelIndex();
}
