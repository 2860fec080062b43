/*
 * Decides row by row what a proxy lets through, by reading one boolean role from column 0 of its
 * source. The filters differ in the role, in which answer passes, and in the case of no source
 * model: the channel and event filters then accept, the persistent one rejects.
 */
#include "channels/channellistfilters.h"

#include "channels/channellistmodel.h"

namespace {

bool roleIsTrue(const QAbstractItemModel *model, int row, const QModelIndex &parent, int role)
{
    // A role without a value gives an invalid QVariant, which toBool reads as false.
    return model->index(row, 0, parent).data(role).toBool();
}

} // namespace

ChannelOnlyFilter::ChannelOnlyFilter(QObject *parent) : QSortFilterProxyModel(parent) {}

bool ChannelOnlyFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QAbstractItemModel *source = sourceModel();
    return !source || !roleIsTrue(source, sourceRow, sourceParent, ChannelListModel::IsEventRole);
}

EventOnlyFilter::EventOnlyFilter(QObject *parent) : QSortFilterProxyModel(parent) {}

bool EventOnlyFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QAbstractItemModel *source = sourceModel();
    return !source || roleIsTrue(source, sourceRow, sourceParent, ChannelListModel::IsEventRole);
}

PersistentFilter::PersistentFilter(QObject *parent) : QSortFilterProxyModel(parent) {}

bool PersistentFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QAbstractItemModel *source = sourceModel();
    return source &&
           roleIsTrue(source, sourceRow, sourceParent, ChannelListModel::IsPersistentRole);
}
