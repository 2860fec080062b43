/*
 * Drives the presenter from both ends and checks what passes through it. A test publishes a list
 * of log summaries as the model would, then reads the rows the presenter made of them; or it edits
 * a row, lets the event loop run and reads the calls that reached the model. Edits of a lap do not
 * change its row by themselves: the row follows the next published list. Expansion is the
 * exception, since it is kept in the rows and sends no call. Every test gets a new model and
 * presenter, so row numbers and recorded calls start from nothing.
 */
#include "logs/logssummarypresenter.h"
#include "recordinglogsmodel.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

// The log explorer against a recording stand-in of the open-logs model on the same thread:
// the queued calls arrive when the event loop runs.
class TestLogsSummaryPresenter : public QObject
{
    Q_OBJECT

    RecordingLogsModel *model = nullptr;
    // Owns the log rows and their lap lists, so references taken through lapsOf() end with it.
    LogsSummaryPresenter *presenter = nullptr;
    // Checks the log list at each signal it sends and reports a broken row or index rule as a test
    // failure, also in tests that look at something else.
    QAbstractItemModelTester *tester = nullptr;

    // Hidden laps travel as a set of identifiers beside the summaries, not inside them. Running
    // the event loop here also delivers edits that are already queued, so they land in the
    // recorded calls before the test asks for them.
    void publish(const QList<LogFileSummary> &files, const QSet<LapIdentifier> &invisible = {})
    {
        Q_EMIT model->fileSummariesChanged(files, {}, invisible);
        QCoreApplication::processEvents();
    }
    // Paths in row order, unsorted, so that a comparison also checks where each row stands.
    QStringList rowPaths() const
    {
        QStringList paths;
        for (const auto &row : presenter->logs().rows())
            paths.append(row->pathAndFilename());
        return paths;
    }
    // The log is found by its position, so the same number may mean another log once a publish has
    // removed or added rows.
    LapListModel &lapsOf(int logRow) { return presenter->logs().at(logRow)->laps(); }
    // Delivers the queued calls.
    QList<RecordingLogsModel::Call> flushCalls()
    {
        QCoreApplication::processEvents();
        // Taking the list leaves an empty one behind, so the next count covers only what was sent
        // since this call.
        return std::exchange(model->calls, {});
    }

private Q_SLOTS:
    void init()
    {
        model = new RecordingLogsModel;
        presenter = new LogsSummaryPresenter(model);
        // Attached while the list is still empty, so it follows the very first insertion too.
        tester = new QAbstractItemModelTester(
            presenter->logsListModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    void cleanup()
    {
        // Reverse order of creation: the tester watches a list of the presenter, and the presenter
        // was built on the model.
        delete tester;
        delete presenter;
        delete model;
    }

    void sectionIndex_data()
    {
        QTest::addColumn<bool>("reference");
        QTest::addColumn<int>("marker");
        QTest::addColumn<int>("section");
        // Section 0 belongs to the reference lap, while marker 0 means no marker and gives -1. A
        // reference lap that also has marker 2 therefore counts in section 0, not in section 2.
        QTest::newRow("reference wins") << true << 2 << 0;
        QTest::newRow("unmarked") << false << 0 << -1;
        QTest::newRow("marker 2") << false << 2 << 2;
    }
    void sectionIndex()
    {
        QFETCH(bool, reference);
        QFETCH(int, marker);
        QFETCH(int, section);
        QCOMPARE(presenter->sectionIndexFromReferenceAndMarkerIndex(reference, marker), section);
    }

    void merge_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("summaries");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("removals");
        QTest::addColumn<int>("insertions");
        const QString a = QStringLiteral("/logs/A"), b = QStringLiteral("/logs/B"),
                      c = QStringLiteral("/logs/C");
        QTest::newRow("new rows in path order")
            << QStringList{} << QStringList{b, a} << QStringList{a, b} << 0 << 2;
        // From A, B to the list C, A: B goes (one removal), A stays in row 0 and C comes after it
        // (one insertion), although C is first in the published list.
        QTest::newRow("stale removed, kept in place, new appended")
            << QStringList{a, b} << QStringList{c, a} << QStringList{a, c} << 1 << 1;
        QTest::newRow("a path twice gives one row")
            << QStringList{} << QStringList{a, a} << QStringList{a} << 0 << 1;
        // Three rows give three removal signals, not one signal for the whole range.
        QTest::newRow("an empty list removes every row, one at a time")
            << QStringList{a, b, c} << QStringList{} << QStringList{} << 3 << 0;
        // Path order holds only among rows added together: A sorts before C but is placed after
        // it, because C was already there.
        QTest::newRow("kept rows keep their order though new ones sort first")
            << QStringList{c} << QStringList{a, c} << QStringList{c, a} << 0 << 1;
    }
    // The starting list is compared with the rows as it stands, so a data row must give it in path
    // order and without repeats.
    void merge()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, summaries);
        QFETCH(QStringList, after);
        QFETCH(int, removals);
        QFETCH(int, insertions);
        QList<LogFileSummary> first;
        for (const QString &path : before)
            first.append(makeSummary(path, 2));
        publish(first);
        QCOMPARE(rowPaths(), before);

