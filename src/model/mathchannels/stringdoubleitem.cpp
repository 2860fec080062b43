/*
 * Reads and writes one text-and-number pair as a JSON object, replacing a value of the wrong type
 * instead of failing.
 */
#include "mathchannels/stringdoubleitem.h"

#include <QJsonValue>

bool StringDoubleItem::fromJson(const QJsonObject &object)
{
    const QJsonValue text = object.value(QStringLiteral("string"));
    stringValue = text.isString() ? text.toString() : QString();
    const QJsonValue number = object.value(QStringLiteral("double"));
    doubleValue = number.isDouble() ? number.toDouble() : std::nan("");
    return true;
}

QJsonObject StringDoubleItem::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("string"), stringValue);
    // NaN returns from null as NaN, but so does an infinity, whose sign is lost.
    object.insert(QStringLiteral("double"),
                  std::isfinite(doubleValue) ? QJsonValue(doubleValue) : QJsonValue());
    return object;
}
