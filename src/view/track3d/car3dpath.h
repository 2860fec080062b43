#pragma once

#include "qtutil/property.h"
#include "track3d/trackgeometry.h"
#include "tracktriangulation/tracktriangulation.h"

// The path a car drove, drawn as a flat ribbon in the 3D track view: the ribbon that
// triangulatePath lays along `cartesianCarPath`, `pathWidth` metres wide. QML binds both to the
// track map's car path of a lap and to the vehicle width. A change rebuilds the ribbon in a
// later turn of the event loop, once for all the changes made before it.
class Car3DPath : public TrackGeometry
{
    Q_OBJECT
    TV_PROPERTY(CartesianCarPath, cartesianCarPath)
    TV_PROPERTY(double, pathWidth)

public:
    explicit Car3DPath(Qt3DCore::QNode *parent = nullptr);
    ~Car3DPath() override;

    // How many times the ribbon was built: the tests see changes made in one turn build it once
    // (the buffers look the same either way).
    int rebuildCount() const { return m_rebuildCount; }

public Q_SLOTS:
    // Rebuilds the ribbon from the current path and width when either changed since the last
    // rebuild.
    void carPathChanged();

private:
    bool m_stale = false;
    int m_rebuildCount = 0;
};

// Registers Car3DPathCpp in the module Torvak 1.0 and the name of the car-path type.
void registerTrack3DTypes();
