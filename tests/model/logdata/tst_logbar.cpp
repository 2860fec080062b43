/*
 * Checks how a LogBar picks, orders and measures its points, and how lists of bars are walked,
 * shifted along x and shared. A bar is built from four candidate points or grows point by point;
 * its stretch, lowest, highest and middle value are checked against the points it holds. A cursor
 * then leads through the points of a whole list, bar by bar. Shared lists are constant once handed
 * out, so shifting one yields another list, and the last test does this while a second thread
 * reads the first.
 */
#include "logdata/logbar.h"

#include <QMetaType>
#include <QTest>
#include <QVariant>

#include <atomic>
#include <cmath>
#include <numeric>
#include <thread>

namespace {

const double NaN = qQNaN();

// NaN is unequal to itself, so a plain == would fail where a missing coordinate is expected.
// Numbers are compared exactly, without a tolerance.
bool same(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool same(const SimpleResult &a, const SimpleResult &b)
{
    return same(a.x, b.x) && same(a.y, b.y);
}

// Returns the points by value as a QList, so that both sides of QCOMPARE have the same type.
QList<SimpleResult> pointsOf(const LogBar &bar)
{
    return bar.points;
}

// A list as the aggregate manager builds them: `count` bars of four points each.
Bars aggregatedBars(int count)
{
    Bars bars;
    for (int i = 0; i < count; ++i) {
        const double x = 10.0 * i;
        // The arguments are lowest, highest, first, last and the stretch. Bar 1 covers 10 to 20
        // and has points at x 10, 12, 17 and 19; as no two coincide, none is dropped.
        bars.append(LogBar({x + 2, -1.0 * i}, {x + 7, 2.0 * i}, {x, 0.5}, {x + 9, 1.5}, x, x + 10));
    }
    return bars;
}

} // namespace

class TestLogBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultBar()
    {
        const LogBar bar;
        // NaN marks a stretch and a middle value that are not set yet, which 0 could not do, being
        // a valid x and y. The offset starts at a real 0.
        QVERIFY(std::isnan(bar.xStart) && std::isnan(bar.xEnd) && std::isnan(bar.midValue));
        QVERIFY(same(bar.minPoint, {NaN, NaN}) && same(bar.maxPoint, {NaN, NaN}));
        QCOMPARE(bar.xOffset, 0.0);
        QCOMPARE(bar.pointCount(), 0);
        QCOMPARE(totalBarPointCount(Bars()), 0);
    }

    // Each row gives four candidates and the points the bar should keep: the first, then lowest
    // and highest by x, then the last, without repeats and without candidates that have no x.
    void fromCandidates_data()
    {
        QTest::addColumn<QList<SimpleResult>>("candidates"); // lowest, highest, first, last
        QTest::addColumn<QList<SimpleResult>>("expected");

        // A candidate is judged by its x: the huge y values next to a NaN x must not reach the
        // lowest or highest point.
        QTest::newRow("no candidate has an x")
            << QList<SimpleResult>{{NaN, 1e308}, {NaN, -1e308}, {NaN, NaN}, {NaN, NaN}}
            << QList<SimpleResult>{};
        QTest::newRow("one sample")
            << QList<SimpleResult>{{8, 3}, {8, 3}, {8, 3}, {8, 3}} << QList<SimpleResult>{{8, 3}};
        // The samples (1, 5), (2, 1), (3, 4): the highest is the first and is left out.
        QTest::newRow("first is highest") << QList<SimpleResult>{{2, 1}, {1, 5}, {1, 5}, {3, 4}}
                                          << QList<SimpleResult>{{1, 5}, {2, 1}, {3, 4}};
        // With all x equal, sorting cannot decide, so the order is first, lowest, highest, last.
        // None is a repeat, since the y values differ.
        QTest::newRow("equal x, different y")
            << QList<SimpleResult>{{5, 1}, {5, 9}, {5, 3}, {5, 4}}
            << QList<SimpleResult>{{5, 3}, {5, 1}, {5, 9}, {5, 4}};
        // The highest at x 2 comes before the lowest at x 4, so a line drawn through the points
        // never runs backwards.
        QTest::newRow("highest before lowest")
            << QList<SimpleResult>{{4, -2}, {2, 8}, {1, 0}, {5, 1}}
            << QList<SimpleResult>{{1, 0}, {2, 8}, {4, -2}, {5, 1}};
        // The lowest candidate is missing, so the lowest point has to come from those left: y 2,
        // with 7 as highest and 4.5 in the middle.
        QTest::newRow("a candidate without x")
            << QList<SimpleResult>{{NaN, 1e308}, {3, 7}, {1, 2}, {6, 2}}
            << QList<SimpleResult>{{1, 2}, {3, 7}, {6, 2}};
        QTest::newRow("a repeat only after the point it repeats")
            << QList<SimpleResult>{{1, 2}, {4, 6}, {1, 2}, {4, 6}}
            << QList<SimpleResult>{{1, 2}, {4, 6}};
    }

