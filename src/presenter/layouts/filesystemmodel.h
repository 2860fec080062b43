#pragma once

#include "qtutil/property.h"

#include <QAbstractFileIconProvider>
#include <QFileSystemModel>
#include <QMimeDatabase>

// Names a file's type by its extension: the MIME description where the system knows the
// extension, else the extension in capitals and "File" ("QLO File"), as a desktop's file
// browser does. The base provider reads each file's first bytes and calls every log it has no
// entry for "unknown".
class FileTypeNames : public QAbstractFileIconProvider
{
public:
    QString type(const QFileInfo &info) const override;

private:
    QMimeDatabase m_mimes;
};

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

private:
    FileTypeNames m_typeNames;
};

// Registers the model with QML as the uncreatable type FileSystemModel of module Torvak 1.0, so
// that views can name its roles (FileSystemModel.FilePath).
void registerFileSystemModel();
