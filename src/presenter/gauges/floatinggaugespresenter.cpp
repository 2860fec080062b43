/*
 * Keeps a list of gauges as plain property maps, edits them by id, and converts the list to and
 * from JSON. The working copy is m_gaugeMaps; publishGauges turns it into m_gauges and emits
 * gaugesChanged only when the content differs. Each editing method changes the working copy,
 * publishes, then emits gaugesModified, while fromJson replaces the whole list and publishes
 * without gaugesModified. Every edit of an existing gauge finds it through indexOfGauge, so ids
 * must stay unique and above 0: takeNextGaugeId hands them out and the property setters refuse to
 * change them.
 */
#include "gauges/floatinggaugespresenter.h"

#include "logging/logcategories.h"

#include <QJSValue>
#include <QJsonObject>
#include <QJsonValue>
#include <QQmlEngine>
#include <QSet>

#include <cmath>
#include <limits>

namespace {

const QString idKey = QStringLiteral("id");

// Values from the QML engine may arrive as engine wrappers, also nested inside lists and maps;
// the maps hold only plain variants, so they compare, copy and convert to JSON as data.
QVariant toPlainVariant(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return toPlainVariant(value.value<QJSValue>().toVariant());
    // Only these exact types are walked; a QStringList, for example, is returned as it came.
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        QVariantList list = value.toList();
        for (QVariant &element : list)
            element = toPlainVariant(element);
        return list;
    }
    if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = toPlainVariant(it.value());
        return map;
    }
    return value;
}

// The id a file gives a gauge when it is usable: a whole number from 1 to the largest int.
// Anything else (missing, text, fractions, 0, negative, out of range) counts as no id.
int usableId(const QVariant &value)
{
    bool ok = false;
    const double id = value.toDouble(&ok);
    const int type = value.metaType().id();
    const bool number = type == QMetaType::Double || type == QMetaType::Int ||
                        type == QMetaType::LongLong || type == QMetaType::UInt ||
                        type == QMetaType::ULongLong;
    // The range is tested on the double because converting one that does not fit an int is
    // undefined.
    if (!ok || !number || !std::isfinite(id) || id != std::floor(id) || id < 1 ||
        id > std::numeric_limits<int>::max())
        return 0;
    return int(id);
}

// A key that is present keeps its value, even a null one.
void fillIfAbsent(QVariantMap &map, const QString &key, const QVariant &value)
{
    if (!map.contains(key))
        map.insert(key, value);
}

// A missing key, a null and "" all read as empty text and are replaced; a number has text and
// stays.
void fillIfEmptyText(QVariantMap &map, const QString &key, const QString &value)
{
    if (map.value(key).toString().isEmpty())
        map.insert(key, value);
}

} // namespace

FloatingGaugesPresenter::FloatingGaugesPresenter(QObject *parent) : QObject(parent) {}

QVariantList FloatingGaugesPresenter::defaultColorBands()
{
    auto band = [](double threshold, const char *color) {
        return QVariantMap{{QStringLiteral("threshold"), threshold},
                           {QStringLiteral("color"), QString::fromLatin1(color)}};
    };
    return {band(0.0, "#00f06a"), band(60.0, "#ffb300"), band(80.0, "#ff3b30")};
}

int FloatingGaugesPresenter::addGauge()
{
    const int id = takeNextGaugeId();
    // The offset follows the number of gauges already held: the first lands at 100, 100 and the
    // third at 120, 200.
    const double n = double(m_gaugeMaps.size());
    const QVariantMap gauge{
        {idKey, id},
        {QStringLiteral("channelId"), 0},
        {QStringLiteral("secondaryChannelId"), 0},
        {QStringLiteral("label"), QString()},
        {QStringLiteral("minValue"), 0.0},
        {QStringLiteral("maxValue"), 100.0},
        {QStringLiteral("x"), 100.0 + 10.0 * n},
        {QStringLiteral("y"), 100.0 + 50.0 * n},
        {QStringLiteral("gaugeWidth"), 260},
        {QStringLiteral("gaugeHeight"), 44},
        {QStringLiteral("gaugeOpacity"), 0.9},
        {QStringLiteral("locked"), false},
        {QStringLiteral("gaugeType"), QStringLiteral("bar")},
        {QStringLiteral("barDirection"), QStringLiteral("ltr")},
        {QStringLiteral("startAngle"), -135.0},
        {QStringLiteral("endAngle"), 135.0},
        {QStringLiteral("steeringInvert"), false},
        {QStringLiteral("steeringOffset"), 0.0},
        {QStringLiteral("forceNormalize"), 1.0},
        {QStringLiteral("forceInvertHorizontal"), false},
        {QStringLiteral("forceInvertVertical"), false},
        {QStringLiteral("colorBands"), defaultColorBands()},
    };
    m_gaugeMaps.append(gauge);
    // Published first, so a handler of gaugesModified already finds the new list.
    publishGauges();
    Q_EMIT gaugesModified();
    return id;
}

