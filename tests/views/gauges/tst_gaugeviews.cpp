#include "gauges/floatinggaugespresenter.h"
#include "layouts/channeldatasource.h"
#include "layouts/channelvaluelistmodel.h"
#include "qtutil/bossmodelfilter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQuickTest>

#include <cmath>

namespace {

constexpr TorvakId::Raw speedId = TorvakId::versionBit | 101;
constexpr TorvakId::Raw gearId = TorvakId::versionBit | 102;
constexpr TorvakId::Raw steeringId = TorvakId::versionBit | 103;
constexpr TorvakId::Raw brakeId = TorvakId::versionBit | 104;

ChannelProperties properties(const QString &name, const QString &units, int decPlaces)
{
    ChannelProperties p;
    p.set_name(name);
    p.set_units(units);
    p.set_decPlaces(decPlaces);
    return p;
}

// Four channels of two displayed laps as the logs presenter would hold them; the cursor moves
// between two fixed places.
class CursorValues : public ChannelDataSource
{
public:
    CursorValues()
    {
        m_properties[speedId] = properties(QStringLiteral("Ground Speed"), "km/h", 1);
        m_properties[gearId] = properties(QStringLiteral("Gear"), QString(), 0);
        m_properties[steeringId] = properties(QStringLiteral("Steering Angle"), "deg", 1);
        m_properties[brakeId] = properties(QStringLiteral("Brake Pressure Front"), "bar", 2);
        place(0);
    }

    void place(int where)
    {
        const double nan = std::nan("");
        // Place 2: values as long as a row shows them (as many characters as a latitude).
        m_values[speedId] = where == 0   ? QList<QVariant>{187.25, 183.5}
                            : where == 2 ? QList<QVariant>{-12345678.5, 12345678.25}
                                         : QList<QVariant>{92.0, nan};
        m_values[gearId] = where == 0 ? QList<QVariant>{6.0, 6.0} : QList<QVariant>{3.0, 3.0};
        m_values[steeringId] =
            where == 0 ? QList<QVariant>{-2.5, -1.0} : QList<QVariant>{45.0, 40.0};
        m_values[brakeId] = where == 0 ? QList<QVariant>{0.0, 0.0} : QList<QVariant>{62.5, 58.0};
    }

    QList<TorvakId::Raw> allIds() const override { return ids(); }
    QList<TorvakId::Raw> channelsWithAvailableDataInSelectedLog() const override { return ids(); }
    QList<TorvakId::Raw> channelsWithAvailableDataInAtLeastOneLog() const override { return ids(); }
    ChannelProperties channelProperties(TorvakId id) const override
    {
        return m_properties.value(id);
    }
    QList<QVariant> cursorChannelValues(TorvakId id) const override { return m_values.value(id); }
    double cursorDeltaValue(TorvakId id) const override
    {
        const QList<QVariant> v = m_values.value(id);
        return v.size() == 2 ? v[0].toDouble() - v[1].toDouble() : 0.0;
    }
    bool isEnumChannel(TorvakId::Raw) const override { return false; }
    QString enumChannelValue(TorvakId::Raw, int) const override { return {}; }

private:
    static QList<TorvakId::Raw> ids() { return {speedId, gearId, steeringId, brakeId}; }

    ChannelIdToProperties m_properties;
    QMap<TorvakId, QList<QVariant>> m_values;
};

} // namespace

// What the views read from the application's C++ side that a QML stand-in cannot give: the
// gauges presenter's load from a document, and the cursor-value list of the measurements panel.
class GaugeFixtures : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel *channelValueListModel READ channelValueListModel CONSTANT)

public:
    QAbstractItemModel *channelValueListModel() { return &m_valueList; }

    // Loads a gauges presenter from the text of a document's "floatingGauges" array.
    Q_INVOKABLE bool loadGauges(QObject *presenter, const QString &json)
    {
        auto *gauges = qobject_cast<FloatingGaugesPresenter *>(presenter);
        const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
        if (!gauges || !document.isArray())
            return false;
        gauges->fromJson(document.array());
        return true;
    }
    // The stored set as a document holds it.
    Q_INVOKABLE QString savedGauges(QObject *presenter) const
    {
        auto *gauges = qobject_cast<FloatingGaugesPresenter *>(presenter);
        return gauges ? QString::fromUtf8(QJsonDocument(gauges->toJson()).toJson()) : QString();
    }
    // Moves the cursor to place 0 or 1 and announces it as the logs presenter does.
    Q_INVOKABLE void moveCursor(int where)
    {
        m_values.place(where);
        Q_EMIT m_values.cursorMeasurementsChanged();
    }

private:
    CursorValues m_values;
    ChannelValueListModel m_valueList{nullptr, &m_values};
};

class GaugeViewsSetup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void applicationAvailable() { QStandardPaths::setTestModeEnabled(true); }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // Created by the tests themselves, which the application leaves to its owners.
        qmlRegisterType<FloatingGaugesPresenter>("GaugeTest", 1, 0, "FloatingGaugesPresenter");
        qmlRegisterType<BossModelFilter>("Torvak", 1, 0, "BossModelFilter");
        engine->rootContext()->setContextProperty(QStringLiteral("fixtures"), &m_fixtures);
        // The measurements panel's rows take the style and the drag source of the plots.
        engine->addImportPath(QStringLiteral("qrc:/modules"));
    }

private:
    GaugeFixtures m_fixtures;
};

QUICK_TEST_MAIN_WITH_SETUP(tst_gaugeviews, GaugeViewsSetup)
#include "tst_gaugeviews.moc"
