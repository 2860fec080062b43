#include "laps/racemilestonegenerator.h"
#include "logdata/logdatamodel.h"
#include "logdata/logdatatypes.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "sessiongen/circuit.h"
#include "sessiongen/devicelogwriter.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"
#include "sessiongen/trackfilewriter.h"
#include "tracks/tracklibrary.h"

#include "../lvchannelmanager/channeldbenvironment.h"
#include "support/lapstarts.h"
#include "support/testenvironment.h"

#include "log.pb.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// How a generated session is logged: what a device or a converted log may differ in.
struct Logging
{
    bool defaultGpsIds = false; // the fixes under the ids the data model falls back to
    bool driveSpeed = true;     // the speed channel the model is told to use
    bool gpsSpeed = true;
    quint32 gpsSpeedId = SessionChannels::GpsSpeed;
    bool headerNames = true; // the header names its channels as the generator does
};

// Writes a session as a device log with `logging`. The beacons are left out: the laps can only
// come from the track's lines.
bool writeSession(const QString &path, const SessionOptions &options, const Logging &logging,
                  SessionSummary *summary)
{
    using namespace SessionChannels;
    QHash<quint32, quint32> renamed;
    if (logging.defaultGpsIds) {
        renamed = {{GpsLatitude, LogDataModel::defaultGpsLatitudeChannel},
                   {GpsLongitude, LogDataModel::defaultGpsLongitudeChannel},
                   {GpsAltitude, LogDataModel::defaultGpsAltitudeChannel},
                   {GpsHeading, LogDataModel::defaultGpsHeadingChannel}};
    }
    renamed.insert(GpsSpeed, logging.gpsSpeedId);
    QSet<quint32> dropped = {LapBeacon, SectorBeacon};
    if (!logging.driveSpeed)
        dropped.insert(DriveSpeed);
    if (!logging.gpsSpeed)
        dropped.insert(GpsSpeed);

    const SessionSimulator simulator(options);
    QList<LogChannelDescription> channels;
    for (const LogChannelDescription &c : simulator.channels()) {
        if (dropped.contains(c.id))
            continue;
        const quint32 id = renamed.value(c.id, c.id);
        channels.append(
            {id, logging.headerNames ? c.name : QStringLiteral("Channel %1").arg(id), c.units});
    }
    DeviceLogWriter writer;
    if (!writer.open(
            path, DeviceLogWriter::makeHeader(QFileInfo(path).fileName(), QString(), 0, channels)))
        return false;
    *summary = simulator.run([&](const LogMessage &m) {
        if (dropped.contains(m.id()))
            return true;
        return writer.append(LogMessage(m.time(), renamed.value(m.id(), m.id()), m.value()));
    });
    return writer.finish();
}

// GPS at 20 Hz with a little noise, crossings interpolated between two fixes (µs).
constexpr double lapTolerance = 20'000;

const TorvakId::Raw defaultGps[] = {
    LogDataModel::defaultGpsLongitudeChannel, LogDataModel::defaultGpsLatitudeChannel,
    LogDataModel::defaultGpsAltitudeChannel, LogDataModel::defaultGpsHeadingChannel};
const TorvakId::Raw namedGps[] = {SessionChannels::GpsLongitude, SessionChannels::GpsLatitude,
                                  SessionChannels::GpsAltitude, SessionChannels::GpsHeading};

} // namespace

// The GPS of a generated session without beacons, logged the ways devices and channel
// databases differ, through the data model: the fixes give a car path, the path the track, and
// the track's lines the laps the generator drove, whatever the channel database calls GPS and
// whether or not the log has the speed channel the model was told to use.
class TestGpsSession : public QObject
{
    Q_OBJECT

    QTemporaryDir m_defaults;
    QTemporaryDir m_dir;
    ChannelDbEnvironment m_database;
    SessionOptions m_options;
    std::unique_ptr<LVChannelManager> m_channels;
    std::unique_ptr<LogDataModel> m_model;

    // The channel manager of a machine with the shipped database, or with none.
    void makeModel(bool database)
    {
        m_model.reset();
        m_channels.reset();
        if (database)
            m_database.activate();
        else
            qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        m_channels = std::make_unique<LVChannelManager>();
        m_model = std::make_unique<LogDataModel>(nullptr, m_channels.get(), nullptr);
        m_model->set_speedChannelId(SessionChannels::DriveSpeed);
        QCOMPARE(m_channels->databaseIds().isEmpty(), !database);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_database.useShippedDatabase());
        // The database environment points XDG_DATA_HOME at its own folder; test mode keeps the
        // track library in the private home all the same.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Torvak"));
        QCoreApplication::setApplicationName(QStringLiteral("Quintrel"));
        QVERIFY(userTracksFolder().startsWith(TestEnvironment::home() + QLatin1Char('/')));
        registerLogDataMetaTypes();
        registerLapsMetaTypes();

