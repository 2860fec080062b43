// The track surface geometry that follows a track map item: what it attaches to, the load at
// once on attaching, and each later rebuild reaching the buffers in a later turn of the event
// loop.

#include "trackmap/track3dsurface.h"
#include "trackmap/trackmap.h"

#include "support/synthetictracks.h"

#include <Qt3DCore/QBuffer>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

namespace {

TrackMapInformation ovalTrack(double latitude)
{
    return SyntheticTracks::trackFile(SyntheticTracks::oval(latitude, 10)).trackMapInformation;
}

// A track map item with the surface of an oval, built without a presenter.
void buildSurface(TrackMap &map, double latitude)
{
    map.set_trackMapInformation(ovalTrack(latitude));
    map.trackMapInformationUpdated();
}

qsizetype trianglesIn(const Track3DSurface &surface)
{
    return surface.vertexBuffer()->data().size() / TrackGeometry::triangleBytes;
}

} // namespace

class TestTrack3DSurface : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An object that is not a track map leaves the surface detached, its buffers as they were;
    // the same object again changes nothing.
    void attachesToTrackMapsOnly()
    {
        TrackMap map;
        buildSurface(map, 45);
        Track3DSurface surface;
        QSignalSpy changed(&surface, &Track3DSurface::trackMapQObjectChanged);
        QVERIFY(surface.set_trackMapQObject(&map));
        const QByteArray loaded = surface.vertexBuffer()->data();
        QVERIFY(!loaded.isEmpty());

        QObject other;
        QVERIFY(surface.set_trackMapQObject(&other));
        QCOMPARE(surface.vertexBuffer()->data(), loaded);
        buildSurface(map, -20);
        QCoreApplication::processEvents();
        QCOMPARE(surface.vertexBuffer()->data(), loaded);

        QVERIFY(!surface.set_trackMapQObject(&other));
        QCOMPARE(changed.size(), 2);
    }

    // Attaching loads the item's current triangles at once, an empty surface included.
    void loadsOnAttaching_data()
    {
        QTest::addColumn<bool>("withSurface");
        QTest::newRow("a surface") << true;
        QTest::newRow("no surface") << false;
    }
    void loadsOnAttaching()
    {
        QFETCH(bool, withSurface);
        TrackMap map;
        if (withSurface)
            buildSurface(map, 45);
        Track3DSurface surface;
        surface.set_trackMapQObject(&map);
        QCOMPARE(trianglesIn(surface), map.trackSurfaceTriangles().size());
        QCOMPARE(trianglesIn(surface) > 0, withSurface);
    }

    // A rebuild reaches the buffers once the event loop has run, with the triangles as they
    // were emitted; after re-pointing, only the new item's rebuilds do.
    void rebuildsReachTheBuffersLater()
    {
        TrackMap map;
        buildSurface(map, 45);
        Track3DSurface surface;
        surface.set_trackMapQObject(&map);
        const QByteArray before = surface.vertexBuffer()->data();

        buildSurface(map, 46);
        QCOMPARE(surface.vertexBuffer()->data(), before);
        QCoreApplication::processEvents();
        QCOMPARE(trianglesIn(surface), map.trackSurfaceTriangles().size());
        QVERIFY(surface.vertexBuffer()->data() != before);

        // Two rebuilds in one turn: the lists arrive in order, the last one stays.
        buildSurface(map, 47);
        map.set_trackMapInformation(TrackMapInformation());
        map.trackMapInformationUpdated();
        QVERIFY(trianglesIn(surface) > 0);
        QCoreApplication::processEvents();
        QCOMPARE(trianglesIn(surface), 0);

        TrackMap second;
        buildSurface(second, 30);
        surface.set_trackMapQObject(&second);
        QCOMPARE(trianglesIn(surface), second.trackSurfaceTriangles().size());
        const QByteArray loaded = surface.vertexBuffer()->data();
        buildSurface(map, 48);
        QCoreApplication::processEvents();
        QCOMPARE(surface.vertexBuffer()->data(), loaded);
    }
};

QTEST_MAIN(TestTrack3DSurface)
#include "tst_track3dsurface.moc"
