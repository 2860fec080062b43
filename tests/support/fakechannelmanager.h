#pragma once

#include "channels/channelmanagercommon.h"

#include <QMap>
#include <QString>

// A channel manager answering from small tables, for tests of what reads channel information.
// An unknown id is named "#<id>"; displayValue echoes "<id>:<value>:<convertUnits>", so a test
// can see which form ran. It counts the reads of name, units and decimal places, so a test can
// tell whether a binding asked at all.
class FakeChannelManager : public ChannelManagerCommon
{
public:
    using ChannelManagerCommon::displayValue;

    explicit FakeChannelManager(const QString &namePrefix = QString()) : prefix(namePrefix) {}

    QString name(TorvakId::Raw id) const override
    {
        ++reads;
        return prefix + names.value(id, QStringLiteral("#%1").arg(id));
    }
    QString variableName(TorvakId::Raw) const override { return {}; }
    QString displayValue(TorvakId::Raw id, const QVariant &value, bool convertUnits) const override
    {
        return QStringLiteral("%1:%2:%3").arg(id).arg(value.toString()).arg(convertUnits);
    }
    QString units(TorvakId::Raw id) const override
    {
        ++reads;
        return unitTexts.value(id);
    }
    int decPlaces(TorvakId::Raw id) const override
    {
        ++reads;
        return places.value(id, 3);
    }
    double value(TorvakId::Raw, double raw) const override { return raw; }
    double rawValue(TorvakId::Raw, double v) const override { return v; }
    AccessLevel::Level accessLevel(TorvakId::Raw) const override { return AccessLevel::Level::All; }
    QByteArray getPreferencesDatabaseAsBytes() const override { return {}; }
    void setPreferencesDatabaseFromBytes(const QByteArray &) override {}
    bool exportEnabled(TorvakId::Raw) const override { return false; }

    QString prefix;
    QMap<TorvakId::Raw, QString> names;
    QMap<TorvakId::Raw, QString> unitTexts;
    QMap<TorvakId::Raw, int> places;
    mutable int reads = 0;
};
