#include "track3d/car3dpath.h"

#include <QQmlEngine>

Car3DPath::Car3DPath(Qt3DCore::QNode *parent) : TrackGeometry(parent)
{
    // QML sets the path and the width one after the other when a lap or the settings change:
    // every change marks the ribbon stale at once, and the queued rebuilds that follow build it
    // once from the final values, the first of them doing the work.
    const auto markStale = [this] {
        m_stale = true;
    };
    connect(this, &Car3DPath::cartesianCarPathChanged, this, markStale);
    connect(this, &Car3DPath::pathWidthChanged, this, markStale);
    connect(this, &Car3DPath::cartesianCarPathChanged, this, &Car3DPath::carPathChanged,
            Qt::QueuedConnection);
    connect(this, &Car3DPath::pathWidthChanged, this, &Car3DPath::carPathChanged,
            Qt::QueuedConnection);
}

Car3DPath::~Car3DPath() = default;

void Car3DPath::carPathChanged()
{
    if (!m_stale)
        return;
    m_stale = false;
    ++m_rebuildCount;
    setData(TrackTriangulation::triangulatePath(m_cartesianCarPath, float(m_pathWidth)));
}

void registerTrack3DTypes()
{
    qmlRegisterType<Car3DPath>("Torvak", 1, 0, "Car3DPathCpp");
    qRegisterMetaType<CartesianCarPath>("CartesianCarPath");
}
