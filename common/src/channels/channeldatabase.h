#pragma once

#include "channels/channelproperties.h"
#include "channels/legacyidmap.h"
#include "channels/torvakid.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Value texts of enumerated channels: channel id -> (value -> text).
using EnumIntToText = QMap<TorvakId, QMap<int, QString>>;

// Everything the application learns from the channel database `channels.db`.
struct ChannelDatabaseContents
{
    // One entry per current channel and per legacy id the database defines.
    ChannelIdToProperties channels;
    QSet<TorvakId> enumChannels;
    EnumIntToText enumIntToText;
    QStringList units;
    LegacyIdMap legacyIds;
};

// The legacy suffix: channel names of legacy ids end in it.
inline const QString legacyNameSuffix = QStringLiteral(" \u2020");

// Where the channel database is looked for: $PROGRAMDATA/Torvak/Quintrel/channels.db when that
// file exists, then Torvak/Quintrel/channels.db in the XDG data folders, and last the
// program's own folder (returned whether or not a file is there).
QString channelDatabasePath();

// Parses "0=Off;1=On;2=Error" into {0: Off, 1: On, 2: Error}. Entries that do not read as a
// decimal integer, "=" and a non-empty text are skipped; a later entry for the same value wins.
QMap<int, QString> parseEnumerationText(const QString &text);

// Reads the database at `path` read-only. Nothing when there is no file or it cannot be opened;
// a missing table or column contributes nothing. A missing file, a failed open and a table that
// cannot be read are each logged as a warning with the path. Never creates or changes the file.
std::optional<ChannelDatabaseContents> readChannelDatabase(const QString &path);
