#pragma once

#include "channels/torvakid.h"
#include "logfile/mappedfile.h"

#include <QList>
#include <QtGlobal>

#include <memory>
#include <span>
#include <vector>

// Where every channel's records lie in a time-ordered log, as record numbers in time order.
//
// It is built in two passes over consecutive slices of the records, which may run side by
// side: each slice counts its records per channel in a table of its own, prepare() lays the
// channels out, and each slice then files its records. It takes exactly four bytes per record
// plus a little per channel, whatever the number of channels and however the times are
// spread; the neighbours of a time are then a binary search inside one channel's records.
class ChannelIndex
{
    // Channel id to a dense slot number, by open addressing; small enough to stay in cache.
    class SlotTable
    {
    public:
        int find(quint32 id) const
        {
            if (m_keys.empty())
                return -1;
            for (size_t i = hash(id) & m_mask;; i = (i + 1) & m_mask) {
                const int slot = m_slots[i];
                if (slot < 0 || m_keys[i] == id)
                    return slot;
            }
        }
        // The new slot, numbered after the ones there are.
        int insert(quint32 id);
        int size() const { return int(m_ids.size()); }
        const std::vector<quint32> &ids() const { return m_ids; }
        qint64 memoryBytes() const;

    private:
        static size_t hash(quint32 id) { return size_t((id * 0x9E3779B1u) ^ (id >> 15)); }
        void rehash(size_t capacity);

        std::vector<quint32> m_keys;
        std::vector<int> m_slots; // < 0: a free place
        size_t m_mask = 0;
        std::vector<quint32> m_ids; // per slot
    };

public:
    // One slice of the records, counted and then filed by one thread.
    class Slice
    {
    public:
        // Counting pass: one call per record. False, with nothing counted, once more than
        // `maxChannels` distinct ids have been seen.
        bool count(quint32 id, int maxChannels)
        {
            int slot = m_table.find(id);
            if (slot < 0) {
                if (m_table.size() >= maxChannels)
                    return false;
                slot = m_table.insert(id);
                m_next.push_back(0);
            }
            ++m_next[size_t(slot)];
            return true;
        }
        // Filling pass, after ChannelIndex::prepare: the records counted, in time order, each
        // with its number.
        void add(quint32 id, quint32 recordNumber)
        {
            const int slot = m_table.find(id);
            if (slot >= 0)
                m_positions[m_next[size_t(slot)]++] = recordNumber;
        }

    private:
        friend class ChannelIndex;
        SlotTable m_table;
        // Per slot: the count, then where its next record number goes.
        std::vector<qint64> m_next;
        quint32 *m_positions = nullptr;
    };

    // Between the passes: orders the channels of all slices (given in record order) by id and
    // reserves the positions. False, with the index left empty, when the slices hold more than
    // `maxChannels` distinct ids together.
    bool prepare(std::span<Slice> slices, int maxChannels);

    // The channel's record numbers in time order; empty for a channel the log does not hold.
    std::span<const quint32> records(quint32 id) const;
    // Ascending.
    const QList<TorvakId> &ids() const { return m_sortedIds; }
    int channelCount() const { return m_table.size(); }
    qint64 memoryBytes() const;
    void clear();

private:
    SlotTable m_table;
    std::vector<qint64> m_start; // per slot + 1: where its positions begin
    // Not value-initialised: the filling pass writes every entry that is read.
    HugePageArray<quint32> m_positions;
    qint64 m_positionCount = 0;
    QList<TorvakId> m_sortedIds;
};
