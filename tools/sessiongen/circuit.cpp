/*
 * Turns a closed polygon of corner points with radii into a lap made of straights and circular
 * arcs, then answers questions about that lap. The constructor does the geometry once and stores
 * segments in driving order, each with its start distance, start position, heading and signed
 * curvature. Lookups by distance search those segments, while the distance to the centreline is
 * found by scanning them. Positions are metres on a flat plane around an origin, and converting to
 * and from latitude and longitude is a separate step. A polygon that cannot be rounded leaves the
 * segment list empty.
 */
#include "sessiongen/circuit.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double earthRadius = 6371000.0;
constexpr double pi = 3.14159265358979323846;

// Brings an angle into (-pi, pi]. Subtracting two headings can overshoot that range: from 170° to
// -170° gives -340°, which becomes a left turn of 20°.
double wrapAngle(double a)
{
    while (a > pi)
        a -= 2 * pi;
    while (a <= -pi)
        a += 2 * pi;
    return a;
}

} // namespace

Circuit::Circuit(const QList<Corner> &corners, double originLatitude, double originLongitude)
    : m_originLatitude(originLatitude), m_originLongitude(originLongitude)
{
    const qsizetype n = corners.size();
    if (n < 3)
        return;

    // For every corner: the tangent points where the rounding arc meets the two edges.
    struct Fillet
    {
        QPointF entry, exit;
        double entryHeading, turn, radius, tangent;
    };
    QList<Fillet> fillets(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF prev = corners[(i + n - 1) % n].vertex;
        const QPointF here = corners[i].vertex;
        const QPointF next = corners[(i + 1) % n].vertex;
        const double inHeading = std::atan2(here.y() - prev.y(), here.x() - prev.x());
        const double outHeading = std::atan2(next.y() - here.y(), next.x() - here.x());
        const double turn = wrapAngle(outHeading - inHeading);
        // Distance from the vertex back to where the arc touches each edge. The 14 m hairpin in
        // standard() turns about 120.5°, so it uses 14 * tan(60.25°), about 24.5 m, of both edges.
        const double tangent = corners[i].radius * std::tan(std::abs(turn) / 2);
        Fillet &f = fillets[i];
        f.entry = here - QPointF(std::cos(inHeading), std::sin(inHeading)) * tangent;
        f.exit = here + QPointF(std::cos(outHeading), std::sin(outHeading)) * tangent;
        f.entryHeading = inHeading;
        f.turn = turn;
        f.radius = corners[i].radius;
        f.tangent = tangent;
    }
    // Two neighbouring corners must not need more of their shared edge than it has.
    for (qsizetype i = 0; i < n; ++i) {
        // The modulo also checks the closing edge from the last corner to the first. A sum equal
        // to the edge length passes, and the straight between the two arcs then vanishes.
        const qsizetype j = (i + 1) % n;
        if (fillets[i].tangent + fillets[j].tangent >
            QLineF(corners[i].vertex, corners[j].vertex).length())
            return;
    }

    // The lap starts on the straight that leaves the last corner, halfway along it.
    double distance = 0;
    // Appends a straight and advances the running distance, so each segment starts where the
    // previous one ended. Zero-length straights are dropped because they have no direction.
    auto addStraight = [&](QPointF from, QPointF to) {
        const double len = QLineF(from, to).length();
        if (len <= 0)
            return;
        m_segments.append({distance, len, from.x(), from.y(),
                           std::atan2(to.y() - from.y(), to.x() - from.x()), 0.0});
        distance += len;
    };
    const QPointF startPoint = (fillets[n - 1].exit + fillets[0].entry) / 2;
    addStraight(startPoint, fillets[0].entry);
    for (qsizetype i = 0; i < n; ++i) {
        const Fillet &f = fillets[i];
        // A corner in line with its neighbours has a zero tangent length, so entry and exit
        // coincide and no arc is needed.
        if (f.turn != 0) {
            const double arc = f.radius * std::abs(f.turn);
            // Positive curvature is a left turn, negative a right turn. Zero is reserved for
            // straights, and the lookups branch on it.
            const double curvature = (f.turn > 0 ? 1.0 : -1.0) / f.radius;
            m_segments.append({distance, arc, f.entry.x(), f.entry.y(), f.entryHeading, curvature});
            distance += arc;
        }
        // After the last corner the straight runs back to the start point, which closes the lap.
        const QPointF nextEntry = i + 1 < n ? fillets[i + 1].entry : startPoint;
        addStraight(f.exit, nextEntry);
    }
    m_length = distance;
}

Circuit Circuit::standard()
{
    // A control polygon of about 5 km; the radii make corners from a 14 m hairpin to a 400 m
    // kink. Counter-clockwise overall, with four right-handers.
    const QList<Corner> corners = {
        {{0, 0}, 28}, // turn 1: medium right at the end of the main straight
        {{260, -180}, 60}, {{620, -160}, 14},                                        // hairpin
        {{420, 140}, 45},  {{600, 420}, 400},                                        // fast kink
        {{980, 560}, 22},  {{1100, 900}, 90}, {{820, 1180}, 35}, {{300, 1120}, 150}, // long sweeper
        {{-80, 820}, 18},  {{-60, 520}, 55},                                         // left
        {{-320, 380}, 70}, {{-360, 120}, 25},
    };
    return Circuit(corners, 52.0714, -1.0161);
}

