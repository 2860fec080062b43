#include "settings/settingspresenter.h"

#include "settings/documentsfolders.h"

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

// Ranges of the stored numbers: a value outside them (a hand-edited file, a NaN set at run
// time) would reach plots and views that divide by it or loop over it, so it falls back to
// the default. Properties not listed take any value of their type; the window count, for one,
// is clamped by the window manager.
struct Range
{
    const char *name;
    double low;
    double high;
    bool lowIncluded = true; // false where the low edge is no value itself: a size of 0
};

constexpr double largest = std::numeric_limits<double>::max();

constexpr Range ranges[] = {
    {"xAxisMode", SettingsPresenter::Time, SettingsPresenter::Distance},
    // The range the settings view offers.
    {"plotGridlineDensity", 0.1, 2.0},
    {"vehicleDimensionWidth", 0, largest, false},
    {"vehicleDimensionLength", 0, largest, false},
    {"vehicleDimensionHeight", 0, largest, false},
    {"plotNavigationDebounce", 0, largest},
    {"plotNavigationInitialSpeed", 0, largest, false},
    {"plotNavigationFinalSpeed", 0, largest, false},
    {"plotNavigationAcceleration", 0, largest, false},
    {"plotNavigationScrollBoostFactor", 0, largest, false},
    {"plotNavigationZoomBoostFactor", 0, largest, false},
    {"viewFileDrawerWidth", 0, largest},
    {"viewMeasurementsDrawerWidth", 0, largest},
    // The columns of a file-system model: name, size, type, date modified.
    {"fileSortColumn", 0, 3},
};

// Repeated steps of a spin box can leave a value a rounding error beyond an edge, such as
// 2.000000000000001 for a range ending at 2.0: that value belongs at the edge, not back at the
// default.
bool nearEdge(double value, double edge)
{
    return std::abs(value - edge) <= 1e-9 * std::max(1.0, std::abs(edge));
}

// The value moved into the property's range, or nothing when it lies clearly outside. Whole
// numbers are never moved: no tolerance reaches from one to the next.
std::optional<double> withinRange(const QMetaProperty &property, double value)
{
    for (const Range &r : ranges) {
        if (qstrcmp(r.name, property.name()) != 0)
            continue;
        if (r.lowIncluded ? value >= r.low : value > r.low) {
            if (value <= r.high)
                return value;
            return nearEdge(value, r.high) ? std::optional<double>(r.high) : std::nullopt;
        }
        return r.lowIncluded && nearEdge(value, r.low) ? std::optional<double>(r.low)
                                                       : std::nullopt;
    }
    return value;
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
        if (!value || !withinRange(property, double(*value)))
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
        if (!value || *value < low || *value > high || !withinRange(property, double(*value)))
            return {};
        return isInt ? QVariant(int(*value)) : QVariant(quint32(*value));
    }
    case QMetaType::Double: {
        bool ok = stored.metaType() == type;
        const double value = ok ? stored.toDouble() : stored.toString().toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return {};
        const std::optional<double> inRange = withinRange(property, value);
        return inRange ? QVariant(*inRange) : QVariant();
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
