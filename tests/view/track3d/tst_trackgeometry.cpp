// The buffers of the track view's geometry, read back as a renderer would: the interleaved
// positions and normals, the indices and the attributes that describe them, built without an
// aspect engine.

#include "track3d/trackgeometry.h"
#include "tracktriangulation/tracktriangulation.h"

#include <Qt3DCore/QAttribute>
#include <Qt3DCore/QBuffer>

#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <limits>

using Qt3DCore::QAttribute;
using TrackTriangulation::Triangle;

namespace {

// The bounds of an empty list are expected at the ends of the float range, see the "none" row.
constexpr float largest = std::numeric_limits<float>::max();

// Decodes the buffer four bytes at a time as little-endian floats. Up to three trailing bytes
// would be dropped silently, so the tests compare the byte size separately.
QList<float> floats(const QByteArray &bytes)
{
    QList<float> values;
    for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4)
        values.append(qFromLittleEndian<float>(bytes.constData() + at));
    return values;
}

QList<quint32> indices(const QByteArray &bytes)
{
    QList<quint32> values;
    for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4)
        values.append(qFromLittleEndian<quint32>(bytes.constData() + at));
    return values;
}

} // namespace

// Every test builds its own geometry, so none depends on what another left behind. Qt Test runs
// buffers() once per row of buffers_data(), pairing the two by name.
class TestTrackGeometry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createdEmpty();
    void buffers_data();
    void buffers();
    void attributesDescribeTheBuffers();
    void manyTriangles();
    void replacesItsContent();
    void countsItsTriangles();
};

// Both buffers exist from the start as children of the geometry, but no attribute points to one
// until data is set; attributesDescribeTheBuffers() checks the state after that.
void TestTrackGeometry::createdEmpty()
{
    TrackGeometry geometry;
    // A new geometry has zero extents, unlike one given an empty list, whose extents are inverted.
    QCOMPARE(geometry.minExtent(), QVector3D());
    QCOMPARE(geometry.maxExtent(), QVector3D());
    // The comparison covers the order as well: position, normal, index.
    QCOMPARE(geometry.attributes(),
             (QList<QAttribute *>{geometry.positionAttribute(), geometry.normalAttribute(),
                                  geometry.indexAttribute()}));
    for (QAttribute *attribute : geometry.attributes()) {
        QCOMPARE(attribute->parent(), &geometry);
        QCOMPARE(attribute->count(), 0u);
        QCOMPARE(attribute->buffer(), nullptr);
    }
    QCOMPARE(geometry.positionAttribute()->name(), QAttribute::defaultPositionAttributeName());
    QCOMPARE(geometry.normalAttribute()->name(), QAttribute::defaultNormalAttributeName());
    QCOMPARE(geometry.vertexBuffer()->parent(), &geometry);
    QCOMPARE(geometry.indexBuffer()->parent(), &geometry);
    QVERIFY(geometry.vertexBuffer()->data().isEmpty());
    QVERIFY(geometry.indexBuffer()->data().isEmpty());
}

void TestTrackGeometry::buffers_data()
{
    QTest::addColumn<QList<Triangle>>("triangles");
    QTest::addColumn<QVector3D>("least");
    QTest::addColumn<QVector3D>("most");
    // With no corner to narrow them, the least extent stays above the most, an inverted box that
    // cannot be mistaken for a point at the origin.
    QTest::newRow("none") << QList<Triangle>() << QVector3D(largest, largest, largest)
                          << QVector3D(-largest, -largest, -largest);
    // The extents are taken per axis, so they need not be corners: x = -1 comes from the third
    // corner and z = 3 from the first, giving (-1, 0, 3).
    QTest::newRow("one") << QList<Triangle>{Triangle({1, 2, 3}, {4, 5, 7}, {-1, 0, 9})}
                         << QVector3D(-1, 0, 3) << QVector3D(4, 5, 9);
    // Stored with its corners swapped and a downward normal: still drawn facing up.
    QTest::newRow("made facing down") << QList<Triangle>{Triangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1})}
                                      << QVector3D(0, 0, 0) << QVector3D(1, 0, 1);
    // Two triangles that share two corners still have a vertex each.
    QTest::newRow("sharing corners") << QList<Triangle>{Triangle({0, 0, 0}, {0, 0, 1}, {1, 0, 0}),
                                                        Triangle({0, 0, 1}, {1, 0, 1}, {1, 0, 0})}
                                     << QVector3D(0, 0, 0) << QVector3D(1, 0, 1);
}