    void fromCandidates()
    {
        QFETCH(QList<SimpleResult>, candidates);
        QFETCH(QList<SimpleResult>, expected);
        const LogBar bar(candidates[0], candidates[1], candidates[2], candidates[3], 0.5, 10.5);
        QCOMPARE(pointsOf(bar), expected);
        QCOMPARE(bar.xOffset, 0.0);
        // Without points the bar still keeps the stretch it was given, while the values derived
        // from points stay NaN.
        if (expected.isEmpty()) {
            QCOMPARE(bar.xStart, 0.5);
            QCOMPARE(bar.xEnd, 10.5);
            QVERIFY(same(bar.minPoint, {NaN, NaN}) && same(bar.maxPoint, {NaN, NaN}));
            QVERIFY(std::isnan(bar.midValue));
            return;
        }
        // The stretch given holds every point, so it stays as given.
        QCOMPARE(bar.xStart, 0.5);
        QCOMPARE(bar.xEnd, 10.5);
        // The extremes are worked out from the kept points and not from the candidates, so the
        // check also holds for the row whose lowest candidate has no x.
        double lowest = expected[0].y, highest = expected[0].y;
        for (const SimpleResult &p : expected) {
            lowest = std::min(lowest, p.y);
            highest = std::max(highest, p.y);
        }
        // Only y is compared, because several points may share the extreme value.
        QCOMPARE(bar.minPoint.y, lowest);
        QCOMPARE(bar.maxPoint.y, highest);
        QCOMPARE(bar.midValue, (lowest + highest) / 2);
    }

    void addPoint()
    {
        LogBar bar;
        // The first point sets everything at once: both ends of the stretch, lowest, highest and
        // middle value.
        bar.addPoint({4, 2});
        QCOMPARE(bar.xStart, 4.0);
        QCOMPARE(bar.xEnd, 4.0);
        QVERIFY(same(bar.minPoint, {4, 2}) && same(bar.maxPoint, {4, 2}));
        QCOMPARE(bar.midValue, 2.0);

        // Equal lowest values: the earliest added stays; the stretch follows smaller and
        // larger x whatever the order.
        bar.addPoints({{6, 2}, {2, 9}, {8, 9}});
        // (6, 2) ties with the lowest and (8, 9) with the highest, and neither replaces the
        // earlier point. The middle value becomes (2 + 9) / 2 = 5.5.
        QVERIFY(same(bar.minPoint, {4, 2}));
        QVERIFY(same(bar.maxPoint, {2, 9}));
        QCOMPARE(bar.xStart, 2.0);
        QCOMPARE(bar.xEnd, 8.0);
        QCOMPARE(bar.midValue, 5.5);
        QCOMPARE(bar.pointCount(), 4);

        // A point without a y takes an empty lowest and highest only, and the next real y
        // replaces it; a point without an x never moves a set stretch.
        LogBar gaps;
        gaps.addPoint({1, NaN});
        QVERIFY(same(gaps.minPoint, {1, NaN}));
        // Having a y is enough to replace the lowest and highest, even without an x; the stretch
        // stays at 1 to 1.
        gaps.addPoint({NaN, 3});
        QVERIFY(same(gaps.minPoint, {NaN, 3}) && same(gaps.maxPoint, {NaN, 3}));
        QCOMPARE(gaps.xStart, 1.0);
        QCOMPARE(gaps.xEnd, 1.0);
    }

