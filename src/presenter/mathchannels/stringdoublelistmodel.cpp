/*
 * Keeps the rows in one list and brackets inserts, removals and resets with the model's begin and
 * end calls, so that views stay in step. The operations do not set the count themselves: the
 * constructor connects the model's own change signals to refreshCount, which compares the list's
 * size with the cached number. Edits in place and moves go out as dataChanged only.
 */
#include "mathchannels/stringdoublelistmodel.h"

#include <algorithm>

StringDoubleListModel::StringDoubleListModel(QObject *parent) : QAbstractListModel(parent)
{
    m_debugString = QStringLiteral("Debugging StringDoubleListModel");
    // Every change of the rows ends in one of these, so `count` follows the rows whichever
    // operation made the change.
    connect(this, &QAbstractItemModel::dataChanged, this, &StringDoubleListModel::refreshCount);
    // Connected in the constructor, these slots run before directly connected ones added later, so
    // a view reacting to the same signal already reads the new count.
    connect(this, &QAbstractItemModel::rowsInserted, this, &StringDoubleListModel::refreshCount);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &StringDoubleListModel::refreshCount);
    connect(this, &QAbstractItemModel::modelReset, this, &StringDoubleListModel::refreshCount);
}

void StringDoubleListModel::refreshCount()
{
    const int rows = int(m_items.size());
    // Edits and moves arrive here too with the size unchanged; bindings on count are then left
    // alone.
    if (rows == m_count)
        return;
    m_count = rows;
    Q_EMIT countChanged(m_count);
}

int StringDoubleListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant StringDoubleListModel::data(const QModelIndex &index, int role) const
{
    // checkIndex also refuses a row past the end and an index of another model, which keeps the
    // subscript below in range.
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
    // Writes are accepted for the two named roles only; Qt::EditRole falls to the default and
    // changes nothing.
    switch (role) {
    case StringValueRole:
        item.stringValue = value.toString();
        break;
    case DoubleValueRole:
        // A field left with text that is no number stores 0, as the number field shows then.
        item.doubleValue = value.toDouble();
        break;
    default:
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
    beginResetModel();
    m_items = items;
    endResetModel();
}

void StringDoubleListModel::add(const StringDoubleItem &item)
{
    const int row = int(m_items.size());
    beginInsertRows(QModelIndex(), row, row);
    m_items.append(item);
    endInsertRows();
    // Repeats the news for listeners of dataChanged alone: with 3 rows before, both the insertion
    // and this notice name row 3.
    Q_EMIT dataChanged(index(row), index(row));
}

void StringDoubleListModel::add(const QString &stringValue, double doubleValue)
{
    add(StringDoubleItem{stringValue, doubleValue});
}

void StringDoubleListModel::clear()
{
    // The last row given to beginRemoveRows is inclusive, so an empty list would announce the
    // range 0 to -1.
    if (m_items.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, int(m_items.size()) - 1);
    m_items.clear();
    endRemoveRows();
}

void StringDoubleListModel::move(int from, int to)
{
    const int rows = int(m_items.size());
    if (from < 0 || from >= rows || to < 0 || to >= rows)
        return;
    if (from != to)
        m_items.move(from, to);
    // Moving 1 to 3 and moving 3 to 1 both report rows 1 to 3. A move onto the same row still
    // reports that row.
    Q_EMIT dataChanged(index(std::min(from, to)), index(std::max(from, to)));
}

void StringDoubleListModel::remove(int row)
{
    if (row < 0 || row >= int(m_items.size()))
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_items.removeAt(row);
    endRemoveRows();
    // The rows after the removed one now show what the next row showed; no row is left to
    // announce when the list became empty.
    const int rows = int(m_items.size());
    // Removing row 1 of 4 reports rows 1 to 2. Removing the last, row 3, reports row 2, since the
    // start is clamped to the rows that remain.
    if (rows > 0)
        Q_EMIT dataChanged(index(std::min(row, rows - 1)), index(rows - 1));
}
