#pragma once

#include "logdata/logxvalue.h"

#include <QDebug>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QtNumeric>

#include <cmath>

// What starts at a race milestone.
// A lap or sector time in seconds as the whole milliseconds shown for it, cut toward zero as
// timing does, so that a lap reads the same in every view. The seconds come from whole
// microseconds and are taken back to those first: 65.001 s times 1000 is 65000.99999999999 in
// doubles and would read a millisecond short. The caller keeps `seconds` finite and within what
// 64 bits of microseconds hold.
inline qint64 shownMilliseconds(double seconds)
{
    return std::llround(seconds * 1e6) / 1000;
}

enum class RaceMilestoneType : qint32 {
    invalid = 0,
    sectorStart = 1,
    lapStart = 2,
    trackFinish = 3,
    dragDistance = 4,
};

// The kind of lap a lap start opens.
enum class MilestoneLapType : qint32 {
    in = 0,
    out = 1,
    normal = 2,
};

// The kind of group of lines a milestone belongs to.
enum class MilestoneGroupType : qint32 {
    invalid = 0,
    sectors = 1,
    cornersAndStraights = 2,
    trackExtremeties = 3,
    distances = 4,
    beacons = 5,
    userDefined = 6,
};

// One point of a log where a lap, a sector, a corner or straight, or a drag-race distance
// starts, with where it ends. X values, times and distances include the log's offsets.
struct RaceMilestoneInformation
{
    RaceMilestoneType type = RaceMilestoneType::invalid;
    MilestoneLapType lapType = MilestoneLapType::normal;
    qint32 lapIndex = -1;
    MilestoneGroupType groupType = MilestoneGroupType::invalid;
    qint32 groupID = -1;
    qint32 groupIndex = -1;
    double startX = qQNaN();        // X axis units
    double endX = qQNaN();          // X axis units
    double startTime = qQNaN();     // µs
    double endTime = qQNaN();       // µs
    double duration = qQNaN();      // µs
    double startDistance = qQNaN(); // m
    double endDistance = qQNaN();   // m
    QString name;                   // only drag-distance marks carry one

    // Doubles compare as numbers, so a NaN field never equals anything.
    friend bool operator==(const RaceMilestoneInformation &,
                           const RaceMilestoneInformation &) = default;
};

using RaceMilestoneList = QList<RaceMilestoneInformation>;

// Whether two lists hold the same milestones, a NaN field matching a NaN field: what tells a
// list found anew from a change.
bool sameMilestones(const RaceMilestoneList &a, const RaceMilestoneList &b);

// The names of the enumerations' values as the debug form writes them; "unknown (n)" for any
// other number.
QString raceMilestoneTypeText(RaceMilestoneType type);
QString milestoneLapTypeText(MilestoneLapType lapType);
QString milestoneGroupTypeText(MilestoneGroupType groupType);

// One line with the kinds, the indices, the X values cut to whole numbers, the times in seconds
// (of the microseconds cut to whole ones) and the distances; the duration and the name are left
// out. Declared beside the type so that every use of its meta-type sees it.
QDebug operator<<(QDebug debug, const RaceMilestoneInformation &milestone);

// The text a milestone is shown with: "Out Lap", "In Lap" or "Lap n" for a lap start (empty for
// lap 0 and below), "Sector n" for the start of a numbered sector (n its group index + 1), and
// empty for everything else, including a sector without a number.
QString milestoneName(const RaceMilestoneInformation &milestone);

// Copies of the milestones, in list order, whose X range holds x, both ends included.
RaceMilestoneList milestonesAtX(const RaceMilestoneList &milestones, LogXValue x);

Q_DECLARE_METATYPE(RaceMilestoneInformation)
