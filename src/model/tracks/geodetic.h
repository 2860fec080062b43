#pragma once

// Planar metres about a reference point on the WGS-84 ellipsoid, by the ellipsoidal polyconic
// projection whose central meridian and latitude of origin are the reference's. The car path
// turns world positions back into latitude and longitude with it, and the track library and the
// track map place geographic points with it (toLocalCoordinates), so all agree on where a point
// lies.

// Metres east (x) and north (y) of the reference.
struct LocalXY
{
    double x;
    double y;
};

struct GeodeticPosition
{
    double latitude;  // degrees, north positive
    double longitude; // degrees, east positive
};

// The point (latitude, longitude) in metres about the reference; all angles in degrees. The
// reference itself gives (0, 0); longitudes differ the shorter way round, across the
// antimeridian where that is shorter. A point or reference beyond a pole, or whose longitude
// exceeds 10 radians in magnitude, gives NaN in both: there is no such place, and (0, 0) would
// be the reference, which is one.
LocalXY geodeticToLocalXY(double referenceLatitude, double referenceLongitude, double latitude,
                          double longitude);

// The inverse: the latitude and longitude whose projection about the reference lies `east` and
// `north` metres away, within 1e-6 m. NaN in both for a non-finite input, or for a point the
// projection cannot reach (thousands of kilometres east or west).
GeodeticPosition localXYToGeodetic(double referenceLatitude, double referenceLongitude, double east,
                                   double north);

// How far apart two nearby points lie, in metres: the second's distance from the first in the
// projection about the first, which keeps its scale along the first point's meridian and
// parallel and is off by less than a millionth of the distance anywhere within a few kilometres.
// NaN where either point is no possible position.
double nearbyDistance(double latitude0, double longitude0, double latitude1, double longitude1);
