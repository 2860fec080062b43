#include "layouts/channellistmodelold.h"

ChannelListModelOLD::ChannelListModelOLD(QObject *parent, ChannelDataSource *dataSource)
    : QAbstractListModel(parent), m_dataSource(dataSource)
{
    if (!dataSource)
        return;
    connect(dataSource, &ChannelDataSource::channelPropertiesChanged, this,
            [this] { allRowsChanged({}); });
    connect(dataSource, &ChannelDataSource::allIdsChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(dataSource, &ChannelDataSource::channelsWithAvailableDataInSelectedLogChanged, this,
            [this] { allRowsChanged({PresentInLogRole}); });
}

int ChannelListModelOLD::rowCount(const QModelIndex &parent) const
{
    // A list: its rows have no children, which tree views and proxies rely on.
    if (parent.isValid() || !m_dataSource)
        return 0;
    return int(m_dataSource->allIds().size());
}

QVariant ChannelListModelOLD::data(const QModelIndex &index, int role) const
{
    if (!m_dataSource || index.parent().isValid() || index.column() != 0)
        return {};
    const QList<TorvakId::Raw> ids = m_dataSource->allIds();
    if (index.row() < 0 || index.row() >= ids.size())
        return {};
    const TorvakId id = ids.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return m_dataSource->channelProperties(id).name();
    case UnitsRole:
        return m_dataSource->channelProperties(id).units();
    case ChannelIdRole:
        return uint(id.raw());
    case PresentInLogRole:
        return m_dataSource->channelsWithAvailableDataInSelectedLog().contains(id.raw());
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

void ChannelListModelOLD::allRowsChanged(const QList<int> &roles)
{
    const int rows = rowCount();
    if (rows > 0)
        Q_EMIT dataChanged(index(0), index(rows - 1), roles);
}
