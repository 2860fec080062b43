#pragma once

#include <QSortFilterProxyModel>

// Proxies over a channel list model (or any model with its roles) that keep one kind of row.

// Keeps the sampled channels: rows whose "isEvent" is false or has no value.
class ChannelOnlyFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit ChannelOnlyFilter(QObject *parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};

// Keeps the events: rows whose "isEvent" is true.
class EventOnlyFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit EventOnlyFilter(QObject *parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};

// Keeps the persistent channels: rows whose "isPersistent" is true. A channel list model gives
// that role no value, so over one this keeps no row.
class PersistentFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit PersistentFilter(QObject *parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};
