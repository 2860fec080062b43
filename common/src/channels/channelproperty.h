#pragma once

#include "qtutil/property.h"

#include <QObject>
#include <QPointer>
#include <QQmlProperty>
#include <QQmlPropertyValueSource>

class ChannelManagerCommon;

// A QML property value source that keeps an item property set to a fact about one channel:
// its name, units, "name (units)" or decimal places, as the context's channel manager tells
// them. It rewrites the target when the channel, the kind of fact or the manager's channel
// descriptions change.
//
//   Text { ChannelProperty on text { channelId: 0x01000064; property: ChannelProperty.Units } }
class ChannelProperty : public QObject, public QQmlPropertyValueSource
{
    Q_OBJECT
    Q_INTERFACES(QQmlPropertyValueSource)

public:
    // Int-based, so that any number QML stores in it is a defined value.
    enum PropertyType : int { Name = 0, Units = 1, NameWithUnits = 2, DecPlaces = 3 };
    Q_ENUM(PropertyType)

private:
    TV_PROPERTY(PropertyType, property)
    // The raw channel id; bit 31 is reserved, so every id fits.
    TV_PROPERTY(int, channelId)

public:
    explicit ChannelProperty(QObject *parent = nullptr);

    // The QObject form stays callable beside the `property` getter.
    using QObject::property;

    void setTarget(const QQmlProperty &target) override;

private Q_SLOTS:
    void update();

private:
    // The manager held for the whole process, looked up through this object's QML context
    // while none is held; connects this object to it the first time it sees it.
    ChannelManagerCommon *manager();
    void connectTo(ChannelManagerCommon *manager);

    // Shared by every instance. A QPointer, so that a destroyed manager is never used: the
    // next look-up finds whatever the context offers then.
    static QPointer<ChannelManagerCommon> s_manager;

    QPointer<ChannelManagerCommon> m_connected;
    QQmlProperty m_target;
};
