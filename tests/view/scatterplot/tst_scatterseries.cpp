/*
 * Calls the plot's point-building functions directly, without creating a plot, and compares what
 * they return with figures worked out by hand. The merge tests pass three series of position and
 * value pairs through the box builder and then the point builder, and look at which positions
 * survive and what each series reads there. The rest check the box borders, the search for the
 * point nearest a position, and the interpolation between two samples. The helpers at the top
 * build the input series and flatten the resulting points so that they can be compared.
 */
#include "../plot/plottestsupport.h"
#include "scatterplot/scatterplot.h"

#include <QTest>

#include <cfloat>
#include <cmath>

using plottest::barPerPoint;
using plottest::barsOf;
using Rows = QList<QList<double>>; // x, y, z, position

namespace {

// Not equal even to itself, so merge() has to test for it with std::isnan before it compares
// values.
const double nanValue = qQNaN();

// Positions 0 to 4 with the given values.
Bars fiveSamples(double first, double step)
{
    // fiveSamples(0, 10) gives 0, 10, 20, 30, 40 at positions 0 to 4.
    QList<std::pair<double, double>> points;
    for (int i = 0; i < 5; ++i)
        points.append({i, first + step * i});
    return barPerPoint(points);
}

// Flattens each point in the column order of Rows, so that expected results can be written as
// plain number lists. The order here must match the one in the expected rows of merge_data().
Rows rowsOf(const QList<ScatterPoint> &points)
{
    Rows rows;
    for (const ScatterPoint &p : points)
        rows.append({p.x, p.y, p.z, p.position});
    return rows;
}

// The nearest-point search is tested on positions alone, so the other three fields stay zero. The
// order of the list is kept, and the returned index refers to it.
QList<ScatterPoint> positionsAt(const QList<double> &positions)
{
    QList<ScatterPoint> points;
    for (double position : positions)
        points.append({0, 0, 0, position});
    return points;
}

} // namespace

