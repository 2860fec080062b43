#include "layouts/channellistproxy.h"

#include "layouts/channellistmodelold.h"

ChannelListProxy::ChannelListProxy(QAbstractItemModel *channelList, bool eventChannels,
                                   QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setSortRole(ChannelListModelOLD::PresentInLogRole);
    setSourceModel(channelList);
    setFilterRole(ChannelListModelOLD::EventRole);
    // The event role is a bool, which the proxy matches as its text.
    setFilterFixedString(eventChannels ? QStringLiteral("true") : QStringLiteral("false"));
    sort(0, Qt::DescendingOrder);
}

bool ChannelListProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const bool leftPresent = left.data(ChannelListModelOLD::PresentInLogRole).toBool();
    const bool rightPresent = right.data(ChannelListModelOLD::PresentInLogRole).toBool();
    if (leftPresent != rightPresent)
        return rightPresent;
    // Equals keep the list's order in the descending sort. The proxy re-sorts only the rows
    // whose data changed, so without this the order of equals would depend on the order before.
    return left.row() > right.row();
}
