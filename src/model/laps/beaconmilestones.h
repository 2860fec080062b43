#pragma once

#include "laps/milestonesource.h"

#include <optional>

class LogFile;

// Laps and sectors from the log's lap beacon and split beacon events, for a log without a usable
// track: every beacon starts a sector, a lap beacon a lap as well.
namespace BeaconMilestones {

constexpr quint32 lapBeaconId = 0x21010a82;
constexpr quint32 splitBeaconId = 0x21010a83;
// A beacon of the same kind within this many µs of the one before is the same crossing seen
// twice (a receiver that triggers again on a reflection): no lap or sector is that short.
constexpr double retriggerUs = 1e6;

// The finished laps and sectors of an open log with the two sector groups that name them;
// nothing when the log has no beacon event. The sectors group names every sector a lap from
// lap 1 on reaches. The out lap (from the log's start to the first lap beacon) takes the numbers
// of the last sectors of a lap, counting down from its last split, a lap having the sectors most
// laps between two lap beacons have (lap 1's so far when there is none); out lap sectors beyond
// a lap's first sector stay unnumbered.
std::optional<MilestoneSourceResult>
generate(const LogFile &log, const MilestonePlacement &placement, const LogEnd &end);

} // namespace BeaconMilestones
