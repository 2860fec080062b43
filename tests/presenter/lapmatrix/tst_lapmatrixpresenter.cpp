/*
 * Runs the lap table's presenter against a fake data source and a fake pane, which supply the logs
 * and the channel settings. Handing over the source makes the presenter request statistics for the
 * pane's channels over the laps of the logs shown. The fake records the request, and the test
 * plays the answering side by emitting lapMatrixBarsReady. An answer whose requester id and
 * generation match the awaited request fills the table model, which the tests then read. Both
 * fakes have to be filled before the source is handed over, because the request goes out at once.
 */
#include "fakelapmatrixsources.h"
#include "lapmatrix/lapmatrixpresenter.h"

#include <QAbstractItemModelTester>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The mode picks the statistic the column shows: in requestAndAnswer, mode 0 appears as the median
// and 3 as the maximum.
PlotChannelSettings channel(TorvakId::Raw id, int mode = 0)
{
    PlotChannelSettings settings;
    settings.channelID = TorvakId(id);
    settings.lapStatMode = mode;
    return settings;
}

QStringList labels(const LapMatrixModel &model)
{
    QStringList list;
    for (int r = 0; r < model.rowCount(); ++r)
        list.append(model.index(r, 0).data().toString());
    return list;
}

} // namespace

// init() and cleanup() run around each test function and each of its data rows. Request lists and
// generation numbers therefore start afresh, which the tests rely on when they expect generation 1
// or an exact number of requests.
class TestLapMatrixPresenter : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeLapMatrixDataSource> source;
    std::unique_ptr<FakeLapMatrixPane> pane;
    std::unique_ptr<LapMatrixPresenter> presenter;

    // Two logs: A in section 0 with out, normal, normal, in laps; B in section 1 with two laps.
    void setUpTwoLogs()
    {
        // The count and the map are separate members of the fake, so a test that changes the
        // sections shown has to set both.
        source->sections_count = 2;
        source->sections = {{0, LapIdentifier{QStringLiteral("/A"), 1}},
                            {1, LapIdentifier{QStringLiteral("/B"), 0}}};
        source->sectionNames[0] = QStringLiteral("Ref");
        source->sectionNames[1] = QStringLiteral("Cmp");
        // End minus start gives lap times of 100, 90, 91 and 119 s here, and 89.5 and 92.5 s for
        // the other log. The fastest lap is thus in the second log, which the delta checks build
        // on.
        source->milestones[QStringLiteral("/A")] = {
            lapStart(MilestoneLapType::out, 0, 100), lapStart(MilestoneLapType::normal, 100, 190),
            lapStart(MilestoneLapType::normal, 190, 281), lapStart(MilestoneLapType::in, 281, 400)};
        source->milestones[QStringLiteral("/B")] = {lapStart(MilestoneLapType::normal, 0, 89.5),
                                                    lapStart(MilestoneLapType::normal, 89.5, 182)};
        ChannelProperties speed;
        speed.set_name(QStringLiteral("Speed"));
        // Channel 7 gets a name and channel 9 does not, so the header of the latter falls back to
        // its id.
        source->props.insert(TorvakId(7), speed);
        pane->settings = {channel(7), channel(9, 3)};
    }
    // Answers the latest request with the given values per lap and channel.
    void answer(const QList<QList<QList<double>>> &values, int generationShift = 0,
                quintptr requester = 0)
    {
        // Channels, laps and generation come from the recorded request, so a default answer
        // matches it. A generationShift of -1 makes the answer one request too old, and a
        // requester of 0 means the request's own. In values the outer list is laps, the next one
        // channels, and the innermost the raw samples that statsOf() condenses.
        const auto &request = source->requests.last();
        LapMatrixStats stats;
        for (const auto &lap : values) {
            QList<LapMatrixCellStats> row;
            for (const auto &cell : lap)
                row.append(statsOf(cell));
            stats.append(row);
        }
        // The presenter handles the signal before the emit returns, so tests check the table right
        // after answer() without running an event loop.
        Q_EMIT source->lapMatrixBarsReady(request.channels, request.lapIds, stats,
                                          request.generation + generationShift,
                                          requester ? requester : request.requesterId);
    }

