// The car-path ribbon: its properties, the rebuild a later turn of the event loop makes of them,
// and its QML wrapper.

#include "track3d/car3dpath.h"

#include <Qt3DCore/QAttribute>
#include <Qt3DCore/QBuffer>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <memory>

namespace {

// The corners in the vertex buffer, three per triangle.
QList<QVector3D> corners(const TrackGeometry &geometry)
{
    // A vertex takes 24 bytes. The corner is the three little-endian floats at offsets 0, 4 and 8;
    // the remaining 12 bytes are skipped.
    const QByteArray bytes = geometry.vertexBuffer()->data();
    QList<QVector3D> points;
    for (qsizetype at = 0; at + 24 <= bytes.size(); at += 24) {
        const char *v = bytes.constData() + at;
        points.append(QVector3D(qFromLittleEndian<float>(v), qFromLittleEndian<float>(v + 4),
                                qFromLittleEndian<float>(v + 8)));
    }
    return points;
}

// The ribbon is rebuilt from the event loop, which does not run by itself inside a test function.
// Call this after the setters and before reading buffers, extents or the rebuild count.
void runQueuedCalls()
{
    QCoreApplication::processEvents();
}

// Runs straight along x at height 0, so the ribbon's width shows only in z: a width of 2 puts its
// edges at -1 and 1.
const CartesianCarPath alongX = {{0, 0, 0}, {4, 0, 0}};

} // namespace

class TestCar3DPath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void ribbonInALaterTurn();
    void samePathOnce();
    void widthOfNothing();
    void oneRebuildPerTurn_data();
    void oneRebuildPerTurn();
    void tooShortPathEmptiesTheRibbon();
    void nanWidthIsAlwaysAChange();
    void qmlWrapper();
};

void TestCar3DPath::initTestCase()
{
    // Qt Test runs initTestCase() before the other tests, so the types are registered by the time
    // qmlWrapper() loads its component.
    registerTrack3DTypes();
}

void TestCar3DPath::ribbonInALaterTurn()
{
    Car3DPath path;
    // A setter returns true when it changed the value.
    QVERIFY(path.set_pathWidth(2));
    QVERIFY(path.set_cartesianCarPath(alongX));
    // Nothing is built inside the setters.
    QCOMPARE(path.rebuildCount(), 0);
    QVERIFY(path.vertexBuffer()->data().isEmpty());

    runQueuedCalls();
    QCOMPARE(path.rebuildCount(), 1);
    // One segment makes two triangles, so six corners, each half the width away from the path. The
    // order of the corners is part of the comparison.
    QCOMPARE(
        corners(path),
        (QList<QVector3D>{{0, 0, -1}, {0, 0, 1}, {4, 0, -1}, {0, 0, 1}, {4, 0, 1}, {4, 0, -1}}));
    QCOMPARE(path.positionAttribute()->count(), 6u);
    // The extents enclose the ribbon with its width, not just the path, which has z = 0
    // throughout.
    QCOMPARE(path.minExtent(), QVector3D(0, 0, -1));
    QCOMPARE(path.maxExtent(), QVector3D(4, 0, 1));
}

void TestCar3DPath::samePathOnce()
{
    Car3DPath path;
    QSignalSpy changes(&path, &Car3DPath::cartesianCarPathChanged);
    QVERIFY(path.set_cartesianCarPath(alongX));
    // The first rebuild must finish before the path is set again. Otherwise two requests in one
    // turn could merge, and a count of 1 would prove nothing about the repeated set.
    runQueuedCalls();
    // An equal path is no change: the setter returns false, sends no signal and causes no rebuild.
    QVERIFY(!path.set_cartesianCarPath(CartesianCarPath(alongX)));
    runQueuedCalls();
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.constFirst().constFirst().value<CartesianCarPath>(), alongX);
    QCOMPARE(path.rebuildCount(), 1);
}

void TestCar3DPath::widthOfNothing()
{
    // The default width: triangles without width, all their corners on the path.
    Car3DPath path;
    QCOMPARE(path.pathWidth(), 0.0);
    // Three points make two segments and so 12 corners. The path turns and climbs, so a stray
    // offset in any direction would show.
    const CartesianCarPath bend = {{0, 1, 0}, {3, 1, 4}, {3, 2, 9}};
    path.set_cartesianCarPath(bend);
    runQueuedCalls();
    const QList<QVector3D> points = corners(path);
    QCOMPARE(points.size(), 12);
    for (const QVector3D &p : points)
        QVERIFY2(bend.contains(p),
                 qPrintable(QStringLiteral("%1 %2 %3").arg(p.x()).arg(p.y()).arg(p.z())));
}

