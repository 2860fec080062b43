#pragma once

// What the workspace tests share besides the layout tests' fixture: the workspaces folder, its
// files, and everything the application-data folder holds.

#include "../layouts/layoutfixture.h"

#include "workspaces/workspacemanager.h"

#include <QDirIterator>

namespace WorkspaceFixture {

inline QString workspacesFolder()
{
    return LayoutFixture::appData() + QStringLiteral("/workspaces");
}

inline QString workspaceFile(const QString &name)
{
    return workspacesFolder() + QLatin1Char('/') + name + QStringLiteral("/layout.json");
}

inline bool writeWorkspaceFile(const QString &name, const QByteArray &bytes)
{
    return LayoutFixture::writeFile(workspaceFile(name), bytes);
}

inline bool writeWorkspace(const QString &name, const QJsonObject &document)
{
    return writeWorkspaceFile(name, QJsonDocument(document).toJson());
}

inline QJsonObject readDocument(const QString &path)
{
    return QJsonDocument::fromJson(LayoutFixture::readFile(path)).object();
}

// Every file and folder under `folder`, relative to it, sorted.
inline QStringList tree(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(folder).relativeFilePath(it.next()));
    entries.sort();
    return entries;
}

} // namespace WorkspaceFixture
