#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>

#include <cmath>
#include <limits>

// Reading the values of pane and page files, which come from outside and may hold anything: a
// missing key or one of another JSON type gives the caller's default.
namespace plotjson {

inline bool readBool(const QJsonObject &object, QLatin1String key, bool fallback)
{
    const QJsonValue value = object.value(key);
    return value.isBool() ? value.toBool() : fallback;
}

inline double readDouble(const QJsonObject &object, QLatin1String key, double fallback)
{
    const QJsonValue value = object.value(key);
    return value.isDouble() ? value.toDouble() : fallback;
}

// A number that is not integral, or beyond a 32-bit integer, gives the default too: converting
// an out-of-range double to int is undefined.
inline int toInt(const QJsonValue &value, int fallback)
{
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    if (number != std::trunc(number) || number < std::numeric_limits<qint32>::min() ||
        number > std::numeric_limits<qint32>::max())
        return fallback;
    return int(number);
}

inline int readInt(const QJsonObject &object, QLatin1String key, int fallback)
{
    return toInt(object.value(key), fallback);
}

} // namespace plotjson
