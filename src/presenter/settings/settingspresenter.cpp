#include "settingspresenter.h"

#include "documentsfolders.h"

#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSettings>

#include <cmath>
#include <limits>
#include <optional>

namespace {

const QString keyPrefix = QStringLiteral("settings/");

// Queued calls by name carry the mode under this name. Stores of earlier versions also hold
// the mode as a variant of the enumeration type, which the settings store decodes only if it
// knows the name when it parses the file; the program may parse it before it makes the
// presenter, so the name is registered when the program loads.
[[maybe_unused]] const int xAxisModeType =
    qRegisterMetaType<SettingsPresenter::XAxisMode>("SettingsPresenter::XAxisMode");

QString keyOf(const QMetaProperty &property)
{
    return keyPrefix + QLatin1String(property.name());
}

// Bounds of the stored numbers: a value outside them (a hand-edited file, a NaN set at run
// time) would reach plots and views that divide by it or loop over it, so it falls back to
// the default. Properties not listed take any value of their type; the window count, for one,
// is clamped by the window manager.
struct Bounds
{
    const char *name;
    bool (*accepts)(double);
};

constexpr bool positive(double v)
{
    return v > 0 && v <= std::numeric_limits<double>::max();
}

constexpr bool notNegative(double v)
{
    return v >= 0 && v <= std::numeric_limits<double>::max();
}

constexpr bool isXAxisMode(double v)
{
    return v == int(SettingsPresenter::Time) || v == int(SettingsPresenter::Distance);
}

// The range the settings view offers.
constexpr bool isGridlineDensity(double v)
{
    return v >= 0.1 && v <= 2.0;
}

// The columns of a file-system model: name, size, type, date modified.
constexpr bool isSortColumn(double v)
{
    return v >= 0 && v <= 3;
}

constexpr Bounds bounds[] = {
    {"xAxisMode", isXAxisMode},
    {"plotGridlineDensity", isGridlineDensity},
    {"vehicleDimensionWidth", positive},
    {"vehicleDimensionLength", positive},
    {"vehicleDimensionHeight", positive},
    {"plotNavigationDebounce", notNegative},
    {"plotNavigationInitialSpeed", positive},
    {"plotNavigationFinalSpeed", positive},
    {"plotNavigationAcceleration", positive},
    {"plotNavigationScrollBoostFactor", positive},
    {"plotNavigationZoomBoostFactor", positive},
    {"viewFileDrawerWidth", notNegative},
    {"viewMeasurementsDrawerWidth", notNegative},
    {"fileSortColumn", isSortColumn},
};

bool withinBounds(const QMetaProperty &property, double value)
{
    for (const Bounds &b : bounds) {
        if (qstrcmp(b.name, property.name()) == 0)
            return b.accepts(value);
    }
    return true;
}

// Numbers and flags are read strictly: QVariant's own conversions take "abc" as true and
// "-1" as a huge unsigned number. Strings are parsed in the C locale, as the store writes
// them.
std::optional<qint64> toInteger(const QVariant &stored)
{
    bool ok = false;
    const qint64 value = stored.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The stored value as the property's type, or an invalid variant when it is not one or lies
// outside the property's bounds.
QVariant storedValue(const QMetaProperty &property, const QVariant &stored)
{
    const QMetaType type = property.metaType();

    if (type.flags() & QMetaType::IsEnumeration) {
        const QMetaEnum enumeration = property.enumerator();
        std::optional<qint64> value;
        if (stored.metaType() == type)
            value = stored.value<int>();
        else if (stored.metaType().id() == QMetaType::QString && enumeration.isValid()) {
            bool ok = false;
            const int keyValue = enumeration.keyToValue(stored.toString().toLatin1(), &ok);
            value = ok ? std::optional<qint64>(keyValue) : toInteger(stored);
        } else {
            value = toInteger(stored);
        }
        if (!value || !withinBounds(property, double(*value)))
            return {};
        QVariant result = QVariant::fromValue(int(*value));
        return result.convert(type) ? result : QVariant();
    }

    switch (type.id()) {
    case QMetaType::Bool: {
        if (stored.metaType() == type)
            return stored;
        const QString text = stored.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return false;
        return {};
    }
    case QMetaType::Int:
    case QMetaType::UInt: {
        const std::optional<qint64> value = toInteger(stored);
        const bool isInt = type.id() == QMetaType::Int;
        const qint64 low = isInt ? std::numeric_limits<int>::min() : 0;
        const qint64 high =
            isInt ? std::numeric_limits<int>::max() : std::numeric_limits<quint32>::max();
        if (!value || *value < low || *value > high || !withinBounds(property, double(*value)))
            return {};
        return isInt ? QVariant(int(*value)) : QVariant(quint32(*value));
    }
    case QMetaType::Double: {
        bool ok = stored.metaType() == type;
        const double value = ok ? stored.toDouble() : stored.toString().toDouble(&ok);
        if (!ok || !std::isfinite(value) || !withinBounds(property, value))
            return {};
        return value;
    }
    default: {
        QVariant result = stored;
        return result.convert(type) ? result : QVariant();
    }
    }
}

} // namespace

SettingsPresenter::SettingsPresenter()
{
    m_xAxisMode = Time;
    m_circuitSpeedChannelId = 0x0100078C;     // GPS speed
    m_dragSpeedChannelId = 0x01000090;        // drive speed
    m_dragEventTriggerChannelId = 0x21010A83; // sector beacon
    m_plotGridlineDensity = 1.0;
    m_vehicleDimensionWidth = 1.93;
    m_vehicleDimensionLength = 4.08;
    m_vehicleDimensionHeight = 1.32;
    m_plotNavigationDebounce = 0.05;
    m_plotNavigationInitialSpeed = 0.015;
    m_plotNavigationFinalSpeed = 0.5;
    m_plotNavigationAcceleration = 0.05;
    m_plotNavigationScrollBoostFactor = 20.0;
    m_plotNavigationZoomBoostFactor = 20.0;
    m_viewFileDrawerWidth = 200.0;
    m_viewMeasurementsDrawerClosed = false;
    m_viewMeasurementsDrawerWidth = 220.0;
    m_currentWorkspaceName = QStringLiteral("default");
    m_fileSortColumn = 0;
    m_fileSortAscending = true;
    m_logPath = QUrl::fromLocalFile(appLogsFolderPath());
    m_rootPath = makerDocumentsFolderPath();
    m_rootPageLayoutPath = QString();
    m_windowCount = 1;
    m_zoomOnTrackOnly = false;
    m_logsPath = QUrl::fromLocalFile(appLogsFolderPath());
    m_pagesPath = QUrl::fromLocalFile(appPagesFolderPath());
    m_displayUnitUrl =
        QUrl(QStringLiteral("http://torvak-display.local:8081/"), QUrl::TolerantMode);

    load();
}

void SettingsPresenter::load()
{
    const QSettings settings;
    const QMetaObject *meta = metaObject();
    const QMetaMethod relay = QMetaMethod::fromSignal(&SettingsPresenter::propertyChanged);
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QString key = keyOf(property);
        if (settings.contains(key)) {
            const QVariant value = storedValue(property, settings.value(key));
            if (value.isValid())
                property.write(this, value);
        }
        // Connected only after the property is loaded, so that loading saves nothing.
        if (property.hasNotifySignal())
            connect(this, property.notifySignal(), this, relay);
    }
    connect(this, &SettingsPresenter::propertyChanged, this, &SettingsPresenter::save);
}

void SettingsPresenter::save() const
{
    // QSettings writes the file when it goes out of scope; store errors are not reported.
    QSettings settings;
    const QMetaObject *meta = metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QVariant value = property.read(this);
        // An enumeration as a plain number: a variant of the enumeration type is stored in a
        // binary form that reads back only where its type name is registered.
        settings.setValue(keyOf(property), property.isEnumType() ? QVariant(value.toInt()) : value);
    }
}
