#include "trackmap/trackmap.h"

#include "logs/logsdatapresenter.h"
#include "trackmap/track3dsurface.h"

#include <QQmlEngine>

#include <cfloat>
#include <cmath>

using TrackTriangulation::Triangle;

namespace {

bool isFinite(const QVector3D &v)
{
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

QVector3D toVector(const LocalPoint &p)
{
    return {p.x, p.y, p.z};
}

GeoPoint geoPointOf(const CarPathCoordinate &sample)
{
    return {sample.longitude, sample.altitude, sample.latitude};
}

// The mean and the component-wise bounds of a set of geographic points.
struct GeoBounds
{
    GeoPoint mean;
    GeoPoint largest;
    GeoPoint smallest;
};

class BoundsAccumulator
{
public:
    // A point with a coordinate that is not a number is a hole (a GPS fix that was lost): it
    // has no place to add, and it must not take the mean of every point with it.
    void add(const GeoPoint &p)
    {
        const double c[3] = {p.x(), p.y(), p.z()};
        if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2]))
            return;
        for (int k = 0; k < 3; ++k) {
            sum[k] += c[k];
            min[k] = std::min(min[k], c[k]);
            max[k] = std::max(max[k], c[k]);
        }
        ++count;
    }

    GeoBounds bounds() const
    {
        if (count == 0)
            return {};
        const double n = double(count);
        return {{sum[0] / n, sum[1] / n, sum[2] / n},
                {max[0], max[1], max[2]},
                {min[0], min[1], min[2]}};
    }

private:
    double sum[3] = {0, 0, 0};
    double min[3] = {DBL_MAX, DBL_MAX, DBL_MAX};
    double max[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    qsizetype count = 0;
};

// A point the projection cannot place (NaN) is out of reach too.
bool withinReach(const GeoPoint &origin, const GeoPoint &p)
{
    return toVector(toLocalCoordinates(origin, p)).length() <= TrackMap::sceneReach;
}

// The mean and bounds of the edge points and of the path's samples. One stray point thousands
// of kilometres off (a fix at (0, 0)) would pull the mean kilometres away and stretch the bounds
// over half the globe; the points out of the scene's reach from the first mean are left out of
// a second count.
GeoBounds sceneBounds(const QList<GeoPoint> &inner, const QList<GeoPoint> &outer,
                      const CarPathSpatialCoordinates &path)
{
    const auto accumulate = [&](auto keep) {
        BoundsAccumulator accumulator;
        for (const QList<GeoPoint> *edge : {&inner, &outer}) {
            for (const GeoPoint &p : *edge) {
                if (keep(p))
                    accumulator.add(p);
            }
        }
        for (const CarPathCoordinate &sample : path) {
            const GeoPoint p = geoPointOf(sample);
            if (keep(p))
                accumulator.add(p);
        }
        return accumulator.bounds();
    };
    const GeoBounds all = accumulate([](const GeoPoint &) { return true; });
    if (std::isnan(all.mean.x()))
        return all;
    return accumulate([&all](const GeoPoint &p) { return withinReach(all.mean, p); });
}

// The points that have a position, for the triangulation, which cannot join a point that has
// none to its neighbours and would give up the whole surface.
QList<QVector3D> withoutHoles(const QList<QVector3D> &edge)
{
    QList<QVector3D> points;
    points.reserve(edge.size());
    for (const QVector3D &p : edge) {
        if (isFinite(p))
            points.append(p);
    }
    return points;
}

} // namespace

const std::array<TrackMap::CarProperties, TrackMap::CarCount> TrackMap::carProperties = {{
    {&TrackMap::set_carReferenceValid, &TrackMap::set_carPositionReference,
     &TrackMap::set_carHeadingReference},
    {&TrackMap::set_carReferenceCursor2Valid, &TrackMap::set_carPositionCursor2Reference,
     &TrackMap::set_carHeadingCursor2Reference},
    {&TrackMap::set_carMarker1Valid, &TrackMap::set_carPositionMarker1,
     &TrackMap::set_carHeadingMarker1},
    {&TrackMap::set_carMarker2Valid, &TrackMap::set_carPositionMarker2,
     &TrackMap::set_carHeadingMarker2},
}};

TrackMap::TrackMap(QQuickItem *parent) : Plot(parent)
{
    // The 3D view draws everything. Without contents of its own the item has no pane-sized
    // image for the scene graph to upload again on every cursor move.
    setFlag(ItemHasContents, false);
    // QML binds the three dimensions one after the other at start and when the settings
    // change: one refresh in the next turn of the event loop serves them all.
    connect(this, &TrackMap::vehicleDimensionWidthChanged, this, &TrackMap::requestRefresh);
    connect(this, &TrackMap::vehicleDimensionLengthChanged, this, &TrackMap::requestRefresh);
    connect(this, &TrackMap::vehicleDimensionHeightChanged, this, &TrackMap::requestRefresh);
    connect(this, &TrackMap::dataSourceChanged, this, &TrackMap::attach);
}

