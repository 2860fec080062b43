#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// One named window layout as the workspace store reads and writes it: the name is the
// workspace's folder, the layout its layout document. `lastModified` is the file's time when
// read and the time of writing when made to be written; it is not kept in the file.
struct Workspace
{
    QString name;
    QJsonObject layout;
    QDateTime lastModified;
};
