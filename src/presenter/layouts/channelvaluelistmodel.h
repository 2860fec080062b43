#pragma once

#include "layouts/channelidlistmodel.h"

// The channels with data in at least one open log and their values at the cursors, for the
// measurements panel: one row per id of the data source's
// `channelsWithAvailableDataInAtLeastOneLog`, with the value in each displayed lap, the change
// between the two cursors and both as display texts.
class ChannelValueListModel : public ChannelIdListModel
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

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The value as the panel shows it: the channel's decimal places, no units, no grouping; empty
    // for NaN and for an infinity.
    static QString formatChannelValue(const ChannelProperties &channel, double value);

private:
    QList<TorvakId::Raw> rowIds() const override
    {
        return m_dataSource->channelsWithAvailableDataInAtLeastOneLog();
    }
    QVariantList formattedValues(TorvakId id, const ChannelProperties &properties) const;
};
