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
#include <random>

namespace {

// The statistics as a full sort gives them, to check the selection against.
LapMatrixCellStats bruteForce(QList<double> values)
{
    values.removeIf([](double v) { return std::isnan(v); });
    LapMatrixCellStats stats;
    const qsizetype n = values.size();
    if (n == 0)
        return stats;
    std::sort(values.begin(), values.end());
    stats.min = values.first();
    stats.max = values.last();
    stats.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    stats.q1 = values[n / 4];
    stats.q3 = values[3 * n / 4];
    double sum = 0;
    for (double v : values)
        sum += v;
    stats.mean = sum / n;
    double squares = 0;
    for (double v : values)
        squares += (v - stats.mean) * (v - stats.mean);
    stats.stddev = std::sqrt(squares / n);
    stats.population = qint32(n);
    return stats;
}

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

class TestLapMatrixPresenter : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeLapMatrixDataSource> source;
    std::unique_ptr<FakeLapMatrixPane> pane;
    std::unique_ptr<LapMatrixPresenter> presenter;

    // Two logs: A in section 0 with out, normal, normal, in laps; B in section 1 with two laps.
    void setUpTwoLogs()
    {
        source->sections_count = 2;
        source->sections = {{0, LapIdentifier{QStringLiteral("/A"), 1}},
                            {1, LapIdentifier{QStringLiteral("/B"), 0}}};
        source->sectionNames[0] = QStringLiteral("Ref");
        source->sectionNames[1] = QStringLiteral("Cmp");
        source->milestones[QStringLiteral("/A")] = {
            lapStart(MilestoneLapType::out, 0, 100), lapStart(MilestoneLapType::normal, 100, 190),
            lapStart(MilestoneLapType::normal, 190, 281), lapStart(MilestoneLapType::in, 281, 400)};
        source->milestones[QStringLiteral("/B")] = {lapStart(MilestoneLapType::normal, 0, 89.5),
                                                    lapStart(MilestoneLapType::normal, 89.5, 182)};
        ChannelProperties speed;
        speed.set_name(QStringLiteral("Speed"));
        source->props.insert(TorvakId(7), speed);
        pane->settings = {channel(7), channel(9, 3)};
    }
    // Answers the latest request with the given values per lap and channel.
    void answer(const QList<QList<QList<double>>> &values, int generationShift = 0,
                quintptr requester = 0)
    {
        const auto &request = source->requests.last();
        LapMatrixBars bars;
        for (const auto &lap : values) {
            QList<Bars> row;
            for (const auto &cell : lap)
                row.append(barsOf(cell));
            bars.append(row);
        }
        Q_EMIT source->lapMatrixBarsReady(request.channels, request.lapIds, bars,
                                          request.generation + generationShift,
                                          requester ? requester : request.requesterId);
    }

private Q_SLOTS:
    void init()
    {
        source = std::make_unique<FakeLapMatrixDataSource>();
        pane = std::make_unique<FakeLapMatrixPane>();
        presenter = std::make_unique<LapMatrixPresenter>(pane.get());
    }
    void cleanup()
    {
        presenter.reset();
        pane.reset();
        source.reset();
    }

