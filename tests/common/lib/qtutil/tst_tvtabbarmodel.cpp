/*
 * Fills a tab bar model with three tabs and checks each role, the two methods that replace a tab's
 * right icon, and the signals sent. Every accepted change, even to one tab, is announced as a full
 * model reset, while an index outside the list changes nothing and sends no signal. The last test
 * covers the logging category declared along with the model.
 */
#include "qtutil/tvtabbarmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// Each tab sets different fields and leaves others at their defaults, so the tests can check
// filled and unset values. Each call builds a fresh list, which also serves as the reference after
// an update.
QList<TabBarItem> threeTabs()
{
    TabBarItem first;
    first.name = QStringLiteral("Formulas");
    first.leftIconImageFile = QStringLiteral("icons/formula.svg");
    first.leftIconMaxSize = 16;
    TabBarItem second;
    second.name = QStringLiteral("Functions");
    second.leftIconCodePoint = QStringLiteral("\ue001");
    TabBarItem third;
    third.name = QStringLiteral("Broken");
    third.rightIconCodePoint = QStringLiteral("\ue002");
    third.rightFontIconColor = QStringLiteral("#FF0000");
    third.rightIconMaxSize = 20;
    third.rightIconImageFile = QStringLiteral("icons/error.png");
    return {first, second, third};
}

} // namespace

class TestTvTabBarModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roleNames()
    {
        TvTabBarModel a, b;
        // Role numbers start at 256, which is Qt::UserRole, and the names must match exactly,
        // since delegates look them up by name. Both instances must give the same table.
        const QHash<int, QByteArray> roles{
            {256, "leftIconImageFile"},  {257, "rightIconImageFile"}, {258, "name"},
            {259, "leftIconMaxSize"},    {260, "rightIconMaxSize"},   {261, "leftIconCodePoint"},
            {262, "rightIconCodePoint"}, {263, "rightFontIconColor"},
        };
        QCOMPARE(a.roleNames(), roles);
        QCOMPARE(b.roleNames(), roles);
    }

    void data_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("expected");

        // The display role gives the same text as role 258, so a plain view can show the tabs too.
        QTest::newRow("display role is the name")
            << 1 << int(Qt::DisplayRole) << QVariant(QStringLiteral("Functions"));
        QTest::newRow("name") << 2 << 258 << QVariant(QStringLiteral("Broken"));
        QTest::newRow("left image") << 0 << 256 << QVariant(QStringLiteral("icons/formula.svg"));
        QTest::newRow("right image") << 2 << 257 << QVariant(QStringLiteral("icons/error.png"));
        // The size was set as 16 but is stored and returned as a double.
        QTest::newRow("left size") << 0 << 259 << QVariant(16.0);
        QTest::newRow("right size") << 2 << 260 << QVariant(20.0);
        QTest::newRow("left glyph") << 1 << 261 << QVariant(QStringLiteral("\ue001"));
        QTest::newRow("right glyph") << 2 << 262 << QVariant(QStringLiteral("\ue002"));
        QTest::newRow("right colour") << 2 << 263 << QVariant(QStringLiteral("#FF0000"));
        // An unset image is a valid, empty string. Role 264, one past the last, gives an invalid
        // QVariant instead.
        QTest::newRow("no icon is an empty string") << 1 << 256 << QVariant(QString());
        QTest::newRow("role 264") << 0 << 264 << QVariant();
        QTest::newRow("decoration role") << 0 << int(Qt::DecorationRole) << QVariant();
        QTest::newRow("row past the end") << 3 << 258 << QVariant();
        QTest::newRow("negative row") << -1 << 258 << QVariant();
    }

    void data()
    {
        QFETCH(int, row);
        QFETCH(int, role);
        QFETCH(QVariant, expected);

        TvTabBarModel model;
        model.setItems(threeTabs());
        const QVariant value = model.data(model.index(row, 0), role);
        QCOMPARE(value, expected);
        // Numeric QVariants of different types can compare equal, such as 16 and 16.0, so the type
        // is checked separately. An invalid value has no type to compare.
        if (expected.isValid())
            QCOMPARE(value.metaType(), expected.metaType());
    }

    void unsetSizesAreNaN()
    {
        TvTabBarModel model;
        model.setItems(threeTabs());
        // The second tab sets neither size. The check uses isnan because NaN does not compare
        // equal to itself.
        QVERIFY(std::isnan(model.data(model.index(1, 0), 259).toDouble()));
        QVERIFY(std::isnan(model.data(model.index(1, 0), 260).toDouble()));
    }

    void everyChangeIsAReset()
    {
        TvTabBarModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        model.setItems(threeTabs());
        // One reset for the whole list, however many tabs it holds.
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);

        // Sets the image and the size of the right icon of tab 1, which had neither before.
        model.updateRightIcon(1, QStringLiteral("icons/warn.png"), 12);
        QCOMPARE(reset.count(), 2);
        QCOMPARE(model.data(model.index(1, 0), 257), QVariant(QStringLiteral("icons/warn.png")));
        QCOMPARE(model.data(model.index(1, 0), 260), QVariant(12.0));

        // Sets glyph, colour and size. The size goes to role 260, the same one that
        // updateRightIcon writes, so the two calls share it. The tab's name must survive.
        model.updateRightFontIcon(0, QStringLiteral("\ue002"), QStringLiteral("#FF0000"), 20);
        QCOMPARE(reset.count(), 3);
        QCOMPARE(model.data(model.index(0, 0), 262), QVariant(QStringLiteral("\ue002")));
        QCOMPARE(model.data(model.index(0, 0), 263), QVariant(QStringLiteral("#FF0000")));
        QCOMPARE(model.data(model.index(0, 0), 260), QVariant(20.0));
        QCOMPARE(model.data(model.index(0, 0), 258), QVariant(QStringLiteral("Formulas")));

        model.setItems({});
        // Emptying the list is a reset as well, the fourth.
        QCOMPARE(reset.count(), 4);
        QCOMPARE(model.rowCount(), 0);
    }

    void updatesOutOfRangeChangeNothing_data()
    {
        // Valid indexes are 0 to 2, so 3 is the first one too high.
        QTest::addColumn<int>("index");
        QTest::newRow("-1") << -1;
        QTest::newRow("item count") << 3;
        QTest::newRow("far past the end") << 1000;
    }

    void updatesOutOfRangeChangeNothing()
    {
        QFETCH(int, index);
        TvTabBarModel model;
        model.setItems(threeTabs());
        // Watches the first of the two reset signals, so a reset that was begun would show even
        // before it ended.
        QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);
        model.updateRightIcon(index, QStringLiteral("x.png"), 1);
        model.updateRightFontIcon(index, QStringLiteral("x"), QStringLiteral("#000000"), 1);
        QCOMPARE(aboutToReset.count(), 0);
        for (int row = 0; row < 3; ++row) {
            // Compares the right image and the right glyph, one field from each update method,
            // with a freshly built list.
            QCOMPARE(model.data(model.index(row, 0), 257),
                     QVariant(threeTabs().at(row).rightIconImageFile));
            QCOMPARE(model.data(model.index(row, 0), 262),
                     QVariant(threeTabs().at(row).rightIconCodePoint));
        }
    }

    void loggingCategory()
    {
        const QLoggingCategory &category = ::displayToUserCategory();
        QCOMPARE(category.categoryName(), "displayToUser");
        // Each call must return the same category object, so its address is compared, not just its
        // name.
        QCOMPARE(&::displayToUserCategory(), &category);
        QVERIFY(category.isDebugEnabled());
        QVERIFY(category.isInfoEnabled());
        QVERIFY(category.isWarningEnabled());
        QVERIFY(category.isCriticalEnabled());
        // Has to come before the message. The test fails if the announced text does not arrive.
        QTest::ignoreMessage(QtInfoMsg, "upload finished");
        qCInfo(displayToUserCategory) << "upload finished";
    }
};

QTEST_MAIN(TestTvTabBarModel)
#include "tst_tvtabbarmodel.moc"
