#pragma once

#include "workspaces/workspace.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

class LayoutPresenter;
class SettingsPresenter;

// The workspaces of the application: named window layouts, each a folder of the
// application-data folder's "workspaces" folder holding its layout document in layout.json. One
// manager serves every window of the process; each window's workspace presenter drives it.
//
// Names come from the user and the folders are deleted and renamed by name, so every entry
// point refuses a name that is not a plain folder name (see isValidWorkspaceName) with a
// warning: no name reaches outside the workspaces folder. Files are written atomically and only
// a committed write is reported as saved. A workspace file that cannot be read is moved aside
// under a name of its own and the user told, so that it is neither lost nor written over.
// GUI thread only.
class WorkspaceManager : public QObject
{
    Q_OBJECT

public:
    explicit WorkspaceManager(SettingsPresenter *settings = nullptr);

    // Prepares the workspaces folder, moves an older installation's layout.json into the
    // workspace "default" once, makes sure one workspace exists and picks the current one.
    bool initialize();

    // The names of the workspaces, sorted by their UTF-16 code units.
    QStringList listWorkspaces() const;
    // Not empty, no / \ : * ? " < > | or control character, and not starting with a dot (".",
    // ".." and names a folder listing hides).
    static bool isValidWorkspaceName(const QString &name);
    // The workspace's layout file; empty for a name that is not valid.
    QString workspaceFilePath(const QString &name) const;

    bool readWorkspace(const QString &name, Workspace &workspace);
    bool writeWorkspace(const Workspace &workspace);
    bool createWorkspace(const QString &name);
    bool deleteWorkspace(const QString &name);
    bool renameWorkspace(const QString &oldName, const QString &newName);
    // Reads the workspace and applies it to the window; a document the window refuses leaves
    // the window as it was.
    bool loadWorkspace(const QString &name, LayoutPresenter *layoutPresenter);
    bool saveWorkspace(const QString &name, const LayoutPresenter *layoutPresenter);
    // The workspace's layout document, or an empty object when it cannot be read.
    QJsonObject workspaceLayout(const QString &name);
    // Every workspace that names the page `oldName` names it `newName` instead, so that a
    // renamed page stays in the workspaces no window shows.
    void renamePageInWorkspaces(const QString &oldName, const QString &newName);
    // Writes the workspace "default" with the default layout when there is no workspace.
    bool ensureOneWorkspace();

    QString currentWorkspaceName() const { return m_currentWorkspaceName; }
    void setCurrentWorkspaceName(const QString &name);
    QString workspacesDirectory() const { return m_workspacesDirectory; }
    SettingsPresenter *settings() const { return m_settings; }

    // A layout document with no pages: the content of a new workspace.
    static QJsonObject defaultLayout();

Q_SIGNALS:
    // After every committed write of a workspace file.
    void workspaceSaved(const QString &workspaceName);
    // After a workspace's folder was removed or renamed: windows that show it follow.
    void workspaceDeleted(const QString &workspaceName);
    void workspaceRenamed(const QString &oldName, const QString &newName);

private:
    bool checkName(const QString &name, const char *warning) const;
    QString folderOf(const QString &name) const;
    bool migrateLegacyLayout();
    void setAsideUnreadable(const QString &name, const QString &path);

    SettingsPresenter *m_settings = nullptr;
    QString m_currentWorkspaceName;
    QString m_workspacesDirectory;
};