    void statisticsAgainstAFullSort_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::newRow("even") << QList<double>{1, 2, 3, 4};
        QTest::newRow("odd") << QList<double>{3, 1, 2};
        QTest::newRow("one") << QList<double>{5};
        QTest::newRow("two") << QList<double>{9, -1};
        QTest::newRow("all nan") << QList<double>{qQNaN(), qQNaN()};
        QTest::newRow("none") << QList<double>{};
        QTest::newRow("nan among values") << QList<double>{4, qQNaN(), 1, 3, qQNaN(), 2};
        QTest::newRow("repeats") << QList<double>{2, 2, 2, 1, 1, 3, 3, 3, 3};
        QTest::newRow("all equal") << QList<double>{4, 4, 4, 4, 4, 4};
        QTest::newRow("too wide a range to bucket")
            << QList<double>{1e308, -1e308, 0, 5, -7, 1e307, 3};
        QList<double> outlier(999, 1.0);
        for (int i = 0; i < outlier.size(); ++i)
            outlier[i] += i % 17 * 1e-3;
        outlier.append(1e9);
        QTest::newRow("one far outlier") << outlier;
        std::mt19937 random(11);
        std::normal_distribution<double> normal(50, 20);
        for (int n : {5, 6, 7, 8, 100, 1001, 4096, 5000}) {
            QList<double> values;
            for (int i = 0; i < n; ++i)
                values.append(std::round(normal(random) * 10) / 10);
            QTest::addRow("random %d", n) << values;
        }
    }
    void statisticsAgainstAFullSort()
    {
        QFETCH(QList<double>, values);
        // Split over two bars, as the model thread may hand them out.
        Bars bars = barsOf(values.mid(0, values.size() / 2));
        bars.append(barsOf(values.mid(values.size() / 2)).first());
        const LapMatrixCellStats got = computeCellStats(bars);
        const LapMatrixCellStats want = bruteForce(values);
        QCOMPARE(got.population, want.population);
        auto same = [](double a, double b) {
            return a == b || (std::isnan(a) && std::isnan(b)) ||
                   std::abs(a - b) <= 1e-9 * (1 + std::abs(b));
        };
        QVERIFY(same(got.min, want.min));
        QVERIFY(same(got.max, want.max));
        QVERIFY(same(got.median, want.median));
        QVERIFY(same(got.q1, want.q1));
        QVERIFY(same(got.q3, want.q3));
        QVERIFY(same(got.mean, want.mean));
        QVERIFY(same(got.stddev, want.stddev));
    }

    void statisticsExamples()
    {
        const LapMatrixCellStats four = computeCellStats(barsOf({1, 2, 3, 4}));
        QCOMPARE(four.q1, 2.0);
        QCOMPARE(four.q3, 4.0);
        QCOMPARE(four.median, 2.5);
        QVERIFY(std::abs(four.stddev - 1.1180339887) < 1e-9);
        const LapMatrixCellStats one = computeCellStats(barsOf({3}));
        QCOMPARE(one.stddev, 0.0);
        QCOMPARE(one.q3, 3.0);
    }

    void requestAndAnswer()
    {
        setUpTwoLogs();
        QAbstractItemModelTester tester(presenter->tableModel(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy loading(presenter.get(), &LapMatrixPresenter::isLoadingChanged);
        presenter->setDataSource(source.get());
        QCOMPARE(source->requests.size(), 1);
        const auto &request = source->requests.first();
        QCOMPARE(request.generation, 1);
        QCOMPARE(request.requesterId, presenter->requesterId());
        QCOMPARE(request.channels, (QList<TorvakId>{TorvakId(7), TorvakId(9)}));
        QCOMPARE(request.lapIds, (QList<LapIdentifier>{{QStringLiteral("/A"), 0},
                                                       {QStringLiteral("/A"), 1},
                                                       {QStringLiteral("/A"), 2},
                                                       {QStringLiteral("/A"), 3},
                                                       {QStringLiteral("/B"), 0},
                                                       {QStringLiteral("/B"), 1}}));
        QVERIFY(presenter->isLoading());
        // The table waits for the answer.
        QCOMPARE(presenter->tableModel()->rowCount(), 0);

        answer({{{1, 2, 3, 4}, {5}}, {{10}}, {}, {{qQNaN()}}, {{2}, {8, 9}}});
        QVERIFY(!presenter->isLoading());
        QCOMPARE(loading.size(), 2);
        LapMatrixModel &model = *presenter->tableModel();
        QCOMPARE(model.rowCount(), 6);
        QCOMPARE(model.columnCount(), 5);
        QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Speed [Median]"));
        QCOMPARE(model.headerData(4, Qt::Horizontal).toString(), QStringLiteral("9 [Max]"));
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
        QCOMPARE(model.index(1, 2).data().toString(), QStringLiteral("+0.500"));
        QVERIFY(!model.index(1, 2).data(LapMatrixModel::IsBestLapRole).toBool());
        QCOMPARE(model.index(2, 2).data().toString(), QStringLiteral("+1.500"));
        QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("-"));
        QCOMPARE(model.index(3, 1).data().toString(), QStringLiteral("1:59.000"));
        QVERIFY(!model.index(3, 2).data(LapMatrixModel::DeltaSecondsRole).isValid());
    }

    void answersOfOthersAndStaleOnesAreDropped()
    {
        setUpTwoLogs();
        presenter->setDataSource(source.get());
        LapMatrixPresenter other(pane.get());
        QVERIFY(other.requesterId() != presenter->requesterId());
        answer({{{1}}}, 0, other.requesterId());
        QVERIFY(presenter->isLoading());
        QCOMPARE(presenter->tableModel()->rowCount(), 0);

        // A second refresh supersedes the first: its answer is stale.
        QSignalSpy loading(presenter.get(), &LapMatrixPresenter::isLoadingChanged);
        Q_EMIT source->sectionCountChanged();
        QCOMPARE(source->requests.size(), 2);
        answer({{{1}}}, -1);
        QCOMPARE(presenter->tableModel()->rowCount(), 0);
        QVERIFY(presenter->isLoading());
        answer({{{1}}});
        QCOMPARE(presenter->tableModel()->rowCount(), 6);
        QCOMPARE(loading.size(), 1);
        // The same answer twice fills the table once.
        QSignalSpy reset(presenter->tableModel(), &QAbstractItemModel::modelReset);
        answer({{{1}}});
        QCOMPARE(reset.size(), 0);
    }

    void refreshSignals()
    {
        setUpTwoLogs();
        presenter->setDataSource(source.get());
        presenter->setDataSource(source.get());
        QCOMPARE(source->requests.size(), 1);
        Q_EMIT source->raceMilestonesChanged();
        Q_EMIT source->logOpenChanged();
        Q_EMIT source->selectedLapMarkersChanged();
        Q_EMIT pane->channelSettingsChanged();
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
        open.endTime = qQNaN();
        source->milestones[QStringLiteral("/A")] = {lapStart(MilestoneLapType::normal, 0, 60), open,
                                                    lapStart(MilestoneLapType::normal, 70, 130)};
        pane->settings = {channel(1)};
        presenter->setDataSource(source.get());
        answer({});
        const LapMatrixModel &model = *presenter->tableModel();
        QCOMPARE(labels(model), (QStringList{"Lap 0", "Lap 1", "Lap 2"}));
        QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("-"));
        QCOMPARE(model.index(1, 2).data().toString(), QStringLiteral("-"));
        QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("Best"));
        QCOMPARE(model.index(2, 2).data().toString(), QStringLiteral("Best"));
    }

    void sortThroughThePresenter()
    {
        setUpTwoLogs();
        presenter->setDataSource(source.get());
        answer({{{3}}, {{1}}, {{2}}});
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
        QTest::newRow("fraction") << QJsonValue(1.5) << 0;
        QTest::newRow("text") << QJsonValue(QStringLiteral("2")) << 0;
    }
    void displayModeInJson()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(int, mode);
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
        registerLapMatrixPresenter();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import Torvak 1.0\nLapMatrixPresenter {}", QUrl());
        QVERIFY(component.isError());
        QVERIFY(component.errorString().contains(
            QStringLiteral("LapMatrixPresenter is created by PlotPresenter")));
    }
};

QTEST_MAIN(TestLapMatrixPresenter)
#include "tst_lapmatrixpresenter.moc"