        // The spies start after the first publish, so the counts belong to the second one alone.
        QSignalSpy removed(presenter->logsListModel(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(presenter->logsListModel(), &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(presenter->logsListModel(), &QAbstractItemModel::modelReset);
        QList<LogFileSummary> second;
        for (const QString &path : summaries)
            second.append(makeSummary(path, 2));
        publish(second);
        QCOMPARE(rowPaths(), after);
        QCOMPARE(removed.size(), removals);
        QCOMPARE(inserted.size(), insertions);
        // A reset would make a view drop all it holds for its rows, even for logs that did not
        // change.
        QCOMPARE(reset.size(), 0);
        // New rows start expanded, and a merge must not fold the ones it keeps.
        for (const auto &row : presenter->logs().rows())
            QVERIFY(row->expanded());
    }

    // The lap counts 1 and 3 tell the two entries apart. The second publish swaps them, so the row
    // that is kept must also shrink from three laps to one.
    void laterEntryOfAPathWins()
    {
        LogFileSummary early = makeSummary(QStringLiteral("/logs/A"), 1);
        LogFileSummary late = makeSummary(QStringLiteral("/logs/A"), 3);
        publish({early, late});
        QCOMPARE(lapsOf(0).rowCount(), 3);
        publish({late, early});
        QCOMPARE(lapsOf(0).rowCount(), 1);
    }

    void inPlaceRefreshOfARow()
    {
        LogFileSummary a = makeSummary(QStringLiteral("/logs/A"), 3);
        publish({a});
        QSignalSpy logChanged(presenter->logsListModel(), &QAbstractItemModel::dataChanged);
        // Bound to this one lap list: if a refresh replaced the list instead of updating it, the
        // count below would stay at 0.
        QSignalSpy lapChanged(&lapsOf(0), &QAbstractItemModel::dataChanged);
        a.laps[1].isReference = true;
        publish({a});
        // A change in one lap is announced by the lap list alone; the log row has nothing new to
        // show.
        QCOMPARE(logChanged.size(), 0);
        QCOMPARE(lapChanged.size(), 1);
        QVERIFY(lapsOf(0).at(1)->reference());
        a.name = QStringLiteral("renamed");
        publish({a});
        QCOMPARE(logChanged.size(), 1);
    }

    // An empty slot name means that the edit must not reach the model at all.
    void lapEdits_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QVariant>("argument");
        QTest::newRow("marker") << "overlayIndex" << QVariant(2) << "changeLapSelection"
                                << QVariant(2);
        QTest::newRow("marker not a number")
            << "overlayIndex" << QVariant(QStringLiteral("x")) << QString() << QVariant();
        // The value is passed on as it came: false still asks for this lap as the reference.
        QTest::newRow("reference, whatever the value")
            << "reference" << QVariant(false) << "changeLapReference" << QVariant(false);
        QTest::newRow("eye") << "lapVisible" << QVariant(false) << "changeLapVisibility"
                             << QVariant(false);
        QTest::newRow("unknown property") << "best" << QVariant(true) << QString() << QVariant();
    }
    void lapEdits()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        QFETCH(QString, slot);
        QFETCH(QVariant, argument);
        publish({makeSummary(QStringLiteral("/logs/A"), 4)});
        LapListModel &laps = lapsOf(0);
        laps.setRowRoleData(3, value, property);
        const auto calls = flushCalls();
        if (slot.isEmpty()) {
            QCOMPARE(calls.size(), 0);
        } else {
            QCOMPARE(calls.size(), 1);
            QCOMPARE(calls[0].slot, slot);
            QCOMPARE(calls[0].args[0].value<LapIdentifier>(),
                     (LapIdentifier{QStringLiteral("/logs/A"), 3}));
            QCOMPARE(calls[0].args[1], argument);
        }
        // The row waits for the model's answer.
        QCOMPARE(laps.at(3)->overlayIndex(), 0);
        // Holds for the edits to marker 2 and to hidden as well: both were sent, yet the row keeps
        // its published values.
        QVERIFY(laps.at(3)->lapVisible());
    }

