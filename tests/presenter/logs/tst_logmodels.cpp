/*
 * Checks how the rows and lists shown for open logs are filled from log summaries, with no real
 * log behind them. A LapSummary becomes a LapModel row and a LogFileSummary a LogModel with its
 * LapListModel; later summaries go through updateFrom and update, whose return value says whether
 * something changed at that level. Writes through the item models take the opposite way: they
 * raise changeRequested and leave the row as it was. Signal spies check that views hear of the
 * rows that changed and no others.
 */
#include "logs/lapmodel.h"
#include "logs/logmodel.h"
#include "recordinglogsmodel.h"

#include "logdata/logdatatypes.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <limits>

class TestLogModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { registerLogDataMetaTypes(); }

    void lapTimeText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("nan") << qQNaN() << QString();
        QTest::newRow("infinite") << qInf() << QString();
        QTest::newRow("minus infinite") << -qInf() << QString();
        QTest::newRow("too large to count") << 1e300 << QString();
        // The text is cut to whole milliseconds: 83.4567 s is 1 min 23.4567 s and shows 23.456,
        // where rounding would give 23.457. Cutting also keeps 59.9999 s from turning into a full
        // minute.
        QTest::newRow("cut, not rounded") << 83.4567 << "01:23.456";
        QTest::newRow("just under a minute") << 59.9999 << "00:59.999";
        // 1 001 000 µs: in doubles 1.001 × 1000 is 1000.9999999999999.
        QTest::newRow("whole milliseconds of microseconds") << 1001000 / 1e6 << "00:01.001";
        QTest::newRow("zero") << 0.0 << "00:00.000";
        QTest::newRow("just under an hour") << 3599.999 << "59:59.999";
        QTest::newRow("an hour and more shows its hours") << 3725.5 << "1:02:05.500";
        // Hours run on past a day: 30 h and 1 s shows as 30, not as 6 hours of a second day.
        QTest::newRow("a long session") << 30.0 * 3600 + 1 << "30:00:01.000";
        QTest::newRow("negative keeps its sign") << -1.0 << "-00:01.000";
        // -0.4 ms is cut to zero milliseconds, and a zero result carries no minus sign.
        QTest::newRow("negative below a millisecond") << -0.0004 << "00:00.000";
        // 3 000 000 s are 3 000 000 000 ms, more than the 2 147 483 647 a signed 32-bit integer
        // holds, so the count has to be kept in a wider type.
        QTest::newRow("past 32-bit milliseconds") << 3.0e6 << "833:20:00.000";
    }
    void lapTimeText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatLapTime(seconds), text);
    }

    void lapRowFromEntry()
    {
        LogFileSummary summary = makeSummary(QStringLiteral("/logs/a.log"), 1);
        LapSummary &lap = summary.laps[0];
        lap.outLap = true;
        lap.time = qQNaN();
        lap.offsetX = 2.5;

        const LapModel visible(lap, true);
        QVERIFY(visible.inOut());
        QCOMPARE(visible.time(), QString());
        QVERIFY(visible.lapVisible());
        // The slider has its real range from the start.
        QCOMPARE(visible.minimumOffsetX(), -30.0);
        QCOMPARE(visible.maximumOffsetX(), 30.0);
        QCOMPARE(visible.offsetX(), 2.5);
        QVERIFY(!visible.expanded());
        QVERIFY(!LapModel(lap, false).lapVisible());

        // A row built without a summary keeps the wider default limits of ±100; the ±30 above
        // comes with the constructor that takes a lap.
        const LapModel fresh;
        QCOMPARE(fresh.minimumOffsetX(), -100.0);
        QCOMPARE(fresh.maximumOffsetX(), 100.0);
    }

    void lapRowRefresh()
    {
        LogFileSummary summary = makeSummary(QStringLiteral("/logs/a.log"), 1);
        LapModel row(summary.laps[0], true);
        // Refreshing from the same entry reports no change, which lets the owning list stay silent
        // about this row.
        QVERIFY(!row.updateFrom(summary.laps[0], true));

        summary.laps[0].offsetX = 1;
        summary.laps[0].time = 61.5;
        QVERIFY(row.updateFrom(summary.laps[0], true));
        QCOMPARE(row.offsetX(), 1.0);
        QCOMPARE(row.time(), QStringLiteral("01:01.500"));

        // A lap without a number is the same lap at the next refresh.
        summary.laps[0].offsetX = qQNaN();
        // NaN compares unequal even to itself, so a plain comparison would report a change at
        // every refresh. The first call sees 1 become NaN, the second has to treat NaN and NaN as
        // equal.
        QVERIFY(row.updateFrom(summary.laps[0], true));
        QVERIFY(!row.updateFrom(summary.laps[0], true));

        row.set_expanded(true);
        // Expansion belongs to the view, not to the summary, so a refresh in place must leave it
        // alone while it takes over the new visibility.
        QVERIFY(row.updateFrom(summary.laps[0], false));
        QVERIFY(row.expanded());
        QVERIFY(!row.lapVisible());
    }

    void listModelsPassTheTester()
    {
        LogListModel logs;
        // The tester checks the model's consistency again at each change it signals and, in this
        // mode, turns a violation into a test failure. It therefore has to be attached before the
        // rows are appended, replaced and removed.
        QAbstractItemModelTester tester(&logs,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (const char *path : {"/logs/a.log", "/logs/b.log", "/logs/c.log"}) {
            auto row = std::make_unique<LogModel>(makeSummary(QString::fromLatin1(path), 3));
            QAbstractItemModelTester lapTester(
                row->lapModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
            logs.append(std::move(row));
        }
        QCOMPARE(logs.rowCount(), 3);
        LogModel *b = logs.at(1);
        QAbstractItemModelTester lapTester(b->lapModel(),
                                           QAbstractItemModelTester::FailureReportingMode::QtTest);
        LogFileSummary more = makeSummary(QStringLiteral("/logs/b.log"), 5);
        // Going from 3 to 5 laps rebuilds the rows of a log that is already in the list, under the
        // eye of both testers.
        QVERIFY(b->update(more, {}));
        QCOMPARE(b->laps().rowCount(), 5);
        QVERIFY(logs.remove(0));
        logs.clear();
    }

    void rolesAndReads()
    {
        LogModel log(makeSummary(QStringLiteral("/logs/a.log"), 4));
        QAbstractItemModel *laps = log.lapModel();
        const QHash<int, QByteArray> roles = laps->roleNames();
        // Role numbers start at Qt::UserRole, which is 256, and the twelve roles end at 267.
        // Inserting a role in the middle would shift the ones after it and break the numbers used
        // here.
        QCOMPARE(roles.value(256), QByteArray("id"));
        QCOMPARE(roles.value(265), QByteArray("offsetX"));
        QCOMPARE(roles.value(267), QByteArray("maximumOffsetX"));
        QCOMPARE(roles.size(), 12);
        QVERIFY(!laps->data(laps->index(0, 0), 255).isValid());
        QVERIFY(!laps->data(laps->index(9, 0), 256).isValid());
        QCOMPARE(laps->data(laps->index(2, 0), 256).value<LapIdentifier>(),
                 (LapIdentifier{QStringLiteral("/logs/a.log"), 2}));
        QCOMPARE(laps->data(laps->index(1, 0), 258).toString(), QStringLiteral("01:01.000"));

        LogListModel logs;
        logs.append(std::make_unique<LogModel>(makeSummary(QStringLiteral("/logs/b.log"), 2)));
        const QHash<int, QByteArray> logRoles = logs.roleNames();
        QCOMPARE(logRoles.value(259), QByteArray("lapModel"));
        QCOMPARE(logs.data(logs.index(0, 0), 259).value<QAbstractItemModel *>(),
                 logs.at(0)->lapModel());
    }

    void writesAreRequestsOnly()
    {
        LogModel log(makeSummary(QStringLiteral("/logs/a.log"), 4));
        LapListModel &laps = log.laps();
        QSignalSpy requests(&laps, &ListModelSignals::changeRequested);
        // setData returns false because nothing was stored: the row still reads 0 afterwards, and
        // the new value exists just in the changeRequested signal, as row, role name and value.
        QVERIFY(!laps.setData(laps.index(3, 0), 4.5, 265));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0][0].toInt(), 3);
        QCOMPARE(requests[0][1].toString(), QStringLiteral("offsetX"));
        QCOMPARE(requests[0][2].toDouble(), 4.5);
        QCOMPARE(laps.at(3)->offsetX(), 0.0);

        LogListModel logs;
        for (int i = 0; i < 3; ++i)
            logs.append(std::make_unique<LogModel>(makeSummary(QStringLiteral("/l%1").arg(i), 0)));
        QSignalSpy logRequests(&logs, &ListModelSignals::changeRequested);
        QVERIFY(!logs.setRowRoleData(2, true, QStringLiteral("expanded")));
        // A role name the model does not know raises no request, so the count below stays at one.
        QVERIFY(!logs.setRowRoleData(2, true, QStringLiteral("nonsense")));
        QCOMPARE(logRequests.size(), 1);
        QCOMPARE(logRequests[0][1].toString(), QStringLiteral("expanded"));
        // The lap list and the path have no setter for QML to reach.
        QVERIFY(!LogModel::staticMetaObject
                     .property(LogModel::staticMetaObject.indexOfProperty("lapModel"))
                     .isWritable());
        QVERIFY(!LogModel::staticMetaObject
                     .property(LogModel::staticMetaObject.indexOfProperty("pathAndFilename"))
                     .isWritable());
    }

    void inPlaceRefreshAnnouncesChangedRowsOnly()
    {
        const QString path = QStringLiteral("/logs/a.log");
        LogFileSummary summary = makeSummary(path, 4);
        LogModel log(summary, {LapIdentifier{path, 1}});
        LapListModel &laps = log.laps();
        QVERIFY(laps.at(0)->lapVisible());
        QVERIFY(!laps.at(1)->lapVisible());

        QSignalSpy changed(&laps, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&laps, &QAbstractItemModel::modelReset);
        summary.laps[2].selectionIndex = 1;
        // update returns false here although a lap changed: the lap list announces its own rows,
        // and the return value speaks of the log's row, as the renaming at the end shows.
        QVERIFY(!log.update(summary, {LapIdentifier{path, 1}}));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 2);
        QCOMPARE(changed[0][1].toModelIndex().row(), 2);
        // In Qt an empty role list in dataChanged means that any role of the row may have changed.
        QVERIFY(changed[0][2].value<QList<int>>().isEmpty());
        QCOMPARE(reset.size(), 0);
        QCOMPARE(laps.at(2)->overlayIndex(), 1);

        // No longer hidden: shown at the next refresh.
        changed.clear();
        QVERIFY(!log.update(summary, {}));
        QCOMPARE(changed.size(), 1);
        QVERIFY(laps.at(1)->lapVisible());

        summary.name = QStringLiteral("renamed");
        QVERIFY(log.update(summary, {}));
    }

    void rebuildWhenTheLapCountChanges()
    {
        const QString path = QStringLiteral("/logs/a.log");
        LogModel log(makeSummary(path, 2));
        LapListModel &laps = log.laps();
        laps.at(0)->set_expanded(true);
        QSignalSpy reset(&laps, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&laps, &QAbstractItemModel::rowsInserted);
        QVERIFY(log.update(makeSummary(path, 3), {LapIdentifier{path, 2}}));
        // The list is reset once and then filled by one insertion per lap, so three laps give
        // three signals. The new rows are new objects, which is why the expansion set above is
        // lost.
        QCOMPARE(reset.size(), 1);
        QCOMPARE(inserted.size(), 3);
        QCOMPARE(laps.rowCount(), 3);
        QVERIFY(!laps.at(0)->expanded());
        // Rebuilt rows carry visibility and offset limits from the summary at once.
        QVERIFY(laps.at(0)->lapVisible());
        QVERIFY(!laps.at(2)->lapVisible());
        QCOMPARE(laps.at(1)->maximumOffsetX(), 30.0);

        LogModel empty(makeSummary(path, 0));
        QSignalSpy emptyReset(&empty.laps(), &QAbstractItemModel::modelReset);
        QSignalSpy emptyInserted(&empty.laps(), &QAbstractItemModel::rowsInserted);
        // No laps before and none after is not a change of count, so views get neither a reset nor
        // an insertion.
        QVERIFY(!empty.update(makeSummary(path, 0), {}));
        QCOMPARE(emptyReset.size() + emptyInserted.size(), 0);
    }
};

// A QCoreApplication is enough, as no test opens a window. The moc output included below is needed
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestLogModels)
#include "tst_logmodels.moc"
