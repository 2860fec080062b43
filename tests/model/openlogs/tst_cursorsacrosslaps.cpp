#include "laps/beaconmilestones.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"
#include "openlogs/openlogstypes.h"
#include "support/logfixtures.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr double second = 1e6;
constexpr quint32 ramp = 0x0101;

// A log whose channel reads ten times the log's time in seconds, sampled every 100 ms from 0 s
// to 100 s, with lap beacons at the given seconds: every value at a cursor is known by hand.
QList<LogMessage> rampWithLapBeacons(const QList<double> &beaconSeconds)
{
    QList<LogMessage> beacons;
    for (double s : beaconSeconds)
        beacons.append(LogMessage(s * second, BeaconMilestones::lapBeaconId, 1));
    return LogFixtures::merged({LogFixtures::series(ramp, 0, 0.1 * second, 1001), beacons});
}

} // namespace

// What the open-logs model publishes at the cursors, with the real lap aggregators over two
// small logs with laps: the values of every displayed lap at both cursors and the neighbouring
// samples the cursor steps to, against values worked out by hand.
class TestCursorsAcrossLaps : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Lap 1 of the first log runs from 10 s to 40 s and lap 2 from 40 s; the second log's lap 1
    // from 20 s.
    QString m_first;
    QString m_second;
    LVChannelManager *m_channels = nullptr;
    LogsDataModel *m_model = nullptr;
    QList<CursorInformation> m_records;
    ChannelIDToLapIDToMultipleCursorsLogYValues m_measurements;

    // Lets the model's cursor timer and deferred work run.
    static void settle() { QTest::qWait(120); }

    QList<double> valuesAt(const LapIdentifier &lap) const
    {
        return m_measurements.value(TorvakId(ramp)).value(lap);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerOpenLogsMetaTypes();
        m_first = m_dir.filePath(QStringLiteral("first.qlo"));
        m_second = m_dir.filePath(QStringLiteral("second.qlo"));
        QVERIFY(LogFixtures::writeDeviceLog(m_first, rampWithLapBeacons({10, 40, 70})));
        QVERIFY(LogFixtures::writeDeviceLog(m_second, rampWithLapBeacons({20, 50, 80})));
    }

    void init()
    {
        m_channels = new LVChannelManager;
        m_model = new LogsDataModel(nullptr, m_channels, nullptr);
        connect(m_model, &LogsDataModel::cursorMeasurementsUpdate, this,
                [this](const QList<CursorInformation> &records,
                       const ChannelIDToLapIDToMultipleCursorsLogYValues &measurements) {
                    m_records = records;
                    m_measurements = measurements;
                });
        m_model->set_normalFidelityIds({TorvakId(ramp)});
        m_model->openFile(m_first);
        settle();
        QCOMPARE(m_model->referenceLapID(), (LapIdentifier{m_first, 1}));
    }

    void cleanup()
    {
        delete m_model;
        delete m_channels;
        m_records.clear();
        m_measurements.clear();
    }

    // A lap shown after the cursors were placed, as an overlay or as the new reference, is
    // measured where the cursors are, like every lap shown before it; the cursors stay.
    void lapShownLaterAtTheCursors_data()
    {
        QTest::addColumn<bool>("fromTheSecondLog");
        QTest::addColumn<int>("lapIndex");
        QTest::addColumn<bool>("asReference");
        QTest::addColumn<double>("atPrimary");
        QTest::addColumn<double>("atSecondary");
        QTest::newRow("overlay, same log") << false << 2 << false << 450.5 << 475.0;
        QTest::newRow("overlay, log opened since") << true << 1 << false << 250.5 << 275.0;
        QTest::newRow("reference, same log") << false << 2 << true << 450.5 << 475.0;
        QTest::newRow("reference, log opened since") << true << 1 << true << 250.5 << 275.0;
    }

    void lapShownLaterAtTheCursors()
    {
        QFETCH(bool, fromTheSecondLog);
        QFETCH(int, lapIndex);
        QFETCH(bool, asReference);
        QFETCH(double, atPrimary);
        QFETCH(double, atSecondary);
        m_model->setNewCursorPosition(0, 5.05 * second);
        m_model->setNewCursorPosition(1, 7.5 * second);
        settle();
        QCOMPARE(valuesAt({m_first, 1}), (QList<double>{150.5, 175.0}));

        if (fromTheSecondLog) {
            m_model->openFile(m_second);
            settle();
        }
        const LapIdentifier lap{fromTheSecondLog ? m_second : m_first, lapIndex};
        if (asReference)
            m_model->changeLapReference(lap);
        else
            m_model->changeLapSelection(lap, 1);
        settle();
        if (!asReference)
            QCOMPARE(valuesAt({m_first, 1}), (QList<double>{150.5, 175.0}));
        QCOMPARE(valuesAt(lap), (QList<double>{atPrimary, atSecondary}));
        QCOMPARE(m_records.size(), 2);
        QCOMPARE(m_records.at(0).position, 5.05 * second);
        QCOMPARE(m_records.at(1).position, 7.5 * second);
    }

    // The samples before and after the primary cursor are where the cursor goes to step onto
    // them: on the axis the cursor is on, the lap's offset included.
    void neighbouringSamplesOnTheCursorAxis()
    {
        m_model->setNewCursorPosition(0, 5.05 * second);
        settle();
        QCOMPARE(m_records.size(), 2);
        QCOMPARE(m_records.at(0).position, 5.05 * second);
        QCOMPARE(m_records.at(0).previousPointX, 5.0 * second);
        QCOMPARE(m_records.at(0).nextPointX, 5.1 * second);

        m_model->setNewCursorPosition(0, m_records.at(0).nextPointX);
        settle();
        QCOMPARE(valuesAt({m_first, 1}).value(0), 151.0);
    }
};

QTEST_GUILESS_MAIN(TestCursorsAcrossLaps)
#include "tst_cursorsacrosslaps.moc"
