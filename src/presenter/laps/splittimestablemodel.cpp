/*
 * Rebuilds the whole table from the presenter's milestones, then answers data() from the stored
 * results. recomputeLapTimes sets the counts first, because the compute steps read them. The steps
 * run in a fixed order: the totals add up the rolling and fastest sector times, and the fastest
 * lap is chosen from the totals. Cells are addressed by row and column, with headers at 0, or by
 * position in driving order. With 3 sectors, position 7 is lap index 2, sector index 1, shown at
 * row 2, column 3.
 */
#include "laps/splittimestablemodel.h"

#include <QMetaProperty>
#include <QQmlEngine>

namespace {

const char milestonesProperty[] = "raceMilestones";

} // namespace

SplitTimesTableModel::SplitTimesTableModel(QObject *parent, QObject *presenter)
    : QAbstractTableModel(parent), m_presenter(presenter)
{
    if (!presenter)
        return;
    // The presenter is known only as a QObject, so the property and its notify signal are looked
    // up by name. Without such a property the index is -1, the QMetaProperty is invalid and has no
    // notify signal, and nothing is connected.
    const QMetaObject *meta = presenter->metaObject();
    const QMetaProperty milestones = meta->property(meta->indexOfProperty(milestonesProperty));
    if (milestones.hasNotifySignal()) {
        connect(presenter, milestones.notifySignal(), this,
                metaObject()->method(metaObject()->indexOfSlot("recomputeLapTimes()")));
    }
    // A table made over milestones that are already there shows them, not an empty table
    // until they next change.
    if (!presenter->property(milestonesProperty).value<RaceMilestoneList>().isEmpty())
        recomputeLapTimes();
}

int SplitTimesTableModel::rowCount(const QModelIndex &parent) const
{
    // A table: cells have no children.
    return parent.isValid() ? 0 : m_rows;
}

int SplitTimesTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QHash<int, QByteArray> SplitTimesTableModel::roleNames() const
{
    return {{ValueRole, "value"},
            {FirstRollingSectorRole, "firstRollingSector"},
            {LastRollingSectorRole, "lastRollingSector"},
            {RollingSectorRole, "rollingSector"},
            {FastestSectorRole, "fastestSector"}};
}

SplitTimesTableModel::Duration SplitTimesTableModel::sectorTime(qsizetype lap,
                                                                qsizetype sector) const
{
    if (lap < 0 || lap >= m_lapSectorTimes.size())
        return std::nullopt;
    const QList<Duration> &sectors = m_lapSectorTimes[lap];
    // A lap may hold fewer sectors than the longest lap; its remaining cells read as no time.
    return sector >= 0 && sector < sectors.size() ? sectors[sector] : std::nullopt;
}

SplitTimesTableModel::Duration SplitTimesTableModel::cellTime(qsizetype position) const
{
    // Keeps the division and remainder below from running with a sector count of zero.
    if (m_sectorCount <= 0 || position < 0)
        return std::nullopt;
    return sectorTime(position / m_sectorCount, position % m_sectorCount);
}

QVariant SplitTimesTableModel::headerText(int row, int column) const
{
    const int laps = m_lapCount;
    if (row == 0) {
        if (column >= 1 && column <= laps)
            return QStringLiteral("Lap %1").arg(column);
        if (column == laps + 1)
            return QStringLiteral("Best\nComposite Lap");
        if (column == laps + 2)
            return QStringLiteral("Best\nRolling Lap");
    } else if (column == 0) {
        // Row 0 went to the branch above, so the sector number here starts at 1.
        if (row <= m_sectorCount)
            return QStringLiteral("Sector %1").arg(row);
        if (row == m_totalsY)
            return QStringLiteral("Totals");
    }
    return QStringLiteral("-");
}

