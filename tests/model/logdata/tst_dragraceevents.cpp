#include "laps/sectorgroup.h"
#include "logdata/dragraceevents.h"
#include "logdata/eventloader.h"
#include "logdata/logdatamodel.h"
#include "logdata/logdatatypes.h"
#include "logdata/mathchannelevaluator.h"
#include "logdata/timetodistanceconverter.h"
#include "logfile/logfile.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "sessiongen/devicelogwriter.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"
#include "sessiongen/sessionwriter.h"
#include "support/logfixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace LogFixtures;

namespace {

const double NaN = qQNaN();
constexpr double second = 1'000'000.0;
constexpr quint32 Start = 0x21000B0B, QuarterMile = 0x21000B0F;
constexpr quint32 Lap = 0x21010A82, Trigger = 0x21000777;
const QStringList markerNames = {QStringLiteral("Drag Start"), QStringLiteral("Drag 60 ft"),
                                 QStringLiteral("Drag 330 ft"), QStringLiteral("Drag Eighth Mile"),
                                 QStringLiteral("Drag Quarter Mile")};

QList<EventPoint> markers(const QList<EventPoint> &events)
{
    QList<EventPoint> found;
    for (const EventPoint &e : events) {
        if (isDragDistanceEventId(e.id))
            found.append(e);
    }
    return found;
}

QList<double> field(const QList<EventPoint> &events, double EventPoint::*member)
{
    QList<double> values;
    for (const EventPoint &e : events)
        values.append(e.*member);
    return values;
}

QList<quint32> ids(const QList<EventPoint> &events)
{
    QList<quint32> list;
    for (const EventPoint &e : events)
        list.append(e.id);
    return list;
}

// The math-channel model as the data model sees it: canned samples of user channels.
class FakeMathModel : public MathChannelEvaluator
{
public:
    void compileMathChannels() override {}
    ChannelIDToSimpleResults computeMathChannelValues(const LogFile *log) override
    {
        return log ? values : ChannelIDToSimpleResults();
    }
    ChannelIDToSimpleResults values;
};

bool near(const QList<double> &a, const QList<double> &b, double tolerance)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!(std::abs(a[i] - b[i]) <= tolerance))
            return false;
    }
    return true;
}

QString text(const QList<double> &values)
{
    QStringList parts;
    for (double v : values)
        parts.append(QString::number(v, 'f', 4));
    return parts.join(QLatin1Char(' '));
}

// A drag run as the simulator drives it, and as a logger that records the markers itself
// writes it: the five marker events where the car passed their distances, named in the header.
bool writeRunWithMarkers(const QString &path, SessionSummary &summary)
{
    SessionOptions options;
    options.drag = true;
    const SessionSimulator simulator(options);
    QList<LogMessage> records;
    summary = simulator.run([&](const LogMessage &m) {
        records.append(m);
        return true;
    });
    QList<LogMessage> marks;
    for (qsizetype i = 0; i < summary.dragMarkTimesUs.size(); ++i)
        marks.append(LogMessage(std::floor(summary.dragMarkTimesUs[i]),
                                dragDistanceEventTable[size_t(i)].id, 1));
    QList<LogChannelDescription> channels = simulator.channels();
    for (qsizetype i = 0; i < markerNames.size(); ++i)
        channels.append({dragDistanceEventTable[size_t(i)].id, markerNames[i], QString()});
    DeviceLogWriter writer;
    if (!writer.open(
            path, DeviceLogWriter::makeHeader(QStringLiteral("drag.qlo"), QString(), 0, channels)))
        return false;
    for (const LogMessage &m : merged({records, marks})) {
        if (!writer.append(m))
            return false;
    }
    return writer.finish();
}

} // namespace

