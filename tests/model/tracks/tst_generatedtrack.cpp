// The sample-data generator's track file, read back by the track-file reader: its lines lie where
// the simulated car crosses them when it fires its lap and sector beacons.

#include "sessiongen/circuit.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"
#include "sessiongen/trackfilewriter.h"
#include "tracks/trackfile.h"
#include "tracks/tracklibrary.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// The circuit's centreline at `distance` along the lap, as a geographic point.
GeoPoint centrelineAt(const Circuit &circuit, double distance)
{
    const Circuit::Point p = circuit.pointAt(distance);
    double latitude, longitude;
    circuit.toGeodetic(p.x, p.y, latitude, longitude);
    return GeoPoint(longitude, circuit.altitudeAt(distance), latitude);
}

double metresBetween(const GeoPoint &a, const GeoPoint &b)
{
    const LocalPoint p = toLocalCoordinates(a, GeoPoint(b.x(), a.y(), b.z()));
    return std::sqrt(double(p.lengthSquared()));
}

struct GpsSample
{
    double time;
    GeoPoint position;
};

} // namespace

class TestGeneratedTrack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void header();
    void linesAcrossTheCentreline_data();
    void linesAcrossTheCentreline();
    void edges();
    void carCrossesTheLinesAtItsBeacons();
    void readAsParsed();
    void writtenAndReadBackAnywhere_data();
    void writtenAndReadBackAnywhere();

private:
    Circuit m_circuit = Circuit::standard();
    QTemporaryDir m_dir;
    TrackFileContents m_track;
};

void TestGeneratedTrack::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(QString::fromLatin1(TrackFileLayout::fileName));
    QString error;
    QVERIFY2(writeTrackFile(path, m_circuit, &error), qPrintable(error));
    m_track = readTrackFile(path);
    QVERIFY(m_track.valid);
}

