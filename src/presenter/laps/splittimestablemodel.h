#pragma once

#include "laps/splittimes.h"
#include "logdata/racemilestoneinformation.h"
#include "qtutil/property.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

// The split-times table of one log's milestones: one column per complete lap, one row per
// sector, a totals row, and two more columns for the best composite lap (the fastest time of
// every sector) and the best rolling lap (the fastest run of consecutive sectors, across lap
// boundaries). Row 0 and column 0 hold the headers as ordinary cells. Each cell also says
// whether it is the fastest of its sector and whether it belongs to the best rolling lap.
//
// A view model on the GUI thread. It reads the milestones from its presenter: any object with a
// `raceMilestones` property (a RaceMilestoneList) and a notify signal, on whose every change the
// table is rebuilt in one model reset.
class SplitTimesTableModel : public QAbstractTableModel
{
    Q_OBJECT
    TV_READONLY_PROPERTY(int, columns)
    TV_READONLY_PROPERTY(int, rows)
    TV_READONLY_PROPERTY(int, lapCount)
    TV_READONLY_PROPERTY(int, sectorCount)
    TV_READONLY_PROPERTY(int, totalsY)
    TV_READONLY_PROPERTY(int, specialLapsX)
    TV_READONLY_PROPERTY(int, specialLapsCount)

public:
    enum Roles {
        ValueRole = Qt::UserRole,
        FirstRollingSectorRole,
        LastRollingSectorRole,
        RollingSectorRole,
        FastestSectorRole,
    };

    // Without a presenter (the form QML registration needs) the table stays empty.
    explicit SplitTimesTableModel(QObject *parent = nullptr, QObject *presenter = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

public Q_SLOTS:
    void recomputeLapTimes();

private:
    using Duration = SplitTimes::Duration;

    Duration sectorTime(qsizetype lap, qsizetype sector) const;
    // The cell of a position in driving order (lap × sectorCount + sector); nothing for a
    // position outside the shown laps.
    Duration cellTime(qsizetype position) const;
    void computeBestRollingLap();
    void computeFastestSectors();
    void computeLapTotals();
    void computeFastestLap();
    QVariant headerText(int row, int column) const;

    QPointer<QObject> m_presenter;
    SplitTimes::LapSectorTimes m_lapSectorTimes;
    QList<Duration> m_lapTotals;
    QList<Duration> m_fastestSectorTimes;
    QList<int> m_fastestSectorLaps;
    QList<Duration> m_rollingSectorTimes;
    QList<int> m_rollingSectorPositions;
    int m_firstRollingSector = -1;
    int m_lastRollingSector = -1;
    int m_fastestLap = -1;
};

// Registers the table with QML as the creatable type SplitTimesTableModel of module Torvak 1.0.
void registerSplitTimesTableModel();
