#include "tracks/geodetic.h"

#include <cmath>
#include <limits>

namespace {

constexpr double semiMajorAxis = 6378137.0;
constexpr double eccentricitySquared = 0.0066943799901413165;
constexpr double radiansPerDegree = 0.017453292519943295;
constexpr double halfPi = 1.5707963267948966;
constexpr double pi = 2 * halfPi;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// The inverse stops once its point projects this close to the wanted one, and gives up on a
// point it cannot bring within acceptedError.
constexpr double targetError = 1e-6;   // metres
constexpr double acceptedError = 1e-4; // metres
constexpr int maxIterations = 8;

// Distance along the meridian from the equator to latitude phi (radians).
double meridianDistance(double phi, double sinPhi, double cosPhi)
{
    const double s2 = sinPhi * sinPhi;
    return semiMajorAxis * (0.9983242984313436 * phi -
                            sinPhi * cosPhi *
                                (0.005018678421484986 + s2 * (2.1002980978867826e-05 +
                                                              s2 * (1.0936603392140145e-07 +
                                                                    s2 * 6.178058818421671e-10))));
}

double meridianDistance(double phi)
{
    return meridianDistance(phi, std::sin(phi), std::cos(phi));
}

// The meridian's radius of curvature, the derivative of the meridian distance.
double meridianRadius(double sinPhi)
{
    const double w2 = 1 - eccentricitySquared * sinPhi * sinPhi;
    return semiMajorAxis * (1 - eccentricitySquared) / (w2 * std::sqrt(w2));
}

bool isPossiblePosition(double phi, double lambda)
{
    return !(std::abs(phi) - halfPi > 1e-12 || std::abs(lambda) > 10);
}

// The projection, in radians, with the reference's meridian distance m0 already worked out.
LocalXY project(double m0, double lambda0, double phi, double lambda)
{
    if (!isPossiblePosition(phi, lambda))
        return {notANumber, notANumber};
    if (std::abs(std::abs(phi) - halfPi) < 1e-12)
        phi = std::copysign(halfPi, phi);
    // The shorter way round, so that points on both sides of the antimeridian stay neighbours.
    const double dLambda = std::remainder(lambda - lambda0, 2 * pi);
    if (std::abs(phi) < 1e-10)
        return {semiMajorAxis * dLambda, -m0};
    const double sinPhi = std::sin(phi);
    const double cosPhi = std::cos(phi);
    const double k = std::abs(sinPhi) > 1e-10
                         ? cosPhi / (std::sqrt(1 - eccentricitySquared * sinPhi * sinPhi) * sinPhi)
                         : 0.0;
    const double e = dLambda * sinPhi;
    return {semiMajorAxis * k * std::sin(e),
            meridianDistance(phi, sinPhi, cosPhi) - m0 + semiMajorAxis * k * (1 - std::cos(e))};
}

} // namespace

LocalXY geodeticToLocalXY(double referenceLatitude, double referenceLongitude, double latitude,
                          double longitude)
{
    if (!isPossiblePosition(referenceLatitude * radiansPerDegree,
                            referenceLongitude * radiansPerDegree))
        return {notANumber, notANumber};
    return project(meridianDistance(referenceLatitude * radiansPerDegree),
                   referenceLongitude * radiansPerDegree, latitude * radiansPerDegree,
                   longitude * radiansPerDegree);
}

double nearbyDistance(double latitude0, double longitude0, double latitude1, double longitude1)
{
    const LocalXY p = geodeticToLocalXY(latitude0, longitude0, latitude1, longitude1);
    return std::hypot(p.x, p.y);
}

GeodeticPosition localXYToGeodetic(double referenceLatitude, double referenceLongitude, double east,
                                   double north)
{
    if (!std::isfinite(referenceLatitude) || !std::isfinite(referenceLongitude) ||
        !std::isfinite(east) || !std::isfinite(north))
        return {notANumber, notANumber};
    const double phi0 = referenceLatitude * radiansPerDegree;
    const double lambda0 = referenceLongitude * radiansPerDegree;
    const double m0 = meridianDistance(phi0);

    // On the central meridian the northing is the meridian distance alone: Newton steps on it
    // give the latitude of a point due north or south of the reference.
    const double meridianTarget = m0 + north;
    double phi = phi0 + north / meridianRadius(std::sin(phi0));
    for (int i = 0; i < maxIterations; ++i) {
        const double error = meridianDistance(phi) - meridianTarget;
        if (std::abs(error) <= 0.01 * targetError)
            break;
        phi -= error / meridianRadius(std::sin(phi));
    }

    // Away from the meridian the parallels curve north: take the longitude that gives the
    // easting at this latitude (in closed form), then move the latitude by what the northing
    // still lacks. The curvature changes little with latitude, so this settles in a step or
    // two for any point on a circuit.
    for (int i = 0;; ++i) {
        const double sinPhi = std::sin(phi);
        double lambda = lambda0 + east / semiMajorAxis;
        if (std::abs(phi) >= 1e-10) {
            // x = a k sin(dLambda sin(phi)), k = cos(phi) / (W sin(phi)).
            const double ak = semiMajorAxis * std::cos(phi) /
                              (std::sqrt(1 - eccentricitySquared * sinPhi * sinPhi) * sinPhi);
            const double ratio = east / ak;
            if (!(std::abs(ratio) <= 1))
                return {notANumber, notANumber};
            lambda = lambda0 + std::asin(ratio) / sinPhi;
        }
        const LocalXY p = project(m0, lambda0, phi, lambda);
        const double dx = east - p.x;
        const double dy = north - p.y;
        const auto within = [&](double tolerance) {
            return std::abs(dx) <= tolerance && std::abs(dy) <= tolerance; // false for NaN
        };
        if (within(targetError) || (i + 1 == maxIterations && within(acceptedError)))
            return {phi / radiansPerDegree, lambda / radiansPerDegree};
        if (i + 1 == maxIterations)
            return {notANumber, notANumber};
        phi += dy / meridianRadius(sinPhi);
    }
}