void TestTrackGeometry::buffers()
{
    QFETCH(QList<Triangle>, triangles);
    QFETCH(QVector3D, least);
    QFETCH(QVector3D, most);
    TrackGeometry geometry;
    geometry.setData(triangles);

    const QList<float> vertices = floats(geometry.vertexBuffer()->data());
    // A triangle takes 72 bytes: 3 corners of 6 floats, at 4 bytes each.
    QCOMPARE(geometry.vertexBuffer()->data().size(), 72 * triangles.size());
    for (qsizetype k = 0; k < triangles.size(); ++k) {
        // The corners are read from the stored triangle, not from the row's literals, because the
        // constructor may have swapped them.
        const Triangle &t = triangles[k];
        const QList<QVector3D> corners = {t.p0, t.p1, t.p2};
        for (int c = 0; c < 3; ++c) {
            // Triangle k starts at float 18 * k and each corner takes 6. For k = 1, c = 2 that is
            // float 30, or byte 120.
            const QList<float> vertex = vertices.mid(18 * k + 6 * c, 6);
            QCOMPARE(QVector3D(vertex[0], vertex[1], vertex[2]), corners[c]);
            // The normal is straight up whatever the slope: the triangle of the "one" row is
            // tilted and still gets (0, 1, 0).
            QCOMPARE(QVector3D(vertex[3], vertex[4], vertex[5]), QVector3D(0, 1, 0));
        }
    }
    // The indices simply count up, as no vertex is reused: the two triangles sharing corners need
    // 0 to 5, not four distinct values.
    QList<quint32> expectedIndices;
    for (quint32 k = 0; k < 3 * quint32(triangles.size()); ++k)
        expectedIndices.append(k);
    QCOMPARE(indices(geometry.indexBuffer()->data()), expectedIndices);
    for (QAttribute *attribute : geometry.attributes())
        QCOMPARE(attribute->count(), uint(3 * triangles.size()));
    QCOMPARE(geometry.minExtent(), least);
    QCOMPARE(geometry.maxExtent(), most);
}

void TestTrackGeometry::attributesDescribeTheBuffers()
{
    TrackGeometry geometry;
    geometry.setData({Triangle({0, 0, 0}, {0, 0, 1}, {1, 0, 0})});
    struct Expected
    {
        QAttribute *attribute;
        QAttribute::AttributeType type;
        QAttribute::VertexBaseType base;
        Qt3DCore::QBuffer *buffer;
        // The size counts components, while the offset and stride are in bytes.
        uint size, offset, stride;
    };
    // Each 24-byte vertex holds the position in bytes 0 to 11 and the normal in bytes 12 to 23, so
    // both attributes read the same buffer at different offsets.
    const QList<Expected> expected = {
        {geometry.positionAttribute(), QAttribute::VertexAttribute, QAttribute::Float,
         geometry.vertexBuffer(), 3, 0, 24},
        {geometry.normalAttribute(), QAttribute::VertexAttribute, QAttribute::Float,
         geometry.vertexBuffer(), 3, 12, 24},
        // 32-bit indices, so that no index wraps however many triangles there are.
        {geometry.indexAttribute(), QAttribute::IndexAttribute, QAttribute::UnsignedInt,
         geometry.indexBuffer(), 1, 0, 0}};
    for (const Expected &e : expected) {
        QCOMPARE(e.attribute->attributeType(), e.type);
        QCOMPARE(e.attribute->vertexBaseType(), e.base);
        QCOMPARE(e.attribute->buffer(), e.buffer);
        QCOMPARE(e.attribute->vertexSize(), e.size);
        QCOMPARE(e.attribute->byteOffset(), e.offset);
        QCOMPARE(e.attribute->byteStride(), e.stride);
        QCOMPARE(e.attribute->count(), 3u);
    }
}