    void editsOfRowsPastTheEndAreIgnored()
    {
        // Index 5 lies past the end of both lists, one log and two laps.
        publish({makeSummary(QStringLiteral("/logs/A"), 2)});
        QMetaObject::invokeMethod(presenter, "lapChangeRequested", Q_ARG(int, 5),
                                  Q_ARG(QString, QStringLiteral("reference")),
                                  Q_ARG(QVariant, true));
        QCOMPARE(flushCalls().size(), 0);
    }

    void offsetThrottle()
    {
        publish(
            {makeSummary(QStringLiteral("/logs/A"), 3), makeSummary(QStringLiteral("/logs/B"), 3)});
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= 10; ++i)
            lapsOf(0).setRowRoleData(1, double(i), QStringLiteral("offsetX"));
        // Another lap within the same window is sent too, and text is read as a number.
        lapsOf(1).setRowRoleData(2, QStringLiteral(" 2.5"), QStringLiteral("offsetX"));
        // Nothing goes out at the start of the window, only at its end.
        QCOMPARE(flushCalls().size(), 0);
        // Looks at the recorded calls without taking them, so that they can gather while the event
        // loop runs.
        QTRY_COMPARE(model->calls.size(), 2);
        // The clock starts before the first edit and so spans the whole window; the millisecond
        // allows for rounding.
        QVERIFY(clock.elapsed() >= LogsSummaryPresenter::offsetThrottleMs - 1);
        const auto calls = flushCalls();
        QCOMPARE(calls[0].slot, QStringLiteral("changeLapOffset"));
        QCOMPARE(calls[0].args[0].value<LapIdentifier>(),
                 (LapIdentifier{QStringLiteral("/logs/A"), 1}));
        // Ten edits of the same lap, 1 to 10, end in one call with the last value.
        QCOMPARE(calls[0].args[1].toDouble(), 10.0);
        QCOMPARE(calls[1].args[0].value<LapIdentifier>(),
                 (LapIdentifier{QStringLiteral("/logs/B"), 2}));
        QCOMPARE(calls[1].args[1].toDouble(), 2.5);

