/*
 * Places geographic points in scene metres and finds where segments cross. The projection and the
 * altitude difference are computed in double and narrowed to float last, while the crossing test
 * stays in double and treats longitude and latitude as plain plane coordinates.
 */
#include "tracks/geographichelpers.h"

#include "tracks/geodetic.h"

#include <QDebug>
#include <QDebugStateSaver>

#include <cmath>
#include <limits>

namespace {

// Single precision without the undefined conversion of a double beyond its range: such
// values become infinities.
float toFloat(double value)
{
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest)
        return std::numeric_limits<float>::infinity();
    if (value < -largest)
        return -std::numeric_limits<float>::infinity();
    return float(value);
}

} // namespace

QDebug operator<<(QDebug debug, const GeoPoint &point)
{
    // Restores the caller's spacing and precision when the function returns.
    const QDebugStateSaver saver(debug);
    debug.nospace() << qSetRealNumberPrecision(15) << '(' << point.x() << ", " << point.y() << ", "
                    << point.z() << ')';
    return debug;
}

LocalPoint toLocalCoordinates(const GeoPoint &origin, const GeoPoint &point)
{
    constexpr float fnan = std::numeric_limits<float>::quiet_NaN();
    if (std::isnan(origin.x()) || std::isnan(origin.y()) || std::isnan(origin.z()))
        return {fnan, fnan, fnan};
    // The projection takes latitude before longitude, the reverse of GeoPoint's order.
    const LocalXY p = geodeticToLocalXY(origin.z(), origin.x(), point.z(), point.x());
    if (std::isnan(p.x) || std::isnan(p.y))
        return {fnan, fnan, fnan};
    // A NaN altitude in the point alone makes only y NaN, since toFloat passes NaN through.
    return {toFloat(p.x), toFloat(point.y() - origin.y()), toFloat(-p.y)};
}

bool segmentIntersection(double p1x, double p1y, double p2x, double p2y, double p3x, double p3y,
                         double p4x, double p4y, double *x, double *y)
{
    const double s1x = p2x - p1x, s1y = p2y - p1y;
    const double s2x = p4x - p3x, s2y = p4y - p3y;
    const double d = s1x * s2y - s2x * s1y;
    // Also zero when either segment has no length, so a point lying on a segment does not count as
    // meeting it.
    if (d == 0)
        return false;
    const double dx = p1x - p3x, dy = p1y - p3y;
    // For (0,0)-(4,0) and (1,-1)-(1,3), d is 16 and s and t are both 0.25, which gives the point
    // (1, 0).
    const double s = (dy * s1x - dx * s1y) / d; // along p3-p4
    const double t = (dy * s2x - dx * s2y) / d; // along p1-p2
    // Written so that a NaN parameter fails too.
    if (!(s >= 0 && s <= 1 && t >= 0 && t <= 1))
        return false;
    if (x)
        *x = p1x + t * s1x;
    if (y)
        *y = p1y + t * s1y;
    return true;
}

bool LineSegment::intersection(const GeoPoint &a1, const GeoPoint &a2, const GeoPoint &b1,
                               const GeoPoint &b2, double *x, double *z)
{
    return segmentIntersection(a1.x(), a1.z(), a2.x(), a2.z(), b1.x(), b1.z(), b2.x(), b2.z(), x,
                               z);
}
