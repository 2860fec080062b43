#pragma once

#include "channels/channeldatabase.h"

#include <QString>

// Writes the QML singleton of id constants from the channel database: "id" + name for every
// channel and event of the current numbering, "index" + qualifier for the index values,
// "device" + class for the device classes and "enum" + channel + value for the values of the
// enumerated channels. Fails, with a reason in `error`, when two constants would share a name.
bool torvakIdsQml(const ChannelDatabaseContents &database, QString &qml, QString &error);

// The part of a constant's name made from a text: its ASCII letters and digits, each word
// starting with a capital ("GPS Latitude" -> "GPSLatitude", "Drag 60 ft" -> "Drag60Ft").
QString qmlNamePart(const QString &text);
