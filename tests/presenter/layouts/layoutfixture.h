#pragma once

// What the layout tests share: a private application-data folder (QStandardPaths test mode,
// emptied before each test), a folder standing in for the program's own with its seed layout and
// built-in pages, and page files written to order.

#include "layouts/layoutpresenter.h"
#include "presenter/toastmanager.h"
#include "settings/settingspresenter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <initializer_list>
#include <memory>
#include <sys/resource.h>

namespace LayoutFixture {

struct Channel
{
    quint32 id;
    bool fullFidelity = false;
};

// One leaf pane of the given type with channels and drawn events.
inline QJsonObject leaf(std::initializer_list<Channel> channels = {},
                        std::initializer_list<int> events = {}, int plotType = 0)
{
    QJsonArray settings;
    for (const Channel &channel : channels)
        settings.append(
            QJsonObject{{"channelID", qint64(channel.id)}, {"fullFidelity", channel.fullFidelity}});
    QJsonArray eventArray;
    for (int event : events)
        eventArray.append(event);
    return QJsonObject{{"object", "PlotPresenter"},
                       {"hasChildren", false},
                       {"plotType", plotType},
                       {"channelSettings", settings},
                       {"events", eventArray}};
}

inline QJsonObject split(const QJsonObject &first, const QJsonObject &second)
{
    return QJsonObject{{"object", "PlotPresenter"}, {"hasChildren", true}, {"splitType", 0},
                       {"splitRatio", 0.5},         {"child1", first},     {"child2", second}};
}

inline QByteArray pageBytes(const QJsonObject &root, quint32 previewId = 0)
{
    return QJsonDocument(QJsonObject{{"name", ""},
                                     {"previewId", qint64(qint32(previewId))},
                                     {"rootPresenter", root}})
        .toJson();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QString appData()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

inline QString pagesFolder()
{
    return appData() + QStringLiteral("/pages");
}

inline QString layoutFile()
{
    return appData() + QStringLiteral("/layout.json");
}

inline bool writePage(const QString &name, const QJsonObject &root, quint32 previewId = 0,
                      const QString &folder = pagesFolder())
{
    return writeFile(folder + QLatin1Char('/') + name + QStringLiteral(".qlp"),
                     pageBytes(root, previewId));
}

// A layout document of version 4 with the pages of each subwindow.
inline QJsonObject document(const QList<QStringList> &subwindows, int layoutMode = 3)
{
    QJsonArray entries;
    for (const QStringList &names : subwindows)
        entries.append(QJsonObject{{"pages", QJsonArray::fromStringList(names)}});
    return QJsonObject{{"object", "LayoutPresenter"},
                       {"version", 4},
                       {"subwindows", entries},
                       {"layoutMode", layoutMode},
                       {"showLaps", false}};
}

inline QStringList tabNames(const LayoutPresenter &layout, int subwindow)
{
    return layout.pagesPresenters().at(subwindow)->tabNames();
}

inline QList<TorvakId> ids(std::initializer_list<quint32> raws)
{
    QList<TorvakId> out;
    for (quint32 raw : raws)
        out.append(TorvakId(raw));
    return out;
}

// Writes past `bytes` fail for as long as it lives, as on a full disk (root is not held back
// by permissions, but by this).
class FullDisk
{
public:
    explicit FullDisk(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_previous;
        small.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_handler);
    }
    bool active() const { return m_active; }

private:
    rlimit m_previous{};
    void (*m_handler)(int) = nullptr;
    bool m_active = false;
};

// The environment of one test: an empty application-data folder, cleared settings, and a
// program folder of its own.
class Environment
{
public:
    Environment()
    {
        QDir(appData()).removeRecursively();
        QSettings().clear();
        LayoutPresenter::setInstalledFilesFolder(m_program.path());
    }
    ~Environment() { LayoutPresenter::setInstalledFilesFolder(QString()); }

    QString program() const { return m_program.path(); }
    bool installSeed(const QJsonObject &seed)
    {
        return writeFile(m_program.filePath("default_layout.json"), QJsonDocument(seed).toJson());
    }
    bool installBuiltinPage(const QString &name, const QJsonObject &root)
    {
        return writePage(name, root, 0, m_program.filePath("pages"));
    }

private:
    QTemporaryDir m_program;
};

} // namespace LayoutFixture
