#pragma once

#include "layouts/channelidlistmodel.h"

#include <QSet>

#include <optional>

// The channels known to the open logs, one row per id of the data source's `allIds`, for the
// channel pickers of the plot, gauge, formula and settings dialogs. The pickers see it through two
// filtering proxies, one of ordinary and one of event channels (channellistproxy.h).
class ChannelListModelOLD : public ChannelIdListModel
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

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<TorvakId::Raw> rowIds() const override { return m_dataSource->allIds(); }
    bool hasDataInSelectedLog(TorvakId::Raw id) const;

    // The channels with data in the selected log as a set, made on first use after each change:
    // the proxies sort by this role, asking it twice per comparison, and a look-up in the list
    // would make a re-sort of thousands of channels quadratic.
    mutable std::optional<QSet<TorvakId::Raw>> m_inSelectedLog;
};
