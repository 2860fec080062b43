#include "trackmap/track3dsurface.h"

#include "trackmap/trackmap.h"

Track3DSurface::Track3DSurface(Qt3DCore::QNode *parent) : TrackGeometry(parent)
{
    connect(this, &Track3DSurface::trackMapQObjectChanged, this, &Track3DSurface::attach);
}

Track3DSurface::~Track3DSurface() = default;

void Track3DSurface::trackTrianglesChanged(
    const QList<TrackTriangulation::Triangle> &trackSurfaceTriangles)
{
    setData(trackSurfaceTriangles);
}

void Track3DSurface::attach(QObject *object)
{
    if (m_trackMap)
        disconnect(m_trackMap, nullptr, this, nullptr);
    m_trackMap = qobject_cast<TrackMap *>(object);
    if (!m_trackMap)
        return;
    // Queued: the item rebuilds inside the handling of another object's signal, and the
    // buffers are rewritten once that has run its course.
    connect(m_trackMap, &TrackMap::trackSurfaceTrianglesChanged, this,
            &Track3DSurface::trackTrianglesChanged, Qt::QueuedConnection);
    trackTrianglesChanged(m_trackMap->trackSurfaceTriangles());
}
