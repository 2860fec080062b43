#pragma once

#include "logdata/logxvalue.h"
#include "logdata/racemilestoneinformation.h"
#include "logfile/logfile.h"
#include "qtutil/property.h"

#include <QList>
#include <QObject>

// The laps, sectors and drag-race marks of one log, owned by the log's data model, which feeds
// it the log, the end of the log and the offsets, and rebuilds it when the log's events change.
// Finding milestones from the log's beacons, its track and its drag-race events is not built
// yet: until it is, the list holds what set_raceMilestones last gave it.
class RaceMilestoneGenerator : public QObject
{
    Q_OBJECT
    TV_PROPERTY(LogXValue, endOfLogTime)
    TV_PROPERTY(LogXValue, endOfLogDistance)
    TV_PROPERTY(LogXValue, endOfLogX)
    TV_PROPERTY(SharedLogFile, logFile)
    TV_PROPERTY(LogXValue, timeOffsetUS)
    TV_PROPERTY(LogXValue, distanceOffsetM)
    TV_PROPERTY(LogXValue, offsetX)
    TV_PROPERTY(RaceMilestoneList, raceMilestones)

public:
    explicit RaceMilestoneGenerator(QObject *parent = nullptr);

public Q_SLOTS:
    // The log's event list changed.
    void eventPointsChanged();

    void regenerate();
};
