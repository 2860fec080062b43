#pragma once

#include "logdata/racemilestoneinformation.h"

#include <QList>

// The lap starts among a log's milestones, in their order: one per lap, out and in laps
// included. The pointers point into `milestones`, which must outlive them.
inline QList<const RaceMilestoneInformation *> lapStarts(const RaceMilestoneList &milestones)
{
    QList<const RaceMilestoneInformation *> laps;
    for (const RaceMilestoneInformation &m : milestones) {
        if (m.type == RaceMilestoneType::lapStart)
            laps.append(&m);
    }
    return laps;
}
