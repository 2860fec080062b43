#pragma once

#include "logdata/carpathcoordinate.h"
#include "plot/plot.h"
#include "plot/plotpresenter.h"
#include "qtutil/property.h"
#include "tracks/geographichelpers.h"
#include "tracks/trackfile.h"
#include "tracktriangulation/tracktriangulation.h"

#include <QList>
#include <QVector3D>

#include <array>

struct CarPathWindow;

// The item behind a track-map pane: turns the track chosen for the open log and the car paths
// of the displayed laps into what the 3D view draws. Everything is in scene coordinates, metres
// from `origin` (the mean of the track's edge points, or of the reference lap's path when the
// track has no edges): x east, y up, z south. It paints nothing; the QML view draws the
// triangulated surface, the visible run of each displayed lap as a ribbon laid on it, and the
// four cars (the reference lap at each cursor, each overlay lap at the first).
class TrackMap : public Plot
{
    Q_OBJECT
    TV_PROPERTY(PlotPresenter *, trackMapSettingsPresenter)
    TV_PROPERTY(TrackMapInformation, trackMapInformation)
    // Written by the item alone; every update of the paths notifies all three.
    TV_PROPERTY(CartesianCarPath, cartesianCarPathReference)
    TV_PROPERTY(CartesianCarPath, cartesianCarPathMarker1)
    TV_PROPERTY(CartesianCarPath, cartesianCarPathMarker2)
    TV_READONLY_PROPERTY(QVector3D, carPositionReference)
    TV_READONLY_PROPERTY(float, carHeadingReference)
    TV_READONLY_PROPERTY(bool, carReferenceValid)
    TV_READONLY_PROPERTY(QVector3D, carPositionCursor2Reference)
    TV_READONLY_PROPERTY(float, carHeadingCursor2Reference)
    TV_READONLY_PROPERTY(bool, carReferenceCursor2Valid)
    TV_READONLY_PROPERTY(QVector3D, carPositionMarker1)
    TV_READONLY_PROPERTY(float, carHeadingMarker1)
    TV_READONLY_PROPERTY(bool, carMarker1Valid)
    TV_READONLY_PROPERTY(QVector3D, carPositionMarker2)
    TV_READONLY_PROPERTY(float, carHeadingMarker2)
    TV_READONLY_PROPERTY(bool, carMarker2Valid)
    // Metres; the view scales the car model and the ribbons by them.
    TV_PROPERTY(double, vehicleDimensionWidth)
    TV_PROPERTY(double, vehicleDimensionLength)
    TV_PROPERTY(double, vehicleDimensionHeight)
    TV_READONLY_PROPERTY(QVector3D, smallestCartesianExtents)
    TV_READONLY_PROPERTY(QVector3D, largestCartesianExtents)

public:
    // Points farther than this from the origin (metres) have no place in the scene: they
    // become NaN points.
    static constexpr float sceneReach = 10000;
    // How far the ribbons are laid above the surface, metres.
    static constexpr float pathLift = 2.0f;
    // The height of a path point that has no position.
    static constexpr float heightOfHoles = 50.0f;

    explicit TrackMap(QQuickItem *parent = nullptr);
    ~TrackMap() override;

    void paint(QPainter *painter) override;

    // The geographic point of the scene's (0, 0, 0); NaN in all three while no track or
    // reference path gives one.
    GeoPoint origin() const { return m_origin; }
    bool hasOrigin() const;
    // The track's edges in scene coordinates, a NaN point for each point out of reach.
    QList<QVector3D> localInnerEdge() const { return m_localInnerEdge; }
    QList<QVector3D> localOuterEdge() const { return m_localOuterEdge; }
    QList<TrackTriangulation::Triangle> trackSurfaceTriangles() const
    {
        return m_trackSurfaceTriangles;
    }
    // How many times the surface was rebuilt: the tests see one rebuild for several changes
    // made in one turn of the event loop.
    int surfaceRebuildCount() const { return m_surfaceRebuildCount; }

    // The reactions to a cursor move and to a change of the visible window, for the benchmark.
    void updateCarPoses();
    void updateCarPaths();

public Q_SLOTS:
    // Rebuilds the origin, the extents, the local edges and the surface from
    // `trackMapInformation` (or from the reference path when the track has no edges).
    void trackMapInformationUpdated();

Q_SIGNALS:
    void trackSurfaceTrianglesChanged(QList<TrackTriangulation::Triangle> trackSurfaceTriangles);

private:
    enum Car { ReferenceCar, ReferenceCursor2Car, Marker1Car, Marker2Car, CarCount };
    struct CarProperties
    {
        bool (TrackMap::*setValid)(const bool &);
        bool (TrackMap::*setPosition)(const QVector3D &);
        bool (TrackMap::*setHeading)(const float &);
    };
    static const std::array<CarProperties, CarCount> carProperties;

    void attach(QObject *source);
    void refresh();
    void requestRefresh();
    void refreshPending();
    bool hasTrackEdges() const;
    void rebuildSurface();
    void carPathsChanged();
    void setExtents(const GeoPoint &smallest, const GeoPoint &largest);
    QList<QVector3D> toLocalPath(const QList<GeoPoint> &points) const;
    CartesianCarPath toLocalCarPath(const CarPathWindow &run) const;
    void dropPathOntoSurface(CartesianCarPath &path, float lift) const;
    QVector3D carPositionOnSurface(const CarPathCoordinate &sample, int &hint) const;
    void setCar(Car car, const CarPathCoordinate &sample);
    void resetCar(Car car);

    GeoPoint m_origin;
    QList<QVector3D> m_localInnerEdge;
    QList<QVector3D> m_localOuterEdge;
    QList<TrackTriangulation::Triangle> m_trackSurfaceTriangles;
    // Where each car's height search starts: a cursor moves the car a little, so the triangle
    // under it is found among the few next to the last one.
    std::array<int, CarCount> m_carHints{-1, -1, -1, -1};
    bool m_refreshPending = false;
    int m_surfaceRebuildCount = 0;
};

// Registers TrackMapCpp and Track3DSurfaceCpp in the module Torvak 1.0.
void registerTrackMapTypes();
