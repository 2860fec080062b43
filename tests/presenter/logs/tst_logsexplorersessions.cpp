#include "logs/logssummarypresenter.h"

#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"

#include "support/logfixtures.h"
#include "support/modelworker.h"

#include <QAbstractItemModelTester>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

// The seconds a lap row's text stands for: "m:ss.zzz" or "h:mm:ss.zzz"; NaN for anything else.
double secondsOfLapText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3)
        return qQNaN();
    double seconds = 0;
    for (const QString &part : parts) {
        bool ok = false;
        const double value = part.toDouble(&ok);
        if (!ok)
            return qQNaN();
        seconds = seconds * 60 + value;
    }
    return seconds;
}

struct LapRow
{
    LapIdentifier id;
    QString name;
    QString time;
    bool reference = false;
    int overlayIndex = 0;
    double offsetX = 0;
    bool visible = false;

    friend bool operator==(const LapRow &, const LapRow &) = default;
};

QList<LapRow> lapRows(const LogModel &log)
{
    QList<LapRow> rows;
    for (const auto &lap : log.laps().rows())
        rows.append({lap->id(), lap->name(), lap->time(), lap->reference(), lap->overlayIndex(),
                     lap->offsetX(), lap->lapVisible()});
    return rows;
}

} // namespace

// The log explorer end to end: the presenter on the test (GUI) thread, the real open-logs model
// with its lap aggregators on a model worker thread, two generated sessions. The user's edits
// go to the model only as the presenter queues them, and come back only in the summaries the
// model publishes. The worker delivers what was queued to it while the test thread waits, and
// the test thread then delivers what the model queued back, so every hand-over is ordered by
// the worker's std:: primitives, which ThreadSanitizer sees.
class TestLogsExplorerSessions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_paths[2];
    SessionSummary m_sessions[2];
    ModelWorker m_worker;
    LVChannelManager *m_channels = nullptr;
    LogsDataModel *m_model = nullptr;
    LogsSummaryPresenter *m_presenter = nullptr;
    QAbstractItemModelTester *m_tester = nullptr;

    // Lets the worker run what was queued to the model, with its timers and deferred work, then
    // delivers to the presenter what the model sent back.
    void settle()
    {
        m_worker.runEventsFor(80);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // A call the application makes outside the explorer (the open dialog), by slot name.
    template <typename... Args> void callModel(const char *slot, Args... args)
    {
        bool invoked = false;
        m_worker.call([&] {
            invoked = QMetaObject::invokeMethod(m_model, slot, Qt::DirectConnection, args...);
        });
        QVERIFY2(invoked, slot);
        settle();
    }

    LogModel *logRow(const QString &path)
    {
        for (const auto &log : m_presenter->logs().rows()) {
            if (log->pathAndFilename() == path)
                return log.get();
        }
        return nullptr;
    }

    int rowOfLap(const LogModel &log, const LapIdentifier &id)
    {
        for (int i = 0; i < log.laps().rowCount(); ++i) {
            if (log.laps().at(i)->id() == id)
                return i;
        }
        return -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerOpenLogsMetaTypes();
        QVERIFY(LogFixtures::writeSessions(m_dir.path(), 21, 600, 2, m_paths, m_sessions));
        m_worker.start();
        m_worker.call([this] {
            m_channels = new LVChannelManager;
            m_model = new LogsDataModel(nullptr, m_channels, nullptr);
        });
        m_presenter = new LogsSummaryPresenter(m_model);
        m_tester = new QAbstractItemModelTester(
            m_presenter->logsListModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        callModel("switchCircuitSpeedChannel",
                  Q_ARG(TorvakId::Raw, TorvakId::Raw(SessionChannels::DriveSpeed)));
        callModel("set_normalFidelityIds",
                  Q_ARG(QList<TorvakId>, (QList<TorvakId>{TorvakId(SessionChannels::DriveSpeed)})));
    }

    void cleanupTestCase()
    {
        delete m_tester;
        // The presenter goes first: nothing may be queued to it once the model is gone.
        delete m_presenter;
        m_worker.call([this] {
            delete m_model;
            delete m_channels;
        });
        m_worker.stop();
    }

    // A warning (a call the model did not take, a summary signal not connected) fails the test.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    // Both logs become rows in path order, each with its laps and their driven times.
    void bothLogsListed()
    {
        for (const QString &path : m_paths)
            callModel("openFile", Q_ARG(QString, path));
        LogListModel &logs = m_presenter->logs();
        QCOMPARE(logs.rowCount(), 2);
        for (int i = 0; i < 2; ++i) {
            const LogModel *log = logs.at(i);
            QCOMPARE(log->pathAndFilename(), m_paths[i]);
            QCOMPARE(log->name(), QFileInfo(m_paths[i]).fileName());
            const LapListModel &laps = log->laps();
            const QList<double> &driven = m_sessions[i].lapTimesSeconds;
            QCOMPARE(laps.rowCount(), driven.size() + 2);
            QCOMPARE(laps.at(0)->name(), QStringLiteral("Out"));
            QCOMPARE(laps.at(laps.rowCount() - 1)->name(), QStringLiteral("In"));
            for (qsizetype k = 0; k < driven.size(); ++k) {
                const LapModel *lap = laps.at(int(k + 1));
                QCOMPARE(lap->id(), (LapIdentifier{m_paths[i], int(k + 1)}));
                QVERIFY(lap->lapVisible());
                // The offset field's limits come with the row.
                QVERIFY(std::isfinite(lap->minimumOffsetX()));
                QVERIFY(std::isfinite(lap->maximumOffsetX()));
                QVERIFY(lap->minimumOffsetX() < lap->maximumOffsetX());
                const QString text = lap->time();
                QVERIFY2(text.contains(
                             QRegularExpression(QStringLiteral("^\\d{1,2}:\\d\\d\\.\\d\\d\\d$"))),
                         qPrintable(text));
                QVERIFY2(std::abs(secondsOfLapText(text) - driven[k]) < 0.01,
                         qPrintable(QStringLiteral("%1 against %2").arg(text).arg(driven[k])));
            }
        }
        // The model's first reference: the first timed lap of the first log opened.
        QVERIFY(logs.at(0)->laps().at(1)->reference());
        int references = 0;
        for (const auto &log : logs.rows()) {
            for (const auto &lap : log->laps().rows())
                references += lap->reference() ? 1 : 0;
        }
        QCOMPARE(references, 1);
    }

    // The fastest driven lap of each log carries the best mark and no other lap does; the out-
    // and in-laps are marked as such. Hiding a lap from its eye toggle comes back in its row
    // once the model has it, and showing it again likewise.
    void bestLapAndHiddenLaps()
    {
        for (int i = 0; i < 2; ++i) {
            const LogModel *log = logRow(m_paths[i]);
            QVERIFY(log);
            const QList<double> &driven = m_sessions[i].lapTimesSeconds;
            const qsizetype fastest =
                std::min_element(driven.cbegin(), driven.cend()) - driven.cbegin();
            const int last = log->laps().rowCount() - 1;
            for (int r = 0; r <= last; ++r) {
                const LapModel *lap = log->laps().at(r);
                QCOMPARE(lap->inOut(), r == 0 || r == last);
                QCOMPARE(lap->best(), r == fastest + 1);
            }
        }

        LogModel *first = logRow(m_paths[0]);
        QVERIFY(first);
        first->laps().setRowRoleData(2, false, QStringLiteral("lapVisible"));
        settle();
        QVERIFY(!first->laps().at(2)->lapVisible());
        QVERIFY(first->laps().at(1)->lapVisible());
        first->laps().setRowRoleData(2, true, QStringLiteral("lapVisible"));
        settle();
        QVERIFY(first->laps().at(2)->lapVisible());
    }

    // The reference moved to a lap of the second log and a marker put on a lap of the first,
    // both from the explorer's rows, reach the model and come back in the rows.
    void referenceAndMarker()
    {
        LogModel *first = logRow(m_paths[0]);
        LogModel *second = logRow(m_paths[1]);
        QVERIFY(first && second);
        const LapIdentifier reference{m_paths[1], 2};
        const LapIdentifier marked{m_paths[0], 1};
        second->laps().setRowRoleData(rowOfLap(*second, reference), true,
                                      QStringLiteral("reference"));
        settle();
        first->laps().setRowRoleData(rowOfLap(*first, marked), 1, QStringLiteral("overlayIndex"));
        settle();

        QCOMPARE(logRow(m_paths[0]), first);
        QCOMPARE(logRow(m_paths[1]), second);
        const LapModel *referenceRow = second->laps().at(rowOfLap(*second, reference));
        const LapModel *markedRow = first->laps().at(rowOfLap(*first, marked));
        QVERIFY(referenceRow->reference());
        QVERIFY(!markedRow->reference());
        QCOMPARE(markedRow->overlayIndex(), 1);
        QCOMPARE(m_presenter->sectionIndexFromReferenceAndMarkerIndex(markedRow->reference(),
                                                                      markedRow->overlayIndex()),
                 1);
        int references = 0;
        for (const auto &log : m_presenter->logs().rows()) {
            for (const auto &lap : log->laps().rows())
                references += lap->reference() ? 1 : 0;
        }
        QCOMPARE(references, 1);
    }

    // An offset typed into a lap's field is sent once its throttle has passed, and the model's
    // offset comes back in the row; text that is no number changes nothing.
    void typedOffset()
    {
        LogModel *first = logRow(m_paths[0]);
        QVERIFY(first);
        const LapIdentifier marked{m_paths[0], 1};
        const int row = rowOfLap(*first, marked);
        first->laps().setRowRoleData(row, QStringLiteral("2.5"), QStringLiteral("offsetX"));
        QTest::qWait(2 * LogsSummaryPresenter::offsetThrottleMs);
        settle();
        QCOMPARE(first->laps().at(row)->offsetX(), 2.5);
        QCOMPARE(first->laps().at(row)->overlayIndex(), 1);

        first->laps().setRowRoleData(row, QStringLiteral("fast"), QStringLiteral("offsetX"));
        QTest::qWait(2 * LogsSummaryPresenter::offsetThrottleMs);
        settle();
        QCOMPARE(first->laps().at(row)->offsetX(), 2.5);
    }

    // Closing one log from the explorer removes its row; the other's row stays as it was,
    // with the reference it holds.
    void closeOne()
    {
        const LogModel *second = logRow(m_paths[1]);
        QVERIFY(second);
        const QList<LapRow> before = lapRows(*second);
        m_presenter->removeLog(m_paths[0]);
        settle();
        QCOMPARE(m_presenter->logs().rowCount(), 1);
        QCOMPARE(m_presenter->logs().at(0), second);
        QCOMPARE(second->pathAndFilename(), m_paths[1]);
        const QList<LapRow> after = lapRows(*second);
        QCOMPARE(after.size(), before.size());
        for (qsizetype k = 0; k < after.size(); ++k)
            QVERIFY2(after[k] == before[k], qPrintable(QString::number(k)));
        QVERIFY(second->laps().at(rowOfLap(*second, LapIdentifier{m_paths[1], 2}))->reference());

        callModel("closeAll");
        QCOMPARE(m_presenter->logs().rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLogsExplorerSessions)
#include "tst_logsexplorersessions.moc"