TrackMap::~TrackMap() = default;

void TrackMap::paint(QPainter *) {}

bool TrackMap::hasOrigin() const
{
    return !std::isnan(m_origin.x()) && !std::isnan(m_origin.y()) && !std::isnan(m_origin.z());
}

void TrackMap::attach(QObject *source)
{
    if (presenter)
        disconnect(presenter, nullptr, this, nullptr);
    presenter = qobject_cast<LogsDataPresenter *>(source);
    if (!presenter)
        return;

    const auto poses = [this] {
        updateCarPoses();
        update();
    };
    const auto pathsAndPoses = [this] {
        updateCarPaths();
        updateCarPoses();
        update();
    };
    connect(presenter, &LogsDataPresenter::trackMapInformationChanged, this,
            [this](const TrackMapInformation &information) {
                set_trackMapInformation(information);
                refresh();
            });
    // The laps shown changed: another reference lap, or overlays chosen or cleared.
    connect(presenter, &LogsDataPresenter::referenceLapIDChanged, this, &TrackMap::carPathsChanged);
    connect(presenter, &LogsDataPresenter::selectedLapMarkersChanged, this,
            &TrackMap::carPathsChanged);
    connect(presenter, &LogsDataPresenter::carPathCoordinatesChanged, this,
            &TrackMap::carPathsChanged);
    connect(presenter, &LogsDataPresenter::carPathTemporalCoordinateSystemChanged, this,
            &TrackMap::carPathsChanged);
    connect(presenter, &LogsDataPresenter::previewBarsChanged, this, pathsAndPoses);
    // The ribbons are the visible run of each lap, so they follow every pan and zoom.
    connect(presenter, &LogsDataPresenter::visibleAreaChanged, this, pathsAndPoses);
    // The cars stand at the cursors of the list, which the model's answer to a move sets. The
    // primary cursor's own signal comes before that answer, when the list still holds the old
    // position, and the second cursor has none.
    connect(presenter, &LogsDataPresenter::cursorPositionsChanged, this, poses);
    connect(presenter, &LogsDataPresenter::dualCursorModeChanged, this, poses);

    set_trackMapInformation(presenter->trackMapInformation());
    // While QML builds the item, the dimensions are bound too: one refresh serves them all.
    if (isComponentComplete())
        refresh();
    else
        requestRefresh();
}

void TrackMap::refresh()
{
    m_refreshPending = false;
    rebuildSurface();
    updateCarPaths();
    updateCarPoses();
    update();
}

void TrackMap::requestRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(this, &TrackMap::refreshPending, Qt::QueuedConnection);
}

void TrackMap::refreshPending()
{
    if (m_refreshPending)
        refresh();
}

void TrackMap::trackMapInformationUpdated()
{
    rebuildSurface();
}

bool TrackMap::hasTrackEdges() const
{
    return !m_trackMapInformation.innerEdge.isEmpty() && !m_trackMapInformation.outerEdge.isEmpty();
}

void TrackMap::carPathsChanged()
{
    // A track without edges is placed around the reference lap's path.
    if (!hasTrackEdges())
        rebuildSurface();
    updateCarPaths();
    updateCarPoses();
    update();
}

void TrackMap::rebuildSurface()
{
    ++m_surfaceRebuildCount;
    m_trackSurfaceTriangles.clear();
    m_carHints.fill(-1);
    if (!hasTrackEdges()) {
        const GeoBounds bounds = sceneBounds(
            {}, {}, presenter ? presenter->referenceCarPath() : CarPathSpatialCoordinates());
        m_origin = bounds.mean;
        m_localInnerEdge.clear();
        m_localOuterEdge.clear();
        setExtents(bounds.smallest, bounds.largest);
        Q_EMIT trackSurfaceTrianglesChanged(m_trackSurfaceTriangles);
        return;
    }
    const GeoBounds bounds =
        sceneBounds(m_trackMapInformation.innerEdge, m_trackMapInformation.outerEdge, {});
    m_origin = bounds.mean;
    setExtents(bounds.smallest, bounds.largest);
    m_localInnerEdge = toLocalPath(m_trackMapInformation.innerEdge);
    m_localOuterEdge = toLocalPath(m_trackMapInformation.outerEdge);
    m_trackSurfaceTriangles = TrackTriangulation::triangulateTrackSurface(
        withoutHoles(m_localInnerEdge), withoutHoles(m_localOuterEdge));
    Q_EMIT trackSurfaceTrianglesChanged(m_trackSurfaceTriangles);
}

void TrackMap::setExtents(const GeoPoint &smallest, const GeoPoint &largest)
{
    set_smallestCartesianExtents(toVector(toLocalCoordinates(m_origin, smallest)));
    set_largestCartesianExtents(toVector(toLocalCoordinates(m_origin, largest)));
}

