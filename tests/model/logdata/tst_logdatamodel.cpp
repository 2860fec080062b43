#include "laps/racemilestonegenerator.h"
#include "logdata/aggmanager.h"
#include "logdata/carpathcoordinatemanager.h"
#include "logdata/fullfidelitybarsloader.h"
#include "logdata/logdatamodel.h"
#include "logdata/logdatashare.h"
#include "logdata/logdatatypes.h"
#include "logdata/multichannelquery.h"
#include "logfile/logfile.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"
#include "support/logfixtures.h"
#include "support/modelworker.h"

#include <QHash>
#include <QMetaMethod>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>

namespace {

const double NaN = qQNaN();

// The math-channel model as the data model sees it: canned samples for one user channel.
class FakeMathModel : public MathChannelEvaluator
{
public:
    void compileMathChannels() override { ++compiles; }
    ChannelIDToSimpleResults computeMathChannelValues(const LogFile *log) override
    {
        ++evaluations;
        return log ? values : ChannelIDToSimpleResults();
    }

    int compiles = 0;
    int evaluations = 0;
    ChannelIDToSimpleResults values;
};

// The debug lines of the open chain, from whichever thread writes them.
std::mutex linesMutex;
QStringList chainLines;
QtMessageHandler previousHandler = nullptr;

void collectChainLines(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.startsWith(QStringLiteral("tasksOnNewlyOpenedLogFile:"))) {
        const std::lock_guard lock(linesMutex);
        chainLines.append(text);
        return;
    }
    if (type != QtDebugMsg)
        previousHandler(type, context, text);
}

bool near(double a, double b, double tolerance)
{
    return std::abs(a - b) <= tolerance;
}

QList<double> xs(const SharedBars &bars)
{
    QList<double> x;
    if (bars) {
        for (const LogBar &bar : *bars) {
            for (const SimpleResult &p : bar.points)
                x.append(p.x);
        }
    }
    return x;
}

RaceMilestoneInformation lapStart(MilestoneLapType kind, double start, double end)
{
    RaceMilestoneInformation m;
    m.type = RaceMilestoneType::lapStart;
    m.lapType = kind;
    m.startTime = start;
    m.endTime = end;
    m.duration = end - start;
    return m;
}

} // namespace

