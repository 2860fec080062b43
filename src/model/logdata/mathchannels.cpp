/*
 * Holds computed samples per channel and answers two kinds of read: the neighbours of one time,
 * and a merged walk over several channels. beginSweep places one cursor per channel, and each
 * nextSweepSample call then takes the earliest sample among them. Both reads use binary search, so
 * a channel's samples must ascend in x.
 */
#include "logdata/mathchannels.h"

#include <algorithm>
#include <cmath>

namespace {

bool earlierThan(double time, const SimpleResult &sample)
{
    return time < sample.x;
}

} // namespace

MathChannels::MathChannels(QObject *parent) : QObject(parent) {}

void MathChannels::setValues(const ChannelIDToSimpleResults &values)
{
    m_values = values;
}

MathChannels::Neighbours MathChannels::samplesAround(TorvakId id, double time) const
{
    Neighbours around;
    // A NaN time lies nowhere: without this every series would look wholly before it.
    if (std::isnan(time))
        return around;
    const auto found = m_values.constFind(id);
    if (found == m_values.cend())
        return around;
    const QList<SimpleResult> &samples = *found;
    // For samples at 2, 5, 5 and 9 and time 5, `next` is 9 and `previous` the second 5.
    const auto next = std::upper_bound(samples.cbegin(), samples.cend(), time, earlierThan);
    if (next != samples.cend())
        around.next = *next;
    if (next != samples.cbegin())
        around.previous = *(next - 1);
    return around;
}

void MathChannels::beginSweep(QList<TorvakId> ids, double from, double to)
{
    m_cursors.clear();
    m_sweepValues = m_values;
    m_sweepEnd = to;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (TorvakId id : std::as_const(ids)) {
        // Looked up as const so that the shared map does not detach and copy its data.
        const auto found = std::as_const(m_sweepValues).find(id);
        if (found == m_sweepValues.cend())
            continue;
        const SimpleResult *begin = found->constData();
        const SimpleResult *end = begin + found->size();
        const SimpleResult *later = std::upper_bound(begin, end, from, earlierThan);
        if (later == end)
            continue; // nothing after `from`
        // With samples at 2, 5 and 9, `from` 6 starts at 5 and `from` 1 starts at 2.
        m_cursors.push_back({id, later == begin ? begin : later - 1, end});
    }
}

std::optional<ChannelSample> MathChannels::nextSweepSample()
{
    Cursor *earliest = nullptr;
    for (Cursor &c : m_cursors) {
        if (c.current != c.end && (!earliest || c.current->x < earliest->current->x))
            earliest = &c;
    }
    // No cursor moves here, so later calls also return nothing until a new sweep begins.
    if (!earliest || earliest->current->x > m_sweepEnd || earliest->id == TorvakId())
        return std::nullopt;
    return ChannelSample{earliest->id, *earliest->current++};
}
