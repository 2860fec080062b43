#pragma once

#include "logdata/logxvalue.h"
#include "logdata/racemilestoneinformation.h"

#include <QString>

#include <optional>

// Operations on a list of race milestones that the lap analysis, the cursor read-out, the lap
// overlays and the split times share.

// Where the log ends, on each of its axes, offsets included.
struct LogEnd
{
    LogXValue x = 0;
    LogXValue time = 0;     // µs
    LogXValue distance = 0; // m
};

// Index of the first milestone at `from` or later of `type` in `groupType`; the group type
// `invalid` matches every group. -1 when there is none.
qsizetype findMilestone(const RaceMilestoneList &milestones, qsizetype from, RaceMilestoneType type,
                        MilestoneGroupType groupType);

// The lap start numbered `n` (from 0) in list order; nothing when there are n or fewer lap
// starts, or n is negative.
std::optional<RaceMilestoneInformation> lapStartMilestone(const RaceMilestoneList &milestones,
                                                          qsizetype n);

// Every milestone ends where the next one of the same type and group type starts (of any group
// when its own group type is `invalid`), the last of each kind at the end of the log; the
// duration is the end time minus the start time.
void finishMilestones(RaceMilestoneList &milestones, const LogEnd &end);

// The first lap start opens the out lap, the last lap start after it the in lap; the others are
// normal laps.
void assignLapKinds(RaceMilestoneList &milestones);
