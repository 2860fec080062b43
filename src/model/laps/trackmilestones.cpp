#include "laps/trackmilestones.h"

#include "laps/racemilestones.h"
#include "tracks/geodetic.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// Boxes are widened by this much (degrees, about 0.1 mm) so that rounding in the crossing test
// can never accept a line whose box the step's box misses.
constexpr double boxMargin = 1e-9;
constexpr int maxGridSide = 128;

bool isPosition(const CarPathCoordinate &c)
{
    return std::isfinite(c.longitude) && std::isfinite(c.latitude);
}

double interpolate(double previous, double current, double fraction)
{
    return (1 - fraction) * previous + fraction * current;
}

// The metres driven from sample `from` to sample `to`: by the log's distances where it has
// them, else by the straight line between the two positions.
double drivenBetween(const CarPathSamples &path, qsizetype from, qsizetype to)
{
    const double byDistance = path.distance[to] - path.distance[from];
    if (std::isfinite(byDistance) && byDistance >= 0)
        return byDistance;
    const CarPathCoordinate &a = path.positions[from], &b = path.positions[to];
    const double byPosition = nearbyDistance(a.latitude, a.longitude, b.latitude, b.longitude);
    return std::isfinite(byPosition) ? byPosition : 0.0;
}

// A crossing the first pass found: the step's samples, the line's group and the crossing, and
// the metres driven from the path's first position to it.
struct FoundCrossing
{
    qsizetype before;
    qsizetype after;
    int group;
    TrackLineIndex::Crossing crossing;
    double driven;
};

// The crossings of one line in each direction, and where its last counted one lay.
struct LineTally
{
    qsizetype forward = 0;  // direction +1
    qsizetype backward = 0; // direction -1
    int first = 0;
    std::optional<double> lastCounted;

    void add(int direction)
    {
        if (first == 0)
            first = direction;
        (direction > 0 ? forward : backward) += 1;
    }

    // The way most crossings go; a tie goes the way of the first, which is how a car that
    // crosses once and reverses back over it came.
    int drivenDirection() const { return forward > backward ? 1 : backward > forward ? -1 : first; }
};

} // namespace

namespace TrackMilestones {

SectorGroupList buildSectorGroups(const TrackMapInformation &track)
{
    return {SectorGroup{MilestoneGroupType::trackExtremeties, -1, track.startFinishLines},
            SectorGroup{MilestoneGroupType::sectors, -1, track.sectors},
            SectorGroup{MilestoneGroupType::cornersAndStraights, -1, track.cornersAndStraights}};
}

RaceMilestoneType milestoneTypeForSector(MilestoneGroupType groupType, const TrackSector &line)
{
    if (groupType != MilestoneGroupType::trackExtremeties)
        return RaceMilestoneType::sectorStart;
    if (line.isStart)
        return RaceMilestoneType::lapStart;
    if (line.isFinish)
        return RaceMilestoneType::trackFinish;
    return RaceMilestoneType::invalid;
}

MilestoneSourceResult generate(const CarPathSamples &path, const TrackMapInformation &track,
                               const LogEnd &end)
{
    MilestoneSourceResult result;
    result.sectorGroups = buildSectorGroups(track);
    const SectorGroupList &groups = result.sectorGroups;
    // The owner keeps the four lists parallel; a shorter one ends the walk rather than being
    // read past its end.
    const qsizetype n =
        std::min({path.x.size(), path.time.size(), path.distance.size(), path.positions.size()});
    if (n == 0)
        return result;

    RaceMilestoneList milestones;
    RaceMilestoneInformation opening;
    opening.type = RaceMilestoneType::lapStart;
    opening.lapIndex = 0;
    opening.groupType = MilestoneGroupType::trackExtremeties;
    // The path's values carry the offsets already.
    opening.startX = path.x[0];
    opening.startTime = path.time[0];
    opening.startDistance = path.distance[0];
    milestones.append(opening);

    // Which way the car drives each line is only known once every crossing is: the first pass
    // finds the crossings and tallies their directions, the second keeps those that count.
    const double minimumLap = trackLengthMetres(track) / 2;
    std::vector<FoundCrossing> found;
    std::vector<std::vector<LineTally>> tallies(size_t(groups.size()));
    for (qsizetype g = 0; g < groups.size(); ++g)
        tallies[size_t(g)].resize(size_t(groups[g].sectors.size()));

    TrackLineIndex index(groups);
    QList<TrackLineIndex::Crossing> crossings;
    qsizetype previous = -1;
    double driven = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const CarPathCoordinate &here = path.positions[i];
        if (!isPosition(here))
            continue;
        if (previous < 0) {
            previous = i;
            continue;
        }
        const CarPathCoordinate &before = path.positions[previous];
        const double drivenBefore = driven;
        if (minimumLap > 0)
            driven += drivenBetween(path, previous, i);
        index.crossings(before.longitude, before.latitude, here.longitude, here.latitude,
                        crossings);
        for (qsizetype g = 0; g < groups.size(); ++g) {
            const TrackLineIndex::Crossing c = crossings[g];
            if (c.line < 0)
                continue;
            tallies[size_t(g)][size_t(c.line)].add(c.direction);
            found.push_back(
                {previous, i, int(g), c, interpolate(drivenBefore, driven, c.fraction)});
        }
        previous = i;
    }

