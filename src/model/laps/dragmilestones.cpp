/*
 * Builds the milestones of a drag run in two passes over the log's distance markers. The first
 * keeps the markers with a known time and places their starts; the second closes each stretch with
 * the start of its successor, or with the end of the log. The list order of the events decides
 * which marker comes next, as nothing is sorted here.
 */
#include "laps/dragmilestones.h"

#include "logdata/dragraceevents.h"

#include <cmath>

namespace DragMilestones {

std::optional<MilestoneSourceResult> generate(const QList<EventPoint> &events,
                                              const ChannelName &name,
                                              const MilestonePlacement &placement,
                                              const LogEnd &end)
{
    // placeStart calls both axis functions unchecked, and an empty std::function throws when
    // called.
    if (!placement.axes.isValid())
        return std::nullopt;
    RaceMilestoneList marks;
    for (const EventPoint &e : events) {
        // A marker placed where the log has no distance axis has no time: it marks no place.
        if (!isDragDistanceEventId(e.id) || std::isnan(e.rawTime))
            continue;
        RaceMilestoneInformation mark;
        mark.type = RaceMilestoneType::dragDistance;
        mark.lapType = MilestoneLapType::normal;
        mark.lapIndex = 0;
        mark.groupType = MilestoneGroupType::distances;
        mark.groupID = -1;
        mark.groupIndex = -1;
        mark.name = name ? name(e.id) : QString();
        placement.placeStart(mark, e.rawTime);
        marks.append(mark);
    }
    if (marks.isEmpty())
        return std::nullopt;

    // Each stretch ends where the next marker starts, in list order.
    for (qsizetype i = 0; i < marks.size(); ++i) {
        RaceMilestoneInformation &mark = marks[i];
        if (i + 1 < marks.size()) {
            const RaceMilestoneInformation &next = marks[i + 1];
            mark.endX = next.startX;
            mark.endTime = next.startTime;
            mark.endDistance = next.startDistance;
        } else {
            mark.endX = end.x;
            mark.endTime = end.time;
            mark.endDistance = end.distance;
        }
        // Markers at 2 s and 5 s in a log ending at 9 s give stretches of 3 s and 4 s.
        mark.duration = mark.endTime - mark.startTime;
    }
    SectorGroup distances;
    distances.groupType = MilestoneGroupType::distances;
    distances.groupID = -1;
    return MilestoneSourceResult{{distances}, marks};
}

} // namespace DragMilestones
