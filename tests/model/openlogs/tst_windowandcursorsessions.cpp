#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"

#include "support/logfixtures.h"
#include "support/modelworker.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

constexpr double second = 1e6;

} // namespace

// The visible window and the cursors as the plots and the cursor pane see them, with the model
// on a worker thread and the real aggregators over generated sessions: where a window or a
// cursor lands, and where they go when the X axis changes between time and distance.
class TestWindowAndCursorSessions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_paths[2];
    SessionSummary m_sessions[2];
    ModelWorker m_worker;
    LVChannelManager *m_channels = nullptr;
    LogsDataModel *m_model = nullptr;
    QObject *m_listener = nullptr;

    // What the views last received; written on the worker inside a call, read after it.
    LogXValue m_leftBoundary = qQNaN();
    LogXValue m_rightBoundary = qQNaN();
    LogXValue m_visibleLeft = qQNaN();
    LogXValue m_visibleRight = qQNaN();
    SettingsPresenter::XAxisMode m_axis = SettingsPresenter::Time;
    QList<CursorInformation> m_cursors;
    ChannelIDToLapIDToMultipleCursorsLogYValues m_atCursors;
    int m_cursorAnswers = 0;

    template <typename... Args> void call(const char *slot, Args... args)
    {
        bool invoked = false;
        m_worker.call([&] {
            invoked = QMetaObject::invokeMethod(m_model, slot, Qt::DirectConnection, args...);
            const QDeadlineTimer deadline(120);
            while (!deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        });
        QVERIFY2(invoked, slot);
    }

    void placeCursors(LogXValue primary, LogXValue secondary)
    {
        call("setNewCursorPosition", Q_ARG(int, 0), Q_ARG(LogXValue, primary));
        call("setNewCursorPosition", Q_ARG(int, 1), Q_ARG(LogXValue, secondary));
    }

    // The start-up switch, or the setting's change while the application runs.
    void switchAxis(SettingsPresenter::XAxisMode mode, const char *slot = "switchXAxisMode")
    {
        call(slot, Q_ARG(SettingsPresenter::XAxisMode, mode));
    }

    double speedAtCursor(const LapIdentifier &lap, int cursor) const
    {
        return m_atCursors.value(TorvakId(SessionChannels::DriveSpeed))
            .value(lap)
            .value(cursor, qQNaN());
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerOpenLogsMetaTypes();
        QVERIFY(LogFixtures::writeSessions(m_dir.path(), 11, 600, 2, m_paths, m_sessions));
        m_worker.start();
    }

    void init()
    {
        m_worker.call([this] {
            m_channels = new LVChannelManager;
            m_model = new LogsDataModel(nullptr, m_channels, nullptr);
            m_listener = new QObject;
            const auto q = Qt::DirectConnection;
            using M = LogsDataModel;
            connect(
                m_model, &M::coordinateSystemChanged, m_listener,
                [this](LogXValue leftBoundary, LogXValue rightBoundary, LogXValue left,
                       LogXValue right, const QList<LogXValue> &, double, const QString &,
                       SettingsPresenter::XAxisMode mode) {
                    m_leftBoundary = leftBoundary;
                    m_rightBoundary = rightBoundary;
                    m_visibleLeft = left;
                    m_visibleRight = right;
                    m_axis = mode;
                },
                q);
            connect(
                m_model, &M::lapsBarsChanged, m_listener,
                [this](const LapIdentifier &, const ChannelIDToBars &, const ChannelIDToBars &,
                       LogXValue, LogXValue, LogXValue left, LogXValue right) {
                    m_visibleLeft = left;
                    m_visibleRight = right;
                },
                q);
            connect(
                m_model, &M::cursorMeasurementsUpdate, m_listener,
                [this](const QList<CursorInformation> &cursors,
                       const ChannelIDToLapIDToMultipleCursorsLogYValues &values) {
                    m_cursors = cursors;
                    m_atCursors = values;
                    ++m_cursorAnswers;
                },
                q);
        });
        call("set_normalFidelityIds",
             Q_ARG(QList<TorvakId>, (QList<TorvakId>{TorvakId(SessionChannels::DriveSpeed)})));
        call("openFile", Q_ARG(QString, m_paths[0]));
        QCOMPARE(m_model->referenceLapID(), (LapIdentifier{m_paths[0], 1}));
    }

    void cleanup()
    {
        m_worker.call([this] {
            delete m_listener;
            delete m_model;
            delete m_channels;
        });
        m_cursors.clear();
        m_atCursors.clear();
        m_cursorAnswers = 0;
        m_axis = SettingsPresenter::Time;
    }

    void cleanupTestCase() { m_worker.stop(); }

    // A zoomed window and both cursors across a switch to distance and back: the cursors stay
    // on the same places of the track, the window shows the same stretch, the values read at
    // the cursors are those of the same samples, and the way back puts everything where it was.
    // An overlaid lap of the other log, shifted, is along for the ride.
    void axisSwitchKeepsPlaces_data()
    {
        QTest::addColumn<bool>("overlay");
        QTest::addColumn<QByteArray>("slot");
        for (const QByteArray slot : {"switchXAxisMode", "set_xAxisMode"}) {
            QTest::addRow("reference alone, %s", slot.constData()) << false << slot;
            QTest::addRow("with a shifted overlay, %s", slot.constData()) << true << slot;
        }
    }
    void axisSwitchKeepsPlaces()
    {
        QFETCH(bool, overlay);
        QFETCH(QByteArray, slot);
        const LapIdentifier reference{m_paths[0], 1};
        if (overlay) {
            call("openFile", Q_ARG(QString, m_paths[1]));
            const LapIdentifier other{m_paths[1], 2};
            call("changeLapSelection", Q_ARG(LapIdentifier, other), Q_ARG(int, 1));
            call("changeLapOffset", Q_ARG(LapIdentifier, other), Q_ARG(double, 1.5));
        }
        const double lapSeconds = m_sessions[0].lapTimesSeconds.value(0);
        QVERIFY(lapSeconds > 40);
        const LogXValue left = 10 * second;
        const LogXValue right = 30 * second;
        call("selectDataInterval", Q_ARG(LogXValue, left), Q_ARG(LogXValue, right),
             Q_ARG(uint, 1000));
        QCOMPARE(m_visibleLeft, left);
        QCOMPARE(m_visibleRight, right);
        // The cursors on the window's ends: where they go, the window must go too.
        placeCursors(left, right);
        QCOMPARE(m_cursors.size(), 2);
        QCOMPARE(m_cursors[0].position, left);
        QCOMPARE(m_cursors[1].position, right);
        const CursorInformation before[2] = {m_cursors[0], m_cursors[1]};
        const double speeds[2] = {speedAtCursor(reference, 0), speedAtCursor(reference, 1)};
        QVERIFY(std::isfinite(speeds[0]) && std::isfinite(speeds[1]));

        switchAxis(SettingsPresenter::Distance, slot);
        QCOMPARE(m_axis, SettingsPresenter::Distance);
        QCOMPARE(m_cursors.size(), 2);
        for (int k = 0; k < 2; ++k) {
            // The same log time, give or take the rounding of a time-distance round trip.
            QVERIFY2(std::abs(m_cursors[k].rawTime - before[k].rawTime) < 1000,
                     qPrintable(QStringLiteral("cursor %1: %2 µs, was %3 µs")
                                    .arg(k)
                                    .arg(m_cursors[k].rawTime, 0, 'f', 0)
                                    .arg(before[k].rawTime, 0, 'f', 0)));
            QVERIFY(std::abs(m_cursors[k].rawDistance - before[k].rawDistance) < 0.1);
            QVERIFY2(std::abs(speedAtCursor(reference, k) - speeds[k]) < 0.5,
                     qPrintable(QString::number(speedAtCursor(reference, k))));
        }
        // 20 s at racing speed is hundreds of metres; the window is the stretch between the
        // cursors.
        QVERIFY2(std::abs(m_visibleLeft - m_cursors[0].position) < 0.1,
                 qPrintable(QStringLiteral("window from %1 m, cursor at %2 m")
                                .arg(m_visibleLeft)
                                .arg(m_cursors[0].position)));
        QVERIFY2(std::abs(m_visibleRight - m_cursors[1].position) < 0.1,
                 qPrintable(QStringLiteral("window to %1 m, cursor at %2 m")
                                .arg(m_visibleRight)
                                .arg(m_cursors[1].position)));
        QVERIFY2(m_visibleRight - m_visibleLeft > 200,
                 qPrintable(QString::number(m_visibleRight - m_visibleLeft)));

        switchAxis(SettingsPresenter::Time, slot);
        QCOMPARE(m_axis, SettingsPresenter::Time);
        QVERIFY2(std::abs(m_visibleLeft - left) < 1000, qPrintable(QString::number(m_visibleLeft)));
        QVERIFY2(std::abs(m_visibleRight - right) < 1000,
                 qPrintable(QString::number(m_visibleRight)));
        QVERIFY(std::abs(m_cursors[0].position - left) < 1000);
        QVERIFY(std::abs(m_cursors[1].position - right) < 1000);
    }

    // A cursor the user moves while the axis changes under it is not lost: the move asked for
    // just before the switch, still inside the cursor window, is on the old axis and is dropped,
    // and the cursor stays where the switch put it rather than jumping to the old number read
    // as the new unit.
    void cursorMoveJustBeforeTheSwitch()
    {
        placeCursors(20 * second, 25 * second);
        const double rawTime = m_cursors.value(0).rawTime;
        m_worker.call([this] {
            QMetaObject::invokeMethod(m_model, "setNewCursorPosition", Qt::DirectConnection,
                                      Q_ARG(int, 0), Q_ARG(LogXValue, 20 * second));
            QMetaObject::invokeMethod(
                m_model, "switchXAxisMode", Qt::DirectConnection,
                Q_ARG(SettingsPresenter::XAxisMode, SettingsPresenter::Distance));
            const QDeadlineTimer deadline(120);
            while (!deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        });
        QCOMPARE(m_axis, SettingsPresenter::Distance);
        QVERIFY2(std::abs(m_cursors.value(0).rawTime - rawTime) < 1000,
                 qPrintable(QString::number(m_cursors.value(0).rawTime)));
    }

    // The primary cursor on the lines where laps meet and outside the log: on a line the cursor
    // is at the start of the lap that begins there; outside the log no channel has a value and
    // the cursor is in no lap.
    void cursorOnLapLinesAndOutsideTheLog_data()
    {
        QTest::addColumn<int>("beacon");
        QTest::addColumn<double>("fromThere");
        QTest::addColumn<int>("lap");
        QTest::addColumn<QString>("lapName");
        QTest::newRow("start of the reference lap") << 0 << 0.0 << 1 << "Lap 1";
        QTest::newRow("just before the next lap") << 1 << -0.001 << 1 << "Lap 1";
        QTest::newRow("start of the next lap") << 1 << 0.0 << 2 << "Lap 2";
        QTest::newRow("start of the in-lap") << 2 << 0.0 << 3 << "In Lap";
        QTest::newRow("before the log") << -1 << -10.0 << -1 << "";
        QTest::newRow("past the log's end") << -2 << 10.0 << -1 << "";
    }
    void cursorOnLapLinesAndOutsideTheLog()
    {
        QFETCH(int, beacon);
        QFETCH(double, fromThere);
        QFETCH(int, lap);
        QFETCH(QString, lapName);
        const SessionSummary &session = m_sessions[0];
        QList<double> lines;
        for (const LogMessage &m : session.beacons) {
            if (m.id() == SessionChannels::LapBeacon)
                lines.append(double(m.time()));
        }
        QVERIFY2(lines.size() >= 3, qPrintable(QStringLiteral("%1 lines, %2 laps, %3 beacons")
                                                   .arg(lines.size())
                                                   .arg(session.laps)
                                                   .arg(session.beacons.size())));
        // The reference lap starts at the first line, which the axis puts at 0.
        const double at = beacon == -1   ? session.firstTimeUs
                          : beacon == -2 ? session.lastTimeUs
                                         : lines[beacon];
        const double rawTime = at + fromThere * second;
        call("setNewCursorPosition", Q_ARG(int, 0), Q_ARG(LogXValue, rawTime - lines[0]));
        QCOMPARE(m_cursors.size(), 2);
        const CursorInformation &cursor = m_cursors[0];
        QCOMPARE(cursor.rawTime, rawTime);
        const double speed = speedAtCursor({m_paths[0], 1}, 0);
        if (lap < 0) {
            QVERIFY2(std::isnan(speed), qPrintable(QString::number(speed)));
            QVERIFY2(cursor.lapName.isEmpty(), qPrintable(cursor.lapName));
            return;
        }
        QVERIFY(std::isfinite(speed));
        QCOMPARE(cursor.lapName, lapName);
        const double lapTime = rawTime - lines[lap - 1];
        QVERIFY2(std::abs(cursor.lapTime - lapTime) < 1,
                 qPrintable(QStringLiteral("%1 µs into the lap, expected %2 µs")
                                .arg(cursor.lapTime, 0, 'f', 0)
                                .arg(lapTime, 0, 'f', 0)));
        QVERIFY(std::abs(cursor.sessionTime - (rawTime - session.firstTimeUs)) < 1);
    }

    // Windows the model is asked for that the data cannot fill: the window the views are told
    // lies inside the data, keeps what it can of the request, and the bars come.
    void windowsAtTheEdges_data()
    {
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        QTest::newRow("narrower than a sample") << 20.0 << 20.000001;
        QTest::newRow("starting before the log") << -5000.0 << 10.0;
        QTest::newRow("wider than the log") << -5000.0 << 5000.0;
        QTest::newRow("past the log's end") << 4000.0 << 4100.0;
    }
    void windowsAtTheEdges()
    {
        QFETCH(double, left);
        QFETCH(double, right);
        call("selectDataInterval", Q_ARG(LogXValue, left * second),
             Q_ARG(LogXValue, right * second), Q_ARG(uint, 1000));
        QVERIFY(std::isfinite(m_leftBoundary) && std::isfinite(m_rightBoundary));
        QVERIFY2(m_visibleLeft >= m_leftBoundary && m_visibleRight <= m_rightBoundary,
                 qPrintable(QStringLiteral("[%1, %2] outside [%3, %4]")
                                .arg(m_visibleLeft)
                                .arg(m_visibleRight)
                                .arg(m_leftBoundary)
                                .arg(m_rightBoundary)));
        QVERIFY(m_visibleLeft < m_visibleRight);
    }

    // Dual cursors: the second cursor's position is kept apart from the primary's, a swap
    // exchanges them with their values, and a single cursor move leaves the other alone.
    void dualCursorSwap()
    {
        const LapIdentifier reference{m_paths[0], 1};
        placeCursors(12 * second, 24 * second);
        const double atPrimary = speedAtCursor(reference, 0);
        const double atSecondary = speedAtCursor(reference, 1);
        QVERIFY(atPrimary != atSecondary);
        call("swapCursorWithPrimary", Q_ARG(int, 1));
        QCOMPARE(m_cursors.size(), 2);
        QCOMPARE(m_cursors[0].position, 24 * second);
        QCOMPARE(m_cursors[1].position, 12 * second);
        QCOMPARE(speedAtCursor(reference, 0), atSecondary);
        QCOMPARE(speedAtCursor(reference, 1), atPrimary);
        call("setNewCursorPosition", Q_ARG(int, 0), Q_ARG(LogXValue, 12 * second));
        QCOMPARE(m_cursors[0].position, 12 * second);
        QCOMPARE(m_cursors[1].position, 12 * second);
        QCOMPARE(speedAtCursor(reference, 1), atPrimary);
    }

    // The log the cursors read closes while another stays open: the cursors read the log left
    // open, and nothing of the closed log is still shown at them.
    void logClosedUnderTheCursor()
    {
        call("openFile", Q_ARG(QString, m_paths[1]));
        placeCursors(15 * second, 20 * second);
        call("closeFile", Q_ARG(QString, m_paths[0]));
        QCOMPARE(m_model->referenceLapID().path, m_paths[1]);
        call("setNewCursorPosition", Q_ARG(int, 0), Q_ARG(LogXValue, 16 * second));
        const auto laps = m_atCursors.value(TorvakId(SessionChannels::DriveSpeed));
        for (auto it = laps.cbegin(); it != laps.cend(); ++it)
            QCOMPARE(it.key().path, m_paths[1]);
        QVERIFY(!laps.isEmpty());
        QCOMPARE(m_cursors.value(0).position, 16 * second);
    }

    // Switching with no log open: the mode is taken, and the log opened afterwards comes up on
    // that axis with its window in metres.
    void switchWithNoLogOpen()
    {
        call("closeAll");
        switchAxis(SettingsPresenter::Distance);
        call("openFile", Q_ARG(QString, m_paths[0]));
        QCOMPARE(m_axis, SettingsPresenter::Distance);
        const double length = m_sessions[0].circuitLengthMetres;
        QVERIFY(length > 1000);
        // The whole session, in metres: many laps long, far less than its time in µs.
        QVERIFY2(m_rightBoundary - m_leftBoundary > length * 3 &&
                     m_rightBoundary - m_leftBoundary < length * 100,
                 qPrintable(QString::number(m_rightBoundary - m_leftBoundary)));
        QVERIFY(std::isfinite(m_visibleLeft) && std::isfinite(m_visibleRight));
        QVERIFY(m_visibleRight - m_visibleLeft < length * 100);
    }
};

QTEST_GUILESS_MAIN(TestWindowAndCursorSessions)
#include "tst_windowandcursorsessions.moc"
