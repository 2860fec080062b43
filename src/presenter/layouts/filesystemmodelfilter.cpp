/*
 * Sorts a file-system model by modification time when its date column is the sort column, and
 * leaves other columns to the base proxy.
 */
#include "layouts/filesystemmodelfilter.h"

#include <QDateTime>
#include <QFileSystemModel>

namespace {

// The base model's date-modified column.
constexpr int dateModifiedColumn = 3;

} // namespace

FileSystemModelFilter::FileSystemModelFilter(QObject *parent) : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(false);
}

bool FileSystemModelFilter::filterAcceptsColumn(int, const QModelIndex &) const
{
    return true;
}

bool FileSystemModelFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
    // The cast gives null for a source of another kind, which has no file information to ask, so
    // the base comparison serves there too.
    if (sortColumn() != dateModifiedColumn || !files)
        return QSortFilterProxyModel::lessThan(left, right);
    return files->fileInfo(left).fileTime(QFileDevice::FileModificationTime) <
           files->fileInfo(right).fileTime(QFileDevice::FileModificationTime);
}