void TestGeneratedTrack::readAsParsed()
{
    // The reader's bounds on points and coordinates leave a real track as the document holds it.
    QFile file(m_dir.filePath(QString::fromLatin1(TrackFileLayout::fileName)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    QCOMPARE(m_track, parseTrackFeatureCollection(document.object()));
}

void TestGeneratedTrack::writtenAndReadBackAnywhere_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::newRow("north and west") << 52.07 << -1.02;
    QTest::newRow("south and east") << -33.9 << 151.2;
    QTest::newRow("south and west") << -34.69 << -58.46;
    // Half the circuit at negative longitudes, half at positive ones.
    QTest::newRow("on the prime meridian") << 51.36 << 0.0;
    QTest::newRow("on the equator") << 0.0 << 103.8;
}

void TestGeneratedTrack::writtenAndReadBackAnywhere()
{
    // A stadium of 600 m straights and 100 m corners around the given place, counter-clockwise.
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    const Circuit oval(
        {{{400, -100}, 100}, {{400, 100}, 100}, {{-400, 100}, 100}, {{-400, -100}, 100}}, latitude,
        longitude);
    QVERIFY(oval.isValid());
    const QString path = m_dir.filePath(QStringLiteral("oval.geojson"));
    QString error;
    QVERIFY2(writeTrackFile(path, oval, &error), qPrintable(error));
    const TrackFileContents read = readTrackFile(path);
    QVERIFY(read.valid);

    // Every coordinate comes back as the writer put it into the document.
    const QJsonObject document = QJsonDocument::fromJson(trackFileDocument(oval)).object();
    QCOMPARE(read, parseTrackFeatureCollection(document));
    const QJsonArray outer = document.value("features")
                                 .toArray()
                                 .at(0)
                                 .toObject()
                                 .value("geometry")
                                 .toObject()
                                 .value("coordinates")
                                 .toArray();
    const TrackMapInformation &m = read.trackMapInformation;
    QCOMPARE(m.outerEdge.size(), outer.size());
    for (qsizetype i = 0; i < outer.size(); ++i) {
        const QJsonArray p = outer.at(i).toArray();
        QCOMPARE(m.outerEdge[i],
                 GeoPoint(p.at(0).toDouble(), p.at(2).toDouble(), p.at(1).toDouble()));
    }

    QCOMPARE(m.name, QString::fromLatin1(TrackFileLayout::name));
    QVERIFY(read.loop && read.isDefault && !read.clockwise);
    QVERIFY2(std::abs(trackLengthMetres(m) - oval.length()) < 0.005 * oval.length(),
             qPrintable(QString::number(trackLengthMetres(m))));
    // The start line lies across the centreline where the lap starts, and the library finds
    // the track from anywhere on the lap.
    const TrackSector &start = m.startFinishLines.at(0);
    QVERIFY(start.isStart);
    const LineSegment startLine{start.first, start.last};
    QVERIFY(startLine.intersection({centrelineAt(oval, -1), centrelineAt(oval, 1)}));
    const TrackFileSummaryInformation summary{m.name, path, read.referencePosition(), false};
    for (double d : {0.0, 0.25, 0.5, 0.75}) {
        const GeoPoint there = centrelineAt(oval, d * oval.length());
        const GeoPoint position(there.x(), 0, there.z());
        QCOMPARE(tracksNearPosition({summary}, position).size(), 1);
        QCOMPARE(nearestTrackIndex({summary}, position), 0);
    }
}

void TestGeneratedTrack::header()
{
    QCOMPARE(m_track.trackMapInformation.name, QString::fromLatin1(TrackFileLayout::name));
    QVERIFY(m_track.loop);
    QVERIFY(m_track.isDefault);
    // The standard circuit's control polygon has a positive signed area: it runs
    // counter-clockwise.
    QVERIFY(!m_track.clockwise);
    QVERIFY(m_track.trackMapInformation.cornersAndStraights.isEmpty());
    // The library finds it from where the car drives.
    const TrackFileSummaryInformation summary{m_track.trackMapInformation.name, QString(),
                                              m_track.referencePosition(), true};
    const GeoPoint somewhere = centrelineAt(m_circuit, 0.6 * m_circuit.length());
    QCOMPARE(tracksNearPosition({summary}, GeoPoint(somewhere.x(), 0, somewhere.z())).size(), 1);
}

void TestGeneratedTrack::linesAcrossTheCentreline_data()
{
    QTest::addColumn<int>("list"); // 0 start/finish lines, 1 sectors
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("distance");
    QTest::addColumn<QString>("name");
    const QList<double> sectors = m_circuit.sectorLineDistances();
    QCOMPARE(sectors.size(), 2);
    QTest::newRow("start") << 0 << 0 << 0.0 << "start";
    // The first sector starts with the lap.
    QTest::newRow("sector 1") << 1 << 0 << 0.0 << "sector1";
    QTest::newRow("sector 2") << 1 << 1 << sectors[0] << "sector2";
    QTest::newRow("sector 3") << 1 << 2 << sectors[1] << "sector3";
}

void TestGeneratedTrack::linesAcrossTheCentreline()
{
    QFETCH(int, list);
    QFETCH(int, index);
    QFETCH(double, distance);
    QFETCH(QString, name);
    const TrackMapInformation &m = m_track.trackMapInformation;
    QCOMPARE(m.startFinishLines.size(), 1);
    QCOMPARE(m.sectors.size(), 3);
    const TrackSector &line = (list == 0 ? m.startFinishLines : m.sectors)[index];
    QCOMPARE(line.name, name);
    QCOMPARE(line.isStart, list == 0);
    QVERIFY(!line.isFinish);
    QVERIFY(line.hasValidLine());

    // Centred on the centreline, at the ground's altitude, across the whole surface.
    const GeoPoint centre = centrelineAt(m_circuit, distance);
    QVERIFY(std::abs(line.middle.x() - centre.x()) < 1e-9);
    QVERIFY(std::abs(line.middle.z() - centre.z()) < 1e-9);
    QVERIFY(std::abs(line.middle.y() - centre.y()) < 1e-9);
    const double length = metresBetween(line.first, line.last);
    const double expected = TrackFileLayout::trackWidth + 2 * TrackFileLayout::lineOverhang;
    QVERIFY2(std::abs(length - expected) < 0.01 * expected, qPrintable(QString::number(length)));

    // Square to the direction of travel: a short step along the centreline crosses it.
    const LineSegment step{centrelineAt(m_circuit, distance - 1),
                           centrelineAt(m_circuit, distance + 1)};
    const LineSegment across{line.first, line.last};
    QVERIFY(across.intersection(step));
    const GeoPoint ahead = centrelineAt(m_circuit, distance + 1);
    const double toFirst = metresBetween(ahead, line.first);
    const double toLast = metresBetween(ahead, line.last);
    QVERIFY(std::abs(toFirst - toLast) < 0.05);
}

void TestGeneratedTrack::edges()
{
    const TrackMapInformation &m = m_track.trackMapInformation;
    const int expectedPoints = int(std::ceil(m_circuit.length() / TrackFileLayout::edgeStep));
    QCOMPARE(m.innerEdge.size(), expectedPoints);
    QCOMPARE(m.outerEdge.size(), expectedPoints);
    // Each pair lies half the track's width either side of the centreline, the inner one on the
    // side the lap turns towards: left, on a counter-clockwise lap.
    for (int i = 0; i < expectedPoints; i += 37) {
        const double d = i * TrackFileLayout::edgeStep;
        const GeoPoint centre = centrelineAt(m_circuit, d);
        QVERIFY(std::abs(metresBetween(centre, m.innerEdge[i]) - 6) < 0.05);
        QVERIFY(std::abs(metresBetween(centre, m.outerEdge[i]) - 6) < 0.05);
        QCOMPARE(m.innerEdge[i].y(), centre.y());
        const GeoPoint next = centrelineAt(m_circuit, d + 1);
        const LocalPoint forward = toLocalCoordinates(centre, next);
        const LocalPoint toInner = toLocalCoordinates(centre, m.innerEdge[i]);
        // Scene z points south: the cross product's sign flips against a north-up plane.
        const double cross = forward.x * (-toInner.z) - (-forward.z) * toInner.x;
        QVERIFY2(cross > 0, qPrintable(QString::number(i)));
    }
    // The edges run either side of the centreline, one lap each: their mean length is the
    // lap's, short by the chords of the corners and off by the generator's spherical metres.
    const double length = trackLengthMetres(m);
    QVERIFY2(std::abs(length - m_circuit.length()) < 0.005 * m_circuit.length(),
             qPrintable(QStringLiteral("%1 m, the lap %2 m").arg(length).arg(m_circuit.length())));
}

void TestGeneratedTrack::carCrossesTheLinesAtItsBeacons()
{
    SessionOptions options;
    options.seed = 3;
    options.durationSeconds = 600;
    const SessionSimulator simulator(options, m_circuit);
    QList<GpsSample> gps;
    double latitude = std::nan("");
    const SessionSummary summary = simulator.run([&](const LogMessage &m) {
        if (m.id() == SessionChannels::GpsLatitude)
            latitude = m.value();
        else if (m.id() == SessionChannels::GpsLongitude)
            gps.append({m.time(), GeoPoint(m.value(), 0, latitude)});
        return true;
    });
    QVERIFY2(summary.laps >= 2, qPrintable(QString::number(summary.laps)));

    // Beacon times per line: the lap beacon on the start line (where sector line 1 lies too),
    // sector beacon k on sector line k + 1.
    const TrackMapInformation &m = m_track.trackMapInformation;
    const QList<TrackSector> lines = {m.startFinishLines[0], m.sectors[1], m.sectors[2]};
    QList<QList<double>> beaconTimes(3);
    for (const LogMessage &b : summary.beacons) {
        const int line = b.id() == SessionChannels::LapBeacon ? 0 : int(b.value());
        beaconTimes[line].append(b.time());
    }

    for (int l = 0; l < 3; ++l) {
        QList<double> crossings;
        for (qsizetype i = 1; i < gps.size(); ++i) {
            const GeoPoint &a = gps[i - 1].position, &b = gps[i].position;
            double x = 0, z = 0;
            const LineSegment across{lines[l].first, lines[l].last};
            if (!across.intersection(LineSegment{a, b}, &x, &z))
                continue;
            const double f = std::abs(b.z() - a.z()) > std::abs(b.x() - a.x())
                                 ? (z - a.z()) / (b.z() - a.z())
                                 : (x - a.x()) / (b.x() - a.x());
            crossings.append(gps[i - 1].time + f * (gps[i].time - gps[i - 1].time));
        }
        QCOMPARE(crossings.size(), beaconTimes[l].size());
        for (qsizetype i = 0; i < crossings.size(); ++i) {
            // GPS comes ten times a second, with a little noise in its position.
            QVERIFY2(std::abs(crossings[i] - beaconTimes[l][i]) < 20'000,
                     qPrintable(QStringLiteral("line %1, crossing %2: %3 us off")
                                    .arg(l)
                                    .arg(i)
                                    .arg(crossings[i] - beaconTimes[l][i])));
        }
    }
}

QTEST_GUILESS_MAIN(TestGeneratedTrack)
#include "tst_generatedtrack.moc"
