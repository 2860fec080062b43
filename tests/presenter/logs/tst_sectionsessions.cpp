#include "logs/logsdatapresenter.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"
#include "sessiongen/circuit.h"
#include "sessiongen/devicelogwriter.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"
#include "sessiongen/trackfilewriter.h"
#include "tracks/tracklibrary.h"

#include "support/lapstarts.h"
#include "support/modelthreadsession.h"
#include "support/sessionwithoutbeacons.h"
#include "support/testfiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

const QString circuitName = QString::fromLatin1(TrackFileLayout::name);

// A small track near the circuit whose start line the car never crosses: chosen, it gives the
// session no laps.
QByteArray clubLoop(const Circuit &circuit)
{
    double latitude, longitude;
    circuit.toGeodetic(200, 500, latitude, longitude);
    return QStringLiteral(R"({"type": "FeatureCollection", "name": "Club Loop",
          "header": {"default": false},
          "features": [
            {"properties": {"name": "trackouter"}, "geometry": {"type": "LineString",
             "coordinates": [[%1, %2], [%1, %2]]}},
            {"properties": {"name": "start"}, "geometry": {"type": "LineString",
             "coordinates": [[%1, %2], [%1, %2]]}}]})")
        .arg(longitude, 0, 'g', 17)
        .arg(latitude, 0, 'g', 17)
        .toUtf8();
}

// Crossings are interpolated between GPS fixes with a little noise: a lap from the track may
// differ from the driven one by this much (µs).
constexpr double lapTolerance = 20'000;

bool isUnknown(const CarPathCoordinate &c)
{
    return std::isnan(c.latitude) && std::isnan(c.longitude) && std::isnan(c.altitude) &&
           std::isnan(c.heading);
}

} // namespace

