#include "tracks/geodetic.h"

#include <QTest>

#include <cmath>

namespace {

constexpr double worldOriginLatitude = -43.53990943391902;
constexpr double worldOriginLongitude = 172.63666011542912;

struct Reference
{
    long double x;
    long double y;
};

// The expected values are worked out here, apart from the code under test: the ellipsoidal
// polyconic projection in long double from its defining relations (x = ν cot φ sin E,
// y = M(φ) − M(φ0) + ν cot φ (1 − cos E), E = Δλ sin φ, ν = a / √(1 − e² sin² φ)), with the
// meridian arc M(φ) − M(φ0) integrated numerically (Simpson's rule over the meridian's radius
// of curvature a(1 − e²) / (1 − e² sin² φ)^3/2) rather than taken from the series the code uses.
Reference referenceProjection(long double latitude0, long double longitude0, long double latitude,
                              long double longitude)
{
    const long double a = 6378137.0L;
    const long double e2 = 0.0066943799901413165L;
    const long double radians = 3.14159265358979323846264338327950288L / 180;
    const long double phi0 = latitude0 * radians;
    const long double phi = latitude * radians;
    const long double dLambda = (longitude - longitude0) * radians;

    const auto radiusOfMeridian = [&](long double t) {
        const long double w = 1 - e2 * std::sin(t) * std::sin(t);
        return a * (1 - e2) / (w * std::sqrt(w));
    };
    const int intervals = 20000;
    const long double h = (phi - phi0) / intervals;
    long double sum = radiusOfMeridian(phi0) + radiusOfMeridian(phi);
    for (int i = 1; i < intervals; ++i)
        sum += (i % 2 ? 4 : 2) * radiusOfMeridian(phi0 + i * h);
    const long double arc = sum * h / 3;

    if (std::abs(phi) < 1e-10L)
        return {a * dLambda, arc};
    const long double nu = a / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
    const long double cot = std::cos(phi) / std::sin(phi);
    const long double e = dLambda * std::sin(phi);
    return {nu * cot * std::sin(e), arc + nu * cot * (1 - std::cos(e))};
}

} // namespace

