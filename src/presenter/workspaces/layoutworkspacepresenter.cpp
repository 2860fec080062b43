#include "workspaces/layoutworkspacepresenter.h"

#include "layouts/layoutpresenter.h"
#include "layouts/pagelibrary.h"
#include "pages/pagepresenter.h"
#include "workspaces/workspacemanager.h"

#include <QtDebug>

namespace {

// Changes of every window's layout are numbered in the order they happen (GUI thread only),
// so that a window holding a change newer than what another window has just written keeps its
// own, and the last change wins.
quint64 lastChange = 0;
// The number of the newest change in the last workspace write.
quint64 lastWrittenChange = 0;

} // namespace

LayoutWorkspacePresenter::LayoutWorkspacePresenter(WorkspaceManager *workspaceManager,
                                                   LayoutPresenter *layoutPresenter)
    : QObject(nullptr), m_manager(workspaceManager), m_layout(layoutPresenter)
{
    m_workspacesList = new QStringListModel(this);
    Q_EMIT workspacesListChanged(m_workspacesList);
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveIntervalMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &LayoutWorkspacePresenter::writeCurrent);
    refreshWorkspacesList();
    if (!m_manager || !m_layout)
        return;
    connect(m_layout, &LayoutPresenter::layoutStateChanged, this,
            &LayoutWorkspacePresenter::onLayoutChanged);
    connect(m_manager, &WorkspaceManager::workspaceSaved, this,
            &LayoutWorkspacePresenter::onWorkspaceSaved);
    connect(m_manager, &WorkspaceManager::workspaceDeleted, this,
            &LayoutWorkspacePresenter::onWorkspaceDeleted);
    connect(m_manager, &WorkspaceManager::workspaceRenamed, this,
            &LayoutWorkspacePresenter::onWorkspaceRenamed);
    if (PageLibrary *library = m_layout->pageLibrary())
        connect(library, &PageLibrary::pageRenamed, this,
                [this](PagePresenter *page, const QString &oldName) {
                    m_manager->renamePageInWorkspaces(oldName, page->name());
                });

    const QString name = m_manager->currentWorkspaceName();
    if (name.isEmpty() || switchTo(name, false))
        return;
    // The workspace could not be opened (its file was unreadable and is now kept aside): the
    // window opens another, so that its changes are saved somewhere. Each that fails is kept
    // aside in turn; once none is left, a new one is made, and may take the first one's name.
    for (const bool fresh : {false, true}) {
        m_manager->ensureOneWorkspace();
        refreshWorkspacesList();
        for (const QString &other : std::as_const(m_workspaceNames)) {
            if ((fresh || other != name) && switchTo(other, false))
                return;
        }
    }
}

LayoutWorkspacePresenter::~LayoutWorkspacePresenter()
{
    // The last change is not lost with the window.
    flushPendingSave();
}

void LayoutWorkspacePresenter::toast(const QString &message, ToastManager::Type type)
{
    ToastManager::instance()->show(message, type, toastDurationMs);
}

void LayoutWorkspacePresenter::setCurrentWorkspaceName(const QString &name)
{
    if (m_currentWorkspaceName == name)
        return;
    m_currentWorkspaceName = name;
    Q_EMIT currentWorkspaceNameChanged(m_currentWorkspaceName);
}

void LayoutWorkspacePresenter::setWorkspaceNames(const QStringList &names)
{
    if (m_workspaceNames == names)
        return;
    m_workspaceNames = names;
    Q_EMIT workspaceNamesChanged(m_workspaceNames);
}

void LayoutWorkspacePresenter::refreshWorkspacesList()
{
    const QStringList names = m_manager ? m_manager->listWorkspaces() : QStringList();
    if (m_workspacesList->stringList() != names)
        m_workspacesList->setStringList(names);
    setWorkspaceNames(names);
}

// --- Saving ---------------------------------------------------------------------------------

void LayoutWorkspacePresenter::onLayoutChanged()
{
    if (m_currentWorkspaceName.isEmpty())
        return;
    m_pendingChange = ++lastChange;
    // Not restarted by later changes: a long drag is written every interval, not only at its
    // end.
    if (!m_saveTimer.isActive())
        m_saveTimer.start();
}

void LayoutWorkspacePresenter::dropPendingSave()
{
    m_saveTimer.stop();
    m_pendingChange = 0;
}

bool LayoutWorkspacePresenter::writeCurrent()
{
    m_saveTimer.stop();
    if (!m_manager || !m_layout || m_currentWorkspaceName.isEmpty())
        return false;
    const quint64 change = m_pendingChange;
    m_pendingChange = 0;
    lastWrittenChange = change;
    m_savingWorkspace = true;
    const bool saved = m_manager->saveWorkspace(m_currentWorkspaceName, m_layout);
    m_savingWorkspace = false;
    // Tried again with the next change, or when the window goes.
    if (!saved)
        m_pendingChange = change ? change : ++lastChange;
    return saved;
}

bool LayoutWorkspacePresenter::flushPendingSave()
{
    if (!hasPendingSave())
        return true;
    if (writeCurrent())
        return true;
    qWarning() << "Failed to auto-save workspace";
    return false;
}