private Q_SLOTS:
    void init()
    {
        source = std::make_unique<FakeLapMatrixDataSource>();
        pane = std::make_unique<FakeLapMatrixPane>();
        // The presenter starts without a source, which leaves a test time to fill both fakes
        // before the first request.
        presenter = std::make_unique<LapMatrixPresenter>(pane.get());
    }
    void cleanup()
    {
        // The presenter goes first: it was given plain pointers to the pane and, in most tests,
        // the source, and neither may disappear while it still exists.
        presenter.reset();
        pane.reset();
        source.reset();
    }

    void requestAndAnswer()
    {
        setUpTwoLogs();
        QAbstractItemModelTester tester(presenter->tableModel(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Attached before the source is set, so it counts both changes: on with the request and
        // off with the answer, 2 in all.
        QSignalSpy loading(presenter.get(), &LapMatrixPresenter::isLoadingChanged);
        presenter->setDataSource(source.get());
        QCOMPARE(source->requests.size(), 1);
        const auto &request = source->requests.first();
        QCOMPARE(request.generation, 1);
        QCOMPARE(request.requesterId, presenter->requesterId());
        QCOMPARE(request.channels, (QList<TorvakId>{TorvakId(7), TorvakId(9)}));
        // Laps are listed section by section and by index within a log, out- and in-laps included.
        // The lap a section shows, index 1 for the first log, does not narrow the list.
        QCOMPARE(request.lapIds, (QList<LapIdentifier>{{QStringLiteral("/A"), 0},
                                                       {QStringLiteral("/A"), 1},
                                                       {QStringLiteral("/A"), 2},
                                                       {QStringLiteral("/A"), 3},
                                                       {QStringLiteral("/B"), 0},
                                                       {QStringLiteral("/B"), 1}}));
        QVERIFY(presenter->isLoading());
        // The table waits for the answer.
        QCOMPARE(presenter->tableModel()->rowCount(), 0);

        // Five entries for six laps, so row 5 gets no statistics. Row 0 has the median of 1, 2, 3,
        // 4, which is 2.5. Row 4 shows 9 in its second channel, the maximum of 8 and 9.
        answer({{{1, 2, 3, 4}, {5}}, {{10}}, {}, {{qQNaN()}}, {{2}, {8, 9}}});
        QVERIFY(!presenter->isLoading());
        QCOMPARE(loading.size(), 2);
        LapMatrixModel &model = *presenter->tableModel();
        QCOMPARE(model.rowCount(), 6);
        QCOMPARE(model.columnCount(), 5);
        QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Speed [Median]"));
        QCOMPARE(model.headerData(4, Qt::Horizontal).toString(), QStringLiteral("9 [Max]"));
        // The number is the lap's index in its log, counting the out-lap, so the first normal lap
        // is Lap 1 in one log and Lap 0 in the other. The section name is added because two
        // sections are shown.
        QCOMPARE(labels(model), (QStringList{"Out (Ref)", "Lap 1 (Ref)", "Lap 2 (Ref)", "In (Ref)",
                                             "Lap 0 (Cmp)", "Lap 1 (Cmp)"}));
        QCOMPARE(model.index(0, 3).data(LapMatrixModel::ValueRole).toDouble(), 2.5);
        QCOMPARE(model.index(0, 4).data(LapMatrixModel::ValueRole).toDouble(), 5.0);
        QCOMPARE(model.index(1, 3).data(LapMatrixModel::PopulationRole).toInt(), 1);
        // No bars for a channel, fewer bars than channels, all NaN, no bars for the row.
        QVERIFY(!model.index(1, 4).data(LapMatrixModel::ValueRole).isValid());
        QCOMPARE(model.index(2, 3).data(LapMatrixModel::PopulationRole).toInt(), 0);
        QCOMPARE(model.index(3, 3).data(LapMatrixModel::PopulationRole).toInt(), 0);
        QCOMPARE(model.index(5, 3).data(LapMatrixModel::PopulationRole).toInt(), 0);
        QCOMPARE(model.index(4, 4).data(LapMatrixModel::ValueRole).toDouble(), 9.0);

        // Best lap over both logs: B's lap 0 (89.5 s); in- and out-laps take no part.
        QCOMPARE(model.index(4, 2).data().toString(), QStringLiteral("Best"));
        // 90 - 89.5 = 0.5, and two lines on 91 - 89.5 = 1.5. Row 1 is the fastest lap of its own
        // log but is not flagged, since the comparison spans both logs.
        QCOMPARE(model.index(1, 2).data().toString(), QStringLiteral("+0.500"));
        QVERIFY(!model.index(1, 2).data(LapMatrixModel::IsBestLapRole).toBool());
        QCOMPARE(model.index(2, 2).data().toString(), QStringLiteral("+1.500"));
        QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("-"));
        // An in-lap still shows its time, 400 - 281 = 119 s; it is the delta that stays empty.
        QCOMPARE(model.index(3, 1).data().toString(), QStringLiteral("1:59.000"));
        QVERIFY(!model.index(3, 2).data(LapMatrixModel::DeltaSecondsRole).isValid());
    }

    void answersOfOthersAndStaleOnesAreDropped()
    {
        setUpTwoLogs();
        presenter->setDataSource(source.get());
        // This second presenter supplies a different requester id. It is given no source, so it
        // sends no request of its own.
        LapMatrixPresenter other(pane.get());
        QVERIFY(other.requesterId() != presenter->requesterId());
        answer({{{1}}}, 0, other.requesterId());
        QVERIFY(presenter->isLoading());
        QCOMPARE(presenter->tableModel()->rowCount(), 0);

        // A second refresh supersedes the first: its answer is stale.
        QSignalSpy loading(presenter.get(), &LapMatrixPresenter::isLoadingChanged);
        Q_EMIT source->sectionCountChanged();
        QCOMPARE(source->requests.size(), 2);
        // The answer carries generation 1 while the presenter waits for 2, so loading has to stay
        // on.
        answer({{{1}}}, -1);
        QCOMPARE(presenter->tableModel()->rowCount(), 0);
        QVERIFY(presenter->isLoading());
        answer({{{1}}});
        // Statistics for one lap still give six rows: the rows come from the laps requested, and
        // an answer that is too short leaves cells empty.
        QCOMPARE(presenter->tableModel()->rowCount(), 6);
        // Loading was already on when the spy was attached and stayed on through the second
        // request, so the one change counted is its end.
        QCOMPARE(loading.size(), 1);
        // The same answer twice fills the table once.
        QSignalSpy reset(presenter->tableModel(), &QAbstractItemModel::modelReset);
        answer({{{1}}});
        QCOMPARE(reset.size(), 0);
    }

    // The model thread leaves out the requests the presenter no longer waits for: those a later
    // request supersedes, the one in flight when the table is cleared or the source dropped, and
    // all of them once the presenter is gone.
    void requestsItNoLongerWaitsForAreNotWanted()
    {
        setUpTwoLogs();
        presenter->setDataSource(source.get());
        // Kept aside because the presenter no longer exists at the last check. isWanted() takes
        // plain numbers and can be asked without it.
        const quintptr id = presenter->requesterId();
        QVERIFY(LapMatrixRequests::isWanted(id, 1));
        Q_EMIT source->sectionCountChanged();
        QCOMPARE(source->requests.last().generation, 2);
        QVERIFY(!LapMatrixRequests::isWanted(id, 1));
        QVERIFY(LapMatrixRequests::isWanted(id, 2));

        // With no channels there is nothing to request, so no newer request replaces generation 2;
        // it has to be withdrawn by the clearing itself.
        pane->settings.clear();
        Q_EMIT pane->channelSettingsChanged();
        QVERIFY(!LapMatrixRequests::isWanted(id, 2));

        // Puts back the channels cleared above, so that the next signal leads to a request again.
        setUpTwoLogs();
        Q_EMIT pane->channelSettingsChanged();
        const int inFlight = source->requests.last().generation;
        QVERIFY(LapMatrixRequests::isWanted(id, inFlight));
        presenter->setDataSource(nullptr);
        QVERIFY(!LapMatrixRequests::isWanted(id, inFlight));

        presenter->setDataSource(source.get());
        QVERIFY(LapMatrixRequests::isWanted(id, source->requests.last().generation));
        presenter.reset();
        QVERIFY(!LapMatrixRequests::isWanted(id, source->requests.last().generation));
    }

    void refreshSignals()
    {
        setUpTwoLogs();
        presenter->setDataSource(source.get());
        // Setting the same source again must neither send a request nor connect the signals a
        // second time.
        presenter->setDataSource(source.get());
        QCOMPARE(source->requests.size(), 1);
        Q_EMIT source->raceMilestonesChanged();
        Q_EMIT source->logOpenChanged();
        Q_EMIT source->selectedLapMarkersChanged();
        Q_EMIT pane->channelSettingsChanged();
        // One request from setDataSource and one for each of the four signals: 1 + 4 = 5. They are
        // sent at once and not merged, and the generation goes up by one with each.
        QCOMPARE(source->requests.size(), 5);
        QCOMPARE(source->requests.last().generation, 5);
    }

    void clearingStopsTheRequestInFlight()
    {
        setUpTwoLogs();
        presenter->setDataSource(source.get());
        QVERIFY(presenter->isLoading());
        const int inFlight = presenter->generation();
        pane->settings.clear();
        Q_EMIT pane->channelSettingsChanged();
        QVERIFY(!presenter->isLoading());
        // Moving the generation on is what makes the outstanding answer stale, as no new request
        // takes its place.
        QVERIFY(presenter->generation() > inFlight);
        QCOMPARE(presenter->tableModel()->rowCount(), 0);
        QCOMPARE(presenter->tableModel()->columnCount(), 3);
        // The earlier answer cannot refill the cleared table.
        answer({{{1}}});
        QCOMPARE(presenter->tableModel()->rowCount(), 0);
    }

    void droppingTheSourceStopsLoading()
    {
        setUpTwoLogs();
        presenter->setDataSource(source.get());
        QVERIFY(presenter->isLoading());
        presenter->setDataSource(nullptr);
        QVERIFY(!presenter->isLoading());
        // The fake is still alive and emits, so an empty table shows that the presenter no longer
        // takes answers from a source it has dropped.
        answer({{{1}}});
        QCOMPARE(presenter->tableModel()->rowCount(), 0);
    }

    void labelsAndTimes()
    {
        // One section only: no suffix. A NaN end time in distance mode: no time, no delta.
        source->sections_count = 1;
        source->sections = {{0, LapIdentifier{QStringLiteral("/A"), 0}}};
        source->sectionNames[0] = QStringLiteral("Ref");
        source->distanceMode = true;
        RaceMilestoneInformation open = lapStart(MilestoneLapType::normal, 10, 0);
        // Replaces the end time passed to lapStart() above; without an end the lap's duration
        // cannot be worked out.
        open.endTime = qQNaN();
        source->milestones[QStringLiteral("/A")] = {lapStart(MilestoneLapType::normal, 0, 60), open,
                                                    lapStart(MilestoneLapType::normal, 70, 130)};
        pane->settings = {channel(1)};
        presenter->setDataSource(source.get());
        // An empty answer is enough here, because labels, times and deltas come from the
        // milestones and not from the statistics.
        answer({});
        const LapMatrixModel &model = *presenter->tableModel();
        QCOMPARE(labels(model), (QStringList{"Lap 0", "Lap 1", "Lap 2"}));
        QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("-"));
        QCOMPARE(model.index(1, 2).data().toString(), QStringLiteral("-"));
        QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("Best"));
        // This lap lasts 130 - 70 = 60 s, the same as lap 0. Laps that tie for the best time are
        // all marked.
        QCOMPARE(model.index(2, 2).data().toString(), QStringLiteral("Best"));
    }

    // The laps of every log on display are rows, whichever sections show them: the sections
    // shown need not be the first ones.
    void rowsOfEverySectionShown_data()
    {
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<QStringList>("rowLabels");
        QTest::newRow("reference and first overlay")
            << QList<int>{0, 1} << QStringList{"Lap 0 (Ref)", "Lap 0 (Cmp1)", "Lap 1 (Cmp1)"};
        // Two sections are shown, numbered 0 and 2. Counting from 0 up to the section count would
        // ask for section 1, which is not shown, and miss section 2.
        QTest::newRow("reference and second overlay")
            << QList<int>{0, 2} << QStringList{"Lap 0 (Ref)", "Lap 0 (Cmp2)", "Lap 1 (Cmp2)"};
    }
    void rowsOfEverySectionShown()
    {
        QFETCH(QList<int>, shown);
        QFETCH(QStringList, rowLabels);
        const QString a = QStringLiteral("/A");
        const QString b = QStringLiteral("/B");
        source->sections_count = int(shown.size());
        // Section 0 gets the first log and any other section the second. std::as_const keeps the
        // loop from detaching the implicitly shared list.
        for (int section : std::as_const(shown))
            source->sections.insert(section, LapIdentifier{section == 0 ? a : b, 0});
        source->sectionNames[0] = QStringLiteral("Ref");
        source->sectionNames[1] = QStringLiteral("Cmp1");
        source->sectionNames[2] = QStringLiteral("Cmp2");
        source->milestones[a] = {lapStart(MilestoneLapType::normal, 0, 60)};
        source->milestones[b] = {lapStart(MilestoneLapType::normal, 0, 61),
                                 lapStart(MilestoneLapType::normal, 61, 120)};
        pane->settings = {channel(1)};
        presenter->setDataSource(source.get());
        QCOMPARE(source->requests.size(), 1);
        answer({});
        QCOMPARE(labels(*presenter->tableModel()), rowLabels);
    }

    void sortThroughThePresenter()
    {
        setUpTwoLogs();
        presenter->setDataSource(source.get());
        // The first three rows get 3, 1 and 2; the other three have no value.
        answer({{{3}}, {{1}}, {{2}}});
        // false means descending, which puts the rows without a value first and in their delivery
        // order. Ascending, below, starts with the values 1, 2, 3 instead.
        presenter->sortByColumn(3, false);
        QCOMPARE(labels(*presenter->tableModel()).mid(0, 3),
                 (QStringList{"In (Ref)", "Lap 0 (Cmp)", "Lap 1 (Cmp)"}));
        presenter->sortByColumn(3, true);
        QCOMPARE(labels(*presenter->tableModel()).mid(0, 3),
                 (QStringList{"Lap 1 (Ref)", "Lap 2 (Ref)", "Out (Ref)"}));
        presenter->clearSort();
        QCOMPARE(labels(*presenter->tableModel()).first(), QStringLiteral("Out (Ref)"));
    }

    void displayModeInJson_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<int>("mode");
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 0;
        QTest::newRow("box") << QJsonValue(1) << 1;
        QTest::newRow("coloured bar") << QJsonValue(3) << 3;
        QTest::newRow("too large") << QJsonValue(4) << 0;
        QTest::newRow("negative") << QJsonValue(-1) << 0;
        // Whole numbers from 0 to 3 are accepted as they are. 1.5 is not cut to 1, and the text
        // "2" is not converted; both give mode 0.
        QTest::newRow("fraction") << QJsonValue(1.5) << 0;
        QTest::newRow("text") << QJsonValue(QStringLiteral("2")) << 0;
    }
    void displayModeInJson()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(int, mode);
        // Starts from 2, which none of the rows expects. A result of 0 thus shows that a missing
        // or unusable entry resets the mode instead of leaving the old one in place.
        presenter->set_displayMode(2);
        QJsonObject json;
        if (!stored.isUndefined())
            json.insert(QStringLiteral("lapMatrixDisplayMode"), stored);
        presenter->readJson(json);
        QCOMPARE(presenter->displayMode(), mode);
        QJsonObject written;
        presenter->writeJson(written);
        QCOMPARE(written.value(QStringLiteral("lapMatrixDisplayMode")).toInt(), mode);
    }

    void qmlCannotCreateIt()
    {
        // The type has to be registered before the QML below is compiled, or the error would be
        // about an unknown module or type and not the reason checked at the end.
        registerLapMatrixPresenter();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // Compiling the text is enough to raise the error, so no object has to be created.
        component.setData("import Torvak 1.0\nLapMatrixPresenter {}", QUrl());
        QVERIFY(component.isError());
        QVERIFY(component.errorString().contains(
            QStringLiteral("LapMatrixPresenter is created by PlotPresenter")));
    }
};

QTEST_MAIN(TestLapMatrixPresenter)
#include "tst_lapmatrixpresenter.moc"
