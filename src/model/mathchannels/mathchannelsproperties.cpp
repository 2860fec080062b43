/*
 * Turns formula and function records into tagged JSON objects and back, and compares and prints
 * them. Reading goes through helpers that check the JSON type of a value and substitute a default,
 * so only a missing or foreign tag makes a read fail. That tag is tested before anything is
 * assigned: a refused object leaves the record as it was, an accepted one replaces each value
 * toJson writes. Keys the readers do not ask for are ignored.
 */
#include "mathchannels/mathchannelsformulaproperties.h"
#include "mathchannels/mathchannelsfunctionproperties.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

namespace {

const QString formulaTag = QStringLiteral("MathChannelsFormulaProperties");
const QString functionTag = QStringLiteral("MathChannelsFunctionProperties");

// A missing limit is held as NaN, which plain == finds unequal even to itself; without this a
// formula with no limits would differ from its own copy.
bool sameNumber(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool hasTag(const QJsonObject &object, const QString &tag)
{
    const QJsonValue value = object.value(QStringLiteral("object"));
    return value.isString() && value.toString() == tag;
}

QString text(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// The null that numberValue writes is not a double, so it yields the fallback just as a missing
// key does.
double number(const QJsonObject &object, const QString &key, double fallback)
{
    const QJsonValue value = object.value(key);
    return value.isDouble() ? value.toDouble() : fallback;
}

// JSON has no NaN or infinity, so both become null. A limit that was infinite is therefore read
// back as NaN.
QJsonValue numberValue(double value)
{
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue();
}

// A 32-bit id written as an unsigned number; 0 for anything else.
TorvakId id(const QJsonObject &object)
{
    const double value = number(object, QStringLiteral("id"), 0);
    // Range and wholeness are settled before the cast, since converting a double outside the
    // target's range is undefined. 7.5 and 4294967296 both give the default id, 4294967295 is
    // kept.
    if (!(value >= 0 && value <= 4294967295.0) || value != std::floor(value))
        return TorvakId();
    return TorvakId(TorvakId::Raw(value));
}

QList<StringDoubleItem> items(const QJsonObject &object, const QString &key)
{
    QList<StringDoubleItem> list;
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return list;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array) {
        StringDoubleItem item;
        // An element that is not an object converts to an empty one and still adds an item, with
        // empty text and NaN, so the items after it keep their positions.
        item.fromJson(element.toObject());
        list.append(item);
    }
    return list;
}

QJsonArray itemsJson(const QList<StringDoubleItem> &list)
{
    QJsonArray array;
    for (const StringDoubleItem &item : list)
        array.append(item.toJson());
    return array;
}

// Six significant digits, for debug text only: 1234567 prints as 1.23457e+06.
QString general(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

bool operator==(const MathChannelsFormulaProperties &a, const MathChannelsFormulaProperties &b)
{
    return a.id == b.id && a.name == b.name && a.code == b.code && a.units == b.units &&
           a.color == b.color && a.decPlaces == b.decPlaces &&
           sameNumber(a.displayMin, b.displayMin) && sameNumber(a.displayMax, b.displayMax) &&
           sameNumber(a.warningMin, b.warningMin) && sameNumber(a.warningMax, b.warningMax) &&
           a.interpolate == b.interpolate && sameNumber(a.sampleIntervalS, b.sampleIntervalS);
}

bool MathChannelsFormulaProperties::fromJson(const QJsonObject &object)
{
    if (!hasTag(object, formulaTag))
        return false;
    // The member id hides the helper of the same name, hence the leading ::.
    id = ::id(object);
    name = text(object, QStringLiteral("name"));
    code = text(object, QStringLiteral("code"));
    units = text(object, QStringLiteral("units"));
    color = QColor::fromString(text(object, QStringLiteral("color")));
    const double places = number(object, QStringLiteral("decPlaces"), 0);
    // Tested as a double first, because an out-of-range conversion to int is undefined. 2.9 is cut
    // to 2; 5000 gives 0, not the nearest bound.
    decPlaces = places >= -1000 && places <= 1000 ? int(places) : 0;
    displayMin = number(object, QStringLiteral("displayMin"), std::nan(""));
    displayMax = number(object, QStringLiteral("displayMax"), std::nan(""));
    warningMin = number(object, QStringLiteral("warningMin"), std::nan(""));
    warningMax = number(object, QStringLiteral("warningMax"), std::nan(""));
    const QJsonValue interpolated = object.value(QStringLiteral("interpolate"));
    interpolate = interpolated.isBool() ? interpolated.toBool() : true;
    // Only a value that is not a number becomes 0.02; zero or a negative interval is kept as read.
    sampleIntervalS = number(object, QStringLiteral("sampleIntervalS"), 0.02);
    return true;
}

QJsonObject MathChannelsFormulaProperties::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("object"), formulaTag);
    // A double holds integers up to 2^53 exactly, so a 32-bit id survives the trip.
    object.insert(QStringLiteral("id"), double(id.raw()));
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("code"), code);
    object.insert(QStringLiteral("units"), units);
    // name() gives #000000 for an invalid colour, so without the test an unset colour would come
    // back as black. The #rrggbb form carries no alpha.
    object.insert(QStringLiteral("color"), color.isValid() ? color.name() : QString());
    object.insert(QStringLiteral("decPlaces"), decPlaces);
    object.insert(QStringLiteral("displayMin"), numberValue(displayMin));
    object.insert(QStringLiteral("displayMax"), numberValue(displayMax));
    object.insert(QStringLiteral("warningMin"), numberValue(warningMin));
    object.insert(QStringLiteral("warningMax"), numberValue(warningMax));
    object.insert(QStringLiteral("interpolate"), interpolate);
    object.insert(QStringLiteral("sampleIntervalS"), numberValue(sampleIntervalS));
    return object;
}

