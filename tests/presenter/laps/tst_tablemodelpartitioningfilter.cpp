/*
 * Checks that TableModelPartitioningFilter shows just a rectangular window of its source table,
 * given by a start and a length on each axis. Source cells hold their own "row,column" text, and
 * two helpers map the proxy's rows and columns back to source indices, so a test compares plain
 * index lists. One data-driven test covers the window arithmetic, and the others move the window,
 * change the source under it, and create the filter from QML with a bound width. Each test builds
 * its own source and filter, so none depends on what another one left behind.
 */
#include "laps/tablemodelpartitioningfilter.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <limits>
#include <memory>

namespace {

const int largest = std::numeric_limits<int>::max();
const int smallest = std::numeric_limits<int>::min();

// A source of `rows` × `columns` cells, each holding "row,column".
std::unique_ptr<QStandardItemModel> makeTable(int rows, int columns)
{
    // The model takes ownership of the items set on it, so the raw pointers made below are freed
    // with the table.
    auto table = std::make_unique<QStandardItemModel>(rows, columns);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            table->setItem(r, c, new QStandardItem(QStringLiteral("%1,%2").arg(r).arg(c)));
    }
    return table;
}

// Lists the source column behind each proxy column, in proxy order. It maps through proxy row 0,
// so the window must show at least one row: without one the index is invalid and each column reads
// as -1.
QList<int> shownColumns(const QAbstractProxyModel &proxy)
{
    QList<int> columns;
    for (int c = 0; c < proxy.columnCount(); ++c)
        columns.append(proxy.mapToSource(proxy.index(0, c)).column());
    return columns;
}

// The same for rows, mapped through proxy column 0, so at least one column must be shown.
QList<int> shownRows(const QAbstractProxyModel &proxy)
{
    QList<int> rows;
    for (int r = 0; r < proxy.rowCount(); ++r)
        rows.append(proxy.mapToSource(proxy.index(r, 0)).row());
    return rows;
}

} // namespace

class TestTableModelPartitioningFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this slot with the test of the same name without "_data" and runs that test
    // once for each row added here.
    void windowCutsTheTable_data();
    void windowCutsTheTable();
    void movingTheWindowFiltersAgain();
    void sourceChangesFollowTheWindow();
    void qmlCreatesAndBindsIt();
};

void TestTableModelPartitioningFilter::windowCutsTheTable_data()
{
    // Start and length serve both axes in the test; the last column lists the source indices
    // expected to stay. A length of -1 sets no end, while 0 shows nothing.
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("columns");

    // A source of six columns (the rows follow the same rule, tested with the same table).
    QTest::newRow("whole table") << -1 << -1 << QList<int>{0, 1, 2, 3, 4, 5};
    QTest::newRow("middle") << 1 << 3 << QList<int>{1, 2, 3};
    QTest::newRow("empty") << 2 << 0 << QList<int>{};
    // The end is counted from the start as given, before it is raised: -1 + 3 = 2, so columns 0
    // and 1 stay rather than three columns.
    QTest::newRow("start raised to 0") << -1 << 3 << QList<int>{0, 1};
    QTest::newRow("to the end") << 4 << -1 << QList<int>{4, 5};
    QTest::newRow("past the end") << 4 << 10 << QList<int>{4, 5};
    QTest::newRow("beyond the table") << 9 << 2 << QList<int>{};
    // The end, smallest + 3, is still far below 0, so nothing is left.
    QTest::newRow("far negative start") << smallest << 3 << QList<int>{};
    // With no end to compute, a start below 0 just means from the first column.
    QTest::newRow("far negative start, to the end")
        << smallest << -1 << QList<int>{0, 1, 2, 3, 4, 5};
    // The end lies past the largest int: the window still starts where it says.
    QTest::newRow("largest width") << 2 << largest << QList<int>{2, 3, 4, 5};
    // The start alone already lies past the six columns; a sum wrapped to a negative end must not
    // change that.
    QTest::newRow("largest start and width") << largest << largest << QList<int>{};
}

