#pragma once

class ChannelManagerCommon;
class QObject;

// The device channel manager. For now it only offers the look-up of the manager that a QML
// object's context provides; the catalogue itself comes with the device-side code.
class ChannelManager
{
public:
    // The "channelManager" property of the object's QML context, or null when the object has
    // no context or the property is missing or not a channel manager. Keeps no state.
    static ChannelManagerCommon *fromQmlContext(QObject *object);
};