Circuit::Point Circuit::pointAt(double distance) const
{
    if (m_segments.isEmpty())
        return {};
    // Any distance is folded into one lap, including negative ones: on a 5000 m lap, -100 becomes
    // 4900.
    distance = std::fmod(distance, m_length);
    if (distance < 0)
        distance += m_length;
    // Finds the first segment starting beyond the distance; the one before it holds the point.
    // This relies on segments being sorted by start.
    auto it = std::upper_bound(m_segments.cbegin(), m_segments.cend(), distance,
                               [](double d, const Segment &s) { return d < s.start; });
    const Segment &s = *(it == m_segments.cbegin() ? it : it - 1);
    // The clamp keeps rounding at a segment boundary from running past the segment's end.
    const double d = std::clamp(distance - s.start, 0.0, s.length);
    Point p;
    p.curvature = s.curvature;
    p.heading = s.heading + s.curvature * d;
    if (s.curvature == 0) {
        p.x = s.x + d * std::cos(s.heading);
        p.y = s.y + d * std::sin(s.heading);
    } else {
        // Integrating the direction vector along a constant curvature gives these differences of
        // sine and cosine; the sign of the curvature handles left and right alike.
        p.x = s.x + (std::sin(p.heading) - std::sin(s.heading)) / s.curvature;
        p.y = s.y - (std::cos(p.heading) - std::cos(s.heading)) / s.curvature;
    }
    return p;
}

// Flat-earth conversion with x pointing east and y north. The longitude scale uses the origin's
// latitude, not the point's, which makes toLocal() its exact inverse apart from rounding.
void Circuit::toGeodetic(double x, double y, double &latitude, double &longitude) const
{
    latitude = m_originLatitude + y / earthRadius * 180 / pi;
    longitude =
        m_originLongitude + x / (earthRadius * std::cos(m_originLatitude * pi / 180)) * 180 / pi;
}

double Circuit::altitudeAt(double distance) const
{
    if (m_length <= 0)
        return 0;
    // The phase covers whole turns per lap, so the height has no step at the start line. It stays
    // between 89 and 98.
    const double phase = 2 * pi * std::fmod(distance, m_length) / m_length;
    return 95 + 4 * std::sin(phase) + 2 * std::cos(2 * phase);
}

void Circuit::toLocal(double latitude, double longitude, double &x, double &y) const
{
    y = (latitude - m_originLatitude) * pi / 180 * earthRadius;
    x = (longitude - m_originLongitude) * pi / 180 *
        (earthRadius * std::cos(m_originLatitude * pi / 180));
}

// Returns the smallest distance over all segments, without a sign for the side, or infinity when
// there are no segments.
double Circuit::distanceFromCentreline(double x, double y) const
{
    double nearest = std::numeric_limits<double>::infinity();
    for (const Segment &s : m_segments) {
        const double cosH = std::cos(s.heading), sinH = std::sin(s.heading);
        double d;
        if (s.curvature == 0) {
            // Along the straight, clamped to its ends, then across.
            const double along = std::clamp((x - s.x) * cosH + (y - s.y) * sinH, 0.0, s.length);
            d = std::hypot(x - (s.x + along * cosH), y - (s.y + along * sinH));
        } else {
            // The arc's centre lies one radius to the left (right) of its start; the point is
            // nearest the arc where the ray from the centre through it crosses the arc, else
            // nearest one of the arc's ends.
            const double radius = 1 / std::abs(s.curvature);
            const double side = s.curvature > 0 ? 1.0 : -1.0;
            const double cx = s.x - side * radius * sinH;
            const double cy = s.y + side * radius * cosH;
            const double startAngle = std::atan2(s.y - cy, s.x - cx);
            const double swept = s.length / radius;
            // Angle from the arc's start, measured in the direction of travel and brought into [0,
            // 2 pi). On a 90° arc, a point 10° before the start gets 350°, which exceeds the
            // sweep, so the ends are compared instead.
            double angle = side * wrapAngle(std::atan2(y - cy, x - cx) - startAngle);
            if (angle < 0)
                angle += 2 * pi;
            if (angle <= swept) {
                d = std::abs(std::hypot(x - cx, y - cy) - radius);
            } else {
                const Point end = pointAt(s.start + s.length);
                d = std::min(std::hypot(x - s.x, y - s.y), std::hypot(x - end.x, y - end.y));
            }
        }
        nearest = std::min(nearest, d);
    }
    return nearest;
}

// Samples the lap every step metres as (longitude, latitude) pairs, in that order. The start point
// is not repeated at the end, so a caller wanting a closed line must join the last point to the
// first.
QList<QPointF> Circuit::centreline(double step) const
{
    QList<QPointF> points;
    // A step of zero or less would keep the loop from ever reaching the lap length.
    if (!isValid() || step <= 0)
        return points;
    for (double d = 0; d < m_length; d += step) {
        const Point p = pointAt(d);
        double lat, lon;
        toGeodetic(p.x, p.y, lat, lon);
        points.append({lon, lat});
    }
    return points;
}
