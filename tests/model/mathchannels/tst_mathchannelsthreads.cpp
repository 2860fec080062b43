/*
 * Evaluates math channel formulas away from the test's own thread and checks both the numbers and
 * the stopping. One case builds the models on a worker thread, opens a generated session log
 * there, copies the results out and compares them with the logged speed. The other two run
 * computeMathChannelValues on a std::thread with a formula far too slow to finish, call
 * stopEvaluations from the test thread and expect an empty result without diagnostics. Those two
 * use their own log and directory; the first relies on the session file and the running worker
 * that initTestCase prepares.
 */
#include "logdata/logdatamodel.h"
#include "logdata/logdatatypes.h"
#include "logdata/mathchannels.h"
#include "logdata/multichannelquery.h"
#include "logfile/logfile.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "mathchannels/mathchannelsevaluation.h"
#include "mathchannels/mathchannelsmodel.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"
#include "support/logfixtures.h"
#include "support/modelworker.h"

#include "../lvchannelmanager/channeldbenvironment.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

// The math channels on the model worker thread: a log opened by the per-log data model gets its
// formulas' samples, and an evaluation in progress ends when the program stops.
class tst_MathChannelsThreads : public QObject
{
    Q_OBJECT

    ChannelDbEnvironment m_environment;
    QTemporaryDir m_dir;
    QString m_session;
    ModelWorker m_worker;

    // The lambdas passed here capture locals by reference and the tests read those locals on the
    // next lines, so the tests rely on the work being finished when this returns.
    void onWorker(const std::function<void()> &work) { m_worker.call(work); }

