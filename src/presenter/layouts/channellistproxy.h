#pragma once

#include <QSortFilterProxyModel>

// One of the two views of the channel list (ChannelListModelOLD) that the pickers read: its
// ordinary channels or its event channels, those with data in the selected log first and the rest
// in the list's order. Sorting and filtering stay dynamic, so a change of the selected log
// re-sorts it and a reset of the list rebuilds it.
class ChannelListProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    ChannelListProxy(QAbstractItemModel *channelList, bool eventChannels, QObject *parent);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
