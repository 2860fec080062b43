#pragma once

#include "service/singleinstance.h"

#include <QStringList>

// Stands in for the running application behind an InstanceServer: answers the two queries
// from fixed values and writes down every action and query in the order the server asks.
struct InstanceRecorder
{
    QStringList openLogs;
    QString referenceLog;
    QStringList calls;

    InstanceActions actions()
    {
        return {
            .openLogPaths =
                [this] {
                    calls << QStringLiteral("list");
                    return openLogs;
                },
            .referenceLogPath =
                [this] {
                    calls << QStringLiteral("reference");
                    return referenceLog;
                },
            .closeLogs = [this] { calls << QStringLiteral("close"); },
            .openLog =
                [this](const QString &path) { calls << QStringLiteral("open[%1]").arg(path); },
            .focusWindows = [this] { calls << QStringLiteral("focus"); },
        };
    }
};
