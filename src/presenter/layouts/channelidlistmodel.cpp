/*
 * Reads the ids anew from the subclass's rowIds() on each call. Because no copy is held,
 * subclasses have to announce changes: resetRows when the ids change, allRowsChanged when only
 * values do.
 */
#include "layouts/channelidlistmodel.h"

ChannelIdListModel::ChannelIdListModel(QObject *parent, ChannelDataSource *dataSource)
    : QAbstractListModel(parent), m_dataSource(dataSource)
{}

int ChannelIdListModel::rowCount(const QModelIndex &parent) const
{
    // A list: its rows have no children, which tree views and proxies rely on.
    if (parent.isValid() || !m_dataSource)
        return 0;
    return int(rowIds().size());
}

std::optional<TorvakId> ChannelIdListModel::idAt(const QModelIndex &index) const
{
    if (!m_dataSource || index.parent().isValid() || index.column() != 0)
        return std::nullopt;
    const QList<TorvakId::Raw> ids = rowIds();
    // Checked against the list just read, as an older index may lie past its end.
    if (index.row() < 0 || index.row() >= ids.size())
        return std::nullopt;
    return TorvakId(ids.at(index.row()));
}

void ChannelIdListModel::allRowsChanged(const QList<int> &roles)
{
    const int rows = rowCount();
    if (rows > 0)
        Q_EMIT dataChanged(index(0), index(rows - 1), roles);
}

void ChannelIdListModel::resetRows()
{
    beginResetModel();
    endResetModel();
}
