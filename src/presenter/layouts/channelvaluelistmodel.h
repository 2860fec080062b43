#pragma once

#include "layouts/channeldatasource.h"

#include <QAbstractListModel>
#include <QPointer>

// The channels with data in at least one open log and their values at the cursors, for the
// measurements panel: one row per id of the data source's
// `channelsWithAvailableDataInAtLeastOneLog`, with the value in each displayed lap, the change
// between the two cursors and both as display texts. It keeps no rows of its own: every value is
// read from the data source at the moment it is asked for.
class ChannelValueListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles {
        NameRole = Qt::UserRole,
        ValuesRole,
        UnitsRole,
        ChannelIdRole,
        DeltaRole,
        FormattedValuesRole,
        FormattedDeltaRole,
    };

    ChannelValueListModel(QObject *parent, ChannelDataSource *dataSource);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The value as the panel shows it: the channel's decimal places, no units, no grouping; empty
    // for NaN.
    static QString formatChannelValue(const ChannelProperties &channel, double value);

private:
    QVariantList formattedValues(TorvakId id, const ChannelProperties &properties) const;
    void allRowsChanged(const QList<int> &roles);

    QPointer<ChannelDataSource> m_dataSource;
};
