#include "laps/splittimestablemodel.h"
#include "logdata/dragraceevents.h"
#include "logs/logracemilestones.h"
#include "logs/logsdatapresenter.h"
#include "logs/logssummarypresenter.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"
#include "sessiongen/devicelogwriter.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"
#include "sessiongen/sessionwriter.h"
#include "support/logfixtures.h"
#include "support/modelthreadsession.h"

#include "../../model/lvchannelmanager/channeldbenvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

constexpr double second = 1'000'000.0;

// Writes a log of drag runs, one after the other, each cut off (when `cutAfterUs` is set) that
// long after its launch; the summaries hold where each run's launch and marks really were.
bool writeDragRuns(const QString &path, int runs, double cutAfterUs, QList<SessionSummary> &out,
                   quint32 withoutChannel = 0)
{
    QList<LogMessage> records;
    QList<LogChannelDescription> channels;
    quint64 start = 5'000'000;
    for (int run = 0; run < runs; ++run) {
        SessionOptions options;
        options.drag = true;
        options.seed = 7 + run;
        options.startTimeUs = start;
        const SessionSimulator simulator(options);
        channels = simulator.channels();
        const double launch = double(start) + 3 * second;
        SessionSummary summary = simulator.run([&](const LogMessage &m) {
            if (cutAfterUs > 0 && m.time() > launch + cutAfterUs)
                return false;
            if (withoutChannel == 0 || m.id() != withoutChannel)
                records.append(m);
            return true;
        });
        start = quint64(summary.lastTimeUs) + 1'000'000;
        out.append(summary);
    }
    DeviceLogWriter writer;
    if (!writer.open(
            path,
            DeviceLogWriter::makeHeader(
                QFileInfo(path).fileName(), QStringLiteral("Drag runs"),
                quint64(QDateTime(QDate(2026, 6, 6), QTime(10, 0), Qt::UTC).toSecsSinceEpoch()),
                channels)))
        return false;
    for (const LogMessage &m : std::as_const(records)) {
        if (!writer.append(m))
            return false;
    }
    return writer.finish();
}

QList<const RaceMilestoneInformation *> dragMarks(const RaceMilestoneList &milestones)
{
    QList<const RaceMilestoneInformation *> marks;
    for (const RaceMilestoneInformation &m : milestones) {
        if (m.type == RaceMilestoneType::dragDistance)
            marks.append(&m);
    }
    return marks;
}

QList<const RaceMilestoneInformation *> lapStarts(const RaceMilestoneList &milestones)
{
    QList<const RaceMilestoneInformation *> laps;
    for (const RaceMilestoneInformation &m : milestones) {
        if (m.type == RaceMilestoneType::lapStart)
            laps.append(&m);
    }
    return laps;
}

} // namespace

