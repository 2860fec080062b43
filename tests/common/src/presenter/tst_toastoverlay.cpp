#include "presenter/toastmanager.h"

#include <QQmlEngine>
#include <QtQuickTest>

// Gives the overlay what the application gives every window: the manager singleton and the
// import path of the common QML modules.
class ToastOverlaySetup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() { ToastManager::registerQmlSingleton(); }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/modules"));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_toastoverlay, ToastOverlaySetup)
#include "tst_toastoverlay.moc"
