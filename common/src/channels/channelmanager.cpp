/*
 * Finds the channel manager that applies to a QML object through a property of its context.
 */
#include "channels/channelmanager.h"

#include "channels/channelmanagercommon.h"

#include <QQmlContext>
#include <QQmlEngine>

ChannelManagerCommon *ChannelManager::fromQmlContext(QObject *object)
{
    if (!object)
        return nullptr;
    const QQmlContext *context = QQmlEngine::contextForObject(object);
    if (!context)
        return nullptr;
    // A missing property converts to a null QObject pointer, and qobject_cast returns null for
    // that as well as for an object of another type.
    return qobject_cast<ChannelManagerCommon *>(
        context->contextProperty(QStringLiteral("channelManager")).value<QObject *>());
}
