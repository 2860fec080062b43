#include "laps/splittimes.h"
#include "laps/splittimestablemodel.h"
#include "logdata/logdatatypes.h"
#include "qtutil/property.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

const double NaN = qQNaN();

// The logs presenter as the table sees it: the milestones of the reference lap's log.
class FakePresenter : public QObject
{
    Q_OBJECT
    TV_PROPERTY(RaceMilestoneList, raceMilestones)
};

// Milestones lap by lap: each lap start is followed by its sector starts; times in ms.
class Milestones
{
public:
    // A lap with its sector times (sector indices 0, 1, 2, …); a lap without sectors lasts
    // `lapMs`, one with sectors the sum of their times unless `lapMs` is given.
    Milestones &lap(const QList<double> &sectorMs = {}, double lapMs = NaN)
    {
        double total = 0;
        for (double s : sectorMs)
            total += s;
        const double length = std::isnan(lapMs) ? (sectorMs.isEmpty() ? 60000 : total) : lapMs;
        RaceMilestoneInformation start;
        start.type = RaceMilestoneType::lapStart;
        start.groupType = MilestoneGroupType::trackExtremeties;
        start.startTime = m_time * 1000;
        start.endTime = (m_time + length) * 1000;
        start.duration = length * 1000;
        list.append(start);
        for (qsizetype i = 0; i < sectorMs.size(); ++i)
            sector(int(i), sectorMs[i]);
        m_time += length;
        return *this;
    }

    // A sector start in the current lap, lasting `ms`, with any duration in µs when given.
    Milestones &sector(int index, double ms, MilestoneGroupType group = MilestoneGroupType::sectors)
    {
        RaceMilestoneInformation m;
        m.type = RaceMilestoneType::sectorStart;
        m.groupType = group;
        m.groupIndex = index;
        m.duration = ms * 1000;
        list.append(m);
        return *this;
    }

    // Out lap, the laps, in lap: the table shows only the laps between.
    static RaceMilestoneList session(const QList<QList<double>> &laps)
    {
        Milestones m;
        m.lap({5000});
        for (const QList<double> &sectors : laps)
            m.lap(sectors);
        m.lap({5000});
        return m.list;
    }

    RaceMilestoneList list;

private:
    double m_time = 0;
};

} // namespace

// The split-times table: its layout, times, best laps and the flags of its cells.
class TestSplitTimesTableModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePresenter> m_presenter;
    SplitTimesTableModel *m_model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    QVariant cell(int row, int column, int role = SplitTimesTableModel::ValueRole) const
    {
        return m_model->data(m_model->index(row, column), role);
    }

    QString text(int row, int column) const { return cell(row, column).toString(); }

    bool flag(int row, int column, int role) const { return cell(row, column, role).toBool(); }

    // The rows × columns of one role.
    QList<QList<bool>> flags(int role) const
    {
        QList<QList<bool>> all;
        for (int r = 0; r < m_model->rowCount(); ++r) {
            all.append(QList<bool>());
            for (int c = 0; c < m_model->columnCount(); ++c)
                all.last().append(flag(r, c, role));
        }
        return all;
    }

    void show(const RaceMilestoneList &milestones) { m_presenter->set_raceMilestones(milestones); }

