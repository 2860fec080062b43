// The track map item on the real logs presenter, fed through its model's signals with
// synthetic tracks and laps: the origin and extents, the local edges and the surface, the
// visible car paths laid on it, the four cars, and what sets each of them off.

#include "trackmap/trackmap.h"

#include "trackmaptestsupport.h"
#include "tracks/geodetic.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <cfloat>
#include <cmath>
#include <memory>

using namespace TrackMapTestSupport;
using TrackTriangulation::Triangle;

namespace {

bool isNaNPoint(const QVector3D &p)
{
    return std::isnan(p.x()) && std::isnan(p.y()) && std::isnan(p.z());
}

bool isFinitePoint(const QVector3D &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z());
}

QString describe(const QVector3D &p)
{
    return QStringLiteral("(%1, %2, %3)").arg(p.x()).arg(p.y()).arg(p.z());
}

// The mean and the corner points of every edge point, as the origin and the extents are meant
// to be.
struct ExpectedBounds
{
    GeoPoint mean;
    GeoPoint smallest;
    GeoPoint largest;
};

ExpectedBounds boundsOf(const QList<GeoPoint> &points)
{
    double sum[3] = {0, 0, 0};
    double low[3] = {DBL_MAX, DBL_MAX, DBL_MAX};
    double high[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (const GeoPoint &p : points) {
        const double c[3] = {p.x(), p.y(), p.z()};
        for (int k = 0; k < 3; ++k) {
            sum[k] += c[k];
            low[k] = std::min(low[k], c[k]);
            high[k] = std::max(high[k], c[k]);
        }
    }
    const double n = double(points.size());
    return {{sum[0] / n, sum[1] / n, sum[2] / n},
            {low[0], low[1], low[2]},
            {high[0], high[1], high[2]}};
}

QList<GeoPoint> edgePoints(const TrackMapInformation &track)
{
    return track.innerEdge + track.outerEdge;
}

TrackMapInformation ovalTrack(double latitude = 51.5, double longitude = -0.12)
{
    return SyntheticTracks::trackFile(SyntheticTracks::oval(latitude, longitude))
        .trackMapInformation;
}

// The point `metres` east of the mean of `others` and itself: the mean moves towards the point
// as it is added, so the point is moved out until it stands that far from the mean of all.
GeoPoint pointEastOfTheMean(const QList<GeoPoint> &others, double metres)
{
    GeoPoint point = boundsOf(others).mean;
    for (int round = 0; round < 8; ++round) {
        const GeoPoint mean = boundsOf(QList<GeoPoint>(others) << point).mean;
        const GeodeticPosition p = localXYToGeodetic(mean.z(), mean.x(), metres, 0);
        point = GeoPoint(p.longitude, mean.y(), p.latitude);
    }
    return point;
}

} // namespace

class TestTrackMap : public QObject
{
    Q_OBJECT

    std::unique_ptr<PresenterFixture> m_fixture;
    std::unique_ptr<TrackMap> m_map;
    const Circuit m_oval = SyntheticTracks::oval(51.5, -0.12);

    LogsDataPresenter *presenter() const { return m_fixture->presenter.get(); }

    // The item attached to the fixture's presenter.
    TrackMap *attachedMap()
    {
        m_map = std::make_unique<TrackMap>();
        m_map->set_dataSource(presenter());
        return m_map.get();
    }

private Q_SLOTS:
    void initTestCase() { registerTrackMapTypes(); }
    void init() { m_fixture = std::make_unique<PresenterFixture>(); }
    void cleanup()
    {
        m_map.reset();
        m_fixture.reset();
    }

