/*
 * Checks two list models over a hand-filled channel source, and the sorting and filtering proxy
 * that sits on the first of them. Each test sets fields of the fake source, builds models on its
 * address, then reads rows back by role number. For updates, a test changes a field first and
 * emits the matching signal after, because the models are expected to read the source again when
 * notified. Signal spies tell a full reset from a change of some roles. The source is recreated
 * before every test and has to outlive the models, except in the test that destroys it early on
 * purpose.
 */
#include "layouts/channellistmodelold.h"
#include "layouts/channellistproxy.h"
#include "layouts/channelvaluelistmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// The fake source sets no event flag of its own, so the event rows expected below rest on eventBit
// inside the id. legacyId carries neither bit, which is what earns it the dagger in the value list
// when it has no name.
constexpr TorvakId::Raw speedId = TorvakId::versionBit | 101;
constexpr TorvakId::Raw gearId = TorvakId::versionBit | 102;
constexpr TorvakId::Raw legacyId = 7;
constexpr TorvakId::Raw lapEventId = TorvakId::versionBit | TorvakId::eventBit | 5;
constexpr TorvakId::Raw rpmId = TorvakId::versionBit | 103;
constexpr TorvakId::Raw brakeId = TorvakId::versionBit | 104;
constexpr TorvakId::Raw sectorEventId = TorvakId::versionBit | TorvakId::eventBit | 6;

ChannelProperties properties(const QString &name, const QString &units, int decPlaces,
                             const QString &variableName = QString())
{
    ChannelProperties p;
    p.set_name(name);
    p.set_units(units);
    p.set_decPlaces(decPlaces);
    p.set_variableName(variableName);
    return p;
}

// Channel lists and cursor values as the logs presenter would hold them; the tests change them
// and emit the matching notification.
class FakeChannelData : public ChannelDataSource
{
public:
    // The order of ids is the row order of the channel list, and the proxies fall back on it for
    // ties. The order within inSelectedLog must not matter to the results.
    QList<TorvakId::Raw> ids;
    QList<TorvakId::Raw> inSelectedLog;
    QList<TorvakId::Raw> inAnyLog;
    ChannelIdToProperties props;
    QMap<TorvakId, QList<QVariant>> values;
    QMap<TorvakId, double> deltas;
    QMap<TorvakId, QMap<int, QString>> enumTexts;

    QList<TorvakId::Raw> allIds() const override { return ids; }
    QList<TorvakId::Raw> channelsWithAvailableDataInSelectedLog() const override
    {
        return inSelectedLog;
    }
    QList<TorvakId::Raw> channelsWithAvailableDataInAtLeastOneLog() const override
    {
        return inAnyLog;
    }
    // An id missing from the map yields default-constructed properties instead of an error; the
    // tests of unnamed channels depend on that.
    ChannelProperties channelProperties(TorvakId id) const override { return props.value(id); }
    QList<QVariant> cursorChannelValues(TorvakId id) const override { return values.value(id); }
    double cursorDeltaValue(TorvakId id) const override { return deltas.value(id, 0.0); }
    // Having an entry in enumTexts is what makes a channel an enumeration, so filling the map is
    // the whole switch.
    bool isEnumChannel(TorvakId::Raw id) const override { return enumTexts.contains(id); }
    QString enumChannelValue(TorvakId::Raw id, int value) const override
    {
        // Both lookups fall back to a default, so an unknown id or an unknown state gives a null
        // string.
        return enumTexts.value(id).value(value);
    }
};

} // namespace

class tst_ChannelListModels : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeChannelData> m_data;

    // Reads column 0 through the model's public data(), as a view would. It also serves the
    // proxies, since it takes the abstract base.
    static QVariant roleValue(const QAbstractItemModel &model, int row, int role)
    {
        return model.data(model.index(row, 0), role);
    }

