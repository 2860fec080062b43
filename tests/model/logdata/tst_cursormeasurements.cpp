#include "laps/racemilestonegenerator.h"
#include "logdata/cursormeasurements.h"
#include "logdata/displayvaluestreamer.h"
#include "logdata/logdatamodel.h"
#include "logdata/logdatatypes.h"
#include "logdata/mathchannels.h"
#include "logfile/logfile.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"
#include "support/logfixtures.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <cmath>
#include <memory>

using namespace LogFixtures;

namespace {

const double NaN = qQNaN();
constexpr double second = 1'000'000.0;

// A clock from 0 to 10 s that gives the log its span; a constant 36 km/h, so that the
// distance is 10 m per second; A at 1 s (10) and 2 s (20); B at 4, 5 and 6 s (40, 50, 60);
// fifty channels with one sample each at 0.5 s, so that the values of a cursor fill more than
// one datagram.
constexpr quint32 Clock = 0x01000001, Speed = 0x01000002, A = 0x01000003, B = 0x01000004;
constexpr quint32 FirstExtra = 0x01005000;
constexpr int extraCount = 50;
// A speed channel the log does not hold: no distance axis.
constexpr quint32 MissingSpeed = 0x01000FFF;

QList<LogMessage> fixtureRecords()
{
    QList<LogMessage> speed;
    for (int i = 0; i <= 100; ++i)
        speed.append(LogMessage(i * 100'000.0, Speed, 36));
    QList<LogMessage> extras;
    for (int k = 0; k < extraCount; ++k)
        extras.append(LogMessage(0.5 * second, FirstExtra + quint32(k), k));
    return merged({series(Clock, 0, 100'000, 101),
                   speed,
                   {LogMessage(1 * second, A, 10), LogMessage(2 * second, A, 20)},
                   {LogMessage(4 * second, B, 40), LogMessage(5 * second, B, 50),
                    LogMessage(6 * second, B, 60)},
                   extras});
}

// The computed samples of a math channel: 100 at 1 s, 300 at 3 s.
QList<SimpleResult> mathSamples()
{
    return {{1 * second, 100}, {3 * second, 300}};
}

// The math-channel model as the data model sees it: canned samples.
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

RaceMilestoneInformation milestone(RaceMilestoneType type, MilestoneLapType lapType, int lapIndex,
                                   MilestoneGroupType groupType, int groupIndex)
{
    RaceMilestoneInformation m;
    m.type = type;
    m.lapType = lapType;
    m.lapIndex = lapIndex;
    m.groupType = groupType;
    m.groupIndex = groupIndex;
    return m;
}

// A milestone of the fixture's time axis from `from` to `to` seconds, its distances at 10 m/s.
RaceMilestoneInformation placed(RaceMilestoneInformation m, double from, double to)
{
    m.startX = m.startTime = from * second;
    m.endX = m.endTime = to * second;
    m.duration = m.endTime - m.startTime;
    m.startDistance = from * 10;
    m.endDistance = to * 10;
    return m;
}

RaceMilestoneInformation lap(MilestoneLapType kind, int index, double from, double to)
{
    return placed(
        milestone(RaceMilestoneType::lapStart, kind, index, MilestoneGroupType::invalid, -1), from,
        to);
}

RaceMilestoneInformation sector(MilestoneGroupType group, int index, double from, double to)
{
    return placed(
        milestone(RaceMilestoneType::sectorStart, MilestoneLapType::normal, -1, group, index), from,
        to);
}

bool near(double a, double b)
{
    return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(b));
}

// A value of a map, NaN for a missing key, so that rows can say "no entry" with NaN.
double entry(const ChannelIDToLogYValue &values, TorvakId id)
{
    return values.value(id, NaN);
}

} // namespace

// The measurements at the cursors: the query on its own over a small log and computed samples,
// then the data model that runs it for its two cursors and streams each query's values.
class TestCursorMeasurements : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    LogFile m_log;
    MathChannels m_math;
    // Datagrams of the model's streamer go to a loopback address of this test's own.
    QHostAddress m_target;
    QUdpSocket m_listener;

    std::unique_ptr<LVChannelManager> m_channels;
    FakeMathModel m_mathModel;
    std::unique_ptr<LogDataModel> m_model;
    TorvakId m_userSmooth, m_userStep; // math channels that interpolate, and that hold

    // Every datagram that arrives until none has come for a short while.
    QList<QByteArray> received()
    {
        QList<QByteArray> datagrams;
        while (m_listener.hasPendingDatagrams() || m_listener.waitForReadyRead(200)) {
            while (m_listener.hasPendingDatagrams())
                datagrams.append(m_listener.receiveDatagram().data());
        }
        return datagrams;
    }

    // A model of the fixture log, its open's own queries drained from the listener.
    void openModel(TorvakId::Raw speedChannel = Speed)
    {
        m_channels = std::make_unique<LVChannelManager>();
        ChannelProperties smooth;
        smooth.set_name(QStringLiteral("Smooth"));
        m_userSmooth = m_channels->registerUserChannel(smooth);
        ChannelProperties step;
        step.set_name(QStringLiteral("Step"));
        step.set_interpolate(false);
        m_userStep = m_channels->registerUserChannel(step);
        QVERIFY(m_userSmooth.raw() != 0 && m_userStep.raw() != 0);
        m_mathModel.values = {{m_userSmooth, mathSamples()}, {m_userStep, mathSamples()}};

        m_model = std::make_unique<LogDataModel>(nullptr, m_channels.get(), &m_mathModel);
        m_model->set_speedChannelId(speedChannel);
        m_model->set_normalFidelityIds({A, B});
        Q_EMIT m_model->openLogFile(m_path);
        QVERIFY(m_model->logFile() && m_model->logFile()->isOpen());
        received();
    }

    const CursorInformation &cursor(int i) const { return m_model->cursors().at(i); }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerLogDataMetaTypes();
        m_path = m_dir.filePath(QStringLiteral("cursor.qlo"));
        QCOMPARE(openLog(m_log, m_path, fixtureRecords()), 0);
        QCOMPARE(m_log.lastRecordTimestamp(), quint64(10 * second));
        m_math.setValues({{TorvakId(0x11000001), mathSamples()}});

        // An address of the loopback range that no other program listens on, so that tests
        // running side by side never share the port.
        for (int attempt = 0; attempt < 20 && m_listener.state() != QAbstractSocket::BoundState;
             ++attempt) {
            const quint32 host = QRandomGenerator::global()->bounded(1u, 0xFFFFFEu);
            m_target = QHostAddress((127u << 24) | host);
            m_listener.bind(m_target, DisplayValueStreamer::port);
        }
        QVERIFY2(m_listener.state() == QAbstractSocket::BoundState,
                 qPrintable(m_listener.errorString()));
        qputenv("QUINTREL_STREAMING_TARGET", m_target.toString().toLatin1());
    }

