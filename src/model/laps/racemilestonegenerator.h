#pragma once

#include "laps/milestonesource.h"
#include "laps/racemilestones.h"
#include "laps/sectorgroup.h"
#include "logdata/carpathcoordinate.h"
#include "logdata/logxvalue.h"
#include "logdata/racemilestoneinformation.h"
#include "logfile/logfile.h"
#include "qtutil/property.h"
#include "tracks/trackfile.h"

#include <QList>
#include <QObject>

#include <optional>

class EventLoader;

// The laps, sectors, corners and straights, or drag-race marks, of one log. Its data model owns
// it and feeds it the log, the end of the log, the offsets, the track's lines and the car path;
// it rebuilds its two outputs when the track, the car path or the log's events change.
//
// Milestones are found in one of three ways, the first that applies: the log's drag-race
// distance marks; the crossings of the track's lines by the car path, when the track has a
// start/finish line and the car path has positions; the log's lap and split beacons. The drag
// marks are a source set from outside (setDragMilestoneSource), without which that way finds
// nothing; the track's way is the crossings of its lines (TrackMilestones) unless another
// source is set.
//
// Model worker thread only, like its owner.
class RaceMilestoneGenerator : public QObject
{
    Q_OBJECT
    // The track chosen for the log: its start/finish, sector and corner-and-straight lines.
    TV_PROPERTY(TrackMapInformation, trackMapInformation)
    // Per car-path sample, offsets included: its X, its time (µs), its distance (m) and its
    // position; the four lists are parallel.
    TV_PROPERTY(CarPathTemporalCoordinates, carPathTemporalCoordinates)
    TV_PROPERTY(CarPathTemporalCoordinates, carPathTimeValues)
    TV_PROPERTY(CarPathTemporalCoordinates, carPathDistanceValues)
    TV_PROPERTY(CarPathSpatialCoordinates, carPathSpatialCoordinates)
    TV_PROPERTY(LogXValue, endOfLogTime)
    TV_PROPERTY(LogXValue, endOfLogDistance)
    TV_PROPERTY(LogXValue, endOfLogX)
    TV_PROPERTY(SharedLogFile, logFile)
    TV_PROPERTY(LogXValue, timeOffsetUS)
    TV_PROPERTY(LogXValue, distanceOffsetM)
    TV_PROPERTY(LogXValue, offsetX)
    TV_PROPERTY(SectorGroupList, sectorGroups)
    TV_PROPERTY(RaceMilestoneList, raceMilestones)

public:
    // `axes` places log times on the owner's axes; without them (no owner) milestones that
    // events mark are not found. `eventLoader` is the owner's and must outlive the generator.
    explicit RaceMilestoneGenerator(QObject *parent = nullptr, LogAxes axes = {},
                                    const EventLoader *eventLoader = nullptr);

    void setDragMilestoneSource(DragMilestoneSource source) { m_dragSource = std::move(source); }
    void setTrackMilestoneSource(TrackMilestoneSource source) { m_trackSource = std::move(source); }

    const EventLoader *eventLoader() const { return m_eventLoader; }
    // Log times placed with the current offsets.
    MilestonePlacement placement() const;
    LogEnd logEnd() const;

    // Copies of the current milestones whose X range holds x, both ends included.
    RaceMilestoneList milestonesAtX(LogXValue x) const;

public Q_SLOTS:
    // The log's event list changed.
    void eventPointsChanged();
    void regenerate();

private:
    void publish(const MilestoneSourceResult &result);
    // The milestones of the first way that finds any: drag marks, the track's lines, the
    // device's beacons. Nothing when none does.
    std::optional<MilestoneSourceResult> findMilestones() const;

    LogAxes m_axes;
    const EventLoader *m_eventLoader = nullptr;
    DragMilestoneSource m_dragSource;
    TrackMilestoneSource m_trackSource;
};