QString MathChannelsFormulaProperties::debugString() const
{
    return QStringLiteral("MathChannelsFormulaProperties [") + QStringLiteral(" id=") +
           QString::number(id.raw()) + QStringLiteral(" name=") + name + QStringLiteral(" code=") +
           code + QStringLiteral(" units=") + units + QStringLiteral(" color=") +
           color.name(QColor::HexRgb) + QStringLiteral(" decPlaces=") + QString::number(decPlaces) +
           QStringLiteral(" displayMin=") + general(displayMin) + QStringLiteral(" displayMax=") +
           general(displayMax) + QStringLiteral(" warningMin=") + general(warningMin) +
           QStringLiteral(" warningMax=") + general(warningMax) + QStringLiteral(" interpolate=") +
           (interpolate ? QStringLiteral("1") : QStringLiteral("0")) +
           QStringLiteral(" sampleIntervalS=") + general(sampleIntervalS);
}

bool operator==(const MathChannelsFunctionProperties &a, const MathChannelsFunctionProperties &b)
{
    // Both lists compare item by item in order, so swapping two inputs makes the functions
    // unequal.
    return a.name == b.name && a.code == b.code && a.description == b.description &&
           a.parameters == b.parameters && a.persistentVariables == b.persistentVariables;
}

bool MathChannelsFunctionProperties::fromJson(const QJsonObject &object)
{
    if (!hasTag(object, functionTag))
        return false;
    name = text(object, QStringLiteral("name"));
    description = text(object, QStringLiteral("description"));
    code = text(object, QStringLiteral("code"));
    // A missing key, or a value that is not an array, empties the list instead of keeping the
    // earlier items.
    parameters = items(object, QStringLiteral("parameters"));
    persistentVariables = items(object, QStringLiteral("persistentVariables"));
    return true;
}

QJsonObject MathChannelsFunctionProperties::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("object"), functionTag);
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("description"), description);
    object.insert(QStringLiteral("code"), code);
    object.insert(QStringLiteral("parameters"), itemsJson(parameters));
    object.insert(QStringLiteral("persistentVariables"), itemsJson(persistentVariables));
    return object;
}

// Inputs and state variables are left out, so functions that differ only in those print the same.
QString MathChannelsFunctionProperties::debugString() const
{
    return QStringLiteral("MathChannelsFunctionProperties [") + QStringLiteral(" name=") + name +
           QStringLiteral(" code=") + code + QStringLiteral(" description=") + description;
}
