#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

// Points the channel database lookup at a private folder: PROGRAMDATA holds a copy of the
// database the build ships (or nothing), and the XDG data folders are empty, so that no
// database of the machine takes part.
class ChannelDbEnvironment
{
public:
    // Copies the shipped database into $PROGRAMDATA/Torvak/Quintrel; false when it fails.
    bool useShippedDatabase() { return install(QStringLiteral(QUINTREL_CHANNELS_DB)); }

    bool install(const QString &database)
    {
        if (!m_root.isValid())
            return false;
        const QString folder = m_root.filePath(QStringLiteral("programdata/Torvak/Quintrel"));
        if (!QDir().mkpath(folder))
            return false;
        const QString target = folder + QStringLiteral("/channels.db");
        QFile::remove(target);
        if (!QFile::copy(database, target))
            return false;
        activate();
        return true;
    }

    void activate()
    {
        QDir().mkpath(m_root.filePath(QStringLiteral("xdg-home")));
        qputenv("PROGRAMDATA", m_root.filePath(QStringLiteral("programdata")).toUtf8());
        qputenv("XDG_DATA_HOME", m_root.filePath(QStringLiteral("xdg-home")).toUtf8());
        qputenv("XDG_DATA_DIRS", m_root.filePath(QStringLiteral("xdg-dirs")).toUtf8());
        qunsetenv("TORVAK_ONLY_FILE_CHANNELS");
    }

    QString path(const QString &relative) const { return m_root.filePath(relative); }

private:
    QTemporaryDir m_root;
};
