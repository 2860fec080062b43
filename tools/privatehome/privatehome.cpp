/*
 * Builds the folder tree under the root first, then points the environment at it and copies the
 * database last, because the copy needs its target folder to exist.
 */
#include "privatehome/privatehome.h"

#include <QDir>
#include <QFile>

bool usePrivateHome(const QString &root, const QString &channelDatabase)
{
    for (const char *name : {"config", "data", "cache", "runtime", "programdata/Torvak/Quintrel"})
        QDir(root).mkpath(QString::fromLatin1(name));
    // Qt turns down a runtime folder that others can enter.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toUtf8());
    qputenv("PROGRAMDATA", (root + QStringLiteral("/programdata")).toUtf8());
    // QFile::copy does not overwrite, so a second call with the same root returns false although
    // the variables are set again.
    return QFile::copy(channelDatabase,
                       root + QStringLiteral("/programdata/Torvak/Quintrel/channels.db"));
}
