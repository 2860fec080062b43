#pragma once

#include <QObject>
#include <QString>

// The one channel through which any part of the program shows a transient message ("toast").
// It keeps no list and no timers: the toast overlay of each window listens to
// `toastRequested` and shows, stacks and expires the toasts itself.
class ToastManager : public QObject
{
    Q_OBJECT

public:
    // A fixed underlying type, so that any number QML passes is a value of the type.
    enum Type : int { Success = 0, Warning = 1, Error = 2, Info = 3 };
    Q_ENUM(Type)

    // The process-wide manager, created on first use (also from several threads at once) and
    // destroyed when the process ends.
    static ToastManager *instance();

    // Makes the process-wide manager the singleton "ToastManager" of the QML module Torvak 1.0
    // for every QML engine of the process; each window has its own engine.
    static void registerQmlSingleton();

    Q_INVOKABLE void show(const QString &message, ToastManager::Type type = Info,
                          int durationMs = 6000);

Q_SIGNALS:
    void toastRequested(const QString &message, int type, int durationMs);

private:
    ToastManager() = default;
};
