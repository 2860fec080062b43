#include "tracks/geographichelpers.h"

#include <QDebug>
#include <QDebugStateSaver>

#include <cmath>
#include <numbers>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = std::numbers::pi;
constexpr double degree = pi / 180;

// WGS-84.
constexpr double semiMajorAxis = 6378137.0;
constexpr double eccentricitySquared = 0.0066943799901413165;

struct PlaneXY
{
    double x = nan; // metres east
    double y = nan; // metres north
};

bool isPossiblePosition(double latitude, double longitude)
{
    return std::abs(latitude) <= pi / 2 + 1e-12 && std::abs(longitude) <= 10;
}

// Distance along the meridian from the equator to `latitude` (radians), by the series in
// powers of the eccentricity; the terms beyond e^6 are below a millimetre.
double meridianDistance(double latitude)
{
    constexpr double e2 = eccentricitySquared;
    constexpr double e4 = e2 * e2;
    constexpr double e6 = e4 * e2;
    return semiMajorAxis * ((1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256) * latitude -
                            (3 * e2 / 8 + 3 * e4 / 32 + 45 * e6 / 1024) * std::sin(2 * latitude) +
                            (15 * e4 / 256 + 45 * e6 / 1024) * std::sin(4 * latitude) -
                            (35 * e6 / 3072) * std::sin(6 * latitude));
}

// The ellipsoidal American Polyconic projection of (latitude, longitude) around the reference
// (latitude of origin, central meridian), all in radians. An impossible position of either
// point gives NaN rather than a place on the map.
PlaneXY polyconic(double referenceLatitude, double referenceLongitude, double latitude,
                  double longitude)
{
    if (!isPossiblePosition(referenceLatitude, referenceLongitude) ||
        !isPossiblePosition(latitude, longitude))
        return {};
    // The shorter way round, so that points on both sides of the antimeridian stay neighbours.
    const double dLongitude = std::remainder(longitude - referenceLongitude, 2 * pi);
    const double m0 = meridianDistance(referenceLatitude);
    if (std::abs(latitude) < 1e-10)
        return {semiMajorAxis * dLongitude, -m0};
    const double sinLatitude = std::sin(latitude);
    const double e = dLongitude * sinLatitude;
    const double n = semiMajorAxis / std::sqrt(1 - eccentricitySquared * sinLatitude * sinLatitude);
    const double nCot = n * std::cos(latitude) / sinLatitude;
    return {nCot * std::sin(e), meridianDistance(latitude) - m0 + nCot * (1 - std::cos(e))};
}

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
    const PlaneXY p =
        polyconic(origin.z() * degree, origin.x() * degree, point.z() * degree, point.x() * degree);
    if (std::isnan(p.x) || std::isnan(p.y))
        return {fnan, fnan, fnan};
    return {toFloat(p.x), toFloat(point.y() - origin.y()), toFloat(-p.y)};
}

bool segmentIntersection(double p1x, double p1y, double p2x, double p2y, double p3x, double p3y,
                         double p4x, double p4y, double *x, double *y)
{
    const double s1x = p2x - p1x, s1y = p2y - p1y;
    const double s2x = p4x - p3x, s2y = p4y - p3y;
    const double d = s1x * s2y - s2x * s1y;
    if (d == 0)
        return false;
    const double dx = p1x - p3x, dy = p1y - p3y;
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
