#include "logdata/timetodistanceconverter.h"
#include "logdata/xaxisbars.h"
#include "logfile/logfile.h"
#include "support/logfixtures.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Two bars of a channel as the aggregate manager builds them, in log time (µs).
Bars twoBars()
{
    Bars bars;
    bars.append(LogBar({2e6, -1}, {3e6, 5}, {1e6, 0}, {4e6, 2}, 1e6, 4e6));
    bars.append(LogBar({6e6, 1}, {7e6, 9}, {5e6, 3}, {8e6, 4}, 5e6, 8e6));
    return bars;
}

// 10 m/s from 0 s: distance = 10 m per second of log time.
TimeToDistanceConverter tenMetresPerSecond()
{
    TimeToDistanceConverter c;
    c.rebuildFromSamples({{0, 36}, {100e6, 36}}, 100e6);
    return c;
}

QList<double> xs(const Bars &bars)
{
    QList<double> x;
    for (const LogBar &bar : bars) {
        for (const SimpleResult &p : bar.points)
            x.append(p.x);
    }
    return x;
}

} // namespace

// Bars carried from log time onto a log's X axis, their edges, and their offsets.
class TestXAxisBars : public QObject
{
    Q_OBJECT

    TimeToDistanceConverter m_converter = tenMetresPerSecond();

private Q_SLOTS:
    void timeAxis()
    {
        Bars bars = twoBars();
        convertBarsToXAxis(bars, {0, &m_converter, 5e6, 50}, true);
        QCOMPARE(xs(bars), (QList<double>{6e6, 7e6, 8e6, 9e6, 10e6, 11e6, 12e6, 13e6}));
        QCOMPARE(bars[0].xStart, 6e6);
        QCOMPARE(bars[1].maxPoint.x, 12e6);
        QCOMPARE(bars[0].xOffset, 5e6);

        Bars unmoved = twoBars();
        convertBarsToXAxis(unmoved, {0, &m_converter, 5e6, 50}, false);
        QCOMPARE(xs(unmoved), xs(twoBars()));
    }

    // Points become distances plus the distance offset; the extents and the lowest and highest
    // points keep their log times, moved by the same offset.
    void distanceAxis()
    {
        Bars bars = twoBars();
        convertBarsToXAxis(bars, {1, &m_converter, 5e6, 50}, true);
        QCOMPARE(xs(bars), (QList<double>{60, 70, 80, 90, 100, 110, 120, 130}));
        QCOMPARE(bars[0].xStart, 1e6 + 50);
        QCOMPARE(bars[0].xEnd, 4e6 + 50);
        QCOMPARE(bars[1].minPoint.x, 6e6 + 50);
        QCOMPARE(bars[0].xOffset, 50.0);

        // Without a distance table there is no distance to put a point at.
        TimeToDistanceConverter empty;
        Bars none = twoBars();
        convertBarsToXAxis(none, {1, &empty, 0, 0}, true);
        for (double x : xs(none))
            QVERIFY(std::isnan(x));
    }

    void noUsableAxis()
    {
        Bars bars = twoBars();
        convertBarsToXAxis(bars, {2, &m_converter, 5e6, 50}, true);
        for (double x : xs(bars))
            QVERIFY(std::isnan(x));
        QCOMPARE(bars[0].points[1].y, -1.0);
        QCOMPARE(bars[0].xOffset, 0.0);
    }

    // A list that was handed out is never moved: the map gets a moved copy instead, and lists
    // at the offset already, and the variance list whose points carry the offsets, stay as
    // they are.
    void offsetMapNeverWritesAList()
    {
        const TorvakId logged(0x100), atOffset(0x200), variance(0x01010A91);
        const SharedBars published = std::make_shared<const Bars>(twoBars());
        Bars moved = twoBars();
        offsetBars(moved, 5e6);
        const SharedBars alreadyMoved = std::make_shared<const Bars>(moved);
        const SharedBars varianceList = std::make_shared<const Bars>(twoBars());
        ChannelIDToSharedBars map{{logged, published},
                                  {atOffset, alreadyMoved},
                                  {variance, varianceList},
                                  {TorvakId(0x300), nullptr}};

        const ChannelIDToSharedBars result = offsetBarsMap(map, 5e6, variance);
        QCOMPARE(xs(*published), xs(twoBars()));
        QVERIFY(result[logged] != published);
        QCOMPARE(xs(*result[logged]), xs(moved));
        QCOMPARE(result[atOffset], alreadyMoved);
        QCOMPARE(result[variance], varianceList);
        QVERIFY(result.contains(TorvakId(0x300)) && !result[TorvakId(0x300)]);

        // Offsetting the result again by the same offset moves nothing (no double shift).
        const ChannelIDToSharedBars again = offsetBarsMap(result, 5e6, variance);
        QCOMPARE(again, result);
    }