    void offsets()
    {
        LogBar bar({2, 1}, {3, 9}, {1, 5}, {4, 4}, 0, 10);
        // Kept to show two things: that offset 0 restores the exact start values, and that
        // changing one copy leaves the other alone.
        const LogBar original = bar;
        bar.setXOffset(5);
        QCOMPARE(bar.xStart, 5.0);
        QCOMPARE(bar.xEnd, 15.0);
        QVERIFY(same(bar.minPoint, {7, 1}) && same(bar.maxPoint, {8, 9}));
        QCOMPARE(pointsOf(bar), (QList<SimpleResult>{{6, 5}, {7, 1}, {8, 9}, {9, 4}}));
        // The offset is absolute and replaces the one before. Going from 5 to 2 moves the points
        // back by 3, so the first goes from 6 to 3 and not to 8.
        bar.setXOffset(2);
        QCOMPARE(pointsOf(bar), (QList<SimpleResult>{{3, 5}, {4, 1}, {5, 9}, {6, 4}}));
        bar.setXOffset(2);
        QCOMPARE(bar.points[0].x, 3.0);
        // An offset moves x only, so the middle value, taken from y, must not change.
        QCOMPARE(bar.midValue, original.midValue);
        bar.setXOffset(0);
        QCOMPARE(pointsOf(bar), pointsOf(original));
        QCOMPARE(bar.xStart, original.xStart);
        // The copy taken before kept its own points.
        QCOMPARE(original.points[0].x, 1.0);

        bar.setXOffset(10);
        // setPoint() takes x without the offset and adds it: 20 + 10 = 30. Only the point changes;
        // the start, lowest and highest stay as they were, even though index 1 held the lowest
        // point.
        bar.setPoint(1, {20, 7});
        QVERIFY(same(bar.points[1], {30, 7}));
        QCOMPARE(bar.xStart, 10.0);
        QVERIFY(same(bar.minPoint, {12, 1}) && same(bar.maxPoint, {13, 9}));
    }

    void pointAt()
    {
        const LogBar bar({2, 1}, {3, 9}, {1, 5}, {4, 4}, 0, 10);
        // Indexes from 0 to pointCount() - 1 are valid; one step outside at either end gives a
        // null pointer instead of a point.
        QCOMPARE(bar.pointAt(-1), nullptr);
        QCOMPARE(bar.pointAt(bar.pointCount()), nullptr);
        QVERIFY(same(*bar.pointAt(3), {4, 4}));
    }

    void nextBarPoint_data()
    {
        QTest::addColumn<QList<int>>("pointsPerBar");
        QTest::addColumn<int>("startBar");
        QTest::addColumn<int>("startPoint");
        QTest::addColumn<QList<double>>("visited"); // x of the points handed out
        QTest::addColumn<int>("endBar");

        // Each x is ten times the bar index plus the point index, so the values visited tell which
        // points were handed out. Here the walk goes from bar 0 over the empty bar 1 to x 20 in
        // bar 2.
        QTest::newRow("2, 0, 1") << QList<int>{2, 0, 1} << 0 << 0 << QList<double>{0, 1, 20} << 3;
        // A negative bar index starts from the first point of the list, and the point index 3
        // given with it is ignored.
        QTest::newRow("negative restarts")
            << QList<int>{2, 0, 1} << -1 << 3 << QList<double>{0, 1, 20} << 3;
        QTest::newRow("trailing empty bars")
            << QList<int>{1, 0, 0} << 0 << 0 << QList<double>{0} << 3;
        // An empty first bar does not end the walk: a lap starting without samples is drawn.
        QTest::newRow("first bar empty") << QList<int>{0, 1} << 0 << 0 << QList<double>{10} << 2;
        // A cursor already beyond the list gets no point and keeps its bar index.
        QTest::newRow("past the end") << QList<int>{1} << 4 << 0 << QList<double>{} << 4;
        QTest::newRow("no bars") << QList<int>{} << 0 << 0 << QList<double>{} << 0;
    }

    void nextBarPoint()
    {
        QFETCH(QList<int>, pointsPerBar);
        QFETCH(int, startBar);
        QFETCH(int, startPoint);
        QFETCH(QList<double>, visited);
        QFETCH(int, endBar);

        Bars bars;
        for (qsizetype b = 0; b < pointsPerBar.size(); ++b) {
            LogBar bar;
            for (int p = 0; p < pointsPerBar[b]; ++p)
                bar.addPoint({10.0 * double(b) + p, 1});
            bars.append(bar);
        }
        BarPointCursor cursor{startBar, startPoint};
        QList<double> xs;
        // The leading :: is needed because this slot has the same name and would hide the free
        // function. The cursor is moved by the call itself, so the loop ends when null is
        // returned.
        while (const SimpleResult *p = ::nextBarPoint(bars, cursor))
            xs.append(p->x);
        QCOMPARE(xs, visited);
        // After the walk the cursor rests past the last bar with point index 0, and asking again
        // still yields null.
        QCOMPARE(cursor.barIndex, endBar);
        QCOMPARE(cursor.pointIndex, 0);
        QCOMPARE(::nextBarPoint(bars, cursor), nullptr);
        if (startBar == 0 && startPoint == 0)
            QCOMPARE(totalBarPointCount(bars),
                     std::accumulate(pointsPerBar.cbegin(), pointsPerBar.cend(), qint64(0)));
    }

