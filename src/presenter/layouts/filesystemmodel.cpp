/*
 * Extends Qt's file-system model for the file browsers. Requests for the two added roles are
 * answered here from the file's own information, lower role numbers go on to the base model, and
 * the type names come from a provider that judges a file by its name without opening it.
 * Registration lets QML name the roles but not create the model.
 */
#include "layouts/filesystemmodel.h"

#include <QDateTime>
#include <QQmlEngine>

QString FileTypeNames::type(const QFileInfo &info) const
{
    if (!info.isFile())
        return QAbstractFileIconProvider::type(info);
    const QMimeType mime = m_mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    if (!mime.isDefault() && !mime.comment().isEmpty())
        return mime.comment();
    // With no usable MIME description, "run.qlo" becomes "QLO File"; a name without a suffix
    // becomes plain "File".
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QObject::tr("File") : QObject::tr("%1 File").arg(suffix.toUpper());
}

FileSystemModel::FileSystemModel(QObject *parent) : QFileSystemModel(parent)
{
    m_visisbleColumns = -1;
    setIconProvider(&m_typeNames);
}

int FileSystemModel::columnCount(const QModelIndex &parent) const
{
    const int base = QFileSystemModel::columnCount(parent);
    // Cells beyond the first column have no children, whatever the cap.
    if (m_visisbleColumns == -1 || base == 0)
        return base;
    return m_visisbleColumns;
}

QVariant FileSystemModel::data(const QModelIndex &index, int role) const
{
    switch (role) {
    case IsFolder:
        return isDir(index);
    case DateModified:
        return fileInfo(index).lastModified();
    default:
        // Roles past the last one defined here give an invalid value and never reach the base
        // model.
        if (role < FirstRole)
            return QFileSystemModel::data(index, role);
        return {};
    }
}

QHash<int, QByteArray> FileSystemModel::roleNames() const
{
    QHash<int, QByteArray> names = QFileSystemModel::roleNames();
    names.insert(IsFolder, "isFolder");
    names.insert(DateModified, "dateModified");
    return names;
}

bool FileSystemModel::isDirAtIndex(const QModelIndex &index) const
{
    return isDir(index);
}

void registerFileSystemModel()
{
    qmlRegisterUncreatableType<FileSystemModel>("Torvak", 1, 0, "FileSystemModel", QString());
}