private Q_SLOTS:
    void init()
    {
        // Rows come out as 0 speed, 1 lap event, 2 legacy channel. Only the lap event has data in
        // the selected log, and the legacy channel is left without properties on purpose.
        m_data = std::make_unique<FakeChannelData>();
        m_data->ids = {speedId, lapEventId, legacyId};
        m_data->inSelectedLog = {lapEventId};
        m_data->props[speedId] = properties("Speed", "km/h", 1, "speed");
        m_data->props[lapEventId] = properties("Lap", "", 0, "lap");
    }

    void channelListRows()
    {
        ChannelListModelOLD model(nullptr, m_data.get());
        // The tester stays connected to the model's signals, so it also checks consistency on each
        // later reset or change. In QtTest mode a violation fails the running test.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 3);
        // Roles are written as plain offsets from Qt::UserRole, so reordering them in the model
        // breaks these checks: 0 name, 1 units, 2 id, 3 data in the selected log, 4 variable name,
        // 5 event.
        QCOMPARE(model.roleNames().value(Qt::UserRole + 5), QByteArray("event"));
        QCOMPARE(roleValue(model, 0, Qt::UserRole).toString(), QStringLiteral("Speed"));
        QCOMPARE(roleValue(model, 0, Qt::DisplayRole).toString(), QStringLiteral("Speed"));
        QCOMPARE(roleValue(model, 0, Qt::UserRole + 1).toString(), QStringLiteral("km/h"));
        QCOMPARE(roleValue(model, 0, Qt::UserRole + 2).toUInt(), speedId);
        QCOMPARE(roleValue(model, 0, Qt::UserRole + 3).toBool(), false);
        QCOMPARE(roleValue(model, 0, Qt::UserRole + 4).toString(), QStringLiteral("speed"));
        QCOMPARE(roleValue(model, 0, Qt::UserRole + 5).toBool(), false);
        QCOMPARE(roleValue(model, 1, Qt::UserRole + 3).toBool(), true);
        QCOMPARE(roleValue(model, 1, Qt::UserRole + 5).toBool(), true);
        // A channel without properties shows empty texts.
        QCOMPARE(roleValue(model, 2, Qt::UserRole).toString(), QString());
        // Offset 6 is one past this model's last role and row 3 is one past its last row; both
        // must give an invalid QVariant, not an empty text.
        QVERIFY(!roleValue(model, 0, Qt::UserRole + 6).isValid());
        QVERIFY(!model.data(model.index(3, 0), Qt::UserRole).isValid());
    }

    void channelListFollowsTheSource()
    {
        ChannelListModelOLD model(nullptr, m_data.get());
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

        // Speed gains data and the lap event loses it, so rows 0 and 1 differ while row 2 does
        // not. The model is expected to announce the whole range 0 to 2 in one signal, limited to
        // the availability role.
        m_data->inSelectedLog = {speedId};
        Q_EMIT m_data->channelsWithAvailableDataInSelectedLogChanged();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 0);
        QCOMPARE(changes.first().at(1).toModelIndex().row(), 2);
        QCOMPARE(changes.first().at(2).value<QList<int>>(), QList<int>{Qt::UserRole + 3});
        QCOMPARE(roleValue(model, 0, Qt::UserRole + 3).toBool(), true);

        m_data->props[speedId] = properties("Vehicle speed", "km/h", 1);
        Q_EMIT m_data->channelPropertiesChanged();
        QCOMPARE(changes.size(), 2);
        // In dataChanged an empty role list means that every role may have changed, which fits new
        // properties: name, units and variable name all come from them.
        QVERIFY(changes.last().at(2).value<QList<int>>().isEmpty());
        QCOMPARE(roleValue(model, 0, Qt::UserRole).toString(), QStringLiteral("Vehicle speed"));

        // A new id list changes which rows exist, so it has to arrive as a reset rather than as
        // dataChanged.
        m_data->ids = {gearId};
        Q_EMIT m_data->allIdsChanged();
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model.rowCount(), 1);

        // Nothing to change in an empty list.
        m_data->ids.clear();
        Q_EMIT m_data->allIdsChanged();
        Q_EMIT m_data->channelPropertiesChanged();
        // The count stays at 2 because an empty list has no first or last index to build a
        // dataChanged range from.
        QCOMPARE(changes.size(), 2);
    }

    void valueListNames_data()
    {
        QTest::addColumn<TorvakId::Raw>("id");
        QTest::addColumn<QString>("name");
        // The name falls back to the id in decimal when the properties hold none. init() names
        // speedId but neither gearId nor legacyId, and the id without the version bit gets a
        // dagger after its number.
        QTest::newRow("named") << speedId << QStringLiteral("Speed");
        QTest::newRow("unnamed") << gearId << QString::number(gearId);
        QTest::newRow("unnamed legacy id") << legacyId << QStringLiteral("7 †");
    }
    void valueListNames()
    {
        QFETCH(TorvakId::Raw, id);
        QFETCH(QString, name);
        // This model takes its rows from the channels with data in at least one log, not from
        // allIds, so a single id here puts the tested channel in row 0.
        m_data->inAnyLog = {id};
        ChannelValueListModel model(nullptr, m_data.get());
        QCOMPARE(roleValue(model, 0, Qt::UserRole).toString(), name);
        QCOMPARE(roleValue(model, 0, Qt::DisplayRole).toString(), name);
        // The id sits at offset 3 in this model but at offset 2 in the channel list; the two role
        // sets are not interchangeable.
        QCOMPARE(roleValue(model, 0, Qt::UserRole + 3).toUInt(), id);
    }

    void valueListFormatting_data()
    {
        QTest::addColumn<bool>("isEnum");
        QTest::addColumn<QList<QVariant>>("values");
        QTest::addColumn<double>("delta");
        QTest::addColumn<QVariantList>("formattedValues");
        QTest::addColumn<QString>("formattedDelta");
        const double nan = qQNaN();
        // The tested channel has two decimals, so 12.3456 becomes 12.35 and the delta 2.3456
        // becomes 2.35. NaN marks a slot without a value and gives an empty text that keeps its
        // place in the list.
        QTest::newRow("numeric") << false << QList<QVariant>{12.3456, nan, -0.5} << 2.3456
                                 << QVariantList{"12.35", "", "-0.50"} << QStringLiteral("2.35");
        // Outside dual-cursor mode the delta is 0, shown with the channel's decimals.
        QTest::newRow("no delta") << false << QList<QVariant>{} << 0.0 << QVariantList{}
                                  << QStringLiteral("0.00");
        QTest::newRow("delta without a value")
            << false << QList<QVariant>{1.0} << nan << QVariantList{"1.00"} << QString();
        // A math channel's division by zero has no number to show, here as in the line plot's
        // read-out and on a gauge, which give N/A for it.
        const double inf = qInf();
        QTest::newRow("infinite values") << false << QList<QVariant>{inf, -inf, 3.0} << inf
                                         << QVariantList{"", "", "3.00"} << QString();
        // A slot without a value names no state; the delta stays a number.
        QTest::newRow("enumeration")
            << true << QList<QVariant>{2.0, nan, 1.9, 9.0, 1e12} << 1.0
            << QVariantList{"Third", "", "Second", "", ""} << QStringLiteral("1.00");
    }
    void valueListFormatting()
    {
        QFETCH(bool, isEnum);
        QFETCH(QList<QVariant>, values);
        QFETCH(double, delta);
        QFETCH(QVariantList, formattedValues);
        QFETCH(QString, formattedDelta);
        m_data->inAnyLog = {gearId};
        m_data->props[gearId] = properties("Gear", "", 2);
        m_data->values[gearId] = values;
        m_data->deltas[gearId] = delta;
        // With these texts 2.0 gives Third, and 1.9 gives Second because it is cut to 1; rounding
        // would give Third. State 9 has no text, and 1e12 lies outside the range of int, so it
        // must be refused before a conversion. Both show as empty.
        if (isEnum)
            m_data->enumTexts[gearId] = {{0, "First"}, {1, "Second"}, {2, "Third"}};
        ChannelValueListModel model(nullptr, m_data.get());
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QVariantList shown = roleValue(model, 0, Qt::UserRole + 1).toList();
        // The raw list keeps one entry per slot, blank ones included, so its positions line up
        // with those of the formatted list.
        QCOMPARE(shown.size(), values.size());
        QCOMPARE(roleValue(model, 0, Qt::UserRole + 5).toList(), formattedValues);
        QCOMPARE(roleValue(model, 0, Qt::UserRole + 6).toString(), formattedDelta);
        const double shownDelta = roleValue(model, 0, Qt::UserRole + 4).toDouble();
        // NaN is unequal to itself, so a missing delta needs the second test; an infinite delta
        // already passes the first.
        QVERIFY(shownDelta == delta || (std::isnan(shownDelta) && std::isnan(delta)));
    }

    void valueListFollowsTheSource()
    {
        m_data->inAnyLog = {speedId, gearId};
        ChannelValueListModel model(nullptr, m_data.get());
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

        // Only speed gets a value, yet the one signal is expected to cover both rows, 0 to 1. It
        // names the four roles that depend on the cursor: raw values, raw delta and the formatted
        // form of each.
        m_data->values[speedId] = {88.0};
        Q_EMIT m_data->cursorMeasurementsChanged();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().at(1).toModelIndex().row(), 1);
        const QList<int> valueRoles{Qt::UserRole + 1, Qt::UserRole + 4, Qt::UserRole + 5,
                                    Qt::UserRole + 6};
        QCOMPARE(changes.first().at(2).value<QList<int>>(), valueRoles);
        // Speed was given one decimal in init(), hence 88.0 and not 88.
        QCOMPARE(roleValue(model, 0, Qt::UserRole + 5).toList(), QVariantList{"88.0"});

        Q_EMIT m_data->channelPropertiesChanged();
        QCOMPARE(changes.size(), 2);
        // Properties affect the name and also the decimals of formatted texts, so no role list is
        // given and views reread everything.
        QVERIFY(changes.last().at(2).value<QList<int>>().isEmpty());

        m_data->inAnyLog = {gearId};
        Q_EMIT m_data->channelsWithAvailableDataInAtLeastOneLogChanged();
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model.rowCount(), 1);
        // Row 1 was valid before the reset; asking for it now must give nothing rather than the
        // old channel.
        QVERIFY(!model.data(model.index(1, 0), Qt::UserRole).isValid());
    }

    // Reads ids in the order the proxy shows them. The offset is that of the channel list's id
    // role, which the proxy passes through from its source.
    static QList<TorvakId::Raw> proxyIds(const QAbstractItemModel &proxy)
    {
        QList<TorvakId::Raw> ids;
        for (int row = 0; row < proxy.rowCount(); ++row)
            ids.append(roleValue(proxy, row, Qt::UserRole + 2).toUInt());
        return ids;
    }

    // The pickers' two lists: ordinary or event channels only, those with data in the selected
    // log first, the others in the order of allIds.
    void proxies_data()
    {
        QTest::addColumn<bool>("events");
        QTest::addColumn<QList<TorvakId::Raw>>("inSelectedLog");
        QTest::addColumn<QList<TorvakId::Raw>>("expected");
        using Ids = QList<TorvakId::Raw>;
        QTest::newRow("no data") << false << Ids{} << Ids{speedId, gearId, rpmId, brakeId};
        QTest::newRow("data last") << false << Ids{brakeId} << Ids{brakeId, speedId, gearId, rpmId};
        QTest::newRow("data in two")
            << false << Ids{rpmId, gearId, lapEventId} << Ids{gearId, rpmId, speedId, brakeId};
        // The ids with data are given in reverse, yet the result is in the order of allIds: the
        // selected log decides who comes first, not the order among them.
        QTest::newRow("all with data") << false << Ids{brakeId, rpmId, gearId, speedId}
                                       << Ids{speedId, gearId, rpmId, brakeId};
        QTest::newRow("events") << true << Ids{} << Ids{lapEventId, sectorEventId};
        // Speed has data too but is no event, so it stays out of this list however it would sort.
        QTest::newRow("event with data")
            << true << Ids{sectorEventId, speedId} << Ids{sectorEventId, lapEventId};
    }
    void proxies()
    {
        QFETCH(bool, events);
        QFETCH(QList<TorvakId::Raw>, inSelectedLog);
        QFETCH(QList<TorvakId::Raw>, expected);
        // The two events stand between ordinary channels, so a filter that dropped the wrong rows
        // or a sort that disturbed ties would show up in the result.
        m_data->ids = {speedId, lapEventId, gearId, rpmId, sectorEventId, brakeId};
        m_data->inSelectedLog = inSelectedLog;
        ChannelListModelOLD list(nullptr, m_data.get());
        // No call to sort() follows, so the proxy must filter and order its rows from construction
        // on.
        ChannelListProxy proxyModel(&list, events, nullptr);
        const QSortFilterProxyModel *proxy = &proxyModel;
        QAbstractItemModelTester tester(&proxyModel,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(proxyIds(*proxy), expected);
        QCOMPARE(proxy->roleNames().value(Qt::UserRole), QByteArray("name"));
    }

    // A change of the selected log moves the channels with data to the top through the proxy,
    // without resetting the list; a new list of channels rebuilds both proxies.
    void proxiesFollowTheSelectedLog()
    {
        m_data->ids = {speedId, lapEventId, gearId, rpmId, sectorEventId, brakeId};
        ChannelListModelOLD list(nullptr, m_data.get());
        ChannelListProxy channels(&list, false, nullptr);
        ChannelListProxy events(&list, true, nullptr);
        QAbstractItemModelTester listTester(&list,
                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester channelsTester(
            &channels, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester eventsTester(
            &events, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy listResets(&list, &QAbstractItemModel::modelReset);

        // Gear and brake now have data and lead in list order, with speed and rpm behind them.
        // Among the events, sector overtakes lap, which held the data until now.
        m_data->inSelectedLog = {brakeId, gearId, sectorEventId};
        Q_EMIT m_data->channelsWithAvailableDataInSelectedLogChanged();
        QCOMPARE(listResets.size(), 0);
        QCOMPARE(proxyIds(channels), (QList<TorvakId::Raw>{gearId, brakeId, speedId, rpmId}));
        QCOMPARE(proxyIds(events), (QList<TorvakId::Raw>{sectorEventId, lapEventId}));
        QCOMPARE(roleValue(channels, 0, Qt::UserRole + 3).toBool(), true);
        // Two channels have data, so row 2 is the first one without.
        QCOMPARE(roleValue(channels, 2, Qt::UserRole + 3).toBool(), false);

        // Another log selected: the order follows again, ties in the list's order.
        m_data->inSelectedLog = {speedId, rpmId};
        Q_EMIT m_data->channelsWithAvailableDataInSelectedLogChanged();
        QCOMPARE(listResets.size(), 0);
        QCOMPARE(proxyIds(channels), (QList<TorvakId::Raw>{speedId, rpmId, gearId, brakeId}));
        // Neither event has data any more, so both tie and lap returns to the front as in the
        // source list.
        QCOMPARE(proxyIds(events), (QList<TorvakId::Raw>{lapEventId, sectorEventId}));

        m_data->ids = {brakeId, sectorEventId, legacyId};
        Q_EMIT m_data->allIdsChanged();
        QCOMPARE(listResets.size(), 1);
        // Neither remaining channel has data, so the new list's order stands. The legacy id lacks
        // the event bit and therefore counts as an ordinary channel.
        QCOMPARE(proxyIds(channels), (QList<TorvakId::Raw>{brakeId, legacyId}));
        QCOMPARE(proxyIds(events), QList<TorvakId::Raw>{sectorEventId});
    }

    // A model that outlives its source reads as empty rather than through a dangling pointer.
    void sourceGone()
    {
        ChannelListModelOLD list(nullptr, m_data.get());
        ChannelValueListModel values(nullptr, m_data.get());
        // Destroys the source while both models are still alive, the reverse of the usual order.
        // Later calls must notice that it is gone before they touch it.
        m_data.reset();
        QCOMPARE(list.rowCount(), 0);
        QCOMPARE(values.rowCount(), 0);
        QVERIFY(!list.data(list.index(0, 0), Qt::UserRole).isValid());
    }
};

// The models are tested without any view, so a core application is enough and no display is
// needed.
QTEST_GUILESS_MAIN(tst_ChannelListModels)
#include "tst_channellistmodels.moc"
