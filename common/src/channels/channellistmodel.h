#pragma once

#include "channels/channeldefinition.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

// A flat list model over a channel manager's list of channel records, one role per field, for
// the QML channel pickers. It reads the list in place: the owner keeps the list alive and calls
// setChannels whenever it replaces the list's contents.
class ChannelListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // Some roles carry no value for these records; the configuration's channel list fills them.
    enum ChannelRole {
        ChannelIdRole = Qt::UserRole,
        BaseIdRole,
        InstanceIdRole,
        TypeNameRole,
        TypeIdRole,
        NameRole,
        AbbreviationRole,
        BaseUnitsRole,
        BaseUnitsIdRole,
        UnitsRole,
        UnitsIdRole,
        QuantityRole,
        VersionRole,
        IsEventRole,
        IsStringRole,
        IsPersistentRole,
        CategoryRole,
        ColorRole,
        DecPlacesRole,
        DisplayMinRole,
        DisplayMaxRole,
        WarningMinRole,
        WarningMaxRole,
        InterpolateRole,
        VariableNameRole,
        EnumerationTextRole,
        AccessLevelRole,
        IsUserRole,
    };

    explicit ChannelListModel(QObject *parent = nullptr);

    // The role names shared by every model of channel records.
    static const QHash<int, QByteArray> &channelRoleNames();

    void setChannels(const QList<ChannelDefinition> *channels);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    const QList<ChannelDefinition> *m_channels = nullptr;
};