    qint32 lapCount = 0;
    // Where, in distance driven, the last lap start and each line's last crossing counted; the
    // opening milestone is none, so the out lap may be as short as it is.
    std::optional<double> lastLapStart;
    for (const FoundCrossing &f : found) {
        const SectorGroup &group = groups[f.group];
        LineTally &line = tallies[size_t(f.group)][size_t(f.crossing.line)];
        if (f.crossing.direction != line.drivenDirection())
            continue;
        const double x0 = path.x[f.before], x1 = path.x[f.after];
        if (std::isnan(x0) || std::isnan(x1))
            continue;
        const RaceMilestoneType type =
            milestoneTypeForSector(group.groupType, group.sectors[f.crossing.line]);
        if (type == RaceMilestoneType::invalid)
            continue;
        // A car standing on a line with its GPS wandering across it, or reversing over it and
        // driving on, crosses it forwards again within metres: a line counts again only half a
        // lap after it last counted, a lap start half a lap after the last lap start.
        std::optional<double> &last =
            type == RaceMilestoneType::lapStart ? lastLapStart : line.lastCounted;
        if (last && f.driven - *last < minimumLap)
            continue;
        last = f.driven;
        if (type == RaceMilestoneType::lapStart)
            ++lapCount;
        RaceMilestoneInformation m;
        m.type = type;
        m.lapIndex = lapCount;
        m.groupType = group.groupType;
        m.groupID = group.groupID;
        m.groupIndex = f.crossing.line;
        m.startX = interpolate(x0, x1, f.crossing.fraction);
        m.startTime = interpolate(path.time[f.before], path.time[f.after], f.crossing.fraction);
        m.startDistance =
            interpolate(path.distance[f.before], path.distance[f.after], f.crossing.fraction);
        milestones.append(m);
    }

    if (milestones.size() == 1)
        milestones.clear();
    finishMilestones(milestones, end);
    assignLapKinds(milestones);
    result.raceMilestones = std::move(milestones);
    return result;
}

} // namespace TrackMilestones

