#include "laps/sectorgroup.h"
#include "logdata/logdatamodel.h"
#include "logdata/logdatatypes.h"
#include "logdata/timevariance.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const double NaN = qQNaN();
constexpr double second = 1'000'000.0;
const TorvakId varianceChannel(0x01010A91);

// A lap at a steady 10 m/s from 0 m: an entry every 10 m up to `metres`, `lossAt` m onward
// reached `loss` seconds later (the car stood still there).
QList<DistanceTimePair> lap(double metres, double lossAt = qInf(), double loss = 0)
{
    QList<DistanceTimePair> table;
    for (double d = 0; d <= metres; d += 10) {
        if (d == lossAt)
            table.append({d, d / 10 * second});
        table.append({d, (d / 10 + (d >= lossAt ? loss : 0)) * second});
    }
    return table;
}

RaceMilestoneInformation lapStart(qint32 index, double startX, double endX)
{
    RaceMilestoneInformation m;
    m.type = RaceMilestoneType::lapStart;
    m.lapIndex = index;
    m.startX = startX;
    m.endX = endX;
    return m;
}

RaceMilestoneInformation sectorStart(double startX, double endX)
{
    RaceMilestoneInformation m = lapStart(0, startX, endX);
    m.type = RaceMilestoneType::sectorStart;
    m.lapIndex = 7;
    return m;
}

QList<double> values(const QList<DistanceTimePair> &variance)
{
    QList<double> v;
    for (const DistanceTimePair &p : variance)
        v.append(p.time);
    return v;
}

bool near(double a, double b, double tolerance = 1e-9)
{
    return std::abs(a - b) <= tolerance;
}

} // namespace

