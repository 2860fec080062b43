#include "logdata/carpathcoordinatemanager.h"
#include "logdata/carpathlogdatareader.h"
#include "logdata/eventloader.h"
#include "logdata/logdatatypes.h"
#include "logdata/timetodistanceconverter.h"
#include "logfile/logfile.h"
#include "support/logfixtures.h"
#include "tracks/geodetic.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

constexpr quint32 latitudeId = 0x01000788;
constexpr quint32 longitudeId = 0x01000789;
constexpr quint32 altitudeId = 0x0100078A;
constexpr quint32 headingId = 0x0100078B;
constexpr quint32 speedId = 0x01000090;
constexpr quint32 worldX = CarPathLogDataReader::worldPositionX;
constexpr quint32 worldY = CarPathLogDataReader::worldPositionY;
constexpr quint32 worldZ = CarPathLogDataReader::worldPositionZ;
constexpr double originLatitude = CarPathLogDataReader::worldOriginLatitude;
constexpr double originLongitude = CarPathLogDataReader::worldOriginLongitude;

// The four messages of one GPS fix, the last `spread` µs after the first.
QList<LogMessage> gpsFix(double time, double latitude, double longitude, double spread = 0)
{
    return {LogMessage(time, latitudeId, latitude),
            LogMessage(time + spread / 3, longitudeId, longitude),
            LogMessage(time + 2 * spread / 3, altitudeId, 100),
            LogMessage(time + spread, headingId, 90)};
}

// A world-position fix (metres north, up and east of the world origin) with its heading.
QList<LogMessage> worldFix(double time, double north, double up, double east)
{
    return {LogMessage(time, worldX, north), LogMessage(time, worldY, up),
            LogMessage(time, worldZ, east), LogMessage(time, headingId, 0)};
}

void sweep(CarPathLogDataReader &reader, const QList<LogMessage> &messages)
{
    reader.reset();
    for (const LogMessage &m : messages)
        reader.inspect(m, nullptr);
    reader.finish(messages.isEmpty() ? LogMessage() : messages.constLast(), nullptr);
}

// Degrees of latitude between neighbouring fixes of gpsLine: a power of two, so that the mean
// of a run of them is exact and two samples equally near it stay equally near.
constexpr double lineStep = 1.0 / 65536;

// `count` GPS fixes at 10 Hz from 1 s, each `step` degrees of latitude north of the one
// before, with a speed channel at 36 km/h for the distance axis.
QList<LogMessage> gpsLine(int count, double step = lineStep)
{
    QList<QList<LogMessage>> parts;
    for (int i = 0; i < count; ++i) {
        const double t = 1e6 + i * 1e5;
        parts.append(gpsFix(t, 10 + i * step, 20));
        parts.append({LogMessage(t, speedId, 36)});
    }
    return LogFixtures::merged(parts);
}

// A car path manager with its converter, on one fixture log at a time.
struct PathFixture
{
    QTemporaryDir dir;
    TimeToDistanceConverter converter;
    int mode = XAxis::Time;
    CarPathCoordinateManager manager{nullptr, &converter, [this] {
                                         return mode;
                                     }};
    SharedLogFile log;

    PathFixture() { manager.setGPSChannels(longitudeId, latitudeId, altitudeId, headingId); }

    bool open(const QList<LogMessage> &records)
    {
        auto file = std::make_shared<LogFile>();
        converter.setSpeedChannel(speedId);
        manager.logFileChanged(file);
        log = file;
        return LogFixtures::openLog(*file, dir.filePath(QStringLiteral("path.qlo")), records,
                                    {manager.carPathLogDataReader(), &converter}) == 0;
    }
};

} // namespace

