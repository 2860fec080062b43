#pragma once

#include "layouts/channeldatasource.h"

#include <QAbstractListModel>
#include <QPointer>

// The channels known to the open logs, one row per id of the data source's `allIds`, for the
// channel pickers of the plot, gauge, formula and settings dialogs. It keeps no rows of its own:
// every value is read from the data source at the moment it is asked for. The pickers see it
// through two filtering proxies, one of ordinary and one of event channels.
class ChannelListModelOLD : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles {
        NameRole = Qt::UserRole,
        UnitsRole,
        ChannelIdRole,
        PresentInLogRole,
        VariableNameRole,
        EventRole,
    };

    ChannelListModelOLD(QObject *parent, ChannelDataSource *dataSource);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void allRowsChanged(const QList<int> &roles);

    QPointer<ChannelDataSource> m_dataSource;
};
