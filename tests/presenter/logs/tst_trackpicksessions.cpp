#include "logs/logsdatapresenter.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"
#include "sessiongen/circuit.h"
#include "sessiongen/devicelogwriter.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"
#include "sessiongen/trackfilewriter.h"
#include "tracks/tracklibrary.h"

#include "support/lapstarts.h"
#include "support/modelthreadsession.h"
#include "support/synthetictracks.h"
#include "support/testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString circuitName = QString::fromLatin1(TrackFileLayout::name);

// A small track whose start line is a point at (longitude, latitude): no lap crosses it.
QByteArray pointTrack(const QString &name, double longitude, double latitude)
{
    return QStringLiteral(R"({"type": "FeatureCollection", "name": "%1",
          "header": {"default": false},
          "features": [
            {"properties": {"name": "trackouter"}, "geometry": {"type": "LineString",
             "coordinates": [[%2, %3], [%2, %3]]}},
            {"properties": {"name": "start"}, "geometry": {"type": "LineString",
             "coordinates": [[%2, %3], [%2, %3]]}}]})")
        .arg(name)
        .arg(longitude, 0, 'g', 17)
        .arg(latitude, 0, 'g', 17)
        .toUtf8();
}

// The place `east` and `north` metres from the circuit's origin, as (longitude, latitude).
std::pair<double, double> near(const Circuit &circuit, double east, double north)
{
    double latitude, longitude;
    circuit.toGeodetic(east, north, latitude, longitude);
    return {longitude, latitude};
}

// A simulated session driven on `circuit`, written as a device log.
bool writeSessionOn(const QString &path, const Circuit &circuit, const SessionOptions &options)
{
    const SessionSimulator simulator(options, circuit);
    DeviceLogWriter writer;
    if (!writer.open(path, DeviceLogWriter::makeHeader(QFileInfo(path).fileName(), QString(), 0,
                                                       simulator.channels())))
        return false;
    bool ok = true;
    simulator.run([&](const LogMessage &m) { return ok = writer.append(m); });
    return writer.finish() && ok;
}

// The lap times of a log's milestones in whole microseconds, in lap order: the same laps placed
// at another offset differ in the last bits of their durations.
QList<qint64> lapTimes(const RaceMilestoneList &milestones)
{
    QList<qint64> times;
    for (const RaceMilestoneInformation *lap : lapStarts(milestones))
        times.append(qRound64(lap->duration));
    return times;
}

} // namespace

