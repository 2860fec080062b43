#include "logs/logssummarypresenter.h"
#include "recordinglogsmodel.h"
#include "support/modelworker.h"

#include <QTest>

#include <memory>

// The log explorer on the GUI thread against a stand-in of the open-logs model living on a
// model worker thread, as in the application: summaries cross to the GUI thread as queued
// copies, edits cross to the model as queued calls, and the model's answer comes back.
class TestLogsExplorerThreads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void editsReachTheModelAndComeBack()
    {
        ModelWorker worker;
        worker.start();
        auto model = std::make_unique<RecordingLogsModel>();
        model->moveToThread(&worker);
        LogsSummaryPresenter presenter(model.get());

        QList<LogFileSummary> summaries{makeSummary(QStringLiteral("/logs/b.log"), 2),
                                        makeSummary(QStringLiteral("/logs/a.log"), 3)};
        summaries[1].laps[0].isReference = true;
        worker.call([&] { Q_EMIT model->fileSummariesChanged(summaries, {}, {}); });
        QTRY_COMPARE(presenter.logs().rowCount(), 2);
        QCOMPARE(presenter.logs().at(0)->pathAndFilename(), QStringLiteral("/logs/a.log"));
        QCOMPARE(presenter.logs().at(0)->laps().rowCount(), 3);
        QCOMPARE(presenter.logs().at(1)->laps().rowCount(), 2);

        LapListModel &lapsOfA = presenter.logs().at(0)->laps();
        lapsOfA.setRowRoleData(2, true, QStringLiteral("reference"));
        lapsOfA.setRowRoleData(1, QStringLiteral("3.5"), QStringLiteral("offsetX"));
        // The offset waits for its throttle, then both calls are queued on the model's thread.
        QTest::qWait(2 * LogsSummaryPresenter::offsetThrottleMs);

        QList<RecordingLogsModel::Call> calls;
        worker.call([&] {
            QCoreApplication::sendPostedEvents(model.get());
            calls = std::exchange(model->calls, {});
        });
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].slot, QStringLiteral("changeLapReference"));
        QCOMPARE(calls[0].args[0].value<LapIdentifier>(),
                 (LapIdentifier{QStringLiteral("/logs/a.log"), 2}));
        QCOMPARE(calls[1].slot, QStringLiteral("changeLapOffset"));
        QCOMPARE(calls[1].args[1].toDouble(), 3.5);

        // The model's answer: the new reference and the offset, in the next summary list.
        summaries[1].laps[0].isReference = false;
        summaries[1].laps[2].isReference = true;
        summaries[1].laps[1].offsetX = 3.5;
        worker.call([&] { Q_EMIT model->fileSummariesChanged(summaries, {}, {}); });
        QTRY_VERIFY(lapsOfA.at(2)->reference());
        QVERIFY(!lapsOfA.at(0)->reference());
        QCOMPARE(lapsOfA.at(1)->offsetX(), 3.5);

        worker.call([&] { model.reset(); });
        worker.stop();
    }
};

QTEST_GUILESS_MAIN(TestLogsExplorerThreads)
#include "tst_logsexplorerthreads.moc"
