#pragma once

#include "channels/accesslevel.h"
#include "channels/torvakid.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

// What QML and library components may ask about a channel by its id: names, display text,
// units, decimal places, unit conversion, access level and export flag, and the per-user
// preferences database as bytes. Implemented by the application's channel manager and by the
// device channel manager.
class ChannelManagerCommon : public QObject
{
    Q_OBJECT

public:
    explicit ChannelManagerCommon(QObject *parent = nullptr) : QObject(parent) {}

Q_SIGNALS:
    void channelUnitsChanged(TorvakId id);
    void channelLowpassFilterChanged(TorvakId id);
    void channelDecimalPlacesChanged(TorvakId id);
    void channelExportedChanged(TorvakId id);
    void channelPropertiesChanged();

public Q_SLOTS:
    virtual QString name(TorvakId::Raw id) const = 0;
    virtual QString variableName(TorvakId::Raw id) const = 0;
    virtual QString displayValue(TorvakId::Raw id, const QVariant &value,
                                 bool convertUnits) const = 0;
    virtual QString units(TorvakId::Raw id) const = 0;
    virtual int decPlaces(TorvakId::Raw id) const = 0;
    virtual double value(TorvakId::Raw id, double rawValue) const = 0;
    virtual double rawValue(TorvakId::Raw id, double value) const = 0;
    virtual AccessLevel::Level accessLevel(TorvakId::Raw id) const = 0;
    virtual QByteArray getPreferencesDatabaseAsBytes() const = 0;
    virtual void setPreferencesDatabaseFromBytes(const QByteArray &data) = 0;
    virtual bool exportEnabled(TorvakId::Raw id) const = 0;

public:
    // The two-argument form QML uses: units are converted.
    Q_INVOKABLE QString displayValue(TorvakId::Raw id, const QVariant &value) const
    {
        return displayValue(id, value, true);
    }
};
