#include "presenter/toastmanager.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QQmlEngine>

ToastManager *ToastManager::instance()
{
    static ToastManager *const manager = [] {
        static ToastManager object;
        // Whichever thread asks first, the manager belongs with the overlays on the GUI thread:
        // QML will not connect to an object of another thread.
        if (const QCoreApplication *app = QCoreApplication::instance())
            object.moveToThread(app->thread());
        return &object;
    }();
    return manager;
}

void ToastManager::registerQmlSingleton()
{
    // qmlRegisterSingletonInstance would serve only the first engine that asks for it, and
    // every window after the first would lose its toasts. A provider can hand the same object
    // to each engine; C++ ownership keeps an engine from deleting it when it goes away.
    qmlRegisterSingletonType<ToastManager>(
        "Torvak", 1, 0, "ToastManager", [](QQmlEngine *, QJSEngine *) -> QObject * {
            ToastManager *manager = instance();
            QJSEngine::setObjectOwnership(manager, QJSEngine::CppOwnership);
            return manager;
        });
}

void ToastManager::show(const QString &message, Type type, int durationMs)
{
    Q_EMIT toastRequested(message, int(type), durationMs);
}