// The time variance of a lap against a reference lap, on tables made by hand and on the laps of
// a generated session against its best lap.
class TestTimeVariance : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    SessionSummary m_session;

    static std::unique_ptr<LogDataModel> openModel(LVChannelManager *channels, const QString &path,
                                                   SettingsPresenter::XAxisMode mode)
    {
        auto model = std::make_unique<LogDataModel>(nullptr, channels, nullptr);
        model->set_speedChannelId(SessionChannels::DriveSpeed);
        model->set_xAxisMode(mode);
        Q_EMIT model->openLogFile(path);
        return model;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerLogDataMetaTypes();
        registerLapsMetaTypes();
        SessionOptions options;
        options.durationSeconds = 900;
        options.baseRateHz = 50;
        m_path = m_dir.filePath(QStringLiteral("session.qlo"));
        QVERIFY(writeSessionLog(m_path, options, &m_session));
        QVERIFY2(m_session.lapTimesSeconds.size() >= 3,
                 qPrintable(QString::number(m_session.lapTimesSeconds.size())));
    }

    void build_data()
    {
        QTest::addColumn<QList<DistanceTimePair>>("reference");
        QTest::addColumn<QList<DistanceTimePair>>("own");
        QTest::addColumn<QList<double>>("restarts");
        QTest::addColumn<QList<double>>("distances");
        QTest::addColumn<QList<double>>("expected");

        // The last reference distance is the own table's last one: nothing follows it to
        // interpolate with.
        QTest::newRow("identical lap")
            << lap(50) << lap(50) << QList<double>{} << QList<double>{0, 10, 20, 30, 40}
            << QList<double>{0, 0, 0, 0, 0};
        QTest::newRow("0.5 s lost at 20 m")
            << lap(50) << lap(60, 20, 0.5) << QList<double>{}
            << QList<double>{0, 10, 20, 30, 40, 50} << QList<double>{0, 0, 0.5, 0.5, 0.5, 0.5};
        QTest::newRow("0.5 s gained") << lap(60, 20, 0.5) << lap(70) << QList<double>{}
                                      << QList<double>{0, 10, 20, 20, 30, 40, 50, 60}
                                      << QList<double>{0, 0, 0, -0.5, -0.5, -0.5, -0.5, -0.5};
        // The reference covers only part of the lap, or the lap only part of the reference.
        QTest::newRow("common stretch") << lap(100) << lap(30) << QList<double>{}
                                        << QList<double>{0, 10, 20} << QList<double>{0, 0, 0};
        QTest::newRow("no own table") << lap(30) << QList<DistanceTimePair>{} << QList<double>{}
                                      << QList<double>{} << QList<double>{};
        // A restart between two reference entries: the variance reached there, then 0 at the
        // same distance, and the rest of the lap from there.
        QTest::newRow("restart at 25 m") << lap(50) << lap(60, 10, 0.5) << QList<double>{25}
                                         << QList<double>{0, 10, 20, 25, 25, 30, 40, 50}
                                         << QList<double>{0, 0.5, 0.5, 0.5, 0, 0, 0, 0};
        // After the last restart the variance goes on: the last lap is not flattened.
        QTest::newRow("last lap not flattened") << lap(50) << lap(60, 30, 0.5) << QList<double>{15}
                                                << QList<double>{0, 10, 15, 15, 20, 30, 40, 50}
                                                << QList<double>{0, 0, 0, 0, 0, 0.5, 0.5, 0.5};
        // Restarts the variance has not reached, or that are not known, change nothing.
        QTest::newRow("unknown and distant restarts")
            << lap(30) << lap(40, 10, 0.5) << QList<double>{NaN, 1000}
            << QList<double>{0, 10, 20, 30} << QList<double>{0, 0.5, 0.5, 0.5};
    }

    void build()
    {
        QFETCH(QList<DistanceTimePair>, reference);
        QFETCH(QList<DistanceTimePair>, own);
        QFETCH(QList<double>, restarts);
        QFETCH(QList<double>, distances);
        QFETCH(QList<double>, expected);
        const QList<DistanceTimePair> variance = TimeVariance::build(reference, own, restarts);
        QList<double> d;
        for (const DistanceTimePair &p : variance)
            d.append(p.distance);
        QCOMPARE(d, distances);
        const QList<double> v = values(variance);
        QCOMPARE(v.size(), expected.size());
        for (qsizetype i = 0; i < v.size(); ++i)
            QVERIFY2(
                near(v[i], expected[i]),
                qPrintable(
                    QStringLiteral("entry %1: %2, expected %3").arg(i).arg(v[i]).arg(expected[i])));
    }

    void atDistance_data()
    {
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("expected");
        QTest::newRow("before the first") << -5.0 << 0.0;
        QTest::newRow("between") << 15.0 << 0.25;
        QTest::newRow("just before the restart") << 24.0 << 0.5;
        QTest::newRow("on the restart") << 25.0 << 0.0;
        QTest::newRow("on the last") << 50.0 << 0.2;
        QTest::newRow("past the last") << 50.5 << NaN;
        QTest::newRow("NaN") << NaN << NaN;
    }

    void atDistance()
    {
        QFETCH(double, distance);
        QFETCH(double, expected);
        const QList<DistanceTimePair> variance = {{0, 0},  {10, 0},   {20, 0.5}, {25, 0.5},
                                                  {25, 0}, {30, 0.1}, {50, 0.2}};
        const double value = TimeVariance::atDistance(variance, distance);
        if (std::isnan(expected))
            QVERIFY(std::isnan(value));
        else
            QVERIFY2(near(value, expected), qPrintable(QString::number(value)));
        QVERIFY(std::isnan(TimeVariance::atDistance({}, 10)));
    }

    // Walking the laps alongside ascending positions finds what a search of the whole list
    // finds: the first lap start whose range holds the position, ends included.
    void lapWalker_data()
    {
        QTest::addColumn<RaceMilestoneList>("milestones");
        QTest::newRow("laps and sectors") << RaceMilestoneList{
            lapStart(0, 0, 100),   sectorStart(0, 50),    sectorStart(50, 100),
            lapStart(1, 100, 200), sectorStart(100, 200), lapStart(2, 200, 300),
            lapStart(3, 300, 300), lapStart(4, 300, 350)};
        QTest::newRow("gaps and a lap without a range") << RaceMilestoneList{
            lapStart(0, 10, 40), lapStart(1, NaN, NaN), lapStart(2, 60, 90), lapStart(3, 90, 120)};
        QTest::newRow("out of order")
            << RaceMilestoneList{lapStart(2, 200, 300), lapStart(0, 0, 100), lapStart(1, 100, 200)};
        QTest::newRow("overlapping")
            << RaceMilestoneList{lapStart(0, 0, 250), lapStart(1, 100, 200), lapStart(2, 200, 300)};
        QTest::newRow("none") << RaceMilestoneList{sectorStart(0, 100)};
    }

    void lapWalker()
    {
        QFETCH(RaceMilestoneList, milestones);
        TimeVariance::LapWalker walker(milestones);
        for (double x = -10; x <= 360; x += 2.5)
            QCOMPARE(walker.lapAt(x), TimeVariance::lapIndexAtX(milestones, x));
        QCOMPARE(walker.lapAt(NaN), -1);
        // A position behind the last one asked is found all the same.
        QCOMPARE(walker.lapAt(100), TimeVariance::lapIndexAtX(milestones, 100));
    }

    // Every lap of a generated session against the best lap: each lap and the best one are
    // placed at 0 in two models of the same file; the variance where the lap crosses the
    // finish line is the difference of the lap times, it restarts from 0 on the line, and the
    // in lap after the last lap start keeps its variance.
    void generatedSession_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("time") << int(SettingsPresenter::Time);
        QTest::newRow("distance") << int(SettingsPresenter::Distance);
    }

    void generatedSession()
    {
        QFETCH(int, mode);
        const auto axis = SettingsPresenter::XAxisMode(mode);
        const QList<double> &times = m_session.lapTimesSeconds;
        const qsizetype best = std::min_element(times.cbegin(), times.cend()) - times.cbegin();
        // The summary's lap 0 is the out lap.
        const int bestLap = int(best) + 1;

        LVChannelManager channels;
        const auto reference = openModel(&channels, m_path, axis);
        QVERIFY(reference->logFile());
        const int lapCount = int(reference->logFileSummary().laps.size());
        QCOMPARE(lapCount, int(times.size()) + 2);
        reference->setLapXOffset(bestLap, 0);
        reference->setVarianceInputs(TorvakId(), {}, {});
        const auto [table, resets] = reference->getOffsetTimeDistanceData();
        QVERIFY(!table.isEmpty());
        // The best lap starts at 0 in both time and distance.
        const auto start = std::find_if(table.cbegin(), table.cend(),
                                        [](const DistanceTimePair &p) { return p.distance >= 0; });
        QVERIFY(start != table.cend());
        QVERIFY2(std::abs(start->time) < 0.05 * second, qPrintable(QString::number(start->time)));
        // One change into each lap, the out lap's at the first entry.
        QCOMPARE(resets.size(), lapCount);
        QCOMPARE(resets.constFirst(), 0);
        for (int k = 0; k < lapCount; ++k) {
            const double d = table[resets[k]].distance - reference->distanceOffsetM();
            QCOMPARE(reference->lapIndexAtDistance(d), k);
        }

        const auto model = openModel(&channels, m_path, axis);
        QSignalSpy bars(model.get(), &LogDataModel::barsChanged);
        for (int k = 1; k < lapCount; ++k) {
            model->setLapXOffset(k, 0);
            const bool time = axis == SettingsPresenter::Time;
            model->selectDataInterval(0, time ? 60 * second : 2000.0);
            bars.clear();
            model->setVarianceInputs(varianceChannel, table, resets);
            QCOMPARE(model->varianceChannelID(), varianceChannel);
            // The variance list of the interval, the same one in both maps, and the preview's.
            QCOMPARE(bars.size(), 1);
            const SharedBars list =
                bars.constFirst().at(0).value<ChannelIDToSharedBars>().value(varianceChannel);
            QVERIFY(list && !list->isEmpty() && list->constFirst().pointCount() > 10);
            QCOMPARE(model->fullFidelityBars().value(varianceChannel), list);
            QVERIFY(model->previewBars().value(varianceChannel));
            const QList<DistanceTimePair> variance = model->timeVariance();
            QVERIFY(!variance.isEmpty());
            const QList<LapSummary> laps = model->logFileSummary().laps;
            // On the lap's own start the variance starts from 0.
            QVERIFY2(std::abs(TimeVariance::atDistance(variance, 0)) < 1e-9,
                     qPrintable(QString::number(TimeVariance::atDistance(variance, 0))));
            if (k + 1 < lapCount) {
                // At the finish line: the value reached there, then 0.
                const double finish = laps[k + 1].startDistance + model->distanceOffsetM();
                const auto line =
                    std::find_if(variance.cbegin(), variance.cend(),
                                 [&](const DistanceTimePair &p) { return p.distance == finish; });
                QVERIFY(line != variance.cend());
                QCOMPARE((line + 1)->distance, finish);
                QCOMPARE((line + 1)->time, 0.0);
                // The variance is taken along the distance, and the drive speed reads a little
                // high under throttle, so each lap measures a slightly different length (well
                // under a metre apart). The best lap reaches this lap's finish distance that
                // much before its own line: the lap times' difference plus the time the
                // shortfall takes at the line.
                const QList<LapSummary> bestLaps = reference->logFileSummary().laps;
                const double shortfall =
                    (bestLaps[bestLap + 1].startDistance - bestLaps[bestLap].startDistance) -
                    (laps[k + 1].startDistance - laps[k].startDistance);
                QVERIFY2(std::abs(shortfall) < 2, qPrintable(QString::number(shortfall)));
                const TimeToDistanceConverter &converter = model->timeToDistanceConverter();
                const double lineSpeed =
                    2 / ((converter.distanceToTime(laps[k + 1].startDistance + 1) -
                          converter.distanceToTime(laps[k + 1].startDistance - 1)) /
                         second);
                const double expected = times[k - 1] - times[best] + shortfall / lineSpeed;
                QVERIFY2(std::abs(line->time - expected) <= 0.005,
                         qPrintable(QStringLiteral("lap %1: %2 s at the line, expected %3 s")
                                        .arg(k)
                                        .arg(line->time)
                                        .arg(expected)));
            } else {
                // The in lap, slow to the pits: its variance grows past a second.
                const double from = laps[k].startDistance + model->distanceOffsetM();
                double largest = 0;
                for (const DistanceTimePair &p : variance) {
                    if (p.distance > from)
                        largest = std::max(largest, p.time);
                }
                QVERIFY2(largest > 1, qPrintable(QString::number(largest)));
            }
            // The cursor reads the variance where it stands.
            const double x = time ? 10 * second : 500.0;
            model->setNewCursorPosition(0, x);
            const double atCursor = model->cursors().at(0).values.value(varianceChannel, NaN);
            QCOMPARE(atCursor, model->varianceAt(x));
            QVERIFY(!std::isnan(atCursor));
        }
    }

    // Through a lap, not only at its line: lap 1 against lap 2 as reference, both placed at 0,
    // reads at each distance into the lap how much later lap 1 got there than lap 2, measured
    // from the lap beacons the generator wrote; on the distance axis at that distance, on the
    // time axis where lap 1 is then; the cursor reads the same.
    void throughTheLap_data() { generatedSession_data(); }

    void throughTheLap()
    {
        QFETCH(int, mode);
        const auto axis = SettingsPresenter::XAxisMode(mode);
        const bool time = axis == SettingsPresenter::Time;
        QList<double> starts;
        for (const LogMessage &b : std::as_const(m_session.beacons)) {
            if (b.id() == SessionChannels::LapBeacon)
                starts.append(double(b.time()));
        }
        QVERIFY(starts.size() >= 3);

        LVChannelManager channels;
        const auto reference = openModel(&channels, m_path, axis);
        reference->setLapXOffset(2, 0);
        reference->setVarianceInputs(TorvakId(), {}, {});
        const auto [table, resets] = reference->getOffsetTimeDistanceData();
        const auto model = openModel(&channels, m_path, axis);
        model->setLapXOffset(1, 0);
        model->setVarianceInputs(varianceChannel, table, resets);

        const TimeToDistanceConverter &converter = model->timeToDistanceConverter();
        const double ownStart = converter.timeToDistance(starts[0]);
        const double referenceStart = converter.timeToDistance(starts[1]);
        const double length = referenceStart - ownStart;
        for (double fraction : {0.05, 0.25, 0.5, 0.75, 0.95}) {
            const double d = fraction * length;
            const double own = converter.distanceToTime(ownStart + d) - starts[0];
            const double ref = converter.distanceToTime(referenceStart + d) - starts[1];
            const double expected = (own - ref) / second;
            const double x = time ? own : d;
            const double variance = model->varianceAt(x);
            QVERIFY2(std::abs(variance - expected) <= 0.005,
                     qPrintable(QStringLiteral("%1 m: %2 s, expected %3 s")
                                    .arg(d)
                                    .arg(variance)
                                    .arg(expected)));
            model->setNewCursorPosition(1, x);
            QCOMPARE(model->cursors().at(1).values.value(varianceChannel, NaN), variance);
        }
    }
};

QTEST_GUILESS_MAIN(TestTimeVariance)
#include "tst_timevariance.moc"