// Drag runs end to end: the open-logs model with the real lap aggregators on a model worker
// thread and the logs presenter on the test thread, on generated drag runs whose launch and
// mark times the generator knows. The engineer switches to drag-race analysis, places the
// markers from the trigger channel or the cursor, and reads the marks the plots draw.
class TestDragRuns : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ModelThreadSession m_session{3, 150};
    // The shipped channel catalogue, which names the marks.
    ChannelDbEnvironment m_catalogue;
    LogsSummaryPresenter *m_explorer = nullptr;

    // What the engineer sees of the laps: the explorer's rows of the log, one line each.
    QStringList explorerRows(const QString &path) const
    {
        QStringList rows;
        for (const auto &log : m_explorer->logs().rows()) {
            if (log->pathAndFilename() != path)
                continue;
            for (const auto &lap : log->laps().rows())
                rows.append(QStringLiteral("%1 %2 ref %3 overlay %4 offset %5")
                                .arg(lap->name(), lap->time())
                                .arg(lap->reference())
                                .arg(lap->overlayIndex())
                                .arg(lap->offsetX(), 0, 'f', 3));
        }
        return rows;
    }

    void open(const QString &path)
    {
        m_session.presenter->openFile(path);
        m_session.exchange();
        QVERIFY(m_session.presenter->logOpen());
    }

    void closeAll()
    {
        m_session.presenter->closeFile();
        m_session.exchange();
    }

    void useAxis(SettingsPresenter::XAxisMode mode)
    {
        m_session.callModel("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, mode));
        QCOMPARE(m_session.presenter->xAxisMode(), mode);
    }

    // The marks drawn for `path` against where the car really was at each: their X positions
    // (from the launch at 0) and times, within one sample of the drive speed (10 ms).
    void checkMarks(const QString &path, const SessionSummary &run, qsizetype expectedCount,
                    bool distanceAxis)
    {
        const QList<const RaceMilestoneInformation *> marks =
            dragMarks(m_session.presenter->fileRaceMilestones(path));
        QCOMPARE(marks.size(), expectedCount);
        const double launch = run.dragMarkTimesUs.constFirst();
        for (qsizetype i = 0; i < marks.size(); ++i) {
            const double trueTime = run.dragMarkTimesUs.at(i) - launch;
            const double shownTime = marks[i]->startTime - marks[0]->startTime;
            QVERIFY2(std::abs(shownTime - trueTime) <= 0.01 * second,
                     qPrintable(QStringLiteral("mark %1 at %2 s, driven %3 s")
                                    .arg(i)
                                    .arg(shownTime / second)
                                    .arg(trueTime / second)));
            const double expectedX =
                distanceAxis ? SessionSimulator::dragMarkDistances().at(i) : trueTime;
            const double tolerance = distanceAxis ? 1e-6 : 0.01 * second;
            QVERIFY2(std::abs(marks[i]->startX - expectedX) <= tolerance,
                     qPrintable(QStringLiteral("mark %1 at x %2, expected %3")
                                    .arg(i)
                                    .arg(marks[i]->startX)
                                    .arg(expectedX)));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_catalogue.useShippedDatabase());
        registerOpenLogsMetaTypes();
        m_session.start([this] { m_explorer = new LogsSummaryPresenter(m_session.model); });
        // The settings' defaults: GPS speed for circuits, the drive speed for drag runs.
        m_session.callModel("switchCircuitSpeedChannel",
                            Q_ARG(TorvakId::Raw, TorvakId::Raw(SessionChannels::GpsSpeed)));
        m_session.callModel("switchDragSpeedChannel",
                            Q_ARG(TorvakId::Raw, TorvakId::Raw(SessionChannels::DriveSpeed)));
        m_session.callModel("switchDragEventTriggerChannel",
                            Q_ARG(TorvakId::Raw, TorvakId::Raw(SessionChannels::DragTrigger)));
        m_session.presenter->set_normalFidelityIds({TorvakId(SessionChannels::DriveSpeed)});
    }

    void cleanupTestCase()
    {
        m_session.stop();
        delete m_explorer;
    }

    void cleanup()
    {
        useAxis(SettingsPresenter::Time);
        closeAll();
        m_session.callModel("switchCircuitOrDragMode",
                            Q_ARG(LogsDataModel::CircuitOrDragMode, LogsDataModel::AutoNone));
    }

    void runFromTrigger_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<double>("cutAfterSeconds"); // 0: the whole run
        QTest::addColumn<int>("marks");
        QTest::newRow("time") << int(SettingsPresenter::Time) << 0.0 << 5;
        QTest::newRow("distance") << int(SettingsPresenter::Distance) << 0.0 << 5;
        // Cut after the eighth mile: the quarter mile was never reached.
        QTest::newRow("cut short, time") << int(SettingsPresenter::Time) << 7.0 << 4;
        QTest::newRow("cut short, distance") << int(SettingsPresenter::Distance) << 7.0 << 4;
    }

    // In drag-race analysis the trigger's rise puts the launch at X = 0 and the marks where
    // the car passed each distance.
    void runFromTrigger()
    {
        QFETCH(int, axis);
        QFETCH(double, cutAfterSeconds);
        QFETCH(int, marks);
        const QString path =
            m_dir.filePath(QStringLiteral("run-%1.qlo").arg(QTest::currentDataTag()));
        QList<SessionSummary> runs;
        QVERIFY(writeDragRuns(path, 1, cutAfterSeconds * second, runs));
        QCOMPARE(runs[0].dragMarkTimesUs.size(), marks);
        open(path);
        useAxis(SettingsPresenter::XAxisMode(axis));
        // Both speeds are logged: the automatic choice is circuit.
        QCOMPARE(m_session.presenter->circuitOrDragMode(), LogsDataModel::AutoCircuit);
        m_session.presenter->switchCircuitOrDragMode(LogsDataModel::ForcedDrag);
        m_session.exchange();
        QCOMPARE(m_session.presenter->circuitOrDragMode(), LogsDataModel::ForcedDrag);
        QVERIFY(!m_session.presenter->noDistanceData());

        m_session.presenter->generateDragRaceEventsFromTriggerChannel();
        m_session.exchange();
        checkMarks(path, runs[0], marks, axis == SettingsPresenter::Distance);
        QVERIFY(lapStarts(m_session.presenter->fileRaceMilestones(path)).isEmpty());
        // The reference log's marks are the ones the plots draw.
        QCOMPARE(dragMarks(m_session.presenter->raceMilestones()).size(), marks);
        const QList<const RaceMilestoneInformation *> shown =
            dragMarks(m_session.presenter->raceMilestones());
        const QStringList names = {QStringLiteral("Drag Start"), QStringLiteral("Drag 60 ft"),
                                   QStringLiteral("Drag 330 ft"),
                                   QStringLiteral("Drag Eighth Mile"),
                                   QStringLiteral("Drag Quarter Mile")};
        for (qsizetype i = 0; i < shown.size(); ++i)
            QCOMPARE(shown[i]->name, names[i]);
    }

    // Two runs in one log: the trigger's first rise is the first run; the cursor put at the
    // second launch (found on the time axis, then carried over to distance) gives the second
    // run's marks, with that launch at X = 0.
    void secondRunFromTheCursor_data()
    {
        QTest::addColumn<bool>("byDistance");
        QTest::newRow("time") << false;
        QTest::newRow("distance") << true;
    }
    void secondRunFromTheCursor()
    {
        QFETCH(bool, byDistance);
        const QString path = m_dir.filePath(byDistance ? QStringLiteral("two runs by distance.qlo")
                                                       : QStringLiteral("two runs.qlo"));
        QList<SessionSummary> runs;
        QVERIFY(writeDragRuns(path, 2, 0, runs));
        open(path);
        m_session.presenter->switchCircuitOrDragMode(LogsDataModel::ForcedDrag);
        m_session.exchange();
        m_session.presenter->generateDragRaceEventsFromTriggerChannel();
        m_session.exchange();
        checkMarks(path, runs[0], 5, false);

        const double secondLaunch = runs[1].dragMarkTimesUs[0] - runs[0].dragMarkTimesUs[0];
        m_session.presenter->moveCursor(secondLaunch);
        m_session.exchange();
        QCOMPARE(m_session.presenter->cursorPositions().value(0), secondLaunch);
        if (byDistance) {
            useAxis(SettingsPresenter::Distance);
            m_session.exchange();
            QVERIFY(m_session.presenter->cursorPositions().value(0) > 0);
        }
        m_session.presenter->generateDragRaceEventsAtCursor();
        m_session.exchange();
        checkMarks(path, runs[1], 5, byDistance);
        // The cursor went with the run to its start.
        QCOMPARE(m_session.presenter->cursorPositions().value(0), 0.0);
    }

    // The automatic choice follows the reference: a drag log that logged only the drive speed
    // makes it drag, a circuit session taking the reference makes it circuit again, and the
    // session's laps are its beacons' throughout.
    void automaticModeFollowsTheReference()
    {
        const QString drag = m_dir.filePath(QStringLiteral("drive speed only.qlo"));
        QList<SessionSummary> runs;
        QVERIFY(writeDragRuns(drag, 1, 0, runs, SessionChannels::GpsSpeed));
        const QString circuit = m_dir.filePath(QStringLiteral("circuit for auto.qlo"));
        SessionOptions options;
        options.durationSeconds = 400;
        options.baseRateHz = 20;
        SessionSummary session;
        QVERIFY(writeSessionLog(circuit, options, &session));

        open(drag);
        QCOMPARE(m_session.presenter->circuitOrDragMode(), LogsDataModel::AutoDrag);
        open(circuit);
        // Only the reference's log decides.
        QCOMPARE(m_session.presenter->circuitOrDragMode(), LogsDataModel::AutoDrag);
        const QStringList rows = explorerRows(circuit);
        QCOMPARE(rows.size(), session.lapTimesSeconds.size() + 2);

        m_session.callModel("changeLapReference",
                            Q_ARG(LapIdentifier, (LapIdentifier{circuit, 1})));
        m_session.exchange();
        QCOMPARE(m_session.presenter->referenceLapID(), (LapIdentifier{circuit, 1}));
        QCOMPARE(m_session.presenter->circuitOrDragMode(), LogsDataModel::AutoCircuit);
        QCOMPARE(explorerRows(circuit).size(), rows.size());

        m_session.callModel("closeFile", Q_ARG(QString, drag));
        m_session.exchange();
        QCOMPARE(m_session.presenter->circuitOrDragMode(), LogsDataModel::AutoCircuit);
        QCOMPARE(m_session.presenter->referenceLapID(), (LapIdentifier{circuit, 1}));
        QCOMPARE(explorerRows(circuit).size(), rows.size());
        QCOMPARE(lapStarts(m_session.presenter->raceMilestones()).size(), rows.size());
    }

    // The analysis mode picks the speed channel; the laps of a circuit session are its beacons'
    // in either mode, and drag marks replace them until cleared.
    void circuitSessionThroughTheModes()
    {
        const QString path = m_dir.filePath(QStringLiteral("circuit.qlo"));
        SessionOptions options;
        options.durationSeconds = 400;
        options.baseRateHz = 20;
        SessionSummary session;
        QVERIFY(writeSessionLog(path, options, &session));
        open(path);
        const auto lapTimes = [this, &path] {
            QList<double> times;
            for (const RaceMilestoneInformation *m :
                 lapStarts(m_session.presenter->fileRaceMilestones(path)))
                times.append(m->endTime - m->startTime);
            return times;
        };
        const QList<double> laps = lapTimes();
        QCOMPARE(laps.size(), session.lapTimesSeconds.size() + 2);

        m_session.presenter->switchCircuitOrDragMode(LogsDataModel::ForcedDrag);
        m_session.exchange();
        QCOMPARE(m_session.presenter->circuitOrDragMode(), LogsDataModel::ForcedDrag);
        QCOMPARE(lapTimes(), laps);

        m_session.presenter->moveCursor(60 * second);
        m_session.exchange();
        m_session.presenter->generateDragRaceEventsAtCursor();
        m_session.exchange();
        // The marks stay, though the lap they were placed on is gone from the log's laps, which
        // are now the run's.
        const QList<const RaceMilestoneInformation *> marks =
            dragMarks(m_session.presenter->fileRaceMilestones(path));
        QCOMPARE(marks.size(), 5);
        for (qsizetype i = 1; i < marks.size(); ++i)
            QVERIFY(marks[i]->startX > marks[i - 1]->startX);
        QCOMPARE(dragMarks(m_session.presenter->raceMilestones()).size(), 5);
        QVERIFY(lapTimes().isEmpty());
        // The run takes the reference with the cursor's point at 0.
        QVERIFY2(std::abs(marks[0]->startX) <= 0.05 * second,
                 qPrintable(QString::number(marks[0]->startX)));

        m_session.presenter->switchCircuitOrDragMode(LogsDataModel::ForcedCircuit);
        m_session.exchange();
        QCOMPARE(m_session.presenter->circuitOrDragMode(), LogsDataModel::ForcedCircuit);
        m_session.presenter->clearDragRaceEventsFromSelectedSection();
        m_session.exchange();
        QVERIFY(dragMarks(m_session.presenter->fileRaceMilestones(path)).isEmpty());
        QCOMPARE(lapTimes(), laps);

        m_session.presenter->switchCircuitOrDragMode(LogsDataModel::AutoNone);
        m_session.exchange();
        QCOMPARE(m_session.presenter->circuitOrDragMode(), LogsDataModel::AutoCircuit);
        QCOMPARE(lapTimes(), laps);
    }

    void modeSwitchKeepsTheAnalysis_data()
    {
        QTest::addColumn<int>("axis");
        QTest::newRow("time") << int(SettingsPresenter::Time);
        QTest::newRow("distance") << int(SettingsPresenter::Distance);
    }

    // Switching to drag-race analysis and back on a circuit session with a lap chosen as the
    // reference and another overlaid: the laps, the chosen laps, the window and the cursor are
    // where the engineer left them.
    void modeSwitchKeepsTheAnalysis()
    {
        QFETCH(int, axis);
        const QString path =
            m_dir.filePath(QStringLiteral("modes-%1.qlo").arg(QTest::currentDataTag()));
        SessionOptions options;
        options.durationSeconds = 600;
        options.baseRateHz = 20;
        SessionSummary session;
        QVERIFY(writeSessionLog(path, options, &session));
        QVERIFY(session.lapTimesSeconds.size() >= 2);
        open(path);
        useAxis(SettingsPresenter::XAxisMode(axis));
        m_session.exchange();
        m_session.callModel("changeLapReference", Q_ARG(LapIdentifier, (LapIdentifier{path, 1})));
        m_session.callModel("changeLapSelection", Q_ARG(LapIdentifier, (LapIdentifier{path, 2})),
                            Q_ARG(int, 1));
        m_session.exchange();
        QCOMPARE(m_session.presenter->referenceLapID(), (LapIdentifier{path, 1}));
        const double left = m_session.presenter->leftXBoundary();
        const double right = m_session.presenter->rightXBoundary();
        m_session.presenter->setVisibleWindowLeftAndRight(left + (right - left) * 0.2,
                                                          left + (right - left) * 0.6);
        // The presenter sends a window on its throttle's beat.
        QTest::qWait(50);
        m_session.exchange();
        m_session.presenter->moveCursor(left + (right - left) * 0.4);
        m_session.exchange();

        const QStringList rows = explorerRows(path);
        const QMap<int, LapIdentifier> sections = m_session.presenter->sectionLaps();
        const double windowLeft = m_session.presenter->navigationLeftX();
        const double windowRight = m_session.presenter->navigationRightX();
        const auto cursors = m_session.presenter->cursorPositions();
        const QString cursorLap = m_session.presenter->cursorPositionLapName();
        QCOMPARE(rows.size(), session.lapTimesSeconds.size() + 2);
        QCOMPARE(sections.size(), 2);

        const auto same = [&](const char *when) {
            QVERIFY2(explorerRows(path) == rows,
                     qPrintable(QStringLiteral("%1: %2 / was %3")
                                    .arg(QLatin1String(when),
                                         explorerRows(path).join(QStringLiteral("; ")),
                                         rows.join(QStringLiteral("; ")))));
            QCOMPARE(m_session.presenter->referenceLapID(), (LapIdentifier{path, 1}));
            QCOMPARE(m_session.presenter->sectionLaps(), sections);
            QCOMPARE(m_session.presenter->navigationLeftX(), windowLeft);
            QCOMPARE(m_session.presenter->navigationRightX(), windowRight);
            QCOMPARE(m_session.presenter->cursorPositions(), cursors);
            QCOMPARE(m_session.presenter->cursorPositionLapName(), cursorLap);
        };

        m_session.presenter->switchCircuitOrDragMode(LogsDataModel::ForcedDrag);
        m_session.exchange();
        QCOMPARE(m_session.presenter->circuitOrDragMode(), LogsDataModel::ForcedDrag);
        // On the time axis nothing the engineer sees depends on the speed channel.
        if (axis == SettingsPresenter::Time)
            same("drag");
        QCOMPARE(m_session.presenter->referenceLapID(), (LapIdentifier{path, 1}));
        QCOMPARE(m_session.presenter->sectionLaps(), sections);

        m_session.presenter->switchCircuitOrDragMode(LogsDataModel::AutoNone);
        m_session.exchange();
        QCOMPARE(m_session.presenter->circuitOrDragMode(), LogsDataModel::AutoCircuit);
        same("back to circuit");
    }

    // Marks placed on one axis are where the car passed them on the other, too.
    void marksFollowTheAxis()
    {
        const QString path = m_dir.filePath(QStringLiteral("axes.qlo"));
        QList<SessionSummary> runs;
        QVERIFY(writeDragRuns(path, 1, 0, runs));
        open(path);
        m_session.presenter->switchCircuitOrDragMode(LogsDataModel::ForcedDrag);
        m_session.exchange();
        m_session.presenter->generateDragRaceEventsFromTriggerChannel();
        m_session.exchange();
        checkMarks(path, runs[0], 5, false);
        useAxis(SettingsPresenter::Distance);
        checkMarks(path, runs[0], 5, true);
        useAxis(SettingsPresenter::Time);
        checkMarks(path, runs[0], 5, false);
    }
};

QTEST_MAIN(TestDragRuns)
#include "tst_dragruns.moc"
