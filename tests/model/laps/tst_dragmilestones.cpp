#include "laps/dragmilestones.h"
#include "logdata/dragraceevents.h"
#include "logdata/logdatatypes.h"

#include <QTest>

namespace {

constexpr double second = 1'000'000.0;
constexpr quint32 Start = 0x21000B0B, Sixty = 0x21000B0C, Quarter = 0x21000B0F;
constexpr quint32 Lap = 0x21010A82;

EventPoint eventAt(quint32 id, double rawTime)
{
    EventPoint e;
    e.id = id;
    e.rawTime = rawTime;
    return e;
}

QString nameOf(quint32 id)
{
    switch (id) {
    case Start:
        return QStringLiteral("Drag Start");
    case Sixty:
        return QStringLiteral("Drag 60 ft");
    default:
        return QString(); // a channel the manager does not know
    }
}

// The distance axis of a log at 10 m/s from time 0, with a lap placed 1 km and 100 s on.
MilestonePlacement placement()
{
    MilestonePlacement p;
    p.axes.timeToX = [](double t) {
        return t / second * 10;
    };
    p.axes.distanceAtTime = [](double t) {
        return t / second * 10;
    };
    p.timeOffsetUS = 100 * second;
    p.distanceOffsetM = 1000;
    p.offsetX = 1000;
    return p;
}

const LogEnd end{2000, 200 * second, 2000};

} // namespace

// Milestones from drag-race distance markers: one per marker, each up to the next, named after
// its channel.
class TestDragMilestones : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { registerLogDataMetaTypes(); }

    void marks()
    {
        const QList<EventPoint> events = {eventAt(Lap, 1 * second), eventAt(Start, 2 * second),
                                          eventAt(Sixty, 3 * second),
                                          eventAt(Quarter, 10 * second)};
        const auto result = DragMilestones::generate(events, nameOf, placement(), end);
        QVERIFY(result);
        QCOMPARE(result->sectorGroups.size(), 1);
        QCOMPARE(result->sectorGroups[0].groupType, MilestoneGroupType::distances);
        QCOMPARE(result->sectorGroups[0].groupID, -1);
        QVERIFY(result->sectorGroups[0].sectors.isEmpty());

        const RaceMilestoneList &m = result->raceMilestones;
        QCOMPARE(m.size(), 3);
        QCOMPARE(m[0].name, QStringLiteral("Drag Start"));
        QCOMPARE(m[1].name, QStringLiteral("Drag 60 ft"));
        QCOMPARE(m[2].name, QString());
        for (const RaceMilestoneInformation &mark : m) {
            QCOMPARE(mark.type, RaceMilestoneType::dragDistance);
            QCOMPARE(mark.lapType, MilestoneLapType::normal);
            QCOMPARE(mark.lapIndex, 0);
            QCOMPARE(mark.groupType, MilestoneGroupType::distances);
            QCOMPARE(mark.groupID, -1);
            QCOMPARE(mark.groupIndex, -1);
            QCOMPARE(milestoneName(mark), QString());
        }
        // Placed with the offsets, each counted once: 2 s is 20 m into the log.
        QCOMPARE(m[0].startTime, 102 * second);
        QCOMPARE(m[0].startX, 1020.0);
        QCOMPARE(m[0].startDistance, 1020.0);
        // Each up to the next, the last to the end of the log.
        QCOMPARE(m[0].endX, m[1].startX);
        QCOMPARE(m[0].endTime, m[1].startTime);
        QCOMPARE(m[0].endDistance, m[1].startDistance);
        QCOMPARE(m[0].duration, 1 * second);
        QCOMPARE(m[2].endX, end.x);
        QCOMPARE(m[2].endTime, end.time);
        QCOMPARE(m[2].endDistance, end.distance);
        QCOMPARE(m[2].duration, 90 * second);

        // The debug form names the kind by its number and the group by its name.
        QString line;
        QDebug(&line) << m[0];
        QVERIFY2(line.contains(QStringLiteral("unknown (4)")), qPrintable(line));
        QVERIFY2(line.contains(QStringLiteral("distances")), qPrintable(line));
    }

    void edges()
    {
        // One mark: one stretch to the end of the log.
        auto one = DragMilestones::generate({eventAt(Start, 5 * second)}, nameOf, placement(), end);
        QVERIFY(one);
        QCOMPARE(one->raceMilestones.size(), 1);
        QCOMPARE(one->raceMilestones[0].endTime, end.time);

        // Two marks at one time: the first ends where the second starts.
        auto two = DragMilestones::generate(
            {eventAt(Start, 5 * second), eventAt(Sixty, 5 * second)}, nameOf, placement(), end);
        QVERIFY(two);
        QCOMPARE(two->raceMilestones[0].duration, 0.0);

        // No marks, or only marks without a time, or no axes: nothing.
        QVERIFY(!DragMilestones::generate({eventAt(Lap, 1 * second)}, nameOf, placement(), end));
        QVERIFY(!DragMilestones::generate({eventAt(Start, qQNaN())}, nameOf, placement(), end));
        QVERIFY(!DragMilestones::generate({eventAt(Start, 1 * second)}, nameOf,
                                          MilestonePlacement(), end));
        // Without names the marks are still made.
        auto unnamed = DragMilestones::generate({eventAt(Start, 1 * second)}, {}, placement(), end);
        QVERIFY(unnamed);
        QCOMPARE(unnamed->raceMilestones[0].name, QString());
    }
};

QTEST_GUILESS_MAIN(TestDragMilestones)
#include "tst_dragmilestones.moc"
