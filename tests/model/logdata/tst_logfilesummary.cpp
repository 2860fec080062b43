#include "logdata/logfilesummary.h"

#include <QTest>

#include <cmath>

namespace {

const QString path = QStringLiteral("/logs/session.qlo");

RaceMilestoneInformation lapStart(MilestoneLapType kind, double startS, double durationS,
                                  double startM)
{
    RaceMilestoneInformation m;
    m.type = RaceMilestoneType::lapStart;
    m.lapType = kind;
    m.startTime = startS * 1e6;
    m.duration = durationS * 1e6;
    m.endTime = m.startTime + m.duration;
    m.startDistance = startM;
    return m;
}

RaceMilestoneInformation sectorStart(double startS)
{
    RaceMilestoneInformation m;
    m.type = RaceMilestoneType::sectorStart;
    m.groupType = MilestoneGroupType::sectors;
    m.startTime = startS * 1e6;
    return m;
}

// In-lap, two full laps (the second shorter), out-lap, with sector starts between them that the
// summary passes over.
RaceMilestoneList fourLaps()
{
    return {lapStart(MilestoneLapType::in, 5, 80, 0),
            sectorStart(30),
            lapStart(MilestoneLapType::normal, 85, 92, 3000),
            sectorStart(120),
            lapStart(MilestoneLapType::normal, 177, 90.5, 6000),
            lapStart(MilestoneLapType::out, 267.5, 40, 9000)};
}

LapSummaryInputs inputs()
{
    LapSummaryInputs in;
    in.pathAndFilename = path;
    in.visibleLeftX = 10e6;
    in.visibleRightX = 30e6;
    in.timeAxis = true;
    return in;
}

} // namespace