int FloatingGaugesPresenter::cloneGauge(int id)
{
    const int i = indexOfGauge(id);
    if (i < 0)
        return -1;
    QVariantMap copy = m_gaugeMaps.at(i);
    // Taken only after the lookup succeeded, so an unknown id uses up no number.
    const int newId = takeNextGaugeId();
    copy.insert(idKey, newId);
    copy.insert(QStringLiteral("x"), copy.value(QStringLiteral("x")).toDouble() + 50.0);
    copy.insert(QStringLiteral("y"), copy.value(QStringLiteral("y")).toDouble() + 50.0);
    // The copy starts unlocked even when its source is locked.
    copy.insert(QStringLiteral("locked"), false);
    m_gaugeMaps.append(copy);
    publishGauges();
    Q_EMIT gaugesModified();
    return newId;
}

void FloatingGaugesPresenter::removeGauge(int id)
{
    const int i = indexOfGauge(id);
    if (i < 0)
        return;
    m_gaugeMaps.removeAt(i);
    publishGauges();
    Q_EMIT gaugesModified();
}

void FloatingGaugesPresenter::setGaugeProperty(int id, const QString &key, const QVariant &value)
{
    // A second gauge with the same id would be out of reach of every operation.
    if (key == idKey) {
        qCWarning(presenterLayoutCategory) << "A gauge's id cannot be changed";
        return;
    }
    const int i = indexOfGauge(id);
    if (i < 0)
        return;
    // The value is made plain before it is stored, so publishGauges can compare it with the
    // published one. Setting an equal value emits no gaugesChanged, but still gaugesModified.
    m_gaugeMaps[i].insert(key, toPlainVariant(value));
    publishGauges();
    Q_EMIT gaugesModified();
}

void FloatingGaugesPresenter::setGaugeProperties(int id, const QVariantMap &properties)
{
    const int i = indexOfGauge(id);
    if (i < 0)
        return;
    // The id is dropped and the other properties still apply; a map holding nothing but the id
    // changes and emits nothing.
    if (properties.contains(idKey)) {
        qCWarning(presenterLayoutCategory) << "A gauge's id cannot be changed";
        if (properties.size() == 1)
            return;
    }
    QVariantMap &gauge = m_gaugeMaps[i];
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        if (it.key() != idKey)
            gauge.insert(it.key(), toPlainVariant(it.value()));
    }
    // One publish covers all the properties, so listeners never see a half-applied set.
    publishGauges();
    Q_EMIT gaugesModified();
}

