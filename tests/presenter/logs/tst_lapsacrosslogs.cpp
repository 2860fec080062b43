#include "lapmatrix/lapmatrixmodel.h"
#include "lapmatrix/lapmatrixpresenter.h"
#include "laps/splittimestablemodel.h"
#include "logs/logracemilestones.h"
#include "logs/logsdatapresenter.h"
#include "logs/logssummarypresenter.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"
#include "presenter/toastmanager.h"
#include "sessiongen/circuit.h"
#include "sessiongen/devicelogwriter.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"
#include "sessiongen/trackfilewriter.h"
#include "tracks/tracklibrary.h"

#include "../lapmatrix/fakelapmatrixsources.h"
#include "support/lapstarts.h"
#include "support/modelthreadsession.h"
#include "support/sessionwithoutbeacons.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

// Crossings are interpolated between GPS fixes at 2 Hz with a little noise: a lap from
// the track may differ from the driven one by this much (µs).
constexpr double lapTolerance = 20'000;

} // namespace

// Laps compared across two open logs, end to end: the open-logs model with the real lap
// aggregators on a model worker thread, the logs presenter, the explorer, a lap matrix and
// split-times tables on the test thread, on two generated sessions whose laps only a track can
// tell. The track is added after the open.
class TestLapsAcrossLogs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_paths[2];
    SessionSummary m_sessions[2];
    ModelThreadSession m_session{3, 150};
    LogsSummaryPresenter *m_explorer = nullptr;
    FakeLapMatrixPane m_pane;
    LapMatrixPresenter *m_matrix = nullptr;

    // The explorer's rows of a log: lap names and times as shown.
    QList<const LapModel *> explorerLaps(const QString &path) const
    {
        QList<const LapModel *> laps;
        for (const auto &log : m_explorer->logs().rows()) {
            if (log->pathAndFilename() == path) {
                for (const auto &lap : log->laps().rows())
                    laps.append(lap.get());
            }
        }
        return laps;
    }

    // The logs the explorer lists, in its order.
    QStringList explorerLogs() const
    {
        QStringList paths;
        for (const auto &log : m_explorer->logs().rows())
            paths.append(log->pathAndFilename());
        return paths;
    }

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

    int fastestDrivenLap(int log) const
    {
        const QList<double> &driven = m_sessions[log].lapTimesSeconds;
        return int(std::min_element(driven.cbegin(), driven.cend()) - driven.cbegin());
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerOpenLogsMetaTypes();
        for (int i = 0; i < 2; ++i) {
            m_paths[i] = m_dir.filePath(QStringLiteral("session%1.qlo").arg(i));
            QVERIFY(writeSessionWithoutBeacons(m_paths[i], 41 + i, &m_sessions[i]));
            QVERIFY(m_sessions[i].lapTimesSeconds.size() >= 2);
        }
        // The private home starts without a track library, so the logs open without laps.
        QVERIFY(QDir(userTracksFolder()).isEmpty());

        m_session.start([this] { m_explorer = new LogsSummaryPresenter(m_session.model); });

        PlotChannelSettings speed;
        speed.channelID = TorvakId(SessionChannels::DriveSpeed);
        m_pane.settings = {speed};
        m_matrix = new LapMatrixPresenter(&m_pane);
        m_matrix->setDataSource(m_session.presenter->lapMatrixDataSource());
    }

    void cleanupTestCase()
    {
        delete m_matrix;
        m_session.stop();
        delete m_explorer;
    }

    // Without a track neither log has laps: each is one session.
    void openWithoutTrack()
    {
        m_session.callModel("switchCircuitSpeedChannel",
                            Q_ARG(TorvakId::Raw, TorvakId::Raw(SessionChannels::DriveSpeed)));
        m_session.presenter->set_normalFidelityIds({TorvakId(SessionChannels::DriveSpeed)});
        m_session.presenter->set_fullFidelityIds({TorvakId(SessionChannels::DriveSpeed)});
        for (const QString &path : m_paths) {
            m_session.presenter->openFile(path);
            m_session.exchange();
        }
        QVERIFY(m_session.presenter->logOpen());
        for (const QString &path : m_paths) {
            QVERIFY(lapStarts(m_session.presenter->fileRaceMilestones(path)).isEmpty());
            const QList<const LapModel *> rows = explorerLaps(path);
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows.constFirst()->name(), QStringLiteral("Session"));
        }
    }

    // A track added after the open gives both logs their laps, everywhere: the milestones of
    // each log, the explorer's rows, the reference split table.
    void trackAddedAfterTheOpen()
    {
        QVERIFY(QDir().mkpath(userTracksFolder()));
        QString error;
        QVERIFY2(
            writeTrackFile(
                QDir(userTracksFolder()).filePath(QString::fromLatin1(TrackFileLayout::fileName)),
                Circuit::standard(), &error),
            qPrintable(error));
        m_session.callModel("refreshAvailableTracks");

        for (int log = 0; log < 2; ++log) {
            checkLapsOf(log, m_session.presenter->fileRaceMilestones(m_paths[log]));
            const QList<const LapModel *> rows = explorerLaps(m_paths[log]);
            QCOMPARE(rows.size(), m_sessions[log].lapTimesSeconds.size() + 2);
            QCOMPARE(rows.constFirst()->name(), QStringLiteral("Out"));
            QCOMPARE(rows.constLast()->name(), QStringLiteral("In"));
            QVERIFY(rows.at(fastestDrivenLap(log) + 1)->best());
        }
        checkLapsOf(0, m_session.presenter->raceMilestones());
        QCOMPARE(m_session.presenter->splitTimesTableModel()->lapCount(),
                 int(m_sessions[0].lapTimesSeconds.size()));
    }

    // With a lap of the second log overlaid, the lap matrix has a row for every lap of both
    // logs, and the fastest of them all is the best lap.
    void lapMatrixRowsOfBothLogs()
    {
        m_session.callModel("changeLapSelection",
                            Q_ARG(LapIdentifier, (LapIdentifier{m_paths[1], 1})), Q_ARG(int, 1));
        QCOMPARE(m_session.presenter->sectionCount(), 2);
        m_session.exchange();
        const QList<LapMatrixRow> &rows = m_matrix->tableModel()->rows();
        QCOMPARE(rows.size(),
                 m_sessions[0].lapTimesSeconds.size() + m_sessions[1].lapTimesSeconds.size() + 4);
        int best = -1;
        double bestTime = qInf();
        for (int log = 0; log < 2; ++log) {
            const double fastest = m_sessions[log].lapTimesSeconds.at(fastestDrivenLap(log));
            if (fastest < bestTime) {
                bestTime = fastest;
                best = log;
            }
        }
        for (const LapMatrixRow &row : rows) {
            QVERIFY(row.lapId.path == m_paths[0] || row.lapId.path == m_paths[1]);
            const int log = row.lapId.path == m_paths[0] ? 0 : 1;
            const bool fastest = log == best && row.lapId.lapIndex == fastestDrivenLap(best) + 1;
            QCOMPARE(row.isBestLap, fastest);
            // The cells are the speed over the lap: a car that drives the lap moves.
            QCOMPARE(row.cells.size(), 1);
            QVERIFY(row.cells.constFirst().population > 0);
            QVERIFY(row.cells.constFirst().max > 0);
        }
    }

    // Each log's split table shows its own laps, with its own fastest lap marked.
    void splitTablesOfEachLog()
    {
        for (int log = 0; log < 2; ++log) {
            LogRaceMilestones milestones(m_session.presenter, m_paths[log]);
            SplitTimesTableModel table(nullptr, &milestones);
            QCOMPARE(table.lapCount(), int(m_sessions[log].lapTimesSeconds.size()));
            const int column = fastestDrivenLap(log) + 1;
            QVERIFY(table
                        .data(table.index(table.totalsY(), column),
                              SplitTimesTableModel::FastestSectorRole)
                        .toBool());
        }
    }

    // The explorer follows the laps through another speed channel and drag marks.
    void explorerFollowsRecomputes()
    {
        const QList<const LapModel *> before = explorerLaps(m_paths[0]);
        const int lapCount = int(before.size());
        m_session.callModel("switchCircuitSpeedChannel",
                            Q_ARG(TorvakId::Raw, TorvakId::Raw(SessionChannels::GpsSpeed)));
        QCOMPARE(explorerLaps(m_paths[0]).size(), lapCount);
        checkLapsOf(0, m_session.presenter->fileRaceMilestones(m_paths[0]));

        // Drag marks on the reference lap make the log a drag run: its laps are gone from the
        // explorer and the milestones alike.
        m_session.presenter->moveCursor(
            m_session.presenter->leftXBoundary() +
            (m_session.presenter->rightXBoundary() - m_session.presenter->leftXBoundary()) / 4);
        m_session.exchange();
        m_session.presenter->generateDragRaceEventsAtCursor();
        m_session.exchange();
        QVERIFY(lapStarts(m_session.presenter->fileRaceMilestones(m_paths[0])).isEmpty());
        QCOMPARE(explorerLaps(m_paths[0]).size(), 1);

        m_session.presenter->clearDragRaceEventsFromSelectedSection();
        m_session.exchange();
        checkLapsOf(0, m_session.presenter->fileRaceMilestones(m_paths[0]));
        QCOMPARE(explorerLaps(m_paths[0]).size(), lapCount);
    }

    // A file that cannot be read, queued between two good ones with the track already in the
    // library: the user is told it failed, it is listed nowhere, and the two good logs are open
    // with everything the views need, the first as the reference, the second ready to overlay.
    void unreadableFileBetweenTwoGoodOnes()
    {
        m_session.presenter->closeFile();
        m_session.exchange();
        const QString unreadable = m_dir.filePath(QStringLiteral("unreadable.qlo"));
        {
            QFile file(unreadable);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        }
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        m_session.presenter->openFile(m_paths[1]);
        m_session.presenter->openFile(unreadable);
        m_session.presenter->openFile(m_paths[0]);
        m_session.exchange();

        const auto errors = std::count_if(toasts.cbegin(), toasts.cend(), [](const auto &toast) {
            return toast.at(1).toInt() == int(ToastManager::Error);
        });
        QCOMPARE(errors, 1);
        QVERIFY(!m_session.presenter->loadingOrClosing());
        QCOMPARE(explorerLogs(), (QStringList{m_paths[1], m_paths[0]}));
        QVERIFY(explorerLaps(unreadable).isEmpty());
        QCOMPARE(m_session.presenter->referenceLapID().path, m_paths[1]);
        for (int log = 0; log < 2; ++log) {
            checkLapsOf(log, m_session.presenter->fileRaceMilestones(m_paths[log]));
            QCOMPARE(explorerLaps(m_paths[log]).size(), m_sessions[log].lapTimesSeconds.size() + 2);
        }
        checkLapsOf(1, m_session.presenter->raceMilestones());
        QVERIFY(!m_session.presenter->sectorGroups().isEmpty());
        QCOMPARE(m_session.presenter->trackMapInformation().name,
                 QString::fromLatin1(TrackFileLayout::name));

        // A lap of the log opened after the failure overlays with its bars and its path.
        m_session.callModel("changeLapSelection",
                            Q_ARG(LapIdentifier, (LapIdentifier{m_paths[0], 1})), Q_ARG(int, 1));
        m_session.exchange();
        const TorvakId speed(SessionChannels::DriveSpeed);
        for (int section = 0; section < 2; ++section) {
            QVERIFY(!m_session.presenter->lapBarsForSection(speed, section).isEmpty());
            QVERIFY(!m_session.presenter->sectionCarPathInWindow(section).path.isEmpty());
        }

        // The reference's log closed while the same file opens again: the other log takes the
        // reference and the race analysis, nothing of the closed log is left.
        m_session.presenter->openFile(m_paths[0]);
        m_session.callModel("closeFile", Q_ARG(QString, m_paths[1]));
        QCOMPARE(m_session.presenter->referenceLapID().path, m_paths[0]);
        QCOMPARE(explorerLogs(), QStringList{m_paths[0]});
        QVERIFY(m_session.presenter->fileRaceMilestones(m_paths[1]).isEmpty());
        checkLapsOf(0, m_session.presenter->raceMilestones());
        QVERIFY(!m_session.presenter->lapBarsForSection(speed, 0).isEmpty());
        for (const LapIdentifier &lap : m_session.presenter->sectionLaps())
            QCOMPARE(lap.path, m_paths[0]);
    }
};

QTEST_MAIN(TestLapsAcrossLogs)
#include "tst_lapsacrosslogs.moc"