QList<QVector3D> TrackMap::toLocalPath(const QList<GeoPoint> &points) const
{
    QList<QVector3D> local;
    local.reserve(points.size());
    for (const GeoPoint &p : points) {
        const QVector3D v = toVector(toLocalCoordinates(m_origin, p));
        local.append(v.length() > sceneReach ? QVector3D(qQNaN(), qQNaN(), qQNaN()) : v);
    }
    return local;
}

CartesianCarPath TrackMap::toLocalCarPath(const CarPathWindow &run) const
{
    CartesianCarPath local;
    if (!hasOrigin())
        return local;
    local.reserve(run.size());
    for (const CarPathCoordinate &sample : run) {
        const QVector3D v = toVector(toLocalCoordinates(m_origin, geoPointOf(sample)));
        local.append(v.length() > sceneReach ? QVector3D(qQNaN(), qQNaN(), qQNaN()) : v);
    }
    return local;
}

void TrackMap::dropPathOntoSurface(CartesianCarPath &path, float lift) const
{
    int hint = -1;
    for (QVector3D &p : path) {
        // A hole has no ground under it; searching for one would only move the hint away from
        // the next point's triangle.
        const float height =
            std::isnan(p.x()) || std::isnan(p.z())
                ? qQNaN()
                : TrackTriangulation::surfaceHeightAt(m_trackSurfaceTriangles, p.x(), p.z(), hint);
        p.setY(std::isnan(height) ? heightOfHoles : height + lift);
    }
}

void TrackMap::updateCarPaths()
{
    CartesianCarPath paths[3];
    if (presenter) {
        for (int section = 0; section < 3; ++section)
            paths[section] = toLocalCarPath(presenter->sectionCarPathInWindow(section));
    }
    if (!m_trackSurfaceTriangles.isEmpty()) {
        for (CartesianCarPath &path : paths)
            dropPathOntoSurface(path, pathLift);
    }
    m_cartesianCarPathReference = paths[0];
    m_cartesianCarPathMarker1 = paths[1];
    m_cartesianCarPathMarker2 = paths[2];
    Q_EMIT cartesianCarPathReferenceChanged(m_cartesianCarPathReference);
    Q_EMIT cartesianCarPathMarker1Changed(m_cartesianCarPathMarker1);
    Q_EMIT cartesianCarPathMarker2Changed(m_cartesianCarPathMarker2);
}

QVector3D TrackMap::carPositionOnSurface(const CarPathCoordinate &sample, int &hint) const
{
    QVector3D v = toVector(toLocalCoordinates(m_origin, geoPointOf(sample)));
    if (!m_trackSurfaceTriangles.isEmpty() && !std::isnan(v.x()) && !std::isnan(v.z()))
        v.setY(TrackTriangulation::surfaceHeightAt(m_trackSurfaceTriangles, v.x(), v.z(), hint));
    return v;
}

void TrackMap::setCar(Car car, const CarPathCoordinate &sample)
{
    const CarProperties &properties = carProperties[car];
    const QVector3D p = carPositionOnSurface(sample, m_carHints[car]);
    const bool valid = isFinite(p);
    (this->*properties.setValid)(valid);
    (this->*properties.setPosition)(valid ? p : QVector3D());
    if (!valid)
        (this->*properties.setHeading)(0.0f);
    else if (!std::isnan(sample.heading))
        (this->*properties.setHeading)(float(360.0 - sample.heading));
    // A sample without a heading keeps the car's last one: a NaN heading would turn the car
    // model and the chase camera behind it into NaN, and the view would go blank.
}

void TrackMap::resetCar(Car car)
{
    const CarProperties &properties = carProperties[car];
    (this->*properties.setPosition)(QVector3D());
    (this->*properties.setHeading)(0.0f);
    (this->*properties.setValid)(false);
}

void TrackMap::updateCarPoses()
{
    if (!hasOrigin() || !presenter) {
        for (int car = 0; car < CarCount; ++car)
            resetCar(Car(car));
        return;
    }
    const QList<QList<CarPathCoordinate>> positions = presenter->sectionCarPositionsAtCursors();
    const auto sampleOf = [&positions](int section, int cursor) {
        return positions.value(section).value(cursor);
    };
    setCar(ReferenceCar, sampleOf(0, 0));
    if (positions.value(0).size() >= 2 && presenter->dualCursorMode())
        setCar(ReferenceCursor2Car, sampleOf(0, 1));
    else
        resetCar(ReferenceCursor2Car);
    setCar(Marker1Car, sampleOf(1, 0));
    setCar(Marker2Car, sampleOf(2, 0));
}

void registerTrackMapTypes()
{
    qmlRegisterType<TrackMap>("Torvak", 1, 0, "TrackMapCpp");
    qmlRegisterType<Track3DSurface>("Torvak", 1, 0, "Track3DSurfaceCpp");
    qRegisterMetaType<CartesianCarPath>("CartesianCarPath");
}
