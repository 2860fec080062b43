// The track surface of the generator's circuits, end to end: the track file the generator
// writes, read back and placed in the scene, triangulated into a band that carries the whole
// centreline at the ground's altitude, and the ribbon of the lap the application opens a
// session on lying over it.

#include "sessiongen/circuit.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"
#include "support/synthetictracks.h"
#include "tracktriangulation/tracktriangulation.h"

#include <QTest>

#include <algorithm>
#include <cmath>

using TrackTriangulation::Triangle;

namespace {

// The application's default vehicle width, metres.
constexpr float vehicleWidth = 1.93f;

QString describe(const QVector3D &p)
{
    return QStringLiteral("(%1, %2, %3)").arg(p.x()).arg(p.y()).arg(p.z());
}

} // namespace

class TestGeneratedSurface : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void centrelineOnTheSurface_data();
    void centrelineOnTheSurface();
    void referenceLapRibbonOverTheSurface();
};

void TestGeneratedSurface::centrelineOnTheSurface_data()
{
    QTest::addColumn<double>("latitude"); // NaN: the standard circuit
    QTest::addColumn<double>("longitude");
    // A file drawn by hand may trace its two edges in opposite directions, one clockwise and
    // one anticlockwise.
    QTest::addColumn<bool>("outerReversed");
    QTest::newRow("standard circuit") << qQNaN() << qQNaN() << false;
    QTest::newRow("oval in the south-east") << -37.85 << 144.97 << false;
    QTest::newRow("oval in the far north-west") << 64.1 << -21.9 << false;
    QTest::newRow("oval by the date line") << -17.8 << 179.99 << false;
    QTest::newRow("standard circuit, outer edge the other way") << qQNaN() << qQNaN() << true;
    QTest::newRow("oval, outer edge the other way") << -37.85 << 144.97 << true;
}

void TestGeneratedSurface::centrelineOnTheSurface()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(bool, outerReversed);
    const Circuit circuit =
        std::isnan(latitude) ? Circuit::standard() : SyntheticTracks::oval(latitude, longitude);
    QVERIFY(circuit.isValid());
    const TrackFileContents track = SyntheticTracks::trackFile(circuit);
    QVERIFY(track.valid);
    const GeoPoint origin = track.referencePosition();
    SyntheticTracks::SceneEdges edges =
        SyntheticTracks::sceneEdges(track.trackMapInformation, origin);
    if (outerReversed)
        std::reverse(edges.outer.begin(), edges.outer.end());
    const QList<Triangle> surface =
        TrackTriangulation::triangulateTrackSurface(edges.inner, edges.outer);
    QVERIFY(!surface.isEmpty());
    QVERIFY(surface.size() <= 2 * (edges.inner.size() + edges.outer.size()));

    // Every metre of the centreline lies on a triangle, found from the hint carried along it,
    // at the altitude of the ground there (the edges are 5 m apart along the lap and the
    // altitude changes by a few metres a lap, so the triangles follow it to a few millimetres).
    const double step = 1;
    const QList<QVector3D> centreline = SyntheticTracks::sceneCentreline(circuit, step, origin);
    int hint = -1;
    for (qsizetype k = 0; k < centreline.size(); ++k) {
        const QVector3D &p = centreline[k];
        const float height = TrackTriangulation::surfaceHeightAt(surface, p.x(), p.z(), hint);
        QVERIFY2(
            hint >= 0 && surface[hint].contains(p.x(), p.z()),
            qPrintable(QStringLiteral("point %1 %2 is on no triangle").arg(k).arg(describe(p))));
        QVERIFY2(std::abs(height - p.y()) < 0.01f,
                 qPrintable(QStringLiteral("point %1: height %2, the ground %3")
                                .arg(k)
                                .arg(height)
                                .arg(p.y())));
    }
}

void TestGeneratedSurface::referenceLapRibbonOverTheSurface()
{
    // The demo session's car on the standard circuit, up to the end of the lap that the
    // application makes the reference when the session opens: the first lap from one lap
    // beacon to the next.
    SessionOptions options;
    options.seed = 7;
    options.durationSeconds = 1500;
    const SessionSimulator simulator(options);
    QList<double> lapBeacons;
    QList<GeoPoint> lap;
    double latitude = qQNaN(), longitude = qQNaN();
    simulator.run([&](const LogMessage &m) {
        if (m.id() == SessionChannels::LapBeacon)
            lapBeacons.append(m.time());
        else if (m.id() == SessionChannels::GpsLatitude)
            latitude = m.value();
        else if (m.id() == SessionChannels::GpsLongitude)
            longitude = m.value();
        else if (m.id() == SessionChannels::GpsAltitude && lapBeacons.size() == 1)
            lap.append(GeoPoint(longitude, m.value(), latitude));
        return lapBeacons.size() < 2;
    });
    QCOMPARE(lapBeacons.size(), 2);
    QVERIFY2(lap.size() > 500, qPrintable(QString::number(lap.size())));

    const TrackFileContents track = SyntheticTracks::trackFile(simulator.circuit());
    const GeoPoint origin = track.referencePosition();
    const SyntheticTracks::SceneEdges edges =
        SyntheticTracks::sceneEdges(track.trackMapInformation, origin);
    const QList<Triangle> surface =
        TrackTriangulation::triangulateTrackSurface(edges.inner, edges.outer);
    QVERIFY(!surface.isEmpty());

    // The car path dropped onto the surface, as the track map lays it, with one hint along it.
    QList<QVector3D> path = SyntheticTracks::toScene(origin, lap);
    int hint = -1;
    for (QVector3D &p : path)
        p.setY(TrackTriangulation::surfaceHeightAt(surface, p.x(), p.z(), hint));
    const QList<Triangle> ribbon = TrackTriangulation::triangulatePath(path, vehicleWidth);
    QVERIFY(ribbon.size() >= path.size());

    const auto [surfaceMost, surfaceLeast] = TrackTriangulation::triangleListExtents(surface);
    const auto [ribbonMost, ribbonLeast] = TrackTriangulation::triangleListExtents(ribbon);
    const QVector3D grown(vehicleWidth, vehicleWidth, vehicleWidth);
    for (int c = 0; c < 3; ++c) {
        QVERIFY2(ribbonLeast[c] >= (surfaceLeast - grown)[c] &&
                     ribbonMost[c] <= (surfaceMost + grown)[c],
                 qPrintable(QStringLiteral("ribbon %1-%2, surface %3-%4")
                                .arg(describe(ribbonLeast), describe(ribbonMost),
                                     describe(surfaceLeast), describe(surfaceMost))));
    }
}

QTEST_APPLESS_MAIN(TestGeneratedSurface)
#include "tst_generatedsurface.moc"