void TestCar3DPath::oneRebuildPerTurn_data()
{
    QTest::addColumn<bool>("widthFirst");
    QTest::addColumn<bool>("pathTwice");
    QTest::newRow("width, then path") << true << false;
    QTest::newRow("path, then width") << false << false;
    QTest::newRow("path, width, another path") << false << true;
}

void TestCar3DPath::oneRebuildPerTurn()
{
    QFETCH(bool, widthFirst);
    QFETCH(bool, pathTwice);
    Car3DPath path;
    // Runs along z, unlike alongX. If the rebuild used this earlier path, the corners checked
    // below would be in other places.
    const CartesianCarPath first = {{0, 0, 0}, {0, 0, 10}};
    if (widthFirst)
        path.set_pathWidth(3);
    path.set_cartesianCarPath(pathTwice ? first : alongX);
    if (!widthFirst)
        path.set_pathWidth(3);
    if (pathTwice)
        path.set_cartesianCarPath(alongX);
    // All the setters above ran within one turn, so their requests are served together here.
    runQueuedCalls();
    // One rebuild, from the values set last.
    QCOMPARE(path.rebuildCount(), 1);
    const QList<QVector3D> points = corners(path);
    QCOMPARE(points.size(), 6);
    // Corners 0 and 4 lie diagonally opposite each other, and half of width 3 is 1.5, so the two
    // show both the path and the width in use.
    QCOMPARE(points[0], QVector3D(0, 0, -1.5f));
    QCOMPARE(points[4], QVector3D(4, 0, 1.5f));
    // A second pass shows that no further rebuild was left in the queue.
    runQueuedCalls();
    QCOMPARE(path.rebuildCount(), 1);
}

void TestCar3DPath::tooShortPathEmptiesTheRibbon()
{
    Car3DPath path;
    path.set_pathWidth(2);
    path.set_cartesianCarPath(alongX);
    runQueuedCalls();
    // Six corners of 24 bytes each. The buffer has to be filled first, or finding it empty later
    // would say nothing.
    QCOMPARE(path.vertexBuffer()->data().size(), 144);
    // A single point has no segment to build a ribbon from.
    path.set_cartesianCarPath({{1, 2, 3}});
    runQueuedCalls();
    QVERIFY(path.vertexBuffer()->data().isEmpty());
    QVERIFY(path.indexBuffer()->data().isEmpty());
    // The counts must drop along with the data, since a count left at 6 would ask for vertices
    // that the empty buffer no longer holds.
    for (Qt3DCore::QAttribute *attribute : path.attributes())
        QCOMPARE(attribute->count(), 0u);
}

void TestCar3DPath::nanWidthIsAlwaysAChange()
{
    Car3DPath path;
    QSignalSpy changes(&path, &Car3DPath::pathWidthChanged);
    QVERIFY(path.set_pathWidth(qQNaN()));
    // NaN is not equal to itself, so setting it again counts as a change and sends the signal a
    // second time.
    QVERIFY(path.set_pathWidth(qQNaN()));
    QVERIFY(path.set_pathWidth(0));
    QCOMPARE(changes.size(), 3);
}

void TestCar3DPath::qmlWrapper()
{
    // Declared before the object, so it is destroyed after it.
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qml/plots/Car3DPath.qml")));
    std::unique_ptr<QObject> object(component.create());
    // create() returns null when the QML fails to load, and the component's error text then tells
    // why.
    QVERIFY2(object, qPrintable(component.errorString()));
    auto *path = qobject_cast<Car3DPath *>(object.get());
    QVERIFY(path);
    // setProperty() returns false when the property is not declared or the value does not convert,
    // so these lines also check the names and types that QML sees.
    QVERIFY(object->setProperty("pathWidth", 2.0));
    QVERIFY(object->setProperty("cartesianCarPath", QVariant::fromValue(alongX)));
    runQueuedCalls();
    // Width and path were set in the same turn, so setting them by property name also leads to a
    // single rebuild.
    QCOMPARE(path->rebuildCount(), 1);
    QCOMPARE(corners(*path).size(), 6);
}

QTEST_MAIN(TestCar3DPath)
#include "tst_car3dpath.moc"