void TestTableModelPartitioningFilter::windowCutsTheTable()
{
    QFETCH(int, x);
    QFETCH(int, width);
    QFETCH(QList<int>, columns);

    // The filter does not own its source. Locals are destroyed in reverse order, so declaring the
    // table first keeps it alive until the tester and the filter are gone.
    const auto table = makeTable(6, 6);
    TableModelPartitioningFilter filter;
    QAbstractItemModelTester tester(&filter,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The window is set before there is a source, so it has to be kept and applied once the source
    // arrives.
    filter.set_partitionX(x);
    filter.set_partitionWidth(width);
    filter.set_partitionY(x);
    filter.set_partitionHeight(width);
    filter.setSourceModel(table.get());

    QCOMPARE(shownColumns(filter), columns);
    // With no column the proxy has no index to map its rows through.
    if (!columns.isEmpty())
        QCOMPARE(shownRows(filter), columns);
    else
        QCOMPARE(filter.columnCount(), 0);
    if (!columns.isEmpty()) {
        const QModelIndex corner = filter.index(0, 0);
        // The cell text names its source position, so this also checks that data comes from the
        // mapped cell: a start of 4 gives "4,4", and a start of -1 gives "0,0".
        QCOMPARE(corner.data().toString(),
                 QStringLiteral("%1,%2").arg(columns.first()).arg(columns.first()));
    }
}

void TestTableModelPartitioningFilter::movingTheWindowFiltersAgain()
{
    const auto table = makeTable(8, 6);
    TableModelPartitioningFilter filter;
    QCOMPARE(filter.partitionX(), -1);
    QCOMPARE(filter.partitionHeight(), -1);
    filter.setSourceModel(table.get());
    QAbstractItemModelTester tester(&filter,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(filter.columnCount(), 6);
    QCOMPARE(filter.rowCount(), 8);
    QSignalSpy xChanged(&filter, &TableModelPartitioningFilter::partitionXChanged);

    // The setter returns whether the value changed. Repeating the same value returns false and
    // emits nothing, so the spy holds a single signal, carrying the new start.
    QVERIFY(filter.set_partitionX(2));
    QVERIFY(!filter.set_partitionX(2));
    QCOMPARE(xChanged.count(), 1);
    QCOMPARE(xChanged.at(0).at(0).toInt(), 2);
    QCOMPARE(shownColumns(filter), (QList<int>{2, 3, 4, 5}));

    filter.set_partitionWidth(1);
    QCOMPARE(shownColumns(filter), (QList<int>{2}));
    // The height is still -1, so the rows run from 5 to the last of the eight.
    filter.set_partitionY(5);
    QCOMPARE(shownRows(filter), (QList<int>{5, 6, 7}));
    filter.set_partitionHeight(0);
    QCOMPARE(filter.rowCount(), 0);
    filter.set_partitionHeight(2);
    QCOMPARE(shownRows(filter), (QList<int>{5, 6}));
    // Proxy row 1 is source row 5 + 1 = 6, and the only column shown is source column 2.
    QCOMPARE(filter.index(1, 0).data().toString(), QStringLiteral("6,2"));
    filter.set_partitionWidth(-1);
    filter.set_partitionX(-1);
    QCOMPARE(filter.columnCount(), 6);
}

void TestTableModelPartitioningFilter::sourceChangesFollowTheWindow()
{
    const auto table = makeTable(4, 4);
    TableModelPartitioningFilter filter;
    QAbstractItemModelTester tester(&filter,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Columns 3 and 4 are asked for but the source ends at column 3, so the window has room for
    // one more column.
    filter.set_partitionY(1);
    filter.set_partitionX(3);
    filter.set_partitionWidth(2);
    filter.setSourceModel(table.get());
    QCOMPARE(shownRows(filter), (QList<int>{1, 2, 3}));
    QCOMPARE(shownColumns(filter), (QList<int>{3}));

    // Rows and columns the source adds are filtered as they come.
    table->appendRow(
        {new QStandardItem, new QStandardItem, new QStandardItem, new QStandardItem("row")});
    // The new row has its text in source column 3, which is proxy column 0; source row 4 is proxy
    // row 3 because the window starts at row 1.
    QCOMPARE(shownRows(filter), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(filter.index(3, 0).data().toString(), QStringLiteral("row"));
    // This becomes source column 4, the last one inside the window. Its text is in source row 1,
    // the first row shown, hence proxy cell (0, 1) below.
    table->appendColumn({new QStandardItem, new QStandardItem("column"), new QStandardItem,
                         new QStandardItem, new QStandardItem});
    // Source column 5 is past the end, 3 + 2 = 5, so the proxy must not show it.
    table->appendColumn({new QStandardItem, new QStandardItem("outside")});
    QCOMPARE(shownColumns(filter), (QList<int>{3, 4}));
    QCOMPARE(filter.index(0, 1).data().toString(), QStringLiteral("column"));

    // A source that resets and fills again is cut by the same window.
    table->clear();
    QCOMPARE(filter.rowCount(), 0);
    QCOMPARE(filter.columnCount(), 0);
    table->setRowCount(3);
    table->setColumnCount(6);
    QCOMPARE(shownRows(filter), (QList<int>{1, 2}));
    QCOMPARE(shownColumns(filter), (QList<int>{3, 4}));
}

void TestTableModelPartitioningFilter::qmlCreatesAndBindsIt()
{
    // The type has to be registered before the component is compiled, or the import could not
    // resolve it.
    registerTableModelPartitioningFilter();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        import Torvak
        TableModelPartitioningFilter {
            property int lapCount: 3
            partitionX: 1
            partitionWidth: lapCount
        })",
                      QUrl());
    // The caller owns what create() returns. It is declared after the engine, so it is destroyed
    // before it.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    auto *filter = qobject_cast<TableModelPartitioningFilter *>(object.get());
    QVERIFY(filter);
    const auto table = makeTable(2, 6);
    filter->setSourceModel(table.get());
    QCOMPARE(shownColumns(*filter), (QList<int>{1, 2, 3}));

    // Writing the property runs the partitionWidth binding again, and the filter must widen
    // without its source being set anew: start 1 and width 4 give columns 1 to 4.
    object->setProperty("lapCount", 4);
    QCOMPARE(shownColumns(*filter), (QList<int>{1, 2, 3, 4}));
    // A property the QML leaves out keeps its default of -1.
    QCOMPARE(filter->partitionY(), -1);
}

QTEST_MAIN(TestTableModelPartitioningFilter)
#include "tst_tablemodelpartitioningfilter.moc"
