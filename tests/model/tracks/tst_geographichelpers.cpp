/*
 * Tests the conversion of geographic points to local metres, the intersection of line segments and
 * the debug output of a point. Points are built as longitude, altitude, latitude, while local
 * points have x east, y up and z south, so the checks negate z to get north. The table-driven
 * tests compare against figures obtained apart from the code under test, and the others cover NaN,
 * impossible places and altitude. Each test builds its own input, so none relies on another having
 * run.
 */
#include "tracks/geographichelpers.h"

#include <QDebug>
#include <QTest>

#include <cmath>
#include <limits>

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
}

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// its namesake, which then runs once per row.
class TestGeographicHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toLocalCoordinatesMatchesProj_data();
    void toLocalCoordinatesMatchesProj();
    void nanOriginGivesNan();
    void pointAltitudeOnlyAffectsY();
    void impossiblePositionGivesNan_data();
    void impossiblePositionGivesNan();
    void segmentIntersection_data();
    void segmentIntersection();
    void lineSegmentUsesLongitudeAndLatitude();
    void debugText();
};

void TestGeographicHelpers::toLocalCoordinatesMatchesProj_data()
{
    // Expected east and north metres from PROJ 9.1.1, an independent implementation of the same
    // projection: `echo "LON LAT" | proj -f %.6f +proj=poly +ellps=WGS84 +lat_0=LAT0 +lon_0=LON0`
    // (the origin's latitude and longitude as lat_0 and lon_0).
    QTest::addColumn<double>("originLatitude");
    QTest::addColumn<double>("originLongitude");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("east");
    QTest::addColumn<double>("north");

    QTest::newRow("origin itself") << 52.0714 << -1.0161 << 52.0714 << -1.0161 << 0.0 << 0.0;
    QTest::newRow("0.001 deg north")
        << 52.0714 << -1.0161 << 52.0724 << -1.0161 << 0.0 << 111.268719;
    // Parallels are curved in this projection, so a point due east on the same latitude lands
    // slightly north of the origin, here by 0.47 mm.
    QTest::newRow("0.001 deg east")
        << 52.0714 << -1.0161 << 52.0714 << -1.0151 << 68.568699 << 0.000472;
    QTest::newRow("north-east, a few km")
        << 52.0714 << -1.0161 << 52.1 << -0.98 << 2473.748076 << 3182.907798;
    QTest::newRow("south-west, a few km")
        << 52.0714 << -1.0161 << 52.04 << -1.05 << -2326.108998 << -3493.285559;
    QTest::newRow("0.9 deg north")
        << 52.0714 << -1.0161 << 52.9714 << -1.0161 << 0.0 << 100149.508745;
    QTest::newRow("southern hemisphere")
        << -33.87 << 151.21 << -33.9 << 151.25 << 3699.716013 << -3328.329613;
    QTest::newRow("on the equator") << 0.0 << 10.0 << 0.01 << 10.02 << 2226.389782 << 1105.742827;
    // The cotangent of the latitude is infinite at zero, so a point on the equator can't go
    // through the general formula, even from an origin off it.
    QTest::newRow("point on the equator")
        << 0.005 << 10.0 << 0.0 << 10.02 << 2226.389816 << -552.871379;
    QTest::newRow("far north") << 70.0 << 25.0 << 70.03 << 25.1 << 3813.162789 << 3349.993969;
    // The longitudes are 0.02 degrees apart the short way round; a plain subtraction would give
    // 359.98 degrees.
    QTest::newRow("across the antimeridian")
        << -17.0 << 179.99 << -17.001 << -179.99 << 2129.705317 << -110.777944;
    // The point is a quarter turn round the pole from the origin, so north is roughly the origin's
    // 0.01 degrees to the pole and east the point's own 0.005 degrees from it.
    QTest::newRow("near the pole") << 89.99 << 0.0 << 89.995 << 90.0 << 558.469899 << 1116.939794;
}

