/*
 * Searches a milestone list and fills in what follows from the order of its entries. The list has
 * to be in driving order with its starts already set, because ends, durations and lap kinds are
 * all derived from which entry comes later. The two passes that change the list write different
 * fields, so neither depends on the other having run.
 */
#include "laps/racemilestones.h"

#include <QHash>

#include <algorithm>

qsizetype findMilestone(const RaceMilestoneList &milestones, qsizetype from, RaceMilestoneType type,
                        MilestoneGroupType groupType)
{
    // A negative start searches from the front; one past the end finds nothing.
    for (qsizetype i = std::max<qsizetype>(from, 0); i < milestones.size(); ++i) {
        const RaceMilestoneInformation &m = milestones[i];
        if (m.type == type &&
            (groupType == MilestoneGroupType::invalid || m.groupType == groupType))
            return i;
    }
    return -1;
}

std::optional<RaceMilestoneInformation> lapStartMilestone(const RaceMilestoneList &milestones,
                                                          qsizetype n)
{
    if (n < 0)
        return std::nullopt;
    for (const RaceMilestoneInformation &m : milestones) {
        // The count drops only at lap starts, since && skips the decrement for other types: for n
        // = 1 the first lap start lowers it to 0 and the second is returned.
        if (m.type == RaceMilestoneType::lapStart && n-- == 0)
            return m;
    }
    return std::nullopt;
}

void finishMilestones(RaceMilestoneList &milestones, const LogEnd &end)
{
    // Walking backwards, the next start of every kind is known when a milestone is reached, so
    // the list is finished in one pass rather than by a search from each milestone.
    struct Start
    {
        double x, time, distance;
    };
    QHash<quint64, Start> nextOfTypeAndGroup;
    QHash<qint32, Start> nextOfType;
    const auto key = [](const RaceMilestoneInformation &m) {
        // Type in the upper 32 bits, group type in the lower; going through quint32 keeps a
        // negative value from spreading into the other half.
        return quint64(quint32(m.type)) << 32 | quint32(m.groupType);
    };
    for (qsizetype i = milestones.size() - 1; i >= 0; --i) {
        RaceMilestoneInformation &m = milestones[i];
        std::optional<Start> next;
        if (m.groupType == MilestoneGroupType::invalid) {
            if (const auto it = nextOfType.constFind(qint32(m.type)); it != nextOfType.cend())
                next = *it;
        } else if (const auto it = nextOfTypeAndGroup.constFind(key(m));
                   it != nextOfTypeAndGroup.cend()) {
            next = *it;
        }
        const Start own{m.startX, m.startTime, m.startDistance};
        m.endX = next ? next->x : end.x;
        m.endTime = next ? next->time : end.time;
        m.endDistance = next ? next->distance : end.distance;
        // With lap starts at 0, 60 and 130 s and the log's end at 150 s, the durations are 60, 70
        // and 20 s.
        m.duration = m.endTime - m.startTime;
        // Stored only after the lookup, or the milestone would find itself and last no time.
        // Replacing the older entry keeps the nearest later start.
        nextOfTypeAndGroup.insert(key(m), own);
        nextOfType.insert(qint32(m.type), own);
    }
}

void assignLapKinds(RaceMilestoneList &milestones)
{
    const qsizetype first =
        findMilestone(milestones, 0, RaceMilestoneType::lapStart, MilestoneGroupType::invalid);
    if (first < 0)
        return;
    milestones[first].lapType = MilestoneLapType::out;
    // Stops short of the first lap start, so a lone one stays the out lap.
    for (qsizetype i = milestones.size() - 1; i > first; --i) {
        if (milestones[i].type == RaceMilestoneType::lapStart) {
            milestones[i].lapType = MilestoneLapType::in;
            return;
        }
    }
}