// The sections of the lap comparison and the track, mode and speed channel in use, as an
// engineer meets them with two generated sessions open: the logs presenter on the test thread
// over the open-logs model with the real lap aggregators on a worker thread. The laps come from
// the track's lines only, so the track chosen decides them.
class TestSectionSessions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_paths[2];
    SessionSummary m_sessions[2];
    ModelThreadSession m_session{3, 150};

    LogsDataPresenter *presenter() const { return m_session.presenter; }

    // The log's lap starts agree with the laps the generator drove, out-lap and in-lap around
    // them.
    void checkLapsOf(int log, const RaceMilestoneList &milestones)
    {
        const QList<const RaceMilestoneInformation *> laps = lapStarts(milestones);
        const QList<double> &driven = m_sessions[log].lapTimesSeconds;
        QCOMPARE(laps.size(), driven.size() + 2);
        for (qsizetype k = 0; k < driven.size(); ++k) {
            const double found = laps[k + 1]->endTime - laps[k + 1]->startTime;
            QVERIFY2(std::abs(found - driven[k] * 1e6) < lapTolerance,
                     qPrintable(QStringLiteral("log %1 lap %2: %3 µs, driven %4 s")
                                    .arg(log)
                                    .arg(k + 1)
                                    .arg(found)
                                    .arg(driven[k])));
        }
    }

    void select(const LapIdentifier &lap, int marker)
    {
        m_session.callModel("changeLapSelection", Q_ARG(LapIdentifier, lap), Q_ARG(int, marker));
    }

    // Every displayed section names a lap that its log lists, and the section's car path is
    // that lap's.
    void checkSectionsStand()
    {
        const QMap<int, LapIdentifier> sections = presenter()->sectionLaps();
        QVERIFY(sections.contains(0));
        QCOMPARE(sections.value(0), presenter()->referenceLapID());
        QCOMPARE(presenter()->sectionCount(), int(sections.size()));
        QVERIFY(sections.contains(presenter()->selectedSection()));
        for (auto it = sections.cbegin(); it != sections.cend(); ++it) {
            QVERIFY2(!presenter()->lapCarPathCoordinates().value(*it).isEmpty(),
                     qPrintable(QStringLiteral("no car path for section %1").arg(it.key())));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerOpenLogsMetaTypes();
        for (int i = 0; i < 2; ++i) {
            m_paths[i] = m_dir.filePath(QStringLiteral("session%1.qlo").arg(i));
            QVERIFY(writeSessionWithoutBeacons(m_paths[i], 41 + i, &m_sessions[i]));
            QVERIFY2(m_sessions[i].lapTimesSeconds.size() >= 2,
                     qPrintable(QString::number(m_sessions[i].lapTimesSeconds.size())));
        }
        QVERIFY(QDir().mkpath(userTracksFolder()));
        QString error;
        QVERIFY2(
            writeTrackFile(
                QDir(userTracksFolder()).filePath(QString::fromLatin1(TrackFileLayout::fileName)),
                Circuit::standard(), &error),
            qPrintable(error));
        QVERIFY(TestFiles::writeFile(QDir(userTracksFolder()).filePath("club.geojson"),
                                     clubLoop(Circuit::standard())));
        invalidateAvailableTrackFiles();

        m_session.start();
        m_session.callModel("switchCircuitSpeedChannel",
                            Q_ARG(TorvakId::Raw, TorvakId::Raw(SessionChannels::DriveSpeed)));
        presenter()->set_normalFidelityIds({TorvakId(SessionChannels::DriveSpeed)});
        for (const QString &path : m_paths) {
            presenter()->openFile(path);
            m_session.exchange();
        }
        QVERIFY(presenter()->logOpen());
    }

    void cleanupTestCase()
    {
        if (m_session.model)
            m_session.stop();
    }

    // With the track already in the library when the logs open, every open log's laps reach
    // the lap matrix and the split times, the second log's as well as the reference log's.
    void lapsOfEveryOpenLog()
    {
        checkLapsOf(0, presenter()->raceMilestones());
        for (int log = 0; log < 2; ++log)
            checkLapsOf(log, presenter()->fileRaceMilestones(m_paths[log]));
    }

    // The settings view lists the tracks near the reference log, the circuit chosen. Another
    // track picked there is drawn and gives its laps (none: the car never crosses its line);
    // the circuit picked again gives the driven laps back. Neither leaves a section on a lap the
    // log no longer has.
    void pickAnotherTrack()
    {
        QCOMPARE(presenter()->trackMapShortList(), (QStringList{"Club Loop", circuitName}));
        QCOMPARE(presenter()->trackMapShortListIndex(), 1);
        QCOMPARE(presenter()->trackMapInformation().name, circuitName);
        select({m_paths[1], 2}, 1);
        QCOMPARE(presenter()->sectionCount(), 2);

        presenter()->set_trackMapShortListIndex(0);
        m_session.exchange();
        QCOMPARE(presenter()->trackMapInformation().name, QStringLiteral("Club Loop"));
        QCOMPARE(presenter()->trackMapShortListIndex(), 0);
        QVERIFY(lapStarts(presenter()->raceMilestones()).isEmpty());
        QVERIFY(lapStarts(presenter()->fileRaceMilestones(m_paths[0])).isEmpty());
        // The other log keeps its own track and laps.
        checkLapsOf(1, presenter()->fileRaceMilestones(m_paths[1]));
        checkSectionsStand();
        QCOMPARE(presenter()->referenceLapID().path, m_paths[0]);

        presenter()->set_trackMapShortListIndex(1);
        m_session.exchange();
        QCOMPARE(presenter()->trackMapInformation().name, circuitName);
        QCOMPARE(presenter()->trackMapShortListIndex(), 1);
        checkLapsOf(0, presenter()->raceMilestones());
        checkLapsOf(0, presenter()->fileRaceMilestones(m_paths[0]));
        checkSectionsStand();
    }

    // The overlays of the second log, one of them selected: closing that log leaves the
    // reference alone, selected, with nothing of the closed laps in the other sections.
    void closeTheLogOfTheOverlays()
    {
        select({m_paths[1], 2}, 1);
        select({m_paths[1], 3}, 2);
        QCOMPARE(presenter()->sectionLaps().keys(), (QList<int>{0, 1, 2}));
        presenter()->selectSection(2);
        QCOMPARE(presenter()->selectedSection(), 2);
        presenter()->moveCursor((presenter()->leftXBoundary() + presenter()->rightXBoundary()) / 2);
        m_session.exchange();
        QVERIFY(!isUnknown(presenter()->sectionCarPositionsAtCursors().at(2).first()));

        m_session.callModel("closeFile", Q_ARG(QString, m_paths[1]));
        QCOMPARE(presenter()->sectionLaps().keys(), QList<int>{0});
        QCOMPARE(presenter()->selectedSection(), 0);
        QCOMPARE(presenter()->lapIdOfSection(2), LapIdentifier());
        QVERIFY(presenter()->secondOverlayFileName().isEmpty());
        QVERIFY(presenter()->firstOverlayFileName().isEmpty());
        const QList<QList<CarPathCoordinate>> positions =
            presenter()->sectionCarPositionsAtCursors();
        QCOMPARE(positions.size(), 3);
        QVERIFY(!isUnknown(positions.at(0).first()));
        QVERIFY(isUnknown(positions.at(1).first()));
        QVERIFY(isUnknown(positions.at(2).first()));
        checkSectionsStand();

        // Opened again, the log comes back with its laps but none of them overlaid.
        presenter()->openFile(m_paths[1]);
        m_session.exchange();
        QCOMPARE(presenter()->sectionLaps().keys(), QList<int>{0});
        checkLapsOf(1, presenter()->fileRaceMilestones(m_paths[1]));
    }

    // The reference moved to the second log, a lap of the first overlaid and selected: closing
    // the reference's log gives the reference back to the first log, on whose track and laps
    // the race analysis and the track map then stand.
    void closeTheLogOfTheReference()
    {
        m_session.callModel("changeLapReference",
                            Q_ARG(LapIdentifier, (LapIdentifier{m_paths[1], 1})));
        select({m_paths[0], 3}, 1);
        presenter()->selectSection(1);
        QCOMPARE(presenter()->referenceFileName(), QStringLiteral("session1.qlo"));
        checkLapsOf(1, presenter()->raceMilestones());

        m_session.callModel("closeFile", Q_ARG(QString, m_paths[1]));
        QCOMPARE(presenter()->referenceFileName(), QStringLiteral("session0.qlo"));
        QCOMPARE(presenter()->referenceLapID().path, m_paths[0]);
        QCOMPARE(presenter()->lapIdOfSection(1), (LapIdentifier{m_paths[0], 3}));
        QCOMPARE(presenter()->selectedSection(), 1);
        checkSectionsStand();
        checkLapsOf(0, presenter()->raceMilestones());
        QCOMPARE(presenter()->trackMapInformation().name, circuitName);
        QVERIFY(!presenter()->referenceCarPath().isEmpty());
        presenter()->openFile(m_paths[1]);
        m_session.exchange();
    }

    // The analysis mode changes only when the model says so, and back in the automatic mode the
    // laps and sections are those of before.
    void switchModes()
    {
        const QMap<int, LapIdentifier> sections = presenter()->sectionLaps();
        QCOMPARE(presenter()->circuitOrDragMode(), LogsDataModel::AutoCircuit);
        presenter()->switchCircuitOrDragMode(LogsDataModel::ForcedCircuit);
        QCOMPARE(presenter()->circuitOrDragMode(), LogsDataModel::AutoCircuit);
        m_session.exchange();
        QCOMPARE(presenter()->circuitOrDragMode(), LogsDataModel::ForcedCircuit);
        checkLapsOf(0, presenter()->raceMilestones());
        presenter()->switchCircuitOrDragMode(LogsDataModel::AutoNone);
        m_session.exchange();
        QCOMPARE(presenter()->circuitOrDragMode(), LogsDataModel::AutoCircuit);
        QCOMPARE(presenter()->sectionLaps(), sections);
        checkLapsOf(0, presenter()->raceMilestones());
        checkSectionsStand();
    }

    // On the distance axis another speed channel gives the same laps, the axis stays distance,
    // and every section still shows its car path in the window.
    void speedChannelOnTheDistanceAxis()
    {
        select({m_paths[1], 2}, 2);
        const QMap<int, LapIdentifier> sections = presenter()->sectionLaps();
        m_session.callModel("switchXAxisMode",
                            Q_ARG(SettingsPresenter::XAxisMode, SettingsPresenter::Distance));
        QVERIFY(presenter()->isDistanceMode());
        m_session.callModel("switchCircuitSpeedChannel",
                            Q_ARG(TorvakId::Raw, TorvakId::Raw(SessionChannels::GpsSpeed)));
        QVERIFY(presenter()->isDistanceMode());
        QCOMPARE(presenter()->xAxisTitle(), QStringLiteral("Distance (m)"));
        QCOMPARE(presenter()->sectionLaps(), sections);
        checkLapsOf(0, presenter()->raceMilestones());
        checkSectionsStand();
        presenter()->setVisibleWindowLeftAndRight(qQNaN(), qQNaN());
        m_session.exchange();
        for (int section : sections.keys())
            QVERIFY2(!presenter()->sectionCarPathInWindow(section).isEmpty(),
                     qPrintable(QStringLiteral("section %1").arg(section)));
        m_session.callModel("switchXAxisMode",
                            Q_ARG(SettingsPresenter::XAxisMode, SettingsPresenter::Time));
        QVERIFY(!presenter()->isDistanceMode());
    }
};

QTEST_GUILESS_MAIN(TestSectionSessions)
#include "tst_sectionsessions.moc"
