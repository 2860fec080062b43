#pragma once

#include "presenter/toastmanager.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStringListModel>
#include <QTimer>

class LayoutPresenter;
class WorkspaceManager;

// A window's side of the workspaces: the list QML shows, the workspace the window shows, and
// switching, creating, deleting and renaming workspaces through the shared manager. Every
// change of the window's layout is saved into its workspace, coalesced: at most one write per
// `saveIntervalMs` while changes go on (a splitter drag reports one per mouse move) and one
// after the last, written at once before a switch and when the presenter goes. Other windows
// that show the workspace reload it once per write, each keeping its own selected subwindow,
// and follow when it is renamed or deleted. Refusals reach the user as toasts.
// GUI thread only.
class LayoutWorkspacePresenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringListModel *workspacesList READ workspacesList NOTIFY workspacesListChanged)
    Q_PROPERTY(QStringList workspaceNames READ workspaceNames NOTIFY workspaceNamesChanged)
    Q_PROPERTY(
        QString currentWorkspaceName READ currentWorkspaceName NOTIFY currentWorkspaceNameChanged)

public:
    static constexpr int saveIntervalMs = 500;
    static constexpr int toastDurationMs = 6000;

    LayoutWorkspacePresenter(WorkspaceManager *workspaceManager, LayoutPresenter *layoutPresenter);
    ~LayoutWorkspacePresenter() override;

    QStringListModel *workspacesList() const { return m_workspacesList; }
    QStringList workspaceNames() const { return m_workspaceNames; }
    QString currentWorkspaceName() const { return m_currentWorkspaceName; }

    // Whether a change of the layout waits to be written.
    bool hasPendingSave() const { return m_pendingChange != 0; }
    // Writes a change that waits now; true when nothing waits or the write succeeded.
    bool flushPendingSave();

Q_SIGNALS:
    void workspacesListChanged(QStringListModel *workspacesList);
    void workspaceNamesChanged(const QStringList &workspaceNames);
    void currentWorkspaceNameChanged(const QString &currentWorkspaceName);
    void workspaceLoaded(const QString &workspaceName);
    void workspaceChanged();

private Q_SLOTS:
    void refreshWorkspacesList();
    void onLayoutChanged();
    void onWorkspaceSaved(const QString &workspaceName);

public:
    Q_INVOKABLE void selectWorkspace(const QString &workspaceName);
    Q_INVOKABLE void createWorkspace(const QString &workspaceName);
    Q_INVOKABLE void deleteWorkspace(const QString &workspaceName);
    Q_INVOKABLE void renameWorkspace(const QString &oldName, const QString &newName);

private:
    void onWorkspaceDeleted(const QString &workspaceName);
    void onWorkspaceRenamed(const QString &oldName, const QString &newName);
    // Loads the workspace into the window and makes it the window's; the current one is saved
    // first when `saveCurrent`.
    bool switchTo(const QString &workspaceName, bool saveCurrent);
    // Adopts a workspace the window now shows.
    void becomeCurrent(const QString &workspaceName);
    bool writeCurrent();
    void dropPendingSave();
    void setCurrentWorkspaceName(const QString &name);
    void setWorkspaceNames(const QStringList &names);
    void toast(const QString &message, ToastManager::Type type);

    QPointer<WorkspaceManager> m_manager;
    QPointer<LayoutPresenter> m_layout;
    QStringListModel *m_workspacesList = nullptr;
    QStringList m_workspaceNames;
    QString m_currentWorkspaceName;
    // Set while this presenter writes its own workspace, whose save it does not reload.
    bool m_savingWorkspace = false;
    QTimer m_saveTimer;
    // The number of the latest change not yet written (numbers rise across all windows), 0
    // when there is none.
    quint64 m_pendingChange = 0;
};
