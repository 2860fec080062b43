#pragma once

#include "layouts/channeldatasource.h"

#include <QAbstractListModel>
#include <QPointer>

#include <optional>

// A list of channels, one row per id of a list the data source holds. It keeps no rows of its
// own: every value is read from the data source at the moment it is asked for.
class ChannelIdListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;

protected:
    ChannelIdListModel(QObject *parent, ChannelDataSource *dataSource);

    // The ids of the rows, in their order.
    virtual QList<TorvakId::Raw> rowIds() const = 0;
    // The channel of a row of this list; nullopt for any other index or without a data source.
    std::optional<TorvakId> idAt(const QModelIndex &index) const;
    void allRowsChanged(const QList<int> &roles);
    void resetRows();

    QPointer<ChannelDataSource> m_dataSource;
};
