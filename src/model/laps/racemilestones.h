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

// The text a milestone is shown with: "Out Lap", "In Lap" or "Lap n" for a lap start (empty for
// lap 0 and below), "Sector n" for the start of a numbered sector (n its group index + 1), and
// empty for everything else, including a sector without a number.
QString milestoneName(const RaceMilestoneInformation &milestone);

// Index of the first milestone at `from` or later of `type` in `groupType`; the group type
// `invalid` matches every group. -1 when there is none.
qsizetype findMilestone(const RaceMilestoneList &milestones, qsizetype from, RaceMilestoneType type,
                        MilestoneGroupType groupType);

// The lap start numbered `n` (from 0) in list order; nothing when there are n or fewer lap
// starts, or n is negative.
std::optional<RaceMilestoneInformation> lapStartMilestone(const RaceMilestoneList &milestones,
                                                          qsizetype n);

// Copies of the milestones, in list order, whose X range holds x, both ends included.
RaceMilestoneList milestonesAtX(const RaceMilestoneList &milestones, LogXValue x);

// Every milestone ends where the next one of the same type and group type starts (of any group
// when its own group type is `invalid`), the last of each kind at the end of the log; the
// duration is the end time minus the start time.
void finishMilestones(RaceMilestoneList &milestones, const LogEnd &end);

// The first lap start opens the out lap, the last lap start after it the in lap; the others are
// normal laps.
void assignLapKinds(RaceMilestoneList &milestones);
