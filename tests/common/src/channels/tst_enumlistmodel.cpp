/*
 * Tests a list model that shows one row per enumeration, built from three maps: value texts, names
 * and short names. Only the value texts decide which rows exist; the other two add to them. A test
 * fills the model from Sample with setEnums() and reads it back through its roles, and the
 * replacement case also counts resets. The row numbers in the tests follow ascending ids: row 0 is
 * 7, row 1 is 0xFFFF and row 2 is 0x100001.
 */
#include "channels/enumlistmodel.h"

#include <QAbstractItemModelTester>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QTest>

namespace {

// Makes the protected createIndex() public, so a test can build indexes that index() would refuse,
// such as a negative row.
class ExposedEnumModel : public EnumListModel
{
public:
    using EnumListModel::createIndex;
};

// A fixed enumeration without a name (7), one with a name (0xFFFF), a user enumeration
// (0x100001), and ids that only the name or short-name maps know (42, 99).
struct Sample
{
    // Ids and values are listed out of order, so the ascending order the tests expect cannot come
    // from this list.
    EnumListModel::EnumValueTexts values{
        {0x100001, {{1, QStringLiteral("Wet")}, {0, QStringLiteral("Dry")}}},
        {7, {{0, QStringLiteral("Off")}, {1, QStringLiteral("On")}, {-1, QStringLiteral("Fault")}}},
        {0x00FFFF, {{2, QStringLiteral("Second")}}}};
    EnumListModel::EnumNames names{{0x00FFFF, QStringLiteral("Gear")},
                                   {0x100001, QStringLiteral("Track State")},
                                   {42, QStringLiteral("Orphan")}};
    // Short name V belongs to value 5, which enumeration 7 does not have, so it must not appear in
    // any row.
    EnumListModel::EnumValueTexts shortNames{
        {7, {{1, QStringLiteral("I")}, {5, QStringLiteral("V")}}},
        {99, {{0, QStringLiteral("x")}}}};
};

// Builds the map expected for one value. The comparison covers the whole map, so a missing or
// extra key fails the test.
QVariantMap entry(int value, const QString &name, const QString &shortName)
{
    return {{QStringLiteral("value"), value},
            {QStringLiteral("name"), name},
            {QStringLiteral("shortName"), shortName}};
}

} // namespace

class TestEnumListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roles()
    {
        EnumListModel model;
        // The custom roles start at 257, one above Qt::UserRole. Delegates use the names and C++
        // callers the numbers, so both are pinned.
        const QHash<int, QByteArray> expected{
            {257, "enumId"}, {259, "enumName"}, {258, "values"}, {0, "display"}};
        QCOMPARE(model.roleNames(), expected);

        // Looking the keys up by text works only while the enum is registered with the meta-object
        // system; keyToValue() gives -1 for an unknown key.
        const QMetaEnum roles = QMetaEnum::fromType<EnumListModel::EnumRole>();
        QCOMPARE(roles.keyToValue("EnumIdRole"), 257);
        QCOMPARE(roles.keyToValue("ValuesRole"), 258);
        QCOMPARE(roles.keyToValue("EnumNameRole"), 259);
    }

    void rowsInIdOrder()
    {
        const Sample sample;
        EnumListModel model;
        // Attached while the model is still empty, so it also watches the reset in setEnums().
        // Fatal mode aborts at the first inconsistency.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        QCOMPARE(model.rowCount(), 0);

        model.setEnums(sample.values, sample.names, sample.shortNames);
        QCOMPARE(model.rowCount(), 3);
        QList<uint> ids;
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row, 0);
            ids.append(index.data(EnumListModel::EnumIdRole).toUInt());
            names.append(index.data(EnumListModel::EnumNameRole).toString());
            QCOMPARE(index.data(Qt::DisplayRole), index.data(EnumListModel::EnumNameRole));
        }
        QCOMPARE(ids, (QList<uint>{7, 0x00FFFF, 0x100001}));
        // Enumeration 7 has no name, so its id stands in as text.
        QCOMPARE(names, (QStringList{"7", "Gear", "Track State"}));
    }

    void roleValues_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("value"); // an invalid variant: no value

        QTest::newRow("id") << 2 << 257 << QVariant(uint(0x100001));
        QTest::newRow("display") << 1 << 0 << QVariant(QStringLiteral("Gear"));
        QTest::newRow("name") << 2 << 259 << QVariant(QStringLiteral("Track State"));
        QTest::newRow("unnamed enumeration") << 0 << 259 << QVariant(QStringLiteral("7"));
        // Values come in ascending order, -1, 0, 1, and only value 1 has a short name.
        QTest::newRow("values with short names")
            << 0 << 258
            << QVariant(QVariantList{entry(-1, QStringLiteral("Fault"), QString()),
                                     entry(0, QStringLiteral("Off"), QString()),
                                     entry(1, QStringLiteral("On"), QStringLiteral("I"))});
        QTest::newRow("values without short names")
            << 2 << 258
            << QVariant(QVariantList{entry(0, QStringLiteral("Dry"), QString()),
                                     entry(1, QStringLiteral("Wet"), QString())});
        QTest::newRow("edit role") << 0 << int(Qt::EditRole) << QVariant();
        // 256 is Qt::UserRole itself, just below the first custom role, and 260 is just above the
        // last; neither may return anything.
        QTest::newRow("user role") << 0 << 256 << QVariant();
        QTest::newRow("past the roles") << 0 << 260 << QVariant();
    }

    void roleValues()
    {
        QFETCH(int, row);
        QFETCH(int, role);
        QFETCH(QVariant, value);

        const Sample sample;
        EnumListModel model;
        model.setEnums(sample.values, sample.names, sample.shortNames);
        const QVariant data = model.index(row, 0).data(role);
        QCOMPARE(data.isValid(), value.isValid());
        if (value.isValid()) {
            // QVariant's comparison treats an int and a uint of equal value as equal, so the type
            // is checked separately.
            QCOMPARE(data.metaType(), value.metaType());
            QCOMPARE(data, value);
        }
        // A value without a short name still has the key, as an empty text.
        if (role == EnumListModel::ValuesRole) {
            for (const QVariant &item : data.toList()) {
                const QVariantMap map = item.toMap();
                QVERIFY(map.contains(QStringLiteral("shortName")));
                QCOMPARE(map.value(QStringLiteral("value")).metaType(), QMetaType::fromType<int>());
            }
        }
    }

    void unreachableRowsHaveNoData_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::newRow("row count") << 3 << 0;
        QTest::newRow("negative row") << -1 << 0;
        QTest::newRow("negative column") << 0 << -1;
    }

    void unreachableRowsHaveNoData()
    {
        QFETCH(int, row);
        QFETCH(int, column);

        const Sample sample;
        ExposedEnumModel model;
        model.setEnums(sample.values, sample.names, sample.shortNames);
        // index() would return an invalid index for these positions, and data() would then never
        // see the bad row or column.
        const QModelIndex index = model.createIndex(row, column);
        for (int role : {0, 257, 258, 259})
            QVERIFY(!model.data(index, role).isValid());
        QVERIFY(!model.data(QModelIndex(), EnumListModel::EnumNameRole).isValid());
        // The list is flat, so a row has no children.
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    }

    void replaceAndClear()
    {
        Sample sample;
        EnumListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Counts three setEnums() calls and one clear(). The last call resets the model too,
        // though it goes from empty to empty.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        model.setEnums(sample.values, sample.names, sample.shortNames);
        QCOMPARE(model.rowCount(), 3);
        // The rows hold their own copies: later edits of the caller's maps do not show.
        sample.values[7][0] = QStringLiteral("Changed");
        sample.names[0x00FFFF] = QStringLiteral("Changed");
        QCOMPARE(model.index(1, 0).data(EnumListModel::EnumNameRole).toString(),
                 QStringLiteral("Gear"));
        // Position 1 is value 0, since -1 sorts before it; this is the text edited above.
        QCOMPARE(model.index(0, 0)
                     .data(EnumListModel::ValuesRole)
                     .toList()
                     .at(1)
                     .toMap()
                     .value(QStringLiteral("name")),
                 QVariant(QStringLiteral("Off")));

        // An enumeration without values still gets a row, with an empty list.
        model.setEnums({{5, {}}}, {}, {});
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.index(0, 0).data(EnumListModel::ValuesRole).toList(), QVariantList());
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        // Names and short names alone produce no rows.
        model.setEnums({}, sample.names, sample.shortNames);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(reset.count(), 4);
    }
};

QTEST_GUILESS_MAIN(TestEnumListModel)
#include "tst_enumlistmodel.moc"