void TestGeographicHelpers::toLocalCoordinatesMatchesProj()
{
    QFETCH(double, originLatitude);
    QFETCH(double, originLongitude);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, east);
    QFETCH(double, north);

    // The altitudes differ on purpose: y must be 95 - 120 = -25, while x and z must not feel them.
    const LocalPoint p = toLocalCoordinates(GeoPoint(originLongitude, 120, originLatitude),
                                            GeoPoint(longitude, 95, latitude));
    // Single precision: a few millimetres at 100 km.
    const double tolerance = 1e-3 + 1e-7 * std::hypot(east, north);
    QVERIFY2(std::abs(p.x - east) <= tolerance, qPrintable(QString::number(p.x, 'f', 6)));
    QVERIFY2(std::abs(-p.z - north) <= tolerance, qPrintable(QString::number(p.z, 'f', 6)));
    QCOMPARE(p.y, -25.0f);
}

void TestGeographicHelpers::nanOriginGivesNan()
{
    // One NaN in the origin, even in its altitude alone, must spoil all three results; a
    // default-constructed point counts as such an origin too.
    for (const GeoPoint &origin :
         {GeoPoint(NaN, 0, 52), GeoPoint(-1, NaN, 52), GeoPoint(-1, 0, NaN), GeoPoint()}) {
        const LocalPoint p = toLocalCoordinates(origin, GeoPoint(-1, 0, 52));
        QVERIFY(std::isnan(p.x) && std::isnan(p.y) && std::isnan(p.z));
    }
}

void TestGeographicHelpers::pointAltitudeOnlyAffectsY()
{
    // Unlike the origin's, a NaN altitude in the point leaves x and z usable. The point lies
    // north-east, hence positive x and negative z.
    const LocalPoint p = toLocalCoordinates(GeoPoint(-1, 0, 52), GeoPoint(-0.999, NaN, 52.001));
    QVERIFY(std::isnan(p.y));
    QVERIFY(p.x > 0 && std::isfinite(p.x));
    QVERIFY(p.z < 0 && std::isfinite(p.z));

    // An altitude beyond single precision is an infinity, not an undefined conversion.
    const LocalPoint high = toLocalCoordinates(GeoPoint(-1, 0, 52), GeoPoint(-1, -1e300, 52));
    QCOMPARE(high.y, -std::numeric_limits<float>::infinity());
}

void TestGeographicHelpers::impossiblePositionGivesNan_data()
{
    // Such positions once mapped onto the origin itself, a real place that then passed every
    // distance test.
    QTest::addColumn<GeoPoint>("origin");
    QTest::addColumn<GeoPoint>("point");
    const GeoPoint origin(-1, 0, 52);
    QTest::newRow("latitude beyond the north pole") << origin << GeoPoint(-1, 0, 91);
    QTest::newRow("latitude beyond the south pole") << origin << GeoPoint(-1, 0, -90.5);
    // 600 degrees is about 10.47 rad.
    QTest::newRow("longitude beyond 10 rad") << origin << GeoPoint(600, 0, 52);
    QTest::newRow("infinite longitude")
        << origin << GeoPoint(std::numeric_limits<double>::infinity(), 0, 52);
    QTest::newRow("NaN latitude") << origin << GeoPoint(-1, 0, NaN);
    QTest::newRow("origin beyond a pole") << GeoPoint(-1, 0, 95) << GeoPoint(-1, 0, 52);
}

void TestGeographicHelpers::impossiblePositionGivesNan()
{
    QFETCH(GeoPoint, origin);
    QFETCH(GeoPoint, point);
    const LocalPoint p = toLocalCoordinates(origin, point);
    QVERIFY(std::isnan(p.x));
    QVERIFY(std::isnan(p.z));
    // Written as a negation because every ordered comparison with NaN is false: the squared
    // distance must fail a "within 5 km" test, 25e6 being 5000 squared.
    QVERIFY(!(p.lengthSquared() <= 25e6f));
}

