#pragma once

#include <QList>
#include <QPointF>

// A closed racing circuit: straights joined by constant-radius corners, laid out in local
// metres (x east, y north) around a geographic origin. The centreline is a control polygon
// whose corners are rounded with the given radii, so the lap always closes exactly.
class Circuit
{
public:
    struct Corner
    {
        QPointF vertex; // metres
        double radius;  // metres
    };

    struct Point
    {
        double x = 0;         // metres east of the origin
        double y = 0;         // metres north of the origin
        double heading = 0;   // radians, counter-clockwise from east
        double curvature = 0; // 1/metres, positive in a left-hand corner
    };

    // Returns an empty circuit when a corner's radius does not fit between its neighbours.
    Circuit(const QList<Corner> &corners, double originLatitude, double originLongitude);

    // The demo circuit: about 4.6 km with slow hairpins, medium sweepers and a fast kink.
    static Circuit standard();

    bool isValid() const { return !m_segments.isEmpty(); }
    double length() const { return m_length; }
    // `distance` is taken modulo the lap length.
    Point pointAt(double distance) const;

    double originLatitude() const { return m_originLatitude; }
    double originLongitude() const { return m_originLongitude; }
    // Local metres to degrees; an equirectangular projection is exact enough over a few km.
    void toGeodetic(double x, double y, double &latitude, double &longitude) const;
    // Degrees to local metres, the exact inverse of toGeodetic.
    void toLocal(double latitude, double longitude, double &x, double &y) const;
    // How far the point (local metres) lies from the nearest point of the centreline.
    double distanceFromCentreline(double x, double y) const;
    // The GPS centreline sampled every `step` metres, as (longitude, latitude) points.
    QList<QPointF> centreline(double step) const;

    // Where the sector lines cross the lap, metres from the start line, in lap order.
    QList<double> sectorLineDistances() const { return {m_length / 3, 2 * m_length / 3}; }
    // The ground's altitude above sea level at a distance along the lap: a gentle rise and fall.
    double altitudeAt(double distance) const;

private:
    struct Segment
    {
        double start; // distance from the start line
        double length;
        double x, y;      // start point
        double heading;   // at the start
        double curvature; // 0 on a straight
    };

    QList<Segment> m_segments;
    double m_length = 0;
    double m_originLatitude;
    double m_originLongitude;
};
