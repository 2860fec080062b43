#pragma once

#include "qtutil/property.h"

#include <QSortFilterProxyModel>

// A rectangular window of a table model: `partitionWidth` source columns from `partitionX` on and
// `partitionHeight` source rows from `partitionY` on. Several of them cut one table into parts
// (header column, header row, core grid, totals, special laps) that views show, scroll and size
// separately.
//
// A width or height below zero runs to the last column or row, zero shows none; a position below
// zero starts at 0. Changing a partition filters again at once. GUI thread only.
class TableModelPartitioningFilter : public QSortFilterProxyModel
{
    Q_OBJECT
    TV_PROPERTY(int, partitionX)
    TV_PROPERTY(int, partitionY)
    TV_PROPERTY(int, partitionWidth)
    TV_PROPERTY(int, partitionHeight)

public:
    explicit TableModelPartitioningFilter(QObject *parent = nullptr);

protected:
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex &sourceParent) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};

// Registers the filter with QML as the creatable type TableModelPartitioningFilter of module
// Torvak 1.0.
void registerTableModelPartitioningFilter();