class TestGeodetic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void projection_data()
    {
        QTest::addColumn<double>("latitude0");
        QTest::addColumn<double>("longitude0");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");

        const double o = worldOriginLatitude, l = worldOriginLongitude;
        QTest::newRow("1 km north of the world origin") << o << l << o + 0.009 << l;
        QTest::newRow("5 km east") << o << l << o << l + 0.062;
        QTest::newRow("south-west, 10 km") << o << l << o - 0.09 << l - 0.12;
        QTest::newRow("north-east, 60 km") << o << l << o + 0.5 << l + 0.6;
        QTest::newRow("northern circuit") << 52.0714 << -1.0161 << 52.0801 << -1.0022;
        QTest::newRow("near the equator") << 0.0 << 10.0 << 0.5 << 10.5;
        QTest::newRow("far south") << -70.0 << 30.0 << -70.1 << 31.0;
        QTest::newRow("across the equator") << 0.3 << -60.0 << -0.2 << -59.8;
        QTest::newRow("a point on the equator") << 10.0 << 20.0 << 0.0 << 21.0;
    }

    // Against the independently worked out projection, to 10 µm.
    void projection()
    {
        QFETCH(double, latitude0);
        QFETCH(double, longitude0);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        const LocalXY p = geodeticToLocalXY(latitude0, longitude0, latitude, longitude);
        const Reference r = referenceProjection(latitude0, longitude0, latitude, longitude);
        QVERIFY2(std::abs(p.x - double(r.x)) < 1e-5, qPrintable(QStringLiteral("x %1, expected %2")
                                                                    .arg(p.x, 0, 'f', 7)
                                                                    .arg(double(r.x), 0, 'f', 7)));
        QVERIFY2(std::abs(p.y - double(r.y)) < 1e-5, qPrintable(QStringLiteral("y %1, expected %2")
                                                                    .arg(p.y, 0, 'f', 7)
                                                                    .arg(double(r.y), 0, 'f', 7)));
    }

    void specialPoints()
    {
        const double o = worldOriginLatitude, l = worldOriginLongitude;
        const LocalXY reference = geodeticToLocalXY(o, l, o, l);
        QCOMPARE(reference.x, 0.0);
        QCOMPARE(reference.y, 0.0);

        // On the equator the projection is a Δλ east and minus the reference's meridian arc.
        const LocalXY equator = geodeticToLocalXY(10, 20, 0, 21);
        QVERIFY(std::abs(equator.x - 6378137.0 * 0.017453292519943295) < 1e-6);
        QVERIFY(std::abs(equator.y - double(referenceProjection(10, 20, 0, 20).y)) < 1e-5);

        // The pole projects; past it there is no place, and no (0, 0) that would look like one.
        const LocalXY pole = geodeticToLocalXY(o, l, -90, l);
        QVERIFY(std::isfinite(pole.x) && std::isfinite(pole.y));
        for (const auto &[latitude, longitude] :
             {std::pair{91.0, l}, std::pair{-90.5, l}, std::pair{o, 600.0}, std::pair{qQNaN(), l},
              std::pair{o, qQNaN()}}) {
            const LocalXY p = geodeticToLocalXY(o, l, latitude, longitude);
            QVERIFY2(std::isnan(p.x) && std::isnan(p.y),
                     qPrintable(QStringLiteral("%1, %2").arg(latitude).arg(longitude)));
        }
        // Nor is any point anywhere about a reference that is no place.
        for (const auto &[latitude, longitude] : {std::pair{91.0, l}, std::pair{o, 600.0}}) {
            const LocalXY p = geodeticToLocalXY(latitude, longitude, o, l);
            QVERIFY2(std::isnan(p.x) && std::isnan(p.y),
                     qPrintable(QStringLiteral("%1, %2").arg(latitude).arg(longitude)));
        }

        // Longitudes differ the shorter way round: across the antimeridian, not the world.
        const LocalXY across = geodeticToLocalXY(-17, 179.99, -17, -179.99);
        const LocalXY back = geodeticToLocalXY(-17, -179.99, -17, 179.99);
        QVERIFY2(across.x > 2000 && across.x < 2200, qPrintable(QString::number(across.x)));
        QVERIFY(std::abs(across.x + back.x) < 1e-6);
    }

    void inverse_data()
    {
        QTest::addColumn<double>("latitude0");
        QTest::addColumn<double>("longitude0");
        QTest::addColumn<double>("east");
        QTest::addColumn<double>("north");

        const double o = worldOriginLatitude, l = worldOriginLongitude;
        QTest::newRow("origin") << o << l << 0.0 << 0.0;
        QTest::newRow("half a metre") << o << l << 0.5 << -0.25;
        QTest::newRow("on a circuit") << o << l << 1500.0 << -800.0;
        QTest::newRow("12 km west") << o << l << -12000.0 << 9000.0;
        QTest::newRow("30 km north-east") << o << l << 30000.0 << 30000.0;
        QTest::newRow("250 km away") << o << l << -200000.0 << 150000.0;
        QTest::newRow("northern circuit") << 52.0714 << -1.0161 << 900.0 << 1100.0;
        QTest::newRow("from the equator") << 0.0 << 0.0 << 1000.0 << 1000.0;
        QTest::newRow("along the equator") << 0.0 << 100.0 << -5000.0 << 0.0;
    }

    // The point found projects back to the metres it was made from, in both directions.
    void inverse()
    {
        QFETCH(double, latitude0);
        QFETCH(double, longitude0);
        QFETCH(double, east);
        QFETCH(double, north);
        const GeodeticPosition g = localXYToGeodetic(latitude0, longitude0, east, north);
        QVERIFY(std::isfinite(g.latitude) && std::isfinite(g.longitude));
        const LocalXY back = geodeticToLocalXY(latitude0, longitude0, g.latitude, g.longitude);
        QVERIFY2(
            std::abs(back.x - east) <= 1e-4 && std::abs(back.y - north) <= 1e-4,
            qPrintable(QStringLiteral("(%1, %2)").arg(back.x, 0, 'f', 7).arg(back.y, 0, 'f', 7)));
    }

    void inverseWithoutAnswer()
    {
        const double o = worldOriginLatitude, l = worldOriginLongitude;
        for (const auto &[east, north] :
             {std::pair{qQNaN(), 0.0}, std::pair{0.0, qInf()}, std::pair{4e7, 0.0}}) {
            const GeodeticPosition g = localXYToGeodetic(o, l, east, north);
            QVERIFY2(std::isnan(g.latitude) && std::isnan(g.longitude),
                     qPrintable(QStringLiteral("%1, %2").arg(east).arg(north)));
        }
        const GeodeticPosition g = localXYToGeodetic(qQNaN(), l, 10, 10);
        QVERIFY(std::isnan(g.latitude) && std::isnan(g.longitude));
    }

    // The distances the lap counting measures a track and a GPS path by, against geodesic
    // lengths on the ellipsoid (Vincenty's inverse formula, worked out apart from this code):
    // within a centimetre over a few kilometres, either way round, across the antimeridian too.
    void nearbyDistance_data()
    {
        QTest::addColumn<double>("latitude0");
        QTest::addColumn<double>("longitude0");
        QTest::addColumn<double>("latitude1");
        QTest::addColumn<double>("longitude1");
        QTest::addColumn<double>("metres");
        QTest::newRow("north from the equator") << 0.0 << 0.0 << 0.01 << 0.0 << 1105.7428;
        QTest::newRow("east along the equator") << 0.0 << 0.0 << 0.0 << 0.01 << 1113.1949;
        QTest::newRow("east at 60 degrees") << 60.0 << 10.0 << 60.0 << 10.01 << 558.0000;
        QTest::newRow("diagonal") << 52.07 << -1.01 << 52.09 << -0.98 << 3030.2110;
        QTest::newRow("south of the equator") << -43.54 << 172.64 << -43.51 << 172.60 << 4643.9751;
        QTest::newRow("across the antimeridian") << 0.0 << 179.995 << 0.003 << -179.998 << 846.9058;
    }

    void nearbyDistance()
    {
        QFETCH(double, latitude0);
        QFETCH(double, longitude0);
        QFETCH(double, latitude1);
        QFETCH(double, longitude1);
        QFETCH(double, metres);
        const double there = ::nearbyDistance(latitude0, longitude0, latitude1, longitude1);
        const double back = ::nearbyDistance(latitude1, longitude1, latitude0, longitude0);
        QVERIFY2(std::abs(there - metres) < 0.01, qPrintable(QString::number(there, 'f', 4)));
        QVERIFY2(std::abs(back - metres) < 0.01, qPrintable(QString::number(back, 'f', 4)));
        // No place, no distance.
        QVERIFY(std::isnan(::nearbyDistance(qQNaN(), longitude0, latitude1, longitude1)));
        QVERIFY(std::isnan(::nearbyDistance(latitude0, longitude0, 91, longitude1)));
    }
};

QTEST_GUILESS_MAIN(TestGeodetic)
#include "tst_geodetic.moc"
