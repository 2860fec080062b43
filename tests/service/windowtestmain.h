#pragma once

#include "presenter/toastmanager.h"
#include "privatehome/privatehome.h"
#include "service/qmltypes.h"
#include "service/startup.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

// The start of every whole-window test: settings, application data and the channel database
// of a private home, set before the application object reads them, then the application's
// identity, palette and QML types as its start-up sets and registers them. `beforeApplication` runs
// between the two, for what must be set before the application object exists (the scene graph's
// backend).
template <typename Test, typename BeforeApplication>
int runWindowTest(int argc, char **argv, BeforeApplication beforeApplication)
{
    QTemporaryDir home;
    if (!usePrivateHome(home.path(), QStringLiteral(QUINTREL_CHANNELS_DB)))
        qFatal("No private home with the channel database");
    beforeApplication();
    QApplication app(argc, argv);
    Startup::setApplicationIdentity();
    Startup::setApplicationPalette();
    registerQmlTypes();
    ToastManager::registerQmlSingleton();
    Test test;
    return QTest::qExec(&test, argc, argv);
}

template <typename Test> int runWindowTest(int argc, char **argv)
{
    return runWindowTest<Test>(argc, argv, [] {});
}
