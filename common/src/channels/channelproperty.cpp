#include "channels/channelproperty.h"

#include "channels/channelmanager.h"
#include "channels/channelmanagercommon.h"

QPointer<ChannelManagerCommon> ChannelProperty::s_manager;

ChannelProperty::ChannelProperty(QObject *parent) : QObject(parent)
{
    connect(this, &ChannelProperty::channelIdChanged, this, &ChannelProperty::update);
    connect(this, &ChannelProperty::propertyChanged, this, &ChannelProperty::update);
}

void ChannelProperty::setTarget(const QQmlProperty &target)
{
    if (!manager()) {
        // Stays inert: without a manager there is nothing true to write.
        qWarning("%s: %s", "ChannelProperty::setTarget",
                 "ChannelManager instance not found in QML context");
        return;
    }
    m_target = target;
    update();
}

ChannelManagerCommon *ChannelProperty::manager()
{
    if (!s_manager)
        s_manager = ChannelManager::fromQmlContext(this);
    if (s_manager && s_manager != m_connected)
        connectTo(s_manager);
    return s_manager;
}

void ChannelProperty::connectTo(ChannelManagerCommon *manager)
{
    m_connected = manager;
    connect(manager, &ChannelManagerCommon::channelUnitsChanged, this, [this](TorvakId id) {
        if (id.raw() == TorvakId::Raw(m_channelId))
            update();
    });
    connect(manager, &ChannelManagerCommon::channelPropertiesChanged, this,
            &ChannelProperty::update);
}

void ChannelProperty::update()
{
    // Property values arrive before the engine hands over the target.
    if (!m_target.isValid())
        return;
    // A manager that is gone, with none in the context to replace it, leaves the last value.
    ChannelManagerCommon *channels = manager();
    if (!channels)
        return;
    const auto id = TorvakId::Raw(m_channelId);
    switch (m_property) {
    case Name:
        m_target.write(channels->name(id));
        break;
    case Units:
        m_target.write(channels->units(id));
        break;
    case NameWithUnits:
        // The two-argument arg() keeps a "%" in the name from taking the units' place.
        m_target.write(QStringLiteral("%1 (%2)").arg(channels->name(id), channels->units(id)));
        break;
    case DecPlaces:
        m_target.write(channels->decPlaces(id));
        break;
    default:
        break;
    }
}
