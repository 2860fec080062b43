#include "beaconlog.h"

#include "laps/beaconmilestones.h"
#include "laps/racemilestones.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace BeaconLog;

namespace {

struct Expected
{
    RaceMilestoneType type;
    qint32 lapIndex;
    qint32 groupIndex;
    double startS;
    double endS;
    QString name;
};

const auto lapStart = RaceMilestoneType::lapStart;
const auto sectorStart = RaceMilestoneType::sectorStart;

} // namespace

// Laps and sectors from a log's lap and split beacons.
class TestBeaconMilestones : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    std::optional<MilestoneSourceResult> generate(const QList<LogMessage> &beacons,
                                                  double endSeconds = 100,
                                                  MilestonePlacement placement = {timeAxes()})
    {
        const auto log = open(m_dir, beacons, endSeconds);
        if (!log)
            return std::nullopt;
        const double end = endSeconds * 1e6;
        return BeaconMilestones::generate(
            *log, placement,
            LogEnd{end + placement.offsetX, end + placement.timeOffsetUS,
                   placement.axes.distanceAtTime(end) + placement.distanceOffsetM});
    }

    static void compare(const RaceMilestoneList &milestones, const QList<Expected> &expected)
    {
        QCOMPARE(milestones.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const RaceMilestoneInformation &m = milestones[i];
            const Expected &e = expected[i];
            const QByteArray where = QByteArray::number(i);
            QVERIFY2(m.type == e.type, where);
            QVERIFY2(m.lapIndex == e.lapIndex,
                     where + " lap index " + QByteArray::number(m.lapIndex));
            QVERIFY2(m.groupIndex == e.groupIndex,
                     where + " group index " + QByteArray::number(m.groupIndex));
            QVERIFY2(m.groupType == (m.type == lapStart ? MilestoneGroupType::trackExtremeties
                                                        : MilestoneGroupType::sectors),
                     where);
            QCOMPARE(m.groupID, -1);
            QCOMPARE(m.startTime, e.startS * 1e6);
            QCOMPARE(m.startX, e.startS * 1e6);
            QCOMPARE(m.startDistance, e.startS * 10);
            QCOMPARE(m.endTime, e.endS * 1e6);
            QCOMPARE(m.endX, e.endS * 1e6);
            QCOMPARE(m.endDistance, e.endS * 10);
            QCOMPARE(m.duration, (e.endS - e.startS) * 1e6);
            QCOMPARE(milestoneName(m), e.name);
            QVERIFY(m.name.isEmpty());
        }
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // An out lap with two splits, then laps of three sectors: the out lap's sectors take the
    // numbers of lap 1's last two, every sector ends at the next beacon, every lap at the next
    // lap beacon, the last of each at the end of the log.
    void typicalLog()
    {
        const auto result = generate({split(10), split(20), lap(30), split(40), split(50), lap(60),
                                      split(70), split(80), lap(90)});
        QVERIFY(result);
        compare(result->raceMilestones, {
                                            {lapStart, 0, 0, 0, 30, "Out Lap"},
                                            {sectorStart, 1, 1, 10, 20, "Sector 2"},
                                            {sectorStart, 1, 2, 20, 30, "Sector 3"},
                                            {lapStart, 1, -1, 30, 60, "Lap 1"},
                                            {sectorStart, 2, 0, 30, 40, "Sector 1"},
                                            {sectorStart, 2, 1, 40, 50, "Sector 2"},
                                            {sectorStart, 2, 2, 50, 60, "Sector 3"},
                                            {lapStart, 2, -1, 60, 90, "Lap 2"},
                                            {sectorStart, 3, 0, 60, 70, "Sector 1"},
                                            {sectorStart, 3, 1, 70, 80, "Sector 2"},
                                            {sectorStart, 3, 2, 80, 90, "Sector 3"},
                                            {lapStart, 3, -1, 90, 100, "In Lap"},
                                            {sectorStart, 4, 0, 90, 100, "Sector 1"},
                                        });
        const RaceMilestoneList &m = result->raceMilestones;
        QCOMPARE(m[0].lapType, MilestoneLapType::out);
        QCOMPARE(m[3].lapType, MilestoneLapType::normal);
        QCOMPARE(m[11].lapType, MilestoneLapType::in);

        const SectorGroupList &groups = result->sectorGroups;
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].groupType, MilestoneGroupType::trackExtremeties);
        QCOMPARE(groups[0].groupID, -1);
        QCOMPARE(groups[0].sectors.size(), 1);
        const TrackSector &start = groups[0].sectors[0];
        QCOMPARE(start.name, QStringLiteral("start"));
        QVERIFY(start.isStart && !start.isFinish);
        for (const GeoPoint &p : {start.first, start.last, start.middle})
            QVERIFY(std::isnan(p.x()) && std::isnan(p.y()) && std::isnan(p.z()));
        TrackSector line;
        line.first = line.last = line.middle = {0.0, 0.0, 0.0};
        QList<TrackSector> lines;
        for (const char *name : {"Sector 1", "Sector 2", "Sector 3"}) {
            line.name = QString::fromLatin1(name);
            lines.append(line);
        }
        QCOMPARE(groups[1], (SectorGroup{MilestoneGroupType::sectors, -1, lines}));
    }

    // One lap beacon and nothing else: the out lap, lap 1 as the in lap, sector 1 at the beacon.
    void singleLapBeacon()
    {
        const auto result = generate({lap(40)});
        QVERIFY(result);
        compare(result->raceMilestones, {
                                            {lapStart, 0, 0, 0, 40, "Out Lap"},
                                            {lapStart, 1, -1, 40, 100, "In Lap"},
                                            {sectorStart, 2, 0, 40, 100, "Sector 1"},
                                        });
        QCOMPARE(result->sectorGroups[0].sectors.size(), 1);
        QCOMPARE(result->sectorGroups[1].sectors.size(), 1);
        QCOMPARE(result->sectorGroups[1].sectors[0].name, QStringLiteral("Sector 1"));
    }

    // Splits only: sectors 1, 2, 3 … of the out lap, which is the only lap; the extremities
    // group is published empty and invalid, the sectors group without lines.
    void splitsOnly()
    {
        const auto result = generate({split(10), split(25), split(70)});
        QVERIFY(result);
        compare(result->raceMilestones, {
                                            {lapStart, 0, -1, 0, 100, "Out Lap"},
                                            {sectorStart, 1, 0, 10, 25, "Sector 1"},
                                            {sectorStart, 1, 1, 25, 70, "Sector 2"},
                                            {sectorStart, 1, 2, 70, 100, "Sector 3"},
                                        });
        const SectorGroupList &groups = result->sectorGroups;
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0], SectorGroup());
        QCOMPARE(groups[1], (SectorGroup{MilestoneGroupType::sectors, -1, {}}));
    }

    // The log opens with a lap beacon: only the opening milestone is renumbered.
    void firstEventIsALapBeacon()
    {
        const auto result = generate({lap(0.05), split(30), lap(60)});
        QVERIFY(result);
        compare(result->raceMilestones, {
                                            {lapStart, 0, 1, 0, 0.05, "Out Lap"},
                                            {lapStart, 1, -1, 0.05, 60, "Lap 1"},
                                            {sectorStart, 2, 0, 0.05, 30, "Sector 1"},
                                            {sectorStart, 2, 1, 30, 60, "Sector 2"},
                                            {lapStart, 2, -1, 60, 100, "In Lap"},
                                            {sectorStart, 3, 0, 60, 100, "Sector 1"},
                                        });
    }

    // More out-lap splits than lap 1 has sectors: the last ones take lap 1's numbers, the
    // earliest stay unnumbered and unnamed instead of "Sector 0" and "Sector -1".
    void longOutLap()
    {
        const auto result =
            generate({split(10), split(20), split(30), split(40), lap(50), split(60), lap(70)});
        QVERIFY(result);
        compare(result->raceMilestones, {
                                            {lapStart, 0, -1, 0, 50, "Out Lap"},
                                            {sectorStart, 1, -1, 10, 20, ""},
                                            {sectorStart, 1, -1, 20, 30, ""},
                                            {sectorStart, 1, 0, 30, 40, "Sector 1"},
                                            {sectorStart, 1, 1, 40, 50, "Sector 2"},
                                            {lapStart, 1, -1, 50, 70, "Lap 1"},
                                            {sectorStart, 2, 0, 50, 60, "Sector 1"},
                                            {sectorStart, 2, 1, 60, 70, "Sector 2"},
                                            {lapStart, 2, -1, 70, 100, "In Lap"},
                                            {sectorStart, 3, 0, 70, 100, "Sector 1"},
                                        });
    }

    // The log ends during lap 1: the sectors met so far are named.
    void endsDuringLap1()
    {
        const auto result = generate({split(10), lap(40), split(60), split(80)});
        QVERIFY(result);
        QCOMPARE(result->sectorGroups[1].sectors.size(), 3);
        compare(result->raceMilestones, {
                                            {lapStart, 0, 1, 0, 40, "Out Lap"},
                                            {sectorStart, 1, 2, 10, 40, "Sector 3"},
                                            {lapStart, 1, -1, 40, 100, "In Lap"},
                                            {sectorStart, 2, 0, 40, 60, "Sector 1"},
                                            {sectorStart, 2, 1, 60, 80, "Sector 2"},
                                            {sectorStart, 2, 2, 80, 100, "Sector 3"},
                                        });
    }

    // Without beacons nothing is published; other event channels are not read.
    void noBeacons()
    {
        QVERIFY(!generate({}));
        QVERIFY(!generate({LogMessage(30e6, 0x21010a84, 1)}));
    }

    // A lap placed with offsets: every start moves by the time and X offsets, and the distance
    // is the distance travelled up to the beacon plus the distance offset, the offset counted
    // once.
    void lapOffset()
    {
        MilestonePlacement placement{timeAxes()};
        placement.timeOffsetUS = -30e6;
        placement.offsetX = -30e6;
        placement.distanceOffsetM = -300;
        const auto result = generate({lap(30), split(45), lap(60)}, 100, placement);
        QVERIFY(result);
        const RaceMilestoneList &m = result->raceMilestones;
        QCOMPARE(m.size(), 6);
        const double starts[] = {0, 30, 30, 45, 60, 60};
        for (qsizetype i = 0; i < m.size(); ++i) {
            QCOMPARE(m[i].startTime, starts[i] * 1e6 - 30e6);
            QCOMPARE(m[i].startX, starts[i] * 1e6 - 30e6);
            QCOMPARE(m[i].startDistance, starts[i] * 10 - 300);
        }
        // Lap 1 starts at 0 on every axis.
        QCOMPARE(m[1].startX, 0.0);
        QCOMPARE(m[1].startDistance, 0.0);
        QCOMPARE(m[1].duration, 30e6);
    }

    // Lap and split beacons at the same time each make their milestones, in file order.
    void beaconsAtTheSameTime()
    {
        const auto result = generate({lap(30), split(30), lap(60)});
        QVERIFY(result);
        const RaceMilestoneList &m = result->raceMilestones;
        QCOMPARE(m.size(), 6);
        QCOMPARE(m[1].type, lapStart);
        QCOMPARE(m[2].groupIndex, 0);
        QCOMPARE(m[3].groupIndex, 1);
        QCOMPARE(m[2].duration, 0.0);
    }
};

QTEST_GUILESS_MAIN(TestBeaconMilestones)
#include "tst_beaconmilestones.moc"