    void cleanupTestCase() { qunsetenv("QUINTREL_STREAMING_TARGET"); }

    // Queued signals and variants find the records and value maps by these names.
    void metaTypeNames()
    {
        QCOMPARE(QMetaType::fromName("QVector<CursorInformation>"),
                 QMetaType::fromType<QList<CursorInformation>>());
        QCOMPARE(QMetaType::fromName("ChannelIDToLogYValue"),
                 QMetaType::fromType<ChannelIDToLogYValue>());
    }

    void cleanup()
    {
        m_model.reset();
        m_channels.reset();
    }

    // The query alone: the value of a logged or a computed channel at a time, interpolated or
    // held, and no entry where there is nothing to give.
    void valueAtTime_data()
    {
        QTest::addColumn<quint32>("channel");
        QTest::addColumn<double>("time"); // seconds
        QTest::addColumn<bool>("interpolate");
        QTest::addColumn<double>("value"); // NaN: no entry

        const quint32 M = 0x11000001;
        QTest::newRow("between samples") << A << 1.25 << true << 12.5;
        QTest::newRow("between samples, held") << A << 1.25 << false << 10.0;
        QTest::newRow("on a sample") << A << 1.0 << true << 10.0;
        QTest::newRow("on a sample, held") << A << 2.0 << false << 20.0;
        QTest::newRow("on the second sample") << A << 2.0 << true << 20.0;
        QTest::newRow("before the first sample") << B << 3.0 << true << 40.0;
        QTest::newRow("after the last sample") << B << 8.0 << true << 60.0;
        // The sample lies in the cursor's own bucket, nothing after it anywhere.
        QTest::newRow("just after the last sample") << A << 2.002 << true << 20.0;
        QTest::newRow("at the log's first time") << A << 0.0 << true << 10.0;
        QTest::newRow("at the log's last time") << B << 10.0 << true << 60.0;
        QTest::newRow("math between samples") << M << 2.0 << true << 200.0;
        QTest::newRow("math between samples, held") << M << 2.0 << false << 100.0;
        QTest::newRow("math on a sample") << M << 3.0 << true << 300.0;
        QTest::newRow("math before its first sample") << M << 0.5 << true << 100.0;
        QTest::newRow("math after its last sample") << M << 5.0 << true << 300.0;
        QTest::newRow("math after the log") << M << 20.0 << true << 300.0;
        QTest::newRow("after the log") << A << 20.0 << true << NaN;
        QTest::newRow("before the log") << B << -1.0 << true << NaN;
        QTest::newRow("NaN time") << A << NaN << true << NaN;
        QTest::newRow("math at a NaN time") << M << NaN << true << NaN;
    }

    void valueAtTime()
    {
        QFETCH(quint32, channel);
        QFETCH(double, time);
        QFETCH(bool, interpolate);
        QFETCH(double, value);

        CursorSampleSources sources;
        sources.log = &m_log;
        sources.mathChannels = &m_math;
        sources.userIds = {TorvakId(0x11000001)};
        sources.interpolates = [&](TorvakId id) {
            return interpolate || id.raw() != channel;
        };
        const CursorSamples samples = samplesAtTime(sources, time * second);
        if (std::isnan(value))
            QVERIFY2(!samples.values.contains(channel), qPrintable(QString::number(channel, 16)));
        else
            QCOMPARE(entry(samples.values, channel), value);
        // Every logged channel answers inside the log and none outside it.
        const bool inside = time >= 0 && time <= 10;
        QCOMPARE(samples.values.contains(Clock), inside);
        QCOMPARE(samples.values.contains(FirstExtra + extraCount - 1), inside);
    }

