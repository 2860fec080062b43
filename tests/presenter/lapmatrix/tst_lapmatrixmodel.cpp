/*
 * Checks the lap table's model against fixed expectations: text formats, column ranges, cell
 * colours, chosen statistics and sort order. Small helpers build cells, rows and settings by hand,
 * so the numbers going in are known. A typical test sets column settings and channel names, hands
 * over rows with setRows, then reads the result back through index() and the model's roles, as a
 * view would. Channel columns come after the three lap columns, so a row's first cell is read at
 * column 3. Tests that need a model build their own, so no state carries over.
 */
#include "lapmatrix/lapmatrixmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <limits>
#include <random>

namespace {

// Every statistic gets the same number, so a test reads that number back whichever statistic the
// column shows. NaN stands for a lap without samples: the population becomes 0 instead of 1, while
// min, max and the others stay NaN.
LapMatrixCellStats cellOf(double value)
{
    LapMatrixCellStats cell;
    cell.min = cell.max = cell.mean = cell.median = cell.q1 = cell.q3 = value;
    cell.stddev = 0;
    cell.population = std::isnan(value) ? 0 : 1;
    return cell;
}

// deltaSeconds and isBestLap keep their defaults here; a test that needs them sets them on the
// returned row. The lapId is the same for all rows, so tests tell them apart by label or position.
// Values become cells in channel order, and a short list leaves the rightmost channels without a
// cell.
LapMatrixRow rowOf(const QString &label, double lapTime, QList<double> values)
{
    LapMatrixRow row;
    row.lapId = LapIdentifier{QStringLiteral("/logs/a"), 0};
    row.label = label;
    row.lapTimeSeconds = lapTime;
    for (double v : values)
        row.cells.append(cellOf(v));
    return row;
}

// Reads column 0 in the order the model presents its rows, so comparing this list with an expected
// one checks a sort from the outside.
QStringList labels(const LapMatrixModel &model)
{
    QStringList list;
    for (int r = 0; r < model.rowCount(); ++r)
        list.append(model.index(r, 0).data().toString());
    return list;
}

// Keeps the bands in the order given. The colour lookup depends on that order, and the colorBands
// test passes a descending list on purpose.
LapMatrixColumnSettings bands(QList<std::pair<double, QColor>> list)
{
    LapMatrixColumnSettings settings;
    for (const auto &[value, color] : list)
        settings.colorBands.append(LapMatrixColorBand{value, color});
    return settings;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table for the slot of
// the same name without the ending, which then runs once per row. QFETCH finds a column by its
// name, so the names in both slots must match.
class TestLapMatrixModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyModel()
    {
        LapMatrixModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Lap"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Time"));
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("\u0394 Best"));
        // Without channel names the headers end at section 2.
        QVERIFY(!model.headerData(3, Qt::Horizontal).isValid());
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
        QCOMPARE(model.infoColumnCount(), 3);
        // The total includes the display role next to the model's own, so adding or removing a
        // role name means changing this number as well.
        QCOMPARE(model.roleNames().size(), 18);
        QCOMPARE(model.roleNames().value(LapMatrixModel::ColumnMaxRole), QByteArray("columnMax"));
        QCOMPARE(model.roleNames().value(Qt::DisplayRole), QByteArray("display"));
    }

    void lapTimeText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // Cut, as the explorer and Lap Timing show a lap.
        QTest::newRow("cut to the millisecond") << 83.4567 << "1:23.456";
        // 1.001 has no exact double form, so seconds times 1000 can land just below 1001, and a
        // bare cut would then show 1.000. Such noise must not cost a millisecond, while the real
        // fraction in 83.4567 is still cut off.
        QTest::newRow("whole milliseconds of microseconds") << 1001000 / 1e6 << "0:01.001";
        QTest::newRow("padded seconds") << 65.0 << "1:05.000";
        QTest::newRow("under a minute") << 9.5 << "0:09.500";
        // Rounding 59.9996 to milliseconds would give 60.000 and need a carry into the minutes.
        // Cutting leaves 59.999, so no carry arises.
        QTest::newRow("just under a minute") << 59.9996 << "0:59.999";
        QTest::newRow("just under two") << 119.9996 << "1:59.999";
        // From an hour on, an hours field leads and the minutes are padded to two digits: 3725.5 s
        // is 1 h, 2 min and 5.5 s.
        QTest::newRow("an hour and more") << 3725.5 << "1:02:05.500";
        QTest::newRow("negative") << -65.0 << "-1:05.000";
        QTest::newRow("nan") << qQNaN() << "-";
        QTest::newRow("infinite") << qInf() << "-";
    }
    void lapTimeText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(LapMatrixModel::lapTimeText(seconds), text);
    }

    void deltaText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("positive") << 0.5 << "+0.500";
        QTest::newRow("negative") << -0.25 << "-0.250";
        QTest::newRow("zero") << 0.0 << "+0.000";
        // The sign follows the number as shown, not the raw one: -0.0004 comes to 0.000 at three
        // decimals and must not read -0.000. Zero itself takes a plus.
        QTest::newRow("rounds to zero from below") << -0.0004 << "+0.000";
        QTest::newRow("nan") << qQNaN() << "-";
    }
    void deltaText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(LapMatrixModel::deltaText(seconds), text);
    }

    void heatRamp_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<QColor>("color");
        QTest::newRow("start") << 0.0 << QColor(0, 0, 180);
        QTest::newRow("half") << 0.5 << QColor(0, 189, 96);
        QTest::newRow("three quarters") << 0.75 << QColor(104, 198, 0);
        QTest::newRow("end") << 1.0 << QColor(220, 0, 0);
        // Past 1 the ramp holds its end colour. The manual range case of columnRangesAndNormalised
        // relies on this for a value above the range.
        QTest::newRow("past the end") << 1.5 << QColor(220, 0, 0);
    }
    void heatRamp()
    {
        QFETCH(double, t);
        QFETCH(QColor, color);
        QCOMPARE(LapMatrixModel::heatColor(t), color);
    }

    void infoColumns()
    {
        LapMatrixModel model;
        // The tester follows the model's signals and checks the item model contract as they
        // arrive; in QtTest mode a violation fails the test. It has to exist before the names and
        // rows are set, or those changes go unchecked.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setChannelNames({QStringLiteral("Speed")});
        LapMatrixRow best = rowOf(QStringLiteral("Lap 1"), 83.4567, {1});
        best.isBestLap = true;
        best.deltaSeconds = 0.2; // the flag wins over the number
        LapMatrixRow slower = rowOf(QStringLiteral("Lap 2"), 84.0, {2});
        slower.deltaSeconds = 0.5;
        // This row has neither a lap time nor a delta. Both columns show a dash, and the raw lap
        // time role comes back invalid rather than as NaN, so a caller can detect the gap with
        // isValid().
        LapMatrixRow none = rowOf(QStringLiteral("Out"), qQNaN(), {3});
        model.setRows({best, slower, none});

        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("1:23.456"));
        QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("Best"));
        QCOMPARE(model.index(1, 2).data(LapMatrixModel::ValueRole).toString(),
                 QStringLiteral("+0.500"));
        QCOMPARE(model.index(2, 1).data().toString(), QStringLiteral("-"));
        QCOMPARE(model.index(2, 2).data().toString(), QStringLiteral("-"));
        QVERIFY(!model.index(2, 1).data(LapMatrixModel::LapTimeSecondsRole).isValid());
        // Delta and best-lap flag belong to the row, so they can be read from a channel column
        // too. Statistics are the reverse: asked at a lap column, MinRole gives nothing.
        QCOMPARE(model.index(1, 3).data(LapMatrixModel::DeltaSecondsRole).toDouble(), 0.5);
        QVERIFY(model.index(1, 0).data(LapMatrixModel::IsInfoColumnRole).toBool());
        QVERIFY(!model.index(1, 3).data(LapMatrixModel::IsInfoColumnRole).toBool());
        QVERIFY(model.index(0, 3).data(LapMatrixModel::IsBestLapRole).toBool());
        QVERIFY(!model.index(0, 1).data(LapMatrixModel::MinRole).isValid());
        // A channel cell leaves the display role empty and hands out its number through ValueRole.
        // The lap columns give text, and the delta text above is read through ValueRole as well.
        QVERIFY(!model.index(0, 3).data(Qt::DisplayRole).isValid());
        QCOMPARE(model.index(0, 3).data(LapMatrixModel::ValueRole).toDouble(), 1.0);
        QCOMPARE(model.index(0, 3).data(LapMatrixModel::PopulationRole).toInt(), 1);
    }

    void columnRangesAndNormalised_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<double>("manualMin");
        QTest::addColumn<double>("manualMax");
        QTest::addColumn<double>("columnMin");
        QTest::addColumn<double>("columnMax");
        QTest::addColumn<QList<QVariant>>("normalized");
        QTest::addColumn<QList<QColor>>("colors");
        const QColor mid(0, 189, 96), blue(0, 0, 180), red(220, 0, 0);
        // The position is (value - min) / (max - min): 20 in a range of 10 to 30 gives 10 / 20 =
        // 0.5. The colour is the heat ramp at that position.
        QTest::newRow("spread") << QList<double>{10, 20, 30} << false << 0.0 << 0.0 << 10.0 << 30.0
                                << QList<QVariant>{0.0, 0.5, 1.0} << QList<QColor>{blue, mid, red};
        // A range of zero width cannot be divided by, so the cells go to the middle position 0.5
        // and take the ramp's middle colour.
        QTest::newRow("all the same") << QList<double>{7, 7} << false << 0.0 << 0.0 << 7.0 << 7.0
                                      << QList<QVariant>{0.5, 0.5} << QList<QColor>{mid, mid};
        // With no number to build a range from, the column reports 0 to 1. The cells then have no
        // position at all and are transparent, which differs from sitting at 0.
        QTest::newRow("no values") << QList<double>{qQNaN(), qQNaN()} << false << 0.0 << 0.0 << 0.0
                                   << 1.0 << QList<QVariant>{QVariant(), QVariant()}
                                   << QList<QColor>{Qt::transparent, Qt::transparent};
        // The position is not clamped: (0 - 25) / 50 = -0.5 and (100 - 25) / 50 = 1.5. The colour
        // is, so these two cells get the ramp's start and end.
        QTest::newRow("manual range narrower than the data")
            << QList<double>{0, 50, 100} << true << 25.0 << 75.0 << 25.0 << 75.0
            << QList<QVariant>{-0.5, 0.5, 1.5} << QList<QColor>{blue, mid, red};
        // A reversed range is reported as entered, 50 and 10, but not divided by. It is treated
        // like a range of zero width, so both cells land on 0.5.
        QTest::newRow("manual range reversed")
            << QList<double>{0, 100} << true << 50.0 << 10.0 << 50.0 << 10.0
            << QList<QVariant>{0.5, 0.5} << QList<QColor>{mid, mid};
    }
    void columnRangesAndNormalised()
    {
        QFETCH(QList<double>, values);
        QFETCH(bool, manual);
        QFETCH(double, manualMin);
        QFETCH(double, manualMax);
        QFETCH(double, columnMin);
        QFETCH(double, columnMax);
        QFETCH(QList<QVariant>, normalized);
        QFETCH(QList<QColor>, colors);
        LapMatrixModel model;
        LapMatrixColumnSettings settings;
        settings.minMaxOverride = manual;
        settings.minOverride = manualMin;
        settings.maxOverride = manualMax;
        // The settings arrive before the names and rows, so the model has to keep them until there
        // are columns to apply them to.
        model.setColumnSettings({settings});
        model.setChannelNames({QStringLiteral("ch")});
        QList<LapMatrixRow> rows;
        for (double v : values)
            rows.append(rowOf(QStringLiteral("Lap"), 60, {v}));
        model.setRows(rows);
        for (int r = 0; r < values.size(); ++r) {
            const QModelIndex cell = model.index(r, 3);
            QCOMPARE(cell.data(LapMatrixModel::ColumnMinRole).toDouble(), columnMin);
            QCOMPARE(cell.data(LapMatrixModel::ColumnMaxRole).toDouble(), columnMax);
            QCOMPARE(cell.data(LapMatrixModel::NormalizedRole), normalized[r]);
            QCOMPARE(cell.data(LapMatrixModel::CellColorRole).value<QColor>(), colors[r]);
        }
    }

    void rangeWithNamesAndNoRows()
    {
        LapMatrixModel model;
        LapMatrixColumnSettings manual;
        manual.minMaxOverride = true;
        manual.minOverride = -5;
        manual.maxOverride = 5;
        model.setColumnSettings({LapMatrixColumnSettings{}, manual});
        model.setChannelNames({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        // The names alone make the columns: 3 + 3 = 6 before a row has arrived.
        QCOMPARE(model.columnCount(), 6);
        QCOMPARE(model.rowCount(), 0);
        // Fewer cells than channels: the row's last column has no cell.
        model.setRows({rowOf(QStringLiteral("Lap"), 60, {1, 2})});
        QCOMPARE(model.index(0, 4).data(LapMatrixModel::ColumnMinRole).toDouble(), -5.0);
        // Settings are matched to channels by position, so the second entry governs column 4. Its
        // cell holds 2 in a range of -5 to 5, which gives (2 + 5) / 10 = 0.7.
        QCOMPARE(model.index(0, 4).data(LapMatrixModel::NormalizedRole).toDouble(), 0.7);
        // A missing cell has no data apart from the row-wide roles.
        QVERIFY(!model.index(0, 5).data(LapMatrixModel::ValueRole).isValid());
        QVERIFY(!model.index(0, 5).data(LapMatrixModel::ColumnMinRole).isValid());
        QVERIFY(!model.index(0, 5).data(LapMatrixModel::CellColorRole).isValid());
        QVERIFY(!model.index(0, 5).data(LapMatrixModel::IsInfoColumnRole).toBool());
    }

    // The lookup goes through the thresholds from the front and stops at the first one above the
    // value. The last threshold reached gives the band, and equality counts as reached, so 60 is
    // in band 1. A value below the first threshold still gets band 0.
    void colorBands_data()
    {
        QTest::addColumn<QList<double>>("thresholds");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("band");
        QTest::newRow("below the first") << QList<double>{50, 60} << 40.0 << 0;
        QTest::newRow("inside the first") << QList<double>{50, 60} << 55.0 << 0;
        QTest::newRow("at the second") << QList<double>{50, 60} << 60.0 << 1;
        QTest::newRow("far above") << QList<double>{50, 60} << 1000.0 << 1;
        // With 60 in front, 55 stops at once and the 50 behind it is not considered, leaving band
        // 0. 65 reaches 60 and then 50, and so ends in band 1.
        QTest::newRow("descending list stops at the first") << QList<double>{60, 50} << 55.0 << 0;
        QTest::newRow("descending list, above both") << QList<double>{60, 50} << 65.0 << 1;
    }
    void colorBands()
    {
        QFETCH(QList<double>, thresholds);
        QFETCH(double, value);
        QFETCH(int, band);
        const QList<QColor> palette{QColor(Qt::green), QColor(Qt::magenta)};
        LapMatrixModel model;
        // The manual range plays no part in the bands.
        LapMatrixColumnSettings settings =
            bands({{thresholds[0], palette[0]}, {thresholds[1], palette[1]}});
        // On a heat ramp from 0 to 1 the tested values, 40 and up, would lie past the end and come
        // out red. A green or magenta cell therefore shows that the bands were used instead.
        settings.minMaxOverride = true;
        settings.minOverride = 0;
        settings.maxOverride = 1;
        model.setColumnSettings({settings});
        model.setChannelNames({QStringLiteral("ch")});
        model.setRows({rowOf(QStringLiteral("Lap"), 60, {value})});
        QCOMPARE(model.index(0, 3).data(LapMatrixModel::CellColorRole).value<QColor>(),
                 palette[band]);
    }

    void headerAndSelectedStatistic_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("header");
        QTest::addColumn<double>("value");
        QTest::newRow("median") << 0 << "Speed [Median]" << 4.0;
        QTest::newRow("mean") << 1 << "Speed [Mean]" << 5.0;
        QTest::newRow("min") << 2 << "Speed [Min]" << 1.0;
        QTest::newRow("max") << 3 << "Speed [Max]" << 9.0;
        QTest::newRow("q1") << 4 << "Speed [Q1]" << 2.0;
        QTest::newRow("q3") << 5 << "Speed [Q3]" << 7.0;
        // 9 matches none of the modes 0 to 5. The header loses its suffix and the cell falls back
        // to the median.
        QTest::newRow("unknown shows the median") << 9 << "Speed" << 4.0;
    }
    void headerAndSelectedStatistic()
    {
        QFETCH(int, mode);
        QFETCH(QString, header);
        QFETCH(double, value);
        LapMatrixModel model;
        LapMatrixColumnSettings settings;
        settings.lapStatMode = mode;
        model.setColumnSettings({settings});
        model.setChannelNames({QStringLiteral("Speed"), QStringLiteral("Other")});
        LapMatrixRow row = rowOf(QStringLiteral("Lap"), 60, {0, 0});
        // Filled by position: min 1, max 9, mean 5, median 4, q1 2, q3 7, stddev 3, population 10.
        // The numbers all differ, so reading the wrong statistic shows up. Reordering the struct's
        // fields would still compile but shift these values.
        row.cells[0] = LapMatrixCellStats{1, 9, 5, 4, 2, 7, 3, 10};
        model.setRows({row});
        QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), header);
        // No settings entry: the name alone, and the median.
        QCOMPARE(model.headerData(4, Qt::Horizontal).toString(), QStringLiteral("Other"));
        QCOMPARE(model.index(0, 3).data(LapMatrixModel::ValueRole).toDouble(), value);
        // With one row the column minimum equals the selected statistic. In max mode it is 9, not
        // the cell's own min of 1, so the range is built from what the cells show.
        QCOMPARE(model.index(0, 3).data(LapMatrixModel::ColumnMinRole).toDouble(), value);
        QCOMPARE(model.index(0, 3).data(LapMatrixModel::StdDevRole).toDouble(), 3.0);
    }

    void columnSettingsAnnounceTheChannelCells()
    {
        LapMatrixModel model;
        model.setChannelNames({QStringLiteral("a"), QStringLiteral("b")});
        model.setRows(
            {rowOf(QStringLiteral("1"), 60, {1, 2}), rowOf(QStringLiteral("2"), 61, {3, 4})});
        // The spies are attached after the names and rows are in, so the signals of that setup are
        // not counted.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setColumnSettings({});
        QCOMPARE(reset.size(), 0);
        QCOMPARE(changed.size(), 1);
        // One signal spans the block from the first channel cell to the last; the lap columns stay
        // outside it, as the settings do not affect them. A reset would make attached views drop
        // their selection.
        QCOMPARE(changed[0][0].toModelIndex(), model.index(0, 3));
        QCOMPARE(changed[0][1].toModelIndex(), model.index(1, 4));
    }

    void sorting_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("expected");
        // Rows: label, lap time, delta, value.
        //   a 62 2 30 / b NaN NaN NaN / c 60 0 10 / d 61 1 NaN / e 60 0 10 (ties keep order)
        QTest::newRow("time ascending, no time last")
            << 1 << int(Qt::AscendingOrder) << QStringList{"c", "e", "d", "a", "b"};
        // Descending is not the ascending list reversed: c and e tie at 60 s and keep their order
        // in both directions, while the row without a time moves from the last place to the first.
        QTest::newRow("time descending, no time first")
            << 1 << int(Qt::DescendingOrder) << QStringList{"b", "a", "d", "c", "e"};
        QTest::newRow("delta ascending")
            << 2 << int(Qt::AscendingOrder) << QStringList{"c", "e", "d", "a", "b"};
        // Row b holds NaN and row d has no cell. Both count as missing and tie with each other, so
        // b stays before d at whichever end they land.
        QTest::newRow("channel ascending, no value and no cell last")
            << 3 << int(Qt::AscendingOrder) << QStringList{"c", "e", "a", "b", "d"};
        QTest::newRow("channel descending")
            << 3 << int(Qt::DescendingOrder) << QStringList{"b", "d", "a", "c", "e"};
        QTest::newRow("label column keeps the order")
            << 0 << int(Qt::AscendingOrder) << QStringList{"a", "b", "c", "d", "e"};
        // One channel gives columns 0 to 3, so column 7 offers nothing to compare.
        QTest::newRow("a column past every cell keeps the order")
            << 7 << int(Qt::AscendingOrder) << QStringList{"a", "b", "c", "d", "e"};
    }
    void sorting()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, expected);
        LapMatrixModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setChannelNames({QStringLiteral("ch")});
        auto make = [](const char *label, double time, double delta, QList<double> cells) {
            LapMatrixRow row = rowOf(QString::fromLatin1(label), time, cells);
            row.deltaSeconds = delta;
            return row;
        };
        const QList<LapMatrixRow> rows{
            make("a", 62, 2, {30}), make("b", qQNaN(), qQNaN(), {qQNaN()}), make("c", 60, 0, {10}),
            make("d", 61, 1, {}), make("e", 60, 0, {10})};
        model.setRows(rows);
        model.sort(column, Qt::SortOrder(order));
        QCOMPARE(labels(model), expected);

        // Remembered for the next delivery; cleared back to the delivery order.
        model.setRows(rows);
        QCOMPARE(labels(model), expected);
        model.clearSort();
        QCOMPARE(labels(model), (QStringList{"a", "b", "c", "d", "e"}));
        QCOMPARE(model.sortColumn(), -1);
    }

    // Without rows the call leaves sortColumn() at -1, the value for no sort. Rows delivered later
    // keep their order, 2 before 1, although ascending was asked for.
    void sortOfAnEmptyModelIsNotRemembered()
    {
        LapMatrixModel model;
        model.setChannelNames({QStringLiteral("ch")});
        model.sort(3, Qt::AscendingOrder);
        QCOMPARE(model.sortColumn(), -1);
        model.setRows({rowOf(QStringLiteral("b"), 60, {2}), rowOf(QStringLiteral("a"), 60, {1})});
        QCOMPARE(labels(model), (QStringList{"b", "a"}));
    }

    void sortIsAStrictWeakOrderingOnManyRows()
    {
        // Many rows with every kind of gap; an ordering that is not strict weak can make the
        // sort read past the rows, which the sanitizers would report.
        LapMatrixModel model;
        model.setChannelNames({QStringLiteral("a"), QStringLiteral("b")});
        // A fixed seed makes the generator repeat its numbers, so a failure can be reproduced.
        std::mt19937 random(7);
        std::uniform_int_distribution<int> kind(0, 3);
        QList<LapMatrixRow> rows;
        for (int i = 0; i < 500; ++i) {
            const int k = kind(random);
            QList<double> cells;
            // Kind 0 leaves the cell out, 1 puts NaN in it, 2 and 3 give a whole number from 0 to
            // 9; kind 3 also takes away the lap time. With so few distinct numbers, 500 rows hold
            // many ties as well.
            if (k != 0)
                cells.append(k == 1 ? qQNaN() : double(random() % 10));
            rows.append(rowOf(QString::number(i), k == 3 ? qQNaN() : double(random() % 5), cells));
        }
        model.setRows(rows);
        // Column 4 has no cell in any row, since a row gets at most one, so that sort compares
        // missing with missing throughout. The model is sorted eight times without new rows.
        for (int column : {1, 2, 3, 4}) {
            for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                model.sort(column, order);
                QCOMPARE(model.rowCount(), 500);
                // Rows without a value are together at one end.
                QList<bool> missing;
                for (int r = 0; r < model.rowCount(); ++r) {
                    const QModelIndex cell = model.index(r, column);
                    // Picks the role that carries the column's raw number. An invalid result marks
                    // the row as one without a value.
                    const int role = column >= 3
                                         ? int(LapMatrixModel::ValueRole)
                                         : int(column == 1 ? LapMatrixModel::LapTimeSecondsRole
                                                           : LapMatrixModel::DeltaSecondsRole);
                    missing.append(!cell.data(role).isValid());
                }
                // Finds the first place where neighbours differ, then searches behind it for a
                // second one. Missing, missing, present, present has one change and passes;
                // missing, present, missing has two and fails. If nothing changes, the rows are
                // all alike and there is nothing left to check.
                const auto firstChange =
                    std::adjacent_find(missing.cbegin(), missing.cend(), std::not_equal_to<>());
                if (firstChange != missing.cend())
                    QVERIFY(std::adjacent_find(firstChange + 1, missing.cend(),
                                               std::not_equal_to<>()) == missing.cend());
            }
        }
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it, or the link fails.
QTEST_MAIN(TestLapMatrixModel)
#include "tst_lapmatrixmodel.moc"
