/*
 * Turns maps of enumeration texts into a flat, read-only list for views. setEnums joins the three
 * maps into rows once, and data then answers from those rows alone, so later changes to the maps
 * show up after another setEnums call.
 */
#include "channels/enumlistmodel.h"

#include <QVariantMap>

EnumListModel::EnumListModel(QObject *parent) : QAbstractListModel(parent) {}

void EnumListModel::setEnums(const EnumValueTexts &values, const EnumNames &names,
                             const EnumValueTexts &shortNames)
{
    // The rows change between the begin and end calls, so that attached views drop their old
    // indexes and read everything again.
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(values.size());
    // QMap keeps the unsigned ids in ascending order, so user enumerations (bit 20) come last.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // An id of 7 without a name gets the name "7". Without short names the row holds an empty
        // map.
        m_rows.append(Row{it.key(), names.value(it.key(), QString::number(it.key())), it.value(),
                          shortNames.value(it.key())});
    }
    endResetModel();
}

void EnumListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int EnumListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has rows under the invalid root index; a valid parent is a row, and rows have no
    // children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant EnumListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case EnumNameRole:
        return row.name;
    case EnumIdRole:
        return uint(row.id);
    case ValuesRole:
        return values(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> EnumListModel::roleNames() const
{
    return {{EnumIdRole, "enumId"},
            {EnumNameRole, "enumName"},
            {ValuesRole, "values"},
            {Qt::DisplayRole, "display"}};
}

// Walks the value texts, so a number known just to the short names is left out, and a value
// without a short name gets an empty one.
QVariantList EnumListModel::values(const Row &row) const
{
    QVariantList list;
    list.reserve(row.valueNames.size());
    for (auto it = row.valueNames.cbegin(); it != row.valueNames.cend(); ++it) {
        list.append(QVariantMap{{QStringLiteral("value"), it.key()},
                                {QStringLiteral("name"), it.value()},
                                {QStringLiteral("shortName"), row.shortNames.value(it.key())}});
    }
    return list;
}