TrackLineIndex::TrackLineIndex(const SectorGroupList &groups) : m_groups(groups.size())
{
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const QList<TrackSector> &sectors = groups[g].sectors;
        for (qsizetype i = 0; i < sectors.size(); ++i) {
            const GeoPoint &a = sectors[i].first;
            const GeoPoint &b = sectors[i].last;
            // A line without both ends, or without length, crosses nothing.
            if (!std::isfinite(a.x()) || !std::isfinite(a.z()) || !std::isfinite(b.x()) ||
                !std::isfinite(b.z()) || (a.x() == b.x() && a.z() == b.z()))
                continue;
            m_lines.push_back(
                Line{a.x(), a.z(), b.x() - a.x(), b.z() - a.z(), std::min(a.x(), b.x()) - boxMargin,
                     std::max(a.x(), b.x()) + boxMargin, std::min(a.z(), b.z()) - boxMargin,
                     std::max(a.z(), b.z()) + boxMargin, int(g), int(i)});
        }
    }
    m_testedAt.assign(m_lines.size(), 0);
    if (m_lines.empty())
        return;

    m_x0 = m_lines[0].minX;
    m_x1 = m_lines[0].maxX;
    m_z0 = m_lines[0].minZ;
    m_z1 = m_lines[0].maxZ;
    for (const Line &l : m_lines) {
        m_x0 = std::min(m_x0, l.minX);
        m_x1 = std::max(m_x1, l.maxX);
        m_z0 = std::min(m_z0, l.minZ);
        m_z1 = std::max(m_z1, l.maxZ);
    }
    // About four cells per line: a line across the track lies in one to four of them, and most
    // steps of the path lie in cells without any.
    const int side =
        std::clamp(int(std::ceil(2 * std::sqrt(double(m_lines.size())))), 1, maxGridSide);
    m_columns = side;
    m_rows = side;
    // The boxes' margins give the grid a width and a height; a grid too wide for a double
    // (lines thousands of degrees apart, which no track has) is one cell.
    m_columnsPerUnit = side / (m_x1 - m_x0);
    m_rowsPerUnit = side / (m_z1 - m_z0);
    if (!std::isfinite(m_columnsPerUnit) || !(m_columnsPerUnit > 0))
        m_columnsPerUnit = 0;
    if (!std::isfinite(m_rowsPerUnit) || !(m_rowsPerUnit > 0))
        m_rowsPerUnit = 0;

    // Counted first, then filed, into one array.
    std::vector<int> counts(size_t(m_columns) * size_t(m_rows) + 1, 0);
    for (const Line &l : m_lines) {
        for (int j = row(l.minZ); j <= row(l.maxZ); ++j)
            for (int i = column(l.minX); i <= column(l.maxX); ++i)
                ++counts[size_t(j) * size_t(m_columns) + size_t(i) + 1];
    }
    for (size_t k = 1; k < counts.size(); ++k)
        counts[k] += counts[k - 1];
    m_cellStart = counts;
    m_cellLines.resize(size_t(counts.back()));
    for (size_t k = 0; k < m_lines.size(); ++k) {
        const Line &l = m_lines[k];
        for (int j = row(l.minZ); j <= row(l.maxZ); ++j)
            for (int i = column(l.minX); i <= column(l.maxX); ++i)
                m_cellLines[size_t(counts[size_t(j) * size_t(m_columns) + size_t(i)]++)] = int(k);
    }
}

void TrackLineIndex::crossings(double ax, double az, double bx, double bz,
                               QList<Crossing> &perGroup)
{
    perGroup.fill(Crossing(), m_groups);
    if (m_lines.empty())
        return;
    const double minX = std::min(ax, bx), maxX = std::max(ax, bx);
    const double minZ = std::min(az, bz), maxZ = std::max(az, bz);
    // Also false for NaN.
    if (!(maxX >= m_x0 && minX <= m_x1 && maxZ >= m_z0 && minZ <= m_z1))
        return;
    const double sx = bx - ax, sz = bz - az;
    if (sx == 0 && sz == 0)
        return;
    ++m_step;

    const int i0 = column(minX), i1 = column(maxX);
    const int j0 = row(minZ), j1 = row(maxZ);
    for (int j = j0; j <= j1; ++j) {
        for (int i = i0; i <= i1; ++i) {
            const size_t cell = size_t(j) * size_t(m_columns) + size_t(i);
            for (int k = m_cellStart[cell]; k < m_cellStart[cell + 1]; ++k) {
                const size_t lineNumber = size_t(m_cellLines[size_t(k)]);
                if (m_testedAt[lineNumber] == m_step)
                    continue;
                m_testedAt[lineNumber] = m_step;
                const Line &l = m_lines[lineNumber];
                if (maxX < l.minX || minX > l.maxX || maxZ < l.minZ || minZ > l.maxZ)
                    continue;
                Crossing &found = perGroup[l.group];
                // Only an earlier line of the group can still change what it found.
                if (found.line >= 0 && found.line < l.index)
                    continue;
                // Step C + u s meets line A + w r: Cramer's rule on u s - w r = A - C.
                const double den = sz * l.rx - sx * l.rz;
                if (den == 0)
                    continue;
                const double dx = l.ax - ax, dz = l.az - az;
                const double u = (dz * l.rx - dx * l.rz) / den;
                const double w = (dz * sx - dx * sz) / den;
                // The step owns its end and not its start, the line both of its ends.
                if (!(u > 0 && u <= 1 && w >= 0 && w <= 1))
                    continue;
                found = Crossing{l.index, u, den > 0 ? 1 : -1};
            }
        }
    }
}