class TestScatterSeries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void merge_data()
    {
        // Names and types must match the QFETCH calls in merge(), and the order must match the
        // order in which each row streams its values.
        QTest::addColumn<Bars>("x");
        QTest::addColumn<Bars>("y");
        QTest::addColumn<Bars>("third");
        QTest::addColumn<bool>("xInterpolates");
        QTest::addColumn<bool>("yInterpolates");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        QTest::addColumn<QList<double>>("centres");
        QTest::addColumn<QList<int>>("hiddenBoxes");
        QTest::addColumn<Rows>("expected");

        // X has five samples against three in Y, so X sets the positions. At position 1, Y lies
        // halfway between 100 at 0 and 200 at 2, which gives 150 interpolated and 100 held.
        const Bars x = fiveSamples(0, 10);
        const Bars sparseY = barPerPoint({{0, 100}, {2, 200}, {4, 300}});
        // X drives, the third series is X itself (z equals x), Y is interpolated between its
        // samples.
        QTest::newRow("x drives, y interpolated")
            << x << sparseY << x << true << true << -1e9 << 1e9 << QList<double>() << QList<int>()
            << Rows{{0, 100, 0, 0},
                    {10, 150, 10, 1},
                    {20, 200, 20, 2},
                    {30, 250, 30, 3},
                    {40, 300, 40, 4}};
        // Held: the earlier sample until the next one's position is reached exactly.
        QTest::newRow("y held") << x << sparseY << x << true << false << -1e9 << 1e9
                                << QList<double>() << QList<int>()
                                << Rows{{0, 100, 0, 0},
                                        {10, 100, 10, 1},
                                        {20, 200, 20, 2},
                                        {30, 200, 30, 3},
                                        {40, 300, 40, 4}};
        // Y has more samples: it drives, and X is sampled at Y's positions with X's own flag
        // (held here) while the third series (X again) always interpolates.
        const Bars sparseX = barPerPoint({{0, 0}, {2, 20}, {4, 40}});
        // The x and z columns differ although both come from sparseX: at position 1 the held X is
        // still 0, while the third series is halfway between 0 and 20, at 10.
        QTest::newRow("y drives, x held") << sparseX << fiveSamples(100, 10) << sparseX << false
                                          << true << -1e9 << 1e9 << QList<double>() << QList<int>()
                                          << Rows{{0, 100, 0, 0},
                                                  {0, 110, 10, 1},
                                                  {20, 120, 20, 2},
                                                  {20, 130, 30, 3},
                                                  {40, 140, 40, 4}};
        // Equal counts keep the order X, Y, third: X drives, at X's positions; its first sample
        // comes before Y's first and is dropped.
        QTest::newRow("equal counts") << sparseX << barPerPoint({{1, 10}, {3, 30}, {5, 50}})
                                      << sparseX << true << true << -1e9 << 1e9 << QList<double>()
                                      << QList<int>() << Rows{{20, 20, 20, 2}, {40, 40, 40, 4}};
        // The merge stops at the first driver sample past Y's last.
        QTest::newRow("stop after the last bracket")
            << x << barPerPoint({{0, 100}, {2, 200}}) << x << true << true << -1e9 << 1e9
            << QList<double>() << QList<int>()
            << Rows{{0, 100, 0, 0}, {10, 150, 10, 1}, {20, 200, 20, 2}};
        // The window bounds positions, not x values. X does take the values 10 and 20, but its
        // positions run only from 0 to 4, so no point is left.
        QTest::newRow("window excludes everything")
            << x << sparseY << x << true << true << 10.0 << 20.0 << QList<double>() << QList<int>()
            << Rows{};
        QTest::newRow("window ends included")
            << x << sparseY << x << true << true << 1.0 << 3.0 << QList<double>() << QList<int>()
            << Rows{{10, 150, 10, 1}, {20, 200, 20, 2}, {30, 250, 30, 3}};

        // z runs 5, 15, 25, 15, 5; boxes from centres 10 and 20 meet at 15, so z = 15 lies in
        // both and goes with either.
        const Bars z = barPerPoint({{0, 5}, {1, 15}, {2, 25}, {3, 15}, {4, 5}});
        // The hidden-box rows below pick their expected points from this list by index: all[2] is
        // the single z of 25, all[0] and all[4] are the two of 5.
        const Rows all{
            {0, 100, 5, 0}, {10, 150, 15, 1}, {20, 200, 25, 2}, {30, 250, 15, 3}, {40, 300, 5, 4}};
        // Centres 10 and 20 give one box below 15 and one above it. With both visible nothing is
        // filtered.
        QTest::newRow("boxes all shown") << x << sparseY << z << true << true << -1e9 << 1e9
                                         << QList<double>{10, 20} << QList<int>() << all;
        // Hiding the lower box drops the points at 5 and also both at 15, because a point on the
        // border touches the hidden box. Only 25 remains.
        QTest::newRow("lower box hidden") << x << sparseY << z << true << true << -1e9 << 1e9
                                          << QList<double>{10, 20} << QList<int>{0} << Rows{all[2]};
        // The border points go here too, this time with the upper box, which leaves the two points
        // at 5.
        QTest::newRow("upper box hidden")
            << x << sparseY << z << true << true << -1e9 << 1e9 << QList<double>{10, 20}
            << QList<int>{1} << Rows{all[0], all[4]};
        // Index 0 is marked hidden, but a single centre yields no box to hide, so all five points
        // stay.
        QTest::newRow("one centre makes no box") << x << sparseY << z << true << true << -1e9 << 1e9
                                                 << QList<double>{10} << QList<int>{0} << all;

        // A single Y sample has no second one to form a bracket with, so even position 0, where
        // that sample lies, gives no point.
        QTest::newRow("one Y sample") << x << barPerPoint({{0, 1}}) << x << true << true << -1e9
                                      << 1e9 << QList<double>() << QList<int>() << Rows{};
        QTest::newRow("no Y bars") << x << Bars() << x << true << true << -1e9 << 1e9
                                   << QList<double>() << QList<int>() << Rows{};
        // A value that is not a number is carried into its point, a hole the drawing skips.
        const Bars threeX = barPerPoint({{0, 0}, {1, 10}, {2, 20}});
        // Both series have three samples, so X drives. Y is held, which keeps the hole to position
        // 1: at position 2 it reads 3 again.
        QTest::newRow("not a number carried")
            << threeX << barPerPoint({{0, 1}, {1, nanValue}, {2, 3}}) << threeX << true << false
            << -1e9 << 1e9 << QList<double>() << QList<int>()
            << Rows{{0, 1, 0, 0}, {10, nanValue, 10, 1}, {20, 3, 20, 2}};
    }
    void merge()
    {
        QFETCH(Bars, x);
        QFETCH(Bars, y);
        QFETCH(Bars, third);
        QFETCH(bool, xInterpolates);
        QFETCH(bool, yInterpolates);
        QFETCH(double, left);
        QFETCH(double, right);
        QFETCH(QList<double>, centres);
        QFETCH(QList<int>, hiddenBoxes);
        QFETCH(Rows, expected);

        // The test data lists the hidden boxes by index, while a centre carries a visible flag,
        // hence the negation.
        RangeCentreList centreList;
        for (qsizetype i = 0; i < centres.size(); ++i)
            centreList.append({centres[i], !hiddenBoxes.contains(int(i))});
        // No colours are needed, since the merge cases compare only coordinates and positions.
        const QList<RangeBox> boxes = ScatterPlot::buildRangeBoxes({}, centreList);
        const Rows rows = rowsOf(ScatterPlot::buildScatterPoints(x, y, third, boxes, xInterpolates,
                                                                 yInterpolates, left, right));
        // Must come before the loop, which indexes both lists with the same i. A failed QCOMPARE
        // leaves the function.
        QCOMPARE(rows.size(), expected.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            for (int c = 0; c < 4; ++c) {
                // Compared exactly, which is stricter than QCOMPARE's tolerance for doubles. Two
                // values that are both not a number count as a match.
                const double got = rows[i][c], want = expected[i][c];
                QVERIFY2((std::isnan(got) && std::isnan(want)) || got == want,
                         qPrintable(QStringLiteral("point %1 field %2: %3 instead of %4")
                                        .arg(i)
                                        .arg(c)
                                        .arg(got)
                                        .arg(want)));
            }
        }
    }

    // A large X drives a small Y; the third series is X, interpolated at its own positions.
    void thousandAgainstTwoHundred()
    {
        // X has a sample at each whole position and is half the position. Y has one at every fifth
        // position and is a fifth of it, so a correct merge follows a simple formula at every
        // point.
        QList<std::pair<double, double>> xs, ys;
        for (int i = 0; i < 1000; ++i)
            xs.append({i, i * 0.5});
        for (int i = 0; i < 200; ++i)
            ys.append({i * 5.0, i});
        const Bars x = barsOf({xs}), y = barsOf({ys});
        const QList<ScatterPoint> points =
            ScatterPlot::buildScatterPoints(x, y, x, {}, true, true, -1e9, 1e9);
        // Positions 0 to 995 make 996 points; the X samples at 996 to 999 are dropped.
        QCOMPARE(points.size(), 996); // past Y's last sample at 995 the merge stops
        // At position 7, for example, Y lies between 1 at 5 and 2 at 10, so it must read 1.4,
        // which is 7 / 5.
        for (const ScatterPoint &point : points) {
            QCOMPARE(point.z, point.x);
            QCOMPARE(point.y, point.position / 5);
        }
    }

    void rangeBoxes()
    {
        PlotColorPointList colours;
        colours.append({0, QStringLiteral("#0000ff")});
        colours.append({40, QStringLiteral("#ff0000")});
        // Borders lie midway between neighbouring centres: (10 + 20) / 2 = 15 and (20 + 40) / 2 =
        // 30. The outer boxes run to the limits of double, so the boxes leave no gap for a finite
        // value.
        const QList<RangeBox> boxes =
            ScatterPlot::buildRangeBoxes(colours, {{10, true}, {20, false}, {40, true}});
        QCOMPARE(boxes.size(), 3);
        QCOMPARE(boxes[0].lower, -DBL_MAX);
        QCOMPARE(boxes[0].upper, 15.0);
        QCOMPARE(boxes[1].lower, 15.0);
        QCOMPARE(boxes[1].upper, 30.0);
        QCOMPARE(boxes[2].lower, 30.0);
        QCOMPARE(boxes[2].upper, DBL_MAX);
        QCOMPARE(boxes[1].centre, 20.0);
        // A hidden centre still gets its box and still sets its neighbours' borders; only the flag
        // differs.
        QVERIFY(!boxes[1].visible);
        // Centre 40 sits exactly on the last colour point, so its colour is pure red with no blue
        // mixed in.
        QCOMPARE(boxes[2].colour, QColor(Qt::red));
        // Fewer than two centres give no border, and the result is an empty list, which the point
        // builder treats as no filter.
        QVERIFY(ScatterPlot::buildRangeBoxes(colours, {{10, true}}).isEmpty());
        QVERIFY(ScatterPlot::buildRangeBoxes(colours, {}).isEmpty());
    }

    void nearestPointIndex_data()
    {
        QTest::addColumn<QList<double>>("positions");
        QTest::addColumn<double>("cursor");
        QTest::addColumn<int>("expected");
        const QList<double> three{0, 10, 20};
        // 15 is 5 away from both 10 and 20, and the tie goes to index 2. In the next row 14.9 is
        // 4.9 from 10 and 5.1 from 20, so index 1 wins.
        QTest::newRow("halfway goes to the later") << three << 15.0 << 2;
        QTest::newRow("just before halfway") << three << 14.9 << 1;
        QTest::newRow("exact") << three << 10.0 << 1;
        QTest::newRow("before the first") << three << -5.0 << 0;
        QTest::newRow("after the last") << three << 25.0 << 2;
        QTest::newRow("on the first") << three << 0.0 << 0;
        // Two points share position 5, at indexes 1 and 2; the lower index is returned.
        QTest::newRow("first of equal positions") << QList<double>{0, 5, 5, 9} << 5.0 << 1;
        // -1 means that no point was found, here although the list has points. A caller must test
        // for it before using the result as an index.
        QTest::newRow("not a number") << three << nanValue << -1;
        QTest::newRow("no points") << QList<double>() << 3.0 << -1;
    }
    void nearestPointIndex()
    {
        QFETCH(QList<double>, positions);
        QFETCH(double, cursor);
        QFETCH(int, expected);
        QCOMPARE(ScatterPlot::nearestPointIndex(cursor, positionsAt(positions)), expected);
    }

    void interpolation()
    {
        // Each pair is a position and a value: 1 + (21 - 1) * 5 / 10 = 11.
        QCOMPARE(ScatterPlot::interpolateAt({0, 1}, {10, 21}, 5), 11.0);
        // Both samples are at position 3, so the span to divide by is zero. The first sample's
        // value is returned instead.
        QCOMPARE(ScatterPlot::interpolateAt({3, 7}, {3, 9}, 5), 7.0);
    }
};

QTEST_MAIN(TestScatterSeries)
#include "tst_scatterseries.moc"
