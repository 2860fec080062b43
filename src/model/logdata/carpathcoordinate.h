#pragma once

#include <QList>
#include <QMetaType>
#include <QtNumeric>

// One position of the car path: where the car was at one complete position fix.
struct CarPathCoordinate
{
    double latitude = qQNaN();  // degrees, north positive
    double longitude = qQNaN(); // degrees, east positive
    double altitude = qQNaN(); // the altitude channel's value; world Y (metres) for world positions
    double heading = qQNaN();  // the heading channel's value as logged

    friend bool operator==(const CarPathCoordinate &, const CarPathCoordinate &) = default;
};

// A published car path is four parallel lists of equal length: x values, positions, times (µs)
// and distances (m).
using CarPathSpatialCoordinates = QList<CarPathCoordinate>;
using CarPathTemporalCoordinates = QList<double>;

// The middle of a car path, where the track choice looks for nearby tracks.
struct CarPathCentre
{
    // A geographic point in the layout of the track files: x the longitude and z the latitude
    // in degrees, y the altitude (always 0 here).
    struct Position
    {
        double x = qQNaN();
        double y = qQNaN();
        double z = qQNaN();
    };

    double spread = 0; // degrees; NaN when the path has no centre
    Position position;
};

Q_DECLARE_METATYPE(CarPathCoordinate)
