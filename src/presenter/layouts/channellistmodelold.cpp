/*
 * Serves channel names, units and flags as list roles, read from the data source except for one
 * cached set. The constructor ties the source's signals to the base class's notifications: changed
 * ids reset the rows, and changed properties refresh them all.
 */
#include "layouts/channellistmodelold.h"

ChannelListModelOLD::ChannelListModelOLD(QObject *parent, ChannelDataSource *dataSource)
    : ChannelIdListModel(parent, dataSource)
{
    if (!dataSource)
        return;
    // An empty role list tells views that every role may have changed.
    connect(dataSource, &ChannelDataSource::channelPropertiesChanged, this,
            [this] { allRowsChanged({}); });
    connect(dataSource, &ChannelDataSource::allIdsChanged, this, [this] { resetRows(); });
    connect(dataSource, &ChannelDataSource::channelsWithAvailableDataInSelectedLogChanged, this,
            [this] {
                // Dropped before the signal, since a view may call data() from within it and would
                // get the old set.
                m_inSelectedLog.reset();
                allRowsChanged({PresentInLogRole});
            });
}

bool ChannelListModelOLD::hasDataInSelectedLog(TorvakId::Raw id) const
{
    // The optional tells a set not yet read from one that is empty, so an empty answer is cached
    // too.
    if (!m_inSelectedLog) {
        const QList<TorvakId::Raw> ids = m_dataSource->channelsWithAvailableDataInSelectedLog();
        m_inSelectedLog.emplace(ids.cbegin(), ids.cend());
    }
    return m_inSelectedLog->contains(id);
}

QVariant ChannelListModelOLD::data(const QModelIndex &index, int role) const
{
    // A value here also means that the data source exists, so the calls below need no check.
    const std::optional<TorvakId> row = idAt(index);
    if (!row)
        return {};
    const TorvakId id = *row;
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return m_dataSource->channelProperties(id).name();
    case UnitsRole:
        return m_dataSource->channelProperties(id).units();
    case ChannelIdRole:
        return uint(id.raw());
    case PresentInLogRole:
        return hasDataInSelectedLog(id.raw());
    case VariableNameRole:
        return m_dataSource->channelProperties(id).variableName();
    case EventRole:
        return id.isEvent();
    default:
        return {};
    }
}

QHash<int, QByteArray> ChannelListModelOLD::roleNames() const
{
    return {{NameRole, "name"},
            {UnitsRole, "units"},
            {ChannelIdRole, "channelID"},
            {PresentInLogRole, "presentInLog"},
            {VariableNameRole, "variableName"},
            {EventRole, "event"}};
}
