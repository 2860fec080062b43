#pragma once

#include "tracktriangulation/tracktriangulation.h"

#include <Qt3DCore/QGeometry>

#include <QByteArray>
#include <QList>
#include <QVector3D>

#include <memory>

namespace Qt3DCore {
class QAttribute;
class QBuffer;
} // namespace Qt3DCore

// The Qt 3D geometry every triangulated shape of the track view is drawn with: one interleaved
// buffer of positions and up normals, three vertices per triangle and none shared, and an index
// buffer 0, 1, 2, ... for a renderer of triangles. The track surface and the car-path ribbons
// are its subclasses and fill it from their slots.
class TrackGeometry : public Qt3DCore::QGeometry
{
    Q_OBJECT
    // How many triangles the buffers hold. An entity whose geometry has none must be left out
    // of the frame: Qt 3D cannot upload an empty buffer, and warns and drops the draw each time.
    Q_PROPERTY(int triangleCount READ triangleCount NOTIFY triangleCountChanged)

public:
    // Bytes of one vertex (position x, y, z and normal x, y, z as floats) and of one triangle.
    static constexpr int vertexBytes = 24;
    static constexpr int triangleBytes = 3 * vertexBytes;

    explicit TrackGeometry(Qt3DCore::QNode *parent = nullptr);
    ~TrackGeometry() override;

    // Replaces the whole content with `triangles`, in list order.
    void setData(QList<TrackTriangulation::Triangle> triangles);

    // The bounding box of the corners last set; (0, 0, 0) before the first setData.
    QVector3D minExtent() const { return m_minExtent; }
    QVector3D maxExtent() const { return m_maxExtent; }
    int triangleCount() const { return m_triangleCount; }

    Qt3DCore::QBuffer *vertexBuffer() const { return m_vertexBuffer.get(); }
    Qt3DCore::QBuffer *indexBuffer() const { return m_indexBuffer.get(); }
    Qt3DCore::QAttribute *positionAttribute() const { return m_positionAttribute; }
    Qt3DCore::QAttribute *normalAttribute() const { return m_normalAttribute; }
    Qt3DCore::QAttribute *indexAttribute() const { return m_indexAttribute; }

Q_SIGNALS:
    void triangleCountChanged(int triangleCount);

private:
    int m_triangleCount = 0;
    QVector3D m_minExtent;
    QVector3D m_maxExtent;
    QByteArray m_vertexData;
    QByteArray m_indexData;
    // Children of the geometry that it deletes first, the index buffer before the vertex buffer
    // (members go in reverse order).
    std::unique_ptr<Qt3DCore::QBuffer> m_vertexBuffer;
    std::unique_ptr<Qt3DCore::QBuffer> m_indexBuffer;
    // Owned through the node tree once added to the geometry.
    Qt3DCore::QAttribute *m_positionAttribute = nullptr;
    Qt3DCore::QAttribute *m_normalAttribute = nullptr;
    Qt3DCore::QAttribute *m_indexAttribute = nullptr;
};
