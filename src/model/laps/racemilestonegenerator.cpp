/*
 * Decides which source supplies a log's milestones and publishes its result through the two output
 * properties. Changes of the track, the car path's X values or its positions rerun the search, as
 * does a call to eventPointsChanged. The offsets, the end of the log, the log file and the path's
 * times and distances are only read during a run, so they have to be set before the change that
 * triggers it, or be followed by a call to regenerate.
 */
#include "laps/racemilestonegenerator.h"

#include "laps/beaconmilestones.h"
#include "laps/trackmilestones.h"

RaceMilestoneGenerator::RaceMilestoneGenerator(QObject *parent, LogAxes axes,
                                               const EventLoader *eventLoader)
    : QObject(parent), m_axes(std::move(axes)), m_eventLoader(eventLoader),
      m_trackSource(
          [](const CarPathSamples &path, const TrackMapInformation &track, const LogEnd &end) {
              return std::optional(TrackMilestones::generate(path, track, end));
          })
{
    connect(this, &RaceMilestoneGenerator::trackMapInformationChanged, this,
            &RaceMilestoneGenerator::regenerate);
    connect(this, &RaceMilestoneGenerator::carPathTemporalCoordinatesChanged, this,
            &RaceMilestoneGenerator::regenerate);
    connect(this, &RaceMilestoneGenerator::carPathSpatialCoordinatesChanged, this,
            &RaceMilestoneGenerator::regenerate);
}

MilestonePlacement RaceMilestoneGenerator::placement() const
{
    return MilestonePlacement{m_axes, m_timeOffsetUS, m_distanceOffsetM, m_offsetX};
}

LogEnd RaceMilestoneGenerator::logEnd() const
{
    return LogEnd{m_endOfLogX, m_endOfLogTime, m_endOfLogDistance};
}

RaceMilestoneList RaceMilestoneGenerator::milestonesAtX(LogXValue x) const
{
    // The leading :: reaches the free function, which the member of the same name hides.
    return ::milestonesAtX(m_raceMilestones, x);
}

void RaceMilestoneGenerator::eventPointsChanged()
{
    regenerate();
}

void RaceMilestoneGenerator::publish(const MilestoneSourceResult &result)
{
    // The groups go first: the milestones' group indices refer to them, so a listener woken by the
    // new milestones finds the groups that match.
    set_sectorGroups(result.sectorGroups);
    set_raceMilestones(result.raceMilestones);
}

void RaceMilestoneGenerator::regenerate()
{
    // One change of the list, not an empty list first: every listener of the milestones (the
    // laps of the file's summary among them) would otherwise take the log as lapless for a
    // moment.
    if (const std::optional<MilestoneSourceResult> found = findMilestones())
        publish(*found);
    else
        set_raceMilestones({});
}

std::optional<MilestoneSourceResult> RaceMilestoneGenerator::findMilestones() const
{
    if (m_dragSource) {
        // A drag result without milestones counts as none, and the search goes on to the track or
        // the beacons.
        if (auto marks = m_dragSource(*this); marks && !marks->raceMilestones.isEmpty())
            return marks;
    }

    // Beacons stand in only when lines or positions are absent; a track whose lines are never
    // crossed does not fall back to them.
    if (m_trackMapInformation.startFinishLines.isEmpty() || m_carPathSpatialCoordinates.isEmpty()) {
        if (m_logFile && m_axes.isValid())
            return BeaconMilestones::generate(*m_logFile, placement(), logEnd());
        return std::nullopt;
    }

    // The path's lists are set one by one, so a run can start while some are still empty.
    if (m_carPathTemporalCoordinates.isEmpty() || m_carPathTimeValues.isEmpty() ||
        m_carPathDistanceValues.isEmpty() || !m_trackSource)
        return std::nullopt;
    const CarPathSamples path{m_carPathTemporalCoordinates, m_carPathTimeValues,
                              m_carPathDistanceValues, m_carPathSpatialCoordinates};
    return m_trackSource(path, m_trackMapInformation, logEnd());
}
