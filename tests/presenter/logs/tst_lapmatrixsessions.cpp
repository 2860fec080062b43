#include "lapmatrix/lapmatrixmodel.h"
#include "lapmatrix/lapmatrixpresenter.h"
#include "logs/logsdatapresenter.h"
#include "openlogs/logsdatamodel.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"

#include "../lapmatrix/fakelapmatrixsources.h"
#include "support/fullsortstatistics.h"
#include "support/logfixtures.h"
#include "support/modelthreadsession.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

constexpr int firstSeed = 21;
constexpr int sessionSeconds = 600;

// One step of what the user does to the laps on display: a log (0 or 1) and its lap.
struct LapStep
{
    enum Kind { Reference, Overlay, Offset, Axis, CloseFirstLog };
    Kind kind;
    int log = 0;
    int lap = 0;
    // The overlay's marker, or the lap's offset in the axis' unit.
    double value = 0;
};

} // namespace

Q_DECLARE_METATYPE(QList<LapStep>)

// The lap matrix over the real open-logs model on a model worker thread, on two generated
// sessions whose records and lap beacons the generator gives: each flying lap's cell holds the
// statistics of the samples logged from one lap beacon to the next, whichever log the lap is
// of, wherever its laps are overlaid or moved, and after a log is closed.
class TestLapMatrixSessions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_paths[2];
    SessionSummary m_sessions[2];
    const QList<TorvakId> m_channels{TorvakId(SessionChannels::DriveSpeed),
                                     TorvakId(SessionChannels::CoolantTemperature)};
    // Per log, per flying lap (lap index 1 on), per channel: the values the log holds.
    QList<QList<QList<double>>> m_lapValues[2];
    // Per log, the out-lap and the in-lap, per channel.
    QList<QList<QList<double>>> m_outInValues[2];
    ModelThreadSession m_session{3, 150};
    FakeLapMatrixPane m_pane;
    LapMatrixPresenter *m_matrix = nullptr;

    // The values of the channels between consecutive lap beacons, as the log stores them.
    void collectLapValues(int log)
    {
        SessionOptions options;
        options.seed = quint32(firstSeed + log);
        options.durationSeconds = sessionSeconds;
        options.baseRateHz = 20;
        QList<LogMessage> records;
        SessionSimulator(options).run([&](const LogMessage &m) {
            uchar record[LogMessage::recordSize];
            if (m.serialize(record, LogMessage::recordSize))
                records.append(LogMessage(record));
            return true;
        });
        QList<double> beacons;
        for (const LogMessage &m : std::as_const(m_sessions[log].beacons)) {
            if (m.id() == SessionChannels::LapBeacon)
                beacons.append(m.time());
        }
        QCOMPARE(beacons.size(), m_sessions[log].lapTimesSeconds.size() + 1);
        for (qsizetype k = 1; k < beacons.size(); ++k) {
            QList<QList<double>> lap(m_channels.size());
            for (const LogMessage &m : std::as_const(records)) {
                const qsizetype channel = m_channels.indexOf(TorvakId(m.id()));
                if (channel >= 0 && m.time() >= beacons[k - 1] && m.time() <= beacons[k])
                    lap[channel].append(m.value());
            }
            m_lapValues[log].append(lap);
        }
        // The out-lap, from the log's start to the first beacon, and the in-lap, from the last
        // beacon to the log's end.
        for (int end = 0; end < 2; ++end) {
            QList<QList<double>> lap(m_channels.size());
            for (const LogMessage &m : std::as_const(records)) {
                const qsizetype channel = m_channels.indexOf(TorvakId(m.id()));
                if (channel >= 0 &&
                    (end == 0 ? m.time() <= beacons.first() : m.time() >= beacons.last()))
                    lap[channel].append(m.value());
            }
            m_outInValues[log].append(lap);
        }
    }

    int logOf(const QString &path) const { return path == m_paths[0] ? 0 : 1; }
    LapIdentifier lapOf(int log, int lap) const { return LapIdentifier{m_paths[log], lap}; }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerOpenLogsMetaTypes();
        QVERIFY(LogFixtures::writeSessions(m_dir.path(), firstSeed, sessionSeconds, 2, m_paths,
                                           m_sessions));
        for (int log = 0; log < 2; ++log)
            collectLapValues(log);
        m_session.start();
        for (TorvakId channel : m_channels) {
            PlotChannelSettings settings;
            settings.channelID = channel;
            m_pane.settings.append(settings);
        }
        m_matrix = new LapMatrixPresenter(&m_pane);
        m_matrix->setDataSource(m_session.presenter->lapMatrixDataSource());
    }

    void cleanupTestCase()
    {
        delete m_matrix;
        if (m_session.model)
            m_session.stop();
    }

    void cellsAgainstTheBeacons_data()
    {
        using S = LapStep;
        QTest::addColumn<QList<LapStep>>("steps");
        // The logs whose laps the table shows at the end.
        QTest::addColumn<QList<int>>("shownLogs");
        QTest::newRow("first log's reference") << QList<LapStep>{} << QList<int>{0};
        // The second overlay marker without the first: the overlaid log is on display all the
        // same.
        QTest::newRow("a lap of the second log as second overlay")
            << QList<LapStep>{{S::Overlay, 1, 2, 2}, {S::Offset, 1, 2, 1.5}} << QList<int>{0, 1};
        QTest::newRow("reference in the second log, a moved lap of the first")
            << QList<LapStep>{{S::Reference, 1, 2}, {S::Overlay, 0, 1, 1}, {S::Offset, 0, 1, 2.5}}
            << QList<int>{0, 1};
        // The second log's lap 3 takes its base model; lap 1, added after it, comes before it
        // in the log's models.
        QTest::newRow("two laps of the second log, both moved")
            << QList<LapStep>{{S::Reference, 1, 3},
                              {S::Overlay, 1, 1, 1},
                              {S::Offset, 1, 1, 4.0},
                              {S::Offset, 1, 3, -1.5}}
            << QList<int>{1};
        QTest::newRow("two laps of the second log, both moved, distance axis")
            << QList<LapStep>{{S::Axis, 0, 0, SettingsPresenter::Distance},
                              {S::Reference, 1, 3},
                              {S::Overlay, 1, 1, 1},
                              {S::Offset, 1, 1, 120},
                              {S::Offset, 1, 3, -40}}
            << QList<int>{1};
        QTest::newRow("laps of both logs, the first log closed")
            << QList<LapStep>{{S::Reference, 1, 3},   {S::Overlay, 0, 2, 1},
                              {S::Overlay, 1, 1, 2},  {S::Offset, 1, 1, 3.0},
                              {S::Offset, 1, 3, 1.0}, {S::Offset, 0, 2, -2.0},
                              {S::CloseFirstLog}}
            << QList<int>{1};
        QTest::newRow("the reference lap's overlay removed")
            << QList<LapStep>{{S::Reference, 1, 3},   {S::Overlay, 1, 1, 1}, {S::Offset, 1, 1, 4.0},
                              {S::Offset, 1, 3, 2.0}, {S::Reference, 0, 1},  {S::Overlay, 1, 3, 1}}
            << QList<int>{0, 1};
    }
    void cellsAgainstTheBeacons()
    {
        QFETCH(QList<LapStep>, steps);
        QFETCH(QList<int>, shownLogs);
        m_session.callModel("closeAll");
        m_session.callModel("switchXAxisMode",
                            Q_ARG(SettingsPresenter::XAxisMode, SettingsPresenter::Time));
        m_session.presenter->set_fullFidelityIds(m_channels);
        for (const QString &path : m_paths) {
            m_session.presenter->openFile(path);
            m_session.exchange();
        }
        const auto atEnd = qScopeGuard([this] {
            m_session.callModel("closeAll");
            m_session.callModel("switchXAxisMode",
                                Q_ARG(SettingsPresenter::XAxisMode, SettingsPresenter::Time));
        });
        for (const LapStep &step : std::as_const(steps)) {
            const LapIdentifier lap = lapOf(step.log, step.lap);
            switch (step.kind) {
            case LapStep::Reference:
                m_session.callModel("changeLapReference", Q_ARG(LapIdentifier, lap));
                break;
            case LapStep::Overlay:
                m_session.callModel("changeLapSelection", Q_ARG(LapIdentifier, lap),
                                    Q_ARG(int, int(step.value)));
                break;
            case LapStep::Offset:
                m_session.callModel("changeLapOffset", Q_ARG(LapIdentifier, lap),
                                    Q_ARG(double, step.value));
                break;
            case LapStep::Axis:
                m_session.callModel("switchXAxisMode",
                                    Q_ARG(SettingsPresenter::XAxisMode,
                                          SettingsPresenter::XAxisMode(int(step.value))));
                break;
            case LapStep::CloseFirstLog:
                m_session.callModel("closeFile", Q_ARG(QString, m_paths[0]));
                break;
            }
        }
        // The channels asked again: the table answers for the laps as they are now.
        Q_EMIT m_pane.channelSettingsChanged();
        m_session.exchange();
        QVERIFY(!m_matrix->isLoading());

        const auto close = [](double a, double b) {
            return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
        };
        QList<int> compared[2];
        for (const LapMatrixRow &row : m_matrix->tableModel()->rows()) {
            const int log = logOf(row.lapId.path);
            QVERIFY2(shownLogs.contains(log), qPrintable(row.lapId.path));
            const int flying = row.lapId.lapIndex - 1;
            if (flying < 0 || flying >= m_lapValues[log].size())
                continue;
            compared[log].append(row.lapId.lapIndex);
            QCOMPARE(row.cells.size(), m_channels.size());
            for (qsizetype j = 0; j < m_channels.size(); ++j) {
                const LapMatrixCellStats &got = row.cells[j];
                const LapMatrixCellStats want = fullSortStatistics(m_lapValues[log][flying][j]);
                const QByteArray where =
                    QStringLiteral("%1 lap %2 channel %3: %4 samples min %5 max %6 mean %7, "
                                   "driven %8 samples min %9 max %10 mean %11")
                        .arg(QFileInfo(row.lapId.path).fileName())
                        .arg(row.lapId.lapIndex)
                        .arg(j)
                        .arg(got.population)
                        .arg(got.min)
                        .arg(got.max)
                        .arg(got.mean)
                        .arg(want.population)
                        .arg(want.min)
                        .arg(want.max)
                        .arg(want.mean)
                        .toUtf8();
                QVERIFY2(want.population > 0, where.constData());
                QVERIFY2(got.population == want.population, where.constData());
                QVERIFY2(got.min == want.min && got.max == want.max, where.constData());
                QVERIFY2(got.median == want.median, where.constData());
                QVERIFY2(got.q1 == want.q1 && got.q3 == want.q3, where.constData());
                QVERIFY2(close(got.mean, want.mean), where.constData());
                QVERIFY2(close(got.stddev, want.stddev), where.constData());
            }
        }
        for (int log : std::as_const(shownLogs))
            QCOMPARE(compared[log].size(), m_lapValues[log].size());
    }

    // The pane's channels change while the model thread has not yet answered for the old ones:
    // the table shows the new columns, each over its own samples, also a channel the logs first
    // held at full fidelity only when it was added (read from the log, not from the open's
    // sweep), and a column of a channel the logs do not have stays empty in every row.
    void channelsChangedWhileAsking()
    {
        const TorvakId speed = m_channels[0];
        const TorvakId coolant = m_channels[1];
        const TorvakId absent(SessionChannels::FirstExtra + 7);
        m_session.callModel("closeAll");
        m_session.presenter->set_fullFidelityIds({speed});
        for (const QString &path : m_paths) {
            m_session.presenter->openFile(path);
            m_session.exchange();
        }
        m_session.callModel("changeLapSelection", Q_ARG(LapIdentifier, lapOf(1, 2)), Q_ARG(int, 1));
        const QList<PlotChannelSettings> before = m_pane.settings;
        const auto atEnd = qScopeGuard([&] {
            m_pane.settings = before;
            m_session.callModel("closeAll");
            m_session.presenter->set_fullFidelityIds(m_channels);
        });
        Q_EMIT m_pane.channelSettingsChanged();
        m_session.exchange();
        QVERIFY(!m_matrix->isLoading());
        const int answered = m_matrix->generation();

        // A request for the pane as it is goes out; before it is answered, the pane becomes
        // coolant, a channel no log holds, and speed, and the logs load coolant in full.
        Q_EMIT m_pane.channelSettingsChanged();
        m_pane.settings.clear();
        for (TorvakId channel : {coolant, absent, speed}) {
            PlotChannelSettings settings;
            settings.channelID = channel;
            m_pane.settings.append(settings);
        }
        m_session.presenter->set_fullFidelityIds({speed, coolant});
        Q_EMIT m_pane.channelSettingsChanged();
        m_session.exchange();
        QVERIFY(!m_matrix->isLoading());
        QCOMPARE(m_matrix->generation(), answered + 2);

        const int column[] = {1, -1, 0}; // of m_channels, per pane column
        QList<int> compared[2];
        for (const LapMatrixRow &row : m_matrix->tableModel()->rows()) {
            const int log = logOf(row.lapId.path);
            QCOMPARE(row.cells.size(), 3);
            QCOMPARE(row.cells[1].population, 0);
            QVERIFY(std::isnan(row.cells[1].mean));
            const int flying = row.lapId.lapIndex - 1;
            const QList<QList<double>> *driven = nullptr;
            if (flying < 0)
                driven = &m_outInValues[log][0];
            else if (flying < m_lapValues[log].size())
                driven = &m_lapValues[log][flying];
            else if (flying == m_lapValues[log].size())
                driven = &m_outInValues[log][1];
            else
                continue;
            compared[log].append(row.lapId.lapIndex);
            for (int u : {0, 2}) {
                const LapMatrixCellStats &got = row.cells[u];
                const LapMatrixCellStats want = fullSortStatistics(driven->at(column[u]));
                const QByteArray where = QStringLiteral("log %1 lap %2 column %3: %4 samples, "
                                                        "driven %5")
                                             .arg(log)
                                             .arg(row.lapId.lapIndex)
                                             .arg(u)
                                             .arg(got.population)
                                             .arg(want.population)
                                             .toUtf8();
                QVERIFY2(got.population == want.population, where.constData());
                QVERIFY2(got.min == want.min && got.max == want.max, where.constData());
                QVERIFY2(got.median == want.median, where.constData());
            }
        }
        for (int log = 0; log < 2; ++log)
            QCOMPARE(compared[log].size(), m_lapValues[log].size() + 2);
    }
};

QTEST_MAIN(TestLapMatrixSessions)
#include "tst_lapmatrixsessions.moc"
