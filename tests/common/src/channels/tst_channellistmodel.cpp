/*
 * Tests a list model that reads channel records from a list owned by the caller, and the proxy
 * filters that sort channels, events and persistent channels apart. The helpers build small
 * catalogues and one fully set record, and the tests read them back by role. The model keeps a
 * pointer to the list, so the owner has to call setChannels after each change, and every such call
 * is a reset that the filters follow. The filters look at roles only and so work over other models
 * too.
 */
#include "channels/channelfilter.h"
#include "channels/channellistfilters.h"
#include "channels/channellistmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// The role tests expect base id 106, which is 0x6A, and instance id 2 from this value.
constexpr TorvakId::Raw throttle2 = 0x0102006A;

// Reaches the indexes a view could hold after rows went away.
class ExposedListModel : public ChannelListModel
{
public:
    using ChannelListModel::createIndex;
};

// filterAcceptsRow is protected in QSortFilterProxyModel. The using declaration makes it public,
// so a filter can be asked about a row directly.
template <typename Filter> class Exposed : public Filter
{
public:
    using Filter::filterAcceptsRow;
};

// Sets id, name and event flag; all other fields keep their defaults.
ChannelDefinition channel(TorvakId::Raw id, const QString &name, bool event = false)
{
    ChannelDefinition d;
    d.id = id;
    d.name = name;
    d.isEvent = event;
    return d;
}

// The shape of a device catalogue: "NO CHANNEL", channels, an event and a text channel.
QList<ChannelDefinition> catalogue()
{
    // The order matters to the tests: the events sit at positions 2 and 4, and removing position 2
    // takes out Lap.
    return {channel(0, QStringLiteral("NO CHANNEL")),
            channel(0x01000064, QStringLiteral("Engine Speed")),
            channel(0x21000002, QStringLiteral("Lap"), true),
            channel(throttle2, QStringLiteral("Throttle Position 2")),
            channel(0x21000010, QStringLiteral("Pit Lane"), true),
            channel(0x410005A6, QStringLiteral("Date and Time"))};
}

// Every field different from its default, so that each role shows where it reads from.
ChannelDefinition fullRecord()
{
    ChannelDefinition d;
    // The user bit turns 0x0102006A into 0x1102006A. The id role must show it, while base id and
    // instance id must not be affected.
    d.id = TorvakId(throttle2 | TorvakId::userBit);
    d.name = QStringLiteral("Throttle Position 2");
    d.abbreviation = QStringLiteral("TPS2");
    d.baseUnitsId = 11;
    d.unitsId = 12;
    d.overrideUnitsId = 12;
    d.baseUnits = QStringLiteral("V");
    d.units = QStringLiteral("mV");
    d.quantity = QStringLiteral("Voltage");
    d.isEvent = true;
    d.isString = true;
    // False here because true is the default.
    d.isRuntime = false;
    d.category = QStringLiteral("Engine");
    d.color = QStringLiteral("#12ab9f");
    // Three different numbers, so the value of the decPlaces role tells which field it was read
    // from: 1 means decPlaces.
    d.defaultDecPlaces = 2;
    d.decPlaces = 1;
    d.decPlacesOffset = 3;
    d.displayMin = -5;
    d.displayMax = 5.5;
    d.warningMin = -4.25;
    d.warningMax = 4.75;
    d.neverStale = true;
    d.interpolate = true;
    d.lowpassFrequencyHz = 10;
    d.variableName = QStringLiteral("ThrottlePosition2");
    d.enumValues = {{0, QStringLiteral("Closed")}};
    d.accessLevel = 3;
    return d;
}

// Takes any item model, so the same helper reads the channel model and a filter on top of it. The
// names keep the row order.
QStringList names(const QAbstractItemModel &model)
{
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row)
        list.append(model.index(row, 0).data(ChannelListModel::NameRole).toString());
    return list;
}

} // namespace

class TestChannelListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void definitionDefaults()
    {
        const ChannelDefinition d;
        QCOMPARE(d.id.raw(), 0u);
        QVERIFY(d.name.isEmpty() && d.color.isEmpty() && d.enumValues.isEmpty());
        // The one flag that starts as true.
        QVERIFY(d.isRuntime);
        QVERIFY(!d.isEvent && !d.isString && !d.neverStale && !d.interpolate);
        // Both ranges start as 0 to 100, so a record without limits of its own still has a usable
        // span.
        QCOMPARE(d.displayMin, 0.0);
        QCOMPARE(d.displayMax, 100.0);
        QCOMPARE(d.warningMin, 0.0);
        QCOMPARE(d.warningMax, 100.0);
        QCOMPARE(d.decPlaces, 0);
        QCOMPARE(d.accessLevel, 0);
    }

    void roleTable()
    {
        const QHash<int, QByteArray> roles = ChannelListModel().roleNames();
        // 256 to 283 makes 28 numbers. With the size fixed, the loop below proves that the roles
        // have no gap and that there are no others.
        QCOMPARE(roles.size(), 28);
        // The static table and the one from an instance must agree.
        QCOMPARE(roles, ChannelListModel::channelRoleNames());
        for (int role = 256; role <= 283; ++role)
            QVERIFY2(roles.contains(role), QByteArray::number(role));
        QCOMPARE(roles.value(256), QByteArray("channelId"));
        QCOMPARE(roles.value(269), QByteArray("isEvent"));
        QCOMPARE(roles.value(271), QByteArray("isPersistent"));
        QCOMPARE(roles.value(283), QByteArray("isUser"));
    }

    void roleValues_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("value"); // an invalid variant: no value

        // The name serves twice: as the tag of the test row and as the role name that the model
        // must report for the number.
        const auto row = [](const char *name, int role, const QVariant &value) {
            QTest::newRow(name) << QByteArray(name) << role << value;
        };
        row("channelId", 256, QVariant(uint(0x1102006A)));
        // 106 is 0x6A, the low part of the id 0x1102006A. The u suffix matters, because the test
        // compares types as well.
        row("baseId", 257, QVariant(106u));
        row("instanceId", 258, QVariant(2u));
        // Some roles are in the table but have no value: the two type roles here, and isPersistent
        // and enumerationText below.
        row("typeName", 259, QVariant());
        row("typeId", 260, QVariant());
        row("name", 261, QVariant(QStringLiteral("Throttle Position 2")));
        row("abbreviation", 262, QVariant(QStringLiteral("TPS2")));
        row("baseUnits", 263, QVariant(QStringLiteral("V")));
        row("baseUnitsId", 264, QVariant(11u));
        row("units", 265, QVariant(QStringLiteral("mV")));
        row("unitsId", 266, QVariant(12u));
        row("quantity", 267, QVariant(QStringLiteral("Voltage")));
        // The record sets no version, yet the role answers with the integer 0 and not with an
        // invalid value.
        row("version", 268, QVariant(0));
        row("isEvent", 269, QVariant(true));
        row("isString", 270, QVariant(true));
        row("isPersistent", 271, QVariant());
        row("category", 272, QVariant(QStringLiteral("Engine")));
        row("color", 273, QVariant(QStringLiteral("#12ab9f")));
        row("decPlaces", 274, QVariant(1)); // unit-adjusted, without the offset
        row("displayMin", 275, QVariant(-5.0));
        row("displayMax", 276, QVariant(5.5));
        row("warningMin", 277, QVariant(-4.25));
        row("warningMax", 278, QVariant(4.75));
        row("interpolate", 279, QVariant(true));
        row("variableName", 280, QVariant(QStringLiteral("ThrottlePosition2")));
        // No value even though the record has an enum entry for 0.
        row("enumerationText", 281, QVariant());
        row("accessLevel", 282, QVariant(3));
        row("isUser", 283, QVariant(false)); // even with the user bit in the id
    }

    void roleValues()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, role);
        QFETCH(QVariant, value);

        // The full record sits in row 1 behind a plain one, so a model that always read the first
        // row would be caught. The list is declared before the model, which points to it.
        const QList<ChannelDefinition> list{channel(1, QStringLiteral("first")), fullRecord()};
        ChannelListModel model;
        model.setChannels(&list);
        QCOMPARE(model.roleNames().value(role), name);
        const QVariant data = model.index(1, 0).data(role);
        // Validity comes first, so that "no value" is told apart from a zero or an empty string.
        QCOMPARE(data.isValid(), value.isValid());
        if (value.isValid()) {
            // An int and a uint QVariant of the same number compare equal, so the type needs its
            // own check.
            QCOMPARE(data.metaType(), value.metaType());
            QCOMPARE(data, value);
        }
    }

    void roleOutsideTheTable()
    {
        const QList<ChannelDefinition> list{fullRecord()};
        ChannelListModel model;
        model.setChannels(&list);
        // 255 and 284 lie just outside the table. The display and edit roles give nothing either,
        // so a view has to ask for the name role.
        for (int role : {int(Qt::DisplayRole), int(Qt::EditRole), 255, 284, 1000})
            QVERIFY2(!model.index(0, 0).data(role).isValid(), QByteArray::number(role));
    }

    void unreachableRowsHaveNoData_data()
    {
        QTest::addColumn<bool>("withList");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");

        QTest::newRow("no list") << false << 0 << 0;
        // The catalogue has six records, rows 0 to 5, so 6 is the first row past the end.
        QTest::newRow("row past the end") << true << 6 << 0;
        QTest::newRow("negative row") << true << -1 << 0;
        QTest::newRow("negative column") << true << 0 << -1;
    }

    void unreachableRowsHaveNoData()
    {
        QFETCH(bool, withList);
        QFETCH(int, row);
        QFETCH(int, column);

        const QList<ChannelDefinition> list = catalogue();
        ExposedListModel model;
        if (withList)
            model.setChannels(&list);
        QCOMPARE(model.rowCount(), withList ? 6 : 0);
        // createIndex does no range check, unlike index(), so the model is handed the bad row
        // itself and must check it before reading the list.
        const QModelIndex index = model.createIndex(row, column);
        for (int role = 256; role <= 283; ++role)
            QVERIFY(!model.data(index, role).isValid());
        QVERIFY(!model.data(QModelIndex(), ChannelListModel::NameRole).isValid());
    }

    // The model reads the owner's list in place and reloads when told.
    void followsTheOwnersList()
    {
        // The list must outlive its use by the model, which reads it in place.
        QList<ChannelDefinition> list = catalogue();
        ChannelListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        model.setChannels(&list);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(names(model).size(), 6);
        QCOMPARE(model.rowCount(model.index(0, 0)), 0); // a flat list: rows have no children

        // The model still points to this list, but nothing tells the views about the new content
        // until setChannels is called again.
        list = {channel(0x01000070, QStringLiteral("Gear"))};
        // The pointer is the same as before, and the call must reset all the same. Skipping it for
        // an unchanged pointer would leave views with the six old rows.
        model.setChannels(&list);
        QCOMPARE(names(model), QStringList{QStringLiteral("Gear")});
        list.clear();
        model.setChannels(&list);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.data(model.index(0, 0), ChannelListModel::NameRole).isValid());
        // Null detaches the model from the list and leaves it with no rows.
        model.setChannels(nullptr);
        QCOMPARE(model.rowCount(), 0);
        // One reset for each of the four setChannels calls, including those with an empty list and
        // with null.
        QCOMPARE(reset.count(), 4);
    }

    void filtersOverTheListModel_data()
    {
        // The number picks the filter in makeFilter: 0 for channels, 1 for events, 2 for
        // persistent ones.
        QTest::addColumn<int>("filter");
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("channels") << 0
                                  << QStringList{"NO CHANNEL", "Engine Speed",
                                                 "Throttle Position 2", "Date and Time"};
        QTest::newRow("events") << 1 << QStringList{"Lap", "Pit Lane"};
        // The records have no persistence flag, so nothing is persistent.
        QTest::newRow("persistent") << 2 << QStringList{};
    }

    void filtersOverTheListModel()
    {
        QFETCH(int, filter);
        QFETCH(QStringList, rows);

        QList<ChannelDefinition> list;
        ChannelListModel model;
        // Declared after the model, so the proxy is destroyed before its source.
        const std::unique_ptr<QSortFilterProxyModel> proxy = makeFilter(filter);
        proxy->setSourceModel(&model);
        QAbstractItemModelTester tester(proxy.get(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The model has no list yet, so there is nothing to filter.
        QCOMPARE(proxy->rowCount(), 0);

        // Starts with an empty list, so the rows arrive through a later reset and the proxy has to
        // rebuild its mapping.
        model.setChannels(&list);
        list = catalogue();
        model.setChannels(&list);
        QCOMPARE(names(*proxy), rows);

        // Position 2 is Lap, an event, and the new record is an event too. The event filter goes
        // from Lap, Pit Lane to Pit Lane, Flag; the other two keep their rows.
        list.removeAt(2);
        list.append(channel(0x21000011, QStringLiteral("Flag"), true));
        model.setChannels(&list);
        // Does nothing for the filters whose expected rows do not contain Lap.
        rows.removeAll(QStringLiteral("Lap"));
        if (filter == 1)
            rows.append(QStringLiteral("Flag"));
        QCOMPARE(names(*proxy), rows);
    }

    // Any model with the channel roles will do; a missing flag counts as false.
    void filtersReadTheRoles_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QStringList>("rows");

        // "no flags" and "persistent" have no event flag, so they count as channels.
        QTest::newRow("channels") << 0 << QStringList{"channel", "no flags", "persistent"};
        QTest::newRow("events") << 1 << QStringList{"event"};
        QTest::newRow("persistent") << 2 << QStringList{"persistent"};
    }

    void filtersReadTheRoles()
    {
        QFETCH(int, filter);
        QFETCH(QStringList, rows);

        QStandardItemModel source;
        // Stores the values under the channel roles of an ordinary item. An invalid QVariant
        // stands for a flag that the source does not provide. The source takes ownership of the
        // item.
        const auto add = [&source](const QString &name, const QVariant &event,
                                   const QVariant &persistent) {
            auto *item = new QStandardItem;
            item->setData(name, ChannelListModel::NameRole);
            item->setData(event, ChannelListModel::IsEventRole);
            item->setData(persistent, ChannelListModel::IsPersistentRole);
            source.appendRow(item);
        };
        add(QStringLiteral("event"), true, QVariant());
        add(QStringLiteral("channel"), false, false);
        add(QStringLiteral("no flags"), QVariant(), QVariant());
        add(QStringLiteral("persistent"), QVariant(), true);

        const std::unique_ptr<QSortFilterProxyModel> proxy = makeFilter(filter);
        proxy->setSourceModel(&source);
        QAbstractItemModelTester tester(proxy.get(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        QCOMPARE(names(*proxy), rows);
    }

    void filtersWithoutASource()
    {
        // With no source there is no flag to read. The channel and event filters let the row
        // through, and the persistent filter refuses it.
        QVERIFY(Exposed<ChannelOnlyFilter>().filterAcceptsRow(0, QModelIndex()));
        QVERIFY(Exposed<EventOnlyFilter>().filterAcceptsRow(0, QModelIndex()));
        QVERIFY(!Exposed<PersistentFilter>().filterAcceptsRow(0, QModelIndex()));
    }

    void channelFilterIsAPlainObject()
    {
        QObject owner;
        // Not deleted here, because the parent deletes it at the end of the test.
        auto *filter = new ChannelFilter(&owner);
        QCOMPARE(filter->parent(), &owner);
        const QMetaObject &meta = ChannelFilter::staticMetaObject;
        QCOMPARE(meta.className(), "ChannelFilter");
        QCOMPARE(meta.superClass(), &QObject::staticMetaObject);
        // The offset is the number of inherited properties, so an equal count means that the class
        // adds none. The next check does the same for signals, slots and invokable methods.
        QCOMPARE(meta.propertyCount(), meta.propertyOffset());
        QCOMPARE(meta.methodCount(), meta.methodOffset());
    }

private:
    // Not a slot, so the test runner does not take it for a test. It returns the common base type,
    // which lets one test body run with each filter. Any number other than 0 and 1 gives the
    // persistent filter.
    static std::unique_ptr<QSortFilterProxyModel> makeFilter(int kind)
    {
        switch (kind) {
        case 0:
            return std::make_unique<ChannelOnlyFilter>();
        case 1:
            return std::make_unique<EventOnlyFilter>();
        default:
            return std::make_unique<PersistentFilter>();
        }
    }
};

// Runs with a QCoreApplication only, since models and filters need no GUI.
QTEST_GUILESS_MAIN(TestChannelListModel)
#include "tst_channellistmodel.moc"