    // On a generated session, at random times, at bucket edges and on samples, every channel's
    // value and the nearest samples are what a walk of the whole log gives.
    void matchesAWalkOfTheWholeLog()
    {
        SessionOptions options;
        options.durationSeconds = 40;
        options.extraChannels = 6;
        const QString path = m_dir.filePath(QStringLiteral("session.qlo"));
        QVERIFY(writeSessionLog(path, options));
        LogFile log;
        QCOMPARE(log.open(path), 0);
        const QList<LogMessage> records = walk(log);
        const QList<TorvakId> ids = log.channelIds();
        const double first = double(log.firstRecordTimestamp());
        const double last = double(log.lastRecordTimestamp());

        QList<double> times{first, last, first - 1, last + 1};
        QRandomGenerator random(7);
        for (int i = 0; i < 60; ++i)
            times.append(first + random.generateDouble() * (last - first));
        for (int i = 0; i < 20; ++i) {
            const TimeBucketRange b = log.timeBucket(times[4 + i]);
            times.append(b.bucketStart);
            times.append(b.bucketEnd);
            times.append(records[random.bounded(records.size())].time());
        }

        CursorSampleSources sources;
        sources.log = &log;
        sources.normalFidelityIds = ids;
        for (double t : std::as_const(times)) {
            const CursorSamples samples = samplesAtTime(sources, t);
            ChannelIDToLogYValue expected;
            double previous = NaN, next = NaN;
            if (t >= first && t <= last) {
                QMap<TorvakId, LogMessage> atOrBefore, after;
                for (const LogMessage &m : records) {
                    if (m.time() <= t)
                        atOrBefore.insert(m.id(), m);
                    else if (!after.contains(m.id()))
                        after.insert(m.id(), m);
                    if (m.time() < t && !(m.time() <= previous))
                        previous = m.time();
                    if (m.time() > t && !(m.time() >= next))
                        next = m.time();
                }
                for (TorvakId id : ids) {
                    const bool p = atOrBefore.contains(id), n = after.contains(id);
                    if (p && n && after[id].time() != atOrBefore[id].time()) {
                        const LogMessage &a = atOrBefore[id], &b = after[id];
                        expected.insert(id, a.value() + (b.value() - a.value()) * (t - a.time()) /
                                                            (b.time() - a.time()));
                    } else if (p || n) {
                        expected.insert(id, p ? atOrBefore[id].value() : after[id].value());
                    }
                }
            }
            const QString at = QString::number(t, 'f', 0);
            QVERIFY2(samples.values.keys() == expected.keys(), qPrintable(at));
            for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                QVERIFY2(near(samples.values.value(it.key()), it.value()),
                         qPrintable(at + QStringLiteral(" %1").arg(it.key().raw(), 0, 16)));
            QVERIFY2(std::isnan(previous) ? std::isnan(samples.previousPointTime)
                                          : samples.previousPointTime == previous,
                     qPrintable(at));
            QVERIFY2(std::isnan(next) ? std::isnan(samples.nextPointTime)
                                      : samples.nextPointTime == next,
                     qPrintable(at));
        }
    }

    void lapAndSector()
    {
        using T = MilestoneLapType;
        const RaceMilestoneList milestones = {
            lap(T::out, 0, 0, 3),
            sector(MilestoneGroupType::sectors, 0, 0, 2),
            sector(MilestoneGroupType::cornersAndStraights, 0, 0, 10),
            sector(MilestoneGroupType::sectors, 1, 2, 10),
            lap(T::normal, 1, 3, 7),
            lap(T::in, 2, 7, 10),
        };
        CursorInformation record;
        cursorLapAndSector(milestonesAtX(milestones, 4 * second), 4 * second + 250, 40.5, record);
        QCOMPARE(record.lapName, QStringLiteral("Lap 1"));
        QCOMPARE(record.lapTime, 1 * second + 250);
        QCOMPARE(record.lapDistance, 10.5);
        QCOMPARE(record.sectorName, QStringLiteral("Sector 2"));
        QCOMPARE(record.sectorTime, 2 * second + 250);
        QCOMPARE(record.sectorDistance, 20.5);

        // On a boundary both milestones hold the cursor; the later one wins.
        cursorLapAndSector(milestonesAtX(milestones, 7 * second), 7 * second, 70, record);
        QCOMPARE(record.lapName, QStringLiteral("In Lap"));
        QCOMPARE(record.lapTime, 0.0);

        cursorLapAndSector(milestonesAtX(milestones, 11 * second), 11 * second, 110, record);
        QVERIFY(record.lapName.isEmpty() && record.sectorName.isEmpty());
        QVERIFY(std::isnan(record.lapTime) && std::isnan(record.lapDistance));
        QVERIFY(std::isnan(record.sectorTime) && std::isnan(record.sectorDistance));

        QVERIFY(milestonesAtX(milestones, NaN).isEmpty());
        QVERIFY(milestonesAtX({RaceMilestoneInformation()}, 0).isEmpty());
    }