// Picking a track among the candidates the track map offers, as a user does it over the real
// open-logs model on a worker thread: two logs driven on different circuits, each with two
// candidate tracks in the library. The list offered and the pick must concern the same log.
class TestTrackPickSessions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_defaults;
    QTemporaryDir m_dir;
    QString m_circuitLog;
    QString m_ovalLog;
    ModelThreadSession m_session{2};
    const Circuit m_circuit = Circuit::standard();
    const Circuit m_oval = SyntheticTracks::oval(-37.85, 144.97);

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Torvak"));
        QCoreApplication::setApplicationName(QStringLiteral("Quintrel"));
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerOpenLogsMetaTypes();

        QString error;
        QVERIFY2(writeTrackFile(m_defaults.filePath(QStringLiteral("circuit.geojson")), m_circuit,
                                &error),
                 qPrintable(error));
        const auto [clubLongitude, clubLatitude] = near(m_circuit, 200, 500);
        QVERIFY(TestFiles::writeFile(m_defaults.filePath(QStringLiteral("club.geojson")),
                                     pointTrack("Club Loop", clubLongitude, clubLatitude)));
        QVERIFY(TestFiles::writeFile(m_defaults.filePath(QStringLiteral("oval.geojson")),
                                     trackFileDocument(m_oval)));
        const auto [ovalLongitude, ovalLatitude] = near(m_oval, 300, 400);
        QVERIFY(TestFiles::writeFile(m_defaults.filePath(QStringLiteral("paddock.geojson")),
                                     pointTrack("Paddock Loop", ovalLongitude, ovalLatitude)));
        setDefaultTracksFolder(m_defaults.path());
        invalidateAvailableTrackFiles();

        SessionOptions options;
        options.durationSeconds = 900;
        options.baseRateHz = 20;
        m_circuitLog = m_dir.filePath(QStringLiteral("circuit.qlo"));
        QVERIFY(writeSessionLog(m_circuitLog, options));
        m_ovalLog = m_dir.filePath(QStringLiteral("oval.qlo"));
        QVERIFY(writeSessionOn(m_ovalLog, m_oval, options));

        m_session.start();
    }

    void cleanupTestCase()
    {
        m_session.stop();
        setDefaultTracksFolder({});
        invalidateAvailableTrackFiles();
    }

    // The reference log on the standard circuit, another log on an oval far away. The list
    // offered is the reference's; a pick from it gives the reference log the track picked,
    // with the laps that track's lines give, and the pick of its own circuit again gives back
    // the laps it had. The other log keeps its track and its laps.
    void pickFromTheOfferedList()
    {
        LogsDataPresenter &presenter = *m_session.presenter;
        presenter.openFile(m_circuitLog);
        m_session.exchange();
        const QStringList circuitCandidates = presenter.trackMapShortList();
        QCOMPARE(circuitCandidates.size(), 2);
        const int circuitIndex = int(circuitCandidates.indexOf(circuitName));
        const int clubIndex = int(circuitCandidates.indexOf(QStringLiteral("Club Loop")));
        QVERIFY(circuitIndex >= 0 && clubIndex >= 0);
        QCOMPARE(presenter.trackMapShortListIndex(), circuitIndex);
        const QList<qint64> circuitLaps = lapTimes(presenter.fileRaceMilestones(
            QDir::cleanPath(QFileInfo(m_circuitLog).absoluteFilePath())));
        QVERIFY(circuitLaps.size() >= 2);

        presenter.openFile(m_ovalLog);
        m_session.exchange();
        const QString circuitPath = QDir::cleanPath(QFileInfo(m_circuitLog).absoluteFilePath());
        const QString ovalPath = QDir::cleanPath(QFileInfo(m_ovalLog).absoluteFilePath());
        QCOMPARE(presenter.referenceFileID().path, circuitPath);
        const QList<qint64> ovalLaps = lapTimes(presenter.fileRaceMilestones(ovalPath));
        QVERIFY(ovalLaps.size() >= 2);
        QCOMPARE(presenter.trackMapShortList(), circuitCandidates);
        QCOMPARE(presenter.trackMapShortListIndex(), circuitIndex);
        QCOMPARE(presenter.trackMapInformation().name, circuitName);

        presenter.set_trackMapShortListIndex(clubIndex);
        m_session.exchange();
        QCOMPARE(presenter.trackMapInformation().name, QStringLiteral("Club Loop"));
        QCOMPARE(presenter.trackMapShortList(), circuitCandidates);
        QCOMPARE(presenter.trackMapShortListIndex(), clubIndex);
        QVERIFY(lapTimes(presenter.fileRaceMilestones(circuitPath)) != circuitLaps);
        QCOMPARE(lapTimes(presenter.fileRaceMilestones(ovalPath)), ovalLaps);

        presenter.set_trackMapShortListIndex(circuitIndex);
        m_session.exchange();
        QCOMPARE(presenter.trackMapInformation().name, circuitName);
        QCOMPARE(lapTimes(presenter.fileRaceMilestones(circuitPath)), circuitLaps);
        QCOMPARE(lapTimes(presenter.fileRaceMilestones(ovalPath)), ovalLaps);
    }

    // The library read again (a track file imported): every log chooses again, and the list
    // offered stays the reference log's, so that a pick from it is a pick among its tracks.
    void pickAfterTheLibraryIsReadAgain()
    {
        LogsDataPresenter &presenter = *m_session.presenter;
        const QString circuitPath = QDir::cleanPath(QFileInfo(m_circuitLog).absoluteFilePath());
        QCOMPARE(presenter.referenceFileID().path, circuitPath);
        const QStringList circuitCandidates = presenter.trackMapShortList();
        const int clubIndex = int(circuitCandidates.indexOf(QStringLiteral("Club Loop")));
        QVERIFY(clubIndex >= 0);

        invalidateAvailableTrackFiles();
        m_session.callModel("refreshAvailableTracks");
        QCOMPARE(presenter.trackMapShortList(), circuitCandidates);
        QCOMPARE(presenter.trackMapInformation().name, circuitName);

        presenter.set_trackMapShortListIndex(clubIndex);
        m_session.exchange();
        QCOMPARE(presenter.trackMapInformation().name, QStringLiteral("Club Loop"));
        QCOMPARE(presenter.trackMapShortList(), circuitCandidates);
        QCOMPARE(presenter.trackMapShortListIndex(), clubIndex);
    }

    // With every log closed there is nothing to pick a track for: the settings offer no list
    // of the closed log's candidates, and opening a log offers its own again.
    void closedLogsOfferNoTracks()
    {
        LogsDataPresenter &presenter = *m_session.presenter;
        QVERIFY(!presenter.trackMapShortList().isEmpty());
        m_session.callModel("closeAll");
        m_session.exchange();
        QCOMPARE(presenter.trackMapShortList(), QStringList());

        presenter.openFile(m_ovalLog);
        m_session.exchange();
        QCOMPARE(presenter.trackMapShortList().size(), 2);
        QVERIFY(presenter.trackMapShortList().contains(QStringLiteral("Paddock Loop")));
    }
};

QTEST_MAIN(TestTrackPickSessions)
#include "tst_trackpicksessions.moc"
