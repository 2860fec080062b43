#pragma once

#include <QSortFilterProxyModel>

// The sorting layer over a file browser's QFileSystemModel. The date column sorts by the files'
// modification times rather than by their displayed dates, whose text does not sort in time
// order. Sorting and filtering are not dynamic: the owner re-sorts after each directory load, so
// rows do not jump while a folder is still being read.
class FileSystemModelFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit FileSystemModelFilter(QObject *parent = nullptr);

protected:
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};
