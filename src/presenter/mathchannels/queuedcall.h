#pragma once

#include <QMetaObject>
#include <QtDebug>

// Queues a call of `slot` on `model`, on the model's thread, and returns at once. A slot that
// is not there (a renamed slot, a changed signature, an unregistered argument type) would
// otherwise do nothing without a word.
template <typename... Arguments>
void queueModelCall(QObject *model, const char *slot, Arguments... arguments)
{
    if (!QMetaObject::invokeMethod(model, slot, Qt::QueuedConnection, arguments...))
        qWarning() << "Math channels: the model cannot take the call" << slot;
}
