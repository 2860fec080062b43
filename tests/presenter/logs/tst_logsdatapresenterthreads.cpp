#include "lapmatrix/lapmatrixpresenter.h"
#include "logs/logsdatapresenter.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"
#include "presenter/toastmanager.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"
#include "sessiongen/zippedcsvwriter.h"

#include "../lapmatrix/fakelapmatrixsources.h"
#include "support/logfixtures.h"
#include "support/modelthreadsession.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include <unistd.h>

// The logs presenter on the test thread over the open-logs model on a model worker thread with
// the real lap aggregators, on two generated sessions. The presenter's queued calls wait in the
// worker's queue until the test lets the worker run them; the model's answers then wait in the
// test thread's queue until the test takes them in. Both hand-overs go through the worker's
// std:: primitives, which ThreadSanitizer sees.
class TestLogsDataPresenterThreads : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_paths[2];
    SessionSummary m_sessions[2];
    ModelThreadSession m_session;

    // The end of a burst of window changes: the throttle sends the latest window and stops, and
    // the model's answers are taken in.
    void settle()
    {
        for (int tick = 0; tick < 2; ++tick)
            m_session.presenter->dataIntervalThrottleTick();
        m_session.exchange();
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerOpenLogsMetaTypes();
        QVERIFY(LogFixtures::writeSessions(m_dir.path(), 21, 600, 2, m_paths, m_sessions));
        m_session.start();
        QCOMPARE(m_session.presenter->units()->stringList(), m_session.channels->units());
    }

    void cleanupTestCase() { m_session.stop(); }

    void openTwoLogs()
    {
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        m_session.presenter->set_normalFidelityIds({TorvakId(SessionChannels::DriveSpeed)});
        for (const QString &path : m_paths) {
            m_session.presenter->openFile(path);
            QVERIFY(m_session.presenter->loadingOrClosing());
            m_session.exchange();
        }
        QVERIFY(m_session.presenter->logOpen());
        QStringList announced;
        for (const QList<QVariant> &toast : toasts)
            announced.append(toast.at(0).toString());
        QVERIFY2(announced.contains(QStringLiteral("Opened: session0.qlo")),
                 qPrintable(announced.join(QLatin1Char('|'))));
        QVERIFY(announced.contains(QStringLiteral("Opened: session1.qlo")));
        // The reference log's milestones start its laps: at least one per driven lap.
        const RaceMilestoneList milestones = m_session.presenter->fileRaceMilestones(m_paths[0]);
        const auto laps = std::count_if(milestones.cbegin(), milestones.cend(),
                                        [](const RaceMilestoneInformation &m) {
                                            return m.type == RaceMilestoneType::lapStart;
                                        });
        QVERIFY(laps >= m_sessions[0].laps);
        QVERIFY(!m_session.presenter->raceMilestones().isEmpty());
        QVERIFY(!m_session.presenter->loadingOrClosing());
        // The reference is the first log's first full lap, shown in section 0.
        QCOMPARE(m_session.presenter->sectionLaps().value(0), (LapIdentifier{m_paths[0], 1}));
        QCOMPARE(m_session.presenter->sectionCount(), 1);
        QCOMPARE(m_session.presenter->referenceFileName(), QStringLiteral("session0.qlo"));
        QVERIFY(!m_session.presenter->referenceSectorName().isEmpty());
        QVERIFY(m_session.presenter->leftXBoundary() < m_session.presenter->rightXBoundary());
        QVERIFY(m_session.presenter->navigationLeftX() >= m_session.presenter->leftXBoundary());
        QVERIFY(m_session.presenter->navigationRightX() <= m_session.presenter->rightXBoundary());
        // Bars of the plotted channel for the window, per displayed lap: the reference lap.
        m_session.presenter->setVisibleWindowLeftAndRight(qQNaN(), qQNaN());
        m_session.exchange();
        const TorvakId speed(SessionChannels::DriveSpeed);
        QVERIFY(m_session.presenter->lapsBarsChannelIds().contains(speed));
        QVERIFY(!m_session.presenter->lapBarsForSection(speed, 0).isEmpty());
        QVERIFY(m_session.presenter->lapBarsForSection(speed, 1).isEmpty());
    }

    // What the user sees of a file that cannot be opened beside the open logs: one error that
    // names it, no announcement as if it had opened, the progress text gone, the open logs kept.
    // A file is written from `content`, a damaged log is written for a header fault, a folder
    // is made for "/" and a log the user may not read for "-"; a null content makes nothing.
    // The message gives the cause where it is known, and the code always.
    void unreadableFileReported_data()
    {
        using Fault = DeviceLogDamage::HeaderFault;
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("headerFault");
        QTest::addColumn<QString>("cause");
        const int none = int(Fault::None);
        QTest::newRow("missing") << "missing.qlo" << QByteArray() << none
                                 << "the file does not exist (error 15)";
        QTest::newRow("empty") << "empty.qlo" << QByteArray("") << none
                               << "the file is empty (error 18)";
        QTest::newRow("not a log")
            << "notes.qlo" << QByteArray("Lap,Time\n1,1:32.4\n") << none << "error 19";
        QTest::newRow("a folder") << "folder.qlo" << QByteArray("/") << none
                                  << "it is a folder, not a log file (error 15)";
        QTest::newRow("header cut short")
            << "cut.qlo" << QByteArray() << int(Fault::CutShort) << "error 15";
        QTest::newRow("foreign identity") << "foreign.qlo" << QByteArray()
                                          << int(Fault::WrongIdentity) << "not a valid Torvak log";
        QTest::newRow("unknown extension")
            << "photo.jpg" << QByteArray("\xff\xd8\xff\xe0JFIF") << none << "error 19";
        // Zipped CSV logs: one cut short on the way (a copy that stopped), one sealed with
        // another password.
        const QByteArray csv = ZippedCsvWriter::csvText(
            LogFixtures::series(SessionChannels::DriveSpeed, 0, 100'000, 400));
        QByteArray zip;
        QVERIFY(ZippedCsvWriter::archiveBytes(csv, {}, zip));
        QTest::newRow("zip cut short")
            << "cut.qlf" << zip.left(zip.size() / 2) << none << "error 15";
        ZippedCsvOptions otherPassword;
        otherPassword.password = "not the password";
        QVERIFY(ZippedCsvWriter::archiveBytes(csv, otherPassword, zip));
        QTest::newRow("zip of another password") << "sealed.qlf" << zip << none << "error 15";
        QTest::newRow("no read permission")
            << "private.qlo" << QByteArray("-") << none << "no permission to read it (error 15)";
    }

    void unreadableFileReported()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(int, headerFault);
        QFETCH(QString, cause);
        const QString path = m_dir.filePath(fileName);
        if (headerFault != int(DeviceLogDamage::HeaderFault::None)) {
            DeviceLogDamage damage;
            damage.headerFault = DeviceLogDamage::HeaderFault(headerFault);
            QVERIFY(LogFixtures::writeDeviceLog(
                path, LogFixtures::series(SessionChannels::DriveSpeed, 0, 100, 50), damage));
        } else if (content == "/") {
            QVERIFY(QDir(m_dir.path()).mkdir(fileName));
        } else if (content == "-") {
            if (::geteuid() == 0)
                QSKIP("root reads any file");
            QVERIFY(LogFixtures::writeDeviceLog(
                path, LogFixtures::series(SessionChannels::DriveSpeed, 0, 100, 50)));
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        } else if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(content), content.size());
        }
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        m_session.presenter->openFile(path);
        m_session.exchange();
        QCOMPARE(toasts.size(), 1);
        const QString message = toasts.first().at(0).toString();
        QCOMPARE(toasts.first().at(1).toInt(), int(ToastManager::Error));
        QVERIFY2(message.contains(QLatin1Char('"') + fileName + QLatin1Char('"')),
                 qPrintable(message));
        QVERIFY2(message.contains(cause), qPrintable(message));
        QVERIFY(!m_session.presenter->loadingOrClosing());
        QVERIFY(m_session.presenter->logOpen());
        QCOMPARE(m_session.presenter->referenceFileName(), QStringLiteral("session0.qlo"));
    }

    void fileAlreadyOpen_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::newRow("path") << QString();
        QTest::newRow("file URL") << QStringLiteral("url");
        QTest::newRow("path through its folder's '.'") << QStringLiteral("dot");
    }

    // A log opened again, however its path is written, is not opened twice, and the open ends.
    void fileAlreadyOpen()
    {
        QFETCH(QString, spelling);
        QString path = m_paths[0];
        if (spelling == QLatin1String("url"))
            path = QUrl::fromLocalFile(m_paths[0]).toString();
        else if (spelling == QLatin1String("dot"))
            path = m_dir.path() + QStringLiteral("/./") + QFileInfo(m_paths[0]).fileName();
        const QMap<int, LapIdentifier> sections = m_session.presenter->sectionLaps();
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        m_session.presenter->openFile(path);
        m_session.exchange();
        QCOMPARE(toasts.size(), 0);
        QVERIFY(!m_session.presenter->loadingOrClosing());
        QCOMPARE(m_session.presenter->sectionLaps(), sections);
    }

    // A cursor move comes back measured: where it lies in the lap and the speed there, and
    // with a second cursor, the difference between the two.
    void cursorMove()
    {
        const double left = m_session.presenter->leftXBoundary();
        const double right = m_session.presenter->rightXBoundary();
        const double x = left + (right - left) * 0.4;
        m_session.presenter->moveCursor(x);
        m_session.exchange();
        QVERIFY(!m_session.presenter->cursorPositionLapName().isEmpty());
        QVERIFY(m_session.presenter->cursorPositionLapTime() > 0);
        QCOMPARE(m_session.presenter->cursorPositions().value(0), x);
        const QString speed = m_session.presenter->formattedCursorChannelValue(
            SessionChannels::DriveSpeed, LogsDataPresenter::ReferenceLap);
        bool number = false;
        QVERIFY2(speed.toDouble(&number) > 0 && number, qPrintable(speed));

        m_session.presenter->toggleDualCursorMode();
        m_session.exchange();
        m_session.presenter->moveCursor(left + (right - left) * 0.6);
        m_session.exchange();
        QCOMPARE(m_session.presenter->cursorPositions().size(), 2);
        QCOMPARE(m_session.presenter->cursorPositions().value(1), x);
        const double delta =
            m_session.presenter->cursorDeltaValue(TorvakId(SessionChannels::DriveSpeed));
        QVERIFY(std::isfinite(delta));
        QVERIFY(delta != 0);
        m_session.presenter->toggleDualCursorMode();
    }

    void zoomAndPanStayInsideTheData()
    {
        const double left = m_session.presenter->leftXBoundary();
        const double right = m_session.presenter->rightXBoundary();
        m_session.presenter->zoomVisibleWindowAboutDataX(0.25,
                                                         m_session.presenter->cursorPosition());
        QVERIFY(m_session.presenter->navigationWidthX() < (right - left) * 0.3);
        for (int i = 0; i < 400; ++i) {
            m_session.presenter->panVisibleWindowRelative(0.5);
            QVERIFY(m_session.presenter->navigationRightX() <= right);
        }
        QCOMPARE(m_session.presenter->navigationRightX(), right);
        for (int i = 0; i < 400; ++i) {
            m_session.presenter->panVisibleWindowRelative(-0.5);
            QVERIFY(m_session.presenter->navigationLeftX() >= left);
        }
        QCOMPARE(m_session.presenter->navigationLeftX(), left);
        m_session.presenter->dataIntervalThrottleTick();
        m_session.presenter->dataIntervalThrottleTick();
        m_session.exchange();
        QVERIFY(m_session.presenter->navigationLeftX() >= left);
        QVERIFY(m_session.presenter->navigationRightX() <= right);
    }

    // Wheel steps faster than the model answers: the answer to a step arrives once the user has
    // taken the next one. It must not put the window back, or the step after zooms from there
    // and the steps between are lost; once the model has caught up, the window is the last one
    // asked for and its bars are there.
    void answersToEarlierStepsDoNotUndoLaterOnes()
    {
        LogsDataPresenter *presenter = m_session.presenter;
        const double left = presenter->leftXBoundary();
        const double right = presenter->rightXBoundary();
        presenter->setVisibleWindowLeftAndRight(qQNaN(), qQNaN());
        settle();
        QVERIFY(!presenter->dataIntervalThrottleActive());
        QCOMPARE(presenter->navigationLeftX(), left);
        QCOMPARE(presenter->navigationRightX(), right);

        const double about = left + (right - left) * 0.4;
        double width = right - left;
        for (int step = 0; step < 3; ++step) {
            presenter->zoomVisibleWindowAboutDataX(0.5, about);
            width *= 0.5;
            m_session.worker.runEventsFor(120);
            // The next step, taken before the answer to this one is taken in.
            presenter->zoomVisibleWindowAboutDataX(0.5, about);
            width *= 0.5;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            QCOMPARE(presenter->navigationWidthX(), width);
            QCOMPARE(presenter->navigationRightX() - presenter->navigationLeftX(), width);
            settle();
            QCOMPARE(presenter->navigationWidthX(), width);
        }
        const double shownLeft = presenter->navigationLeftX();
        QCOMPARE(shownLeft, about - (about - left) * width / (right - left));
        const Bars bars = presenter->lapBarsForSection(TorvakId(SessionChannels::DriveSpeed), 0);
        QVERIFY(!bars.isEmpty());

        // Nothing is left waiting: a window the model moves itself, as when the reference lap is
        // dragged along the axis with the window following it, comes through, and so does the
        // next one the user asks for.
        const LapIdentifier reference = presenter->lapIdOfSection(0);
        const double shift = presenter->xAxisScaleFactor();
        m_session.callModel("changeLapOffsetByDeltaAndScroll", Q_ARG(LapIdentifier, reference),
                            Q_ARG(double, 1.0));
        QCOMPARE(presenter->navigationLeftX(), shownLeft + shift);
        QCOMPARE(presenter->navigationWidthX(), width);
        m_session.callModel("changeLapOffsetByDeltaAndScroll", Q_ARG(LapIdentifier, reference),
                            Q_ARG(double, -1.0));
        QCOMPARE(presenter->navigationLeftX(), shownLeft);
        presenter->setVisibleWindowLeftAndRight(qQNaN(), qQNaN());
        settle();
        QCOMPARE(presenter->navigationLeftX(), left);
        QCOMPARE(presenter->navigationRightX(), right);
    }

    // A lap picked on the milestone strip, on either axis and with the reference lap moved along
    // it: the window is the lap, the cursor stands at its start, named after the lap, and the
    // bars reach across the whole window.
    void zoomToEachLap_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<double>("offset");
        QTest::newRow("time") << int(SettingsPresenter::Time) << 0.0;
        QTest::newRow("time, moved lap") << int(SettingsPresenter::Time) << 3.0;
        QTest::newRow("distance") << int(SettingsPresenter::Distance) << 0.0;
        QTest::newRow("distance, moved lap") << int(SettingsPresenter::Distance) << 50.0;
    }

    void zoomToEachLap()
    {
        QFETCH(int, axis);
        QFETCH(double, offset);
        LogsDataPresenter *presenter = m_session.presenter;
        const auto useAxis = [&](SettingsPresenter::XAxisMode mode) {
            m_session.callModel("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, mode));
        };
        const LapIdentifier reference = presenter->lapIdOfSection(0);
        const auto moveReference = [&](double by) {
            m_session.callModel("changeLapOffsetByDelta", Q_ARG(LapIdentifier, reference),
                                Q_ARG(double, by));
        };
        useAxis(SettingsPresenter::XAxisMode(axis));
        moveReference(offset);
        settle();

        const TorvakId speed(SessionChannels::DriveSpeed);
        QList<RaceMilestoneInformation> laps;
        for (const RaceMilestoneInformation &milestone : presenter->raceMilestones()) {
            if (milestone.type == RaceMilestoneType::lapStart)
                laps.append(milestone);
        }
        QCOMPARE(laps.size(), m_sessions[0].laps + 2);
        for (qsizetype i = 0; i < laps.size(); ++i) {
            const RaceMilestoneInformation &lap = laps.at(i);
            presenter->setVisibleWindowLeftAndRight(lap.startX, lap.endX);
            presenter->moveCursor(lap.startX);
            settle();
            QCOMPARE(presenter->navigationLeftX(), lap.startX);
            QCOMPARE(presenter->navigationRightX(), lap.endX);
            QCOMPARE(presenter->cursorPosition(), lap.startX);
            const QString name = i == 0                 ? QStringLiteral("Out Lap")
                                 : i == laps.size() - 1 ? QStringLiteral("In Lap")
                                                        : QStringLiteral("Lap %1").arg(i);
            QCOMPARE(presenter->cursorPositionLapName(), name);
            QVERIFY(std::abs(presenter->cursorPositionLapTime()) < 1.0);
            double first = qInf(), last = -qInf();
            for (const LogBar &bar : presenter->lapBarsForSection(speed, 0)) {
                for (const SimpleResult &point : bar.points) {
                    first = std::min(first, point.x);
                    last = std::max(last, point.x);
                }
            }
            const double slack = (lap.endX - lap.startX) * 0.01;
            QVERIFY2(first <= lap.startX + slack && last >= lap.endX - slack,
                     qPrintable(QStringLiteral("%1..%2").arg(first).arg(last)));
        }
        moveReference(-offset);
        useAxis(SettingsPresenter::Time);
        presenter->setVisibleWindowLeftAndRight(qQNaN(), qQNaN());
        settle();
    }

    // Channels added to and taken from the plot while the window moves: the bars of a channel
    // that is drawn arrive with the next answer, those of one that is no longer drawn go, and
    // the channels that stay keep theirs.
    void channelsAddedAndRemovedWhileZooming()
    {
        const TorvakId speed(SessionChannels::DriveSpeed), engine(SessionChannels::EngineSpeed),
            throttle(SessionChannels::ThrottlePosition);
        const double left = m_session.presenter->leftXBoundary();
        const double right = m_session.presenter->rightXBoundary();
        const auto drawn = [&](TorvakId id) {
            return !m_session.presenter->lapBarsForSection(id, 0).isEmpty();
        };
        m_session.presenter->set_normalFidelityIds({speed, engine});
        m_session.presenter->setVisibleWindowLeftAndRight(left + (right - left) * 0.2,
                                                          left + (right - left) * 0.3);
        m_session.exchange();
        QVERIFY(drawn(speed) && drawn(engine));

        // Taken away and another added in the same breath as a zoom.
        m_session.presenter->set_normalFidelityIds({speed, throttle});
        m_session.presenter->setVisibleWindowLeftAndRight(left + (right - left) * 0.22,
                                                          left + (right - left) * 0.25);
        m_session.exchange();
        QVERIFY(drawn(speed) && drawn(throttle));
        QVERIFY(!drawn(engine));
        QVERIFY(!m_session.presenter->lapsBarsChannelIds().contains(engine));

        // Added and taken away again before the model answers: nothing of it stays.
        m_session.presenter->set_normalFidelityIds({speed, throttle, engine});
        m_session.presenter->set_normalFidelityIds({speed});
        m_session.exchange();
        QVERIFY(drawn(speed));
        QVERIFY(!drawn(engine) && !drawn(throttle));
        m_session.presenter->setVisibleWindowLeftAndRight(qQNaN(), qQNaN());
        m_session.exchange();
    }

    // A second lap of the first log overlaid: both sections are named after their laps, and
    // the lap matrix gets both laps' samples with its own generation and requester.
    void overlayAndLapMatrix()
    {
        const LapIdentifier overlay{m_paths[0], 2};
        QVERIFY(QMetaObject::invokeMethod(m_session.model, "changeLapSelection",
                                          Qt::QueuedConnection, Q_ARG(LapIdentifier, overlay),
                                          Q_ARG(int, 1)));
        m_session.exchange();
        QCOMPARE(m_session.presenter->sectionCount(), 2);
        QCOMPARE(m_session.presenter->lapIdOfSection(1), overlay);
        QCOMPARE(m_session.presenter->firstOverlayFileName(), QStringLiteral("session0.qlo"));
        QCOMPARE(m_session.presenter->firstOverlaySectorName(), QStringLiteral("Lap 2"));
        QVERIFY(m_session.presenter->referenceSectorName() !=
                m_session.presenter->firstOverlaySectorName());
        QVERIFY(m_session.presenter->secondOverlayFileName().isEmpty());

        // The samples come from the channels the plots show at full fidelity.
        m_session.presenter->set_fullFidelityIds({TorvakId(SessionChannels::DriveSpeed)});
        m_session.exchange();
        LapMatrixDataSource *source = m_session.presenter->lapMatrixDataSource();
        QSignalSpy ready(source, &LapMatrixDataSource::lapMatrixBarsReady);
        const QList<LapIdentifier> laps{m_session.presenter->lapIdOfSection(0), overlay};
        source->requestLapMatrixBars({TorvakId(SessionChannels::DriveSpeed)}, laps, 5, 42);
        m_session.exchange();
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.first().at(1).value<QList<LapIdentifier>>(), laps);
        QCOMPARE(ready.first().at(3).toInt(), 5);
        QCOMPARE(ready.first().at(4).value<quintptr>(), quintptr(42));
        const auto stats = ready.first().at(2).value<LapMatrixStats>();
        QCOMPARE(stats.size(), 2);
        for (const QList<LapMatrixCellStats> &lap : stats) {
            QCOMPARE(lap.size(), 1);
            QVERIFY(lap.first().population > 0);
            QVERIFY(lap.first().min <= lap.first().median);
        }
    }

    // A pane's lap matrix over the model: it refreshes twice before the model thread gets to its
    // requests. The first, superseded, is left out there; the table shows the second's answer,
    // and loading is over.
    void lapMatrixShowsTheLatestAnswer()
    {
        FakeLapMatrixPane pane;
        PlotChannelSettings speed;
        speed.channelID = TorvakId(SessionChannels::DriveSpeed);
        pane.settings = {speed};
        LapMatrixPresenter presenter(&pane);
        QSignalSpy computed(m_session.model, &LogsDataModel::lapMatrixBarsReady);
        presenter.setDataSource(m_session.presenter->lapMatrixDataSource());
        Q_EMIT pane.channelSettingsChanged();
        QCOMPARE(presenter.generation(), 2);
        QVERIFY(presenter.isLoading());
        m_session.exchange();
        QCOMPARE(computed.size(), 1);
        QCOMPARE(computed.first().at(3).toInt(), 2);
        QCOMPARE(computed.first().at(4).value<quintptr>(), presenter.requesterId());
        QVERIFY(!presenter.isLoading());
        const LapMatrixModel &table = *presenter.tableModel();
        QVERIFY(table.rowCount() > 2);
        int filled = 0;
        for (int row = 0; row < table.rowCount(); ++row) {
            if (table.index(row, 3).data(LapMatrixModel::PopulationRole).toInt() > 0)
                ++filled;
        }
        QCOMPARE(filled, table.rowCount());
    }

    // The reference moved to a lap of the second log brings that log's milestones; closing the
    // second log then gives the reference back to the first log, whose laps and overlay stay in
    // their sections, and forgets the closed log's milestones.
    void closeOneLogKeepsTheOther()
    {
        const QMap<int, LapIdentifier> sections = m_session.presenter->sectionLaps();
        const QString referenceName = m_session.presenter->referenceSectorName();
        const QString overlayName = m_session.presenter->firstOverlaySectorName();
        const LapIdentifier moved{m_paths[1], 1};
        QVERIFY(QMetaObject::invokeMethod(m_session.model, "changeLapReference",
                                          Qt::QueuedConnection, Q_ARG(LapIdentifier, moved)));
        m_session.exchange();
        QCOMPARE(m_session.presenter->referenceLapID(), moved);
        QCOMPARE(m_session.presenter->lapIdOfSection(0), moved);
        QCOMPARE(m_session.presenter->lapIdOfSection(1), sections.value(1));
        QCOMPARE(m_session.presenter->referenceFileName(), QStringLiteral("session1.qlo"));
        QVERIFY(!m_session.presenter->fileRaceMilestones(m_paths[1]).isEmpty());

        QVERIFY(QMetaObject::invokeMethod(m_session.model, "closeFile", Qt::QueuedConnection,
                                          Q_ARG(QString, m_paths[1])));
        m_session.exchange();
        QVERIFY(m_session.presenter->logOpen());
        QVERIFY(!m_session.presenter->loadingOrClosing());
        QCOMPARE(m_session.presenter->sectionLaps(), sections);
        QCOMPARE(m_session.presenter->referenceLapID(), sections.value(0));
        QCOMPARE(m_session.presenter->sectionCount(), 2);
        QCOMPARE(m_session.presenter->referenceFileName(), QStringLiteral("session0.qlo"));
        QCOMPARE(m_session.presenter->referenceSectorName(), referenceName);
        QCOMPARE(m_session.presenter->firstOverlaySectorName(), overlayName);
        QVERIFY(m_session.presenter->fileRaceMilestones(m_paths[1]).isEmpty());
        QVERIFY(!m_session.presenter->fileRaceMilestones(m_paths[0]).isEmpty());
        // Nothing drawn of the closed log stays behind, to show again when a log is opened at
        // its path.
        const TorvakId speed(SessionChannels::DriveSpeed);
        QVERIFY(m_session.presenter->lapBars(speed, moved).isEmpty());
        m_session.presenter->setVisibleWindowLeftAndRight(qQNaN(), qQNaN());
        m_session.exchange();
        QVERIFY(!m_session.presenter->lapBarsForSection(speed, 0).isEmpty());
        QVERIFY(!m_session.presenter->lapBarsForSection(speed, 1).isEmpty());
    }

    void closeAll()
    {
        m_session.presenter->closeFile();
        m_session.exchange();
        QVERIFY(!m_session.presenter->logOpen());
        QVERIFY(m_session.presenter->sectionLaps().isEmpty());
        QVERIFY(m_session.presenter->fileRaceMilestones(m_paths[0]).isEmpty());
        // The line plots go blank: no lap's bars are left for them to lay out an axis over.
        QVERIFY(m_session.presenter->lapsBarsChannelIds().isEmpty());
        QVERIFY(m_session.presenter
                    ->lapBars(TorvakId(SessionChannels::DriveSpeed), LapIdentifier{m_paths[0], 1})
                    .isEmpty());
    }

    // With no log open, a file that cannot be opened leaves nothing open and nothing listed,
    // and is never announced as opened.
    void unreadableFirstLog()
    {
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        QSignalSpy listed(m_session.model, &LogsDataModel::fileSummariesChanged);
        m_session.presenter->openFile(m_dir.filePath(QStringLiteral("nowhere.qlo")));
        m_session.exchange();
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().at(1).toInt(), int(ToastManager::Error));
        QVERIFY2(toasts.first().at(0).toString().contains(QStringLiteral("\"nowhere.qlo\"")),
                 qPrintable(toasts.first().at(0).toString()));
        QVERIFY(!m_session.presenter->logOpen());
        QVERIFY(!m_session.presenter->loadingOrClosing());
        QVERIFY(m_session.presenter->sectionLaps().isEmpty());
        QVERIFY(m_session.presenter->referenceFileName().isEmpty());
        for (const QList<QVariant> &summaries : listed)
            QVERIFY(summaries.first().value<QList<LogFileSummary>>().isEmpty());
    }

    // A device log whose body was cut off opens with what was read, is announced as opened
    // and warns, naming it, that it is cut off.
    void cutOffLogOpensWithAWarning()
    {
        const QString path = m_dir.filePath(QStringLiteral("cutoff.qlo"));
        SessionOptions options;
        options.seed = 21;
        options.durationSeconds = 300;
        options.baseRateHz = 20;
        DeviceLogDamage damage;
        damage.cutBodyAt = 400'000;
        QVERIFY(writeSessionLog(path, options, nullptr, nullptr, damage));
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        m_session.presenter->openFile(path);
        m_session.exchange();
        QStringList errors, warnings, successes;
        for (const QList<QVariant> &toast : toasts) {
            const int kind = toast.at(1).toInt();
            (kind == int(ToastManager::Error)     ? errors
             : kind == int(ToastManager::Warning) ? warnings
                                                  : successes)
                .append(toast.at(0).toString());
        }
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('|'))));
        QCOMPARE(successes, QStringList{QStringLiteral("Opened: cutoff.qlo")});
        QCOMPARE(warnings.filter(QStringLiteral("\"cutoff.qlo\" is cut off")).size(), 1);
        QVERIFY(m_session.presenter->logOpen());
        QCOMPARE(m_session.presenter->referenceFileName(), QStringLiteral("cutoff.qlo"));
        m_session.presenter->closeFile();
        m_session.exchange();
        QVERIFY(!m_session.presenter->logOpen());
    }

    // The close asked for while a log is still loading closes it once it has loaded; a second
    // log asked for meanwhile opens after the first, and the first keeps the reference.
    void openAndCloseWhileLoading()
    {
        m_session.presenter->openFile(m_paths[0]);
        m_session.presenter->closeFile();
        m_session.exchange();
        QVERIFY(!m_session.presenter->logOpen());
        QVERIFY(!m_session.presenter->loadingOrClosing());
        QVERIFY(m_session.presenter->sectionLaps().isEmpty());

        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        m_session.presenter->openFile(m_paths[0]);
        m_session.presenter->openFile(m_paths[1]);
        m_session.presenter->openFile(m_paths[0]);
        m_session.exchange();
        QVERIFY(m_session.presenter->logOpen());
        QVERIFY(!m_session.presenter->loadingOrClosing());
        QCOMPARE(m_session.presenter->referenceFileName(), QStringLiteral("session0.qlo"));
        QStringList told;
        for (const QList<QVariant> &toast : toasts)
            told.append(toast.at(0).toString());
        QCOMPARE(told.count(QStringLiteral("Opened: session0.qlo")), 1);
        QCOMPARE(told.count(QStringLiteral("Opened: session1.qlo")), 1);
        m_session.presenter->closeFile();
        m_session.exchange();
        QVERIFY(!m_session.presenter->logOpen());
    }
};

QTEST_GUILESS_MAIN(TestLogsDataPresenterThreads)
#include "tst_logsdatapresenterthreads.moc"