    void metaTypeNames()
    {
        registerBarMetaTypes();
        QCOMPARE(QMetaType::fromName("Bars"), QMetaType::fromType<Bars>());
        QCOMPARE(QMetaType::fromName("SharedBars"), QMetaType::fromType<SharedBars>());
        QCOMPARE(QMetaType::fromName("ChannelIDToBars"), QMetaType::fromType<ChannelIDToBars>());
        QCOMPARE(QMetaType::fromName("ChannelIDToSharedBars"),
                 QMetaType::fromType<ChannelIDToSharedBars>());
        // The comparison below is between pointers, so it passes only if the trip through QVariant
        // keeps the same list and does not copy the bars.
        const auto shared = std::make_shared<const Bars>(aggregatedBars(3));
        const QVariant v = QVariant::fromValue(ChannelIDToSharedBars{{TorvakId(7), shared}});
        QCOMPARE(v.value<ChannelIDToSharedBars>().value(TorvakId(7)), shared);
    }

    // A list once handed out keeps its bars: an offset gives a new list.
    void offsetLeavesHandedOutListAlone()
    {
        const SharedBars handedOut = std::make_shared<const Bars>(aggregatedBars(50));
        // A separate copy of the bars to compare with, since the handed-out list itself is what
        // must be shown not to have changed.
        const Bars before = *handedOut;
        const SharedBars moved = offsetBars(handedOut, 5);
        QVERIFY(moved && moved != handedOut);
        for (qsizetype i = 0; i < before.size(); ++i) {
            QCOMPARE(pointsOf((*handedOut)[i]), pointsOf(before[i]));
            QCOMPARE((*handedOut)[i].xStart, before[i].xStart);
            QCOMPARE((*handedOut)[i].xOffset, 0.0);
            QCOMPARE((*moved)[i].xOffset, 5.0);
            QCOMPARE((*moved)[i].points[0].x, before[i].points[0].x + 5);
        }
        // The same offset again is the same list; back to 0 gives the original x.
        QCOMPARE(offsetBars(moved, 5), moved);
        const SharedBars back = offsetBars(moved, 0);
        QCOMPARE(pointsOf((*back)[7]), pointsOf(before[7]));
        // A null list is allowed and gives null back.
        QCOMPARE(offsetBars(SharedBars(), 3), SharedBars());

        // A list still being built moves in place.
        Bars building = aggregatedBars(2);
        // This overload takes the list itself and changes it, so bar 1 now starts at 10 - 1 = 9.
        offsetBars(building, -1);
        QCOMPARE(building[1].xStart, 9.0);
    }

    // A plot thread walks a handed-out list while the model thread offsets it again and
    // again: the plot sees the same points every time (and ThreadSanitizer sees no race).
    void offsetWhileAnotherThreadReads()
    {
        SharedBars current = std::make_shared<const Bars>(aggregatedBars(400));
        // A second owner keeps the first list alive while current is replaced by a new list on
        // every step below.
        const SharedBars handedOut = current;
        auto sumOfX = [](const Bars &bars) {
            double sum = 0;
            BarPointCursor cursor;
            while (const SimpleResult *p = ::nextBarPoint(bars, cursor))
                sum += p->x;
            return sum;
        };
        // Worked out before the thread starts. Exact comparison is fine, as every walk adds the
        // same numbers in the same order.
        const double expected = sumOfX(*handedOut);
        std::atomic<bool> stop{false};
        std::atomic<int> walks{0}, differing{0};
        std::thread plot([&] {
            // Asking for at least 20 walks keeps the test meaningful if the offsets are finished
            // before the thread has done much reading.
            while (!stop.load() || walks.load() < 20) {
                if (sumOfX(*handedOut) != expected)
                    differing.fetch_add(1);
                walks.fetch_add(1);
            }
        });
        for (int k = 1; k <= 200; ++k)
            current = offsetBars(current, double(k));
        stop = true;
        // Must come before the checks: a failing QCOMPARE returns at once, and destroying a thread
        // that was not joined ends the program. It also ensures the locals captured by reference
        // outlive the thread.
        plot.join();
        QCOMPARE(differing.load(), 0);
        QCOMPARE(sumOfX(*handedOut), expected);
        // Offsets replace each other, so 200 steps end at 200 and not at the sum of all steps.
        QCOMPARE(current->constFirst().xOffset, 200.0);
    }
};

// Runs the tests without a GUI application, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLogBar)
#include "tst_logbar.moc"