QVariant SplitTimesTableModel::data(const QModelIndex &index, int role) const
{
    // Roles outside the enum's range end here, so the default branches below stand for
    // FastestSectorRole alone.
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::ParentIsInvalid) ||
        role < ValueRole || role > FastestSectorRole)
        return QVariant();

    const int r = index.row();
    const int c = index.column();
    const int laps = m_lapCount;
    const int sectors = m_sectorCount;
    const bool sectorRow = r >= 1 && r <= sectors;
    // The sector of the first and the last cell of the best rolling lap, -1 for none.
    const auto sectorOf = [sectors](int position) {
        // Called only for sector rows, where `sectors` is at least 1, so the remainder is defined.
        return position >= 0 ? position % sectors : -1;
    };

    if (sectorRow && c >= 1 && c <= laps) {
        const int lap = c - 1;
        const int sector = r - 1;
        const int position = lap * sectors + sector;
        switch (role) {
        case ValueRole:
            return SplitTimes::format(sectorTime(lap, sector));
        case FirstRollingSectorRole:
            return position == m_firstRollingSector;
        case LastRollingSectorRole:
            return position == m_lastRollingSector;
        // Each sector stores the one position it has in the best rolling lap, so a single
        // comparison decides. The fallback -1 matches no cell, as positions here start at 0.
        case RollingSectorRole:
            return position == m_rollingSectorPositions.value(sector, -1);
        default:
            return lap == m_fastestSectorLaps.value(sector, -1);
        }
    }
    if (sectorRow && (c == laps + 1 || c == laps + 2)) {
        const bool composite = c == laps + 1;
        const int sector = r - 1;
        switch (role) {
        case ValueRole:
            return SplitTimes::format(composite ? m_fastestSectorTimes.value(sector)
                                                : m_rollingSectorTimes.value(sector));
        // If the best window covers positions 4 to 6 of a table with 3 sectors, it starts in
        // sector index 1 and ends in sector index 0: row 2 is the first and row 1 the last.
        case FirstRollingSectorRole:
            return sector == sectorOf(m_firstRollingSector);
        case LastRollingSectorRole:
            return sector == sectorOf(m_lastRollingSector);
        case RollingSectorRole:
            return !composite;
        default:
            return composite;
        }
    }
    // m_lapTotals holds the laps, then the composite lap, then the rolling lap, so column c is
    // entry c - 1 throughout. m_fastestLap is a lap index or -1 and thus marks neither special
    // column.
    if (r == m_totalsY && r > 0 && c >= 1 && c <= laps + 2) {
        if (role == ValueRole)
            return SplitTimes::format(m_lapTotals.value(c - 1));
        return role == FastestSectorRole && c - 1 == m_fastestLap;
    }
    return role == ValueRole ? headerText(r, c) : QVariant(false);
}

void SplitTimesTableModel::recomputeLapTimes()
{
    beginResetModel();
    const RaceMilestoneList milestones =
        m_presenter ? m_presenter->property(milestonesProperty).value<RaceMilestoneList>()
                    : RaceMilestoneList();
    m_lapSectorTimes = SplitTimes::lapSectorTimes(milestones);

    int sectors = 0;
    for (const QList<Duration> &lap : std::as_const(m_lapSectorTimes))
        sectors = std::max(sectors, int(lap.size()));
    const int laps = int(m_lapSectorTimes.size());
    set_sectorCount(sectors);
    set_lapCount(laps);
    // Ten laps of 3 sectors give 13 columns and 5 rows, with the totals in row 4 and the special
    // laps from column 11 on.
    set_columns(laps + 3);
    set_rows(sectors + 2);
    set_totalsY(sectors + 1);
    set_specialLapsX(laps + 1);
    set_specialLapsCount(2);

    computeBestRollingLap();
    computeFastestSectors();
    computeLapTotals();
    computeFastestLap();
    endResetModel();
}