    // Another object than the logs presenter leaves the item detached: nothing is computed,
    // and the presenter's changes do not reach it.
    void otherSourceLeavesTheItemDetached()
    {
        m_fixture->showTrack(ovalTrack());
        QObject other;
        TrackMap map;
        map.set_dataSource(&other);
        QCOMPARE(map.surfaceRebuildCount(), 0);
        QVERIFY(!map.hasOrigin());
        m_fixture->showTrack(ovalTrack(-37.8, 145.0));
        m_fixture->showLaps(sampledLap(m_oval, 5));
        QCOMPARE(map.surfaceRebuildCount(), 0);
        QVERIFY(map.trackSurfaceTriangles().isEmpty());
        QVERIFY(map.cartesianCarPathReference().isEmpty());
        QCOMPARE(map.smallestCartesianExtents(), QVector3D());
    }

    // The origin is the mean of the edge points and the extents the scene positions of their
    // smallest and largest corners; z grows to the south, so the smallest corner lies south
    // of the largest, at the larger z, in either hemisphere.
    void originAndExtents_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::newRow("north-west") << 51.5 << -0.12;
        QTest::newRow("south-east") << -37.85 << 144.97;
        QTest::newRow("by the date line") << -17.8 << 179.99;
    }
    void originAndExtents()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        const TrackMapInformation track = ovalTrack(latitude, longitude);
        m_fixture->showTrack(track);
        TrackMap *map = attachedMap();
        QCOMPARE(map->trackMapInformation(), track);

        const ExpectedBounds expected = boundsOf(edgePoints(track));
        QVERIFY(std::abs(map->origin().x() - expected.mean.x()) < 1e-9);
        QVERIFY(std::abs(map->origin().y() - expected.mean.y()) < 1e-9);
        QVERIFY(std::abs(map->origin().z() - expected.mean.z()) < 1e-9);
        const QVector3D smallest = scenePoint(map->origin(), expected.smallest);
        const QVector3D largest = scenePoint(map->origin(), expected.largest);
        QCOMPARE(map->smallestCartesianExtents(), smallest);
        QCOMPARE(map->largestCartesianExtents(), largest);
        QVERIFY(map->smallestCartesianExtents().z() > map->largestCartesianExtents().z());
        QVERIFY(map->smallestCartesianExtents().x() < map->largestCartesianExtents().x());
        // The oval is 800 m across east-west and 200 m north-south, plus the track's width, give
        // or take the difference between the generator's projection and the scene's.
        const QVector3D size = largest - smallest;
        QVERIFY2(std::abs(size.x() - 812) < 8 && std::abs(-size.z() - 212) < 3,
                 qPrintable(describe(size)));

        QCOMPARE(map->localInnerEdge().size(), track.innerEdge.size());
        QCOMPARE(map->localInnerEdge().value(7), scenePoint(map->origin(), track.innerEdge[7]));
        QVERIFY(!map->trackSurfaceTriangles().isEmpty());
    }

    // A point out of the scene's reach becomes a NaN point of its edge, and is left out of the
    // triangulation, which builds the surface of the others. One far stray point neither pulls
    // the origin off the track nor stretches the extents over it.
    void pointsOutOfReach_data()
    {
        QTest::addColumn<double>("metres"); // east of the mean; NaN: a fix at (0, 0)
        QTest::addColumn<bool>("kept");
        QTest::newRow("9,999 m") << 9999.0 << true;
        QTest::newRow("10,001 m") << 10001.0 << false;
        QTest::newRow("a fix at (0, 0)") << qQNaN() << false;
    }
    void pointsOutOfReach()
    {
        QFETCH(double, metres);
        QFETCH(bool, kept);
        TrackMapInformation track = ovalTrack();
        const TrackMapInformation clean = track;
        const qsizetype at = 40;
        const GeoPoint stray =
            std::isnan(metres) ? GeoPoint(0, 0, 0) : pointEastOfTheMean(edgePoints(track), metres);
        track.innerEdge.insert(at, stray);
        m_fixture->showTrack(track);
        TrackMap *map = attachedMap();

        const QVector3D local = map->localInnerEdge().value(at);
        QCOMPARE(map->localInnerEdge().size(), track.innerEdge.size());
        if (kept) {
            QCOMPARE(local, scenePoint(map->origin(), stray));
            QVERIFY2(std::abs(local.length() - float(metres)) < 0.1f, qPrintable(describe(local)));
            return;
        }
        QVERIFY2(isNaNPoint(local), qPrintable(describe(local)));
        QVERIFY(!map->trackSurfaceTriangles().isEmpty());
        // The scene is the track's without the stray point.
        const ExpectedBounds expected = boundsOf(edgePoints(clean));
        const QVector3D offset = scenePoint(expected.mean, map->origin());
        QVERIFY2(offset.length() < 0.01f, qPrintable(describe(offset)));
        const QVector3D smallest = scenePoint(map->origin(), expected.smallest);
        const QVector3D largest = scenePoint(map->origin(), expected.largest);
        QVERIFY((map->smallestCartesianExtents() - smallest).length() < 0.01f);
        QVERIFY((map->largestCartesianExtents() - largest).length() < 0.01f);
        QCOMPARE(map->trackSurfaceTriangles().size(),
                 TrackTriangulation::triangulateTrackSurface(
                     SyntheticTracks::sceneEdges(clean, map->origin()).inner,
                     SyntheticTracks::sceneEdges(clean, map->origin()).outer)
                     .size());
    }

    // The visible run of each lap is laid on the surface 2.0 above it; a sample without a
    // position gets the height 50. Without a surface a point keeps its altitude above the
    // origin's.
    void pathsOnTheSurface_data()
    {
        QTest::addColumn<bool>("withSurface");
        QTest::newRow("on the surface") << true;
        QTest::newRow("a track without edges") << false;
    }
    void pathsOnTheSurface()
    {
        QFETCH(bool, withSurface);
        TrackMapInformation track = ovalTrack();
        if (!withSurface)
            track.innerEdge.clear();
        SampledLap lap = sampledLap(m_oval, 5);
        const qsizetype hole = 60;
        lap.points[hole].latitude = qQNaN();
        lap.points[hole].longitude = qQNaN();
        m_fixture->showTrack(track);
        m_fixture->showLaps(lap, sampledLap(m_oval, 7, 50), sampledLap(m_oval, 9, 100));
        m_fixture->showWindow(200, 600);
        TrackMap *map = attachedMap();
        QCOMPARE(map->trackSurfaceTriangles().isEmpty(), !withSurface);

        const CarPathWindow run = presenter()->sectionCarPathInWindow(0);
        const CartesianCarPath path = map->cartesianCarPathReference();
        QCOMPARE(path.size(), run.size());
        QVERIFY(path.size() > 50);
        const QList<Triangle> surface = map->trackSurfaceTriangles();
        for (qsizetype k = 0; k < path.size(); ++k) {
            const QVector3D expected = scenePoint(map->origin(), geoPointOf(run.at(k)));
            const QVector3D &p = path[k];
            if (run.start + k == hole) {
                QVERIFY(std::isnan(p.x()) && std::isnan(p.z()));
                if (withSurface)
                    QCOMPARE(p.y(), 50.0f);
                continue;
            }
            QCOMPARE(p.x(), expected.x());
            QCOMPARE(p.z(), expected.z());
            if (!withSurface) {
                QCOMPARE(p.y(), expected.y());
                continue;
            }
            int hint = -1;
            const float ground = TrackTriangulation::surfaceHeightAt(surface, p.x(), p.z(), hint);
            QVERIFY2(std::abs(p.y() - (ground + 2.0f)) < 1e-3f,
                     qPrintable(QStringLiteral("point %1 %2 over the ground at %3")
                                    .arg(k)
                                    .arg(describe(p))
                                    .arg(ground)));
        }
        QCOMPARE(map->cartesianCarPathMarker1().size(),
                 presenter()->sectionCarPathInWindow(1).size());
        QCOMPARE(map->cartesianCarPathMarker2().size(),
                 presenter()->sectionCarPathInWindow(2).size());
    }

    // The ribbons are the visible run of each lap, so a pan or zoom, which the model answers
    // with the window's bars, moves them; a window past the end of the lap keeps its last
    // sample, and one where the lap has ended shows none of it.
    void pathsFollowTheWindow_data()
    {
        // Offsets from the lap's last x where `fromEnd`; every x here is a sample's.
        QTest::addColumn<bool>("fromEnd");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        QTest::addColumn<double>("firstX"); // NaN: no path
        QTest::addColumn<double>("lastX");
        QTest::newRow("panned") << false << 800.0 << 1200.0 << 800.0 << 1200.0;
        QTest::newRow("zoomed out") << false << 0.0 << 1500.0 << 0.0 << 1500.0;
        QTest::newRow("between samples") << false << 802.0 << 1198.0 << 800.0 << 1195.0;
        QTest::newRow("past the end") << true << -100.0 << 500.0 << -100.0 << 0.0;
        QTest::newRow("the lap has ended") << true << 10.0 << 500.0 << qQNaN() << qQNaN();
    }
    void pathsFollowTheWindow()
    {
        QFETCH(bool, fromEnd);
        QFETCH(double, left);
        QFETCH(double, right);
        QFETCH(double, firstX);
        QFETCH(double, lastX);
        const SampledLap lap = sampledLap(m_oval, 5);
        const double end = fromEnd ? lap.xs.last() : 0;
        m_fixture->showTrack(ovalTrack());
        m_fixture->showLaps(lap);
        m_fixture->showWindow(100, 300);
        TrackMap *map = attachedMap();
        QCOMPARE(map->cartesianCarPathReference().size(), 41);

        QSignalSpy paths(map, &TrackMap::cartesianCarPathReferenceChanged);
        m_fixture->showWindow(end + left, end + right);
        QVERIFY(!paths.isEmpty());
        const CartesianCarPath path = map->cartesianCarPathReference();
        if (std::isnan(firstX)) {
            QVERIFY(path.isEmpty());
            return;
        }
        const auto sceneOf = [&](double x) {
            return scenePoint(map->origin(), geoPointOf(lap.points[qsizetype((end + x) / 5)]));
        };
        QCOMPARE(path.size(), qsizetype((lastX - firstX) / 5) + 1);
        QCOMPARE(path.first().x(), sceneOf(firstX).x());
        QCOMPARE(path.last().z(), sceneOf(lastX).z());
    }

    // Every update of the paths notifies all three, in order, changed or not.
    void everyPathUpdateNotifiesAllThree()
    {
        m_fixture->showTrack(ovalTrack());
        m_fixture->showLaps(sampledLap(m_oval, 5));
        TrackMap *map = attachedMap();
        QStringList order;
        for (const auto &[signal, name] :
             {std::pair(&TrackMap::cartesianCarPathReferenceChanged, "reference"),
              std::pair(&TrackMap::cartesianCarPathMarker1Changed, "first"),
              std::pair(&TrackMap::cartesianCarPathMarker2Changed, "second")}) {
            connect(map, signal, this,
                    [&order, name = QString::fromLatin1(name)] { order.append(name); });
        }
        Q_EMIT m_fixture->model->carPathTemporalCoordinateSystemChanged(
            presenter()->lapCarPathXValues());
        deliverQueuedCalls();
        QCOMPARE(order, (QStringList{"reference", "first", "second"}));
    }

    // The cars stand at the cursors on the surface; the heading property is 360 minus the
    // compass heading. A sample without a heading keeps the car's last heading, so that neither
    // the model nor the chasing camera turns into NaN.
    void carsAtTheCursors_data()
    {
        QTest::addColumn<double>("heading");
        QTest::addColumn<float>("expected");
        QTest::newRow("east") << 90.0 << 270.0f;
        QTest::newRow("north") << 0.0 << 360.0f;
        QTest::newRow("south-west") << 225.0 << 135.0f;
        QTest::newRow("unknown") << qQNaN() << 270.0f;
    }
    void carsAtTheCursors()
    {
        QFETCH(double, heading);
        QFETCH(float, expected);
        SampledLap lap = sampledLap(m_oval, 5);
        lap.points[20].heading = 90;
        lap.points[40].heading = heading;
        lap.points[41].heading = heading;
        m_fixture->showTrack(ovalTrack());
        m_fixture->showLaps(lap, lap);
        m_fixture->setCursors({100});
        TrackMap *map = attachedMap();
        QVERIFY(map->carReferenceValid());
        QCOMPARE(map->carHeadingReference(), 270.0f);

        m_fixture->setCursors({200});
        QVERIFY(map->carReferenceValid());
        QCOMPARE(map->carHeadingReference(), expected);
        QVERIFY(map->carMarker1Valid());
        QCOMPARE(map->carHeadingMarker1(), expected);
        // On the lap's line, on the ground.
        const QVector3D car = map->carPositionReference();
        const QVector3D sample = scenePoint(map->origin(), geoPointOf(lap.points[40]));
        QCOMPARE(car.x(), sample.x());
        QCOMPARE(car.z(), sample.z());
        int hint = -1;
        QCOMPARE(car.y(), TrackTriangulation::surfaceHeightAt(map->trackSurfaceTriangles(), car.x(),
                                                              car.z(), hint));
        QCOMPARE(map->carPositionMarker1(), car);
        // No second overlay: that car is reset.
        QVERIFY(!map->carMarker2Valid());
        QCOMPARE(map->carPositionMarker2(), QVector3D());
        QCOMPARE(map->carHeadingMarker2(), 0.0f);
    }

    // The second-cursor car needs both a second cursor and dual-cursor mode; it follows that
    // cursor, which has no signal of its own beside the list.
    void secondCursorCar()
    {
        m_fixture->showTrack(ovalTrack());
        const SampledLap lap = sampledLap(m_oval, 5);
        m_fixture->showLaps(lap);
        m_fixture->setCursors({100, 300});
        TrackMap *map = attachedMap();
        QVERIFY(map->carReferenceValid());
        QVERIFY(!map->carReferenceCursor2Valid());
        QCOMPARE(map->carPositionCursor2Reference(), QVector3D());
        QCOMPARE(map->carHeadingCursor2Reference(), 0.0f);

        presenter()->toggleDualCursorMode();
        m_fixture->setCursors({100, 300});
        QVERIFY(map->carReferenceCursor2Valid());
        QCOMPARE(map->carPositionCursor2Reference().x(),
                 scenePoint(map->origin(), geoPointOf(lap.points[60])).x());
        m_fixture->setCursors({100, 400});
        QCOMPARE(map->carPositionCursor2Reference().x(),
                 scenePoint(map->origin(), geoPointOf(lap.points[80])).x());

        m_fixture->setCursors({100});
        QVERIFY(!map->carReferenceCursor2Valid());
        QCOMPARE(map->carPositionCursor2Reference(), QVector3D());
    }

    // Without a track and a reference path there is no origin: the extents are NaN, the paths
    // empty and every car reset.
    void noOriginResetsEverything()
    {
        m_fixture->showTrack(ovalTrack());
        m_fixture->showLaps(sampledLap(m_oval, 5), sampledLap(m_oval, 5));
        m_fixture->setCursors({100});
        TrackMap *map = attachedMap();
        QVERIFY(map->carReferenceValid() && map->carMarker1Valid());

        Q_EMIT m_fixture->model->carPathCoordinatesChanged({}, {});
        m_fixture->showTrack(TrackMapInformation());
        QVERIFY(!map->hasOrigin());
        QVERIFY(std::isnan(map->smallestCartesianExtents().x()));
        QVERIFY(std::isnan(map->largestCartesianExtents().z()));
        QVERIFY(map->cartesianCarPathReference().isEmpty());
        QVERIFY(!map->carReferenceValid() && !map->carMarker1Valid());
        QCOMPARE(map->carPositionReference(), QVector3D());
        QCOMPARE(map->carHeadingMarker1(), 0.0f);
    }

    // A track without edges is placed around the reference lap, whenever its path arrives and
    // whatever its lost fixes.
    void trackWithoutEdgesFollowsTheReferencePath()
    {
        TrackMapInformation track = ovalTrack();
        track.outerEdge.clear();
        m_fixture->showTrack(track);
        TrackMap *map = attachedMap();
        QVERIFY(!map->hasOrigin());

        SampledLap lap = sampledLap(m_oval, 5);
        lap.points[10] = CarPathCoordinate();
        m_fixture->showLaps(lap);
        m_fixture->setCursors({100});
        QVERIFY(map->hasOrigin());
        QVERIFY(map->carReferenceValid());
        QVERIFY(isFinitePoint(map->smallestCartesianExtents()));
        const CarPathSpatialCoordinates found = lap.points.mid(0, 10) + lap.points.mid(11);
        QList<GeoPoint> points;
        for (const CarPathCoordinate &sample : found)
            points.append(geoPointOf(sample));
        const ExpectedBounds expected = boundsOf(points);
        QVERIFY(scenePoint(expected.mean, map->origin()).length() < 0.01f);
        QVERIFY(!map->cartesianCarPathReference().isEmpty());
        QVERIFY(map->trackSurfaceTriangles().isEmpty());
    }

    // A detached item keeps what it last computed.
    void detachingKeepsTheData()
    {
        m_fixture->showTrack(ovalTrack());
        m_fixture->showLaps(sampledLap(m_oval, 5));
        m_fixture->setCursors({100});
        TrackMap *map = attachedMap();
        const CartesianCarPath path = map->cartesianCarPathReference();
        const QVector3D car = map->carPositionReference();
        map->set_dataSource(nullptr);
        m_fixture->setCursors({500});
        m_fixture->showTrack(ovalTrack(-30, 20));
        QCOMPARE(map->carPositionReference(), car);
        QCOMPARE(map->cartesianCarPathReference(), path);
        QVERIFY(!map->trackSurfaceTriangles().isEmpty());
    }

    // The three dimensions set one after the other rebuild the surface once, in the next turn
    // of the event loop; setting the track alone does not rebuild it, the slot does.
    void dimensionsRebuildOnce()
    {
        m_fixture->showTrack(ovalTrack());
        TrackMap *map = attachedMap();
        QCOMPARE(map->surfaceRebuildCount(), 1);
        QSignalSpy rebuilt(map, &TrackMap::trackSurfaceTrianglesChanged);
        QVERIFY(map->set_vehicleDimensionWidth(1.9));
        QVERIFY(map->set_vehicleDimensionLength(4.4));
        QVERIFY(map->set_vehicleDimensionHeight(1.2));
        QCOMPARE(rebuilt.size(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(rebuilt.size(), 1);
        QCOMPARE(rebuilt.first().first().value<QList<Triangle>>().size(),
                 map->trackSurfaceTriangles().size());
        QVERIFY(map->set_vehicleDimensionWidth(2.0));
        QCoreApplication::processEvents();
        QCOMPARE(rebuilt.size(), 2);

        QVERIFY(map->set_trackMapInformation(ovalTrack(10, 10)));
        QCOMPARE(rebuilt.size(), 2);
        map->trackMapInformationUpdated();
        QCOMPARE(rebuilt.size(), 3);
        QVERIFY(std::abs(map->origin().z() - 10) < 0.01);
    }

    // Built by QML with the presenter and the three dimensions bound, the item builds its
    // surface once.
    void builtByQmlOnce()
    {
        m_fixture->showTrack(ovalTrack());
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("presenter"), presenter());
        QQmlComponent component(&engine);
        component.setData("import Torvak 1.0\n"
                          "TrackMapCpp { dataSource: presenter; vehicleDimensionWidth: 1.9;"
                          " vehicleDimensionLength: 4.4; vehicleDimensionHeight: 1.2 }",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *map = qobject_cast<TrackMap *>(object.get());
        QVERIFY(map);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(map->surfaceRebuildCount(), 1);
        QVERIFY(!map->trackSurfaceTriangles().isEmpty());
    }
};

QTEST_MAIN(TestTrackMap)
#include "tst_trackmap.moc"
