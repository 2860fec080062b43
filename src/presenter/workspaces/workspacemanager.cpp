#include "workspaces/workspacemanager.h"

#include "layouts/layoutpresenter.h"
#include "presenter/toastmanager.h"
#include "qtutil/savefile.h"
#include "settings/settingspresenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {

const QLatin1String layoutFileName("layout.json");
const QLatin1String defaultWorkspaceName("default");
// A layout document is a few kilobytes; a larger file is not one.
constexpr qint64 maxWorkspaceFileSize = 16 * 1024 * 1024;

// At most `limit` + 1 bytes of the file, read in small steps: one read of the whole limit
// would reserve it all for every file, however small.
QByteArray readUpTo(QFile &file, qint64 limit)
{
    QByteArray bytes;
    while (bytes.size() <= limit) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty())
            break;
        bytes.append(chunk);
    }
    return bytes;
}

// The file's bytes, up to one more than a workspace file may hold so that a larger file shows;
// false when it cannot be opened or read.
bool readWorkspaceBytes(const QString &path, QByteArray &bytes, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    bytes = readUpTo(file, maxWorkspaceFileSize);
    error = file.errorString();
    return file.error() == QFileDevice::NoError;
}

// The JSON of a workspace file's bytes; null when they are too many or not JSON.
QJsonDocument workspaceDocument(const QByteArray &bytes)
{
    return bytes.size() > maxWorkspaceFileSize ? QJsonDocument() : QJsonDocument::fromJson(bytes);
}

QString appDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// The characters no workspace name holds: path separators and what other systems forbid in
// file names, and control characters, which no one types and some file APIs cut names at.
const QRegularExpression &forbiddenCharacters()
{
    static const QRegularExpression expression(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f\\x7f]"));
    return expression;
}

// The version of a workspace file as an integer; 0 for a number that is not a whole one.
int versionOf(const QJsonValue &value)
{
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || std::abs(number) > 1e9)
        return 0;
    return int(number);
}

bool writeAtomically(const QString &path, const QByteArray &bytes, QString &error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size() || !qtutil::commitSaveFile(file)) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace

WorkspaceManager::WorkspaceManager(SettingsPresenter *settings)
    : QObject(nullptr), m_settings(settings), m_currentWorkspaceName(defaultWorkspaceName),
      // Known before initialize, so that no call before it joins a name to an empty folder.
      m_workspacesDirectory(appDataFolder() + QStringLiteral("/workspaces"))
{}

bool WorkspaceManager::initialize()
{
    m_workspacesDirectory = appDataFolder() + QStringLiteral("/workspaces");
    if (!QFileInfo::exists(m_workspacesDirectory) && !QDir().mkpath(m_workspacesDirectory)) {
        qWarning() << "Failed to create workspaces directory:" << m_workspacesDirectory;
        return false;
    }
    if (!migrateLegacyLayout())
        return false;
    if (!ensureOneWorkspace()) {
        qWarning() << "Failed to create initial workspace";
        return false;
    }
    if (m_settings) {
        m_currentWorkspaceName = m_settings->currentWorkspaceName();
        const QStringList names = listWorkspaces();
        if (!names.contains(m_currentWorkspaceName)) {
            qWarning() << "Saved workspace not found:" << m_currentWorkspaceName
                       << ", falling back to first available";
            m_currentWorkspaceName = names.value(0);
        }
    }
    return true;
}

bool WorkspaceManager::migrateLegacyLayout()
{
    QString legacy = appDataFolder() + QLatin1Char('/') + layoutFileName;
    // A fresh installation starts from the program's seed layout, which the first window would
    // otherwise replace at once with the empty layout of a new workspace.
    if (!QFileInfo::exists(legacy) && listWorkspaces().isEmpty())
        legacy = LayoutPresenter::installedFilesFolder() + QStringLiteral("/default_layout.json");
    const QString target = workspaceFilePath(defaultWorkspaceName);
    if (!QFileInfo::exists(legacy) || QFileInfo::exists(target))
        return true;
    const QString folder = folderOf(defaultWorkspaceName);
    if (!QFileInfo::exists(folder) && !QDir(m_workspacesDirectory).mkdir(defaultWorkspaceName)) {
        qWarning() << "Failed to create default workspace directory during migration";
        return false;
    }
    // A byte-for-byte copy, written atomically so that a failed copy leaves no part of a file
    // that would stop the next start from trying again.
    QFile file(legacy);
    QString error;
    if (!file.open(QIODevice::ReadOnly) || !writeAtomically(target, file.readAll(), error)) {
        qWarning() << "Failed to migrate layout.json to default workspace";
        return false;
    }
    return true;
}

bool WorkspaceManager::ensureOneWorkspace()
{
    if (!listWorkspaces().isEmpty())
        return true;
    return writeWorkspace({defaultWorkspaceName, defaultLayout(), QDateTime::currentDateTime()});
}

