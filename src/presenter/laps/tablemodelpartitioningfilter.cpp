#include "laps/tablemodelpartitioningfilter.h"

#include <QQmlEngine>

#include <limits>

namespace {

// Whether `index` lies in the window of `length` entries from `start`. In 64 bits, so that a
// window reaching past the largest int still ends where it should.
bool insideWindow(int index, int start, int length)
{
    if (length == 0)
        return false;
    const qint64 first = std::max(start, 0);
    const qint64 last =
        length < 0 ? std::numeric_limits<int>::max() : qint64(start) + qint64(length) - 1;
    return first <= index && index <= last;
}

} // namespace

TableModelPartitioningFilter::TableModelPartitioningFilter(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    m_partitionX = -1;
    m_partitionY = -1;
    m_partitionWidth = -1;
    m_partitionHeight = -1;
    // Bindings may move a window at any time, not only while the source resets.
    connect(this, &TableModelPartitioningFilter::partitionXChanged, this,
            &TableModelPartitioningFilter::invalidateColumnsFilter);
    connect(this, &TableModelPartitioningFilter::partitionWidthChanged, this,
            &TableModelPartitioningFilter::invalidateColumnsFilter);
    connect(this, &TableModelPartitioningFilter::partitionYChanged, this,
            &TableModelPartitioningFilter::invalidateRowsFilter);
    connect(this, &TableModelPartitioningFilter::partitionHeightChanged, this,
            &TableModelPartitioningFilter::invalidateRowsFilter);
}

bool TableModelPartitioningFilter::filterAcceptsColumn(int sourceColumn, const QModelIndex &) const
{
    return insideWindow(sourceColumn, m_partitionX, m_partitionWidth);
}

bool TableModelPartitioningFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    return insideWindow(sourceRow, m_partitionY, m_partitionHeight);
}

void registerTableModelPartitioningFilter()
{
    qmlRegisterType<TableModelPartitioningFilter>("Torvak", 1, 0, "TableModelPartitioningFilter");
}