// The model of one open log on a real model worker thread: the test thread drives it only by
// blocking queued calls, as the open-logs model's thread would, and watches its signals.
class TestLogDataModel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    SessionSummary m_session;
    ModelWorker m_worker;
    LVChannelManager *m_channels = nullptr;
    FakeMathModel m_math;
    LogDataModel *m_model = nullptr;
    // Every message of the drive speed channel: time to value.
    QHash<double, double> m_driveSpeed;

    void onWorker(const std::function<void()> &work) { m_worker.call(work); }

    // Opens the session with the channels drawn normally and at full fidelity.
    void open(const QString &path = QString())
    {
        const QString file = path.isEmpty() ? m_path : path;
        onWorker([&] {
            m_model->set_normalFidelityIds(
                {SessionChannels::EngineSpeed, SessionChannels::DriveSpeed});
            m_model->set_fullFidelityIds({SessionChannels::DriveSpeed});
            Q_EMIT m_model->openLogFile(file);
        });
    }

    double firstTime() const { return m_session.firstTimeUs; }
    double lastTime() const { return m_session.lastTimeUs; }

    // The lap beacons of the session as lap-start milestones: out-lap from the log's start,
    // the laps between beacons, the in-lap after the last one.
    RaceMilestoneList beaconLaps() const
    {
        const TimeToDistanceConverter &converter = m_model->timeToDistanceConverter();
        QList<double> starts{firstTime()};
        for (const LogMessage &b : m_session.beacons) {
            if (b.id() == SessionChannels::LapBeacon)
                starts.append(b.time());
        }
        starts.append(lastTime());
        RaceMilestoneList laps;
        for (qsizetype i = 0; i + 1 < starts.size(); ++i) {
            const MilestoneLapType kind = i == 0                   ? MilestoneLapType::out
                                          : i + 2 == starts.size() ? MilestoneLapType::in
                                                                   : MilestoneLapType::normal;
            laps.append(lapStart(kind, starts[i], starts[i + 1]));
            laps.last().startDistance = converter.timeToDistance(starts[i]);
        }
        return laps;
    }

    void giveMilestones(const RaceMilestoneList &milestones)
    {
        // The model takes new milestones into its summary by itself.
        onWorker([&] { m_model->raceMilestoneGenerator()->set_raceMilestones(milestones); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerLogDataMetaTypes();
        SessionOptions options;
        options.durationSeconds = 600;
        m_path = m_dir.filePath(QStringLiteral("session.qlo"));
        QVERIFY(writeSessionLog(m_path, options, &m_session));
        QVERIFY2(m_session.laps >= 2, qPrintable(QString::number(m_session.laps)));

        LogFile log;
        QCOMPARE(log.open(m_path), 0);
        MultiChannelQuery query(QList<TorvakId>{SessionChannels::DriveSpeed}, &log, firstTime(),
                                lastTime());
        while (const auto s = query.next())
            m_driveSpeed.insert(s->second.x, s->second.y);

        m_worker.start();
        previousHandler = qInstallMessageHandler(collectChainLines);
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(previousHandler);
        m_worker.stop();
    }

    void init()
    {
        m_math = FakeMathModel();
        onWorker([this] {
            m_channels = new LVChannelManager;
            m_model = new LogDataModel(nullptr, m_channels, &m_math);
            m_model->set_speedChannelId(SessionChannels::DriveSpeed);
        });
        const std::lock_guard lock(linesMutex);
        chainLines.clear();
    }

    void cleanup()
    {
        onWorker([this] {
            delete m_model;
            delete m_channels;
        });
    }

    void constructed()
    {
        QCOMPARE(m_model->linePlotBarsQuantity(), 1000);
        QCOMPARE(m_model->trackMapShortListIndex(), -1);
        QCOMPARE(m_model->xAxisMode(), SettingsPresenter::Time);
        QCOMPARE(m_model->effectiveXAxisMode(), 0);
        QCOMPARE(m_model->cursorPositions().size(), 2);
        QVERIFY(!m_model->busy());
        QCOMPARE(m_model->loadingProgress(), 0.0f);
        QVERIFY(!m_model->logFile());
        QCOMPARE(m_model->logFileSummary(), LogFileSummary());
        QCOMPARE(m_model->mathChannelsModel(), &m_math);
        QVERIFY(std::isnan(m_model->visibleLeftX()) && std::isnan(m_model->leftXBoundary()));
        QCOMPARE(m_model->selectedLapStartX(), 0.0);
    }

    // Every operation of the model can be called by name, queued from another object of the
    // model thread: a slot whose argument or result types are known by their names.
    void interfaceNames_data()
    {
        QTest::addColumn<QByteArray>("signature");
        const char *slots[] = {"set_logFile(SharedLogFile)",
                               "set_linePlotBarsQuantity(int)",
                               "set_xAxisMode(SettingsPresenter::XAxisMode)",
                               "set_speedChannelId(TorvakId::Raw)",
                               "set_dragEventTriggerChannelId(TorvakId::Raw)",
                               "set_trackMapInformation(TrackMapInformation)",
                               "set_normalFidelityIds(QList<TorvakId>)",
                               "set_fullFidelityIds(QList<TorvakId>)",
                               "sendInauguralFileInformation()",
                               "selectDataInterval(LogXValue,LogXValue,uint)",
                               "selectDataInterval(LogXValue,LogXValue)",
                               "selectDataInterval(std::tuple<LogXValue,LogXValue>)",
                               "establishConnectionsWithNewLogFile(SharedLogFile)",
                               "tasksOnNewlyOpenedLogFile()",
                               "updateNormalFidelityChannels()",
                               "channelsRefreshedFromFile()",
                               "initialiseXAxisMode(int)",
                               "switchXAxisMode(SettingsPresenter::XAxisMode)",
                               "switchSpeedChannel(TorvakId::Raw)",
                               "switchDragEventTriggerChannel(TorvakId::Raw)",
                               "pickFinalTrackMapFromTrackMapShortList(int)",
                               "retrieveGPSChannelsFromChannelManager()",
                               "cursorPositions()",
                               "doFileQueryOfMeasurementsAtCursor(int)",
                               "swapCursorWithPrimary(int)",
                               "setNewCursorPosition(int,LogXValue)",
                               "setVarianceInputs(TorvakId,QList<DistanceTimePair>,QList<int>)",
                               "getOffsetTimeDistanceData()",
                               "mathChannelsRequireRecomputation()",
                               "generateDragRaceEventsAtCursor()",
                               "generateDragRaceEventsFromTriggerChannel()",
                               "clearNonLogFileDragEvents()",
                               "clearDragRaceEvents()",
                               "channelsWithLogMessages()",
                               "refreshAvailableTracks()"};
        for (const char *slot : slots)
            QTest::newRow(slot) << QByteArray(slot);
    }
    void interfaceNames()
    {
        QFETCH(QByteArray, signature);
        const QMetaObject &meta = LogDataModel::staticMetaObject;
        const int index = meta.indexOfMethod(QMetaObject::normalizedSignature(signature));
        QVERIFY2(index >= 0, signature.constData());
        const QMetaMethod method = meta.method(index);
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QVERIFY2(method.returnMetaType() == QMetaType::fromType<void>() ||
                     QMetaType::fromName(method.typeName()).isValid(),
                 method.typeName());
        for (const QByteArray &type : method.parameterTypes())
            QVERIFY2(QMetaType::fromName(type).isValid(), type.constData());
    }

    // The whole open runs inside the owner's emission of openLogFile, on the worker thread;
    // the sweep feeds the distance axis, then the events, then the full-fidelity store.
    void opensInsideTheEmission()
    {
        QSignalSpy busy(m_model, &LogDataModel::busyChanged);
        QSignalSpy progress(m_model, &LogDataModel::loadingProgressChanged);
        QSignalSpy failed(m_model, &LogDataModel::fileOpenFailed);
        QSignalSpy coordinates(m_model, &LogDataModel::coordinateSystemChanged);
        QSignalSpy events(m_model, &LogDataModel::eventPointsChanged);
        QSignalSpy summaries(m_model, &LogDataModel::logFileSummaryChanged);
        QList<QSignalSpy *> neverEmitted = {
            new QSignalSpy(m_model, &LogDataModel::mathChannelsModelChanged),
            new QSignalSpy(m_model, &LogDataModel::normalFidelityBarsChanged),
            new QSignalSpy(m_model, &LogDataModel::fullFidelityBarsChanged),
            new QSignalSpy(m_model, &LogDataModel::previewBarsChanged),
            new QSignalSpy(m_model, &LogDataModel::trackMapShortListIndexChanged)};

        bool openWhenEmitted = false;
        bool onWorkerThread = false;
        onWorker([&] {
            m_model->set_normalFidelityIds({SessionChannels::EngineSpeed});
            m_model->set_fullFidelityIds({SessionChannels::DriveSpeed});
            Q_EMIT m_model->openLogFile(m_path);
            openWhenEmitted = m_model->logFile() && m_model->logFile()->isOpen();
            onWorkerThread = QThread::currentThread() == &m_worker;
        });
        QVERIFY(openWhenEmitted);
        QVERIFY(onWorkerThread);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(m_model->openFileName(), QStringLiteral("session.qlo"));
        QCOMPARE(m_model->openPathAndFileName(), m_path);

        // The consumers of the one sweep, in their order, each fed by it.
        const QList<LogMessageSweepInspector *> inspectors = m_model->sweepInspectors();
        const QList<const LogMessageSweepInspector *> expected = {
            m_model->carPathCoordinateManager()->carPathLogDataReader(),
            &m_model->timeToDistanceConverter(), &m_model->eventLoader(),
            m_model->fullFidelityBarsLoader()};
        QCOMPARE(QList<const LogMessageSweepInspector *>(inspectors.cbegin(), inspectors.cend()),
                 expected);
        QVERIFY(!m_model->timeToDistanceConverter().isEmpty());
        QCOMPARE(m_model->eventLoader().events().size(), m_session.beacons.size());
        // The events the sweep found are shown on the axis in effect.
        QCOMPARE(m_model->eventLoader().events().constFirst().x,
                 m_session.beacons.constFirst().time());
        QCOMPARE(m_model->fullFidelityBarsLoader()
                     ->fullFidelityData()
                     .value(TorvakId(SessionChannels::DriveSpeed))
                     .size(),
                 m_driveSpeed.size());
        QCOMPARE(m_model->aggManager()->aggregatedChannels(),
                 QList<TorvakId>{SessionChannels::EngineSpeed});
        QCOMPARE(m_math.compiles, 1);
        QCOMPARE(m_math.evaluations, 1);

        // busy from the first progress below 1 to the end; 1.0 is reached once, at the end,
        // after the aggregates were built.
        QVERIFY(busy.size() >= 2);
        QCOMPARE(busy.constFirst().at(0).toBool(), true);
        QCOMPARE(busy.constLast().at(0).toBool(), false);
        QVERIFY(!m_model->busy());
        QCOMPARE(progress.constLast().at(0).toFloat(), 1.0f);
        int ones = 0;
        for (const QList<QVariant> &p : std::as_const(progress))
            ones += p.at(0).toFloat() >= 1.0f;
        QCOMPARE(ones, 1);

        QCOMPARE(m_model->endOfLogTime(), lastTime());
        QCOMPARE(m_model->endOfLogX(), lastTime());
        QCOMPARE(m_model->leftTimeBoundary(), firstTime());
        QVERIFY(near(m_model->endOfLogDistance(),
                     m_model->timeToDistanceConverter().timeToDistance(lastTime()), 1e-9));
        QVERIFY(!m_model->noDistanceData());

        const LogFileSummary summary = m_model->logFileSummary();
        QCOMPARE(summary.name, QStringLiteral("session.qlo"));
        QCOMPARE(summary.pathAndFilename, m_path);
        // The laps of the session's lap beacons: the out lap, the laps between beacons, the in
        // lap.
        const RaceMilestoneList beacons = beaconLaps();
        QCOMPARE(summary.laps.size(), beacons.size());
        QCOMPARE(summary.laps.constFirst().name, QStringLiteral("Out"));
        QCOMPARE(summary.laps.constLast().name, QStringLiteral("In"));
        for (qsizetype i = 0; i < beacons.size(); ++i)
            QCOMPARE(summary.laps[i].startTime, beacons[i].startTime);
        // (In and out laps have no time, and NaN never compares equal.)
        const LogFileSummary announced = summaries.constLast().at(0).value<LogFileSummary>();
        QCOMPARE(announced.laps.size(), summary.laps.size());
        for (qsizetype i = 0; i < summary.laps.size(); ++i)
            QCOMPARE(announced.laps[i].name, summary.laps[i].name);

        QCOMPARE(coordinates.size(), 1);
        const QList<QVariant> c = coordinates.constFirst();
        QCOMPARE(c.at(0).toDouble(), firstTime());
        QCOMPARE(c.at(1).toDouble(), lastTime());
        QVERIFY(std::isnan(c.at(2).toDouble()));
        QCOMPARE(c.at(4).value<QList<LogXValue>>().size(), 2);
        QCOMPARE(c.at(5).toDouble(), 1e6);
        QCOMPARE(c.at(6).toString(), QStringLiteral("Time (s)"));
        QCOMPARE(c.at(7).value<SettingsPresenter::XAxisMode>(), SettingsPresenter::Time);
        QCOMPARE(c.at(8).toDouble(), 0.0);
        QCOMPARE(c.at(9).toDouble(), 0.0);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.constFirst().at(0).value<QList<EventPoint>>().size(),
                 m_session.beacons.size());

        for (QSignalSpy *spy : neverEmitted) {
            QCOMPARE(spy->size(), 0);
            delete spy;
        }

        // One timed line per named step of the chain, in order.
        const std::lock_guard lock(linesMutex);
        const QStringList steps = {
            "populateFromLogFile",    "set_fullFidelityIds (incl. reloadChannelsFromLogFile)",
            "compileMathChannels",    "mathChannelsRequireRecomputation",
            "switchSpeedChannel",     "rawLogFileDataReady",
            "selectCorrectRaceTrack", "regenerateFileSummary"};
        QCOMPARE(chainLines.size(), steps.size());
        for (qsizetype i = 0; i < steps.size(); ++i) {
            QVERIFY2(chainLines[i].startsWith("tasksOnNewlyOpenedLogFile: " + steps[i] + " took "),
                     qPrintable(chainLines[i]));
            QVERIFY(chainLines[i].endsWith(QStringLiteral(" ms")));
        }
    }

    // A failed open leaves nothing of the log it tried, or of the one before it, and says so
    // once; a later open starts afresh.
    void failedOpen()
    {
        open();
        onWorker([&] { m_model->setLapXOffset(0, firstTime() / 1e6 + 5); });
        QCOMPARE(m_model->timeOffsetUS(), 5e6);

        QSignalSpy failed(m_model, &LogDataModel::fileOpenFailed);
        onWorker([&] { Q_EMIT m_model->openLogFile(m_dir.filePath(QStringLiteral("none.qlo"))); });
        QCOMPARE(failed.size(), 1);
        QVERIFY(!failed.constFirst().at(0).toString().isEmpty());
        QVERIFY(!m_model->logFile());
        QVERIFY(m_model->openFileName().isEmpty());
        QVERIFY(m_model->openPathAndFileName().isEmpty());
        QVERIFY(std::isnan(m_model->endOfLogTime()));
        QVERIFY(std::isnan(m_model->endOfLogDistance()));
        QVERIFY(std::isnan(m_model->endOfLogX()));
        QVERIFY(std::isnan(m_model->leftXBoundary()) && std::isnan(m_model->rightXBoundary()));
        QCOMPARE(m_model->timeOffsetUS(), 0.0);
        QCOMPARE(m_model->distanceOffsetM(), 0.0);
        QCOMPARE(m_model->xOffset(), 0.0);
        QCOMPARE(m_model->logFileSummary(), LogFileSummary());
        QVERIFY(m_model->normalFidelityBars().isEmpty() && m_model->previewBars().isEmpty());
        QVERIFY(!m_model->busy());
        QCOMPARE(m_model->selectedLapStartX(), 0.0);

        open();
        QVERIFY(m_model->logFile() && m_model->logFile()->isOpen());
        QCOMPARE(m_model->endOfLogTime(), lastTime());
        QCOMPARE(failed.size(), 1);
    }

    void close()
    {
        // Without a log: nothing to close, and nothing to announce.
        QSignalSpy summaries(m_model, &LogDataModel::logFileSummaryChanged);
        onWorker([&] { Q_EMIT m_model->closeLogFile(); });
        QVERIFY(!m_model->logFile());
        QCOMPARE(summaries.size(), 0);

        open();
        QSignalSpy endTime(m_model, &LogDataModel::endOfLogTimeChanged);
        QSignalSpy endDistance(m_model, &LogDataModel::endOfLogDistanceChanged);
        QSignalSpy endX(m_model, &LogDataModel::endOfLogXChanged);
        summaries.clear();
        onWorker([&] { Q_EMIT m_model->closeLogFile(); });
        QVERIFY(!m_model->logFile());
        QCOMPARE(m_model->logFileSummary(), LogFileSummary());
        QCOMPARE(summaries.size(), 1);
        for (QSignalSpy *spy : {&endTime, &endDistance, &endX}) {
            QCOMPARE(spy->size(), 1);
            QVERIFY(std::isnan(spy->constFirst().at(0).toDouble()));
        }
        QVERIFY(!m_model->busy());
    }

    // Time to distance and back: the visible interval and the cursors return to their times.
    void modeSwitchRoundTrip()
    {
        open();
        // Mid-session, where the car is moving.
        const double from = firstTime() + 150e6, to = firstTime() + 200e6;
        const double cursor = firstTime() + 170e6;
        QSignalSpy coordinates(m_model, &LogDataModel::coordinateSystemChanged);
        onWorker([&] {
            m_model->selectDataInterval(from, to);
            m_model->setNewCursorPosition(0, cursor);
            m_model->set_xAxisMode(SettingsPresenter::Distance);
        });
        const TimeToDistanceConverter &converter = m_model->timeToDistanceConverter();
        QCOMPARE(m_model->effectiveXAxisMode(), 1);
        QCOMPARE(coordinates.size(), 1);
        const QList<QVariant> c = coordinates.constFirst();
        QCOMPARE(c.at(0).toDouble(), 0.0);
        QCOMPARE(c.at(1).toDouble(), converter.timeToDistance(lastTime()));
        QCOMPARE(c.at(2).toDouble(), converter.timeToDistance(from));
        QCOMPARE(c.at(3).toDouble(), converter.timeToDistance(to));
        QCOMPARE(c.at(4).value<QList<LogXValue>>().at(0), converter.timeToDistance(cursor));
        QCOMPARE(c.at(5).toDouble(), 1.0);
        QCOMPARE(c.at(6).toString(), QStringLiteral("Distance (m)"));
        QCOMPARE(m_model->endOfLogX(), m_model->rightXBoundary());

        onWorker([&] { m_model->set_xAxisMode(SettingsPresenter::Time); });
        QVERIFY(near(m_model->visibleLeftX(), from, 1));
        QVERIFY(near(m_model->visibleRightX(), to, 1));
        QVERIFY(near(m_model->cursorPositions().at(0), cursor, 1));
        QCOMPARE(m_model->leftXBoundary(), firstTime());

        // 2 is the count of modes, not a mode: it is stored and nothing else happens.
        coordinates.clear();
        onWorker([&] { m_model->switchXAxisMode(SettingsPresenter::XAXIS_MODE_ENUM_SIZE); });
        QCOMPARE(m_model->xAxisMode(), SettingsPresenter::XAXIS_MODE_ENUM_SIZE);
        QCOMPARE(m_model->effectiveXAxisMode(), 0);
        QCOMPARE(coordinates.size(), 0);
    }

    // A log without a distance table has no distance axis: every x value is NaN, with no
    // falling back to time. It has neither the speed channel nor GPS speed to take one from.
    void noDistanceData()
    {
        const QString path = m_dir.filePath(QStringLiteral("nospeed.qlo"));
        QVERIFY(LogFixtures::writeDeviceLog(
            path, LogFixtures::series(SessionChannels::EngineSpeed, firstTime(), 1e5, 300)));
        onWorker([&] { m_model->set_speedChannelId(0x01009999); });
        open(path);
        QVERIFY(m_model->noDistanceData());
        QVERIFY(std::isnan(m_model->endOfLogDistance()));
        onWorker([&] {
            m_model->selectDataInterval(firstTime() + 10e6, firstTime() + 20e6);
            m_model->setNewCursorPosition(1, firstTime() + 15e6);
            m_model->set_xAxisMode(SettingsPresenter::Distance);
        });
        QCOMPARE(m_model->effectiveXAxisMode(), 1);
        QVERIFY(std::isnan(m_model->leftXBoundary()) && std::isnan(m_model->rightXBoundary()));
        QVERIFY(std::isnan(m_model->visibleLeftX()) && std::isnan(m_model->visibleRightX()));
        QVERIFY(std::isnan(m_model->cursorPositions().at(1)));
        QVERIFY(std::isnan(m_model->endOfLogX()));
        QVERIFY(m_model->normalFidelityBars().isEmpty());
    }

    void lapOffsets_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("time") << 0;
        QTest::newRow("distance") << 1;
    }

    // setLapXOffset(i, 0) puts lap i's start at x = 0; the other offset follows through the
    // distance table, and an index outside the laps changes nothing.
    void lapOffsets()
    {
        QFETCH(int, mode);
        open();
        giveMilestones(beaconLaps());
        onWorker([&] { m_model->set_xAxisMode(SettingsPresenter::XAxisMode(mode)); });
        const LapSummary lap = m_model->logFileSummary().laps.at(2);
        const TimeToDistanceConverter &converter = m_model->timeToDistanceConverter();
        QCOMPARE(lap.startDistance, converter.timeToDistance(lap.startTime));

        onWorker([&] { m_model->setLapXOffset(2, 0); });
        QCOMPARE(m_model->selectedLapIndex(), 2);
        QCOMPARE(m_model->selectedLapStartX(), 0.0);
        if (mode == 0) {
            QCOMPARE(m_model->timeOffsetUS(), -lap.startTime);
            QCOMPARE(m_model->xOffset(), -lap.startTime);
            QCOMPARE(m_model->distanceOffsetM(), converter.timeToDistance(-lap.startTime));
            QVERIFY(m_model->distanceOffsetM() < 0);
            QCOMPARE(m_model->timeToXWithOffset(lap.startTime), 0.0);
        } else {
            QCOMPARE(m_model->distanceOffsetM(), -lap.startDistance);
            QCOMPARE(m_model->timeOffsetUS(), converter.distanceToTime(-lap.startDistance));
            QVERIFY(m_model->timeOffsetUS() < 0);
            QVERIFY(near(m_model->timeToXWithOffset(lap.startTime), 0, 1e-6));
        }
        QCOMPARE(m_model->endOfLogX(), m_model->rightXBoundary());
        QCOMPARE(m_model->leftTimeBoundary(), firstTime());
        QCOMPARE(m_model->endOfLogTime(), lastTime() + m_model->timeOffsetUS());
        QCOMPARE(m_model->logFileSummary().laps.at(2).offsetX, 0.0);

        const double timeOffset = m_model->timeOffsetUS();
        const auto offsetsOfLaps = [this] {
            QList<double> offsets;
            for (const LapSummary &each : m_model->logFileSummary().laps)
                offsets.append(each.offsetX);
            return offsets;
        };
        const QList<double> offsets = offsetsOfLaps();
        onWorker([&] {
            m_model->setLapXOffset(-1, 7);
            m_model->setLapXOffset(int(offsets.size()), 7);
        });
        QCOMPARE(m_model->timeOffsetUS(), timeOffset);
        QCOMPARE(m_model->selectedLapIndex(), 2);
        QCOMPARE(offsetsOfLaps(), offsets);
    }

    void offsetsAppliedOnce_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<double>>("lapPositions"); // setLapXOffset(0, x) in turn
        QTest::newRow("time, no offset") << 0 << QList<double>{};
        // The 5 s example: every point 5 000 000 µs after its sample.
        QTest::newRow("time, 5 s") << 0 << QList<double>{5};
        QTest::newRow("time, 5 s twice") << 0 << QList<double>{5, 5};
        QTest::newRow("time, -30 s then 5 s") << 0 << QList<double>{-30, 5};
        QTest::newRow("distance, 100 m") << 1 << QList<double>{100};
        QTest::newRow("distance, -250 m then 100 m") << 1 << QList<double>{-250, 100};
    }

    // Every point of the normal, full-fidelity and preview lists is its sample moved by the
    // log's offset exactly once, however often the lap was moved.
    void offsetsAppliedOnce()
    {
        QFETCH(int, mode);
        QFETCH(QList<double>, lapPositions);
        open();
        onWorker([&] {
            m_model->set_xAxisMode(SettingsPresenter::XAxisMode(mode));
            // Positions relative to where lap 0 (the out lap) starts.
            const LapSummary &lap = m_model->logFileSummary().laps.at(0);
            const double start = mode == 0 ? lap.startTime / 1e6 : lap.startDistance;
            for (double x : lapPositions)
                m_model->setLapXOffset(0, start + x);
            m_model->selectDataInterval(m_model->leftXBoundary(), m_model->rightXBoundary());
            for (double x : lapPositions)
                m_model->setLapXOffset(0, start + x);
        });
        const double expectedOffset = lapPositions.isEmpty() ? 0.0 : lapPositions.constLast();
        const TimeToDistanceConverter &converter = m_model->timeToDistanceConverter();
        const double offset = mode == 0 ? m_model->timeOffsetUS() : m_model->distanceOffsetM();
        QCOMPARE(offset, mode == 0 ? expectedOffset * 1e6 : expectedOffset);

        const TorvakId drive(SessionChannels::DriveSpeed);
        // Full fidelity: point k is sample k of the channel.
        const QList<SimpleResult> samples =
            m_model->fullFidelityBarsLoader()->fullFidelityData().value(drive);
        const QList<double> full = xs(m_model->fullFidelityBars().value(drive));
        // The list starts at the last sample at or before the interval's start.
        const double c = m_model->xToTime(m_model->visibleLeftX() - m_model->xOffset());
        const qsizetype first = std::max<qsizetype>(
            0, std::upper_bound(samples.cbegin(), samples.cend(), c,
                                [](double v, const SimpleResult &s) { return v < s.x; }) -
                   samples.cbegin() - 1);
        QVERIFY(full.size() > samples.size() / 2);
        QVERIFY(first + full.size() <= samples.size());
        for (qsizetype k = 0; k < full.size(); k += 97) {
            const double t = samples[first + k].x;
            const double expected = mode == 0 ? t + offset : converter.timeToDistance(t) + offset;
            QVERIFY2(near(full[k], expected, 1e-6), qPrintable(QString::number(k)));
        }
        // Normal and preview: every point is a sample of the channel, moved by the offset; the
        // bars' lowest points keep log time, moved by the same offset.
        for (const SharedBars &list :
             {m_model->normalFidelityBars().value(drive), m_model->previewBars().value(drive)}) {
            QVERIFY(list && !list->isEmpty());
            for (const LogBar &bar : *list) {
                QCOMPARE(bar.xOffset, offset);
                const double t = bar.minPoint.x - offset;
                QVERIFY2(m_driveSpeed.contains(t), qPrintable(QString::number(t)));
                QCOMPARE(m_driveSpeed.value(t), bar.minPoint.y);
                if (mode == 0) {
                    for (const SimpleResult &p : bar.points)
                        QCOMPARE(m_driveSpeed.value(p.x - offset, NaN), p.y);
                } else {
                    QVERIFY(bar.points.contains(
                        SimpleResult{converter.timeToDistance(t) + offset, bar.minPoint.y}));
                }
            }
        }
    }

    // Zooming in and out over a lap moved by an offset, on either axis: the line of a channel
    // drawn normally runs through its own samples only, each once, in ascending x, and reaches
    // both edges of the view, at every zoom from the whole log down to a few samples.
    void zoomingOverAMovedLap_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("lapPosition"); // setLapXOffset(0, start + this)
        QTest::newRow("time") << 0 << 0.0;
        QTest::newRow("time, moved 7 s") << 0 << 7.0;
        QTest::newRow("distance") << 1 << 0.0;
        QTest::newRow("distance, moved 300 m") << 1 << 300.0;
    }
    void zoomingOverAMovedLap()
    {
        QFETCH(int, mode);
        QFETCH(double, lapPosition);
        open();
        const TorvakId drive(SessionChannels::DriveSpeed);
        onWorker([&] {
            m_model->set_xAxisMode(SettingsPresenter::XAxisMode(mode));
            const LapSummary &lap = m_model->logFileSummary().laps.at(0);
            const double start = mode == 0 ? lap.startTime / 1e6 : lap.startDistance;
            m_model->setLapXOffset(0, start + lapPosition);
        });
        const double left = m_model->leftXBoundary(), right = m_model->rightXBoundary();
        const double offset = mode == 0 ? m_model->timeOffsetUS() : m_model->distanceOffsetM();
        const TimeToDistanceConverter &converter = m_model->timeToDistanceConverter();
        QList<SimpleResult> samples;
        for (auto it = m_driveSpeed.cbegin(); it != m_driveSpeed.cend(); ++it)
            samples.append({it.key(), it.value()});
        std::sort(samples.begin(), samples.end(),
                  [](const SimpleResult &a, const SimpleResult &b) { return a.x < b.x; });
        // The views: the whole log, then ever narrower ones about a point in it, down to and
        // past the zoom where the answer turns from buckets to samples.
        const double span = right - left;
        for (int zoom = 0; zoom <= 18; ++zoom) {
            const double width = std::ldexp(span, -zoom);
            const double from = left + (span - width) * 0.37, to = from + width;
            onWorker([&] { m_model->selectDataInterval(from, to); });
            const SharedBars bars = m_model->normalFidelityBars().value(drive);
            const QString where = QStringLiteral("zoom %1, [%2, %3]").arg(zoom).arg(from).arg(to);
            QVERIFY2(bars && !bars->isEmpty(), qPrintable(where));
            QList<SimpleResult> points;
            for (const LogBar &bar : *bars)
                points += bar.points;
            for (qsizetype i = 0; i < points.size(); ++i) {
                const SimpleResult &p = points[i];
                if (i > 0) {
                    // Each sample once: strictly ascending in time, never descending in
                    // distance.
                    const bool ascending =
                        mode == 0 ? p.x > points[i - 1].x : !(p.x < points[i - 1].x);
                    QVERIFY2(ascending, qPrintable(where + QStringLiteral(" point %1").arg(i)));
                }
                if (mode == 0) {
                    QVERIFY2(m_driveSpeed.contains(p.x - offset) &&
                                 m_driveSpeed.value(p.x - offset) == p.y,
                             qPrintable(where + QStringLiteral(" point %1").arg(i)));
                }
            }
            if (mode == 1) {
                // Every point at the distance of a sample of its value within its bar's
                // stretch, which keeps log time.
                for (const LogBar &bar : *bars) {
                    const auto begin =
                        std::lower_bound(samples.cbegin(), samples.cend(), bar.xStart - bar.xOffset,
                                         [](const SimpleResult &s, double t) { return s.x < t; });
                    for (const SimpleResult &p : bar.points) {
                        bool found = false;
                        for (auto s = begin;
                             !found && s != samples.cend() && s->x <= bar.xEnd - bar.xOffset; ++s)
                            found = s->y == p.y &&
                                    near(converter.timeToDistance(s->x) + offset, p.x, 1e-6);
                        QVERIFY2(found, qPrintable(where));
                    }
                }
            }
            QVERIFY2(points.constFirst().x <= from, qPrintable(where));
            QVERIFY2(points.constLast().x >= to, qPrintable(where));
        }
        // A view wider than the log on both sides: the line runs from the channel's first
        // sample to its last.
        onWorker([&] { m_model->selectDataInterval(left - span * 0.1, right + span * 0.1); });
        const SharedBars wide = m_model->normalFidelityBars().value(drive);
        QVERIFY(wide && !wide->isEmpty());
        const SimpleResult firstPoint = wide->constFirst().points.constFirst();
        const SimpleResult lastPoint = wide->constLast().points.constLast();
        const auto onAxis = [&](double t) {
            return mode == 0 ? t + offset : converter.timeToDistance(t) + offset;
        };
        QVERIFY(near(firstPoint.x, onAxis(samples.constFirst().x), 1e-6));
        QCOMPARE(firstPoint.y, samples.constFirst().y);
        QVERIFY(near(lastPoint.x, onAxis(samples.constLast().x), 1e-6));
        QCOMPARE(lastPoint.y, samples.constLast().y);
    }

    // A list, once published, is never changed: moving the lap publishes new lists, also of
    // the bars a rebuild without a bar count kept on show.
    void publishedListsNeverChange()
    {
        open();
        onWorker([&] { m_model->selectDataInterval(firstTime(), lastTime()); });
        const TorvakId engine(SessionChannels::EngineSpeed);
        const SharedBars normal = m_model->normalFidelityBars().value(engine);
        const SharedBars preview = m_model->previewBars().value(engine);
        QVERIFY(normal && preview);
        const QList<double> normalBefore = xs(normal), previewBefore = xs(preview);

        QSignalSpy bars(m_model, &LogDataModel::barsChanged);
        onWorker([&] { m_model->set_linePlotBarsQuantity(0); });
        QCOMPARE(bars.size(), 1);
        QCOMPARE(m_model->normalFidelityBars().value(engine), normal);
        QCOMPARE(bars.constFirst().at(0).value<ChannelIDToSharedBars>().value(engine), normal);

        onWorker([&] { m_model->setLapXOffset(0, firstTime() / 1e6 + 5); });
        const SharedBars moved = m_model->normalFidelityBars().value(engine);
        const SharedBars movedPreview = m_model->previewBars().value(engine);
        QVERIFY(moved && moved != normal);
        QVERIFY(movedPreview && movedPreview != preview);
        QCOMPARE(xs(normal), normalBefore);
        QCOMPARE(xs(preview), previewBefore);
        QCOMPARE(xs(moved).constFirst(), normalBefore.constFirst() + 5e6);
        QCOMPARE(xs(movedPreview).constLast(), previewBefore.constLast() + 5e6);

        onWorker([&] { m_model->set_linePlotBarsQuantity(1000); });
        const SharedBars rebuilt = m_model->normalFidelityBars().value(engine);
        QVERIFY(rebuilt && rebuilt != normal && rebuilt != moved);
        QCOMPARE(rebuilt->constFirst().xOffset, 5e6);

        // No channels drawn normally: no normal bars.
        onWorker([&] { m_model->set_normalFidelityIds({}); });
        QVERIFY(m_model->normalFidelityBars().isEmpty());
        QVERIFY(m_model->previewBars().isEmpty());
    }

    // A rebuild that lacks its bar count (a plot with no width for a moment) or its interval
    // leaves the last bars of every map on show, on the axis and at the offset in effect, and
    // the next rebuild that has them builds anew.
    void keepsBarsWithoutBarCountOrInterval_data()
    {
        QTest::addColumn<int>("quantity");
        QTest::addColumn<bool>("knownInterval");
        QTest::addColumn<int>("mode");
        QTest::newRow("no bar count") << 0 << true << 0;
        QTest::newRow("negative bar count") << -4 << true << 0;
        QTest::newRow("no interval") << 1000 << false << 0;
        QTest::newRow("no bar count, then the distance axis") << 0 << true << 1;
    }

    void keepsBarsWithoutBarCountOrInterval()
    {
        QFETCH(int, quantity);
        QFETCH(bool, knownInterval);
        QFETCH(int, mode);
        open();
        const double from = firstTime() + 20e6, to = firstTime() + 200e6;
        onWorker([&] { m_model->selectDataInterval(from, to); });
        const TorvakId engine(SessionChannels::EngineSpeed), drive(SessionChannels::DriveSpeed);
        const ChannelIDToSharedBars normal = m_model->normalFidelityBars();
        const ChannelIDToSharedBars full = m_model->fullFidelityBars();
        const ChannelIDToSharedBars preview = m_model->previewBars();
        QCOMPARE(normal.keys(), (QList<TorvakId>{engine, drive}));
        QCOMPARE(full.keys(), QList<TorvakId>{drive});

        QSignalSpy bars(m_model, &LogDataModel::barsChanged);
        onWorker([&] {
            m_model->set_linePlotBarsQuantity(quantity);
            if (!knownInterval)
                m_model->selectDataInterval(NaN, NaN);
            m_model->rebuildPreviewBars();
            if (mode != 0)
                m_model->set_xAxisMode(SettingsPresenter::XAxisMode(mode));
        });
        QVERIFY(!bars.isEmpty());
        const auto shown = bars.constLast();
        const TimeToDistanceConverter &converter = m_model->timeToDistanceConverter();
        const auto place = [&](const SharedBars &list) {
            QList<double> x = xs(list);
            if (mode == 1) {
                for (double &v : x)
                    v = converter.timeToDistance(v);
            }
            return x;
        };
        for (const auto &[now, before] :
             {std::pair{shown.at(0).value<ChannelIDToSharedBars>(), normal},
              {shown.at(1).value<ChannelIDToSharedBars>(), full},
              {m_model->previewBars(), preview}}) {
            QCOMPARE(now.keys(), before.keys());
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                QVERIFY(it.value() && !it.value()->isEmpty());
                QCOMPARE(xs(now.value(it.key())), place(it.value()));
            }
        }
        QCOMPARE(m_model->normalFidelityBars(), shown.at(0).value<ChannelIDToSharedBars>());

        // What a rebuild needs again: bars of the interval anew.
        onWorker([&] {
            m_model->set_linePlotBarsQuantity(500);
            m_model->selectDataInterval(m_model->timeToX(from), m_model->timeToX(to));
        });
        const SharedBars rebuilt = m_model->normalFidelityBars().value(engine);
        QVERIFY(rebuilt && rebuilt != normal.value(engine));
        QVERIFY(rebuilt->size() < normal.value(engine)->size());
    }

    // The variance inputs pass from the reference lap's model to another lap's by name: the
    // table comes back as the call's result, the inputs go in queued.
    void varianceInputsByName()
    {
        const TorvakId variance = LVChannelManager::getPredefinedChannelId(1);
        open();
        // Laps on the time axis, where the log is not moved.
        RaceMilestoneList laps = beaconLaps();
        for (qsizetype k = 0; k < laps.size(); ++k) {
            laps[k].lapIndex = qint32(k);
            laps[k].startX = laps[k].startTime;
            laps[k].endX = laps[k].endTime;
        }
        giveMilestones(laps);
        OffsetTimeDistanceData data;
        QSignalSpy bars(m_model, &LogDataModel::barsChanged);
        bool answered = false, queued = false, stillQueued = false;
        onWorker([&] {
            answered = QMetaObject::invokeMethod(m_model, "getOffsetTimeDistanceData",
                                                 Qt::DirectConnection,
                                                 Q_RETURN_ARG(OffsetTimeDistanceData, data));
            queued = QMetaObject::invokeMethod(m_model, "setVarianceInputs", Qt::QueuedConnection,
                                               Q_ARG(TorvakId, variance),
                                               Q_ARG(QList<DistanceTimePair>, std::get<0>(data)),
                                               Q_ARG(QList<int>, std::get<1>(data)));
            stillQueued = m_model->varianceChannelID().raw() == 0;
            QCoreApplication::sendPostedEvents(m_model, QEvent::MetaCall);
        });
        QVERIFY(answered);
        QVERIFY(queued);
        QVERIFY(stillQueued);
        const auto [table, resets] = data;
        QCOMPARE(data, m_model->getOffsetTimeDistanceData());
        QVERIFY(!table.isEmpty());
        QCOMPARE(resets.size(), laps.size());
        QCOMPARE(m_model->varianceChannelID(), variance);
        QCOMPARE(m_model->referenceDistanceToTime(), table);
        QCOMPARE(m_model->varianceResetIndicies(), resets);
        QCOMPARE(bars.size(), 1);
    }

    void varianceOffsetOnce_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("lapPosition");
        QTest::newRow("time") << 0 << 30.0;
        QTest::newRow("distance") << 1 << 300.0;
    }

    // The variance list is built with its points at the log's offsets already: moving the lap
    // publishes the list a fresh build at the new offsets gives, not one moved by the offset
    // once more.
    void varianceOffsetOnce()
    {
        QFETCH(int, mode);
        QFETCH(double, lapPosition);
        const TorvakId variance = LVChannelManager::getPredefinedChannelId(1);
        open();
        giveMilestones(beaconLaps());
        onWorker([&] {
            m_model->set_xAxisMode(SettingsPresenter::XAxisMode(mode));
            m_model->setLapXOffset(1, 0);
            m_model->selectDataInterval(m_model->leftXBoundary(), m_model->rightXBoundary());
            // A reference lap a little faster everywhere.
            auto [table, resets] = m_model->getOffsetTimeDistanceData();
            for (DistanceTimePair &entry : table)
                entry.time *= 0.98;
            m_model->setVarianceInputs(variance, table, resets);
        });
        QVERIFY(xs(m_model->normalFidelityBars().value(variance)).size() > 100);

        onWorker([&] { m_model->setLapXOffset(1, lapPosition); });
        QVERIFY(m_model->xOffset() != 0);
        const SharedBars moved = m_model->normalFidelityBars().value(variance);
        const SharedBars movedPreview = m_model->previewBars().value(variance);
        const SharedBars movedFull = m_model->fullFidelityBars().value(variance);
        onWorker([&] {
            m_model->selectDataInterval(m_model->visibleLeftX(), m_model->visibleRightX());
            m_model->rebuildPreviewBars();
        });
        const QList<double> built = xs(m_model->normalFidelityBars().value(variance));
        QVERIFY(built.size() > 100);
        QCOMPARE(xs(moved), built);
        QCOMPARE(xs(movedPreview), xs(m_model->previewBars().value(variance)));
        // One list for both maps, as every build of the variance gives.
        QCOMPARE(movedFull, moved);
    }

    void selectDataInterval()
    {
        QSignalSpy bars(m_model, &LogDataModel::barsChanged);
        onWorker([&] { m_model->selectDataInterval(1e6, 2e6, 50); });
        QCOMPARE(bars.size(), 0);
        QCOMPARE(m_model->visibleLeftX(), 1e6);
        QCOMPARE(m_model->visibleRightX(), 2e6);

        open();
        const SharedBars preview =
            m_model->previewBars().value(TorvakId(SessionChannels::EngineSpeed));
        bars.clear();
        const double from = firstTime() + 20e6, to = lastTime() - 20e6;
        onWorker([&] { m_model->selectDataInterval(from, to, 50); });
        QCOMPARE(bars.size(), 2);
        QCOMPARE(bars.at(0).at(0).value<ChannelIDToSharedBars>(),
                 bars.at(1).at(0).value<ChannelIDToSharedBars>());
        QCOMPARE(bars.at(0).at(4).toDouble(), from);
        QCOMPARE(bars.at(0).at(5).toDouble(), to);
        // The bar count is the model's, not the request's; the preview stays as it was.
        const SharedBars engine =
            m_model->normalFidelityBars().value(TorvakId(SessionChannels::EngineSpeed));
        QVERIFY(engine && engine->size() > 200);
        QCOMPARE(m_model->previewBars().value(TorvakId(SessionChannels::EngineSpeed)), preview);
        // Edge bars carry the line in from outside the interval.
        QVERIFY(engine->constFirst().points.constFirst().x < from);
        QVERIFY(engine->constLast().points.constLast().x > to);

        // The same through the tuple form.
        bars.clear();
        onWorker([&] { m_model->selectDataInterval(std::make_tuple(from + 1e6, to)); });
        QCOMPARE(bars.size(), 2);
        QCOMPARE(m_model->visibleLeftX(), from + 1e6);
    }

    // Without lap starts the summary holds the whole session; with them (given here in place
    // of the milestone search) the laps, their times, the best lap and the offset range; what
    // the user set survives a regeneration, laps that are gone do not.
    void summaryFromMilestones()
    {
        open();
        giveMilestones({});
        QCOMPARE(m_model->logFileSummary().laps.size(), 1);
        QCOMPARE(m_model->logFileSummary().laps[0].name, QStringLiteral("Session"));
        QCOMPARE(m_model->logFileSummary().laps[0].time, (lastTime() - firstTime()) / 1e6);

        const double s = 1e6;
        const RaceMilestoneList fourLaps = {lapStart(MilestoneLapType::in, firstTime(), 80 * s),
                                            lapStart(MilestoneLapType::normal, 80 * s, 172 * s),
                                            lapStart(MilestoneLapType::normal, 172 * s, 262.5 * s),
                                            lapStart(MilestoneLapType::out, 262.5 * s, lastTime())};
        onWorker([&] { m_model->selectDataInterval(10 * s, 30 * s); });
        QSignalSpy summaries(m_model, &LogDataModel::logFileSummaryChanged);
        giveMilestones(fourLaps);
        QCOMPARE(summaries.size(), 1);
        QList<LapSummary> laps = m_model->logFileSummary().laps;
        QCOMPARE(laps.size(), 4);
        QStringList names;
        for (const LapSummary &lap : laps)
            names.append(lap.name);
        QCOMPARE(names, (QStringList{"In", "Lap 1", "Lap 2", "Out"}));
        QCOMPARE(laps[1].time, 92.0);
        QCOMPARE(laps[2].time, 90.5);
        QVERIFY(laps[2].best && !laps[1].best && !laps[0].best && !laps[3].best);
        QVERIFY(std::isnan(laps[0].time) && std::isnan(laps[3].time));
        QCOMPARE(laps[1].startTime, 80 * s);
        for (const LapSummary &lap : laps) {
            QCOMPARE(lap.minimumOffsetX, 15.0);
            QCOMPARE(lap.maximumOffsetX, 25.0);
        }

        onWorker([&] {
            m_model->setLapXOffset(1, 12);
            m_model->selectDataInterval(10 * s, 30 * s);
        });
        QCOMPARE(m_model->logFileSummary().laps.at(1).offsetX, 12.0);

        // Other milestones (another track, say): the summary follows them.
        onWorker([&] {
            m_model->raceMilestoneGenerator()->set_raceMilestones(
                {lapStart(MilestoneLapType::out, firstTime(), 100 * s),
                 lapStart(MilestoneLapType::in, 100 * s, lastTime())});
            m_model->selectDataInterval(10 * s, 30 * s);
        });
        laps = m_model->logFileSummary().laps;
        QCOMPARE(laps.size(), 2);
        QVERIFY(laps[0].outLap && !laps[0].inLap && laps[1].inLap);
        QVERIFY(!laps[0].best && !laps[1].best);
        QCOMPARE(laps[1].offsetX, 12.0);
    }

    // A log without laps is one "Session" lap as long as the log runs, whatever time the log's
    // clock started at and wherever the lap was moved.
    void sessionLength_data()
    {
        QTest::addColumn<double>("start");
        QTest::newRow("clock from 5 s") << 5e6;
        QTest::newRow("clock from power-on") << 3 * 3600e6;
    }
    void sessionLength()
    {
        QFETCH(double, start);
        const QString path =
            m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".qlo"));
        // 30 s of speed, ten records a second.
        QVERIFY(LogFixtures::writeDeviceLog(
            path, LogFixtures::series(SessionChannels::DriveSpeed, start, 1e5, 301)));
        open(path);
        giveMilestones({});
        const QList<LapSummary> laps = m_model->logFileSummary().laps;
        QCOMPARE(laps.size(), 1);
        QCOMPARE(laps[0].name, QStringLiteral("Session"));
        QCOMPARE(laps[0].time, 30.0);
        onWorker([&] {
            m_model->setLapXOffset(0, 100);
            m_model->selectDataInterval(m_model->leftXBoundary(), m_model->rightXBoundary());
        });
        QCOMPARE(m_model->logFileSummary().laps.at(0).offsetX, 100.0);
        QCOMPARE(m_model->logFileSummary().laps.at(0).time, 30.0);
    }

    // A log whose clock reads hours at its first record and whose speed channel starts a
    // moment after it, the car already moving: on the distance axis the log starts at 0 m, and
    // the metres before the first speed sample lie between the log's start and that sample.
    void distanceAxisOfALateSpeedChannel_data()
    {
        QTest::addColumn<double>("start");
        QTest::newRow("clock from 5 s") << 5e6;
        QTest::newRow("clock from power-on") << 3 * 3600e6;
    }
    void distanceAxisOfALateSpeedChannel()
    {
        QFETCH(double, start);
        const QString path =
            m_dir.filePath(QStringLiteral("late-") + QString::fromLatin1(QTest::currentDataTag()) +
                           QStringLiteral(".qlo"));
        // 72 km/h (20 m/s) from half a second in, ten samples a second, for 30 s.
        QList<LogMessage> speed;
        for (int i = 0; i <= 295; ++i)
            speed.append(LogMessage(start + 0.5e6 + i * 1e5, SessionChannels::DriveSpeed, 72));
        QVERIFY(LogFixtures::writeDeviceLog(
            path,
            LogFixtures::merged(
                {LogFixtures::series(SessionChannels::EngineSpeed, start, 1e5, 301), speed})));
        open(path);
        QVERIFY(!m_model->noDistanceData());
        // The first sample integrates from the log's first record: 10 m at half a second.
        QCOMPARE(m_model->distanceAtTime(start + 0.5e6), 10.0);
        QCOMPARE(m_model->endOfLogDistance(), 600.0);

        onWorker([&] {
            m_model->set_xAxisMode(SettingsPresenter::Distance);
            m_model->setNewCursorPosition(0, 5);
        });
        QCOMPARE(m_model->leftXBoundary(), 0.0);
        QCOMPARE(m_model->rightXBoundary(), 600.0);
        const CursorInformation &cursor = m_model->cursors().constFirst();
        QCOMPARE(cursor.rawTime, start + 0.25e6);
        QCOMPARE(cursor.sessionTime, 0.25e6);
        QCOMPARE(cursor.sessionDistance, 5.0);
    }

    // A lap handed over before the open lands in place at the end of the open: the laps it is
    // looked up in are this log's, found from its beacons.
    void pendingLap()
    {
        double lap1Start = NaN;
        for (const LogMessage &b : m_session.beacons) {
            if (b.id() == SessionChannels::LapBeacon) {
                lap1Start = b.time();
                break;
            }
        }
        QSignalSpy coordinates(m_model, &LogDataModel::coordinateSystemChanged);
        onWorker([&] { m_model->setLapAndOffset(1, 5); });
        open();
        QCOMPARE(m_model->selectedLapIndex(), 1);
        QCOMPARE(m_model->timeOffsetUS(), 5e6 - lap1Start);
        QCOMPARE(coordinates.constLast().at(9).toDouble(), 5.0);
        QCOMPARE(coordinates.constLast().at(8).toDouble(), 5e6 - lap1Start);
    }

    // Models of one file that share their sweep: a model opening the log another has swept
    // takes its car path, distances, events, full-fidelity samples and pyramids, and holds what
    // a sweep of its own gives; one with another speed channel integrates that channel itself
    // and places the events on its own table.
    void sharedOpen()
    {
        const auto share = std::make_shared<LogDataShare>();
        onWorker([&] { m_model->setLogDataShare(share); });
        open();
        LogDataModel *taking = nullptr, *alone = nullptr, *otherSpeed = nullptr;
        onWorker([&] {
            const auto make = [&](TorvakId::Raw speed, bool shared) {
                auto *model = new LogDataModel(nullptr, m_channels, &m_math);
                model->set_speedChannelId(speed);
                if (shared)
                    model->setLogDataShare(share);
                model->set_normalFidelityIds(
                    {SessionChannels::EngineSpeed, SessionChannels::DriveSpeed});
                model->set_fullFidelityIds({SessionChannels::DriveSpeed});
                Q_EMIT model->openSharedLogFile(m_model->logFile());
                return model;
            };
            taking = make(SessionChannels::DriveSpeed, true);
            alone = make(SessionChannels::DriveSpeed, false);
            otherSpeed = make(SessionChannels::GpsSpeed, true);
        });
        const auto cleanup = qScopeGuard([&] {
            onWorker([&] {
                delete taking;
                delete alone;
                delete otherSpeed;
            });
        });

        // Taken, not gathered again.
        QCOMPARE(taking->timeToDistanceConverter().table().constData(),
                 m_model->timeToDistanceConverter().table().constData());
        QCOMPARE(taking->aggManager()->channelLevels(SessionChannels::EngineSpeed),
                 m_model->aggManager()->channelLevels(SessionChannels::EngineSpeed));
        QVERIFY(alone->aggManager()->channelLevels(SessionChannels::EngineSpeed) !=
                m_model->aggManager()->channelLevels(SessionChannels::EngineSpeed));
        // And the same as a sweep of its own.
        QVERIFY(!alone->carPathSpatialCoordinates().isEmpty());
        QVERIFY(!alone->eventLoader().events().isEmpty());
        QCOMPARE(taking->carPathSpatialCoordinates(), alone->carPathSpatialCoordinates());
        QCOMPARE(taking->carPathTemporalCoordinates(), alone->carPathTemporalCoordinates());
        QCOMPARE(taking->carPathCentre().spread, alone->carPathCentre().spread);
        QCOMPARE(taking->timeToDistanceConverter().table(),
                 alone->timeToDistanceConverter().table());
        QCOMPARE(taking->eventLoader().events(), alone->eventLoader().events());
        QCOMPARE(taking->fullFidelityBarsLoader()->fullFidelityData(),
                 alone->fullFidelityBarsLoader()->fullFidelityData());
        const QList<LapSummary> laps = taking->logFileSummary().laps;
        QCOMPARE(laps.size(), alone->logFileSummary().laps.size());
        QVERIFY(laps.size() >= 2);
        for (qsizetype i = 0; i < laps.size(); ++i) {
            const LapSummary &want = alone->logFileSummary().laps.at(i);
            QCOMPARE(laps[i].name, want.name);
            QCOMPARE(laps[i].startTime, want.startTime);
            QCOMPARE(laps[i].startDistance, want.startDistance);
            QVERIFY(laps[i].time == want.time ||
                    (std::isnan(laps[i].time) && std::isnan(want.time)));
        }
        const double a = firstTime() + 30e6, b = firstTime() + 90e6;
        const AggregatedBars want = alone->aggManager()->barsForInterval(a, b, 500);
        const AggregatedBars got = taking->aggManager()->barsForInterval(a, b, 500);
        const Bars &wantBars = *want.bars.value(SessionChannels::EngineSpeed);
        const Bars &gotBars = *got.bars.value(SessionChannels::EngineSpeed);
        QCOMPARE(gotBars.size(), wantBars.size());
        for (qsizetype i = 0; i < wantBars.size(); ++i)
            QCOMPARE(gotBars[i].maxPoint, wantBars[i].maxPoint);

        const TimeToDistanceConverter &gps = otherSpeed->timeToDistanceConverter();
        QCOMPARE(gps.speedChannel(), SessionChannels::GpsSpeed);
        QVERIFY(!gps.isEmpty() && gps.table() != alone->timeToDistanceConverter().table());
        const QList<EventPoint> events = otherSpeed->eventLoader().events();
        QCOMPARE(events.size(), alone->eventLoader().events().size());
        for (const EventPoint &e : events)
            QCOMPARE(e.distance, gps.timeToDistance(e.rawTime));
    }

    // Whatever the last aggregation left to the share or to its memory, every channel drawn
    // normally answers as an aggregation of it from scratch would, in this model and in another
    // model of the file that holds pyramids of its own choice.
    void sharedPyramidsFollowTheChannels_data()
    {
        QTest::addColumn<QList<QList<TorvakId>>>("steps");
        QTest::addColumn<QList<TorvakId>>("otherModel");
        const TorvakId E(SessionChannels::EngineSpeed), D(SessionChannels::DriveSpeed),
            T(SessionChannels::ThrottlePosition), G(SessionChannels::GpsSpeed),
            C(SessionChannels::CoolantTemperature);
        using Steps = QList<QList<TorvakId>>;
        // The model opens with {E, D}; the steps follow.
        QTest::newRow("add one") << Steps{{E, D, T}} << QList<TorvakId>{};
        QTest::newRow("add two") << Steps{{E, D, T, G}} << QList<TorvakId>{};
        QTest::newRow("add before and between") << Steps{{C, E, D, T}} << QList<TorvakId>{};
        QTest::newRow("remove, then add") << Steps{{E}, {E, C}, {E, C, D}} << QList<TorvakId>{};
        QTest::newRow("replace one") << Steps{{E, T}, {D, T}} << QList<TorvakId>{};
        QTest::newRow("replace all") << Steps{{T, G}, {E, D}} << QList<TorvakId>{};
        QTest::newRow("reorder, then add") << Steps{{D, E}, {T, D, E}} << QList<TorvakId>{};
        QTest::newRow("back and forth")
            << Steps{{E, D, T}, {E, D}, {E, D, T}, {D}} << QList<TorvakId>{};
        QTest::newRow("none, then some") << Steps{{}, {E, D, T}} << QList<TorvakId>{};
        QTest::newRow("another model holds one")
            << Steps{{E, D, T}, {E, T}, {G, C, T}} << QList<TorvakId>{D};
        QTest::newRow("another model holds all")
            << Steps{{E, D, T}, {T}, {E, D, G}} << QList<TorvakId>{E, D};
    }

    void sharedPyramidsFollowTheChannels()
    {
        QFETCH(QList<QList<TorvakId>>, steps);
        QFETCH(QList<TorvakId>, otherModel);
        const auto share = std::make_shared<LogDataShare>();
        onWorker([&] { m_model->setLogDataShare(share); });
        open();
        LogDataModel *other = nullptr;
        if (!otherModel.isEmpty()) {
            onWorker([&] {
                other = new LogDataModel(nullptr, m_channels, &m_math);
                other->setLogDataShare(share);
                other->set_normalFidelityIds(otherModel);
                Q_EMIT other->openSharedLogFile(m_model->logFile());
            });
        }
        const auto cleanup = qScopeGuard([&] { onWorker([&] { delete other; }); });

        const double a = firstTime() + 30e6, b = firstTime() + 150e6;
        // Both answers of a manager against those of a new one aggregating the same channels.
        const auto verifyAgainstFresh = [&](LogDataModel *model, const QString &where) {
            QList<TorvakId> ids, freshIds;
            QList<AggregatedBars> want, got;
            onWorker([&] {
                AggManager fresh(nullptr, nullptr);
                fresh.setLogFile(model->logFile());
                fresh.computeAggsForChannels(model->normalFidelityIds());
                ids = model->aggManager()->aggregatedChannels();
                freshIds = fresh.aggregatedChannels();
                for (const auto &[from, to] : {std::pair{firstTime(), lastTime()}, {a, b}}) {
                    want.append(fresh.barsForInterval(from, to, 1000));
                    got.append(model->aggManager()->barsForInterval(from, to, 1000));
                }
            });
            QCOMPARE(ids, freshIds);
            for (qsizetype k = 0; k < want.size(); ++k) {
                for (TorvakId id : std::as_const(ids)) {
                    const SharedBars w = want[k].bars.value(id), g = got[k].bars.value(id);
                    QVERIFY2(w && !w->isEmpty(), qPrintable(where));
                    QVERIFY2(g, qPrintable(where));
                    QCOMPARE(g->size(), w->size());
                    for (qsizetype i = 0; i < w->size(); ++i) {
                        QCOMPARE(g->at(i).minPoint, w->at(i).minPoint);
                        QCOMPARE(g->at(i).maxPoint, w->at(i).maxPoint);
                        QCOMPARE(g->at(i).points, w->at(i).points);
                    }
                }
            }
        };
        for (qsizetype k = 0; k < steps.size(); ++k) {
            const QString where = QStringLiteral("step %1").arg(k);
            onWorker([&] {
                m_model->set_normalFidelityIds(steps[k]);
                m_model->selectDataInterval(a, b);
            });
            verifyAgainstFresh(m_model, where);
            if (QTest::currentTestFailed())
                return;
            // What the plots get: a list with bars for every channel, in the interval and in the
            // preview.
            for (TorvakId id : steps[k]) {
                const SharedBars normal = m_model->normalFidelityBars().value(id);
                const SharedBars preview = m_model->previewBars().value(id);
                QVERIFY2(normal && normal->size() > 100, qPrintable(where));
                QVERIFY2(preview && preview->size() > 100, qPrintable(where));
            }
            if (other)
                verifyAgainstFresh(other, where + QStringLiteral(", other model"));
        }
    }

    // Another speed channel with a lap in place: the lap keeps its time offset, and only its
    // distance offset follows the new distance table.
    void speedChannelSwitch()
    {
        open();
        onWorker([&] { m_model->setLapXOffset(0, firstTime() / 1e6 + 5); });
        const QList<DistanceTimePair> driveTable = m_model->timeToDistanceConverter().table();
        QSignalSpy raw(m_model, &LogDataModel::rawLogFileDataReady);
        QSignalSpy summaries(m_model, &LogDataModel::logFileSummaryChanged);
        onWorker([&] { m_model->set_speedChannelId(SessionChannels::GpsSpeed); });
        const TimeToDistanceConverter &converter = m_model->timeToDistanceConverter();
        QCOMPARE(converter.speedChannel(), SessionChannels::GpsSpeed);
        QVERIFY(!converter.isEmpty());
        QVERIFY(converter.table() != driveTable);
        QCOMPARE(m_model->timeOffsetUS(), 5e6);
        QCOMPARE(m_model->distanceOffsetM(), converter.timeToDistance(5e6));
        QCOMPARE(m_model->selectedLapIndex(), 0);
        QCOMPARE(m_model->endOfLogDistance(),
                 converter.timeToDistance(lastTime()) + m_model->distanceOffsetM());
        QCOMPARE(raw.size(), 1);
        QCOMPARE(raw.constFirst().at(2).toDouble(), 5e6);
        QVERIFY(!summaries.isEmpty());
        QCOMPARE(m_model->logFileSummary().laps.at(0).offsetX, firstTime() / 1e6 + 5);

        // Refreshed from the file: the aggregates again, the bars, the preview.
        QSignalSpy bars(m_model, &LogDataModel::barsChanged);
        onWorker([&] {
            m_model->selectDataInterval(m_model->leftXBoundary(), m_model->rightXBoundary());
            m_model->channelsRefreshedFromFile();
        });
        QCOMPARE(bars.size(), 3);
        QVERIFY(m_model->previewBars().value(TorvakId(SessionChannels::EngineSpeed)));
        QCOMPARE(m_model->normalFidelityBars()
                     .value(TorvakId(SessionChannels::EngineSpeed))
                     ->constFirst()
                     .xOffset,
                 5e6);
    }

    // A math channel drawn normally and at full resolution, with a cursor on it, while its
    // formula is edited: every recomputation shows the new values, and a formula that no
    // longer runs on this log (an input it lacks, an error) leaves nothing of the old ones.
    void mathChannelEditedWhilePlotted()
    {
        TorvakId user;
        onWorker([&] {
            ChannelProperties properties;
            properties.set_name(QStringLiteral("Formula"));
            user = m_channels->registerUserChannel(properties);
        });
        QVERIFY(user.raw() != 0);
        const auto series = [&](double value) {
            QList<SimpleResult> samples;
            for (double t = firstTime(); t < lastTime(); t += 1e6)
                samples.append({t, value});
            return samples;
        };
        m_math.values.insert(user, series(1));
        const double cursorAt = firstTime() + 30.5e6;
        onWorker([&] {
            m_model->set_normalFidelityIds({SessionChannels::EngineSpeed, user});
            m_model->set_fullFidelityIds({user});
            Q_EMIT m_model->openLogFile(m_path);
            m_model->selectDataInterval(firstTime() + 10e6, firstTime() + 50e6, 100);
            m_model->setNewCursorPosition(0, cursorAt);
        });
        const auto shown = [&](double value) {
            QList<double> ys;
            for (const SharedBars &bars :
                 {m_model->normalFidelityBars().value(user),
                  m_model->fullFidelityBars().value(user), m_model->previewBars().value(user)}) {
                if (bars) {
                    for (const LogBar &bar : *bars) {
                        for (const SimpleResult &p : bar.points)
                            ys.append(p.y);
                    }
                }
            }
            for (const SimpleResult &p :
                 m_model->fullFidelityBarsLoader()->fullFidelityData().value(user))
                ys.append(p.y);
            const ChannelIDToLogYValue atCursor = m_model->cursors().constFirst().values;
            if (atCursor.contains(user))
                ys.append(atCursor.value(user));
            ys.removeAll(value);
            return ys;
        };
        QVERIFY(m_model->fullFidelityBars().value(user));
        QVERIFY(m_model->normalFidelityBars().value(user));
        QCOMPARE(m_model->cursors().constFirst().values.value(user, NaN), 1.0);
        QCOMPARE(shown(1), QList<double>());

        m_math.values.insert(user, series(2));
        onWorker([&] { m_model->mathChannelsRequireRecomputation(); });
        QCOMPARE(m_model->cursors().constFirst().values.value(user, NaN), 2.0);
        QCOMPARE(shown(2), QList<double>());

        m_math.values.remove(user);
        onWorker([&] { m_model->mathChannelsRequireRecomputation(); });
        QVERIFY(!m_model->cursors().constFirst().values.contains(user));
        QCOMPARE(shown(NaN), QList<double>());
    }

    // A math channel computed once a second, drawn over views that begin and end between its
    // samples: like a logged channel its line comes in from beyond both edges, whether the
    // view is wide enough for the aggregated bars or so narrow that it takes the raw samples.
    void mathChannelReachesTheEdgesOfTheView_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::newRow("aggregated") << 10.5e6 << 50.5e6;
        QTest::newRow("raw") << 10.5e6 << 12.7e6;
    }

    void mathChannelReachesTheEdgesOfTheView()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        TorvakId user;
        onWorker([&] {
            ChannelProperties properties;
            properties.set_name(QStringLiteral("Formula"));
            user = m_channels->registerUserChannel(properties);
        });
        QList<SimpleResult> samples;
        for (double t = firstTime(); t < lastTime(); t += 1e6)
            samples.append({t, t / 1e6});
        m_math.values.insert(user, samples);
        onWorker([&] {
            m_model->set_normalFidelityIds({SessionChannels::EngineSpeed, user});
            Q_EMIT m_model->openLogFile(m_path);
            m_model->selectDataInterval(firstTime() + from, firstTime() + to, 100);
        });
        for (const TorvakId id : {TorvakId(SessionChannels::EngineSpeed), user}) {
            const QList<double> x = xs(m_model->normalFidelityBars().value(id));
            QVERIFY(!x.isEmpty());
            QVERIFY2(
                x.constFirst() <= firstTime() + from,
                qPrintable(QStringLiteral("%1 starts at %2").arg(id.raw()).arg(x.constFirst())));
            QVERIFY2(x.constLast() >= firstTime() + to,
                     qPrintable(QStringLiteral("%1 ends at %2").arg(id.raw()).arg(x.constLast())));
        }
    }

    // A math channel as speed channel: loaded at full fidelity, evaluated, then integrated.
    void mathSpeedChannel()
    {
        TorvakId user;
        onWorker([&] {
            ChannelProperties speed;
            speed.set_name(QStringLiteral("Math speed"));
            user = m_channels->registerUserChannel(speed);
        });
        QVERIFY(user.raw() != 0);
        // 72 km/h is 20 m/s.
        m_math.values.insert(user, {{firstTime(), 72}, {lastTime(), 72}});
        QSignalSpy fullIds(m_model, &LogDataModel::fullFidelityIdsChanged);
        onWorker([&] {
            m_model->set_speedChannelId(user.raw());
            m_model->set_fullFidelityIds({SessionChannels::EngineSpeed});
        });
        // The notify signal carries the list as set; the loader gets the speed channel too.
        QCOMPARE(fullIds.constLast().at(0).value<QList<TorvakId>>(),
                 QList<TorvakId>{SessionChannels::EngineSpeed});
        QCOMPARE(m_model->fullFidelityBarsLoader()->fullFidelityIds(),
                 (QList<TorvakId>{SessionChannels::EngineSpeed, user}));

        onWorker([&] { Q_EMIT m_model->openLogFile(m_path); });
        QVERIFY(m_model->fullFidelityIds().contains(user));
        QVERIFY(!m_model->noDistanceData());
        QVERIFY(!m_model->timeToDistanceConverter().isEmpty());
        QVERIFY(near(m_model->endOfLogDistance(), (lastTime() - firstTime()) / 1e6 * 20, 1e-3));
    }
};

QTEST_GUILESS_MAIN(TestLogDataModel)
#include "tst_logdatamodel.moc"
