#pragma once

#include "laps/milestonesource.h"
#include "laps/sectorgroup.h"
#include "tracks/trackfile.h"

#include <QList>

#include <vector>

// Laps, sectors, corners and straights where the car path crosses the lines of the log's track:
// the start line starts a lap, the finish line marks a finish, a sector line starts a sector,
// and a corner or straight line starts a corner or straight.
namespace TrackMilestones {

// The track's lines in three groups, in this order: the start and finish lines
// (`trackExtremeties`), the sector lines (`sectors`), the corner and straight lines
// (`cornersAndStraights`); every group has id -1 and keeps the track's order of its lines.
SectorGroupList buildSectorGroups(const TrackMapInformation &track);

// What the crossing of `line` in a group of `groupType` starts: a sector start outside the
// start/finish group; in it a lap start for the start line, a finish for the finish line, and
// nothing (`invalid`) for any other line.
RaceMilestoneType milestoneTypeForSector(MilestoneGroupType groupType, const TrackSector &line);

// The finished milestones of a car path on a track, with the track's groups. The path opens
// with a lap start at its first sample; each counted crossing of a start line starts the next
// lap, and every other milestone carries the number of lap starts before it (0 in the out lap).
// A step of the path, from one sample to the next, gives at most one milestone per group: that
// of the first line of the group, in the track's order, that it crosses. A step owns its end
// but not its start, so a sample lying exactly on a line makes one crossing, not two. Samples
// without a latitude or longitude are left out of the path rather than breaking it: the step
// runs from the sample before them to the one after. Without any crossing the list is empty.
//
// GPS noise and a car that stops or reverses at a line would otherwise cross it many times, so a
// crossing counts only
// - in the direction the car drives that line: the way most of the path's crossings of it go
//   (on a tie, the way the first went), whatever way round the track is driven; and
// - once the car has driven half the track's length (`trackLengthMetres`) since the last
//   counted lap start, for a lap start, or since the line's own last counted crossing, for any
//   other line. The opening milestone is no lap start here, so the out lap may be short. The
//   distance driven comes from the path's distances, and from the straight steps between its
//   positions where a distance is missing or runs backwards. A track without edges has no
//   length, and its lines count at every crossing in the driven direction.
MilestoneSourceResult generate(const CarPathSamples &path, const TrackMapInformation &track,
                               const LogEnd &end);

} // namespace TrackMilestones

// The lines of a set of sector groups filed in a grid over where they lie, so that a step of a
// car path is tested against the few lines near it rather than every line of the track: a
// session of an hour at 20 Hz is 72 000 steps, and the milestones are rebuilt twice for every
// new car path.
class TrackLineIndex
{
public:
    explicit TrackLineIndex(const SectorGroupList &groups);

    // Where a step crosses a line: the line's index in its group, how far along the step the
    // crossing lies, in (0, 1], and which way: +1 from the right of the line to its left
    // (looking from its first point to its last, north up), -1 the other way.
    struct Crossing
    {
        int line = -1;
        double fraction = 0;
        int direction = 0;
    };

    // For each group, in the groups' order, the first of its lines in the group's order that
    // the step from (ax, az) to (bx, bz) crosses (x the longitude, z the latitude); `line` -1
    // where the step crosses none. A step parallel to a line, or along it, crosses nothing.
    void crossings(double ax, double az, double bx, double bz, QList<Crossing> &perGroup);

private:
    struct Line
    {
        double ax, az; // start
        double rx, rz; // start to end
        double minX, maxX, minZ, maxZ;
        int group;
        int index;
    };

    // The column and row of the cell that holds a point; points outside the grid give the
    // nearest cell (and NaN the first). Truncation is the floor for the non-negative.
    int column(double x) const
    {
        const double c = (x - m_x0) * m_columnsPerUnit;
        return !(c > 0) ? 0 : c >= m_columns - 1 ? m_columns - 1 : int(c);
    }
    int row(double z) const
    {
        const double r = (z - m_z0) * m_rowsPerUnit;
        return !(r > 0) ? 0 : r >= m_rows - 1 ? m_rows - 1 : int(r);
    }

    std::vector<Line> m_lines;
    qsizetype m_groups = 0;
    // The grid: cell (i, j) holds the lines m_cellLines[m_cellStart[k] .. m_cellStart[k + 1]),
    // k = j * m_columns + i.
    double m_x0 = 0, m_z0 = 0, m_x1 = 0, m_z1 = 0;
    double m_columnsPerUnit = 0, m_rowsPerUnit = 0;
    int m_columns = 0, m_rows = 0;
    std::vector<int> m_cellStart;
    std::vector<int> m_cellLines;
    // The last step each line was tested against, so that a line filed in several of the cells
    // a step touches is tested once.
    std::vector<quint64> m_testedAt;
    quint64 m_step = 0;
};
