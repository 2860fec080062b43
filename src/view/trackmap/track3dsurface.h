#pragma once

#include "qtutil/property.h"
#include "track3d/trackgeometry.h"
#include "tracktriangulation/tracktriangulation.h"

#include <QList>
#include <QPointer>

class TrackMap;

// The track surface of the 3D track view: the geometry whose buffers hold the triangles of the
// track map item that `trackMapQObject` names. Each rebuild of that item reaches the buffers in
// a later turn of the event loop, with the triangles as they were emitted.
class Track3DSurface : public TrackGeometry
{
    Q_OBJECT
    TV_PROPERTY(QObject *, trackMapQObject)

public:
    explicit Track3DSurface(Qt3DCore::QNode *parent = nullptr);
    ~Track3DSurface() override;

public Q_SLOTS:
    void trackTrianglesChanged(const QList<TrackTriangulation::Triangle> &trackSurfaceTriangles);

private:
    void attach(QObject *object);

    QPointer<TrackMap> m_trackMap;
};
