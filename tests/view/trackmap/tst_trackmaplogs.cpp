// The track map with more than one log open, end to end: the open-logs model with the real lap
// aggregators on a model worker thread, the logs presenter and the track map item, on generated
// sessions. The map shows the reference log's track and candidates, whichever log opened,
// closed or reported last: a second log driven without GPS, or at another circuit, leaves them
// alone until one of its laps becomes the reference. A track the engineer picked for a log
// stays picked when another lap of the log becomes the reference.

#include "trackmap/trackmap.h"

#include "logs/logsdatapresenter.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"
#include "sessiongen/circuit.h"
#include "sessiongen/devicelogwriter.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"
#include "sessiongen/sessionwriter.h"
#include "sessiongen/trackfilewriter.h"
#include "support/modelworker.h"
#include "support/synthetictracks.h"
#include "tracks/tracklibrary.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>

namespace {

// The logs the cases open. Home and Again are driven at the generator's circuit, Blind there
// too but without a GPS receiver, Away at an oval far from it, Unmapped at an oval that the
// track library does not know.
enum Log { Home, Again, Blind, Away, Unmapped, LogCount };

const char *const ovalName = "Quintrel Oval";
// Another layout on the generator's circuit, not its default.
const char *const clubName = "Quintrel Club";

Circuit awayCircuit()
{
    return SyntheticTracks::oval(47.2, 8.5);
}

Circuit circuitOf(int log)
{
    if (log == Unmapped)
        return SyntheticTracks::oval(-33.9, 151.2);
    return log == Away ? awayCircuit() : Circuit::standard();
}

QString trackNameOf(int log)
{
    if (log == Blind || log == Unmapped)
        return {};
    return QString::fromLatin1(log == Away ? ovalName : TrackFileLayout::name);
}

bool isGps(quint32 id)
{
    using namespace SessionChannels;
    return id == GpsLatitude || id == GpsLongitude || id == GpsAltitude || id == GpsHeading ||
           id == GpsSpeed;
}

// A session at `circuit`; without `gps`, the log has neither the GPS channels nor their samples.
bool writeSession(const QString &path, quint64 seed, const Circuit &circuit, bool gps)
{
    SessionOptions options;
    options.seed = seed;
    options.durationSeconds = 600;
    options.baseRateHz = 20;
    const SessionSimulator simulator(options, circuit);
    QList<LogChannelDescription> channels;
    for (const LogChannelDescription &channel : simulator.channels()) {
        if (gps || !isGps(channel.id))
            channels.append(channel);
    }
    const quint64 start =
        quint64(QDateTime(QDate(2026, 6, 6), QTime(10, 0), Qt::UTC).toSecsSinceEpoch());
    DeviceLogWriter writer;
    if (!writer.open(path, DeviceLogWriter::makeHeader(QFileInfo(path).fileName(),
                                                       QStringLiteral("Session"), start, channels)))
        return false;
    const SessionSummary summary = simulator.run([&](const LogMessage &m) {
        if (!gps && isGps(m.id()))
            return true;
        return writer.append(m);
    });
    return writer.finish() && summary.laps >= 2;
}

} // namespace

