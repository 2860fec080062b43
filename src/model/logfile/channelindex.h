#pragma once

#include "channels/torvakid.h"

#include <QList>
#include <QtGlobal>

#include <memory>
#include <span>
#include <vector>

// Where every channel's records lie in a time-ordered log, as record numbers in time order.
//
// It is built in two passes, counting and then filling, so it takes exactly four bytes per
// record plus a little per channel, whatever the number of channels and however the times are
// spread; the neighbours of a time are then a binary search inside one channel's records.
class ChannelIndex
{
public:
    // Counting pass: one call per record. False, with nothing counted, once more than
    // `maxChannels` distinct ids have been seen.
    bool count(quint32 id, int maxChannels)
    {
        int slot = find(id);
        if (slot < 0) {
            if (int(m_ids.size()) >= maxChannels)
                return false;
            slot = insert(id);
        }
        ++m_next[size_t(slot)];
        return true;
    }

    // Between the passes: orders the channels by id and reserves the positions.
    void prepare();

    // Filling pass: the records counted, in time order, each with its number.
    void add(quint32 id, quint32 recordNumber)
    {
        const int slot = find(id);
        if (slot >= 0 && m_next[size_t(slot)] < m_start[size_t(slot) + 1])
            m_positions[size_t(m_next[size_t(slot)]++)] = recordNumber;
    }

    // The channel's record numbers in time order; empty for a channel the log does not hold.
    std::span<const quint32> records(quint32 id) const;
    // Ascending.
    const QList<TorvakId> &ids() const { return m_sortedIds; }
    int channelCount() const { return int(m_ids.size()); }
    qint64 memoryBytes() const;
    void clear();

private:
    int find(quint32 id) const
    {
        if (m_keys.empty())
            return -1;
        for (size_t i = hash(id) & m_mask;; i = (i + 1) & m_mask) {
            const int slot = m_slots[i];
            if (slot < 0)
                return -1;
            if (m_keys[i] == id)
                return slot;
        }
    }
    static size_t hash(quint32 id) { return size_t((id * 0x9E3779B1u) ^ (id >> 15)); }
    int insert(quint32 id);
    void rehash(size_t capacity);

    // Open addressing: m_slots[i] < 0 marks a free place.
    std::vector<quint32> m_keys;
    std::vector<int> m_slots;
    size_t m_mask = 0;
    std::vector<quint32> m_ids;  // per slot
    std::vector<qint64> m_start; // per slot + 1: where its positions begin
    std::vector<qint64> m_next;  // per slot: the count, then the filling cursor
    // Not value-initialised: the filling pass writes every entry it will read.
    std::unique_ptr<quint32[]> m_positions;
    qint64 m_positionCount = 0;
    QList<TorvakId> m_sortedIds;
};
