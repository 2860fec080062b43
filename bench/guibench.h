#pragma once

// The start of the benchmarks that paint, or lay out Qt Quick items, without showing a window.

#include "alternate.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <functional>

// Runs the benchmarks under a GUI application, on the offscreen platform unless another is
// asked for: fonts and painting need the application, and no window is shown. `setUp` runs once
// the application exists.
inline int runOffscreenBenchmarks(int argc, char **argv, const std::function<void()> &setUp = {})
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (setUp)
        setUp();
    return runBenchmarks(argc, argv);
}

// Points the data, configuration and cache folders into `home`, so that what a benchmark writes
// there stays out of the user's own.
inline void useFoldersIn(const QTemporaryDir &home)
{
    for (const char *name : {"data", "config", "cache"})
        QDir(home.path()).mkpath(QLatin1String(name));
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
}