    void milestoneNames_data()
    {
        using T = RaceMilestoneType;
        using L = MilestoneLapType;
        using G = MilestoneGroupType;
        QTest::addColumn<RaceMilestoneInformation>("milestone");
        QTest::addColumn<QString>("name");
        QTest::newRow("out lap") << milestone(T::lapStart, L::out, 0, G::invalid, -1) << "Out Lap";
        QTest::newRow("in lap") << milestone(T::lapStart, L::in, 9, G::invalid, -1) << "In Lap";
        QTest::newRow("lap") << milestone(T::lapStart, L::normal, 12, G::invalid, -1) << "Lap 12";
        QTest::newRow("lap 0") << milestone(T::lapStart, L::normal, 0, G::invalid, -1) << "";
        QTest::newRow("sector") << milestone(T::sectorStart, L::normal, -1, G::sectors, 2)
                                << "Sector 3";
        QTest::newRow("corner") << milestone(T::sectorStart, L::normal, -1, G::cornersAndStraights,
                                             2)
                                << "";
        QTest::newRow("drag mark")
            << milestone(T::dragDistance, L::normal, -1, G::distances, 1) << "";
    }

    void milestoneNames()
    {
        QFETCH(RaceMilestoneInformation, milestone);
        QFETCH(QString, name);
        QCOMPARE(milestoneName(milestone), name);
    }

    void deltasOfMaps()
    {
        const ChannelIDToLogYValue primary{{A, 10}, {B, 40}, {Clock, 1}};
        const ChannelIDToLogYValue second{{A, 4}, {Speed, 36}, {Clock, NaN}};
        const ChannelIDToLogYValue deltas = cursorDeltas(primary, second);
        QCOMPARE(deltas.keys(), (QList<TorvakId>{Clock, Speed, A, B}));
        QCOMPARE(deltas.value(A), 6.0);
        QVERIFY(std::isnan(deltas.value(B)));
        QVERIFY(std::isnan(deltas.value(Speed)));
        QVERIFY(std::isnan(deltas.value(Clock)));
        QVERIFY(cursorDeltas({}, {}).isEmpty());
    }

    void interpolatedSamples()
    {
        const QList<SimpleResult> samples{{10, 1}, {20, 3}, {30, 3}};
        QCOMPARE(interpolatedSampleAt(samples, 15), 2.0);
        QCOMPARE(interpolatedSampleAt(samples, 10), 1.0);
        QCOMPARE(interpolatedSampleAt(samples, 30), 3.0);
        QVERIFY(std::isnan(interpolatedSampleAt(samples, 9)));
        QVERIFY(std::isnan(interpolatedSampleAt(samples, 31)));
        QVERIFY(std::isnan(interpolatedSampleAt(samples, NaN)));
        QVERIFY(std::isnan(interpolatedSampleAt({}, 10)));
    }

    // The model: coordinates, the values of logged and computed channels by their own
    // definitions, in time mode and again after the switch to distance.
    void modelMeasures()
    {
        openModel();
        m_model->setNewCursorPosition(0, 1.25 * second);
        const CursorInformation &c = cursor(0);
        QCOMPARE(c.position, 1.25 * second);
        QCOMPARE(c.rawTime, 1.25 * second);
        QCOMPARE(c.sessionTime, 1.25 * second);
        QVERIFY2(near(c.rawDistance, 12.5), qPrintable(QString::number(c.rawDistance)));
        QVERIFY(near(c.sessionDistance, 12.5));
        QCOMPARE(entry(c.values, A), 12.5);
        QCOMPARE(entry(c.values, B), 40.0);
        QCOMPARE(entry(c.values, m_userSmooth), 125.0);
        QCOMPARE(entry(c.values, m_userStep), 100.0);
        QCOMPARE(c.values.size(), 4 + extraCount + 2);
        QVERIFY(c.deltas.isEmpty());

        m_model->switchXAxisMode(SettingsPresenter::Distance);
        QVERIFY(near(cursor(0).position, 12.5));
        QVERIFY(near(cursor(0).rawTime, 1.25 * second));
        QVERIFY(near(entry(cursor(0).values, A), 12.5));
        m_model->setNewCursorPosition(0, 45);
        QVERIFY(near(cursor(0).rawTime, 4.5 * second));
        QVERIFY(near(cursor(0).sessionTime, 4.5 * second));
        QCOMPARE(cursor(0).sessionDistance, 45.0);
        QVERIFY(near(entry(cursor(0).values, B), 45));
    }

