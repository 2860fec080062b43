/*
 * Serves a list of tab items to a view, one role at a time. setItems swaps the whole list, while
 * the two update slots rewrite the right-hand icon of one row in place; all three wrap the write
 * in a model reset, so a view drops what it has read and asks rowCount and data again. roleNames
 * ties the role numbers that data switches on to the names a delegate binds to.
 */
#include "qtutil/tvtabbarmodel.h"

// Every severity, debug included: these lines are meant to be seen.
Q_LOGGING_CATEGORY(displayToUserCategory, "displayToUser", QtDebugMsg)

TvTabBarModel::TvTabBarModel(QObject *parent) : QAbstractListModel(parent) {}

int TvTabBarModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children below its rows; tree views rely on that.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant TvTabBarModel::data(const QModelIndex &index, int role) const
{
    // A valid index has a row of 0 or more, so only the upper end needs a test: with 3 tabs, row 3
    // gives an empty QVariant.
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const TabBarItem &item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return item.name;
    case LeftIconImageFileRole:
        return item.leftIconImageFile;
    case RightIconImageFileRole:
        return item.rightIconImageFile;
    case LeftIconMaxSizeRole:
        return item.leftIconMaxSize;
    case RightIconMaxSizeRole:
        return item.rightIconMaxSize;
    case LeftIconCodePointRole:
        return item.leftIconCodePoint;
    case RightIconCodePointRole:
        return item.rightIconCodePoint;
    case RightFontIconColorRole:
        return item.rightFontIconColor;
    default:
        return {};
    }
}

QHash<int, QByteArray> TvTabBarModel::roleNames() const
{
    // Built on the first call and shared by all instances. A new role needs an entry here as well
    // as a case in data, or delegates cannot reach it by name.
    static const QHash<int, QByteArray> roles{
        {LeftIconImageFileRole, "leftIconImageFile"},
        {RightIconImageFileRole, "rightIconImageFile"},
        {NameRole, "name"},
        {LeftIconMaxSizeRole, "leftIconMaxSize"},
        {RightIconMaxSizeRole, "rightIconMaxSize"},
        {LeftIconCodePointRole, "leftIconCodePoint"},
        {RightIconCodePointRole, "rightIconCodePoint"},
        {RightFontIconColorRole, "rightFontIconColor"},
    };
    return roles;
}

void TvTabBarModel::setItems(const QList<TabBarItem> &items)
{
    beginResetModel();
    m_items = items;
    endResetModel();
}

void TvTabBarModel::updateRightIcon(int index, const QString &iconFilename, double iconMaxSize)
{
    // An index outside the list, such as -1 or the tab count itself, is ignored without a reset.
    if (index < 0 || index >= m_items.size())
        return;
    beginResetModel();
    TabBarItem &item = m_items[index];
    item.rightIconImageFile = iconFilename;
    item.rightIconMaxSize = iconMaxSize;
    endResetModel();
}

void TvTabBarModel::updateRightFontIcon(int index, const QString &iconCodePoint,
                                        const QString &iconColor, double iconMaxSize)
{
    if (index < 0 || index >= m_items.size())
        return;
    beginResetModel();
    TabBarItem &item = m_items[index];
    item.rightIconCodePoint = iconCodePoint;
    item.rightFontIconColor = iconColor;
    // Image and glyph share this one size, so it also replaces the size that updateRightIcon
    // stored for the row.
    item.rightIconMaxSize = iconMaxSize;
    endResetModel();
}