        QString error;
        QVERIFY2(writeTrackFile(m_defaults.filePath(QString::fromLatin1(TrackFileLayout::fileName)),
                                Circuit::standard(), &error),
                 qPrintable(error));
        setDefaultTracksFolder(m_defaults.path());
        invalidateAvailableTrackFiles();

        m_options.durationSeconds = 700;
        m_options.baseRateHz = 200; // GPS at 20 Hz
    }

    void cleanupTestCase()
    {
        setDefaultTracksFolder({});
        invalidateAvailableTrackFiles();
    }

    void cleanup()
    {
        m_model.reset();
        m_channels.reset();
    }

    // The ids a device without the current numbering logs its fixes under are those the
    // database upgrades to the GPS channels of the same names.
    void defaultIdsAreTheDatabasesGpsChannels()
    {
        makeModel(true);
        const LegacyIdMap legacy = m_channels->legacyIdUpgradeMap();
        const char *names[] = {"GPS Longitude", "GPS Latitude", "GPS Altitude", "GPS Heading"};
        for (int i = 0; i < 4; ++i) {
            QVERIFY2(legacy.contains(defaultGps[i]), names[i]);
            QCOMPARE(legacy.value(defaultGps[i]), quint32(namedGps[i]));
            QCOMPARE(m_channels->name(namedGps[i]), QString::fromLatin1(names[i]));
        }
    }

    void lapsFromTheTrack_data()
    {
        QTest::addColumn<bool>("database");
        QTest::addColumn<bool>("defaultGpsIds");
        QTest::addColumn<bool>("driveSpeed");
        QTest::addColumn<bool>("headerNames");
        QTest::addColumn<quint32>("gpsSpeedId");
        QTest::addColumn<quint32>("distanceChannel"); // the channel the distances come from

        const quint32 drive = SessionChannels::DriveSpeed;
        const quint32 gps = SessionChannels::GpsSpeed;
        const quint32 other = 0x01000999;
        QTest::newRow("database names GPS, fixes under them")
            << true << false << true << true << gps << drive;
        QTest::newRow("database names GPS, fixes under the default ids")
            << true << true << true << true << gps << drive;
        QTest::newRow("no speed channel: GPS speed by the database's name")
            << true << false << false << true << gps << gps;
        QTest::newRow("no speed channel, fixes under the default ids")
            << true << true << false << true << gps << gps;
        QTest::newRow("no speed channel, no names: GPS speed by its default id")
            << false << true << false << false << gps << gps;
        // Its default id is not in the log: only the name the header gives finds it.
        QTest::newRow("no speed channel: GPS speed by the header's name")
            << false << false << false << true << other << other;
    }

    // The track is chosen from the fixes; every lap between two crossings of its start line
    // lasts what the generator drove and is one circuit long.
    void lapsFromTheTrack()
    {
        QFETCH(bool, database);
        QFETCH(bool, defaultGpsIds);
        QFETCH(bool, driveSpeed);
        QFETCH(bool, headerNames);
        QFETCH(quint32, gpsSpeedId);
        QFETCH(quint32, distanceChannel);
        Logging logging;
        logging.defaultGpsIds = defaultGpsIds;
        logging.driveSpeed = driveSpeed;
        logging.headerNames = headerNames;
        logging.gpsSpeedId = gpsSpeedId;
        const QString path = m_dir.filePath(QStringLiteral("%1.qlo").arg(QTest::currentDataTag()));
        SessionSummary session;
        QVERIFY(writeSession(path, m_options, logging, &session));
        QVERIFY2(session.laps >= 2, qPrintable(QString::number(session.laps)));

        makeModel(database);
        QSignalSpy warnings(m_model.get(), &LogDataModel::fileOpenWarning);
        Q_EMIT m_model->openLogFile(path);
        QVERIFY(m_model->logFile() && m_model->logFile()->isOpen());

        const TorvakId::Raw found[] = {m_model->gpsLongitudeChannel(),
                                       m_model->gpsLatitudeChannel(), m_model->gpsAltitudeChannel(),
                                       m_model->gpsHeadingChannel()};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(found[i], defaultGpsIds ? defaultGps[i] : namedGps[i]);
        QCOMPARE(m_model->trackMapInformation().name, QString::fromLatin1(TrackFileLayout::name));
        QVERIFY(!m_model->noDistanceData());
        QVERIFY(!m_model->carPathSpatialCoordinates().isEmpty());

        // Only a log without the chosen channel says where its distances come from instead.
        if (driveSpeed) {
            QCOMPARE(warnings.size(), 0);
        } else {
            QCOMPARE(warnings.size(), 1);
            const QString message = warnings.constFirst().at(0).toString();
            QVERIFY2(message.contains(QFileInfo(path).fileName()) &&
                         message.contains(m_channels->name(distanceChannel)) &&
                         message.contains(m_channels->name(SessionChannels::DriveSpeed)),
                     qPrintable(message));
        }

        const QList<const RaceMilestoneInformation *> laps = lapStarts(m_model->raceMilestones());
        QCOMPARE(laps.size(), session.lapTimesSeconds.size() + 2);
        QCOMPARE(laps.constFirst()->lapType, MilestoneLapType::out);
        QCOMPARE(laps.constLast()->lapType, MilestoneLapType::in);
        for (qsizetype i = 1; i + 1 < laps.size(); ++i) {
            const RaceMilestoneInformation &lap = *laps[i];
            QCOMPARE(lap.lapType, MilestoneLapType::normal);
            const double driven = session.lapTimesSeconds[i - 1] * 1e6;
            QVERIFY2(std::abs(lap.duration - driven) <= lapTolerance,
                     qPrintable(QStringLiteral("lap %1: %2 µs, driven %3 µs")
                                    .arg(i)
                                    .arg(lap.duration)
                                    .arg(driven)));
            const double length = laps[i + 1]->startDistance - lap.startDistance;
            QVERIFY2(std::abs(length - session.circuitLengthMetres) <
                         0.02 * session.circuitLengthMetres,
                     qPrintable(QStringLiteral("lap %1: %2 m, circuit %3 m")
                                    .arg(i)
                                    .arg(length)
                                    .arg(session.circuitLengthMetres)));
        }
    }

    // Without the chosen speed channel or GPS speed there is no distance to place the path on.
    void noSpeedNoPath()
    {
        Logging logging;
        logging.driveSpeed = false;
        logging.gpsSpeed = false;
        const QString path = m_dir.filePath(QStringLiteral("nospeed.qlo"));
        SessionSummary session;
        QVERIFY(writeSession(path, m_options, logging, &session));

        makeModel(true);
        QSignalSpy warnings(m_model.get(), &LogDataModel::fileOpenWarning);
        Q_EMIT m_model->openLogFile(path);
        QVERIFY(m_model->logFile() && m_model->logFile()->isOpen());
        QVERIFY(m_model->noDistanceData());
        QVERIFY(m_model->carPathSpatialCoordinates().isEmpty());
        QCOMPARE(warnings.size(), 0);
    }

    // A speed channel chosen later that the log lacks leaves the distances to GPS speed, and one
    // it has takes them back.
    void switchingToAnAbsentSpeedChannel()
    {
        const QString path = m_dir.filePath(QStringLiteral("switch.qlo"));
        SessionSummary session;
        QVERIFY(writeSession(path, m_options, Logging(), &session));
        makeModel(true);
        Q_EMIT m_model->openLogFile(path);
        QVERIFY(m_model->logFile() && m_model->logFile()->isOpen());
        const double driven = m_model->endOfLogDistance();
        QVERIFY(driven > session.circuitLengthMetres);

        QSignalSpy warnings(m_model.get(), &LogDataModel::fileOpenWarning);
        constexpr TorvakId::Raw absent = SessionChannels::FirstExtra;
        m_model->switchSpeedChannel(absent);
        QCOMPARE(warnings.size(), 1);
        QVERIFY(!m_model->noDistanceData());
        QVERIFY(!m_model->carPathSpatialCoordinates().isEmpty());
        // The drive speed reads 1 % high at full throttle; GPS speed is the car's.
        QVERIFY2(std::abs(m_model->endOfLogDistance() - driven) < 0.02 * driven,
                 qPrintable(QStringLiteral("%1 m, %2 m with the drive speed")
                                .arg(m_model->endOfLogDistance())
                                .arg(driven)));
        QVERIFY(m_model->endOfLogDistance() != driven);

        m_model->switchSpeedChannel(SessionChannels::DriveSpeed);
        QCOMPARE(warnings.size(), 1);
        QVERIFY(std::abs(m_model->endOfLogDistance() - driven) < 1e-9 * driven);
    }
};

QTEST_GUILESS_MAIN(TestGpsSession)
#include "tst_gpssession.moc"
