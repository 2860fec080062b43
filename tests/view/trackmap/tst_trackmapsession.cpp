// The track map end to end on a generated session: the open-logs model on a model worker
// thread picks the generator's circuit from the track library for the log, the logs presenter
// hands it and the laps' car paths to the track map item, and what the item places is held
// against what the generator knows: the circuit's edges, the car's GPS fixes.

#include "trackmap/trackmap.h"

#include "logs/logsdatapresenter.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"
#include "sessiongen/circuit.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"
#include "sessiongen/sessionwriter.h"
#include "sessiongen/trackfilewriter.h"
#include "support/modelthreadsession.h"
#include "support/synthetictracks.h"
#include "tracks/tracklibrary.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>

using TrackTriangulation::Triangle;

namespace {

QString describe(const QVector3D &p)
{
    return QStringLiteral("(%1, %2, %3)").arg(p.x()).arg(p.y()).arg(p.z());
}

QVector3D scenePoint(const GeoPoint &origin, const GeoPoint &p)
{
    const LocalPoint local = toLocalCoordinates(origin, p);
    return {local.x, local.y, local.z};
}

// The generator's GPS fixes by log time (µs): latitude, longitude, altitude.
struct Fix
{
    double latitude = qQNaN();
    double longitude = qQNaN();
    double altitude = qQNaN();
};

} // namespace

