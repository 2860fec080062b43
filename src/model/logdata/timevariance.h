#pragma once

#include "logdata/logxvalue.h"
#include "logdata/racemilestoneinformation.h"
#include "logdata/timetodistanceconverter.h"

#include <QList>

// The time variance of a lap against a reference lap: along the distance, how many seconds the
// lap is behind (positive) or ahead (negative) of the reference at the same distance. Both
// tables are in offset coordinates, each lap placed so that it starts at X = 0, so that equal
// distances mean the same point of the lap in either log.
namespace TimeVariance {

// The variance of `own` against `reference` at every reference distance that `own` covers, as
// (distance, variance in seconds) pairs in ascending distance. The variance restarts from 0 at
// each of `restarts` (distances in the same coordinates, ascending): the entry list then holds
// the value reached at the restart and a 0 at the same distance, so the step lies exactly on
// the lap start rather than between two samples. Both tables must ascend in distance; a
// reference distance outside `own`, or equal to its last distance, gives no entry.
QList<DistanceTimePair> build(const QList<DistanceTimePair> &reference,
                              const QList<DistanceTimePair> &own, const QList<double> &restarts);

// The variance at a distance: linear between the entries around it, the first entry's value
// before it, the last entry's value on it, NaN beyond it or for an empty list.
double atDistance(const QList<DistanceTimePair> &variance, double distance);

// Finds, for X positions given in ascending order, the lap index of the first lap-start
// milestone whose X range holds the position (both ends included); -1 where there is none. The
// lap starts of a finished list follow each other along the axis, so the search walks them
// alongside the positions; a list whose laps do not ascend is searched whole at every position.
class LapWalker
{
public:
    explicit LapWalker(const RaceMilestoneList &milestones);

    // `x` must not be smaller than the position asked before; NaN gives -1.
    qint32 lapAt(LogXValue x);

private:
    struct Lap
    {
        double startX;
        double endX;
        qint32 lapIndex;
    };
    QList<Lap> m_laps;
    bool m_ascending = true;
    qsizetype m_first = 0; // the first lap whose end is not before the last position
};

// The same for a single position, searching the whole list.
qint32 lapIndexAtX(const RaceMilestoneList &milestones, LogXValue x);

} // namespace TimeVariance