private Q_SLOTS:
    void initTestCase() { registerLogDataMetaTypes(); }

    void init()
    {
        m_presenter = std::make_unique<FakePresenter>();
        m_model = new SplitTimesTableModel(m_presenter.get(), m_presenter.get());
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    void cleanup()
    {
        m_tester.reset();
        m_presenter.reset();
    }

    void constructed()
    {
        QCOMPARE(m_model->rowCount(), 0);
        QCOMPARE(m_model->columnCount(), 0);
        QCOMPARE(m_model->specialLapsCount(), 0);
        const QHash<int, QByteArray> roles = m_model->roleNames();
        QCOMPARE(roles.size(), 5);
        QCOMPARE(roles.value(Qt::UserRole), QByteArray("value"));
        QCOMPARE(roles.value(Qt::UserRole + 1), QByteArray("firstRollingSector"));
        QCOMPARE(roles.value(Qt::UserRole + 2), QByteArray("lastRollingSector"));
        QCOMPARE(roles.value(Qt::UserRole + 3), QByteArray("rollingSector"));
        QCOMPARE(roles.value(Qt::UserRole + 4), QByteArray("fastestSector"));
    }

    // Two lap starts or fewer leave no complete lap: the table has its headers only.
    void noCompleteLap_data()
    {
        QTest::addColumn<RaceMilestoneList>("milestones");
        QTest::newRow("none") << RaceMilestoneList();
        QTest::newRow("one lap start") << Milestones().lap({10, 20}).list;
        QTest::newRow("two lap starts") << Milestones().lap({10, 20}).lap({10}).list;
        QTest::newRow("sectors without a lap") << Milestones().sector(0, 10).sector(1, 10).list;
    }

    void noCompleteLap()
    {
        QFETCH(RaceMilestoneList, milestones);
        show(Milestones::session({{1000}}));
        QSignalSpy reset(m_model, &QAbstractItemModel::modelReset);
        show(milestones);
        QCOMPARE(reset.size(), 1);
        QCOMPARE(m_model->lapCount(), 0);
        QCOMPARE(m_model->sectorCount(), 0);
        QCOMPARE(m_model->columns(), 3);
        QCOMPARE(m_model->rows(), 2);
        QCOMPARE(m_model->totalsY(), 1);
        QCOMPARE(m_model->specialLapsX(), 1);
        QCOMPARE(m_model->specialLapsCount(), 2);
        QCOMPARE(text(0, 0), QStringLiteral("-"));
        QCOMPARE(text(1, 0), QStringLiteral("Totals"));
    }

    // One complete lap: it is the best composite and the best rolling lap; every cell of it is
    // the fastest of its sector and part of the rolling lap.
    void oneLap()
    {
        show(Milestones::session({{30000, 20500, 40250}}));
        QCOMPARE(m_model->lapCount(), 1);
        QCOMPARE(m_model->sectorCount(), 3);
        QCOMPARE(m_model->columns(), 4);
        QCOMPARE(m_model->rows(), 5);
        QCOMPARE(m_model->totalsY(), 4);
        QCOMPARE(m_model->specialLapsX(), 2);

        const QStringList header = {"-", "Lap 1", "Best\nComposite Lap", "Best\nRolling Lap"};
        for (int c = 0; c < 4; ++c)
            QCOMPARE(text(0, c), header[c]);
        const QStringList times = {"00:30.000", "00:20.500", "00:40.250"};
        for (int r = 1; r <= 3; ++r) {
            QCOMPARE(text(r, 0), QStringLiteral("Sector %1").arg(r));
            for (int c = 1; c <= 3; ++c)
                QCOMPARE(text(r, c), times[r - 1]);
        }
        QCOMPARE(text(4, 0), QStringLiteral("Totals"));
        for (int c = 1; c <= 3; ++c)
            QCOMPARE(text(4, c), QStringLiteral("01:30.750"));

        using Flags = QList<QList<bool>>;
        const QList<bool> no = {false, false, false, false};
        QCOMPARE(flags(SplitTimesTableModel::RollingSectorRole), (Flags{no,
                                                                        {false, true, false, true},
                                                                        {false, true, false, true},
                                                                        {false, true, false, true},
                                                                        no}));
        QCOMPARE(flags(SplitTimesTableModel::FastestSectorRole),
                 (Flags{no,
                        {false, true, true, false},
                        {false, true, true, false},
                        {false, true, true, false},
                        {false, true, false, false}}));
        QCOMPARE(flags(SplitTimesTableModel::FirstRollingSectorRole),
                 (Flags{no, {false, true, true, true}, no, no, no}));
        QCOMPARE(flags(SplitTimesTableModel::LastRollingSectorRole),
                 (Flags{no, no, no, {false, true, true, true}, no}));
    }

    // Laps without sector milestones show their lap time as their one sector; the best rolling
    // lap is then the fastest lap.
    void lapsWithoutSectors()
    {
        Milestones m;
        m.lap({}, 50000).lap({}, 92000).lap({}, 90500).lap({}, 91000).lap({}, 120000);
        show(m.list);
        QCOMPARE(m_model->lapCount(), 3);
        QCOMPARE(m_model->sectorCount(), 1);
        QCOMPARE(text(1, 1), QStringLiteral("01:32.000"));
        QCOMPARE(text(1, 2), QStringLiteral("01:30.500"));
        QCOMPARE(text(1, 4), QStringLiteral("01:30.500"));
        QCOMPARE(text(1, 5), QStringLiteral("01:30.500"));
        QVERIFY(flag(1, 2, SplitTimesTableModel::RollingSectorRole));
        QVERIFY(!flag(1, 1, SplitTimesTableModel::RollingSectorRole));
        QVERIFY(flag(2, 2, SplitTimesTableModel::FastestSectorRole));
        QVERIFY(!flag(2, 1, SplitTimesTableModel::FastestSectorRole));
    }

    // A lap that lacks a sector shows "-" there; the rolling windows that need the missing
    // time are skipped (counted as nothing they would be the fastest), and its total is the
    // sum of what it has.
    void missingSectors()
    {
        show(Milestones::session({{30000, 30000, 30000}, {40000, 40000}, {31000, 30000, 30000}}));
        QCOMPARE(m_model->lapCount(), 3);
        QCOMPARE(m_model->sectorCount(), 3);
        QCOMPARE(text(3, 2), QStringLiteral("-"));
        QCOMPARE(text(4, 2), QStringLiteral("01:20.000"));
        QCOMPARE(text(4, 3), QStringLiteral("01:31.000"));
        // Composite: the fastest of each sector over the laps that have it, the tie to lap 1.
        QCOMPARE(text(1, 4), QStringLiteral("00:30.000"));
        QCOMPARE(text(3, 4), QStringLiteral("00:30.000"));
        QCOMPARE(text(4, 4), QStringLiteral("01:30.000"));
        QVERIFY(flag(3, 1, SplitTimesTableModel::FastestSectorRole));
        QVERIFY(!flag(3, 3, SplitTimesTableModel::FastestSectorRole));
        // Rolling: lap 1 whole; the windows through lap 2's missing sector do not count.
        QCOMPARE(text(4, 5), QStringLiteral("01:30.000"));
        QVERIFY(flag(1, 1, SplitTimesTableModel::FirstRollingSectorRole));
        QVERIFY(flag(3, 1, SplitTimesTableModel::LastRollingSectorRole));
        QVERIFY(!flag(3, 2, SplitTimesTableModel::RollingSectorRole));
        // The fastest lap by total is lap 2, which has fewer sectors.
        QVERIFY(flag(4, 2, SplitTimesTableModel::FastestSectorRole));
    }

    // A rolling lap that starts in the middle of a lap: A's sectors 2 and 3 with B's sector 1.
    void rollingAcrossALapBoundary()
    {
        show(Milestones::session({{30000, 20000, 20000}, {10000, 30000, 30000}}));
        QCOMPARE(m_model->lapCount(), 2);
        // The rolling column in sector order: B's sector 1, A's sectors 2 and 3.
        QCOMPARE(text(1, 4), QStringLiteral("00:10.000"));
        QCOMPARE(text(2, 4), QStringLiteral("00:20.000"));
        QCOMPARE(text(3, 4), QStringLiteral("00:20.000"));
        QCOMPARE(text(4, 4), QStringLiteral("00:50.000"));
        using Flags = QList<QList<bool>>;
        const QList<bool> no = {false, false, false, false, false};
        QCOMPARE(flags(SplitTimesTableModel::RollingSectorRole),
                 (Flags{no,
                        {false, false, true, false, true},
                        {false, true, false, false, true},
                        {false, true, false, false, true},
                        no}));
        QCOMPARE(flags(SplitTimesTableModel::FirstRollingSectorRole),
                 (Flags{no, no, {false, true, false, true, true}, no, no}));
        QCOMPARE(flags(SplitTimesTableModel::LastRollingSectorRole),
                 (Flags{no, {false, false, true, true, true}, no, no, no}));
    }

    // Ties go to the earlier lap and the earlier window.
    void ties()
    {
        show(Milestones::session({{20000, 30000}, {30000, 20000}, {25000, 25000}}));
        // Lap totals tie at 50 s: the first lap is the fastest.
        QVERIFY(flag(3, 1, SplitTimesTableModel::FastestSectorRole));
        QVERIFY(!flag(3, 2, SplitTimesTableModel::FastestSectorRole));
        QVERIFY(!flag(3, 3, SplitTimesTableModel::FastestSectorRole));
        // Windows: lap 1 (50), 1→2 (60), lap 2 (50), 2→3 (45), lap 3 (50): 2→3 wins.
        QCOMPARE(text(3, 5), QStringLiteral("00:45.000"));
        QVERIFY(flag(2, 2, SplitTimesTableModel::FirstRollingSectorRole));

        show(Milestones::session({{20000, 20000}, {20000, 20000}}));
        // Equal windows everywhere: the first one, lap 1 whole.
        QVERIFY(flag(1, 1, SplitTimesTableModel::FirstRollingSectorRole));
        QVERIFY(flag(2, 1, SplitTimesTableModel::LastRollingSectorRole));
        QVERIFY(!flag(2, 2, SplitTimesTableModel::RollingSectorRole));
        // Equal sector times: the earlier lap is the fastest for the sector.
        QVERIFY(flag(1, 1, SplitTimesTableModel::FastestSectorRole));
        QVERIFY(!flag(1, 2, SplitTimesTableModel::FastestSectorRole));
    }

    // Times as milliseconds cut from the microseconds, an hour and more with its hours, and
    // durations that are not times as "-".
    void durations_data()
    {
        QTest::addColumn<double>("microseconds");
        QTest::addColumn<QString>("shown");
        QTest::newRow("12.3456 ms") << 12345.6 << "00:00.012";
        QTest::newRow("59:59.999") << 3599999e3 << "59:59.999";
        QTest::newRow("1 h 2 min 3.456 s") << 3723456e3 << "1:02:03.456";
        QTest::newRow("25 h") << 90000e6 << "25:00:00.000";
        QTest::newRow("zero") << 0.0 << "00:00.000";
        QTest::newRow("NaN") << NaN << "-";
        QTest::newRow("infinite") << qInf() << "-";
        QTest::newRow("negative") << -5e6 << "-";
        QTest::newRow("beyond 64 bits") << 1e25 << "-";
    }

    void durations()
    {
        QFETCH(double, microseconds);
        QFETCH(QString, shown);
        Milestones m;
        m.lap({}).lap({}).sector(0, 0).lap({});
        m.list[2].duration = microseconds;
        show(m.list);
        QCOMPARE(m_model->sectorCount(), 1);
        QCOMPARE(text(1, 1), shown);
        QCOMPARE(text(2, 1), shown);
        // A missing time is never the best one.
        QCOMPARE(flag(1, 2, SplitTimesTableModel::FastestSectorRole), true);
        QCOMPARE(text(1, 2), shown);
        QCOMPARE(flag(2, 1, SplitTimesTableModel::FastestSectorRole), shown != "-");
    }

    // A lap's total is its sectors' sum cut to milliseconds once, so it reads as the lap time
    // does in the explorer and the lap matrix: cutting each sector first would lose up to a
    // millisecond a sector. The composite and rolling laps add up the same way.
    void totalsCutOnce()
    {
        // Sector times 36.7316, 32.0945 and 36.6384 s: shown 36.731, 32.094 and 36.638; the lap
        // is 105.4645 s.
        show(Milestones::session({{36731.6, 32094.5, 36638.4}, {36731.6, 32094.5, 36638.4}}));
        QCOMPARE(text(1, 1), QStringLiteral("00:36.731"));
        QCOMPARE(text(4, 1), QStringLiteral("01:45.464"));
        QCOMPARE(text(4, 3), QStringLiteral("01:45.464"));
        QCOMPARE(text(4, 4), QStringLiteral("01:45.464"));
    }

    // A lap over 24 hours is still a valid, comparable time; the best total starts at infinity.
    void longLaps()
    {
        Milestones m;
        m.lap().lap({}, 25 * 3600e3).lap({}, 24 * 3600e3).lap();
        show(m.list);
        QCOMPARE(text(1, 1), QStringLiteral("25:00:00.000"));
        QCOMPARE(text(1, 2), QStringLiteral("24:00:00.000"));
        QVERIFY(flag(2, 2, SplitTimesTableModel::FastestSectorRole));
        QCOMPARE(text(1, 3), QStringLiteral("24:00:00.000"));
    }

    // Sector starts that do not fit are left out: repeated or falling indices, other groups,
    // sectors before the first lap start.
    void sectorsThatDoNotFit()
    {
        Milestones m;
        m.sector(0, 1000);
        m.lap({5000});
        m.lap();
        m.sector(0, 10000).sector(1, 11000).sector(1, 99000).sector(2, 12000).sector(0, 99000);
        m.sector(3, 99000, MilestoneGroupType::cornersAndStraights);
        m.lap({}).sector(0, 20000).sector(2, 21000);
        m.lap({5000});
        show(m.list);
        QCOMPARE(m_model->lapCount(), 2);
        QCOMPARE(m_model->sectorCount(), 3);
        QCOMPARE(text(1, 1), QStringLiteral("00:10.000"));
        QCOMPARE(text(2, 1), QStringLiteral("00:11.000"));
        QCOMPARE(text(3, 1), QStringLiteral("00:12.000"));
        // Indices 0 and 2: two sectors, shown in rows 1 and 2.
        QCOMPARE(text(1, 2), QStringLiteral("00:20.000"));
        QCOMPARE(text(2, 2), QStringLiteral("00:21.000"));
        QCOMPARE(text(3, 2), QStringLiteral("-"));
    }

    // Other roles have no data; cells outside the layout's regions read "-" and no flag.
    void otherRoles()
    {
        show(Milestones::session({{10000}}));
        QVERIFY(!cell(1, 1, Qt::DisplayRole).isValid());
        QVERIFY(!cell(1, 1, SplitTimesTableModel::FastestSectorRole + 1).isValid());
        QVERIFY(!m_model->data(QModelIndex(), SplitTimesTableModel::ValueRole).isValid());
        QCOMPARE(cell(0, 0, SplitTimesTableModel::FastestSectorRole).toBool(), false);
        QCOMPARE(cell(0, 1, SplitTimesTableModel::RollingSectorRole).userType(), QMetaType::Bool);
        QCOMPARE(m_model->rowCount(m_model->index(0, 0)), 0);
    }

    // Each count is announced only when it changes, inside the reset.
    void propertySignals()
    {
        QSignalSpy laps(m_model, &SplitTimesTableModel::lapCountChanged);
        QSignalSpy sectors(m_model, &SplitTimesTableModel::sectorCountChanged);
        QSignalSpy specials(m_model, &SplitTimesTableModel::specialLapsCountChanged);
        show(Milestones::session({{1000, 2000}}));
        QCOMPARE(laps.size(), 1);
        QCOMPARE(sectors.size(), 1);
        QCOMPARE(specials.size(), 1);
        show(Milestones::session({{1500, 2000}}));
        QCOMPARE(laps.size(), 1);
        QCOMPARE(sectors.size(), 1);
        show(Milestones::session({{1500, 2000}, {1, 2}}));
        QCOMPARE(laps.size(), 2);
        QCOMPARE(laps.last().at(0).toInt(), 2);
        QCOMPARE(specials.size(), 1);
    }

    // Without a presenter the table rebuilds from no milestones; QML can make one.
    void withoutPresenter()
    {
        SplitTimesTableModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        model.recomputeLapTimes();
        QCOMPARE(model.lapCount(), 0);
        QCOMPARE(model.rowCount(), 2);

        registerSplitTimesTableModel();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import Torvak 1.0\nSplitTimesTableModel {}", QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QVERIFY(qobject_cast<SplitTimesTableModel *>(object.get()));
        QCOMPARE(object->property("rows").toInt(), 0);
    }

    void formatting()
    {
        QCOMPARE(SplitTimes::format(std::nullopt), QStringLiteral("-"));
        QCOMPARE(SplitTimes::format(61'001'999), QStringLiteral("01:01.001"));
        QCOMPARE(SplitTimes::format(3'600'000'000), QStringLiteral("1:00:00.000"));
        QCOMPARE(SplitTimes::sum({}), SplitTimes::Duration(0));
        QCOMPARE(SplitTimes::sum({1, std::nullopt, 2}), SplitTimes::Duration());
        QCOMPARE(SplitTimes::sum({std::numeric_limits<qint64>::max(), 1}), SplitTimes::Duration());
    }
};

QTEST_MAIN(TestSplitTimesTableModel)
#include "tst_splittimestablemodel.moc"