class TestTrackMapSession : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_logPath;
    SessionOptions m_options;
    std::map<double, Fix> m_fixes;
    QList<double> m_lapStarts;  // the lap beacons, µs
    double m_circuitLength = 0; // m
    ModelThreadSession m_session{3, 150};
    TrackMap *m_map = nullptr;

    // Where the generator put the car at log time `t`, between the fixes around it.
    Fix generatorPositionAt(double t) const
    {
        const auto after = m_fixes.lower_bound(t);
        if (after == m_fixes.end() || after == m_fixes.begin())
            return {};
        const auto before = std::prev(after);
        const double f = (t - before->first) / (after->first - before->first);
        const auto lerp = [f](double a, double b) {
            return a + (b - a) * f;
        };
        return {lerp(before->second.latitude, after->second.latitude),
                lerp(before->second.longitude, after->second.longitude),
                lerp(before->second.altitude, after->second.altitude)};
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerOpenLogsMetaTypes();
        registerTrackMapTypes();
        m_options.seed = 7;
        m_options.durationSeconds = 700;
        m_logPath = m_dir.filePath(QStringLiteral("session.qlo"));
        QString error;
        SessionSummary summary;
        QVERIFY2(writeSessionLog(m_logPath, m_options, &summary, &error), qPrintable(error));
        for (const LogMessage &beacon : std::as_const(summary.beacons)) {
            if (beacon.id() == SessionChannels::LapBeacon)
                m_lapStarts.append(beacon.time());
        }
        m_circuitLength = summary.circuitLengthMetres;
        Fix fix;
        SessionSimulator(m_options).run([&](const LogMessage &m) {
            if (m.id() == SessionChannels::GpsLatitude)
                fix.latitude = m.value();
            else if (m.id() == SessionChannels::GpsLongitude)
                fix.longitude = m.value();
            else if (m.id() == SessionChannels::GpsAltitude) {
                fix.altitude = m.value();
                m_fixes[m.time()] = fix;
            }
            return true;
        });
        QVERIFY(m_fixes.size() > 1000);

        // The generator's circuit in the private home's track library.
        QVERIFY(QDir().mkpath(userTracksFolder()));
        QVERIFY2(
            writeTrackFile(
                QDir(userTracksFolder()).filePath(QString::fromLatin1(TrackFileLayout::fileName)),
                Circuit::standard(), &error),
            qPrintable(error));

        m_session.start();
        m_map = new TrackMap;
        m_map->set_dataSource(m_session.presenter);

        m_session.presenter->openFile(m_logPath);
        QDeadlineTimer deadline(60000);
        do {
            m_session.exchange();
        } while ((m_map->trackSurfaceTriangles().isEmpty() ||
                  m_map->cartesianCarPathReference().isEmpty()) &&
                 !deadline.hasExpired());
        QVERIFY(m_session.presenter->logOpen());
        QCOMPARE(m_session.presenter->trackMapInformation().name,
                 QString::fromLatin1(TrackFileLayout::name));
    }

    void cleanupTestCase()
    {
        delete m_map;
        m_session.stop();
    }

    // The scene is centred on the circuit's edges, and its extents hold the whole centreline.
    void originAndExtents()
    {
        const TrackMapInformation track =
            SyntheticTracks::trackFile(Circuit::standard()).trackMapInformation;
        QCOMPARE(m_map->trackMapInformation().innerEdge, track.innerEdge);
        double longitude = 0, latitude = 0;
        const QList<GeoPoint> points = track.innerEdge + track.outerEdge;
        for (const GeoPoint &p : points) {
            longitude += p.x();
            latitude += p.z();
        }
        const GeoPoint mean(longitude / double(points.size()), 0, latitude / double(points.size()));
        const QVector3D offset = scenePoint(m_map->origin(), mean);
        QVERIFY2(std::abs(offset.x()) < 0.01f && std::abs(offset.z()) < 0.01f,
                 qPrintable(describe(offset)));

        const QVector3D smallest = m_map->smallestCartesianExtents();
        const QVector3D largest = m_map->largestCartesianExtents();
        QVERIFY(smallest.z() > largest.z());
        const QList<QVector3D> centreline =
            SyntheticTracks::sceneCentreline(Circuit::standard(), 10, m_map->origin());
        float west = FLT_MAX, east = -FLT_MAX, north = FLT_MAX, south = -FLT_MAX;
        for (const QVector3D &p : centreline) {
            west = std::min(west, p.x());
            east = std::max(east, p.x());
            north = std::min(north, p.z());
            south = std::max(south, p.z());
        }
        // Half the track's width around the centreline, and a little for the projection.
        const float margin = float(TrackFileLayout::trackWidth / 2) + 0.5f;
        QVERIFY(std::abs(smallest.x() - west) < margin && std::abs(largest.x() - east) < margin);
        QVERIFY(std::abs(largest.z() - north) < margin && std::abs(smallest.z() - south) < margin);
        QVERIFY(smallest.x() < west && largest.x() > east);
    }

    // The reference lap's car path, the whole lap in view, lies on the track surface, 2 m above
    // it.
    void referencePathOnTheSurface()
    {
        m_session.presenter->setVisibleWindowLeftAndRight(qQNaN(), qQNaN());
        m_session.exchange();
        const CartesianCarPath path = m_map->cartesianCarPathReference();
        const QList<Triangle> surface = m_map->trackSurfaceTriangles();
        QVERIFY(path.size() > 500);
        int hint = -1;
        int onTheSurface = 0;
        for (const QVector3D &p : path) {
            QVERIFY2(std::isfinite(p.x()) && std::isfinite(p.z()), qPrintable(describe(p)));
            const float ground = TrackTriangulation::surfaceHeightAt(surface, p.x(), p.z(), hint);
            QVERIFY2(std::abs(p.y() - ground - TrackMap::pathLift) < 1e-3f,
                     qPrintable(describe(p) + QStringLiteral(" over %1").arg(ground)));
            if (hint >= 0 && surface[hint].contains(p.x(), p.z()))
                ++onTheSurface;
        }
        QVERIFY2(onTheSurface == path.size(),
                 qPrintable(QStringLiteral("%1 of %2").arg(onTheSurface).arg(path.size())));
    }

    // The reference car at the cursor stands where the generator put the car at that time, to
    // within 2 m on the ground.
    void carAtTheCursor_data()
    {
        QTest::addColumn<double>("fraction"); // of the reference lap
        QTest::newRow("early in the lap") << 0.1;
        QTest::newRow("half way") << 0.5;
        QTest::newRow("late in the lap") << 0.93;
    }
    void carAtTheCursor()
    {
        QFETCH(double, fraction);
        const CarPathTemporalCoordinates xs =
            m_session.presenter->lapCarPathXValues().value(m_session.presenter->referenceLapID());
        QVERIFY(xs.size() > 100);
        const double x = xs.first() + (xs.last() - xs.first()) * fraction;
        m_session.presenter->moveCursor(x);
        m_session.exchange();
        QCOMPARE(m_session.presenter->cursorPositions().value(0), x);
        QVERIFY(m_map->carReferenceValid());
        const double time = m_session.presenter->cursorInformation().value(0).rawTime;
        const Fix fix = generatorPositionAt(time);
        QVERIFY2(std::isfinite(fix.latitude), qPrintable(QString::number(time)));
        const QVector3D truth =
            scenePoint(m_map->origin(), GeoPoint(fix.longitude, fix.altitude, fix.latitude));
        const QVector3D car = m_map->carPositionReference();
        const float ground = std::hypot(car.x() - truth.x(), car.z() - truth.z());
        QVERIFY2(ground < 2.0f, qPrintable(QStringLiteral("the car %1, the generator's %2: %3 m")
                                               .arg(describe(car), describe(truth))
                                               .arg(ground)));
        int hint = -1;
        QCOMPARE(car.y(), TrackTriangulation::surfaceHeightAt(m_map->trackSurfaceTriangles(),
                                                              car.x(), car.z(), hint));
        // Its heading is the direction it drives in: from the car towards where it is 0.2 s on.
        const Fix ahead = generatorPositionAt(time + 200'000);
        const QVector3D next =
            scenePoint(m_map->origin(), GeoPoint(ahead.longitude, ahead.altitude, ahead.latitude));
        const double heading = m_map->carHeadingReference() * M_PI / 180;
        const QVector3D direction(float(-std::sin(heading)), 0, float(-std::cos(heading)));
        QVector3D travel = next - truth;
        travel.setY(0);
        QVERIFY2(QVector3D::dotProduct(direction, travel.normalized()) > 0.95f,
                 qPrintable(describe(direction) + QLatin1Char(' ') + describe(travel)));
    }

    // An overlaid lap's car stands at the cursor where the generator put the car that far into
    // that lap: on the time axis, the lap's start is at its offset (seconds), so the car is at
    // the lap's start plus the cursor less the offset; on the distance axis, the overlaid lap's
    // car at x stands where the reference lap's car stood at x less the offset (metres), the same
    // place on the circuit. The overlay is a lap driven before the reference.
    void overlayCarAtTheCursor_data()
    {
        QTest::addColumn<SettingsPresenter::XAxisMode>("axis");
        QTest::addColumn<double>("offset");   // of the overlaid lap, s or m
        QTest::addColumn<double>("fraction"); // of the reference lap
        QTest::newRow("time") << SettingsPresenter::Time << 0.0 << 0.4;
        QTest::newRow("time, lap offset") << SettingsPresenter::Time << 2.5 << 0.6;
        QTest::newRow("distance") << SettingsPresenter::Distance << 0.0 << 0.4;
        QTest::newRow("distance, lap offset") << SettingsPresenter::Distance << 120.0 << 0.6;
    }
    void overlayCarAtTheCursor()
    {
        QFETCH(SettingsPresenter::XAxisMode, axis);
        QFETCH(double, offset);
        QFETCH(double, fraction);
        QVERIFY2(m_lapStarts.size() >= 4, qPrintable(QString::number(m_lapStarts.size())));
        const LapIdentifier reference{m_logPath, 3};
        const LapIdentifier overlay{m_logPath, 1};
        LogsDataModel *model = m_session.model;
        m_session.worker.call([=] {
            model->changeLapReference(reference);
            model->changeLapSelection(overlay, 1);
            model->switchXAxisMode(axis);
            model->changeLapOffset(overlay, offset);
        });
        const auto restore = qScopeGuard([=, this] {
            const LapIdentifier first{m_logPath, 1};
            m_session.worker.call([=] {
                model->changeLapOffset(overlay, 0);
                model->changeLapSelection(overlay, 0);
                model->changeLapReference(first);
                model->switchXAxisMode(SettingsPresenter::Time);
            });
            m_session.exchange();
        });
        m_session.exchange();
        QCOMPARE(m_session.presenter->referenceLapID(), reference);
        QCOMPARE(m_session.presenter->lapIdOfSection(1), overlay);

        // The reference lap starts at x 0 on either axis.
        const double lapLength =
            axis == SettingsPresenter::Time
                ? m_lapStarts[reference.lapIndex] - m_lapStarts[reference.lapIndex - 1]
                : m_circuitLength;
        const double x = lapLength * fraction;
        m_session.presenter->moveCursor(x);
        m_session.exchange();
        QCOMPARE(m_session.presenter->cursorPositions().value(0), x);
        QVERIFY(m_map->carReferenceValid());
        QVERIFY(m_map->carMarker1Valid());
        QVector3D truth;
        if (axis == SettingsPresenter::Time) {
            const Fix fix =
                generatorPositionAt(m_lapStarts[overlay.lapIndex - 1] + x - offset * 1e6);
            QVERIFY(std::isfinite(fix.latitude));
            truth =
                scenePoint(m_map->origin(), GeoPoint(fix.longitude, fix.altitude, fix.latitude));
        } else {
            m_session.presenter->moveCursor(x - offset);
            m_session.exchange();
            QVERIFY(m_map->carReferenceValid());
            truth = m_map->carPositionReference();
            m_session.presenter->moveCursor(x);
            m_session.exchange();
        }
        const QVector3D car = m_map->carPositionMarker1();
        const float ground = std::hypot(car.x() - truth.x(), car.z() - truth.z());
        QVERIFY2(ground < 3.0f, qPrintable(QStringLiteral("the overlay car %1, expected %2: %3 m")
                                               .arg(describe(car), describe(truth))
                                               .arg(ground)));

        // The overlaid lap's ribbon is the run of that lap in the window around the cursor: the
        // car stands on it, and it is as long as the window (metres), or ends where the
        // generator's car was at the window's ends (time), give or take a fix at either end.
        const double halfWindow = axis == SettingsPresenter::Time ? 3e6 : 150.0;
        m_session.presenter->setVisibleWindowLeftAndRight(x - halfWindow, x + halfWindow);
        // The presenter sends windows at most once per throttle period; its timer runs here.
        QTRY_VERIFY(!m_session.presenter->dataIntervalThrottleActive());
        m_session.exchange();
        const CartesianCarPath ribbon = m_map->cartesianCarPathMarker1();
        QVERIFY2(ribbon.size() > 10, qPrintable(QString::number(ribbon.size())));
        const auto flat = [](const QVector3D &p) {
            return QVector3D(p.x(), 0, p.z());
        };
        float nearest = FLT_MAX, length = 0;
        for (qsizetype i = 1; i < ribbon.size(); ++i) {
            const QVector3D a = flat(ribbon[i - 1]), b = flat(ribbon[i]);
            length += (b - a).length();
            nearest = std::min(nearest, flat(car).distanceToLine(a, (b - a).normalized()));
        }
        QVERIFY2(nearest < 1.0f, qPrintable(QString::number(nearest)));
        // A fix every 0.1 s, at most 80 m/s.
        const float fixStep = 8.0f;
        if (axis == SettingsPresenter::Time) {
            const double start = m_lapStarts[overlay.lapIndex - 1] - offset * 1e6;
            for (const auto &[end, t] : {std::pair{ribbon.first(), start + x - halfWindow},
                                         std::pair{ribbon.last(), start + x + halfWindow}}) {
                const Fix fix = generatorPositionAt(t);
                const QVector3D there = scenePoint(
                    m_map->origin(), GeoPoint(fix.longitude, fix.altitude, fix.latitude));
                const float off = (flat(end) - flat(there)).length();
                QVERIFY2(off < fixStep, qPrintable(QStringLiteral("the ribbon ends at %1, the "
                                                                  "generator's car was at %2")
                                                       .arg(describe(end), describe(there))));
            }
        } else {
            QVERIFY2(length > 2 * halfWindow - 1 && length < 2 * halfWindow + 2 * fixStep,
                     qPrintable(QString::number(length)));
        }
    }

    // Closing the log takes its track, its lap's ribbon and its car off the map: the pane shows
    // nothing of a log that is no longer open. Last, as it closes the session.
    void closingTheLogClearsTheMap()
    {
        m_session.presenter->setVisibleWindowLeftAndRight(qQNaN(), qQNaN());
        m_session.exchange();
        QVERIFY(!m_map->cartesianCarPathReference().isEmpty());
        m_session.presenter->closeFile();
        QDeadlineTimer deadline(20000);
        do {
            m_session.exchange();
        } while (m_session.presenter->logOpen() && !deadline.hasExpired());
        QVERIFY(!m_session.presenter->logOpen());
        QVERIFY2(m_map->trackSurfaceTriangles().isEmpty(),
                 qPrintable(QString::number(m_map->trackSurfaceTriangles().size())));
        QVERIFY2(m_map->cartesianCarPathReference().isEmpty(),
                 qPrintable(QString::number(m_map->cartesianCarPathReference().size())));
        QVERIFY(!m_map->carReferenceValid());
    }
};

QTEST_MAIN(TestTrackMapSession)
#include "tst_trackmapsession.moc"
