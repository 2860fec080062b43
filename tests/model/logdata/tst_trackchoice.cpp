#include "laps/racemilestonegenerator.h"
#include "laps/sectorgroup.h"
#include "logdata/logdatamodel.h"
#include "logdata/logdatatypes.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "sessiongen/circuit.h"
#include "sessiongen/devicelogwriter.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"
#include "sessiongen/sessionwriter.h"
#include "sessiongen/trackfilewriter.h"
#include "support/logfixtures.h"
#include "support/testfiles.h"
#include "tracks/tracklibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

const QString circuitName = QString::fromLatin1(TrackFileLayout::name);

// A small valid track whose start line lies at (longitude, latitude).
QByteArray trackDocument(const QString &name, double longitude, double latitude,
                         bool isDefault = false)
{
    return QStringLiteral(R"({"type": "FeatureCollection", "name": "%1",
          "header": {"default": %4},
          "features": [
            {"properties": {"name": "trackouter"}, "geometry": {"type": "LineString",
             "coordinates": [[%2, %3], [%2, %3]]}},
            {"properties": {"name": "start"}, "geometry": {"type": "LineString",
             "coordinates": [[%2, %3], [%2, %3]]}}]})")
        .arg(name)
        .arg(longitude, 0, 'g', 17)
        .arg(latitude, 0, 'g', 17)
        .arg(isDefault ? QStringLiteral("true") : QStringLiteral("false"))
        .toUtf8();
}

// A device log of the records whose channels carry the generator's names, so that its GPS
// channels are found as those of a generated session are.
bool writeNamedLog(const QString &path, const QList<LogMessage> &records)
{
    QList<LogChannelDescription> channels;
    for (const LogMessage &m : records) {
        bool known = false;
        for (const LogChannelDescription &c : std::as_const(channels))
            known = known || c.id == m.id();
        if (known)
            continue;
        QString name = QStringLiteral("Channel %1").arg(m.id());
        for (const SessionChannels::Channel &c : SessionChannels::channels) {
            if (c.id == m.id())
                name = QString::fromUtf8(c.name);
        }
        channels.append({m.id(), name, QStringLiteral("u")});
    }
    DeviceLogWriter writer;
    if (!writer.open(path, DeviceLogWriter::makeHeader(QStringLiteral("fixture.qlo"), QString(), 0,
                                                       channels)))
        return false;
    for (const LogMessage &m : records) {
        if (!writer.append(m))
            return false;
    }
    return writer.finish();
}

// `count` GPS fixes at 10 Hz, the longitude of fix k given by `longitude`.
QList<LogMessage> gpsFixes(int count, double latitude, const std::function<double(int)> &longitude)
{
    QList<LogMessage> records;
    for (int k = 0; k < count; ++k) {
        const double t = 1e6 + k * 1e5;
        records.append(LogMessage(t, SessionChannels::GpsLatitude, latitude));
        records.append(LogMessage(t, SessionChannels::GpsLongitude, longitude(k)));
        records.append(LogMessage(t, SessionChannels::GpsAltitude, 100));
        records.append(LogMessage(t, SessionChannels::GpsHeading, 90));
    }
    return records;
}

QStringList names(const QList<TrackFileSummaryInformation> &tracks)
{
    QStringList list;
    for (const TrackFileSummaryInformation &t : tracks)
        list.append(t.name);
    return list;
}

} // namespace