QStringList WorkspaceManager::listWorkspaces() const
{
    const QDir folder(m_workspacesDirectory);
    QStringList names;
    const QStringList entries =
        folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort | QDir::Unsorted);
    for (const QString &entry : entries) {
        // A folder made by hand under a name the rule refuses could be neither opened nor
        // deleted here.
        if (isValidWorkspaceName(entry) &&
            QFileInfo::exists(folder.filePath(entry) + QLatin1Char('/') + layoutFileName))
            names.append(entry);
    }
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    return names;
}

bool WorkspaceManager::isValidWorkspaceName(const QString &name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) &&
           !forbiddenCharacters().match(name).hasMatch();
}

bool WorkspaceManager::checkName(const QString &name, const char *warning) const
{
    if (isValidWorkspaceName(name))
        return true;
    qWarning() << warning << name;
    return false;
}

QString WorkspaceManager::folderOf(const QString &name) const
{
    return m_workspacesDirectory + QLatin1Char('/') + name;
}

QString WorkspaceManager::workspaceFilePath(const QString &name) const
{
    if (!isValidWorkspaceName(name))
        return QString();
    return folderOf(name) + QLatin1Char('/') + layoutFileName;
}

bool WorkspaceManager::readWorkspace(const QString &name, Workspace &workspace)
{
    if (!checkName(name, "Invalid workspace name:"))
        return false;
    const QString path = workspaceFilePath(name);
    const QFileInfo info(path);
    if (!info.exists()) {
        qWarning() << "Workspace file does not exist:" << path;
        return false;
    }
    QByteArray bytes;
    QString error;
    if (!readWorkspaceBytes(path, bytes, error)) {
        qWarning() << "Failed to open workspace file:" << path << error;
        return false;
    }
    const QJsonDocument document = workspaceDocument(bytes);
    if (!document.isObject()) {
        qWarning() << "Invalid JSON in workspace file:" << path;
        setAsideUnreadable(name, path);
        return false;
    }
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(QStringLiteral("version"));
    if (!version.isDouble()) {
        qWarning() << "Missing or invalid version in workspace file:" << path;
        setAsideUnreadable(name, path);
        return false;
    }
    const int number = versionOf(version);
    if (number != 3 && number != 4) {
        qWarning() << "Unsupported version" << number << "in workspace file:" << path;
        setAsideUnreadable(name, path);
        return false;
    }
    workspace = {name, root, info.lastModified()};
    return true;
}

// The file goes beside itself, so that the user can mend it or take it to a newer program;
// the folder then no longer counts as a workspace and its name is free again.
void WorkspaceManager::setAsideUnreadable(const QString &name, const QString &path)
{
    QString aside = path + QStringLiteral(".unreadable");
    for (int n = 2; QFileInfo::exists(aside) && n < 1000; ++n)
        aside = path + QStringLiteral(".unreadable-%1").arg(n);
    QString message;
    if (QFile::rename(path, aside)) {
        qWarning() << "Unreadable workspace file kept as:" << aside;
        message = tr("The workspace “%1” could not be read. Its file was kept as %2.")
                      .arg(name, QDir(m_workspacesDirectory).relativeFilePath(aside));
    } else {
        qWarning() << "Unreadable workspace file could not be moved aside:" << path;
        message = tr("The workspace “%1” could not be read.").arg(name);
    }
    ToastManager::instance()->show(message, ToastManager::Warning);
}

bool WorkspaceManager::writeWorkspace(const Workspace &workspace)
{
    if (!checkName(workspace.name, "Invalid workspace name:"))
        return false;
    const QString folder = folderOf(workspace.name);
    if (!QFileInfo(folder).isDir() && !QDir(m_workspacesDirectory).mkdir(workspace.name)) {
        qWarning() << "Failed to create workspace directory:" << folder;
        return false;
    }
    const QString path = workspaceFilePath(workspace.name);
    QString error;
    if (!writeAtomically(path, QJsonDocument(workspace.layout).toJson(QJsonDocument::Indented),
                         error)) {
        qWarning() << "Failed to write workspace file:" << path << error;
        return false;
    }
    Q_EMIT workspaceSaved(workspace.name);
    return true;
}

bool WorkspaceManager::createWorkspace(const QString &name)
{
    if (!checkName(name, "Invalid workspace name:"))
        return false;
    const QString folder = folderOf(name);
    if (!QFileInfo(folder).isDir() && !QDir(m_workspacesDirectory).mkdir(name)) {
        qWarning() << "Failed to create workspace directory:" << folder;
        return false;
    }
    return writeWorkspace({name, defaultLayout(), QDateTime::currentDateTime()});
}