    // Puts the formula store in the temporary directory, so it goes away with the session log when
    // the test object is destroyed.
    MathChannelsModel::StorePaths paths() const
    {
        return {m_dir.filePath(QStringLiteral("math_channels.json")), {}};
    }

private Q_SLOTS:
    // Runs once, before all cases. Test mode comes first so that later lookups of standard paths
    // go to Qt's test locations, and the worker starts last, when the meta types are registered
    // and the session file is written.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_environment.useShippedDatabase());
        registerLogDataMetaTypes();
        registerMathChannelsMetaTypes();
        SessionOptions options;
        options.durationSeconds = 120;
        m_session = m_dir.filePath(QStringLiteral("session.qlo"));
        QVERIFY(writeSessionLog(m_session, options));
        m_worker.start();
    }

    void cleanupTestCase() { m_worker.stop(); }

    // The three objects are created, used and deleted on the worker, because a QObject belongs to
    // the thread that creates it. Only plain values cross over to the test thread.
    void openedLogGetsItsFormulas()
    {
        LVChannelManager *channels = nullptr;
        MathChannelsModel *math = nullptr;
        LogDataModel *model = nullptr;
        TorvakId id;
        onWorker([&] {
            channels = new LVChannelManager;
            math = new MathChannelsModel(nullptr, channels, paths());
            math->addFormula(QStringLiteral("speed m/s"));
            // The new formula is the last in the list. A copy is edited and written back by index,
            // and its id is kept because the results are keyed by it.
            MathChannelsFormulaProperties f = math->formulas().constLast();
            f.code = QStringLiteral("DriveSpeed / 3.6");
            math->updateFormula(int(math->formulas().size()) - 1, f);
            id = f.id;
            model = new LogDataModel(nullptr, channels, math);
            model->set_speedChannelId(SessionChannels::DriveSpeed);
            // Emitted only after the formula is in place, so that opening the log is what has to
            // produce its samples.
            Q_EMIT model->openLogFile(m_session);
        });

        ChannelIDToSimpleResults values;
        double first = 0;
        double last = 0;
        QList<SimpleResult> speed;
        onWorker([&] {
            values = model->mathChannels()->values();
            // Without a log this returns early and speed stays empty, which fails the check on the
            // test thread. A QVERIFY in here would leave only the lambda.
            const LogFile *log = model->logFile().get();
            if (!log)
                return;
            first = double(log->firstRecordTimestamp());
            last = double(log->lastRecordTimestamp());
            MultiChannelQuery query(QList<TorvakId>{SessionChannels::DriveSpeed}, log, first, last);
            while (const auto s = query.next())
                speed.append(s->second);
        });
        QVERIFY(values.contains(id));
        const QList<SimpleResult> samples = values[id];
        // One sample is expected for each grid point, 20000 timestamp units apart, counted from
        // the first record to the last.
        QCOMPARE(qint64(samples.size()),
                 qint64(MathChannelsEvaluation::gridSize(first, last, 20000)));
        QVERIFY(!speed.isEmpty());
        // Spot checks at logged samples that fall on the grid.
        int checked = 0;
        for (const SimpleResult &s : speed) {
            // The grid index of a logged sample. A record 60000 after the first gives k = 3 and is
            // compared with samples[3]; one 50000 after gives 2.5, lies between grid points and is
            // skipped.
            const double k = (s.x - first) / 20000;
            if (k != std::floor(k) || k >= samples.size())
                continue;
            QCOMPARE(samples[qsizetype(k)].y, s.y / 3.6);
            ++checked;
        }
        // Keeps the loop from passing without having compared anything.
        QVERIFY(checked > 10);

        // Deleted in reverse order of creation, since the model was given pointers to the other
        // two.
        onWorker([&] {
            delete model;
            delete math;
            delete channels;
        });
    }

    // At exit the worker thread is waited for: an evaluation in progress must end at once
    // when asked to, not when the formula is done.
    void evaluationStopsWhenAsked()
    {
        QTemporaryDir dir;
        LogFile log;
        // Two records are enough, as the grid depends on the time span: 50000e6 / 20000 is 2.5
        // million steps, and with 5000 iterations each that makes 12.5 billion.
        QCOMPARE(LogFixtures::openLog(log, dir.filePath(QStringLiteral("long.qlo")),
                                      {LogMessage(0, SessionChannels::DriveSpeed, 1),
                                       LogMessage(50000e6, SessionChannels::DriveSpeed, 2)}),
                 0);
        LVChannelManager channels;
        channels.populateFromLogFile(&log, dir.filePath(QStringLiteral("long.qlo")));
        MathChannelsModel math(nullptr, &channels,
                               {dir.filePath(QStringLiteral("store.json")), QString()});
        math.addFormula(QStringLiteral("slow"));
        MathChannelsFormulaProperties f = math.formulas().constLast();
        // Thousands of loop iterations for each of millions of samples: hours.
        f.code = QStringLiteral(
            "var n := 0; for (var i := 0; i < 5000; i += 1) { n += DriveSpeed; }; n");
        math.updateFormula(int(math.formulas().size()) - 1, f);
        // Shows that the formula was accepted. Otherwise the empty result at the end would prove
        // nothing.
        QVERIFY(math.formulas().constLast().diagnostics.isEmpty());

        std::atomic<bool> started{false};
        ChannelIDToSimpleResults result;
        std::thread evaluation([&] {
            started = true;
            result = math.computeMathChannelValues(&log);
        });
        // The flag is set just before the evaluation is called, so it shows only that the thread
        // runs. The sleep after it gives the evaluation time to get under way.
        while (!started)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        math.stopEvaluations();
        // The other thread writes result, so it may be read only after the join.
        evaluation.join();
        QVERIFY(result.isEmpty());
        // Stopped, not run out of its time budget: that would have left a message.
        QVERIFY(math.formulas().constLast().diagnostics.isEmpty());
    }

    // Nor when one sample of a formula runs for minutes: the request is seen inside its loops.
    void stopEndsASampleInProgress()
    {
        QTemporaryDir dir;
        LogFile log;
        // Here the span is only 1e6 / 20000 = 50 steps. The time goes into the single sample, so a
        // stop seen only between samples would come too late.
        QCOMPARE(LogFixtures::openLog(log, dir.filePath(QStringLiteral("short.qlo")),
                                      {LogMessage(0, SessionChannels::DriveSpeed, 1),
                                       LogMessage(1e6, SessionChannels::DriveSpeed, 2)}),
                 0);
        LVChannelManager channels;
        channels.populateFromLogFile(&log, dir.filePath(QStringLiteral("short.qlo")));
        MathChannelsModel math(nullptr, &channels,
                               {dir.filePath(QStringLiteral("store.json")), QString()});
        math.addFormula(QStringLiteral("slow"));
        MathChannelsFormulaProperties f = math.formulas().constLast();
        // A million iterations over a body of some 19 KB: a minute or more per sample.
        f.code = QStringLiteral("var n := 0; for (var i := 0; i < 999999; i += 1) { n += ") +
                 QStringList(780, QStringLiteral("(DriveSpeed + i * 0.5)")).join(u" + ") +
                 QStringLiteral("; }; n");
        math.updateFormula(int(math.formulas().size()) - 1, f);
        QVERIFY(math.formulas().constLast().diagnostics.isEmpty());

        std::atomic<bool> started{false};
        ChannelIDToSimpleResults result;
        std::thread evaluation([&] {
            started = true;
            result = math.computeMathChannelValues(&log);
        });
        while (!started)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Taken before the request, so the measured time covers the request, the unwinding of the
        // loop and the end of the thread. The steady clock is not moved by changes to the system
        // time.
        const auto stop = std::chrono::steady_clock::now();
        math.stopEvaluations();
        evaluation.join();
        const auto waited = std::chrono::steady_clock::now() - stop;
        // The limit is far below the time of one sample, so waiting for the current sample to
        // finish would fail here. The message gives the measured time.
        QVERIFY2(waited < std::chrono::milliseconds(500),
                 qPrintable(QStringLiteral("%1 ms").arg(
                     std::chrono::duration_cast<std::chrono::milliseconds>(waited).count())));
        QVERIFY(result.isEmpty());
        QVERIFY(math.formulas().constLast().diagnostics.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_MathChannelsThreads)
#include "tst_mathchannelsthreads.moc"