void SplitTimesTableModel::computeBestRollingLap()
{
    const qsizetype sectors = m_sectorCount;
    const qsizetype cells = qsizetype(m_lapCount) * sectors;
    // Refilled before any early return, so that no result of earlier milestones survives when
    // there is no rolling lap.
    m_rollingSectorTimes = QList<Duration>(sectors);
    m_rollingSectorPositions = QList<int>(sectors, -1);
    m_firstRollingSector = -1;
    m_lastRollingSector = -1;
    if (sectors == 0)
        return;

    // Every window of `sectors` consecutive cells holds each sector once. Running sums over the
    // cells in driving order give each window's total and its count of missing times in
    // constant time, so the search costs laps × sectors rather than laps × sectors².
    QList<qint64> sums(cells + 1, 0);
    QList<qsizetype> missing(cells + 1, 0);
    for (qsizetype p = 0; p < cells; ++p) {
        const Duration time = cellTime(p);
        // A missing time adds 0 here; its windows are ruled out by the count of missing times, not
        // by their total.
        sums[p + 1] = sums[p] + time.value_or(0);
        missing[p + 1] = missing[p] + (time ? 0 : 1);
    }
    std::optional<qint64> best;
    qsizetype bestStart = -1;
    // With times 30, 40, 33 and 29, 41, 35 the four windows total 103, 102, 103 and 105. Start 1
    // wins, as sums[4] - sums[1] = 132 - 30, and crosses into the second lap.
    for (qsizetype start = 0; start + sectors <= cells; ++start) {
        // Equal counts at both ends mean that no time is missing in between.
        if (missing[start + sectors] != missing[start])
            continue;
        const qint64 total = sums[start + sectors] - sums[start];
        // Strictly smaller: on equal totals the earlier window stays.
        if (!best || total < *best) {
            best = total;
            bestStart = start;
        }
    }
    if (bestStart < 0)
        return;
    for (qsizetype p = bestStart; p < bestStart + sectors; ++p) {
        // The remainder files each time under its own sector, wherever the window starts:
        // positions 1, 2 and 3 go to slots 1, 2 and 0.
        m_rollingSectorTimes[p % sectors] = cellTime(p);
        m_rollingSectorPositions[p % sectors] = int(p);
    }
    m_firstRollingSector = int(bestStart);
    m_lastRollingSector = int(bestStart + sectors - 1);
}

// A sector without a time in any lap keeps no time and lap -1, which also leaves the composite lap
// without a total.
void SplitTimesTableModel::computeFastestSectors()
{
    m_fastestSectorTimes = QList<Duration>(m_sectorCount);
    m_fastestSectorLaps = QList<int>(m_sectorCount, -1);
    for (int sector = 0; sector < m_sectorCount; ++sector) {
        for (int lap = 0; lap < m_lapCount; ++lap) {
            const Duration time = sectorTime(lap, sector);
            // Strictly smaller: the earliest lap keeps a tie.
            if (time && (!m_fastestSectorTimes[sector] || *time < *m_fastestSectorTimes[sector])) {
                m_fastestSectorTimes[sector] = time;
                m_fastestSectorLaps[sector] = lap;
            }
        }
    }
}

void SplitTimesTableModel::computeLapTotals()
{
    m_lapTotals.clear();
    m_lapTotals.reserve(m_lapCount + 2);
    for (const QList<Duration> &lap : std::as_const(m_lapSectorTimes))
        m_lapTotals.append(SplitTimes::sum(lap));
    m_lapTotals.append(SplitTimes::sum(m_fastestSectorTimes));
    m_lapTotals.append(SplitTimes::sum(m_rollingSectorTimes));
}

void SplitTimesTableModel::computeFastestLap()
{
    std::optional<qint64> best;
    m_fastestLap = -1;
    for (int lap = 0; lap < m_lapCount; ++lap) {
        const Duration total = m_lapTotals.value(lap);
        // A lap with a missing sector has no total and cannot win; on a tie the earlier lap stays.
        if (total && (!best || *total < *best)) {
            best = total;
            m_fastestLap = lap;
        }
    }
}

void registerSplitTimesTableModel()
{
    qmlRegisterType<SplitTimesTableModel>("Torvak", 1, 0, "SplitTimesTableModel");
}