class TestCarPath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { registerLogDataMetaTypes(); }

    void metaTypeNames()
    {
        for (const char *name : {"CarPathSpatialCoordinates", "CarPathTemporalCoordinates",
                                 "QList<CarPathCoordinate>"})
            QVERIFY2(QMetaType::fromName(name).isValid(), name);
        QCOMPARE(QMetaType::fromName("CarPathSpatialCoordinates"),
                 QMetaType::fromType<CarPathSpatialCoordinates>());
    }

    void grouping_data()
    {
        QTest::addColumn<double>("spread");
        QTest::addColumn<int>("samples");
        QTest::newRow("all four within 50 000 µs") << 50000.0 << 1;
        QTest::newRow("the last 50 001 µs after the first") << 50001.0 << 0;
    }

    // The four values of a fix make one sample when they arrive within 50 ms; a later one
    // starts the next sample, and the earlier values are dropped.
    void grouping()
    {
        QFETCH(double, spread);
        QFETCH(int, samples);
        CarPathLogDataReader reader;
        reader.setGPSChannels(longitudeId, latitudeId, altitudeId, headingId);
        sweep(reader, gpsFix(1e6, 10, 20, spread));
        QCOMPARE(reader.sampleCount(), samples);

        // The late message and the next fix's first three complete a sample together.
        QList<LogMessage> more = gpsFix(1e6, 10, 20, spread);
        more.append({LogMessage(1e6 + spread + 10, latitudeId, 11),
                     LogMessage(1e6 + spread + 20, longitudeId, 21),
                     LogMessage(1e6 + spread + 30, altitudeId, 101)});
        sweep(reader, more);
        if (samples == 0) {
            QCOMPARE(reader.sampleCount(), 1);
            QCOMPARE(reader.timesWithOffset(0), QList<double>{1e6 + spread});
            QCOMPARE(reader.samples()[0].latitude, 11.0);
        }
    }

    // A sample carries the time of its group's first message, and a value sent twice before
    // the group completes counts with its later value.
    void sampleTimeAndRepeatedValues()
    {
        CarPathLogDataReader reader;
        reader.setGPSChannels(longitudeId, latitudeId, altitudeId, headingId);
        sweep(reader,
              {LogMessage(2e6, headingId, 45), LogMessage(2e6 + 100, latitudeId, 10),
               LogMessage(2e6 + 200, latitudeId, 10.5), LogMessage(2e6 + 300, longitudeId, 20),
               LogMessage(2e6 + 400, altitudeId, 99), LogMessage(2e6 + 500, 0, 1),
               LogMessage(2e6 + 600, 12345, 1)});
        QCOMPARE(reader.sampleCount(), 1);
        QCOMPARE(reader.timesWithOffset(0), QList<double>{2e6});
        const CarPathCoordinate s = reader.samples()[0];
        QCOMPARE(s, (CarPathCoordinate{10.5, 20, 99, 45}));
        QVERIFY(reader.derivedSpeeds().isEmpty()); // GPS samples derive no speed
    }

    // A fix that lost a message makes no sample; the fixes after it keep their own times and
    // values, at rates whose fixes lie within the grouping window of each other.
    void fixMissingAMessage_data()
    {
        QTest::addColumn<double>("rateHz");
        QTest::newRow("10 Hz") << 10.0;
        QTest::newRow("20 Hz") << 20.0;
        QTest::newRow("25 Hz") << 25.0;
        QTest::newRow("50 Hz") << 50.0;
    }

    void fixMissingAMessage()
    {
        QFETCH(double, rateHz);
        const double period = 1e6 / rateHz;
        QList<LogMessage> messages;
        for (int i = 0; i < 10; ++i) {
            QList<LogMessage> fix = gpsFix(1e6 + i * period, 10 + i, 20 + i, 300);
            if (i == 3)
                fix.removeAt(1); // its longitude
            messages.append(fix);
        }
        CarPathLogDataReader reader;
        reader.setGPSChannels(longitudeId, latitudeId, altitudeId, headingId);
        sweep(reader, messages);
        QList<double> times;
        for (int i = 0; i < 10; ++i) {
            if (i != 3)
                times.append(1e6 + i * period);
        }
        QCOMPARE(reader.timesWithOffset(0), times);
        for (qsizetype k = 0; k < reader.samples().size(); ++k) {
            const int fix = int(std::lround((times[k] - 1e6) / period));
            QCOMPARE(reader.samples()[k].latitude, 10.0 + fix);
            QCOMPARE(reader.samples()[k].longitude, 20.0 + fix);
        }
    }

    // World positions come back as the latitude and longitude that project onto them; the
    // altitude is world Y, and each fix after the first has the straight-line speed.
    void worldPositions()
    {
        CarPathLogDataReader reader;
        reader.setGPSChannels(longitudeId, latitudeId, altitudeId, headingId);
        QList<LogMessage> messages = worldFix(1e6, 1000, 50, -2000);
        messages.append(worldFix(1.5e6, 1003, 50, -1996)); // 5 m in half a second
        sweep(reader, messages);
        QCOMPARE(reader.sampleCount(), 2);
        const CarPathCoordinate s = reader.samples()[1];
        QCOMPARE(s.altitude, 50.0);
        const LocalXY p =
            geodeticToLocalXY(originLatitude, originLongitude, s.latitude, s.longitude);
        QVERIFY(std::abs(p.y - 1003) <= 1e-4 && std::abs(p.x - -1996) <= 1e-4);
        QCOMPARE(reader.derivedSpeeds(), (QList<double>{0, 5 / 0.5 * 3.6}));
    }

    // Two fixes completed in the same microsecond give no infinite speed: the distance axis
    // built from the speeds stays finite.
    void fixesInTheSameMicrosecond()
    {
        CarPathLogDataReader reader;
        reader.setGPSChannels(longitudeId, latitudeId, altitudeId, headingId);
        QList<LogMessage> messages = worldFix(1e6, 0, 0, 0);
        messages.append(worldFix(2e6, 10, 0, 0));
        messages.append(worldFix(2e6, 20, 0, 0));
        sweep(reader, messages);
        const QList<double> speeds = reader.derivedSpeeds();
        QCOMPARE(speeds.size(), 3);
        QCOMPARE(speeds[1], 36.0);
        QCOMPARE(speeds[2], 36.0);
    }

    void startTrim_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("jumpAfter"); // a 30 m step between this sample and the next
        QTest::addColumn<bool>("world");
        QTest::addColumn<int>("removed");
        QTest::newRow("jump between 10 and 11") << 200 << 10 << true << 11;
        QTest::newRow("jump at the last step looked at") << 200 << 39 << true << 40;
        QTest::newRow("jump past the steps looked at") << 200 << 40 << true << 0;
        QTest::newRow("short path: 20 steps looked at") << 30 << 19 << true << 20;
        QTest::newRow("no jump") << 200 << -1 << true << 0;
        QTest::newRow("one sample") << 1 << -1 << true << 0;
        QTest::newRow("GPS paths are not trimmed") << 200 << 10 << false << 0;
    }

    // A world-position path loses everything up to the last jump near its start; the first
    // speed left is 0, since the speed measured across the jump was never driven.
    void startTrim()
    {
        QFETCH(int, count);
        QFETCH(int, jumpAfter);
        QFETCH(bool, world);
        QFETCH(int, removed);
        QList<LogMessage> messages;
        double north = 0;
        for (int i = 0; i < count; ++i) {
            const double t = 1e6 + i * 1e5;
            if (world) {
                messages.append(worldFix(t, north, 0, 0));
            } else {
                messages.append(gpsFix(t, 10 + north / 111120, 20));
            }
            north += i == jumpAfter ? 30 : 2;
        }
        CarPathLogDataReader reader;
        reader.setGPSChannels(longitudeId, latitudeId, altitudeId, headingId);
        sweep(reader, messages);
        QCOMPARE(reader.sampleCount(), count - removed);
        const QList<double> times = reader.timesWithOffset(0);
        QCOMPARE(times.constFirst(), 1e6 + removed * 1e5);
        if (world) {
            const QList<double> speeds = reader.derivedSpeeds();
            QCOMPARE(speeds.size(), count - removed);
            QCOMPARE(speeds.constFirst(), 0.0);
            if (speeds.size() > 1)
                QCOMPARE(speeds[1], 2 / 0.1 * 3.6);
        }
    }

    // Times follow the offset asked for and return to log time; a NaN offset leaves nothing
    // behind.
    void timesWithOffset()
    {
        CarPathLogDataReader reader;
        reader.setGPSChannels(longitudeId, latitudeId, altitudeId, headingId);
        QList<LogMessage> messages = gpsFix(1e6, 10, 20);
        messages.append(gpsFix(2e6, 10, 20));
        sweep(reader, messages);
        QCOMPARE(reader.timesWithOffset(5e6), (QList<double>{6e6, 7e6}));
        QCOMPARE(reader.timesWithOffset(5e6), (QList<double>{6e6, 7e6}));
        const QList<double> nan = reader.timesWithOffset(qQNaN());
        QVERIFY(std::isnan(nan[0]) && std::isnan(nan[1]));
        QCOMPARE(reader.timesWithOffset(0), (QList<double>{1e6, 2e6}));
    }

    void removeSamplesBeyond()
    {
        CarPathLogDataReader reader;
        reader.setGPSChannels(longitudeId, latitudeId, altitudeId, headingId);
        QList<LogMessage> messages;
        const double latitudes[] = {0.2, 0, 0.1, 1.0 / 6, -0.1};
        for (int i = 0; i < 5; ++i)
            messages.append(gpsFix(1e6 * (i + 1), latitudes[i], 20));
        sweep(reader, messages);
        reader.removeSamplesBeyond({20, 0, 0}, 1.0 / 6);
        QCOMPARE(reader.timesWithOffset(0), (QList<double>{2e6, 3e6, 5e6}));
        QCOMPARE(reader.samples()[1].latitude, 0.1);
    }

    void centre_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("nearest"); // sample index of the centre
        QTest::addColumn<int>("step");
        QTest::newRow("99 samples: no centre") << 99 << -1 << 0;
        QTest::newRow("100 samples: indexes 33 to 66") << 100 << 49 << 1;
        QTest::newRow("250 samples: every second from 66") << 250 << 98 << 2;
    }

    // The centre is the sample of the path's middle third nearest their mean (the first of two
    // as near); the spread is their root-mean-square distance from the mean. A path too short
    // for a centre publishes as empty.
    void centre()
    {
        QFETCH(int, count);
        QFETCH(int, nearest);
        QFETCH(int, step);
        PathFixture f;
        QVERIFY(f.open(gpsLine(count)));
        const CarPathCentre centre = f.manager.carPathCentre();
        QSignalSpy published(&f.manager, &CarPathCoordinateManager::carPathCoordinatesChanged);
        f.manager.rawLogFileDataReady(0, 0, 0, 0);
        QCOMPARE(published.size(), 1);
        const auto spatial = published[0][1].value<CarPathSpatialCoordinates>();
        if (nearest < 0) {
            QVERIFY(std::isnan(centre.spread));
            QVERIFY(std::isnan(centre.position.x) && std::isnan(centre.position.z));
            QVERIFY(spatial.isEmpty());
            QVERIFY(published[0][0].value<CarPathTemporalCoordinates>().isEmpty());
            return;
        }
        QCOMPARE(centre.position.z, 10 + nearest * lineStep);
        QCOMPARE(centre.position.x, 20.0);
        QCOMPARE(centre.position.y, 0.0);
        double squares = 0;
        for (int i = 33; i <= 66; ++i) {
            const double d = (i * step - (33 + 66) / 2.0 * step) * lineStep;
            squares += d * d;
        }
        QVERIFY(std::abs(centre.spread - std::sqrt(squares / 34)) < 1e-12);
        QCOMPARE(spatial.size(), count);
    }

    // Samples 1/6 degree or more from the centre leave every published list, with their
    // times and distances.
    void outliers()
    {
        QList<LogMessage> records = gpsLine(150);
        for (LogMessage &m : records) {
            const bool far = m.time() == 1e6 || m.time() == 1.1e6 || m.time() == 1e6 + 149 * 1e5;
            if (far && m.id() == longitudeId)
                m = LogMessage(m.time(), m.id(), 20 + 1.0 / 6);
        }
        PathFixture f;
        QVERIFY(f.open(records));
        QSignalSpy published(&f.manager, &CarPathCoordinateManager::carPathCoordinatesChanged);
        f.manager.rawLogFileDataReady(0, 0, 0, 0);
        const auto x = published[0][0].value<CarPathTemporalCoordinates>();
        const auto spatial = published[0][1].value<CarPathSpatialCoordinates>();
        const auto times = published[0][2].value<CarPathTemporalCoordinates>();
        const auto distances = published[0][3].value<CarPathTemporalCoordinates>();
        QCOMPARE(spatial.size(), 147);
        QCOMPARE(x.size(), 147);
        QCOMPARE(distances.size(), 147);
        QCOMPARE(times.constFirst(), 1.2e6);
        QCOMPARE(times.constLast(), 1e6 + 148 * 1e5);
        for (const CarPathCoordinate &c : spatial)
            QCOMPARE(c.longitude, 20.0);
        // 36 km/h from the log's first record.
        QVERIFY(std::abs(distances.constFirst() - 2.0) < 1e-9);
        QCOMPARE(f.manager.carPathSpatialCoordinates(), spatial);
    }

    void publication_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("distanceTable");
        QTest::newRow("time") << int(XAxis::Time) << true;
        QTest::newRow("distance") << int(XAxis::Distance) << true;
        QTest::newRow("no axis") << 2 << true;
        QTest::newRow("no distance table") << int(XAxis::Time) << false;
    }

    // x values are the times plus the time offset in time mode and the distances (with their
    // offset) in distance mode; offsetX is the offset of the mode in effect. Without a mode or
    // a distance table the path is empty, with zero offsets.
    void publication()
    {
        QFETCH(int, mode);
        QFETCH(bool, distanceTable);
        PathFixture f;
        QList<LogMessage> records = gpsLine(120);
        if (!distanceTable)
            records.removeIf([](const LogMessage &m) { return m.id() == speedId; });
        QVERIFY(f.open(records));
        f.mode = mode;
        QSignalSpy published(&f.manager, &CarPathCoordinateManager::carPathCoordinatesChanged);
        f.manager.rawLogFileDataReady(0, 0, 5e6, 300);
        QCOMPARE(published.size(), 1);
        const QList<QVariant> &a = published[0];
        const auto x = a[0].value<CarPathTemporalCoordinates>();
        const auto times = a[2].value<CarPathTemporalCoordinates>();
        const auto distances = a[3].value<CarPathTemporalCoordinates>();
        if (mode > 1 || !distanceTable) {
            QVERIFY(x.isEmpty() && times.isEmpty() && distances.isEmpty());
            QVERIFY(a[1].value<CarPathSpatialCoordinates>().isEmpty());
            QCOMPARE(a[4].toDouble(), 0.0);
            QCOMPARE(a[5].toDouble(), 0.0);
            QCOMPARE(a[6].toDouble(), 0.0);
            return;
        }
        QCOMPARE(times.size(), 120);
        for (qsizetype i = 0; i < times.size(); ++i) {
            QCOMPARE(times[i], 1e6 + double(i) * 1e5 + 5e6);
            QVERIFY(std::abs(distances[i] - (300 + double(i))) < 1e-9);
        }
        QCOMPARE(x, mode == XAxis::Time ? times : distances);
        QCOMPARE(a[4].toDouble(), 5e6);
        QCOMPARE(a[5].toDouble(), 300.0);
        QCOMPARE(a[6].toDouble(), mode == XAxis::Time ? 5e6 : 300.0);
        QCOMPARE(f.manager.carPathTemporalCoordinates(), x);
    }

    // A change of axis or offset moves the x values; the same offset twice changes nothing,
    // and offset 0 gives the log times back.
    void coordinateSystemChanges()
    {
        PathFixture f;
        QVERIFY(f.open(gpsLine(120)));
        f.manager.rawLogFileDataReady(0, 0, 0, 0);
        QSignalSpy moved(&f.manager,
                         &CarPathCoordinateManager::carPathTemporalCoordinateSystemChanged);
        const auto change = [&f](int mode, double offset) {
            f.manager.coordinateSystemChanged(0, 0, 0, 0, {}, 1, QString(), mode, offset);
        };
        change(XAxis::Time, 2e6);
        change(XAxis::Time, 2e6);
        QCOMPARE(moved.size(), 2);
        QCOMPARE(moved[1][0].value<CarPathTemporalCoordinates>(),
                 moved[0][0].value<CarPathTemporalCoordinates>());
        QCOMPARE(moved[1][0].value<CarPathTemporalCoordinates>().constFirst(), 3e6);
        change(XAxis::Time, 0);
        QCOMPARE(moved.last()[0].value<CarPathTemporalCoordinates>().constFirst(), 1e6);
        change(XAxis::Distance, 50);
        QVERIFY(std::abs(moved.last()[0].value<CarPathTemporalCoordinates>().constLast() -
                         (50 + 119)) < 1e-9);
        change(XAxis::Distance, 0);
        QVERIFY(std::abs(moved.last()[0].value<CarPathTemporalCoordinates>().constLast() - 119) <
                1e-9);
        change(5, 0);
        QVERIFY(moved.last()[0].value<CarPathTemporalCoordinates>().isEmpty());
    }

    // A path that was published as empty stays empty on a change of axis: its x values would
    // stand for positions nobody has.
    void noPathNoXValues()
    {
        PathFixture f;
        QVERIFY(f.open(gpsLine(50)));
        f.manager.rawLogFileDataReady(0, 0, 0, 0);
        QSignalSpy moved(&f.manager,
                         &CarPathCoordinateManager::carPathTemporalCoordinateSystemChanged);
        f.manager.coordinateSystemChanged(0, 0, 0, 0, {}, 1, QString(), XAxis::Time, 0);
        QCOMPARE(moved.size(), 1);
        QVERIFY(moved[0][0].value<CarPathTemporalCoordinates>().isEmpty());

        // Nor has a log that replaced a published one, until its own path is published.
        PathFixture g;
        QVERIFY(g.open(gpsLine(120)));
        g.manager.rawLogFileDataReady(0, 0, 0, 0);
        QVERIFY(g.open(gpsLine(130)));
        QSignalSpy next(&g.manager,
                        &CarPathCoordinateManager::carPathTemporalCoordinateSystemChanged);
        g.manager.coordinateSystemChanged(0, 0, 0, 0, {}, 1, QString(), XAxis::Time, 0);
        QVERIFY(next[0][0].value<CarPathTemporalCoordinates>().isEmpty());
        g.manager.rawLogFileDataReady(0, 0, 0, 0);
        g.manager.coordinateSystemChanged(0, 0, 0, 0, {}, 1, QString(), XAxis::Time, 0);
        QCOMPARE(next[1][0].value<CarPathTemporalCoordinates>().size(), 130);
    }

    // GPS channels learnt after the sweep gather the path of the open log again; the same
    // channels again change nothing.
    void gpsChannelsAfterTheSweep()
    {
        PathFixture f;
        f.manager.setGPSChannels(8101, 8100, 8103, 8102);
        QVERIFY(f.open(gpsLine(120)));
        QCOMPARE(f.manager.reader().sampleCount(), 0);
        QVERIFY(std::isnan(f.manager.carPathCentre().spread));

        QSignalSpy read(f.manager.carPathLogDataReader(), &CarPathLogDataReader::lastLogRead);
        f.manager.setGPSChannels(longitudeId, latitudeId, altitudeId, headingId);
        QCOMPARE(read.size(), 1);
        QCOMPARE(f.manager.reader().sampleCount(), 120);
        QCOMPARE(f.manager.carPathCentre().position.z, 10 + 49 * lineStep);
        f.manager.setGPSChannels(longitudeId, latitudeId, altitudeId, headingId);
        QCOMPARE(read.size(), 1);

        QSignalSpy published(&f.manager, &CarPathCoordinateManager::carPathCoordinatesChanged);
        f.manager.rawLogFileDataReady(0, 0, 0, 0);
        QCOMPARE(published[0][1].value<CarPathSpatialCoordinates>().size(), 120);
    }
};

QTEST_GUILESS_MAIN(TestCarPath)
#include "tst_carpath.moc"