// The laps of a log's summary as the log explorer lists them, derived from the milestones.
class TestLogFileSummary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lapsFromMilestones()
    {
        const QList<LapSummary> laps = lapSummaries(fourLaps(), {}, inputs());
        QCOMPARE(laps.size(), 4);
        const QStringList names = {"In", "Lap 1", "Lap 2", "Out"};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(laps[i].name, names[i]);
            QCOMPARE(laps[i].id, (LapIdentifier{path, i}));
            // The middle half of the visible 10 s to 30 s, in seconds.
            QCOMPARE(laps[i].minimumOffsetX, 15.0);
            QCOMPARE(laps[i].maximumOffsetX, 25.0);
        }
        QVERIFY(laps[0].inLap && !laps[0].outLap && std::isnan(laps[0].time));
        QVERIFY(laps[3].outLap && !laps[3].inLap && std::isnan(laps[3].time));
        QCOMPARE(laps[1].time, 92.0);
        QCOMPARE(laps[2].time, 90.5);
        QCOMPARE(laps[1].startTime, 85e6);
        QCOMPARE(laps[2].startDistance, 6000.0);
        QList<bool> best;
        for (const LapSummary &lap : laps)
            best.append(lap.best);
        QCOMPARE(best, (QList<bool>{false, false, true, false}));
    }

    // Start times and distances are without the log's offsets; the range follows the visible
    // interval in metres when the axis is distance.
    void offsetsTakenOut()
    {
        LapSummaryInputs in = inputs();
        in.timeOffsetUS = -85e6;
        in.distanceOffsetM = -3000;
        in.timeAxis = false;
        in.visibleLeftX = 100;
        in.visibleRightX = 500;
        RaceMilestoneList shifted = fourLaps();
        for (RaceMilestoneInformation &m : shifted) {
            m.startTime += in.timeOffsetUS;
            m.startDistance += in.distanceOffsetM;
        }
        const QList<LapSummary> laps = lapSummaries(shifted, {}, in);
        QCOMPARE(laps[1].startTime, 85e6);
        QCOMPARE(laps[1].startDistance, 3000.0);
        QCOMPARE(laps[1].minimumOffsetX, 200.0);
        QCOMPARE(laps[1].maximumOffsetX, 400.0);
    }

    void equalLapsTheEarlierIsBest()
    {
        const RaceMilestoneList milestones = {lapStart(MilestoneLapType::out, 0, 50, 0),
                                              lapStart(MilestoneLapType::normal, 50, 90, 10),
                                              lapStart(MilestoneLapType::normal, 140, 90, 20),
                                              lapStart(MilestoneLapType::in, 230, 10, 30)};
        const QList<LapSummary> laps = lapSummaries(milestones, {}, inputs());
        QVERIFY(laps[1].best);
        QVERIFY(!laps[2].best);
    }

    // A summary regenerated after the milestones changed (other track, drag marks) lists only
    // the new laps with their own best and in/out flags; what the user set on a lap stays with
    // the lap of the same index.
    void staleLapsDoNotSurvive()
    {
        QList<LapSummary> previous = lapSummaries(fourLaps(), {}, inputs());
        previous[0].offsetX = 12.5;
        previous[0].offsetUnits = QStringLiteral("s");
        previous[0].isReference = true;
        previous[0].selectionIndex = 3;
        previous[2].offsetX = 7;

        const RaceMilestoneList two = {lapStart(MilestoneLapType::normal, 5, 60, 0),
                                       lapStart(MilestoneLapType::out, 65, 70, 3000)};
        const QList<LapSummary> laps = lapSummaries(two, previous, inputs());
        QCOMPARE(laps.size(), 2);
        QCOMPARE(laps[0].name, QStringLiteral("Lap 0"));
        QVERIFY(!laps[0].inLap);
        QVERIFY(laps[0].best);
        QVERIFY(laps[1].outLap);
        QVERIFY(!laps[1].best);
        QCOMPARE(laps[0].offsetX, 12.5);
        QCOMPARE(laps[0].offsetUnits, QStringLiteral("s"));
        QVERIFY(laps[0].isReference);
        QCOMPARE(laps[0].selectionIndex, 3);
        QCOMPARE(laps[1].offsetX, 0.0);

        // No lap starts at all: no laps, whatever there was before.
        QVERIFY(lapSummaries({sectorStart(3)}, previous, inputs()).isEmpty());
    }

    // The session lasts from the log's first record to its last, wherever the log's clock
    // started.
    void session_data()
    {
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("last");
        QTest::addColumn<double>("seconds");
        QTest::newRow("clock from 0") << 0.0 << 600e6 << 600.0;
        QTest::newRow("clock from 5 s") << 5e6 << 605e6 << 600.0;
        QTest::newRow("clock from power-on") << 3 * 3600e6 << 3 * 3600e6 + 90.5e6 << 90.5;
        QTest::newRow("no log") << qQNaN() << qQNaN() << qQNaN();
    }
    void session()
    {
        QFETCH(double, first);
        QFETCH(double, last);
        QFETCH(double, seconds);
        const LapSummary lap = sessionLapSummary(path, first, last);
        QCOMPARE(lap.name, QStringLiteral("Session"));
        QCOMPARE(lap.id, (LapIdentifier{path, 0}));
        if (std::isnan(seconds))
            QVERIFY(std::isnan(lap.time));
        else
            QCOMPARE(lap.time, seconds);
        // It starts where the log's clock does, as a lap starts at its beacon's log time.
        QCOMPARE(lap.startTime, std::isnan(first) ? 0.0 : first);
        QCOMPARE(lap.startDistance, 0.0);
        QVERIFY(lap.best && !lap.inLap && !lap.outLap && !lap.isReference);
    }

    // Equality is by value, lap by lap: a NaN makes two summaries differ, even a summary and a
    // copy of it that shares its list.
    void equality()
    {
        LogFileSummary a;
        QCOMPARE(a, LogFileSummary());
        a.laps.append(sessionLapSummary(path, 0, 1e6));
        LogFileSummary b = a;
        QCOMPARE(a, b);
        b.laps[0].time = 2;
        QVERIFY(!(a == b));
        a.laps[0].time = qQNaN();
        const LogFileSummary c = a;
        QVERIFY(!(a == c));
    }
};

QTEST_GUILESS_MAIN(TestLogFileSummary)
#include "tst_logfilesummary.moc"