void LayoutWorkspacePresenter::onWorkspaceSaved(const QString &workspaceName)
{
    if (!m_workspaceNames.contains(workspaceName))
        refreshWorkspacesList();
    if (m_savingWorkspace || workspaceName != m_currentWorkspaceName || !m_layout)
        return;
    // A change of this window made after the one written wins: it is written next.
    if (m_pendingChange > lastWrittenChange)
        return;
    dropPendingSave();
    const int selected = m_layout->selectedSubWindowIndex();
    if (!m_manager->loadWorkspace(workspaceName, m_layout))
        qWarning() << "Failed to reload workspace after it was saved by another window:"
                   << workspaceName;
    m_layout->set_selectedSubWindowIndex(selected);
}

// --- Switching, creating, deleting, renaming --------------------------------------------------

void LayoutWorkspacePresenter::becomeCurrent(const QString &workspaceName)
{
    // What the window shows now is what the file holds.
    dropPendingSave();
    setCurrentWorkspaceName(workspaceName);
    m_layout->setCurrentWorkspaceName(workspaceName);
    if (m_layout->isPrimaryWindow())
        m_manager->setCurrentWorkspaceName(workspaceName);
}

bool LayoutWorkspacePresenter::switchTo(const QString &workspaceName, bool saveCurrent)
{
    if (!m_manager || !m_layout)
        return false;
    if (saveCurrent && !m_currentWorkspaceName.isEmpty()) {
        // Saved whether or not a change waits, so that other windows on it see this one's
        // layout as it is left.
        if (!m_pendingChange)
            m_pendingChange = ++lastChange;
        if (!writeCurrent())
            qWarning() << "Failed to save current workspace before switching";
    }
    if (!m_manager->loadWorkspace(workspaceName, m_layout)) {
        qWarning() << "Failed to load workspace:" << workspaceName;
        toast(tr("Failed to load workspace “%1”.").arg(workspaceName), ToastManager::Error);
        return false;
    }
    becomeCurrent(workspaceName);
    refreshWorkspacesList();
    Q_EMIT workspaceLoaded(workspaceName);
    Q_EMIT workspaceChanged();
    return true;
}

void LayoutWorkspacePresenter::selectWorkspace(const QString &workspaceName)
{
    if (workspaceName == m_currentWorkspaceName)
        return;
    switchTo(workspaceName, true);
}

void LayoutWorkspacePresenter::createWorkspace(const QString &workspaceName)
{
    if (!m_manager || !m_layout)
        return;
    if (workspaceName.isEmpty()) {
        qWarning() << "Workspace name cannot be empty";
        return;
    }
    if (m_manager->listWorkspaces().contains(workspaceName)) {
        qWarning() << "Workspace already exists:" << workspaceName;
        toast(tr("A workspace named “%1” already exists.").arg(workspaceName),
              ToastManager::Warning);
        return;
    }
    if (!m_manager->createWorkspace(workspaceName)) {
        qWarning() << "Failed to create workspace:" << workspaceName;
        toast(tr("Failed to create workspace “%1”.").arg(workspaceName), ToastManager::Error);
        return;
    }
    // The workspace left keeps the window's last change.
    flushPendingSave();
    if (m_manager->loadWorkspace(workspaceName, m_layout)) {
        becomeCurrent(workspaceName);
        Q_EMIT workspaceLoaded(workspaceName);
    }
    refreshWorkspacesList();
    Q_EMIT workspaceChanged();
}

void LayoutWorkspacePresenter::deleteWorkspace(const QString &workspaceName)
{
    if (!m_manager)
        return;
    if (workspaceName.isEmpty()) {
        qWarning() << "Cannot delete workspace:" << workspaceName;
        return;
    }
    // Every window, this one included, follows through the manager's signal.
    if (!m_manager->deleteWorkspace(workspaceName)) {
        qWarning() << "Failed to delete workspace:" << workspaceName;
        toast(tr("Failed to delete workspace “%1”.").arg(workspaceName), ToastManager::Error);
    }
}

void LayoutWorkspacePresenter::renameWorkspace(const QString &oldName, const QString &newName)
{
    if (!m_manager)
        return;
    if (oldName.isEmpty() || newName.isEmpty()) {
        qWarning() << "Cannot rename workspace:" << oldName << "to:" << newName;
        return;
    }
    if (!m_manager->renameWorkspace(oldName, newName)) {
        qWarning() << "Failed to rename workspace:" << oldName;
        toast(tr("Failed to rename workspace “%1”.").arg(oldName), ToastManager::Error);
        return;
    }
    // A rename onto the same name moves nothing, and the manager tells no window.
    if (oldName == newName) {
        refreshWorkspacesList();
        Q_EMIT workspaceChanged();
    }
}

void LayoutWorkspacePresenter::onWorkspaceDeleted(const QString &workspaceName)
{
    if (workspaceName == m_currentWorkspaceName) {
        // Nothing more is written under the name: the window moves to the current workspace.
        dropPendingSave();
        setCurrentWorkspaceName(QString());
        if (m_layout)
            m_layout->setCurrentWorkspaceName(QString());
        if (m_manager && !m_manager->currentWorkspaceName().isEmpty())
            switchTo(m_manager->currentWorkspaceName(), false);
    }
    refreshWorkspacesList();
    Q_EMIT workspaceChanged();
}

void LayoutWorkspacePresenter::onWorkspaceRenamed(const QString &oldName, const QString &newName)
{
    if (oldName == m_currentWorkspaceName) {
        // A change waiting to be written goes under the new name.
        setCurrentWorkspaceName(newName);
        if (m_layout)
            m_layout->setCurrentWorkspaceName(newName);
    }
    refreshWorkspacesList();
    Q_EMIT workspaceChanged();
}