// Drag-race distance markers: placed from a position or a trigger channel's first rise, at most
// one set at a time, markers the logger recorded kept until placed ones replace them; and on a
// generated drag run through the data model, with the milestones they cut the run into.
class TestDragRaceEvents : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TimeToDistanceConverter m_converter;
    EventLoader m_loader;
    DragRaceEventGenerator m_generator;
    QString m_runPath;
    SessionSummary m_run;
    QString m_recordedPath;
    SessionSummary m_recorded;

    // A constant 36 km/h (10 m/s) from 0 to `seconds`.
    void driveAt36(int seconds)
    {
        m_converter.reset();
        for (int s = 1; s <= seconds; ++s)
            m_converter.addSample(s * second, 36);
        m_converter.closeTable(seconds * second);
    }

    std::unique_ptr<LogDataModel> openModel(LVChannelManager *channels, const QString &path,
                                            SettingsPresenter::XAxisMode mode)
    {
        auto model = std::make_unique<LogDataModel>(nullptr, channels, nullptr);
        model->set_speedChannelId(SessionChannels::DriveSpeed);
        model->set_dragEventTriggerChannelId(SessionChannels::DragTrigger);
        model->set_xAxisMode(mode);
        Q_EMIT model->openLogFile(path);
        return model;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerLogDataMetaTypes();
        registerLapsMetaTypes();
        SessionOptions options;
        options.drag = true;
        m_runPath = m_dir.filePath(QStringLiteral("run.qlo"));
        QVERIFY(writeSessionLog(m_runPath, options, &m_run));
        QCOMPARE(m_run.dragMarkTimesUs.size(), 5);
        m_recordedPath = m_dir.filePath(QStringLiteral("recorded.qlo"));
        QVERIFY(writeRunWithMarkers(m_recordedPath, m_recorded));
    }

    void init()
    {
        driveAt36(100);
        m_loader = EventLoader();
        m_loader.setConverter(&m_converter);
        m_loader.reset();
        m_generator = DragRaceEventGenerator();
        m_generator.setEventLoader(&m_loader);
        m_generator.setConverter(&m_converter);
    }

    void table()
    {
        // The feet of each marker in metres.
        const double feet[] = {0, 60, 330, 660, 1320};
        for (size_t i = 0; i < dragDistanceEventTable.size(); ++i) {
            QCOMPARE(dragDistanceEventTable[i].distance, feet[i] * 0.3048);
            QCOMPARE(dragDistanceEventTable[i].id, Start + quint32(i));
            QVERIFY(isDragDistanceEventId(dragDistanceEventTable[i].id));
        }
        QVERIFY(!isDragDistanceEventId(Start - 1));
        QVERIFY(!isDragDistanceEventId(QuarterMile + 1));
        // Without the event flag it is another channel.
        QVERIFY(!isDragDistanceEventId(Start & ~0x20000000u));
    }

    // Markers from a position: in distance mode the metres added to it, in time mode where the
    // car has travelled that much further; a marker beyond the end of the distance table, where
    // the car never got, is left out.
    void markersAt_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("tableSeconds");
        QTest::addColumn<QList<double>>("expected");
        QTest::newRow("distance") << XAxis::Distance << 0.0 << 100.0 << 100
                                  << QList<double>{100, 118.288, 200.584, 301.168, 502.336};
        QTest::newRow("distance with an offset")
            << XAxis::Distance << -100.0 << 0.0 << 100
            << QList<double>{0, 18.288, 100.584, 201.168, 402.336};
        QTest::newRow("time") << XAxis::Time << 0.0 << 10 * second << 100
                              << QList<double>{10e6, 11.8288e6, 20.0584e6, 30.1168e6, 50.2336e6};
        QTest::newRow("time with an offset")
            << XAxis::Time << -10 * second << 0.0 << 100
            << QList<double>{0, 1.8288e6, 10.0584e6, 20.1168e6, 40.2336e6};
        QTest::newRow("quarter mile not reached")
            << XAxis::Time << 0.0 << 10 * second << 40
            << QList<double>{10e6, 11.8288e6, 20.0584e6, 30.1168e6};
        QTest::newRow("distance, quarter mile not reached")
            << XAxis::Distance << 0.0 << 100.0 << 40
            << QList<double>{100, 118.288, 200.584, 301.168};
    }

    void markersAt()
    {
        QFETCH(int, mode);
        QFETCH(double, offset);
        QFETCH(double, x);
        QFETCH(int, tableSeconds);
        QFETCH(QList<double>, expected);
        driveAt36(tableSeconds);
        m_loader.setXMode(mode, offset);
        m_generator.addMarkersAt(x);
        const QList<EventPoint> placed = markers(m_loader.events());
        QVERIFY2(near(field(placed, &EventPoint::x), expected, 1e-6),
                 qPrintable(text(field(placed, &EventPoint::x))));
        QCOMPARE(ids(placed).constFirst(), Start);
        QVERIFY(!m_generator.eventsFromLogFile());
        // Placed again elsewhere: still one set, where it was placed last.
        m_generator.addMarkersAt(x + (mode == XAxis::Time ? 1 * second : 10.0));
        const QList<EventPoint> again = markers(m_loader.events());
        QCOMPARE(again.size(), expected.size());
        QVERIFY(again.constFirst().x > placed.constFirst().x);
    }

    // The first rising edge: a value greater than the one before it; the first value never
    // triggers.
    void trigger_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<int>("expected"); // index of the triggering sample, -1 for none
        QTest::newRow("0 0 1 1 0 1") << QList<double>{0, 0, 1, 1, 0, 1} << 2;
        QTest::newRow("starts high, never rises") << QList<double>{1, 1, 0, 0} << -1;
        QTest::newRow("one sample") << QList<double>{1} << -1;
        QTest::newRow("no samples") << QList<double>{} << -1;
        QTest::newRow("after a drop") << QList<double>{5, 3, 4} << 2;
        QTest::newRow("across a NaN") << QList<double>{0, NaN, 1, 2} << 3;
    }

    void trigger()
    {
        QFETCH(QList<double>, values);
        QFETCH(int, expected);
        QList<SimpleResult> samples;
        QList<LogMessage> records = series(0x01000001, 0, 0.5 * second, 40);
        QList<LogMessage> trigger;
        for (qsizetype i = 0; i < values.size(); ++i) {
            samples.append({(i + 1) * second, values[i]});
            trigger.append(LogMessage((i + 1) * second, Trigger, values[i]));
        }
        const double time = expected < 0 ? NaN : (expected + 1) * second;
        const double fromSamples = DragRaceEventGenerator::triggerTimeInSamples(samples);
        QCOMPARE(std::isnan(fromSamples), std::isnan(time));
        if (!std::isnan(time))
            QCOMPARE(fromSamples, time);

        LogFile log;
        QCOMPARE(
            openLog(log, m_dir.filePath(QStringLiteral("trigger.qlo")), merged({records, trigger})),
            0);
        m_generator.setTriggerChannel(Trigger);
        m_loader.setXMode(XAxis::Time, 0);
        const auto timeToX = [](double t) {
            return t;
        };
        const double fromLog = m_generator.markersFromTriggerInLog(&log, timeToX);
        QCOMPARE(std::isnan(fromLog), std::isnan(time));
        if (std::isnan(time)) {
            // Nothing rose: no markers.
            QVERIFY(markers(m_loader.events()).isEmpty());
        } else {
            QCOMPARE(fromLog, time);
            QCOMPARE(markers(m_loader.events()).constFirst().x, time);
        }
        QVERIFY(std::isnan(m_generator.markersFromTriggerInLog(nullptr, timeToX)));
    }

    // Markers placed earlier stay when a trigger never rises.
    void noRiseKeepsMarkers()
    {
        m_loader.setXMode(XAxis::Time, 0);
        m_generator.addMarkersAt(5 * second);
        const QList<EventPoint> before = m_loader.events();
        QVERIFY(std::isnan(m_generator.markersFromTriggerSamples({{1 * second, 1}, {2 * second, 0}},
                                                                 [](double t) { return t; })));
        QCOMPARE(ids(m_loader.events()), ids(before));
        QCOMPARE(field(m_loader.events(), &EventPoint::x), field(before, &EventPoint::x));
    }

    // Markers the log holds are kept by clearGenerated until placed ones replace them;
    // clearAll removes any.
    void clearing()
    {
        m_loader.inspect(LogMessage(3 * second, Start, 1), nullptr);
        m_loader.inspect(LogMessage(4 * second, Start + 1, 1), nullptr);
        m_loader.inspect(LogMessage(5 * second, Lap, 1), nullptr);
        m_loader.finish(LogMessage(5 * second, Lap, 1), nullptr);
        m_generator.markLogFileEvents();
        QVERIFY(m_generator.eventsFromLogFile());
        m_generator.clearGenerated();
        QCOMPARE(markers(m_loader.events()).size(), 2);

        m_loader.setXMode(XAxis::Time, 0);
        m_generator.addMarkersAt(10 * second);
        QVERIFY(!m_generator.eventsFromLogFile());
        QCOMPARE(field(markers(m_loader.events()), &EventPoint::rawTime).constFirst(), 10 * second);
        m_generator.clearGenerated();
        QVERIFY(markers(m_loader.events()).isEmpty());
        // Other events stay.
        QCOMPARE(ids(m_loader.events()), QList<quint32>{Lap});

        m_generator.addMarkersAt(10 * second);
        m_generator.clearAll();
        QVERIFY(markers(m_loader.events()).isEmpty());
        // A log whose events hold none.
        m_generator.markLogFileEvents();
        QVERIFY(!m_generator.eventsFromLogFile());
    }

    // A generated drag run: the trigger's rise puts the launch at X = 0 and the markers where
    // the car passed each distance; the milestones are the stretches between the markers.
    void generatedRun_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("time") << int(SettingsPresenter::Time);
        QTest::newRow("distance") << int(SettingsPresenter::Distance);
    }

    void generatedRun()
    {
        QFETCH(int, mode);
        const auto axis = SettingsPresenter::XAxisMode(mode);
        const bool time = axis == SettingsPresenter::Time;
        LVChannelManager channels;
        const auto model = openModel(&channels, m_runPath, axis);
        QVERIFY(model->logFile());
        QSignalSpy events(model.get(), &LogDataModel::eventPointsChanged);
        QSignalSpy groups(model.get(), &LogDataModel::sectorGroupsChanged);

        // No lap has been placed yet: nothing moves.
        QVERIFY(std::isnan(model->generateDragRaceEventsFromTriggerChannel()));
        QVERIFY(markers(model->eventLoader().events()).isEmpty());
        QCOMPARE(model->timeOffsetUS(), 0.0);
        model->setLapXOffset(0, 0);
        QCOMPARE(model->selectedLapIndex(), 0);
        const double leftBefore = model->leftXBoundary();

        // A trigger channel that never rises (a constant) moves nothing either.
        model->switchDragEventTriggerChannel(SessionChannels::AirTemperature);
        QVERIFY(std::isnan(model->generateDragRaceEventsFromTriggerChannel()));
        QCOMPARE(model->leftXBoundary(), leftBefore);
        QVERIFY(markers(model->eventLoader().events()).isEmpty());

        model->switchDragEventTriggerChannel(SessionChannels::DragTrigger);
        events.clear();
        const double launch = m_run.dragMarkTimesUs.constFirst();
        const double offset = model->generateDragRaceEventsFromTriggerChannel();
        QVERIFY(!events.isEmpty());
        // The launch at X = 0: the time offset is minus the launch's time, and the session,
        // which starts with the log's first record, is drawn that much before it; on the
        // distance axis the car has not moved before it.
        if (time) {
            QCOMPARE(offset, (m_run.firstTimeUs - launch) / second);
            QCOMPARE(model->timeOffsetUS(), -launch);
        } else {
            QVERIFY2(std::abs(offset) < 1e-9, qPrintable(QString::number(offset)));
        }
        const QList<EventPoint> placed = markers(model->eventLoader().events());
        QCOMPARE(ids(placed),
                 (QList<quint32>{Start, Start + 1, Start + 2, Start + 3, QuarterMile}));
        QVERIFY(std::abs(placed.constFirst().x) < 1e-6);
        QCOMPARE(placed.constFirst().rawTime, launch);
        // Where the car passed each distance, within the speed channel's own sampling.
        QVERIFY2(near(field(placed, &EventPoint::rawTime), m_run.dragMarkTimesUs, 0.01 * second),
                 qPrintable(text(field(placed, &EventPoint::rawTime)) + QStringLiteral(" vs ") +
                            text(m_run.dragMarkTimesUs)));
        if (!time) {
            for (qsizetype i = 0; i < placed.size(); ++i)
                QVERIFY(std::abs(placed[i].x - dragDistanceEventTable[size_t(i)].distance) < 1e-6);
        }

        // The milestones: one per marker, each up to the next, the last to the end of the log;
        // one group of distances without lines.
        const RaceMilestoneList marks = model->raceMilestones();
        QCOMPARE(marks.size(), 5);
        for (qsizetype i = 0; i < marks.size(); ++i) {
            const RaceMilestoneInformation &m = marks[i];
            QCOMPARE(m.type, RaceMilestoneType::dragDistance);
            QCOMPARE(m.groupType, MilestoneGroupType::distances);
            QCOMPARE(m.lapIndex, 0);
            QCOMPARE(m.startX, placed[i].x);
            QCOMPARE(m.startTime, placed[i].rawTime + model->timeOffsetUS());
            // The distance travelled at the mark plus the offset, counted once.
            QVERIFY(std::abs(m.startDistance -
                             (model->timeToDistanceConverter().timeToDistance(placed[i].rawTime) +
                              model->distanceOffsetM())) < 1e-6);
            if (i + 1 < marks.size()) {
                QCOMPARE(m.endX, marks[i + 1].startX);
                QCOMPARE(m.endTime, marks[i + 1].startTime);
            } else {
                QCOMPARE(m.endX, model->endOfLogX());
                QCOMPARE(m.endTime, model->endOfLogTime());
            }
            QCOMPARE(m.duration, m.endTime - m.startTime);
        }
        QVERIFY(!groups.isEmpty());
        const SectorGroupList published = groups.constLast().at(0).value<SectorGroupList>();
        QCOMPARE(published.size(), 1);
        QCOMPARE(published[0].groupType, MilestoneGroupType::distances);
        QVERIFY(published[0].sectors.isEmpty());

        // Once more: one set, the same place.
        model->generateDragRaceEventsFromTriggerChannel();
        QCOMPARE(markers(model->eventLoader().events()).size(), 5);
        QCOMPARE(markers(model->eventLoader().events()).constFirst().rawTime, launch);

        // Placed markers go with clearNonLogFileDragEvents, and the milestones with them.
        model->clearNonLogFileDragEvents();
        QVERIFY(markers(model->eventLoader().events()).isEmpty());
        QVERIFY(model->raceMilestones().isEmpty());

        // From the primary cursor, 100 m or 5 s on from the launch.
        model->setNewCursorPosition(0, time ? 5 * second : 100.0);
        model->generateDragRaceEventsAtCursor();
        const QList<EventPoint> atCursor = markers(model->eventLoader().events());
        QCOMPARE(atCursor.size(), 5);
        QCOMPARE(atCursor.constFirst().x, time ? 5 * second : 100.0);
        model->clearDragRaceEvents();
        QVERIFY(markers(model->eventLoader().events()).isEmpty());
    }

    // A trigger computed by a math channel: its samples rise where the logged trigger does.
    void mathChannelTrigger()
    {
        LVChannelManager channels;
        ChannelProperties properties;
        properties.set_name(QStringLiteral("Launch"));
        const TorvakId launchChannel = channels.registerUserChannel(properties);
        QVERIFY(launchChannel.raw() != 0);
        const double launch = m_run.dragMarkTimesUs.constFirst();
        FakeMathModel math;
        math.values = {
            {launchChannel,
             {{m_run.firstTimeUs, 0}, {launch - 1000, 0}, {launch, 1}, {launch + 1e6, 1}}}};
        LogDataModel model(nullptr, &channels, &math);
        model.set_speedChannelId(SessionChannels::DriveSpeed);
        model.set_dragEventTriggerChannelId(launchChannel.raw());
        Q_EMIT model.openLogFile(m_runPath);
        QVERIFY(model.logFile());
        QVERIFY(model.fullFidelityIds().contains(launchChannel));
        model.setLapXOffset(0, 0);
        QCOMPARE(model.generateDragRaceEventsFromTriggerChannel(),
                 (m_run.firstTimeUs - launch) / second);
        QCOMPARE(model.timeOffsetUS(), -launch);
        QCOMPARE(markers(model.eventLoader().events()).constFirst().rawTime, launch);
    }

    // A lap placed away from 0 on the distance axis: the markers' milestones carry its offset
    // once in their distances.
    void milestoneDistancesWithAnOffset()
    {
        LVChannelManager channels;
        const auto model = openModel(&channels, m_runPath, SettingsPresenter::Distance);
        model->setLapXOffset(0, 1000);
        QCOMPARE(model->distanceOffsetM(), 1000.0);
        model->setNewCursorPosition(0, 1000);
        model->generateDragRaceEventsAtCursor();
        const RaceMilestoneList marks = model->raceMilestones();
        QCOMPARE(marks.size(), 5);
        for (qsizetype i = 0; i < marks.size(); ++i) {
            const double expected = 1000 + dragDistanceEventTable[size_t(i)].distance;
            QVERIFY2(std::abs(marks[i].startDistance - expected) < 1e-6,
                     qPrintable(QString::number(marks[i].startDistance)));
            QVERIFY(std::abs(marks[i].startX - expected) < 1e-6);
        }
    }

    // A run lined up on its launch on one axis stays lined up on the other: the launch at X = 0
    // and the time offset minus the launch's time, whichever axis placed it. The car stands
    // still until the launch, so every distance up to it is 0 m.
    void launchStaysAtZeroAcrossAxes_data()
    {
        QTest::addColumn<int>("placedOn");
        QTest::addColumn<int>("shownOn");
        QTest::newRow("time, then distance")
            << int(SettingsPresenter::Time) << int(SettingsPresenter::Distance);
        QTest::newRow("distance, then time")
            << int(SettingsPresenter::Distance) << int(SettingsPresenter::Time);
    }

    void launchStaysAtZeroAcrossAxes()
    {
        QFETCH(int, placedOn);
        QFETCH(int, shownOn);
        LVChannelManager channels;
        const auto model = openModel(&channels, m_runPath, SettingsPresenter::XAxisMode(placedOn));
        QVERIFY(model->logFile());
        model->setLapXOffset(0, 0);
        QVERIFY(!std::isnan(model->generateDragRaceEventsFromTriggerChannel()));
        const double launch = m_run.dragMarkTimesUs.constFirst();
        QCOMPARE(model->timeOffsetUS(), -launch);

        model->switchXAxisMode(SettingsPresenter::XAxisMode(shownOn));
        QCOMPARE(model->timeOffsetUS(), -launch);
        const QList<EventPoint> placed = markers(model->eventLoader().events());
        QCOMPARE(placed.size(), 5);
        QVERIFY2(std::abs(placed.constFirst().x) < 1e-6,
                 qPrintable(QString::number(placed.constFirst().x)));
        QVERIFY2(std::abs(model->selectedLapStartX() - (m_run.firstTimeUs - launch) / second) <
                         1e-6 ||
                     shownOn == int(SettingsPresenter::Distance),
                 qPrintable(QString::number(model->selectedLapStartX())));
        // The run's first milestone, the launch, starts at time 0.
        const RaceMilestoneList marks = model->raceMilestones();
        QCOMPARE(marks.size(), 5);
        QVERIFY2(std::abs(marks.constFirst().startTime) < 1e-6,
                 qPrintable(QString::number(marks.constFirst().startTime)));
    }

    // Markers in a session with lap beacons: the markers alone are its milestones until they
    // are cleared, and then its laps are again.
    void markersBeforeBeacons()
    {
        SessionOptions options;
        options.durationSeconds = 400;
        options.baseRateHz = 20;
        const QString path = m_dir.filePath(QStringLiteral("circuit.qlo"));
        QVERIFY(writeSessionLog(path, options));
        LVChannelManager channels;
        const auto model = openModel(&channels, path, SettingsPresenter::Time);
        const auto lapStarts = [&model] {
            qsizetype n = 0;
            for (const RaceMilestoneInformation &m : model->raceMilestones())
                n += m.type == RaceMilestoneType::lapStart;
            return n;
        };
        const qsizetype laps = lapStarts();
        QVERIFY(laps >= 2);
        model->setNewCursorPosition(0, 60 * second);
        model->generateDragRaceEventsAtCursor();
        const RaceMilestoneList marks = model->raceMilestones();
        QCOMPARE(marks.size(), 5);
        for (const RaceMilestoneInformation &m : marks)
            QCOMPARE(m.type, RaceMilestoneType::dragDistance);
        model->clearDragRaceEvents();
        QCOMPARE(lapStarts(), laps);
    }

    // A run whose logger recorded the markers: they are its milestones, named as its header
    // names them, and they stay through clearNonLogFileDragEvents until placed markers replace
    // them.
    void recordedMarkers()
    {
        LVChannelManager channels;
        const auto model = openModel(&channels, m_recordedPath, SettingsPresenter::Time);
        QVERIFY(model->dragRaceEventGenerator().eventsFromLogFile());
        RaceMilestoneList marks = model->raceMilestones();
        QCOMPARE(marks.size(), 5);
        QStringList names;
        for (const RaceMilestoneInformation &m : std::as_const(marks)) {
            names.append(m.name);
            // The display name of a lap or sector does not apply.
            QCOMPARE(milestoneName(m), QString());
        }
        QCOMPARE(names, markerNames);
        QCOMPARE(marks[1].startTime, std::floor(m_recorded.dragMarkTimesUs[1]));

        model->clearNonLogFileDragEvents();
        QCOMPARE(markers(model->eventLoader().events()).size(), 5);
        QCOMPARE(model->raceMilestones().size(), 5);

        model->setNewCursorPosition(0, 12 * second);
        model->generateDragRaceEventsAtCursor();
        const QList<EventPoint> placed = markers(model->eventLoader().events());
        QCOMPARE(placed.size(), 5);
        QCOMPARE(placed.constFirst().rawTime, 12 * second);
        QVERIFY(!model->dragRaceEventGenerator().eventsFromLogFile());
        model->clearNonLogFileDragEvents();
        QVERIFY(markers(model->eventLoader().events()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDragRaceEvents)
#include "tst_dragraceevents.moc"
