/*
 * Compares channel presentation values and carries them to and from a JSON object. toJson and
 * fromJson mirror each other key by key, so a field added to one has to be added to the other, and
 * to the equality operator as well. Reading never fails: a key that is missing or of the wrong
 * type falls back to a fixed value.
 */
#include "channels/channelproperties.h"

#include <QJsonValue>

#include <cmath>

// The limits are compared exactly, without a tolerance.
bool operator==(const ChannelProperties &a, const ChannelProperties &b)
{
    return a.m_name == b.m_name && a.m_abbreviation == b.m_abbreviation && a.m_units == b.m_units &&
           a.m_color == b.m_color && a.m_quantity == b.m_quantity && a.m_category == b.m_category &&
           a.m_decPlaces == b.m_decPlaces && a.m_displayMin == b.m_displayMin &&
           a.m_displayMax == b.m_displayMax && a.m_warningMin == b.m_warningMin &&
           a.m_warningMax == b.m_warningMax && a.m_interpolate == b.m_interpolate;
}

QJsonObject ChannelProperties::toJson() const
{
    return {
        {QStringLiteral("name"), m_name},
        {QStringLiteral("abbreviation"), m_abbreviation},
        {QStringLiteral("units"), m_units},
        // An invalid colour has the name "#000000", which would read back as black.
        {QStringLiteral("color"), m_color.isValid() ? m_color.name(QColor::HexRgb) : QString()},
        {QStringLiteral("quantity"), m_quantity},
        {QStringLiteral("category"), m_category},
        {QStringLiteral("decPlaces"), m_decPlaces},
        {QStringLiteral("displayMin"), m_displayMin},
        {QStringLiteral("displayMax"), m_displayMax},
        {QStringLiteral("warningMin"), m_warningMin},
        {QStringLiteral("warningMax"), m_warningMax},
        {QStringLiteral("interpolate"), m_interpolate},
    };
}

void ChannelProperties::fromJson(const QJsonObject &json)
{
    // A missing key or a value that is not a string gives an empty string.
    auto text = [&](const char *key) {
        return json.value(QLatin1String(key)).toString();
    };
    auto number = [&](const char *key) {
        return json.value(QLatin1String(key)).toDouble(0);
    };
    m_name = text("name");
    m_abbreviation = text("abbreviation");
    m_units = text("units");
    m_quantity = text("quantity");
    m_category = text("category");
    const double places = json.value(QLatin1String("decPlaces")).toDouble(0);
    // The range is checked before the cast because converting a double outside the int range is
    // undefined. So 2.0 gives 2, while 2.5 and 1e12 give 0. A missing key also gives 0, not the
    // default of 3 that a new object has.
    m_decPlaces = std::isfinite(places) && places == std::trunc(places) && std::abs(places) < 1e9
                      ? int(places)
                      : 0;
    m_displayMin = number("displayMin");
    m_displayMax = number("displayMax");
    m_warningMin = number("warningMin");
    m_warningMax = number("warningMax");
    // Objects without this key read as interpolated, which matches the default of a new object.
    m_interpolate = json.value(QLatin1String("interpolate")).toBool(true);
    // The colour that toJson writes comes back, so a round trip loses nothing: a channel
    // without a colour stays without one.
    m_color = QColor::fromString(text("color"));
}