void FloatingGaugesPresenter::fromJson(const QJsonArray &array)
{
    m_gaugeMaps.clear();
    m_nextGaugeId = 1;

    for (const QJsonValue &element : array) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        QVariantMap gauge;
        // Keys this code does not know are kept too, and toJson writes them back.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            gauge.insert(it.key(), toPlainVariant(it.value().toVariant()));

        // Only the keys below get defaults; others, such as "label", "x" or "minValue", stay
        // absent when the file lacks them.
        fillIfEmptyText(gauge, QStringLiteral("gaugeType"), QStringLiteral("bar"));
        fillIfAbsent(gauge, QStringLiteral("secondaryChannelId"), 0);
        fillIfEmptyText(gauge, QStringLiteral("barDirection"), QStringLiteral("ltr"));
        fillIfAbsent(gauge, QStringLiteral("startAngle"), -135.0);
        fillIfAbsent(gauge, QStringLiteral("endAngle"), 135.0);
        fillIfAbsent(gauge, QStringLiteral("steeringInvert"), false);
        fillIfAbsent(gauge, QStringLiteral("steeringOffset"), 0.0);
        fillIfAbsent(gauge, QStringLiteral("forceNormalize"), 1.0);
        fillIfAbsent(gauge, QStringLiteral("forceInvertHorizontal"), false);
        fillIfAbsent(gauge, QStringLiteral("forceInvertVertical"), false);
        const QVariant bands = gauge.value(QStringLiteral("colorBands"));
        if (bands.metaType() != QMetaType::fromType<QVariantList>() || bands.toList().isEmpty())
            gauge.insert(QStringLiteral("colorBands"), defaultColorBands());

        // Unusable ids read as 0 here and are replaced below.
        const int id = usableId(gauge.value(idKey));
        gauge.insert(idKey, id);
        // Computed in 64 bits, since an id of 2147483647 plus one would overflow an int.
        m_nextGaugeId = std::max<qint64>(m_nextGaugeId, qint64(id) + 1);
        m_gaugeMaps.append(gauge);
    }

    // The first gauge keeps an id it shares with later ones, so a copied set keeps its ids; the
    // others, and gauges without a usable id, get fresh ones above the largest id read.
    QSet<int> seen;
    // This needs a second pass because the largest id is known only after all gauges are read. Ids
    // 5, 5 and none leave the counter at 6, so the gauges end up with 5, 6 and 7.
    for (QVariantMap &gauge : m_gaugeMaps) {
        int id = gauge.value(idKey).toInt();
        if (id == 0 || seen.contains(id)) {
            id = takeNextGaugeId();
            gauge.insert(idKey, id);
        }
        seen.insert(id);
    }
    publishGauges();
}

QJsonArray FloatingGaugesPresenter::toJson() const
{
    QJsonArray array;
    for (const QVariantMap &gauge : m_gaugeMaps)
        array.append(QJsonObject::fromVariantMap(gauge));
    return array;
}

int FloatingGaugesPresenter::indexOfGauge(int id) const
{
    for (qsizetype i = 0; i < m_gaugeMaps.size(); ++i) {
        if (m_gaugeMaps.at(i).value(idKey).toInt() == id)
            return int(i);
    }
    return -1;
}

int FloatingGaugesPresenter::takeNextGaugeId()
{
    // The counter never goes back on removal, so a removed gauge's id is not reused until the ints
    // run out or fromJson restarts it.
    if (m_nextGaugeId <= std::numeric_limits<int>::max())
        return int(m_nextGaugeId++);
    // The ids ran up to the largest int: hand out the lowest one no gauge holds.
    QSet<int> held;
    for (const QVariantMap &gauge : std::as_const(m_gaugeMaps))
        held.insert(gauge.value(idKey).toInt());
    int id = 1;
    // With 1, 2 and 2147483647 held this gives 3. The counter does not move here, so the caller
    // must store the id in a gauge before asking for another.
    while (held.contains(id))
        ++id;
    return id;
}

void FloatingGaugesPresenter::publishGauges()
{
    QVariantList gauges;
    gauges.reserve(m_gaugeMaps.size());
    for (const QVariantMap &gauge : m_gaugeMaps)
        gauges.append(QVariant(gauge));
    // The sizes are compared first because this form of std::equal reads as many elements from the
    // second list as the first one has.
    if (gauges.size() == m_gauges.size() &&
        std::equal(gauges.cbegin(), gauges.cend(), m_gauges.cbegin()))
        return;
    // Stored before the signal, so a handler that reads the list back gets the new one.
    m_gauges = gauges;
    Q_EMIT gaugesChanged(m_gauges);
}

void registerFloatingGaugesPresenter()
{
    // QML can refer to the type by name, but trying to create one there fails with this message.
    qmlRegisterUncreatableType<FloatingGaugesPresenter>(
        "Torvak", 1, 0, "FloatingGaugesPresenter",
        QStringLiteral("FloatingGaugesPresenter is created by LayoutPresenter"));
}
