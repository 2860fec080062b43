#pragma once

#include "laps/racemilestones.h"
#include "laps/sectorgroup.h"
#include "logdata/carpathcoordinate.h"
#include "logdata/logxvalue.h"
#include "logdata/racemilestoneinformation.h"
#include "tracks/trackfile.h"

#include <QList>

#include <functional>
#include <optional>

// What one way of finding milestones publishes: the sector groups first, then the finished
// milestones, whose group indices refer to those groups.
struct MilestoneSourceResult
{
    SectorGroupList sectorGroups;
    RaceMilestoneList raceMilestones;
};

// How a log time lands on the owner's axes, without offsets: its X by the axis mode in effect
// and the distance travelled up to it. The data model provides both.
struct LogAxes
{
    std::function<LogXValue(double time)> timeToX;
    std::function<double(double time)> distanceAtTime;

    bool isValid() const { return timeToX && distanceAtTime; }
};

// Places milestones that a log time marks (events, beacons) with the log's offsets.
struct MilestonePlacement
{
    LogAxes axes;
    LogXValue timeOffsetUS = 0;
    LogXValue distanceOffsetM = 0;
    LogXValue offsetX = 0;

    // The start of `milestone` at log time t (µs, as the log stores it). The distance is the
    // distance travelled up to t plus the distance offset: the X value with its offset is not
    // handed to the conversion, which would count a lap's offset twice.
    void placeStart(RaceMilestoneInformation &milestone, double t) const
    {
        milestone.startTime = t + timeOffsetUS;
        milestone.startX = axes.timeToX(t) + offsetX;
        milestone.startDistance = axes.distanceAtTime(t) + distanceOffsetM;
    }
};

// The car path as the track source reads it: per sample its X, time and distance (offsets
// included) and its position; the lists are parallel.
struct CarPathSamples
{
    CarPathTemporalCoordinates x;
    CarPathTemporalCoordinates time;
    CarPathTemporalCoordinates distance;
    CarPathSpatialCoordinates positions;
};

class RaceMilestoneGenerator;

// The milestones where the car path crosses the track's lines. Nothing when it has nothing to
// publish.
using TrackMilestoneSource = std::function<std::optional<MilestoneSourceResult>(
    const CarPathSamples &path, const TrackMapInformation &track, const LogEnd &end)>;

// The milestones of drag-race distance marks among the log's events, read through the
// generator (its event loader, log, placement and end of log). Nothing when the log has no mark.
using DragMilestoneSource =
    std::function<std::optional<MilestoneSourceResult>(const RaceMilestoneGenerator &generator)>;