void TestTrackGeometry::manyTriangles()
{
    // More triangles than 16-bit indices can reach: a detailed track or a long ribbon.
    QList<Triangle> triangles;
    // 30,000 triangles give 90,000 vertices, beyond the 65,536 that 16 bits can number. Whole
    // numbers this small are exact in a float, so the positions can be compared exactly.
    for (int k = 0; k < 30'000; ++k)
        triangles.append(Triangle({float(k), 0, 0}, {float(k), 0, 1}, {float(k) + 1, 0, 0}));
    TrackGeometry geometry;
    geometry.setData(triangles);
    const QList<quint32> values = indices(geometry.indexBuffer()->data());
    QCOMPARE(values.size(), 90'000);
    // A 16-bit index would wrap to 0 at k = 65,536, within triangle 21,845.
    for (qsizetype k = 0; k < values.size(); ++k)
        QCOMPARE(values[k], quint32(k));
    QCOMPARE(geometry.indexAttribute()->count(), 90'000u);
    QCOMPARE(geometry.vertexBuffer()->data().size(), 72 * 30'000);
    // The last triangle's vertices are where its indices point.
    const QList<float> last = floats(geometry.vertexBuffer()->data().last(72));
    // Floats 12 to 14 are the third corner's position; for the last triangle, k = 29,999, its x is
    // k + 1 = 30,000.
    QCOMPARE(QVector3D(last[12], last[13], last[14]), QVector3D(30'000, 0, 0));
    QCOMPARE(geometry.maxExtent(), QVector3D(30'000, 0, 1));
}

void TestTrackGeometry::replacesItsContent()
{
    TrackGeometry geometry;
    // The spy watches the buffer object taken before any data is set, so it also shows that later
    // calls refill that same buffer.
    QSignalSpy vertexChanges(geometry.vertexBuffer(), &Qt3DCore::QBuffer::dataChanged);
    geometry.setData(
        {Triangle({0, 0, 0}, {0, 0, 1}, {1, 0, 0}), Triangle({5, 1, 5}, {5, 1, 6}, {6, 1, 5})});
    // This list is shorter and lies lower than the first, so leftover bytes or merged extents
    // would show: the largest corner must drop from (6, 1, 6) to (0, -1, 0).
    geometry.setData({Triangle({-1, -1, -1}, {-1, -1, 0}, {0, -1, -1})});
    QCOMPARE(vertexChanges.size(), 2);
    QCOMPARE(geometry.vertexBuffer()->data().size(), 72);
    QCOMPARE(indices(geometry.indexBuffer()->data()), (QList<quint32>{0, 1, 2}));
    QCOMPARE(geometry.minExtent(), QVector3D(-1, -1, -1));
    QCOMPARE(geometry.maxExtent(), QVector3D(0, -1, 0));
    geometry.setData({});
    QVERIFY(geometry.vertexBuffer()->data().isEmpty());
    QVERIFY(geometry.indexBuffer()->data().isEmpty());
    // A count left at 3 would describe vertices that the emptied buffers no longer hold.
    for (QAttribute *attribute : geometry.attributes())
        QCOMPARE(attribute->count(), 0u);
}

// The view leaves out an entity whose geometry holds no triangle; it follows the count.
void TestTrackGeometry::countsItsTriangles()
{
    TrackGeometry geometry;
    QCOMPARE(geometry.triangleCount(), 0);
    QSignalSpy counts(&geometry, &TrackGeometry::triangleCountChanged);
    const Triangle a({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
    const Triangle b({5, 1, 5}, {5, 1, 6}, {6, 1, 5});
    // The count goes 0, 2, 2, 1, 0. The first call and the swapped pair leave it unchanged, so
    // only three of the five calls notify.
    geometry.setData({});
    geometry.setData({a, b});
    geometry.setData({b, a});
    geometry.setData({a});
    geometry.setData({});
    QCOMPARE(geometry.triangleCount(), 0);
    QList<int> notified;
    for (const QList<QVariant> &arguments : std::as_const(counts))
        notified.append(arguments.at(0).toInt());
    // Notified on a change of the count only.
    QCOMPARE(notified, (QList<int>{2, 1, 0}));
}

// The include that follows brings in the meta-object code for the Q_OBJECT class declared in this
// source file; the test does not link without it.
QTEST_MAIN(TestTrackGeometry)
#include "tst_trackgeometry.moc"