    void edgeBars_data()
    {
        QTest::addColumn<double>("c");
        QTest::addColumn<double>("d");
        QTest::addColumn<Bars>("bars");
        QTest::addColumn<QList<double>>("expected");

        // Channel 0x10 logs at 1, 2, ... 10 s; a bar list inside [c, d] gets the messages just
        // outside it.
        Bars inside;
        inside.append(LogBar({4e6, 3}, {5e6, 4}, {4e6, 3}, {5e6, 4}, 4e6, 5e6));
        QTest::newRow("both edges")
            << 3.5e6 << 5.5e6 << inside << QList<double>{3e6, 4e6, 5e6, 6e6};
        QTest::newRow("list reaches the ends") << 4e6 << 5e6 << inside << QList<double>{4e6, 5e6};
        QTest::newRow("empty list") << 4.2e6 << 4.8e6 << Bars() << QList<double>{4e6, 5e6};
        QTest::newRow("nothing before the log") << 0.5e6 << 1.5e6 << Bars() << QList<double>{2e6};
        QTest::newRow("nothing after the last message")
            << 10.2e6 << 10.8e6 << Bars() << QList<double>{10e6};
        Bars pointless = inside;
        pointless.prepend(LogBar());
        QTest::newRow("a bar without points")
            << 3.5e6 << 5.5e6 << pointless << QList<double>{4e6, 5e6};
    }

    void edgeBars()
    {
        QFETCH(double, c);
        QFETCH(double, d);
        QFETCH(Bars, bars);
        QFETCH(QList<double>, expected);

        QTemporaryDir dir;
        LogFile log;
        // A second channel keeps the log going past the first one's last message.
        const QList<LogMessage> records = LogFixtures::merged(
            {LogFixtures::series(0x10, 1e6, 1e6, 10), LogFixtures::series(0x20, 0, 0.5e6, 25)});
        QCOMPARE(LogFixtures::openLog(log, dir.filePath("edges.qlo"), records), 0);
        addEdgeBars(bars, log, TorvakId(0x10), c, d);
        QCOMPARE(xs(bars), expected);
        // An edge bar holds one message: its time and value.
        if (!bars.isEmpty() && bars[0].pointCount() == 1) {
            QCOMPARE(bars[0].points[0].y, bars[0].points[0].x / 1e6 - 1);
            QCOMPARE(bars[0].xStart, bars[0].points[0].x);
        }
    }

    // The variance list of [a, b] starts at the sample at or before a and carries the offsets
    // in its points.
    void varianceBars()
    {
        // The distance with a distance offset of 100 m, and the seconds behind.
        const QList<DistanceTimePair> samples = {
            {100, 0}, {150, 0.1}, {200, 0.2}, {250, 0.3}, {300, 0.4}};
        const XAxisPlacement placement{0, &m_converter, 2e6, 100};
        const SharedBars distance = ::varianceBars(samples, 160, 260, false, placement);
        QCOMPARE(xs(*distance), (QList<double>{150, 200, 250}));
        QCOMPARE(distance->at(0).xOffset, 0.0);
        // On the time axis: the time of the distance without its offset, plus the time offset.
        const SharedBars time = ::varianceBars(samples, 160, 260, true, placement);
        QCOMPARE(xs(*time), (QList<double>{5e6 + 2e6, 10e6 + 2e6, 15e6 + 2e6}));
        QCOMPARE(time->at(0).points[1].y, 0.2);
        QVERIFY(!::varianceBars(samples, 300, 400, false, placement));
        QCOMPARE(xs(*::varianceBars(samples, 0, 120, false, placement)), (QList<double>{100}));

        // The preview lies where the interval's list does: the distances carry the offset.
        const SharedBars preview = variancePreviewBars(samples, placement);
        QCOMPARE(xs(*preview), (QList<double>{2e6, 7e6, 12e6, 17e6, 22e6}));
        QCOMPARE(xs(*variancePreviewBars(samples, {1, &m_converter, 2e6, 100})),
                 (QList<double>{100, 150, 200, 250, 300}));
    }
};

QTEST_GUILESS_MAIN(TestXAxisBars)
#include "tst_xaxisbars.moc"