    // The nearest samples of the channels drawn at normal fidelity, on the X axis.
    void previousAndNextPoints_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("time"); // seconds
        QTest::addColumn<double>("previous");
        QTest::addColumn<double>("next");
        QTest::newRow("between") << 0 << 4.5 << 4 * second << 5 * second;
        // The sample at the cursor is neither.
        QTest::newRow("on a sample") << 0 << 5.0 << 4 * second << 6 * second;
        QTest::newRow("across channels") << 0 << 1.5 << 1 * second << 2 * second;
        QTest::newRow("after the last") << 0 << 8.0 << 6 * second << NaN;
        QTest::newRow("before the first") << 0 << 0.5 << NaN << 1 * second;
        QTest::newRow("distance") << 1 << 4.5 << 40.0 << 50.0;
    }

    void previousAndNextPoints()
    {
        QFETCH(int, mode);
        QFETCH(double, time);
        QFETCH(double, previous);
        QFETCH(double, next);
        openModel();
        m_model->switchXAxisMode(SettingsPresenter::XAxisMode(mode));
        m_model->setNewCursorPosition(0, mode == 0 ? time * second : time * 10);
        const CursorInformation &c = cursor(0);
        QVERIFY2(std::isnan(previous) ? std::isnan(c.previousPointX)
                                      : near(c.previousPointX, previous),
                 qPrintable(QString::number(c.previousPointX)));
        QVERIFY2(std::isnan(next) ? std::isnan(c.nextPointX) : near(c.nextPointX, next),
                 qPrintable(QString::number(c.nextPointX)));
    }

    // A math channel drawn at normal fidelity gives its own nearest samples, as a logged one
    // does: a cursor stepped onto one of its samples steps back to the one before, not to
    // nothing.
    void previousAndNextPointsOfAMathChannel_data()
    {
        QTest::addColumn<double>("time"); // seconds
        QTest::addColumn<double>("previous");
        QTest::addColumn<double>("next");
        QTest::newRow("between") << 2.0 << 1 * second << 3 * second;
        QTest::newRow("on the last sample") << 3.0 << 1 * second << NaN;
        QTest::newRow("on the first sample") << 1.0 << NaN << 3 * second;
        QTest::newRow("after the last") << 5.0 << 3 * second << NaN;
    }

    void previousAndNextPointsOfAMathChannel()
    {
        QFETCH(double, time);
        QFETCH(double, previous);
        QFETCH(double, next);
        const TorvakId math(0x11000001);
        CursorSampleSources sources;
        sources.mathChannels = &m_math;
        sources.userIds = {math};
        sources.normalFidelityIds = {math};
        const CursorSamples samples = samplesAtTime(sources, time * second);
        QVERIFY2(std::isnan(previous) ? std::isnan(samples.previousPointTime)
                                      : samples.previousPointTime == previous,
                 qPrintable(QString::number(samples.previousPointTime)));
        QVERIFY2(std::isnan(next) ? std::isnan(samples.nextPointTime)
                                  : samples.nextPointTime == next,
                 qPrintable(QString::number(samples.nextPointTime)));
    }

    // Outside the log, and at a time that is not a number, no logged channel has a value and
    // nothing is read with such bounds; math channels answer where the time is a number.
    void outsideTheLog_data()
    {
        QTest::addColumn<bool>("withDistance");
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("position");
        QTest::addColumn<int>("mathValues");
        QTest::newRow("after the log") << true << 0 << 20 * second << 2;
        QTest::newRow("before the log") << true << 0 << -5 * second << 2;
        // A distance before the table's start mirrors to a time before the log.
        QTest::newRow("before the distance") << true << 1 << -50.0 << 2;
        QTest::newRow("distance without a table") << false << 1 << 50.0 << 0;
    }

    void outsideTheLog()
    {
        QFETCH(bool, withDistance);
        QFETCH(int, mode);
        QFETCH(double, position);
        QFETCH(int, mathValues);
        openModel(withDistance ? Speed : MissingSpeed);
        QCOMPARE(m_model->noDistanceData(), !withDistance);
        m_model->setNewCursorPosition(0, 1 * second);
        m_model->switchXAxisMode(SettingsPresenter::XAxisMode(mode));
        m_model->setNewCursorPosition(1, 2 * second);
        m_model->setNewCursorPosition(0, position);
        const CursorInformation &c = cursor(0);
        QCOMPARE(c.values.size(), mathValues);
        QVERIFY(std::isnan(c.previousPointX) && std::isnan(c.nextPointX));
        if (mathValues > 0)
            QVERIFY(c.values.contains(m_userSmooth));
        // The second cursor's deltas of its channels are there, NaN where the primary has none.
        for (auto it = cursor(1).values.cbegin(); it != cursor(1).values.cend(); ++it) {
            QVERIFY(cursor(1).deltas.contains(it.key()));
            QCOMPARE(std::isnan(cursor(1).deltas.value(it.key())), !c.values.contains(it.key()));
        }
    }

    void swapAndClearFlags()
    {
        openModel();
        m_model->setNewCursorPosition(0, 1 * second);
        m_model->setNewCursorPosition(1, 5 * second);
        QVERIFY(!cursor(0).positionChanged && !cursor(1).positionChanged);

        for (int outside : {0, 2, -1}) {
            m_model->swapCursorWithPrimary(outside);
            QCOMPARE(m_model->cursorPositions(), (QList<LogXValue>{1 * second, 5 * second}));
            QVERIFY(!cursor(0).positionChanged && !cursor(1).positionChanged);
        }

        m_model->swapCursorWithPrimary(1);
        QCOMPARE(m_model->cursorPositions(), (QList<LogXValue>{5 * second, 1 * second}));
        QVERIFY(cursor(0).positionChanged && cursor(1).positionChanged);
        QCOMPARE(entry(cursor(0).values, B), 50.0);
        QCOMPARE(entry(cursor(1).values, A), 10.0);
        QCOMPARE(entry(cursor(1).deltas, B), 10.0);

        m_model->clearCursorUpdateFlags();
        QVERIFY(!cursor(0).positionChanged && !cursor(1).positionChanged);
        QCOMPARE(m_model->cursorPositions(), (QList<LogXValue>{5 * second, 1 * second}));
    }

    // (-1, NaN) queries both cursors again; any other cursor index outside the list, or -1 with
    // a position, does nothing. Each query sends its values once.
    void setNewCursorPositionIndexes_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("position");
        QTest::addColumn<bool>("refreshesBoth");
        QTest::newRow("-1, NaN") << -1 << NaN << true;
        QTest::newRow("-1, a position") << -1 << 3 * second << false;
        QTest::newRow("past the list") << 5 << 3 * second << false;
        QTest::newRow("just past the list") << 2 << 3 * second << false;
        QTest::newRow("-2") << -2 << NaN << false;
    }

    void setNewCursorPositionIndexes()
    {
        QFETCH(int, index);
        QFETCH(double, position);
        QFETCH(bool, refreshesBoth);
        openModel();
        m_model->setNewCursorPosition(0, 2 * second);
        m_model->setNewCursorPosition(1, 2.5 * second);
        received();
        // New computed samples show which cursors were queried again.
        m_model->mathChannels()->setValues({{m_userSmooth, {{0, 7}}}});

        m_model->setNewCursorPosition(index, position);
        QCOMPARE(m_model->cursorPositions(), (QList<LogXValue>{2 * second, 2.5 * second}));
        const QList<QByteArray> datagrams = received();
        if (refreshesBoth) {
            QCOMPARE(entry(cursor(0).values, m_userSmooth), 7.0);
            QCOMPARE(entry(cursor(1).values, m_userSmooth), 7.0);
            QVERIFY(!cursor(0).positionChanged && !cursor(1).positionChanged);
            QCOMPARE(datagrams, DisplayValueStreamer::datagrams(cursor(0).values) +
                                    DisplayValueStreamer::datagrams(cursor(1).values));
        } else {
            QCOMPARE(entry(cursor(0).values, m_userSmooth), 200.0);
            QCOMPARE(entry(cursor(1).values, m_userSmooth), 250.0);
            QVERIFY(datagrams.isEmpty());
        }
    }

    void deltas()
    {
        openModel();
        // The primary outside the log: only the math channels have values there.
        m_model->setNewCursorPosition(0, 20 * second);
        m_model->setNewCursorPosition(1, 2 * second);
        const CursorInformation &c1 = cursor(1);
        QCOMPARE(c1.deltas.size(), c1.values.size());
        for (TorvakId id : {TorvakId(A), TorvakId(B), TorvakId(Clock)})
            QVERIFY2(std::isnan(entry(c1.deltas, id)), qPrintable(QString::number(id.raw())));
        QCOMPARE(entry(c1.deltas, m_userSmooth), 300.0 - 200.0);
        QVERIFY(cursor(0).deltas.isEmpty());

        // Moving the primary works the second cursor's deltas out again.
        m_model->setNewCursorPosition(0, 1.25 * second);
        QCOMPARE(entry(c1.deltas, A), 12.5 - 20.0);
        QCOMPARE(entry(c1.deltas, m_userSmooth), 125.0 - 200.0);
        QCOMPARE(entry(c1.deltas, m_userStep), 100.0 - 100.0);

        // A channel that no cursor has any more leaves the deltas too.
        m_model->mathChannels()->setValues({});
        m_model->refreshCursors();
        QVERIFY(!c1.deltas.contains(m_userSmooth));
        QVERIFY(!c1.deltas.contains(m_userStep));
        QCOMPARE(c1.deltas.size(), c1.values.size());
    }

    void lapAndSectorOfTheModel()
    {
        openModel();
        m_model->raceMilestoneGenerator()->set_raceMilestones(
            {lap(MilestoneLapType::out, 0, 0, 3), lap(MilestoneLapType::in, 1, 3, 10),
             sector(MilestoneGroupType::sectors, 4, 2, 10)});
        m_model->setNewCursorPosition(0, 4 * second);
        QCOMPARE(cursor(0).lapName, QStringLiteral("In Lap"));
        QCOMPARE(cursor(0).lapTime, 1 * second);
        QVERIFY(near(cursor(0).lapDistance, 10));
        QCOMPARE(cursor(0).sectorName, QStringLiteral("Sector 5"));
        QCOMPARE(cursor(0).sectorTime, 2 * second);

        m_model->setNewCursorPosition(0, 12 * second);
        QVERIFY(cursor(0).lapName.isEmpty() && std::isnan(cursor(0).lapTime));
    }

    // A lap of a generated session overlaid at 0: at points through the lap the cursor reads
    // the lap by its name, the time and distance into it, the session time and the drive speed
    // that the generator wrote there, on both axes.
    void overlaidLapOfAGeneratedSession_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("time") << int(SettingsPresenter::Time);
        QTest::newRow("distance") << int(SettingsPresenter::Distance);
    }

    void overlaidLapOfAGeneratedSession()
    {
        QFETCH(int, mode);
        const bool time = mode == SettingsPresenter::Time;
        SessionOptions options;
        options.durationSeconds = 600;
        options.baseRateHz = 50;
        const QString path = m_dir.filePath(QStringLiteral("laps.qlo"));
        SessionSummary session;
        QVERIFY(writeSessionLog(path, options, &session));
        QList<double> lapStarts;
        for (const LogMessage &b : std::as_const(session.beacons)) {
            if (b.id() == SessionChannels::LapBeacon)
                lapStarts.append(double(b.time()));
        }
        QVERIFY2(lapStarts.size() >= 3,
                 qPrintable(QString::number(lapStarts.size()) + QLatin1Char(' ') +
                            QString::number(session.beacons.size()) + QLatin1Char(' ') +
                            QString::number(session.laps)));

        LVChannelManager channels;
        LogDataModel model(nullptr, &channels, nullptr);
        model.set_speedChannelId(SessionChannels::DriveSpeed);
        model.set_xAxisMode(SettingsPresenter::XAxisMode(mode));
        Q_EMIT model.openLogFile(path);
        QVERIFY(model.logFile() && model.logFile()->isOpen());
        const TimeToDistanceConverter &converter = model.timeToDistanceConverter();
        const double first = double(model.logFile()->firstRecordTimestamp());
        const TorvakId speed(SessionChannels::DriveSpeed);

        // Lap 1 runs from the first beacon to the second.
        for (int k = 1; k < 3; ++k) {
            model.setLapXOffset(k, 0);
            const double start = lapStarts[k - 1];
            const double lapTime = lapStarts[k] - start;
            const double startDistance = converter.timeToDistance(start);
            for (double fraction : {0.0, 0.1, 0.5, 0.97}) {
                const double t = start + fraction * lapTime;
                const double x = time ? t - start : converter.timeToDistance(t) - startDistance;
                model.setNewCursorPosition(0, x);
                const CursorInformation &c = model.cursors().at(0);
                const QString at = QStringLiteral("lap %1 at %2: ").arg(k).arg(fraction);
                QVERIFY2(c.lapName == QStringLiteral("Lap %1").arg(k), qPrintable(at + c.lapName));
                // The beacons and the laps of the log agree to a sample of the slowest channel.
                QVERIFY2(std::abs(c.lapTime - (t - start)) < 0.05 * second,
                         qPrintable(at + QString::number(c.lapTime)));
                QVERIFY2(std::abs(c.lapDistance - (converter.timeToDistance(t) - startDistance)) <
                             2.0,
                         qPrintable(at + QString::number(c.lapDistance)));
                QVERIFY2(std::abs(c.rawTime - t) < (time ? 1.0 : 0.001 * second),
                         qPrintable(at + QString::number(c.rawTime - t)));
                QVERIFY2(std::abs(c.sessionTime - (t - first)) < 0.001 * second,
                         qPrintable(at + QString::number(c.sessionTime - (t - first))));
                // The sector from the last line crossed, lap or split, numbered from the lap's.
                double sectorStart = start;
                int sector = 1;
                for (const LogMessage &b : std::as_const(session.beacons)) {
                    if (b.id() == SessionChannels::SectorBeacon && double(b.time()) > start &&
                        double(b.time()) <= t) {
                        sectorStart = double(b.time());
                        ++sector;
                    }
                }
                QVERIFY2(c.sectorName == QStringLiteral("Sector %1").arg(sector),
                         qPrintable(at + c.sectorName));
                QVERIFY2(std::abs(c.sectorTime - (t - sectorStart)) < 0.05 * second,
                         qPrintable(at + QString::number(c.sectorTime)));
                QVERIFY2(std::abs(c.sectorDistance - (converter.timeToDistance(t) -
                                                      converter.timeToDistance(sectorStart))) < 2.0,
                         qPrintable(at + QString::number(c.sectorDistance)));
                CursorSampleSources sources;
                sources.log = model.logFile().get();
                const double expected = samplesAtTime(sources, c.rawTime).values.value(speed, NaN);
                QVERIFY2(near(c.values.value(speed, NaN), expected),
                         qPrintable(at + QString::number(c.values.value(speed, NaN))));
            }
            // Stepping the cursor sample by sample through the overlaid lap: each step lands on
            // the next sample of the drive speed, later in the log than the one before.
            {
                model.set_normalFidelityIds({speed});
                const double t = start + 0.3 * lapTime;
                model.setNewCursorPosition(1, time ? t - start
                                                   : converter.timeToDistance(t) - startDistance);
                double lastTime = model.cursors().at(1).rawTime;
                for (int step = 0; step < 5; ++step) {
                    const CursorInformation c = model.cursors().at(1);
                    const QString at = QStringLiteral("lap %1 step %2: ").arg(k).arg(step);
                    QVERIFY2(c.nextPointX > c.position && c.previousPointX < c.position,
                             qPrintable(at + QStringLiteral("%1 < %2 < %3")
                                                 .arg(c.previousPointX)
                                                 .arg(c.position)
                                                 .arg(c.nextPointX)));
                    model.setNewCursorPosition(1, c.nextPointX);
                    const CursorInformation &n = model.cursors().at(1);
                    QVERIFY2(n.rawTime > lastTime, qPrintable(at + QString::number(n.rawTime)));
                    // The sample stepped from is the one before, where there was one.
                    if (step > 0)
                        QVERIFY2(std::abs(n.previousPointX - c.position) < (time ? 1 : 1e-6),
                                 qPrintable(at + QString::number(n.previousPointX - c.position)));
                    lastTime = n.rawTime;
                }
            }
            // On the other axis the cursor stays where it was in the lap, and reads the same.
            {
                const double t = start + 0.4 * lapTime;
                model.setNewCursorPosition(1, time ? t - start
                                                   : converter.timeToDistance(t) - startDistance);
                const CursorInformation before = model.cursors().at(1);
                model.switchXAxisMode(time ? SettingsPresenter::Distance : SettingsPresenter::Time);
                const CursorInformation &c = model.cursors().at(1);
                const QString at = QStringLiteral("lap %1 on the other axis: ").arg(k);
                QVERIFY2(std::abs(c.rawTime - before.rawTime) < 0.001 * second,
                         qPrintable(at + QString::number(c.rawTime - before.rawTime)));
                QCOMPARE(c.lapName, before.lapName);
                QVERIFY2(std::abs(c.lapTime - before.lapTime) < 0.001 * second,
                         qPrintable(at + QString::number(c.lapTime - before.lapTime)));
                QVERIFY2(std::abs(c.lapDistance - before.lapDistance) < 0.1,
                         qPrintable(at + QString::number(c.lapDistance - before.lapDistance)));
                const double position =
                    time ? converter.timeToDistance(t) - startDistance : t - start;
                QVERIFY2(std::abs(c.position - position) < (time ? 0.1 : 0.001 * second),
                         qPrintable(at + QString::number(c.position - position)));
                model.switchXAxisMode(SettingsPresenter::XAxisMode(mode));
                QVERIFY2(std::abs(model.cursors().at(1).position - before.position) <
                             (time ? 0.001 * second : 0.1),
                         qPrintable(at + QString::number(model.cursors().at(1).position -
                                                         before.position)));
            }
            // Off the overlaid lap's ends the cursor reads the laps before and after it.
            for (int j : {k - 1, k + 1}) {
                if (j < 1 || j >= lapStarts.size())
                    continue;
                const double t = lapStarts[j - 1] + 2 * second;
                const double x = time ? t - start : converter.timeToDistance(t) - startDistance;
                model.setNewCursorPosition(0, x);
                const CursorInformation &c = model.cursors().at(0);
                const QString at = QStringLiteral("lap %1 from lap %2: ").arg(j).arg(k);
                QVERIFY2(c.lapName == QStringLiteral("Lap %1").arg(j), qPrintable(at + c.lapName));
                QVERIFY2(std::abs(c.lapTime - 2 * second) < 0.05 * second,
                         qPrintable(at + QString::number(c.lapTime)));
                QVERIFY2(std::abs(c.sessionTime - (t - first)) < 0.001 * second,
                         qPrintable(at + QString::number(c.sessionTime - (t - first))));
            }
        }
    }

    // Each query hands its values to the streamer once: one burst of datagrams on the loopback,
    // carrying what the record holds.
    void oneDatagramBurstPerQuery()
    {
        openModel();
        m_model->setNewCursorPosition(0, 1.25 * second);
        const QList<QByteArray> first = received();
        QCOMPARE(first.size(), 2); // more values than one datagram holds
        QCOMPARE(first, DisplayValueStreamer::datagrams(cursor(0).values));

        m_model->setNewCursorPosition(1, 4.5 * second);
        QCOMPARE(received(), DisplayValueStreamer::datagrams(cursor(1).values));

        // Outside the log and without math samples there is nothing to send.
        m_model->mathChannels()->setValues({});
        m_model->setNewCursorPosition(1, 30 * second);
        QVERIFY(cursor(1).values.isEmpty());
        QVERIFY(received().isEmpty());
    }

    // Without a log nothing is queried and the records keep what they had.
    void noLog()
    {
        m_channels = std::make_unique<LVChannelManager>();
        m_model = std::make_unique<LogDataModel>(nullptr, m_channels.get(), &m_mathModel);
        m_model->setNewCursorPosition(0, 1 * second);
        m_model->setNewCursorPosition(-1, NaN);
        m_model->doFileQueryOfMeasurementsAtCursor(0);
        QCOMPARE(cursor(0).position, 1 * second);
        QVERIFY(cursor(0).values.isEmpty());
        QCOMPARE(cursor(0).rawTime, 0.0);
        QVERIFY(received().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCursorMeasurements)
#include "tst_cursormeasurements.moc"
