/*
 * Turns a list of triangles into vertex and index buffers that Qt 3D can draw. The constructor
 * creates the attributes and the two buffers once and registers the attributes with the geometry;
 * their buffers, layout and counts are set only in setData. Each setData call rewrites both byte
 * arrays in full, hands them to the same buffers and then announces a changed triangle count.
 */
#include "track3d/trackgeometry.h"

#include <Qt3DCore/QAttribute>
#include <Qt3DCore/QBuffer>

#include <QtEndian>

using Qt3DCore::QAttribute;

TrackGeometry::TrackGeometry(Qt3DCore::QNode *parent) : Qt3DCore::QGeometry(parent)
{
    m_positionAttribute = new QAttribute;
    m_positionAttribute->setAttributeType(QAttribute::VertexAttribute);
    m_positionAttribute->setVertexBaseType(QAttribute::Float);
    m_positionAttribute->setName(QAttribute::defaultPositionAttributeName());

    m_normalAttribute = new QAttribute;
    m_normalAttribute->setAttributeType(QAttribute::VertexAttribute);
    m_normalAttribute->setVertexBaseType(QAttribute::Float);
    m_normalAttribute->setName(QAttribute::defaultNormalAttributeName());

    // 32-bit indices: 16 bits would wrap past 21,845 triangles, which a detailed track or a
    // long ribbon reaches, and tie later triangles to the wrong vertices.
    m_indexAttribute = new QAttribute;
    m_indexAttribute->setAttributeType(QAttribute::IndexAttribute);
    m_indexAttribute->setVertexBaseType(QAttribute::UnsignedInt);

    m_vertexBuffer = std::make_unique<Qt3DCore::QBuffer>(this);
    m_indexBuffer = std::make_unique<Qt3DCore::QBuffer>(this);

    addAttribute(m_positionAttribute);
    addAttribute(m_normalAttribute);
    addAttribute(m_indexAttribute);
}

TrackGeometry::~TrackGeometry() = default;

void TrackGeometry::setData(QList<TrackTriangulation::Triangle> triangles)
{
    // The extents come back largest first, so the order of the two names matters: swapping them
    // would exchange the two corners of the box.
    const auto [largest, smallest] = TrackTriangulation::triangleListExtents(triangles);
    m_minExtent = smallest;
    m_maxExtent = largest;

    const qsizetype n = triangles.size();
    const auto vertexCount = uint(3 * n);
    // Sized up front because the loop writes through a raw pointer: two triangles take 2 * 72 =
    // 144 bytes, filled by 6 vertices of 24 bytes each. An empty list leaves both arrays empty and
    // the counts at 0.
    m_vertexData.resize(triangleBytes * n);
    char *vertex = m_vertexData.data();
    for (const TrackTriangulation::Triangle &triangle : std::as_const(triangles)) {
        for (const QVector3D &corner : {triangle.p0, triangle.p1, triangle.p2}) {
            // Every vertex faces up, whatever the triangle's own normal: the track view lights
            // the ground from above.
            for (const float value : {corner.x(), corner.y(), corner.z(), 0.0f, 1.0f, 0.0f}) {
                qToLittleEndian(value, vertex);
                vertex += sizeof(float);
            }
        }
    }

    m_indexData.resize(qsizetype(sizeof(quint32)) * vertexCount);
    char *index = m_indexData.data();
    for (quint32 k = 0; k < vertexCount; ++k, index += sizeof(quint32))
        qToLittleEndian(k, index);

    m_vertexBuffer->setData(m_vertexData);
    m_indexBuffer->setData(m_indexData);

    m_positionAttribute->setBuffer(m_vertexBuffer.get());
    m_positionAttribute->setVertexSize(3);
    m_positionAttribute->setByteOffset(0);
    m_positionAttribute->setByteStride(vertexBytes);
    m_positionAttribute->setCount(vertexCount);

    m_normalAttribute->setBuffer(m_vertexBuffer.get());
    m_normalAttribute->setVertexSize(3);
    // The normal follows the three position floats of its vertex, 3 * 4 = 12 bytes in.
    m_normalAttribute->setByteOffset(12);
    m_normalAttribute->setByteStride(vertexBytes);
    m_normalAttribute->setCount(vertexCount);

    m_indexAttribute->setBuffer(m_indexBuffer.get());
    m_indexAttribute->setVertexSize(1);
    m_indexAttribute->setByteOffset(0);
    // Stride 0 means tightly packed: this buffer holds nothing but indices.
    m_indexAttribute->setByteStride(0);
    m_indexAttribute->setCount(vertexCount);

    // Last, once the buffers hold what the count says.
    if (m_triangleCount != int(n)) {
        // Stored before the signal, so a slot that reads triangleCount() sees the new value. New
        // triangles in the same number emit nothing here.
        m_triangleCount = int(n);
        Q_EMIT triangleCountChanged(m_triangleCount);
    }
}
