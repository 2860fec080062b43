#include "beaconlog.h"

#include "laps/racemilestonegenerator.h"
#include "logdata/logdatatypes.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace BeaconLog;

namespace {

// A result that says which way found it.
MilestoneSourceResult marked(const QString &by, MilestoneGroupType group)
{
    RaceMilestoneInformation m;
    m.type = RaceMilestoneType::dragDistance;
    m.name = by;
    return MilestoneSourceResult{{SectorGroup{group, -1, {}}}, {m}};
}

TrackMapInformation trackWithStartLine()
{
    TrackSector start;
    start.name = QStringLiteral("start");
    start.isStart = true;
    start.first = {1, 0, 1};
    start.last = {1, 0, 2};
    start.middle = {1, 0, 1.5};
    TrackMapInformation track;
    track.startFinishLines = {start};
    return track;
}

} // namespace

// The generator: which way of finding milestones it takes, when it rebuilds, what it publishes.
class TestRaceMilestoneGenerator : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<LogFile> m_beaconLog;
    int m_dragCalls = 0;
    int m_trackCalls = 0;

    // A generator of the beacon log with the two other ways set up as given: a drag source
    // that finds marks or not, a track source that records what it was given.
    std::unique_ptr<RaceMilestoneGenerator> generator(bool dragFinds, bool withTrackSource = true)
    {
        auto g = std::make_unique<RaceMilestoneGenerator>(nullptr, timeAxes());
        g->set_logFile(m_beaconLog);
        g->set_endOfLogX(100e6);
        g->set_endOfLogTime(100e6);
        g->set_endOfLogDistance(1000);
        g->setDragMilestoneSource(
            [this,
             dragFinds](const RaceMilestoneGenerator &) -> std::optional<MilestoneSourceResult> {
                ++m_dragCalls;
                if (!dragFinds)
                    return std::nullopt;
                return marked(QStringLiteral("drag"), MilestoneGroupType::distances);
            });
        if (withTrackSource) {
            g->setTrackMilestoneSource([this](const CarPathSamples &path,
                                              const TrackMapInformation &track, const LogEnd &end) {
                ++m_trackCalls;
                MilestoneSourceResult r =
                    marked(QStringLiteral("track"), MilestoneGroupType::trackExtremeties);
                // What it was given, to be checked by the test.
                r.raceMilestones[0].startX = path.x.value(0);
                r.raceMilestones[0].startTime = path.time.value(0);
                r.raceMilestones[0].startDistance = path.distance.value(0);
                r.raceMilestones[0].lapIndex = int(path.positions.size());
                r.raceMilestones[0].groupIndex = int(track.startFinishLines.size());
                r.raceMilestones[0].endX = end.x;
                return std::optional(r);
            });
        }
        return g;
    }

    static void giveCarPath(RaceMilestoneGenerator &g, qsizetype samples = 3)
    {
        QList<double> x, time, distance;
        CarPathSpatialCoordinates positions;
        for (qsizetype i = 0; i < samples; ++i) {
            x.append(7 + i);
            time.append(8 + i);
            distance.append(9 + i);
            positions.append({0, 1.0 * i, 0, 0});
        }
        g.set_carPathTimeValues(time);
        g.set_carPathDistanceValues(distance);
        g.set_carPathTemporalCoordinates(x);
        g.set_carPathSpatialCoordinates(positions);
    }

    static QString foundBy(const RaceMilestoneGenerator &g)
    {
        const RaceMilestoneList m = g.raceMilestones();
        if (m.isEmpty())
            return QStringLiteral("nothing");
        return m[0].type == RaceMilestoneType::dragDistance ? m[0].name : QStringLiteral("beacons");
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerLogDataMetaTypes();
        registerLapsMetaTypes();
        m_beaconLog = open(m_dir, {split(10), lap(30), split(50), lap(70)});
        QVERIFY(m_beaconLog);
    }

    void init()
    {
        m_dragCalls = 0;
        m_trackCalls = 0;
    }

    void constructed()
    {
        RaceMilestoneGenerator g;
        QCOMPARE(g.endOfLogTime(), 0.0);
        QCOMPARE(g.offsetX(), 0.0);
        QVERIFY(!g.logFile());
        QVERIFY(g.raceMilestones().isEmpty());
        QVERIFY(g.sectorGroups().isEmpty());
        // Without an owner there is nothing to place beacons with.
        g.set_logFile(m_beaconLog);
        g.regenerate();
        QVERIFY(g.raceMilestones().isEmpty());
    }

    // Drag marks first, then the track's lines when the track has a start/finish line and the
    // car path positions, then the beacons.
    void sourceChoice_data()
    {
        QTest::addColumn<bool>("dragFinds");
        QTest::addColumn<bool>("startLine");
        QTest::addColumn<bool>("sectorLinesOnly");
        QTest::addColumn<qsizetype>("carPathSamples");
        QTest::addColumn<QString>("expected");
        QTest::newRow("drag over track and beacons")
            << true << true << false << qsizetype(3) << "drag";
        QTest::newRow("drag over beacons") << true << false << false << qsizetype(0) << "drag";
        QTest::newRow("track over beacons") << false << true << false << qsizetype(3) << "track";
        QTest::newRow("beacons without a track")
            << false << false << false << qsizetype(3) << "beacons";
        QTest::newRow("beacons: sector lines but no start/finish line")
            << false << false << true << qsizetype(3) << "beacons";
        QTest::newRow("beacons without car path positions")
            << false << true << false << qsizetype(0) << "beacons";
    }

    void sourceChoice()
    {
        QFETCH(bool, dragFinds);
        QFETCH(bool, startLine);
        QFETCH(bool, sectorLinesOnly);
        QFETCH(qsizetype, carPathSamples);
        QFETCH(QString, expected);
        const auto g = generator(dragFinds);
        if (startLine)
            g->set_trackMapInformation(trackWithStartLine());
        if (sectorLinesOnly) {
            TrackMapInformation track;
            track.sectors = trackWithStartLine().startFinishLines;
            g->set_trackMapInformation(track);
        }
        giveCarPath(*g, carPathSamples);
        g->regenerate();
        QCOMPARE(foundBy(*g), expected);
        QCOMPARE(g->sectorGroups().size(), expected == "beacons" ? 2 : 1);
        if (expected == "track") {
            // The car path and the track as the generator holds them, with the end of the log.
            const RaceMilestoneInformation m = g->raceMilestones()[0];
            QCOMPARE(m.startX, 7.0);
            QCOMPARE(m.startTime, 8.0);
            QCOMPARE(m.startDistance, 9.0);
            QCOMPARE(m.lapIndex, 3);
            QCOMPARE(m.groupIndex, 1);
            QCOMPARE(m.endX, 100e6);
        }
        if (expected == "beacons")
            QCOMPARE(m_trackCalls, 0);
    }

    // A drag source that publishes an empty list counts as finding nothing; the beacon path is
    // taken. A track path that cannot start (positions but no X values) publishes nothing and
    // leaves the sector groups as they were.
    void fallThrough()
    {
        auto g = generator(false);
        g->setDragMilestoneSource([](const RaceMilestoneGenerator &) {
            return std::optional(MilestoneSourceResult{{SectorGroup()}, {}});
        });
        g->regenerate();
        QCOMPARE(foundBy(*g), QStringLiteral("beacons"));
        const SectorGroupList groups = g->sectorGroups();

        g->set_trackMapInformation(trackWithStartLine());
        g->set_carPathSpatialCoordinates({{0, 0, 0, 0}});
        QVERIFY(g->raceMilestones().isEmpty());
        QCOMPARE(m_trackCalls, 0);
        QCOMPARE(g->sectorGroups().size(), groups.size());
        QCOMPARE(g->sectorGroups()[1], groups[1]);

        // The track's own way: a path that crosses none of its lines finds nothing, and the
        // track's groups are published.
        g = generator(false, false);
        g->set_trackMapInformation(trackWithStartLine());
        giveCarPath(*g);
        QVERIFY(g->raceMilestones().isEmpty());
        QCOMPARE(g->sectorGroups().size(), 3);
        QCOMPARE(g->sectorGroups()[0].sectors, trackWithStartLine().startFinishLines);
    }

    // A log with neither marks, track nor beacons gives no milestones and keeps the groups.
    void nothingToFind()
    {
        const auto log = open(m_dir, {});
        QVERIFY(log);
        auto g = generator(true);
        g->regenerate();
        const SectorGroupList groups = g->sectorGroups();
        QCOMPARE(groups.size(), 1);
        g->setDragMilestoneSource({});
        g->set_logFile(log);
        g->regenerate();
        QVERIFY(g->raceMilestones().isEmpty());
        QCOMPARE(g->sectorGroups(), groups);
        g->set_logFile(nullptr);
        g->regenerate();
        QVERIFY(g->raceMilestones().isEmpty());
    }

    // The track, the car path's X values and its positions rebuild the milestones, and so does
    // a change of the events; the other inputs are only stored.
    void triggers()
    {
        const auto g = generator(false);
        const auto rebuilds = [&] {
            const int before = m_dragCalls;
            return [&, before] {
                return m_dragCalls - before;
            };
        };
        auto count = rebuilds();
        g->set_endOfLogTime(5);
        g->set_endOfLogDistance(5);
        g->set_endOfLogX(5);
        g->set_timeOffsetUS(5);
        g->set_distanceOffsetM(5);
        g->set_offsetX(5);
        g->set_carPathTimeValues({1});
        g->set_carPathDistanceValues({1});
        g->set_logFile(m_beaconLog);
        QCOMPARE(count(), 0);

        g->set_trackMapInformation(trackWithStartLine());
        QCOMPARE(count(), 1);
        g->set_trackMapInformation(trackWithStartLine()); // the same: no change, no rebuild
        QCOMPARE(count(), 1);
        g->set_carPathTemporalCoordinates({1});
        QCOMPARE(count(), 2);
        g->set_carPathSpatialCoordinates({{1, 2, 3, 0}});
        QCOMPARE(count(), 3);
        g->eventPointsChanged();
        QCOMPARE(count(), 4);
    }

    // A rebuild publishes the groups, then the milestones, in one change each: never an empty
    // list first, which would tell every listener the log had no laps. A rebuild that finds
    // what is there says nothing of the milestones.
    void signalsOfARebuild()
    {
        const auto g = generator(false);
        g->regenerate();
        const RaceMilestoneList before = g->raceMilestones();
        QVERIFY(!before.isEmpty());
        QSignalSpy milestones(g.get(), &RaceMilestoneGenerator::raceMilestonesChanged);
        QList<int> order;
        connect(g.get(), &RaceMilestoneGenerator::sectorGroupsChanged, this,
                [&] { order.append(0); });
        connect(g.get(), &RaceMilestoneGenerator::raceMilestonesChanged, this,
                [&] { order.append(1); });
        g->eventPointsChanged();
        QCOMPARE(milestones.size(), 0);
        QCOMPARE(g->raceMilestones(), before);

        order.clear();
        g->set_timeOffsetUS(1e6);
        g->regenerate();
        QCOMPARE(milestones.size(), 1);
        QCOMPARE(milestones[0].at(0).value<RaceMilestoneList>().size(), before.size());
        // The groups hold NaN coordinates, so they count as changed every time.
        QCOMPARE(order, (QList<int>{0, 1}));
    }

    // Beacons are placed with the offsets the generator holds when it rebuilds.
    void offsets()
    {
        const auto g = generator(false);
        g->set_timeOffsetUS(-30e6);
        g->set_offsetX(-30e6);
        g->set_distanceOffsetM(-300);
        g->regenerate();
        const auto lap1 = lapStartMilestone(g->raceMilestones(), 1);
        QVERIFY(lap1);
        QCOMPARE(lap1->startTime, 0.0);
        QCOMPARE(lap1->startX, 0.0);
        QCOMPARE(lap1->startDistance, 0.0);
        QCOMPARE(g->milestonesAtX(0).size(), 4); // out lap, lap 1, the sectors at both ends
    }
};

QTEST_GUILESS_MAIN(TestRaceMilestoneGenerator)
#include "tst_racemilestonegenerator.moc"
