#include "logdata/carpathcoordinatemanager.h"
#include "logdata/logdatamodel.h"
#include "logdata/logdatatypes.h"
#include "logfile/logfile.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "sessiongen/circuit.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"
#include "support/logfixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

// The car path as a data model gathers and publishes it: its GPS channels found by name, the
// path of a generated session against the circuit the generator drove, and the distance axis
// that world positions give a log without a speed channel.
class TestCarPathModel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    struct Model
    {
        std::unique_ptr<LVChannelManager> channels = std::make_unique<LVChannelManager>();
        std::unique_ptr<LogDataModel> model =
            std::make_unique<LogDataModel>(nullptr, channels.get(), nullptr);
    };

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerLogDataMetaTypes();
    }

    void gpsChannelsByName_data()
    {
        QTest::addColumn<QStringList>("names");   // user channels, in ascending id order
        QTest::addColumn<QList<int>>("expected"); // longitude, latitude, altitude, heading:
                                                  // the index of the name, or -1 for the default
        const QStringList four = {"GPS Heading", "GPS Altitude", "GPS Latitude", "GPS Longitude"};
        QTest::newRow("all four") << four << QList<int>{3, 2, 1, 0};
        QTest::newRow("no heading") << QStringList{"GPS Latitude", "GPS Longitude", "GPS Altitude"}
                                    << QList<int>{-1, -1, -1, -1};
        QTest::newRow("letter case differs")
            << QStringList{"GPS Heading", "GPS Altitude", "GPS Latitude", "GPS longitude"}
            << QList<int>{-1, -1, -1, -1};
        QTest::newRow("two named GPS Longitude: the higher id")
            << QStringList{"GPS Longitude", "GPS Heading", "GPS Altitude", "GPS Latitude",
                           "GPS Longitude"}
            << QList<int>{4, 3, 2, 1};
    }

    // All four channels by their exact names, or all four defaults: never a partial set.
    void gpsChannelsByName()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<int>, expected);
        Model m;
        QList<TorvakId::Raw> ids;
        for (const QString &name : names) {
            ChannelProperties p;
            p.set_name(name);
            ids.append(m.channels->registerUserChannel(p).raw());
        }
        QSignalSpy longitudeChanged(m.model.get(), &LogDataModel::gpsLongitudeChannelChanged);
        m.model->retrieveGPSChannelsFromChannelManager();
        const TorvakId::Raw defaults[] = {8101, 8100, 8103, 8102};
        const TorvakId::Raw found[] = {m.model->gpsLongitudeChannel(),
                                       m.model->gpsLatitudeChannel(), m.model->gpsAltitudeChannel(),
                                       m.model->gpsHeadingChannel()};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(found[i], expected[i] < 0 ? defaults[i] : ids[expected[i]]);
        QVERIFY(!longitudeChanged.isEmpty());
        QCOMPARE(longitudeChanged.constLast().at(0).value<TorvakId::Raw>(), found[0]);
    }

    // A generated session: GPS channels that only the log's header names are found on the
    // first open, and every sample of the path lies on the circuit the car drove.
    void sessionFollowsTheCircuit()
    {
        SessionOptions options;
        options.durationSeconds = 600;
        SessionSummary summary;
        const QString path = m_dir.filePath(QStringLiteral("session.qlo"));
        QVERIFY(writeSessionLog(path, options, &summary));
        const Circuit circuit = Circuit::standard();

        Model m;
        m.model->set_speedChannelId(SessionChannels::DriveSpeed);
        QSignalSpy published(m.model->carPathCoordinateManager(),
                             &CarPathCoordinateManager::carPathCoordinatesChanged);
        Q_EMIT m.model->openLogFile(path);
        QVERIFY(m.model->logFile() && m.model->logFile()->isOpen());
        QCOMPARE(m.model->gpsLatitudeChannel(), SessionChannels::GpsLatitude);
        QCOMPARE(m.model->gpsLongitudeChannel(), SessionChannels::GpsLongitude);
        QCOMPARE(m.model->gpsAltitudeChannel(), SessionChannels::GpsAltitude);
        QCOMPARE(m.model->gpsHeadingChannel(), SessionChannels::GpsHeading);
        QVERIFY(!m.model->noDistanceData());

        // One sample per GPS fix (10 Hz), none lost.
        const CarPathSpatialCoordinates samples = m.model->carPathSpatialCoordinates();
        const double fixes = (summary.lastTimeUs - summary.firstTimeUs) / 1e5;
        QVERIFY2(samples.size() >= qsizetype(fixes) && samples.size() <= qsizetype(fixes) + 1,
                 qPrintable(QStringLiteral("%1 samples, %2 fixes").arg(samples.size()).arg(fixes)));
        double worst = 0;
        for (const CarPathCoordinate &c : samples) {
            double x, y;
            circuit.toLocal(c.latitude, c.longitude, x, y);
            worst = std::max(worst, circuit.distanceFromCentreline(x, y));
        }
        QVERIFY2(worst <= 5, qPrintable(QStringLiteral("%1 m off the centreline").arg(worst)));

        const CarPathCentre centre = m.model->carPathCentre();
        QVERIFY(centre.spread < 0.01);
        double x, y;
        circuit.toLocal(centre.position.z, centre.position.x, x, y);
        QVERIFY(circuit.distanceFromCentreline(x, y) <= 5);

        // Published in time mode: x values are the times of the samples.
        QVERIFY(!published.isEmpty());
        const QList<QVariant> last = published.constLast();
        const auto times = last.at(2).value<CarPathTemporalCoordinates>();
        QCOMPARE(last.at(0).value<CarPathTemporalCoordinates>(), times);
        QCOMPARE(times.size(), samples.size());
        QCOMPARE(m.model->carPathTemporalCoordinates(), times);
        QVERIFY(std::is_sorted(times.cbegin(), times.cend()));
        QVERIFY(times.constFirst() >= summary.firstTimeUs);

        // Placing a lap moves the path with the log.
        m.model->setLapXOffset(0, 3);
        const QList<QVariant> moved = published.constLast();
        QCOMPARE(moved.at(4).toDouble(), m.model->timeOffsetUS());
        QCOMPARE(moved.at(0).value<CarPathTemporalCoordinates>().constFirst(),
                 times.constFirst() + m.model->timeOffsetUS());
    }

    // A log with world positions and no speed channel takes its distance axis from the path:
    // the jump of the device's position to the car's at the start is trimmed and adds no
    // distance.
    void worldPositionsGiveADistanceAxis()
    {
        constexpr quint32 worldX = CarPathLogDataReader::worldPositionX;
        constexpr quint32 worldY = CarPathLogDataReader::worldPositionY;
        constexpr quint32 worldZ = CarPathLogDataReader::worldPositionZ;
        const quint32 heading = LogDataModel::defaultGpsHeadingChannel;
        QList<LogMessage> records;
        const auto fix = [&records, heading](double t, double north, double east) {
            records.append({LogMessage(t, worldX, north), LogMessage(t, worldY, 20),
                            LogMessage(t, worldZ, east), LogMessage(t, heading, 90)});
        };
        // Two seconds at the origin before the position is known, then 60 s eastward at 20 m/s.
        for (int i = 0; i < 20; ++i)
            fix(1e5 * i, 0, 0);
        for (int i = 0; i < 600; ++i)
            fix(2e6 + 1e5 * i, 1000, -2000 + 2.0 * i);
        const QString path = m_dir.filePath(QStringLiteral("world.qlo"));
        QVERIFY(LogFixtures::writeDeviceLog(path, records));

        Model m;
        m.model->set_speedChannelId(SessionChannels::DriveSpeed); // not in this log
        Q_EMIT m.model->openLogFile(path);
        QVERIFY(m.model->logFile() && m.model->logFile()->isOpen());
        QVERIFY(!m.model->noDistanceData());
        const CarPathSpatialCoordinates samples = m.model->carPathSpatialCoordinates();
        QCOMPARE(samples.size(), 600);
        QVERIFY(std::abs(m.model->distanceAtTime(2e6)) < 1e-6);
        QVERIFY2(std::abs(m.model->endOfLogDistance() - 599 * 2.0) < 1e-6,
                 qPrintable(QString::number(m.model->endOfLogDistance())));
    }
};

QTEST_GUILESS_MAIN(TestCarPathModel)
#include "tst_carpathmodel.moc"
