#include "mathchannels/stringdoublelistmodel.h"

StringDoubleListModel::StringDoubleListModel(QObject *parent) : QAbstractListModel(parent) {}

int StringDoubleListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant StringDoubleListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const StringDoubleItem &item = m_items[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case StringValueRole:
        return item.stringValue;
    case DoubleValueRole:
        return item.doubleValue;
    default:
        return {};
    }
}

bool StringDoubleListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    StringDoubleItem &item = m_items[index.row()];
    if (role == StringValueRole || role == Qt::EditRole) {
        const QString text = value.toString();
        if (text == item.stringValue)
            return false;
        item.stringValue = text;
    } else if (role == DoubleValueRole) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (!ok || StringDoubleItem{item.stringValue, number} == item)
            return false;
        item.doubleValue = number;
    } else {
        return false;
    }
    Q_EMIT dataChanged(index, index, {role});
    return true;
}

Qt::ItemFlags StringDoubleListModel::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags base = QAbstractListModel::flags(index);
    return index.isValid() ? base | Qt::ItemIsEditable : base;
}

QHash<int, QByteArray> StringDoubleListModel::roleNames() const
{
    return {{StringValueRole, "stringValue"}, {DoubleValueRole, "doubleValue"}};
}

void StringDoubleListModel::setItems(const QList<StringDoubleItem> &items)
{
    const int before = count();
    beginResetModel();
    m_items = items;
    endResetModel();
    if (count() != before)
        Q_EMIT countChanged(count());
}

void StringDoubleListModel::add(const StringDoubleItem &item)
{
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    m_items.append(item);
    endInsertRows();
    Q_EMIT countChanged(count());
}

void StringDoubleListModel::add(const QString &stringValue, double doubleValue)
{
    add(StringDoubleItem{stringValue, doubleValue});
}

void StringDoubleListModel::clear()
{
    if (m_items.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, count() - 1);
    m_items.clear();
    endRemoveRows();
    Q_EMIT countChanged(0);
}

void StringDoubleListModel::move(int from, int to)
{
    if (from < 0 || from >= count() || to < 0 || to >= count() || from == to)
        return;
    // beginMoveRows names the row before which the moved row lands, in the list before the move.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    m_items.move(from, to);
    endMoveRows();
}

void StringDoubleListModel::remove(int row)
{
    if (row < 0 || row >= count())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_items.removeAt(row);
    endRemoveRows();
    Q_EMIT countChanged(count());
}
