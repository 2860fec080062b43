#include "logdata/logdatatypes.h"
#include "logdata/timetodistanceconverter.h"
#include "logfile/logfile.h"
#include "support/logfixtures.h"

#include <QMetaType>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <random>

using namespace LogFixtures;

namespace {

constexpr quint32 Speed = 0x01000090, OtherSpeed = 0x0100078C, Rpm = 0x01000064;

// 36 km/h (10 m/s) every 100 ms from `start` for `seconds`.
QList<LogMessage> constantSpeed(quint32 id, double start, int seconds, double kmh = 36)
{
    QList<LogMessage> list;
    for (int i = 0; i <= 10 * seconds; ++i)
        list.append(LogMessage(start + i * 100'000.0, id, kmh));
    return list;
}

void build(TimeToDistanceConverter &c, const QList<std::pair<double, double>> &samples, double end)
{
    c.reset();
    for (const auto &[t, v] : samples)
        c.addSample(t, v);
    c.closeTable(end);
}

// Counts the debug lines that say a re-sweep ran.
int reSweeps = 0;
void countReSweeps(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message.startsWith(QLatin1String("TimeToDistanceConverter::reSweep took")))
        ++reSweeps;
}

} // namespace

class TestTimeToDistanceConverter : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private Q_SLOTS:
    // 36 km/h from time 0 every 100 ms for 10 s: d = 10 m/s · t.
    void constantSpeed_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<double>("distance");
        QTest::newRow("origin") << 0.0 << 0.0;
        QTest::newRow("on an entry") << 1e6 << 10.0;
        QTest::newRow("between entries") << 2'550'000.0 << 25.5;
        QTest::newRow("last sample") << 10e6 << 100.0;
        QTest::newRow("mirrored below the origin") << -2'550'000.0 << -25.5;
        QTest::newRow("clamped after the end") << 20e6 << 100.0;
        QTest::newRow("mirrored and clamped") << -20e6 << -100.0;
    }

    void constantSpeed()
    {
        QFETCH(double, time);
        QFETCH(double, distance);
        TimeToDistanceConverter c;
        c.reset();
        for (int i = 1; i <= 100; ++i)
            c.addSample(i * 100'000.0, 36);
        c.closeTable(10e6);
        QVERIFY(qAbs(c.timeToDistance(time) - distance) < 1e-9);
        // Strictly moving, so the way back is the same line, up to the clamp.
        if (qAbs(time) <= 10e6)
            QVERIFY(qAbs(c.distanceToTime(distance) - time) < 1e-3);
    }

    void firstSampleIntegratesFromTheLogStart()
    {
        TimeToDistanceConverter c;
        build(c, {{5e6, 36}, {6e6, 36}}, 7e6);
        QCOMPARE(c.table().value(1), (DistanceTimePair{50, 5e6}));
        QCOMPARE(c.table().constLast(), (DistanceTimePair{60, 7e6}));
    }

    // Moving, 2 s still, moving again: the way back from the distance of the stop is the
    // moment the car moves on.
    void standingStill()
    {
        TimeToDistanceConverter c;
        build(c, {{1e6, 36}, {2e6, 0}, {3e6, 0}, {4e6, 36}}, 4e6);
        QCOMPARE(c.timeToDistance(2.5e6), 10.0);
        QCOMPARE(c.distanceToTime(10), 3e6);
        QCOMPARE(c.distanceToTime(15), 3.5e6);
    }

    // Look-ups of ascending times that start from the last one's place answer exactly what
    // single look-ups do: before the table, on entries, in a stop, past the end, and NaN.
    void hintedLookups()
    {
        TimeToDistanceConverter c;
        QList<std::pair<double, double>> samples;
        for (int i = 1; i <= 400; ++i)
            samples.append({i * 1e5, i % 50 < 10 ? 0.0 : 20.0 + i % 7});
        build(c, samples, 400e5);
        QList<double> times = {-3e5, 0, 0.5e5, 1e5};
        for (double t = 1e5; t < 420e5; t += 0.37e5 * (1 + int(t / 1e6) % 5))
            times.append(t);
        times.append({200e5, 200e5, 400e5, 500e5});
        qsizetype hint = 0;
        for (double t : times)
            QCOMPARE(c.timeToDistance(t, hint), c.timeToDistance(t));
        QVERIFY(std::isnan(c.timeToDistance(qQNaN(), hint)));
        // A time before the hint's place is still found.
        hint = 300;
        QCOMPARE(c.timeToDistance(2e5, hint), c.timeToDistance(2e5));
        TimeToDistanceConverter empty;
        QVERIFY(std::isnan(empty.timeToDistance(1e5, hint)));
    }

    void tooShortTablesAreDropped()
    {
        TimeToDistanceConverter c;
        build(c, {{1e6, 36}}, 2e6); // the origin and one sample
        QVERIFY(c.isEmpty());
        QVERIFY(std::isnan(c.timeToDistance(1e6)));
        QVERIFY(std::isnan(c.distanceToTime(5)));

        build(c, {}, 2e6);
        QVERIFY(c.isEmpty());

        // One sample of a log whose clock starts late is still one sample.
        c.setLogStartTime(0.5e6);
        build(c, {{1e6, 36}}, 2e6);
        QVERIFY(c.isEmpty());
        c.fillFromCarPath({1e6}, {36});
        c.fillFromCarPath({1e6, 2e6}, {36, 36});
        QCOMPARE(c.timeToDistance(2e6), 15.0);
        c.setLogStartTime(0);

        build(c, {{1e6, 36}, {2e6, 36}}, 2e6);
        QCOMPARE(c.table().size(), 3);
        QCOMPARE(c.timeToDistance(1.5e6), 15.0);
        QVERIFY(std::isnan(c.timeToDistance(qQNaN())));
        QVERIFY(std::isnan(c.distanceToTime(qQNaN())));
    }

    // Samples at the same microsecond, infinite, NaN and negative speeds and a sample that
    // goes back in time leave every entry finite and the table monotone.
    void degenerateSamples()
    {
        TimeToDistanceConverter c;
        build(c,
              {{1e6, 36},
               {1e6, 36},
               {2e6, qInf()},
               {2e6, 36},
               {2e6, 1e308},
               {3e6, qQNaN()},
               {3e6, -5},
               {2.5e6, 36},
               {qQNaN(), 36},
               {4e6, 36}},
              5e6);
        const QList<DistanceTimePair> table = c.table();
        for (qsizetype i = 0; i < table.size(); ++i) {
            QVERIFY2(std::isfinite(table[i].distance) && std::isfinite(table[i].time),
                     qPrintable(QString::number(i)));
            if (i > 0) {
                QVERIFY(table[i].time >= table[i - 1].time);
                QVERIFY(table[i].distance >= table[i - 1].distance);
            }
        }
        QCOMPARE(table.constLast(), (DistanceTimePair{20, 5e6}));
        QCOMPARE(c.timeToDistance(1e6), 10.0);
        QCOMPARE(c.timeToDistance(3.5e6), 15.0);
        QVERIFY(std::isfinite(c.distanceToTime(10)));
    }

    // Look-ups go through an index of the table; on an irregular table (stops, bursts, samples
    // at the same time) they answer as a search of the whole table does, on and between entries.
    void lookUpsMatchAWholeTableSearch()
    {
        std::mt19937 random(17);
        TimeToDistanceConverter c;
        c.reset();
        double t = 0;
        for (int i = 0; i < 20'000; ++i) {
            t += double(random() % 4 == 0 ? 0 : random() % 200'000);
            c.addSample(t, random() % 5 == 0 ? 0.0 : double(random() % 300));
        }
        c.closeTable(t + 1e6);
        const QList<DistanceTimePair> table = c.table();

        const auto reference = [&](double key, double DistanceTimePair::*k,
                                   double DistanceTimePair::*v) {
            const auto later =
                std::upper_bound(table.cbegin(), table.cend(), key,
                                 [k](double x, const DistanceTimePair &p) { return x < p.*k; });
            if (later == table.cend())
                return table.constLast().*v;
            const DistanceTimePair &a = *(later - 1), &b = *later;
            return a.*k == b.*k ? a.*v : a.*v + (b.*v - a.*v) / (b.*k - a.*k) * (key - a.*k);
        };
        std::uniform_real_distribution<double> anyTime(0, t + 1e6);
        std::uniform_real_distribution<double> anyDistance(0, table.constLast().distance);
        for (int i = 0; i < 20'000; ++i) {
            const DistanceTimePair &entry = table[qsizetype(random() % quint32(table.size()))];
            for (double time : {anyTime(random), entry.time}) {
                QCOMPARE(c.timeToDistance(time),
                         reference(time, &DistanceTimePair::time, &DistanceTimePair::distance));
            }
            for (double distance : {anyDistance(random), entry.distance}) {
                QCOMPARE(c.distanceToTime(distance),
                         reference(distance, &DistanceTimePair::distance, &DistanceTimePair::time));
            }
        }
    }

    void metaTypeNames()
    {
        registerLogDataMetaTypes();
        QCOMPARE(QMetaType::fromName("DistanceTimePair"), QMetaType::fromType<DistanceTimePair>());
        QCOMPARE(QMetaType::fromName("QList<DistanceTimePair>"),
                 QMetaType::fromType<QList<DistanceTimePair>>());
    }

    void speedChannelChangeEmptiesTheTable()
    {
        TimeToDistanceConverter c;
        c.setSpeedChannel(Speed);
        build(c, {{1e6, 36}, {2e6, 36}}, 2e6);
        c.setSpeedChannel(Speed);
        QVERIFY(!c.isEmpty());
        c.setSpeedChannel(OtherSpeed);
        QVERIFY(c.isEmpty());
        QCOMPARE(c.speedChannel(), OtherSpeed);
    }

    void rebuildFromSamples()
    {
        TimeToDistanceConverter c;
        c.rebuildFromSamples({{1e6, 36}, {2e6, 72}}, 3e6);
        QCOMPARE(c.table(), (QList<DistanceTimePair>{{0, 0}, {10, 1e6}, {30, 2e6}, {30, 3e6}}));
        // No samples: no table, not even the origin.
        c.rebuildFromSamples({}, 3e6);
        QVERIFY(c.isEmpty());
    }

    void fillFromCarPath()
    {
        TimeToDistanceConverter c;
        c.fillFromCarPath({1e6, 2e6, 3e6}, {36, 36}); // the shorter list counts
        QCOMPARE(c.table(), (QList<DistanceTimePair>{{0, 0}, {10, 1e6}, {20, 2e6}}));
        // A usable table is kept.
        c.fillFromCarPath({1e6}, {360});
        QCOMPARE(c.table().size(), 3);
        // Up to two entries are replaced.
        c.clear();
        c.fillFromCarPath({}, {});
        QVERIFY(c.isEmpty());
        c.fillFromCarPath({1e6}, {72});
        QCOMPARE(c.table(), (QList<DistanceTimePair>{{0, 0}, {20, 1e6}}));
    }

    void offsetTables()
    {
        TimeToDistanceConverter c;
        build(c, {{1e6, 36}, {2e6, 36}}, 2e6);
        QCOMPARE(c.offsetTable(5, 7),
                 (QList<DistanceTimePair>{{7, 5}, {17, 1e6 + 5}, {27, 2e6 + 5}}));
        QCOMPARE(c.offsetTableForTime(-1e6).value(1), (DistanceTimePair{0, 0}));
        QCOMPARE(c.offsetTableForDistance(10).value(0), (DistanceTimePair{10, 1e6}));
        QCOMPARE(c.table().value(1), (DistanceTimePair{10, 1e6})); // unchanged
    }

    // Swept with the log: a log whose clock starts at 100 s starts at 0 m, not at the 1 km the
    // car would have covered since time 0.
    void sweepStartsAtTheFirstRecord_data()
    {
        QTest::addColumn<double>("logStart");
        QTest::addColumn<double>("firstSpeed");
        QTest::addColumn<double>("distanceAtFirstSpeed");
        QTest::newRow("clock starts at 0, speed at 5 s") << 0.0 << 5e6 << 50.0;
        QTest::newRow("clock starts at 100 s") << 100e6 << 100e6 << 0.0;
        QTest::newRow("clock starts at 100 s, speed at 105 s") << 100e6 << 105e6 << 50.0;
    }

    void sweepStartsAtTheFirstRecord()
    {
        QFETCH(double, logStart);
        QFETCH(double, firstSpeed);
        QFETCH(double, distanceAtFirstSpeed);
        TimeToDistanceConverter c;
        c.setSpeedChannel(Speed);
        LogFile log;
        QCOMPARE(openLog(log, path("start.qlo"),
                         merged({{LogMessage(logStart, Rpm, 1000)},
                                 ::constantSpeed(Speed, firstSpeed, 10)}),
                         {&c}),
                 0);
        QCOMPARE(c.logStartTime(), logStart);
        // The log's first record is at 0 m, however late the speed channel starts: the left
        // edge of the distance axis, and the way back from 0 m, are the start of the log.
        QCOMPARE(c.timeToDistance(logStart), 0.0);
        QCOMPARE(c.timeToDistance((logStart + firstSpeed) / 2), distanceAtFirstSpeed / 2);
        QCOMPARE(c.distanceToTime(0), logStart);
        QCOMPARE(c.timeToDistance(firstSpeed), distanceAtFirstSpeed);
        QCOMPARE(c.timeToDistance(firstSpeed + 1e6), distanceAtFirstSpeed + 10);
        // Closed at the last record.
        QCOMPARE(c.table().constLast().time, firstSpeed + 10e6);

        // A re-sweep integrates from the same start.
        c.reSweep(&log);
        QCOMPARE(c.timeToDistance(firstSpeed + 1e6), distanceAtFirstSpeed + 10);
    }

    // A re-sweep reads the log once per log and channel; the open's own sweep does not count.
    void reSweepReadsOncePerLogAndChannel()
    {
        TimeToDistanceConverter c;
        c.setSpeedChannel(Speed);
        LogFile log;
        QCOMPARE(openLog(log, path("two.qlo"),
                         merged({::constantSpeed(Speed, 0, 10, 36),
                                 ::constantSpeed(OtherSpeed, 0, 10, 72)}),
                         {&c}),
                 0);
        QCOMPARE(c.timeToDistance(10e6), 100.0);

        reSweeps = 0;
        const QtMessageHandler previous = qInstallMessageHandler(countReSweeps);
        c.reSweep(&log);
        c.reSweep(&log);
        const int sameChannel = reSweeps;
        c.setSpeedChannel(OtherSpeed);
        QVERIFY(c.isEmpty());
        c.reSweep(&log);
        c.reSweep(&log);
        qInstallMessageHandler(previous);
        QCOMPARE(sameChannel, 1);
        QCOMPARE(reSweeps, 2);
        QCOMPARE(c.timeToDistance(10e6), 200.0);
    }
};

QTEST_GUILESS_MAIN(TestTimeToDistanceConverter)
#include "tst_timetodistanceconverter.moc"
