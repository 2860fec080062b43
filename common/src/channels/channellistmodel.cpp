/*
 * Presents channel records that belong to someone else as rows, holding just a pointer to their
 * list. setChannels sets that pointer inside a model reset; rowCount and data then read the list
 * afresh on each call, and both treat a null pointer as an empty model. The role table is static
 * and public, so that other models of channel records can offer the same names to QML.
 */
#include "channels/channellistmodel.h"

ChannelListModel::ChannelListModel(QObject *parent) : QAbstractListModel(parent) {}

const QHash<int, QByteArray> &ChannelListModel::channelRoleNames()
{
    static const QHash<int, QByteArray> roles{
        {ChannelIdRole, "channelId"},
        {BaseIdRole, "baseId"},
        {InstanceIdRole, "instanceId"},
        {TypeNameRole, "typeName"},
        {TypeIdRole, "typeId"},
        {NameRole, "name"},
        {AbbreviationRole, "abbreviation"},
        {BaseUnitsRole, "baseUnits"},
        {BaseUnitsIdRole, "baseUnitsId"},
        {UnitsRole, "units"},
        {UnitsIdRole, "unitsId"},
        {QuantityRole, "quantity"},
        {VersionRole, "version"},
        {IsEventRole, "isEvent"},
        {IsStringRole, "isString"},
        {IsPersistentRole, "isPersistent"},
        {CategoryRole, "category"},
        {ColorRole, "color"},
        {DecPlacesRole, "decPlaces"},
        {DisplayMinRole, "displayMin"},
        {DisplayMaxRole, "displayMax"},
        {WarningMinRole, "warningMin"},
        {WarningMaxRole, "warningMax"},
        {InterpolateRole, "interpolate"},
        {VariableNameRole, "variableName"},
        {EnumerationTextRole, "enumerationText"},
        {AccessLevelRole, "accessLevel"},
        {IsUserRole, "isUser"},
    };
    return roles;
}

// Passing the same pointer again still resets the model, and that is how views learn that the
// contents changed. A null pointer empties the model, which lets an owner detach its list before
// destroying it.
void ChannelListModel::setChannels(const QList<ChannelDefinition> *channels)
{
    beginResetModel();
    m_channels = channels;
    endResetModel();
}

int ChannelListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: no row has children.
    return m_channels && !parent.isValid() ? int(m_channels->size()) : 0;
}

QVariant ChannelListModel::data(const QModelIndex &index, int role) const
{
    // The row is checked against the list's present size, not the size at the last reset: if 5
    // records have shrunk to 3, a view still asking for row 4 gets an empty value instead of a
    // read past the end.
    if (!m_channels || !index.isValid() || index.row() >= m_channels->size())
        return {};
    const ChannelDefinition &channel = m_channels->at(index.row());
    switch (role) {
    case ChannelIdRole:
        // The casts here and below fix the type in the QVariant to uint, so QML receives ids as
        // plain numbers.
        return uint(channel.id.raw());
    case BaseIdRole:
        return uint(channel.id.baseId());
    case InstanceIdRole:
        return uint(channel.id.index());
    case NameRole:
        return channel.name;
    case AbbreviationRole:
        return channel.abbreviation;
    case BaseUnitsRole:
        return channel.baseUnits;
    case BaseUnitsIdRole:
        return uint(channel.baseUnitsId);
    case UnitsRole:
        return channel.units;
    case UnitsIdRole:
        return uint(channel.unitsId);
    case QuantityRole:
        return channel.quantity;
    // The record has no version field, so each row reports the constant 0 rather than undefined.
    case VersionRole:
        return 0;
    case IsEventRole:
        return channel.isEvent;
    case IsStringRole:
        return channel.isString;
    case CategoryRole:
        return channel.category;
    case ColorRole:
        return channel.color;
    case DecPlacesRole:
        // Unit-adjusted, before the user's offset.
        return channel.decPlaces;
    case DisplayMinRole:
        return channel.displayMin;
    case DisplayMaxRole:
        return channel.displayMax;
    case WarningMinRole:
        return channel.warningMin;
    case WarningMaxRole:
        return channel.warningMax;
    case InterpolateRole:
        return channel.interpolate;
    case VariableNameRole:
        return channel.variableName;
    case AccessLevelRole:
        return channel.accessLevel;
    // Also a constant: a binding gets a real false, not undefined.
    case IsUserRole:
        return false;
    default:
        // typeName, typeId, isPersistent and enumerationText: undefined in QML.
        return {};
    }
}

QHash<int, QByteArray> ChannelListModel::roleNames() const
{
    return channelRoleNames();
}