bool WorkspaceManager::deleteWorkspace(const QString &name)
{
    if (!checkName(name, "Invalid workspace name:"))
        return false;
    if (listWorkspaces().size() <= 1) {
        qWarning() << "Cannot delete the last workspace";
        return false;
    }
    if (name == m_currentWorkspaceName) {
        qWarning() << "Cannot delete currently active workspace";
        return false;
    }
    const QString folder = folderOf(name);
    const QFileInfo info(folder);
    if (!info.isDir() && !info.isSymLink()) {
        qWarning() << "Workspace directory does not exist:" << folder;
        return false;
    }
    // A link is removed as a link: what it points to is not the workspace store's.
    const bool removed =
        info.isSymLink() ? QFile::remove(folder) : QDir(folder).removeRecursively();
    if (!removed) {
        qWarning() << "Failed to remove workspace directory:" << folder;
        return false;
    }
    Q_EMIT workspaceDeleted(name);
    return true;
}

bool WorkspaceManager::renameWorkspace(const QString &oldName, const QString &newName)
{
    if (!checkName(newName, "Invalid new workspace name:") ||
        !checkName(oldName, "Invalid workspace name:"))
        return false;
    if (oldName == newName)
        return true;
    const QString oldFolder = folderOf(oldName);
    const QString newFolder = folderOf(newName);
    if (!QFileInfo(oldFolder).isDir()) {
        qWarning() << "Workspace not found:" << oldFolder;
        return false;
    }
    if (QFileInfo::exists(newFolder) || QFileInfo(newFolder).isSymLink()) {
        qWarning() << "Workspace already exists:" << newName;
        return false;
    }
    if (!QDir().rename(oldFolder, newFolder)) {
        qWarning() << "Failed to rename workspace directory from" << oldFolder << "to" << newFolder;
        return false;
    }
    if (m_currentWorkspaceName == oldName) {
        m_currentWorkspaceName = newName;
        if (m_settings)
            m_settings->set_currentWorkspaceName(newName);
    }
    Q_EMIT workspaceRenamed(oldName, newName);
    return true;
}

bool WorkspaceManager::loadWorkspace(const QString &name, LayoutPresenter *layoutPresenter)
{
    if (name.isEmpty()) {
        qWarning() << "Cannot load workspace with empty name";
        return false;
    }
    Workspace workspace;
    if (!layoutPresenter || !readWorkspace(name, workspace))
        return false;
    if (!layoutPresenter->applyLayout(workspace.layout)) {
        qWarning() << "Failed to apply layout from workspace:" << name;
        setAsideUnreadable(name, workspaceFilePath(name));
        return false;
    }
    return true;
}

bool WorkspaceManager::saveWorkspace(const QString &name, const LayoutPresenter *layoutPresenter)
{
    if (!checkName(name, "Invalid workspace name:") || !layoutPresenter)
        return false;
    return writeWorkspace({name, layoutPresenter->toJson(), QDateTime::currentDateTime()});
}

QJsonObject WorkspaceManager::workspaceLayout(const QString &name)
{
    Workspace workspace;
    return readWorkspace(name, workspace) ? workspace.layout : QJsonObject();
}

void WorkspaceManager::renamePageInWorkspaces(const QString &oldName, const QString &newName)
{
    // Written in place and told to no window: a window that shows one of these workspaces
    // already names the page anew, and writes its own state as it always does.
    for (const QString &name : listWorkspaces()) {
        const QString path = workspaceFilePath(name);
        QByteArray bytes;
        QString error;
        if (!readWorkspaceBytes(path, bytes, error))
            continue;
        // A file that cannot be read is left as it is, for the window that opens it to report.
        const QJsonDocument document = workspaceDocument(bytes);
        QJsonObject layout = document.object();
        if (!document.isObject() || !LayoutPresenter::isAcceptedDocument(layout) ||
            !LayoutPresenter::renamePageInDocument(layout, oldName, newName))
            continue;
        if (!writeAtomically(path, QJsonDocument(layout).toJson(QJsonDocument::Indented), error))
            qWarning() << "Failed to write workspace file:" << path << error;
    }
}

void WorkspaceManager::setCurrentWorkspaceName(const QString &name)
{
    if (!checkName(name, "Invalid workspace name:"))
        return;
    m_currentWorkspaceName = name;
    if (m_settings)
        m_settings->set_currentWorkspaceName(name);
}

QJsonObject WorkspaceManager::defaultLayout()
{
    return QJsonObject{
        {QStringLiteral("object"), QStringLiteral("LayoutPresenter")},
        {QStringLiteral("version"), LayoutPresenter::documentVersion},
        {QStringLiteral("subwindows"), QJsonArray()},
        {QStringLiteral("layoutMode"), 1},
        {QStringLiteral("showLaps"), false},
        {QStringLiteral("auxPageVisible"), false},
        {QStringLiteral("selectedSubWindowIndex"), 1},
    };
}
