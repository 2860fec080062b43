#pragma once

#include "qtutil/property.h"

#include <QFileSystemModel>

// The file-system model behind the application's file browsers: the base model with two more
// roles for the views (whether a row is a folder, and its modification time) and an optional
// cap on the column count. The browsers publish it only through a FileSystemModelFilter.
class FileSystemModel : public QFileSystemModel
{
    Q_OBJECT
    // -1: as many columns as the base model has.
    TV_PROPERTY(int, visisbleColumns)

public:
    enum Roles {
        FilePath = Qt::UserRole + 1, // the base model's file-path role
        FirstRole = Qt::UserRole + 4,
        IsFolder = FirstRole,
        DateModified,
    };
    Q_ENUM(Roles)

    explicit FileSystemModel(QObject *parent = nullptr);

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE bool isDirAtIndex(const QModelIndex &index) const;
};

// Registers the model with QML as the uncreatable type FileSystemModel of module Torvak 1.0, so
// that views can name its roles (FileSystemModel.FilePath).
void registerFileSystemModel();
