#pragma once

#include <QMetaType>

#include <limits>

class QDebug;

// A geographic point: longitude (x, degrees east), altitude (y, metres) and latitude (z,
// degrees north), in that order. NaN in all three coordinates marks the absence of a position,
// and a default-constructed point is such an absence, so a missing point never reads as a real
// place.
class GeoPoint
{
public:
    constexpr GeoPoint() = default;
    constexpr GeoPoint(double longitude, double altitude, double latitude)
        : m_x(longitude), m_y(altitude), m_z(latitude)
    {}

    constexpr double x() const { return m_x; }
    constexpr double y() const { return m_y; }
    constexpr double z() const { return m_z; }

    // Plain floating-point equality: a point with a NaN coordinate equals nothing.
    friend constexpr bool operator==(const GeoPoint &a, const GeoPoint &b)
    {
        return a.m_x == b.m_x && a.m_y == b.m_y && a.m_z == b.m_z;
    }

private:
    double m_x = std::numeric_limits<double>::quiet_NaN();
    double m_y = std::numeric_limits<double>::quiet_NaN();
    double m_z = std::numeric_limits<double>::quiet_NaN();
};

// Writes "(x, y, z)" with 15 significant digits.
QDebug operator<<(QDebug debug, const GeoPoint &point);

// A point in the scene coordinates of the track views: single-precision metres from a
// geographic origin, x towards east, y up, z towards south (north is -z). The track views turn
// it into a QVector3D; the model side needs Qt Core only.
struct LocalPoint
{
    float x = 0;
    float y = 0;
    float z = 0;

    constexpr float lengthSquared() const { return x * x + y * y + z * z; }
    friend constexpr bool operator==(const LocalPoint &, const LocalPoint &) = default;
};

// `point` in scene coordinates around `origin`: metres east and north by the ellipsoidal
// American Polyconic projection on WGS-84 whose central meridian and latitude of origin are the
// origin's, and the altitude difference. All three are NaN when a coordinate of the origin is
// NaN, and when either point's latitude lies beyond a pole or its longitude is beyond 10 rad in
// magnitude: an impossible position has no place in the scene.
LocalPoint toLocalCoordinates(const GeoPoint &origin, const GeoPoint &point);

// Whether the segments p1-p2 and p3-p4 meet, end points included. Parallel and collinear
// segments (overlapping or not) never do, nor does any segment with a NaN coordinate. On a
// meeting the point is written to `x` and `y` when they are given.
bool segmentIntersection(double p1x, double p1y, double p2x, double p2y, double p3x, double p3y,
                         double p4x, double p4y, double *x = nullptr, double *y = nullptr);

// A straight line between two geographic points, tested against other segments in the
// longitude-latitude plane (degrees taken as plane coordinates; altitude is ignored).
struct LineSegment
{
    GeoPoint start;
    GeoPoint end;

    // Whether this segment meets `other`; the meeting point's longitude goes to `x` and its
    // latitude to `z`.
    bool intersection(const LineSegment &other, double *x = nullptr, double *z = nullptr) const
    {
        return intersection(start, end, other.start, other.end, x, z);
    }

    // Whether a1-a2 meets b1-b2, as `segmentIntersection` on their x and z coordinates.
    static bool intersection(const GeoPoint &a1, const GeoPoint &a2, const GeoPoint &b1,
                             const GeoPoint &b2, double *x = nullptr, double *z = nullptr);
};

Q_DECLARE_METATYPE(GeoPoint)