void TestGeographicHelpers::segmentIntersection_data()
{
    // Expected points solved by hand with exact fractions (Cramer's rule on
    // p1 + t(p2 - p1) = p3 + s(p4 - p3)).
    QTest::addColumn<QList<double>>("coordinates"); // p1x p1y p2x p2y p3x p3y p4x p4y
    QTest::addColumn<bool>("meets");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");

    QTest::newRow("crossing diagonals")
        << QList<double>{0, 0, 2, 2, 0, 2, 2, 0} << true << 1.0 << 1.0;
    // t = 11/24 gives x = 1 + 6 * 11/24 = 15/4 and y = 1 + 3 * 11/24 = 19/8.
    QTest::newRow("general, t 11/24")
        << QList<double>{1, 1, 7, 4, 2, 5, 6, -1} << true << 15.0 / 4 << 19.0 / 8;
    QTest::newRow("general, t 3/7")
        << QList<double>{-3, 2, 5, -2, 0, -4, 1, 6} << true << 3.0 / 7 << 2.0 / 7;
    // End points belong to their segments, so merely touching counts as meeting.
    QTest::newRow("touching at end points")
        << QList<double>{0, 0, 1, 1, 1, 1, 2, 0} << true << 1.0 << 1.0;
    QTest::newRow("end point on the other segment")
        << QList<double>{0, 0, 2, 0, 1, 0, 1, 5} << true << 1.0 << 0.0;
    // Overlapping segments share many points and no single one, so they count as not meeting.
    QTest::newRow("collinear overlapping")
        << QList<double>{0, 0, 2, 0, 1, 0, 3, 0} << false << NaN << NaN;
    QTest::newRow("parallel") << QList<double>{0, 0, 2, 0, 0, 1, 2, 1} << false << NaN << NaN;
    // The lines cross at (2, 0), which is t = 2 on the first segment, outside 0 to 1.
    QTest::newRow("lines meet beyond a segment")
        << QList<double>{0, 0, 1, 0, 2, -1, 2, 1} << false << NaN << NaN;
    // Reported as no meeting although the point (1, 1) lies on the other segment.
    QTest::newRow("zero-length segment")
        << QList<double>{1, 1, 1, 1, 0, 0, 2, 2} << false << NaN << NaN;
    QTest::newRow("NaN coordinate")
        << QList<double>{0, 0, 2, NaN, 0, 2, 2, 0} << false << NaN << NaN;
}

void TestGeographicHelpers::segmentIntersection()
{
    QFETCH(QList<double>, coordinates);
    QFETCH(bool, meets);
    QFETCH(double, x);
    QFETCH(double, y);
    const auto &c = coordinates;

    // No row expects -99, so a write to either output shows up.
    double gotX = -99, gotY = -99;
    // The leading :: is needed because this method's own name hides the free function.
    QCOMPARE(::segmentIntersection(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], &gotX, &gotY),
             meets);
    if (meets) {
        QVERIFY(std::abs(gotX - x) < 1e-12);
        QVERIFY(std::abs(gotY - y) < 1e-12);
    } else {
        QCOMPARE(gotX, -99.0); // untouched
        QCOMPARE(gotY, -99.0);
    }
    // The same answer without out-parameters, and with the segments swapped.
    QCOMPARE(::segmentIntersection(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]), meets);
    QCOMPARE(::segmentIntersection(c[4], c[5], c[6], c[7], c[0], c[1], c[2], c[3]), meets);
}

void TestGeographicHelpers::lineSegmentUsesLongitudeAndLatitude()
{
    // A start line across a north-going car step; altitudes differ and do not matter.
    const LineSegment line{GeoPoint(-1.0002, 90, 52.0), GeoPoint(-0.9998, 110, 52.0)};
    const LineSegment step{GeoPoint(-1.0001, 0, 51.9999), GeoPoint(-1.0001, 500, 52.0001)};
    double x = 0, z = 0;
    QVERIFY(line.intersection(step, &x, &z));
    QVERIFY(std::abs(x - -1.0001) < 1e-12);
    QVERIFY(std::abs(z - 52.0) < 1e-12);
    QVERIFY(LineSegment::intersection(step.start, step.end, line.start, line.end));
    // Same longitude as the step above, but it starts north of the line and heads away, so only
    // its backward extension would cross.
    const LineSegment away{GeoPoint(-1.0001, 0, 52.0001), GeoPoint(-1.0001, 0, 52.0002)};
    QVERIFY(!line.intersection(away));
}

void TestGeographicHelpers::debugText()
{
    // The stream's own spacing and precision come back after the point.
    QString text;
    // The temporary stream is gone by the end of the statement, so the text is complete when
    // compared. The point prints 15 significant digits, the number after it the default six.
    QDebug(&text) << GeoPoint(-1.01610000000001, 95.5, 52.0714) << 1.0 / 3;
    QCOMPARE(text, QStringLiteral("(-1.01610000000001, 95.5, 52.0714) 0.333333 "));
}

QTEST_GUILESS_MAIN(TestGeographicHelpers)
#include "tst_geographichelpers.moc"