class TestTrackMapLogs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_paths[LogCount];
    ModelWorker m_worker;
    LVChannelManager *m_channels = nullptr;
    LogsDataModel *m_model = nullptr;
    LogsDataPresenter *m_presenter = nullptr;
    TrackMap *m_map = nullptr;
    QList<LogFileSummary> m_summaries;

    // Lets the model run what was queued for it, then delivers its answers here; a few times,
    // for the requests the answers set off.
    void exchange()
    {
        for (int round = 0; round < 3; ++round) {
            m_worker.runEventsFor(150);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        }
    }

    bool exchangeUntil(const std::function<bool()> &done)
    {
        QDeadlineTimer deadline(60000);
        do {
            exchange();
        } while (!done() && !deadline.hasExpired());
        exchange();
        return done();
    }

    template <typename... Args> void callModel(const char *slot, Args... args)
    {
        QVERIFY(QMetaObject::invokeMethod(m_model, slot, Qt::QueuedConnection, args...));
        exchange();
    }

    bool isOpen(int log) const
    {
        for (const LogFileSummary &summary : m_summaries) {
            if (summary.id.path == m_paths[log])
                return summary.laps.size() > 1;
        }
        return false;
    }

    void open(int log)
    {
        m_presenter->openFile(m_paths[log]);
        QVERIFY2(exchangeUntil([&] { return isOpen(log); }), qPrintable(m_paths[log]));
    }

    // The map, the presenter's track and its candidate list are those of `log`, and the
    // reference lap's path is drawn on that track.
    void checkMapShows(int log)
    {
        QCOMPARE(m_presenter->referenceLapID().path, m_paths[log]);
        QCOMPARE(m_presenter->trackMapInformation().name, trackNameOf(log));
        QCOMPARE(m_map->trackMapInformation().name, trackNameOf(log));
        if (trackNameOf(log).isEmpty()) {
            QVERIFY(m_presenter->trackMapShortList().isEmpty());
            QVERIFY(m_map->trackSurfaceTriangles().isEmpty());
            if (log == Blind)
                return;
        } else {
            QCOMPARE(m_presenter->trackMapShortList().value(m_presenter->trackMapShortListIndex()),
                     trackNameOf(log));
            const TrackMapInformation track =
                SyntheticTracks::trackFile(circuitOf(log)).trackMapInformation;
            QCOMPARE(m_map->trackMapInformation().innerEdge, track.innerEdge);
            QVERIFY(!m_map->trackSurfaceTriangles().isEmpty());
        }
        m_presenter->setVisibleWindowLeftAndRight(qQNaN(), qQNaN());
        exchange();
        const CartesianCarPath path = m_map->cartesianCarPathReference();
        // A fix every half second, over a lap of the oval too.
        QVERIFY2(path.size() > 40, qPrintable(QString::number(path.size())));
        for (const QVector3D &p : path)
            QVERIFY2(std::isfinite(p.x()) && std::isfinite(p.z()),
                     qPrintable(QStringLiteral("(%1, %2)").arg(p.x()).arg(p.z())));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_worker.start();
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerOpenLogsMetaTypes();
        registerTrackMapTypes();
        for (int log = 0; log < LogCount; ++log) {
            m_paths[log] = m_dir.filePath(QStringLiteral("session%1.qlo").arg(log));
            QVERIFY2(writeSession(m_paths[log], 7 + log, circuitOf(log), log != Blind),
                     qPrintable(m_paths[log]));
        }

        // Both circuits in the private home's track library, each the default where it lies.
        QVERIFY(QDir().mkpath(userTracksFolder()));
        const QDir tracks(userTracksFolder());
        QString error;
        QVERIFY2(writeTrackFile(tracks.filePath(QString::fromLatin1(TrackFileLayout::fileName)),
                                Circuit::standard(), &error),
                 qPrintable(error));
        QFile oval(tracks.filePath(QStringLiteral("quintrel-oval.geojson")));
        QVERIFY(oval.open(QIODevice::WriteOnly));
        QByteArray document = trackFileDocument(awayCircuit());
        document.replace(TrackFileLayout::name, ovalName);
        QCOMPARE(oval.write(document), document.size());
        oval.close();
        QFile club(tracks.filePath(QStringLiteral("quintrel-club.geojson")));
        QVERIFY(club.open(QIODevice::WriteOnly));
        document = trackFileDocument(Circuit::standard());
        document.replace(TrackFileLayout::name, clubName);
        document.replace("\"default\":true", "\"default\":false");
        QCOMPARE(club.write(document), document.size());
        club.close();

        m_channels = new LVChannelManager;
        m_model = new LogsDataModel(nullptr, m_channels, nullptr);
        m_presenter = new LogsDataPresenter(nullptr, m_model, nullptr);
        // The open logs as the model lists them, delivered with the presenter's deliveries.
        connect(m_model, &LogsDataModel::fileSummariesChanged, this,
                [this](const QList<LogFileSummary> &summaries) { m_summaries = summaries; });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        m_model->moveToThread(&m_worker);
        m_map = new TrackMap;
        m_map->set_dataSource(m_presenter);
    }

    void cleanupTestCase()
    {
        delete m_map;
        m_worker.call([this] {
            delete m_model;
            delete m_channels;
        });
        m_worker.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        delete m_presenter;
    }

    void cleanup()
    {
        m_presenter->closeFile();
        QVERIFY(exchangeUntil([&] { return !m_presenter->logOpen(); }));
    }

    // A log opened beside the reference log, whatever it has of a track, leaves the map on the
    // reference log's track; the reference is the log opened first.
    void secondLogKeepsTheReferenceTrack_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("then a log without GPS") << int(Home) << int(Blind);
        QTest::newRow("then a log of another track") << int(Home) << int(Away);
        QTest::newRow("then a log of the same track") << int(Home) << int(Again);
        QTest::newRow("another track, then this one") << int(Away) << int(Home);
        QTest::newRow("no GPS, then a log with a track") << int(Blind) << int(Home);
        QTest::newRow("an unknown track, then this one") << int(Unmapped) << int(Home);
        QTest::newRow("then a log of an unknown track") << int(Home) << int(Unmapped);
    }
    void secondLogKeepsTheReferenceTrack()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        open(first);
        checkMapShows(first);
        open(second);
        checkMapShows(first);
        // Asking every log to choose its track again changes nothing shown.
        callModel("refreshAvailableTracks");
        checkMapShows(first);
    }

    // A lap of the other log made the reference brings that log's track and candidates onto
    // the map, whether the lap was overlaid before or not; making a lap of the first log the
    // reference again brings its track back.
    void referenceMovedToTheOtherLog_data()
    {
        QTest::addColumn<int>("other");
        QTest::addColumn<bool>("overlaidFirst");
        QTest::newRow("another track") << int(Away) << false;
        QTest::newRow("another track, its lap overlaid") << int(Away) << true;
        QTest::newRow("no GPS") << int(Blind) << false;
        QTest::newRow("no GPS, its lap overlaid") << int(Blind) << true;
        QTest::newRow("an unknown track") << int(Unmapped) << false;
        QTest::newRow("an unknown track, its lap overlaid") << int(Unmapped) << true;
    }
    void referenceMovedToTheOtherLog()
    {
        QFETCH(int, other);
        QFETCH(bool, overlaidFirst);
        open(Home);
        open(other);
        const LapIdentifier lap{m_paths[other], 2};
        if (overlaidFirst) {
            callModel("changeLapSelection", Q_ARG(LapIdentifier, lap), Q_ARG(int, 1));
            QCOMPARE(m_presenter->lapIdOfSection(1), lap);
            checkMapShows(Home);
        }
        callModel("changeLapReference", Q_ARG(LapIdentifier, lap));
        QCOMPARE(m_presenter->referenceLapID(), lap);
        checkMapShows(other);

        callModel("changeLapReference", Q_ARG(LapIdentifier, (LapIdentifier{m_paths[Home], 1})));
        checkMapShows(Home);
    }

    // Closing the log that is not the reference leaves the map as it is; closing the reference
    // log hands the map to the log left open.
    void closingOneOfTwoLogs_data()
    {
        QTest::addColumn<int>("other");
        QTest::addColumn<bool>("overlaidFirst");
        QTest::newRow("another track") << int(Away) << false;
        QTest::newRow("another track, its lap overlaid") << int(Away) << true;
        QTest::newRow("the same track, its lap overlaid") << int(Again) << true;
        QTest::newRow("an unknown track") << int(Unmapped) << false;
    }
    void closingOneOfTwoLogs()
    {
        QFETCH(int, other);
        QFETCH(bool, overlaidFirst);
        open(Home);
        open(other);
        // The lap that becomes the reference when the first log closes.
        const LapIdentifier lap{m_paths[other], 1};
        if (overlaidFirst)
            callModel("changeLapSelection", Q_ARG(LapIdentifier, lap), Q_ARG(int, 1));
        callModel("closeFile", Q_ARG(QString, m_paths[Home]));
        QVERIFY(exchangeUntil([&] { return !isOpen(Home); }));
        QCOMPARE(m_presenter->referenceLapID(), lap);
        checkMapShows(other);

        open(Home);
        callModel("closeFile", Q_ARG(QString, m_paths[Home]));
        QVERIFY(exchangeUntil([&] { return !isOpen(Home); }));
        checkMapShows(other);
    }

    // The layout the engineer picked for the log stays on the map when another lap of the log
    // becomes the reference, overlaid before or not.
    void pickedTrackKeptForAnotherLap_data()
    {
        QTest::addColumn<bool>("overlaidFirst");
        QTest::newRow("a lap not shown") << false;
        QTest::newRow("an overlaid lap") << true;
    }
    void pickedTrackKeptForAnotherLap()
    {
        QFETCH(bool, overlaidFirst);
        open(Home);
        const QString club = QString::fromLatin1(clubName);
        const int picked = int(m_presenter->trackMapShortList().indexOf(club));
        QVERIFY(picked >= 0);
        QVERIFY(picked != m_presenter->trackMapShortListIndex());
        m_presenter->set_trackMapShortListIndex(picked);
        exchange();
        QCOMPARE(m_presenter->trackMapInformation().name, club);

        const LapIdentifier lap{m_paths[Home], 2};
        if (overlaidFirst)
            callModel("changeLapSelection", Q_ARG(LapIdentifier, lap), Q_ARG(int, 1));
        callModel("changeLapReference", Q_ARG(LapIdentifier, lap));
        QCOMPARE(m_presenter->referenceLapID(), lap);
        QCOMPARE(m_presenter->trackMapShortListIndex(), picked);
        QCOMPARE(m_presenter->trackMapInformation().name, club);
        QCOMPARE(m_map->trackMapInformation().name, club);
    }

    // A lap of another log driven at the same circuit, overlaid: its path and its car at the
    // cursor are on the reference log's track.
    void overlayOfAnotherLog()
    {
        open(Home);
        open(Again);
        const LapIdentifier lap{m_paths[Again], 2};
        callModel("changeLapSelection", Q_ARG(LapIdentifier, lap), Q_ARG(int, 1));
        checkMapShows(Home);
        const CartesianCarPath overlay = m_map->cartesianCarPathMarker1();
        QVERIFY(overlay.size() > 100);
        const QList<TrackTriangulation::Triangle> surface = m_map->trackSurfaceTriangles();
        int hint = -1;
        for (const QVector3D &p : overlay) {
            const float ground = TrackTriangulation::surfaceHeightAt(surface, p.x(), p.z(), hint);
            QVERIFY2(std::abs(p.y() - ground - TrackMap::pathLift) < 1e-3f,
                     qPrintable(QStringLiteral("(%1, %2, %3) over %4")
                                    .arg(p.x())
                                    .arg(p.y())
                                    .arg(p.z())
                                    .arg(ground)));
        }
        const CarPathTemporalCoordinates xs =
            m_presenter->lapCarPathXValues().value(m_presenter->referenceLapID());
        QVERIFY(xs.size() > 100);
        m_presenter->moveCursor(xs.first() + (xs.last() - xs.first()) / 2);
        exchange();
        QVERIFY(m_map->carReferenceValid());
        QVERIFY(m_map->carMarker1Valid());
        // Both cars on the circuit's surface.
        for (const QVector3D &car : {m_map->carPositionReference(), m_map->carPositionMarker1()}) {
            int fresh = -1;
            QVERIFY(std::isfinite(
                TrackTriangulation::surfaceHeightAt(surface, car.x(), car.z(), fresh)));
        }
    }
};

QTEST_MAIN(TestTrackMapLogs)
#include "tst_trackmaplogs.moc"
