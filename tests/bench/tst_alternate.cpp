#include "alternate.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double missing = std::numeric_limits<double>::quiet_NaN();

bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

bool same(const Spread &a, const Spread &b)
{
    return same(a.min, b.min) && same(a.median, b.median) && same(a.max, b.max);
}

QByteArray describe(const Spread &s)
{
    return QByteArray::number(s.min) + " / " + QByteArray::number(s.median) + " / " +
           QByteArray::number(s.max);
}

} // namespace

class TestAlternate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void spreadOfValues_data()
    {
        QTest::addColumn<std::vector<double>>("values");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("median");
        QTest::addColumn<double>("max");
        QTest::newRow("none") << std::vector<double>{} << missing << missing << missing;
        QTest::newRow("one") << std::vector<double>{4} << 4.0 << 4.0 << 4.0;
        QTest::newRow("odd count, unsorted") << std::vector<double>{9, 1, 5} << 1.0 << 5.0 << 9.0;
        // Of an even count, the mean of the two in the middle.
        QTest::newRow("even count") << std::vector<double>{8, 2, 4, 1} << 1.0 << 3.0 << 8.0;
        QTest::newRow("NaN left out")
            << std::vector<double>{missing, 3, 7, missing, 5} << 3.0 << 5.0 << 7.0;
        QTest::newRow("only NaN") << std::vector<double>{missing} << missing << missing << missing;
    }

    void spreadOfValues()
    {
        QFETCH(std::vector<double>, values);
        QFETCH(double, min);
        QFETCH(double, median);
        QFETCH(double, max);
        const Spread s = spreadOf(values);
        QVERIFY2(same(s, Spread{min, median, max}), describe(s));
        QCOMPARE(s.empty(), std::isnan(median));
    }

    // Each round starts one run further on, so that each run goes first as often; every time is
    // kept under its own run, whatever the order it ran in.
    void roundsTurnTheOrder()
    {
        std::vector<int> order;
        int calls = 0;
        std::vector<Rounds::Run> runs;
        for (int k = 0; k < 3; ++k)
            runs.push_back([&order, &calls, k] {
                order.push_back(k);
                return double(10 * k + ++calls);
            });
        const Rounds rounds = alternate(4, runs);
        QCOMPARE(rounds.count(), size_t(4));
        QCOMPARE(order, (std::vector<int>{0, 1, 2, 1, 2, 0, 2, 0, 1, 0, 1, 2}));
        QCOMPARE(rounds.times[0], (std::vector<double>{1, 6, 8, 10}));
        QCOMPARE(rounds.times[1], (std::vector<double>{12, 14, 19, 21}));
        QCOMPARE(rounds.times[2], (std::vector<double>{23, 25, 27, 32}));
        QVERIFY(!rounds.failed);
    }

    // A run that fails (a negative or NaN time) ends the rounds: the round it was in is not
    // kept, and no run is called again.
    void failedRunEndsTheRounds_data()
    {
        QTest::addColumn<double>("failure");
        QTest::newRow("negative") << -1.0;
        QTest::newRow("NaN") << missing;
    }

    void failedRunEndsTheRounds()
    {
        QFETCH(double, failure);
        int figureCalls = 0, floorCalls = 0;
        Rounds rounds(2);
        const std::vector<Rounds::Run> runs{[&] { return double(++figureCalls); },
                                            [&] {
                                                return ++floorCalls == 2 ? failure : 0.5;
                                            }};
        QVERIFY(rounds.runRound(runs));
        // The second round starts with the floor, which fails.
        QVERIFY(!rounds.runRound(runs));
        QVERIFY(rounds.failed);
        QVERIFY(!rounds.runRound(runs));
        QCOMPARE(figureCalls, 1);
        QCOMPARE(floorCalls, 2);
        QCOMPARE(rounds.count(), size_t(1));
        QCOMPARE(rounds.times[0], std::vector<double>{1});
        QCOMPARE(rounds.times[1], std::vector<double>{0.5});
    }

    // Ratios are taken within each round, not between the medians of the runs: a round slowed
    // for both alike gives the ratio of any other round.
    void ratiosWithinRounds()
    {
        Rounds rounds(3);
        rounds.times = {{2, 3, 30}, {1, 3, 10}, {4, 1, 5}};
        QCOMPARE(rounds.ratios(), (std::vector<double>{2, 1, 3}));
        QVERIFY2(same(rounds.ratio(), Spread{1, 2, 3}), describe(rounds.ratio()));
        // The ratio of the medians would be 1.
        QCOMPARE(rounds.of(0).median / rounds.of(1).median, 1.0);
        QCOMPARE(rounds.ratios(0, 2), (std::vector<double>{0.5, 3, 6}));
        QCOMPARE(rounds.ratios(2, 1), (std::vector<double>{4, 1.0 / 3, 0.5}));
        QVERIFY(rounds.ratios(0, 3).empty());
    }

    // A rate from each round's time: its slowest round is its minimum.
    void ratesOfRounds()
    {
        Rounds rounds(1);
        rounds.times = {{0.5, 2, 1, 4}};
        QVERIFY2(same(rounds.rate(0, 10), Spread{2.5, 7.5, 20}), describe(rounds.rate(0, 10)));
        QVERIFY(rounds.rate(1, 10).empty());
    }

    // A target is judged by the median: a lucky round does not meet it, an unlucky one does not
    // miss it.
    void targetsByTheMedian_data()
    {
        QTest::addColumn<bool>("atMost");
        QTest::addColumn<double>("bound");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("median");
        QTest::addColumn<double>("max");
        QTest::addColumn<bool>("met");
        QTest::newRow("at most, median above") << true << 2.0 << 1.0 << 2.5 << 3.0 << false;
        QTest::newRow("at most, median below") << true << 2.0 << 1.0 << 1.9 << 9.0 << true;
        QTest::newRow("at most, median on it") << true << 2.0 << 2.0 << 2.0 << 2.0 << true;
        QTest::newRow("at least, median above") << false << 1.5 << 0.1 << 1.6 << 2.0 << true;
        QTest::newRow("at least, median below") << false << 1.5 << 1.0 << 1.4 << 3.0 << false;
        QTest::newRow("at least, nothing measured")
            << false << 1.5 << missing << missing << missing << false;
    }

    void targetsByTheMedian()
    {
        QFETCH(bool, atMost);
        QFETCH(double, bound);
        QFETCH(double, min);
        QFETCH(double, median);
        QFETCH(double, max);
        QFETCH(bool, met);
        const Target target = atMost ? Target::atMost(bound, "x") : Target::atLeast(bound, "x");
        QCOMPARE(target.met(Spread{min, median, max}), met);
        QVERIFY(target.bounded());
        QVERIFY(!Target::none("x").bounded());
    }

    // The rows scripts/bench gathers: one per figure, tab-separated, the target met or not by the
    // median, "-" where there is no target or nothing was measured.
    void tableRows()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("table.tsv"));
        qputenv("QUINTREL_BENCH_TABLE", QFile::encodeName(file));
        reportFigure("open / floor", Target::atMost(2, "x"), Spread{1.2, 2.5, 4});
        reportFigure("open, records", Target::atLeast(1.5, "GB/s"), Spread{1, 1.75, 2});
        reportFigure("shuffled / sorted", Target::none("x"), Spread{2, 2.25, 3});
        reportFigure("peak memory", Target::atMost(1.3, "x"), Spread{});
        std::FILE *out = std::tmpfile();
        printFigureTable("/some/where/bench_example", out);
        std::fclose(out);
        qunsetenv("QUINTREL_BENCH_TABLE");
        QFile table(file);
        QVERIFY(table.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = table.readAll().split('\n');
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[4], QByteArray());
        const QList<QList<QByteArray>> expected{
            {"bench_example", "open / floor", "<= 2.00 x", "1.20", "2.50", "4.00", "x", "no"},
            {"bench_example", "open, records", ">= 1.50 GB/s", "1.00", "1.75", "2.00", "GB/s",
             "yes"},
            {"bench_example", "shuffled / sorted", "-", "2.00", "2.25", "3.00", "x", "-"},
            {"bench_example", "peak memory", "<= 1.30 x", "-", "-", "-", "x", "-"},
        };
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QList<QByteArray> fields = lines[i].split('\t');
            QCOMPARE(fields.size(), 9); // the load average last
            QCOMPARE(fields.mid(0, 8), expected[i]);
        }
    }

    void figuresAsTheTableShowsThem_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("hundreds") << 1234.56 << QStringLiteral("1235");
        QTest::newRow("tens") << 12.345 << QStringLiteral("12.3");
        QTest::newRow("units") << 1.5 << QStringLiteral("1.50");
        QTest::newRow("below one") << 0.12345 << QStringLiteral("0.123");
        QTest::newRow("NaN") << missing << QStringLiteral("nan");
    }

    void figuresAsTheTableShowsThem()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(formatFigure(value)), text);
    }
};

QTEST_GUILESS_MAIN(TestAlternate)
#include "tst_alternate.moc"
