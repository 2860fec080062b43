#pragma once

#include "channels/torvakid.h"

#include <QList>

#include <vector>

// A fixed set of channel ids for membership tests once per record of a walk: an open-addressed
// table of raw ids, at most a quarter full, so that a test is a multiply, a shift and, for
// nearly every record, one comparison.
class ChannelIdSet
{
public:
    ChannelIdSet() : ChannelIdSet(QList<TorvakId>()) {}
    explicit ChannelIdSet(const QList<TorvakId> &ids);

    bool contains(quint32 raw) const
    {
        for (quint32 slot = (raw * 0x9E3779B1u) >> m_shift;; slot = (slot + 1) & m_mask) {
            const quint32 k = m_slots[slot];
            if (k == raw)
                return raw != m_empty;
            if (k == m_empty)
                return false;
        }
    }
    bool isEmpty() const { return m_size == 0; }
    qsizetype size() const { return m_size; }

private:
    std::vector<quint32> m_slots;
    quint32 m_empty = 0; // a value that is not in the set marks a free slot
    quint32 m_mask = 0;
    int m_shift = 0;
    qsizetype m_size = 0;
};