        // A later edit opens a new window.
        lapsOf(0).setRowRoleData(0, 0.0, QStringLiteral("offsetX"));
        QTRY_COMPARE(model->calls.size(), 1);
        // Zero is an offset like any other and must be sent, not taken for a missing value.
        QCOMPARE(model->calls[0].args[1].toDouble(), 0.0);
    }

    void offsetTextThatIsNoNumberIsIgnored_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("typo") << QVariant(QStringLiteral("1.2x"));
        QTest::newRow("empty") << QVariant(QString());
        QTest::newRow("nan") << QVariant(qQNaN());
        // Text such as this can convert to a number without an error, so a successful conversion
        // is not enough: the result must be finite too.
        QTest::newRow("infinite text") << QVariant(QStringLiteral("inf"));
        QTest::newRow("infinite") << QVariant(qInf());
    }
    void offsetTextThatIsNoNumberIsIgnored()
    {
        QFETCH(QVariant, value);
        publish({makeSummary(QStringLiteral("/logs/A"), 2)});
        lapsOf(0).setRowRoleData(1, value, QStringLiteral("offsetX"));
        // Two windows long, since a call held back by the throttle would not show up any earlier.
        QTest::qWait(2 * LogsSummaryPresenter::offsetThrottleMs);
        QCOMPARE(flushCalls().size(), 0);
    }

    // One lap at most is expanded across all logs, so opening a lap of A closes the one open in B.
    void exclusiveLapExpansion()
    {
        publish(
            {makeSummary(QStringLiteral("/logs/A"), 3), makeSummary(QStringLiteral("/logs/B"), 2)});
        lapsOf(1).setRowRoleData(0, true, QStringLiteral("expanded"));
        QVERIFY(lapsOf(1).at(0)->expanded());
        QSignalSpy bChanged(&lapsOf(1), &QAbstractItemModel::dataChanged);
        QSignalSpy aChanged(&lapsOf(0), &QAbstractItemModel::dataChanged);
        lapsOf(0).setRowRoleData(2, true, QStringLiteral("expanded"));
        // One signal from each list, for the row that closed and the row that opened; laps that
        // stay as they are must not be announced.
        QCOMPARE(bChanged.size(), 1);
        QCOMPARE(bChanged[0][0].toModelIndex().row(), 0);
        QCOMPARE(aChanged.size(), 1);
        QCOMPARE(aChanged[0][0].toModelIndex().row(), 2);
        QVERIFY(!lapsOf(1).at(0)->expanded());
        QVERIFY(lapsOf(0).at(2)->expanded());
        QCOMPARE(flushCalls().size(), 0);

        // Open editors survive an in-place refresh.
        publish(
            {makeSummary(QStringLiteral("/logs/A"), 3), makeSummary(QStringLiteral("/logs/B"), 2)});
        QVERIFY(lapsOf(0).at(2)->expanded());
    }

    void logRowEditsOnlyExpand()
    {
        publish({makeSummary(QStringLiteral("/logs/A"), 1)});
        LogListModel &logs = presenter->logs();
        QSignalSpy changed(&logs, &QAbstractItemModel::dataChanged);
        // Rows start expanded, so false is a real change and gives the one signal counted here.
        logs.setRowRoleData(0, false, QStringLiteral("expanded"));
        QVERIFY(!logs.at(0)->expanded());
        QCOMPARE(changed.size(), 1);
        QAbstractItemModel *lapModel = logs.at(0)->lapModel();
        logs.setRowRoleData(0, QStringLiteral("/elsewhere"), QStringLiteral("pathAndFilename"));
        logs.setRowRoleData(0, QVariant::fromValue<QAbstractItemModel *>(nullptr),
                            QStringLiteral("lapModel"));
        logs.setRowRoleData(0, QStringLiteral("other"), QStringLiteral("name"));
        QCOMPARE(logs.at(0)->pathAndFilename(), QStringLiteral("/logs/A"));
        QCOMPARE(logs.at(0)->lapModel(), lapModel);
        QCOMPARE(logs.at(0)->name(), QStringLiteral("A"));
        // Still one: the refused edits must not announce a change either.
        QCOMPARE(changed.size(), 1);
    }

    void sectionWideCalls()
    {
        LogFileSummary a = makeSummary(QStringLiteral("/logs/A"), 4);
        LogFileSummary b = makeSummary(QStringLiteral("/logs/B"), 2);
        a.laps[0].isReference = true;
        a.laps[3].selectionIndex = 1;
        publish({a, b});

        // Only lap 3 of A has marker 1, so the whole section comes down to one call.
        presenter->adjustOffsetOfIndexedSection(1, 0.5);
        auto calls = flushCalls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].slot, QStringLiteral("changeLapOffsetByDelta"));
        QCOMPARE(calls[0].args[0].value<LapIdentifier>(),
                 (LapIdentifier{QStringLiteral("/logs/A"), 3}));
        QCOMPARE(calls[0].args[1].toDouble(), 0.5);

        presenter->adjustOffsetOfIndexedSectionAndScroll(0, -1.0);
        calls = flushCalls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].slot, QStringLiteral("changeLapOffsetByDeltaAndScroll"));

        presenter->toggleSectionVisibility(0);
        calls = flushCalls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].slot, QStringLiteral("changeLapVisibility"));
        // The lap is visible now, so the toggle asks for false.
        QCOMPARE(calls[0].args[1].toBool(), false);
        QVERIFY(lapsOf(0).at(0)->lapVisible());

        // No section selected: nothing moves and nothing is hidden.
        presenter->adjustOffsetOfIndexedSection(-1, 0.5);
        presenter->adjustOffsetOfIndexedSectionAndScroll(-1, 0.5);
        presenter->toggleSectionVisibility(-1);
        // Unmarked laps have section -1 too. Without a check for it, the four laps here that are
        // neither marked nor the reference would all be moved or hidden.
        QCOMPARE(flushCalls().size(), 0);
    }

    void removeLogWaitsForTheModel()
    {
        publish({makeSummary(QStringLiteral("/logs/A"), 1)});
        presenter->removeLog(QStringLiteral("/logs/A"));
        const auto calls = flushCalls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].slot, QStringLiteral("closeFile"));
        QCOMPARE(calls[0].args[0].toString(), QStringLiteral("/logs/A"));
        // The row stays until a published list no longer has the log.
        QCOMPARE(presenter->logs().rowCount(), 1);
        publish({});
        QCOMPARE(presenter->logs().rowCount(), 0);
    }

    // Random summary lists, with paths repeated, reordered, dropped and back, lap counts that
    // change and hidden laps: after each the rows, read through their roles as the panel reads
    // them, are those of the list (the later entry of a repeated path), and every lap list
    // passes the model tester through all of it.
    void rowsFollowChangingSummaryLists()
    {
        // A fixed seed gives the same lists in every run, so a failing round can be repeated.
        QRandomGenerator random(7);
        // Two of the paths differ only in case and must give two separate rows.
        const QStringList pool{QStringLiteral("/logs/b"), QStringLiteral("/logs/A"),
                               QStringLiteral("/logs/a"), QStringLiteral("/x/C")};
        // A lap list that went may leave its address to a new one: only live lists count.
        std::vector<
            std::pair<QPointer<QAbstractItemModel>, std::unique_ptr<QAbstractItemModelTester>>>
            lapTesters;
        for (int round = 0; round < 300; ++round) {
            QList<LogFileSummary> files;
            QSet<LapIdentifier> hidden;
            // Zero to four logs drawn from four paths, so empty lists and repeated paths both come
            // up.
            const int logCount = random.bounded(5);
            for (int i = 0; i < logCount; ++i) {
                LogFileSummary summary =
                    makeSummary(pool[random.bounded(pool.size())], random.bounded(4));
                summary.name = QStringLiteral("name %1").arg(random.bounded(2));
                for (LapSummary &lap : summary.laps) {
                    lap.time = random.bounded(3) == 0 ? qQNaN() : 50.0 + random.bounded(20);
                    lap.selectionIndex = random.bounded(3);
                    lap.offsetX = random.bounded(3);
                    // Hiding goes by identifier, which repeated entries of a path share: a lap
                    // hidden through the earlier entry is hidden in the row made from the later
                    // one.
                    if (random.bounded(3) == 0)
                        hidden.insert(lap.id);
                }
                files.append(summary);
            }
            publish(files, hidden);

            // Inserting under a key that exists replaces its value, so the last entry of a path
            // remains, as the rows must show it.
            QMap<QString, LogFileSummary> latest;
            for (const LogFileSummary &summary : files)
                latest.insert(summary.pathAndFilename, summary);
            QAbstractItemModel *logs = presenter->logsListModel();
            QCOMPARE(logs->rowCount(), latest.size());
            for (int r = 0; r < logs->rowCount(); ++r) {
                const QModelIndex log = logs->index(r, 0);
                // The rows are matched by path and not by position, since their order depends on
                // the earlier rounds. The roles are given as plain numbers, so a role that moves
                // to another number fails here.
                const QString path = logs->data(log, 257).toString();
                QVERIFY2(latest.contains(path), qPrintable(path));
                const LogFileSummary &summary = latest[path];
                QCOMPARE(logs->data(log, 256).toString(), summary.name);
                auto *laps = logs->data(log, 259).value<QAbstractItemModel *>();
                QVERIFY(laps);
                // Each lap list gets one tester when it is first seen, which then follows it
                // through the later rounds.
                if (std::none_of(lapTesters.cbegin(), lapTesters.cend(),
                                 [laps](const auto &t) { return t.first == laps; }))
                    lapTesters.emplace_back(
                        laps, std::make_unique<QAbstractItemModelTester>(
                                  laps, QAbstractItemModelTester::FailureReportingMode::QtTest));
                QCOMPARE(laps->rowCount(), summary.laps.size());
                for (int k = 0; k < laps->rowCount(); ++k) {
                    const QModelIndex lap = laps->index(k, 0);
                    const LapSummary &entry = summary.laps[k];
                    // Compared as text because a missing time is NaN, which is not equal to
                    // itself.
                    QCOMPARE(laps->data(lap, 258).toString(), formatLapTime(entry.time));
                    QCOMPARE(laps->data(lap, 260).toInt(), entry.selectionIndex);
                    QCOMPARE(laps->data(lap, 265).toDouble(), entry.offsetX);
                    QCOMPARE(laps->data(lap, 261).toBool(), !hidden.contains(entry.id));
                }
            }
        }
    }

    // The hidden set must apply when a row is first made, not only when a later list refreshes it.
    void hiddenLapsOfNewRows()
    {
        const QString path = QStringLiteral("/logs/A");
        publish({makeSummary(path, 3)}, {LapIdentifier{path, 1}});
        QVERIFY(lapsOf(0).at(0)->lapVisible());
        QVERIFY(!lapsOf(0).at(1)->lapVisible());
    }
};

// A core application without a GUI is enough: item models and queued calls need only the event
// loop.
QTEST_GUILESS_MAIN(TestLogsSummaryPresenter)
#include "tst_logssummarypresenter.moc"
