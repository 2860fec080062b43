/*
 * Checks the shared milestone helpers on short hand-built lists, where the expected positions,
 * ends and texts can be worked out by eye. The functions in the unnamed namespace build the
 * milestones and capture debug output, and each test slot makes its own data, so the slots share
 * no members. A slot with a partner ending in _data runs once for every row of that partner and
 * fetches the columns by name, so column names and types must agree between the two. Where
 * positions are looked up, finishMilestones has to run first, because it fills in the ends that
 * milestonesAtX compares against.
 */
#include "laps/racemilestones.h"
#include "laps/sectorgroup.h"

#include <QBuffer>
#include <QTest>

namespace {

// Time and distance default to NaN, the same "not set" value that a default-constructed milestone
// carries, so tests that only care about X can leave them out. The ends, the duration and the lap
// index keep their defaults.
RaceMilestoneInformation milestone(RaceMilestoneType type, MilestoneGroupType group, double startX,
                                   double startTime = qQNaN(), double startDistance = qQNaN())
{
    RaceMilestoneInformation m;
    m.type = type;
    m.groupType = group;
    m.startX = startX;
    m.startTime = startTime;
    m.startDistance = startDistance;
    return m;
}

RaceMilestoneInformation lapStart(double startX)
{
    return milestone(RaceMilestoneType::lapStart, MilestoneGroupType::trackExtremeties, startX);
}

RaceMilestoneInformation sectorStart(double startX,
                                     MilestoneGroupType group = MilestoneGroupType::sectors)
{
    return milestone(RaceMilestoneType::sectorStart, group, startX);
}

// What the debug stream writes for the value, without the space that follows every item.
QString debugText(const auto &value)
{
    QString text;
    // The QDebug is a temporary that dies at the end of this statement, which flushes its output
    // into the string before the string is read below.
    QDebug(&text) << value;
    if (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

} // namespace

// The operations on milestone lists that every way of finding them shares, their names and
// their debug form.
class TestRaceMilestones : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void names_data()
    {
        // The enums travel as plain ints, and names() casts them back before it fills the
        // milestone.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("lapType");
        QTest::addColumn<int>("lapIndex");
        QTest::addColumn<int>("groupType");
        QTest::addColumn<int>("groupIndex");
        QTest::addColumn<QString>("name");
        const int lap = int(RaceMilestoneType::lapStart);
        const int sector = int(RaceMilestoneType::sectorStart);
        const int in = int(MilestoneLapType::in), out = int(MilestoneLapType::out),
                  normal = int(MilestoneLapType::normal);
        const int sectors = int(MilestoneGroupType::sectors);
        const int corners = int(MilestoneGroupType::cornersAndStraights);
        const int extremities = int(MilestoneGroupType::trackExtremeties);
        // In and out laps are named by kind alone: index 7 does not show up in the name, and an
        // out lap has one even at index 0. A normal lap needs an index of at least 1, so the rows
        // for 0 and -1 expect an empty name.
        QTest::newRow("in lap") << lap << in << 7 << extremities << -1 << "In Lap";
        QTest::newRow("out lap") << lap << out << 0 << extremities << -1 << "Out Lap";
        QTest::newRow("lap 12") << lap << normal << 12 << extremities << -1 << "Lap 12";
        QTest::newRow("lap 0") << lap << normal << 0 << extremities << -1 << "";
        QTest::newRow("lap -1") << lap << normal << -1 << extremities << -1 << "";
        QTest::newRow("lap in the sectors group") << lap << normal << 3 << sectors << 5 << "Lap 3";
        // Group indexes count from 0 and the names from 1, so index 2 reads "Sector 3". The same
        // index in the corners group gives no name.
        QTest::newRow("sector index 2") << sector << normal << 1 << sectors << 2 << "Sector 3";
        QTest::newRow("sector index 0") << sector << normal << 1 << sectors << 0 << "Sector 1";
        QTest::newRow("sector without number") << sector << normal << 1 << sectors << -1 << "";
        QTest::newRow("corner") << sector << normal << 1 << corners << 2 << "";
        QTest::newRow("finish") << int(RaceMilestoneType::trackFinish) << normal << 1 << extremities
                                << 0 << "";
        QTest::newRow("drag mark") << int(RaceMilestoneType::dragDistance) << normal << 0
                                   << int(MilestoneGroupType::distances) << -1 << "";
    }

    void names()
    {
        QFETCH(int, type);
        QFETCH(int, lapType);
        QFETCH(int, lapIndex);
        QFETCH(int, groupType);
        QFETCH(int, groupIndex);
        QFETCH(QString, name);
        RaceMilestoneInformation m;
        m.type = RaceMilestoneType(type);
        m.lapType = MilestoneLapType(lapType);
        m.lapIndex = lapIndex;
        m.groupType = MilestoneGroupType(groupType);
        m.groupIndex = groupIndex;
        // A stored name must not leak into the result, which is built from the other fields; the
        // rows expecting an empty name would fail if it did.
        m.name = QStringLiteral("ignored");
        QCOMPARE(milestoneName(m), name);
    }

    void findAndLapStarts()
    {
        // Positions in this list: 0 and 3 are lap starts, 1 and 4 sectors, 2 a corner.
        const RaceMilestoneList list = {lapStart(0), sectorStart(0),
                                        sectorStart(5, MilestoneGroupType::cornersAndStraights),
                                        lapStart(10), sectorStart(10)};
        // The number is the position where the search begins, itself included, and the result is a
        // position too. The invalid group matches any group, which is how the lap starts are found
        // here without naming theirs.
        QCOMPARE(findMilestone(list, 0, RaceMilestoneType::lapStart, MilestoneGroupType::invalid),
                 0);
        QCOMPARE(findMilestone(list, 1, RaceMilestoneType::lapStart, MilestoneGroupType::invalid),
                 3);
        QCOMPARE(findMilestone(list, 1, RaceMilestoneType::sectorStart,
                               MilestoneGroupType::cornersAndStraights),
                 2);
        QCOMPARE(
            findMilestone(list, 3, RaceMilestoneType::sectorStart, MilestoneGroupType::sectors), 4);
        // Position 5 is just past the last item, so the search ends at once with -1.
        QCOMPARE(
            findMilestone(list, 5, RaceMilestoneType::sectorStart, MilestoneGroupType::invalid),
            -1);
        QCOMPARE(
            findMilestone(list, 0, RaceMilestoneType::trackFinish, MilestoneGroupType::invalid),
            -1);

        // Here the number counts lap starts rather than list positions: 1 is the second lap start,
        // which sits at position 3. A number out of range gives a result that tests false.
        QCOMPARE(lapStartMilestone(list, 0)->startX, 0.0);
        QCOMPARE(lapStartMilestone(list, 1)->startX, 10.0);
        QVERIFY(!lapStartMilestone(list, 2));
        QVERIFY(!lapStartMilestone(list, -1));
        QVERIFY(!lapStartMilestone({}, 0));
    }

    // Laps end at the next lap start, sectors at the next start of the same group, also across
    // a lap boundary, the last of each at the end of the log; a milestone without a group ends
    // at the next of its type in any group.
    void finishing()
    {
        // Every start time is ten times the X value and every distance a hundred times, so one
        // table of ends can check all three axes.
        RaceMilestoneList list = {
            milestone(RaceMilestoneType::lapStart, MilestoneGroupType::trackExtremeties, 0, 0, 0),
            milestone(RaceMilestoneType::sectorStart, MilestoneGroupType::sectors, 1, 10, 100),
            milestone(RaceMilestoneType::sectorStart, MilestoneGroupType::cornersAndStraights, 2,
                      20, 200),
            milestone(RaceMilestoneType::sectorStart, MilestoneGroupType::invalid, 3, 30, 300),
            milestone(RaceMilestoneType::lapStart, MilestoneGroupType::trackExtremeties, 4, 40,
                      400),
            milestone(RaceMilestoneType::sectorStart, MilestoneGroupType::sectors, 5, 50, 500),
            milestone(RaceMilestoneType::trackFinish, MilestoneGroupType::trackExtremeties, 6, 60,
                      600),
        };
        finishMilestones(list, LogEnd{9, 90, 900});
        // The sector at 1 skips the corner at 2, the ungrouped start at 3 and the lap at 4, and
        // ends at 5. The corner has no successor and runs to 9, while the ungrouped start at 3
        // takes the sector at 5.
        const double ends[] = {4, 5, 9, 5, 9, 9, 9};
        for (qsizetype i = 0; i < list.size(); ++i) {
            QCOMPARE(list[i].endX, ends[i]);
            QCOMPARE(list[i].endTime, ends[i] * 10);
            QCOMPARE(list[i].endDistance, ends[i] * 100);
            // The duration comes from the times, not from X: the first lap lasts 40 - 0 = 40,
            // although its X range is only 4.
            QCOMPARE(list[i].duration, (ends[i] - list[i].startX) * 10);
        }
    }

    void lapKinds_data()
    {
        QTest::addColumn<RaceMilestoneList>("list");
        QTest::addColumn<QList<int>>("kinds");
        // Written as numbers instead of enum names, so reordering MilestoneLapType makes this test
        // fail.
        const int in = 0, out = 1, normal = 2;
        QTest::newRow("none") << RaceMilestoneList{sectorStart(0)} << QList<int>{normal};
        // A single lap start is both first and last, and being first wins: it is an out lap.
        // Sectors stay normal in every row.
        QTest::newRow("one") << RaceMilestoneList{sectorStart(0), lapStart(1)}
                             << QList<int>{normal, out};
        QTest::newRow("two") << RaceMilestoneList{lapStart(0), sectorStart(1), lapStart(2),
                                                  sectorStart(3)}
                             << QList<int>{out, normal, in, normal};
        QTest::newRow("four") << RaceMilestoneList{lapStart(0), lapStart(1), lapStart(2),
                                                   lapStart(3)}
                              << QList<int>{out, normal, normal, in};
    }

    void lapKinds()
    {
        QFETCH(RaceMilestoneList, list);
        QFETCH(QList<int>, kinds);
        assignLapKinds(list);
        QList<int> found;
        for (const RaceMilestoneInformation &m : list)
            found.append(int(m.lapType));
        QCOMPARE(found, kinds);
    }

    // Both ends count: at a lap's end both that lap and the next one hold the position; a NaN
    // bound holds nothing.
    void atX()
    {
        RaceMilestoneList list = {lapStart(0), lapStart(10), lapStart(20)};
        finishMilestones(list, LogEnd{30, 0, 0});
        // Appended after finishing, or the lap at 20 would get this NaN as its end instead of 30.
        // Its own end of 50 lies beyond 40, so the query at 40 would return it if a NaN start
        // counted as open.
        list.append(lapStart(qQNaN()));
        list.last().endX = 50;
        QCOMPARE(milestonesAtX(list, 10).size(), 2);
        QCOMPARE(milestonesAtX(list, 10)[0].startX, 0.0);
        QCOMPARE(milestonesAtX(list, 10)[1].startX, 10.0);
        QCOMPARE(milestonesAtX(list, 15).size(), 1);
        QCOMPARE(milestonesAtX(list, 30).size(), 1);
        QCOMPARE(milestonesAtX(list, 40).size(), 0);
        QCOMPARE(milestonesAtX(list, -1).size(), 0);
    }

    void debugForm()
    {
        QCOMPARE(debugText(RaceMilestoneInformation()),
                 QStringLiteral("(type=invalid lapType=normal lapIndex=-1 groupType=invalid "
                                "groupID=-1 groupIndex=-1 startX=nan endX=nan startTime=nan "
                                "endTime=nan startDistance=nan endDistance=nan)"));

        RaceMilestoneInformation m;
        m.type = RaceMilestoneType::sectorStart;
        m.lapType = MilestoneLapType::out;
        m.lapIndex = 2;
        m.groupType = MilestoneGroupType::sectors;
        m.groupIndex = 1;
        // X is written as a whole number with the fraction cut off, while times are divided by a
        // million and keep six significant digits: the same 1234567.9 becomes 1234567 and 1.23457.
        m.startX = 1234567.9;
        m.endX = 2500000;
        m.startTime = 1234567.9;
        m.endTime = 2500000;
        m.startDistance = 12.5;
        m.endDistance = 1500.25;
        m.duration = 5;
        m.name = QStringLiteral("not written");
        const QString text =
            QStringLiteral("(type=sectorStart lapType=out lapIndex=2 groupType=sectors groupID=-1 "
                           "groupIndex=1 startX=1234567 endX=2500000 startTime=1.23457 endTime=2.5 "
                           "startDistance=12.5 endDistance=1500.25)");
        QCOMPARE(debugText(m), text);
        // The stream's spacing is back afterwards; a list is written as Qt writes lists.
        QString both;
        // The fields are written without automatic spaces, so the operator must restore the
        // stream's setting; otherwise the spaces around the 1 would be missing.
        QDebug(&both) << m << 1;
        QCOMPARE(both, text + QStringLiteral(" 1 "));
        QCOMPARE(debugText(RaceMilestoneList{m, m}), QStringLiteral("QList(%1, %1)").arg(text));

        // Values without a text of their own come out as "unknown" with their number; dragDistance
        // is among them and has the value 4.
        m.type = RaceMilestoneType::dragDistance;
        m.lapType = MilestoneLapType(7);
        m.groupType = MilestoneGroupType::distances;
        QVERIFY(debugText(m).startsWith(QStringLiteral(
            "(type=unknown (4) lapType=unknown (7) lapIndex=2 groupType=distances")));
        QCOMPARE(milestoneGroupTypeText(MilestoneGroupType::trackExtremeties),
                 QStringLiteral("trackExtremeties"));
        QCOMPARE(milestoneGroupTypeText(MilestoneGroupType::beacons), QStringLiteral("beacons"));
        QCOMPARE(milestoneGroupTypeText(MilestoneGroupType::userDefined),
                 QStringLiteral("userDefined"));
        QCOMPARE(milestoneGroupTypeText(MilestoneGroupType(9)), QStringLiteral("unknown (9)"));
        QCOMPARE(raceMilestoneTypeText(RaceMilestoneType::trackFinish),
                 QStringLiteral("trackFinish"));
        QCOMPARE(milestoneLapTypeText(MilestoneLapType::in), QStringLiteral("in"));
    }

    // NaN fields never compare equal, so two milestones that both lack a value differ.
    void equality()
    {
        RaceMilestoneInformation a = lapStart(5);
        a.startTime = 1;
        // lapStart() leaves these fields NaN, and a single one left over would make even an exact
        // copy unequal.
        a.endX = a.endTime = a.duration = a.startDistance = a.endDistance = 2;
        RaceMilestoneInformation b = a;
        QCOMPARE(a, b);
        b.name = QStringLiteral("x");
        QVERIFY(!(a == b));
        // Copying again removes the difference in name, so the NaN distance is the only thing left
        // that can make the two differ.
        b = a;
        b.endDistance = qQNaN();
        a.endDistance = qQNaN();
        QVERIFY(!(a == b));

        TrackSector line;
        QVERIFY(!(line == line));
        line.first = line.last = line.middle = {0.0, 0.0, 0.0};
        QCOMPARE(line, line);
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // between macro arguments.
        QCOMPARE((SectorGroup{MilestoneGroupType::sectors, -1, {line}}),
                 (SectorGroup{MilestoneGroupType::sectors, -1, {line}}));
        QVERIFY(!(SectorGroup{MilestoneGroupType::sectors, -1, {line}} ==
                  SectorGroup{MilestoneGroupType::sectors, 2, {line}}));
    }

    void metaTypes()
    {
        // Must come before the lookups: fromName returns an invalid type for a name that nobody
        // has registered, and the comparison would fail. The names are spelled with QVector, which
        // in Qt 6 is an alias of QList.
        registerLapsMetaTypes();
        QCOMPARE(QMetaType::fromName("QVector<SectorGroup>"),
                 QMetaType::fromType<QList<SectorGroup>>());
        QCOMPARE(QMetaType::fromName("QVector<TrackSector>"),
                 QMetaType::fromType<QList<TrackSector>>());
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRaceMilestones)
#include "tst_racemilestones.moc"