// Which track a data model takes for its log: the tracks of the library near the car path, the
// default one or else the nearest of them, the user's pick among them, and a new look at the
// library; and the laps that the chosen track's lines give.
class TestTrackChoice : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_defaults;
    QTemporaryDir m_dir;
    QString m_session;
    std::unique_ptr<LVChannelManager> m_channels;
    std::unique_ptr<LogDataModel> m_model;
    const Circuit m_circuit = Circuit::standard();

    void addDefaultTrack(const QString &fileName, const QByteArray &document)
    {
        QVERIFY(TestFiles::writeFile(m_defaults->filePath(fileName), document));
    }

    void addCircuit() { addDefaultTrack(TrackFileLayout::fileName, trackFileDocument(m_circuit)); }

    // The place `north` and `east` metres from the circuit's origin, as (longitude, latitude).
    std::pair<double, double> nearCircuit(double east, double north) const
    {
        double latitude, longitude;
        m_circuit.toGeodetic(east, north, latitude, longitude);
        return {longitude, latitude};
    }

    void openSession()
    {
        Q_EMIT m_model->openLogFile(m_session);
        QVERIFY(m_model->logFile() && m_model->logFile()->isOpen());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A home of its own, so that the test profile under it starts empty and is never the
        // user's.
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        qputenv("HOME", QFile::encodeName(m_home->path()));
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Torvak"));
        QCoreApplication::setApplicationName(QStringLiteral("Quintrel"));
        QVERIFY(userTracksFolder().startsWith(m_home->path() + QLatin1Char('/')));
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerLogDataMetaTypes();
        registerLapsMetaTypes();

        SessionOptions options;
        options.durationSeconds = 300;
        m_session = m_dir.filePath(QStringLiteral("session.qlo"));
        QVERIFY(writeSessionLog(m_session, options));
    }

    void init()
    {
        // A fresh profile and an empty default folder for every test.
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        m_defaults = std::make_unique<QTemporaryDir>();
        QVERIFY(m_defaults->isValid());
        setDefaultTracksFolder(m_defaults->path());
        invalidateAvailableTrackFiles();
    }

    void cleanup()
    {
        m_model.reset();
        m_channels.reset();
    }

    void cleanupTestCase()
    {
        setDefaultTracksFolder({});
        invalidateAvailableTrackFiles();
    }

    // The library's tracks within 5 km of the car path form the short list; the generator's
    // circuit, marked default, is chosen over a nearer track, read, and handed to the lap
    // analysis, which finds the laps from its lines.
    void defaultTrackChosenOnOpen()
    {
        addCircuit();
        const auto [clubLongitude, clubLatitude] = nearCircuit(200, 500);
        addDefaultTrack("club.geojson", trackDocument("Club Loop", clubLongitude, clubLatitude));
        const auto [kartLongitude, kartLatitude] = nearCircuit(2500, 0);
        addDefaultTrack("kart.geojson", trackDocument("Kart Track", kartLongitude, kartLatitude));
        const auto [farLongitude, farLatitude] = nearCircuit(0, 9000);
        addDefaultTrack("far.geojson", trackDocument("Far Away", farLongitude, farLatitude));
        addDefaultTrack("null.geojson", trackDocument("Null Island", 0, 0));

        m_channels = std::make_unique<LVChannelManager>();
        m_model = std::make_unique<LogDataModel>(nullptr, m_channels.get(), nullptr);
        m_model->set_speedChannelId(SessionChannels::DriveSpeed);
        QCOMPARE(names(m_model->availableTracks()),
                 (QStringList{"Club Loop", "Far Away", "Kart Track", "Null Island", circuitName}));
        QCOMPARE(m_model->trackMapShortListIndex(), -1);
        QCOMPARE(m_model->trackMapInformation(), TrackMapInformation());

        QSignalSpy revised(m_model.get(), &LogDataModel::trackMapSelectionShortlistRevised);
        QSignalSpy track(m_model.get(), &LogDataModel::trackMapInformationChanged);
        QSignalSpy index(m_model.get(), &LogDataModel::trackMapShortListIndexChanged);
        QSignalSpy groups(m_model.get(), &LogDataModel::sectorGroupsChanged);
        openSession();

        const QStringList nearby{"Club Loop", "Kart Track", circuitName};
        QCOMPARE(names(m_model->trackMapShortList()), nearby);
        QCOMPARE(m_model->trackMapShortListIndex(), 2);
        QVERIFY(!revised.isEmpty());
        QCOMPARE(names(revised.constLast().at(0).value<QList<TrackFileSummaryInformation>>()),
                 nearby);
        QCOMPARE(revised.constLast().at(1).toInt(), 2);
        QVERIFY(index.isEmpty());

        const TrackMapInformation circuit =
            readTrackFile(m_model->trackMapShortList()[2].filePath).trackMapInformation;
        QCOMPARE(circuit.name, circuitName);
        QCOMPARE(m_model->trackMapInformation(), circuit);
        QVERIFY(!track.isEmpty());
        QCOMPARE(track.constLast().at(0).value<TrackMapInformation>(), circuit);
        QCOMPARE(m_model->raceMilestoneGenerator()->trackMapInformation(), circuit);

        // The laps come from the circuit's lines: its three groups, the start line first.
        QVERIFY(!groups.isEmpty());
        const SectorGroupList published = groups.constLast().at(0).value<SectorGroupList>();
        QCOMPARE(published.size(), 3);
        QCOMPARE(published[0].sectors, circuit.startFinishLines);
        QCOMPARE(published[1].sectors, circuit.sectors);
        const auto lap1 = lapStartMilestone(m_model->raceMilestones(), 1);
        QVERIFY(lap1.has_value());
        QCOMPARE(lap1->groupType, MilestoneGroupType::trackExtremeties);
        QCOMPARE(lap1->groupIndex, 0);
    }

    // Without a default track the nearest is chosen; a new look at the library, after a track
    // was added, chooses again, and a default track added now wins over it.
    void nearestThenRefreshed()
    {
        m_channels = std::make_unique<LVChannelManager>();
        m_model = std::make_unique<LogDataModel>(nullptr, m_channels.get(), nullptr);
        m_model->set_speedChannelId(SessionChannels::DriveSpeed);
        QSignalSpy revised(m_model.get(), &LogDataModel::trackMapSelectionShortlistRevised);
        openSession();
        QVERIFY(m_model->trackMapShortList().isEmpty());
        QCOMPARE(m_model->trackMapShortListIndex(), -1);
        QCOMPARE(m_model->trackMapInformation(), TrackMapInformation());
        QCOMPARE(revised.size(), 1);

        // Around the middle of the path, the one a kilometre away nearer than the one two.
        const CarPathCentre centre = m_model->carPathCentre();
        QVERIFY(centre.spread < 0.01);
        const double metresPerDegree = 111e3;
        addDefaultTrack("two.geojson", trackDocument("Two Km", centre.position.x,
                                                     centre.position.z + 2000 / metresPerDegree));
        addDefaultTrack("one.geojson", trackDocument("One Km", centre.position.x,
                                                     centre.position.z - 1000 / metresPerDegree));
        invalidateAvailableTrackFiles();
        m_model->refreshAvailableTracks();
        QCOMPARE(names(m_model->trackMapShortList()), (QStringList{"One Km", "Two Km"}));
        QCOMPARE(m_model->trackMapShortListIndex(), 0);
        QCOMPARE(m_model->trackMapInformation().name, QStringLiteral("One Km"));
        QCOMPARE(revised.size(), 2);

        addCircuit();
        invalidateAvailableTrackFiles();
        m_model->refreshAvailableTracks();
        QCOMPARE(names(m_model->trackMapShortList()),
                 (QStringList{"One Km", circuitName, "Two Km"}));
        QCOMPARE(m_model->trackMapShortListIndex(), 1);
        QCOMPARE(m_model->trackMapInformation().name, circuitName);
    }

    // The user picks among the candidates; every pick announces its track, the same one again
    // too, and an index outside the list chooses no track and is kept as no choice (-1), not
    // as an index past the list.
    void picks()
    {
        addCircuit();
        const auto [longitude, latitude] = nearCircuit(200, 500);
        addDefaultTrack("club.geojson", trackDocument("Club Loop", longitude, latitude));
        m_channels = std::make_unique<LVChannelManager>();
        m_model = std::make_unique<LogDataModel>(nullptr, m_channels.get(), nullptr);
        openSession();
        QCOMPARE(names(m_model->trackMapShortList()), (QStringList{"Club Loop", circuitName}));
        QCOMPARE(m_model->trackMapShortListIndex(), 1);

        QSignalSpy revised(m_model.get(), &LogDataModel::trackMapSelectionShortlistRevised);
        QSignalSpy track(m_model.get(), &LogDataModel::trackMapInformationChanged);
        QSignalSpy index(m_model.get(), &LogDataModel::trackMapShortListIndexChanged);
        m_model->pickFinalTrackMapFromTrackMapShortList(0);
        QCOMPARE(m_model->trackMapShortListIndex(), 0);
        QCOMPARE(m_model->trackMapInformation().name, QStringLiteral("Club Loop"));
        QCOMPARE(track.size(), 1);
        m_model->pickFinalTrackMapFromTrackMapShortList(0);
        QCOMPARE(track.size(), 2);
        QCOMPARE(track.constLast().at(0).value<TrackMapInformation>().name,
                 QStringLiteral("Club Loop"));

        for (int outside : {5, 2, -3}) {
            m_model->pickFinalTrackMapFromTrackMapShortList(1);
            QCOMPARE(m_model->trackMapInformation().name, circuitName);
            m_model->pickFinalTrackMapFromTrackMapShortList(outside);
            QCOMPARE(m_model->trackMapShortListIndex(), -1);
            QCOMPARE(m_model->trackMapInformation(), TrackMapInformation());
            QCOMPARE(track.constLast().at(0).value<TrackMapInformation>(), TrackMapInformation());
        }
        // Without a track the lap analysis has no lines to cross.
        QCOMPARE(m_model->raceMilestoneGenerator()->trackMapInformation(), TrackMapInformation());
        QVERIFY(revised.isEmpty());
        QVERIFY(index.isEmpty());
    }

    // A session driven on a circuit anywhere a circuit may lie finds that circuit's track and
    // the laps its start line gives, at the times the car crossed it: west of Greenwich and
    // south of the equator the coordinates are negative, and on the prime meridian a lap has
    // both signs of longitude.
    void chosenAnywhere_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::newRow("south and east") << -37.85 << 144.97;
        QTest::newRow("south and west") << -34.69 << -58.46;
        QTest::newRow("north and west") << 38.16 << -122.45;
        QTest::newRow("on the prime meridian") << 51.36 << 0.0;
    }
    void chosenAnywhere()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        const Circuit oval(
            {{{400, -100}, 100}, {{400, 100}, 100}, {{-400, 100}, 100}, {{-400, -100}, 100}},
            latitude, longitude);
        QVERIFY(oval.isValid());
        addDefaultTrack(QStringLiteral("oval.geojson"), trackFileDocument(oval));
        // The standard circuit in the library too, thousands of kilometres away from most.
        addCircuit();
        SessionOptions options;
        options.durationSeconds = 420;
        QList<LogMessage> records;
        const SessionSummary driven = SessionSimulator(options, oval).run([&](const LogMessage &m) {
            records.append(m);
            return true;
        });
        QVERIFY2(driven.laps >= 3, qPrintable(QString::number(driven.laps)));
        const QString path =
            m_dir.filePath(QStringLiteral("oval-%1.qlo").arg(QTest::currentDataTag()));
        QVERIFY(writeNamedLog(path, records));

        m_channels = std::make_unique<LVChannelManager>();
        m_model = std::make_unique<LogDataModel>(nullptr, m_channels.get(), nullptr);
        m_model->set_speedChannelId(SessionChannels::DriveSpeed);
        Q_EMIT m_model->openLogFile(path);
        QVERIFY(m_model->logFile() && m_model->logFile()->isOpen());
        QCOMPARE(names(m_model->trackMapShortList()).size(), 1);
        QCOMPARE(m_model->trackMapShortListIndex(), 0);
        QCOMPARE(m_model->trackMapShortList().first().filePath,
                 QFileInfo(userTracksFolder() + "/oval.geojson").canonicalFilePath());
        QCOMPARE(m_model->trackMapInformation(),
                 readTrackFile(userTracksFolder() + "/oval.geojson").trackMapInformation);

        // A lap starts where the lap beacon fired.
        QList<double> beaconTimes;
        for (const LogMessage &b : driven.beacons) {
            if (b.id() == SessionChannels::LapBeacon)
                beaconTimes.append(b.time());
        }
        QList<double> lapStarts;
        for (const RaceMilestoneInformation &m : m_model->raceMilestones()) {
            if (m.type == RaceMilestoneType::lapStart && m.lapIndex > 0)
                lapStarts.append(m.startTime);
        }
        QCOMPARE(lapStarts.size(), beaconTimes.size());
        for (qsizetype i = 0; i < lapStarts.size(); ++i)
            QVERIFY2(std::abs(lapStarts[i] - beaconTimes[i]) < 20'000,
                     qPrintable(QStringLiteral("lap %1: %2 us off")
                                    .arg(i + 1)
                                    .arg(lapStarts[i] - beaconTimes[i])));
    }

    // A log that starts in the garage, where the receiver has no fix and reports latitude and
    // longitude 0 until the car is out under the sky, finds the circuit it was driven on however
    // long it waited: the fixes it had not are no part of where the car was.
    void noFixInTheGarage_data()
    {
        QTest::addColumn<double>("waitSeconds");
        QTest::newRow("a minute") << 60.0;
        QTest::newRow("a third of the log") << 250.0;
        QTest::newRow("half the log") << 350.0;
        // A logger left on in the garage all morning for one short run at the end.
        QTest::newRow("most of the log") << 500.0;
    }
    void noFixInTheGarage()
    {
        QFETCH(double, waitSeconds);
        addCircuit();
        SessionOptions options;
        options.durationSeconds = 700;
        options.baseRateHz = 20;
        const double fixFrom = double(options.startTimeUs) + waitSeconds * 1e6;
        QList<LogMessage> records;
        SessionSimulator(options, m_circuit).run([&](const LogMessage &m) {
            const bool position =
                m.id() == SessionChannels::GpsLatitude || m.id() == SessionChannels::GpsLongitude;
            records.append(position && m.time() < fixFrom ? LogMessage(m.time(), m.id(), 0) : m);
            return true;
        });
        const QString path =
            m_dir.filePath(QStringLiteral("garage-%1.qlo").arg(QTest::currentDataTag()));
        QVERIFY(writeNamedLog(path, records));

        m_channels = std::make_unique<LVChannelManager>();
        m_model = std::make_unique<LogDataModel>(nullptr, m_channels.get(), nullptr);
        m_model->set_speedChannelId(SessionChannels::DriveSpeed);
        Q_EMIT m_model->openLogFile(path);
        QVERIFY(m_model->logFile() && m_model->logFile()->isOpen());
        const CarPathCentre centre = m_model->carPathCentre();
        QVERIFY2(centre.spread < 0.01, qPrintable(QString::number(centre.spread)));
        QCOMPARE(names(m_model->trackMapShortList()), QStringList{circuitName});
        QCOMPARE(m_model->trackMapShortListIndex(), 0);
        QCOMPARE(m_model->trackMapInformation().name, circuitName);
        // The path drawn on the map is the driven one, without a point in the ocean.
        QVERIFY(!m_model->carPathSpatialCoordinates().isEmpty());
        for (const CarPathCoordinate &p : m_model->carPathSpatialCoordinates())
            QVERIFY(p.latitude != 0 || p.longitude != 0);
    }

    // A log whose car path gives no one place to look (no GPS, GPS without numbers, or fixes
    // spread over more than a degree) keeps the candidates and the choice it had, and the track
    // is read again. A fix without numbers is no place, least of all latitude 0, longitude 0,
    // where there is a track; nor are fixes that far apart near the track by one of them.
    void pathWithoutAPlaceKeepsTheChoice_data()
    {
        QTest::addColumn<QList<LogMessage>>("records");
        QTest::addColumn<bool>("centred"); // whether the path has a centre, however spread
        const QList<LogMessage> span = LogFixtures::series(0x0101, 0, 1e5, 400);
        QTest::newRow("no GPS") << span << false;
        QTest::newRow("GPS without numbers")
            << LogFixtures::merged({span, gpsFixes(300, qQNaN(), [](int) { return qQNaN(); })})
            << false;
        // A receiver without a fix reports latitude and longitude 0 until it has one.
        QTest::newRow("GPS without a fix")
            << LogFixtures::merged({span, gpsFixes(300, 0, [](int) { return 0.0; })}) << false;
        QTest::newRow("GPS over three degrees")
            << LogFixtures::merged(
                   {span, gpsFixes(300, 52.07, [](int k) { return k % 2 ? -2.5 : 0.5; })})
            << true;
    }

    void pathWithoutAPlaceKeepsTheChoice()
    {
        QFETCH(QList<LogMessage>, records);
        QFETCH(bool, centred);
        addCircuit();
        addDefaultTrack("null.geojson", trackDocument("Null Island", 0, 0));
        addDefaultTrack("apart.geojson", trackDocument("Fix Apart", -2.5, 52.07));
        m_channels = std::make_unique<LVChannelManager>();
        m_model = std::make_unique<LogDataModel>(nullptr, m_channels.get(), nullptr);
        openSession();
        const QList<TrackFileSummaryInformation> shortList = m_model->trackMapShortList();
        QCOMPARE(names(shortList), QStringList{circuitName});
        const TrackMapInformation circuit = m_model->trackMapInformation();
        QCOMPARE(circuit.name, circuitName);

        const QString path = m_dir.filePath(QStringLiteral("%1.qlo").arg(QTest::currentDataTag()));
        QVERIFY(writeNamedLog(path, records));
        QSignalSpy revised(m_model.get(), &LogDataModel::trackMapSelectionShortlistRevised);
        QSignalSpy track(m_model.get(), &LogDataModel::trackMapInformationChanged);
        Q_EMIT m_model->openLogFile(path);
        QVERIFY(m_model->logFile() && m_model->logFile()->isOpen());
        const CarPathCentre centre = m_model->carPathCentre();
        QCOMPARE(!std::isnan(centre.spread), centred);
        QVERIFY(!(centre.spread <= 1.0));

        QCOMPARE(revised.size(), 1);
        QCOMPARE(revised[0].at(0).value<QList<TrackFileSummaryInformation>>(), shortList);
        QCOMPARE(revised[0].at(1).toInt(), 0);
        QCOMPARE(m_model->trackMapShortList(), shortList);
        QCOMPARE(track.size(), 1);
        QCOMPARE(track[0].at(0).value<TrackMapInformation>(), circuit);
    }
};

QTEST_GUILESS_MAIN(TestTrackChoice)
#include "tst_trackchoice.moc"
