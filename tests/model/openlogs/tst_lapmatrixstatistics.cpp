#include "openlogs/lapmatrixstatistics.h"
#include "support/fullsortstatistics.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <random>

namespace {

QList<SimpleResult> samplesOf(const QList<double> &values)
{
    QList<SimpleResult> samples;
    samples.reserve(values.size());
    for (double v : values)
        samples.append({double(samples.size()) * 1000, v});
    return samples;
}

bool same(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b)) ||
           std::abs(a - b) <= 1e-9 * (1 + std::abs(b));
}

// Sums taken in another order: equal but for rounding, or out of range both, where the values'
// sum leaves the range of a double (how far out depends on the order).
bool sameSum(double a, double b)
{
    return std::isfinite(b) ? same(a, b) : !std::isfinite(a);
}

} // namespace

// The exact statistics of a lap's samples against a full sort, on values shaped to take each
// way the selection can go: few values, bins of a few values, a bin too full to gather that is
// cut again (down to a run of equal values), a span too wide to cut, and more samples than a
// worker copies.
class TestLapMatrixStatistics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void againstAFullSort_data()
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
        for (int n : {5, 6, 7, 8, 100, 1001, 4096, 5000, 100'000}) {
            QList<double> values;
            for (int i = 0; i < n; ++i)
                values.append(std::round(normal(random) * 10) / 10);
            QTest::addRow("random %d", n) << values;
        }

        // 200 000 values within [0, 1) beside one far outlier: they all share the first bin,
        // which is cut again.
        QList<double> crowded;
        std::uniform_real_distribution<double> unit(0, 1);
        for (int i = 0; i < 200'000; ++i)
            crowded.append(unit(random));
        crowded.append(1e9);
        QTest::newRow("crowded bin") << crowded;
        // A brake pressure: mostly exactly zero, so the quartile and median bins hold a run of
        // equal values far larger than a gathering.
        QList<double> plateau;
        for (int i = 0; i < 300'000; ++i)
            plateau.append(i % 10 < 7 ? 0.0 : unit(random) * 1e-300 + (i % 3) * 80);
        QTest::newRow("plateau of zeros") << plateau;
        // Every finite double's span, with enough values to be binned.
        QList<double> wide;
        for (int i = 0; i < 5000; ++i)
            wide.append((unit(random) * 2 - 1) * std::numeric_limits<double>::max());
        QTest::newRow("widest span binned") << wide;
        QList<double> infinite = wide;
        infinite[7] = std::numeric_limits<double>::infinity();
        infinite[8] = -std::numeric_limits<double>::infinity();
        QTest::newRow("infinities") << infinite;
        // More samples than a worker copies: they are read where they lie, NaN ones skipped.
        QList<double> many;
        for (qsizetype i = 0; i < qsizetype(lapMatrixCopiedSamples) + 100'000; ++i)
            many.append(i % 1000 == 0 ? qQNaN() : std::round(normal(random) * 100) / 100);
        QTest::newRow("read in place") << many;
        QList<double> manyPlateau(qsizetype(lapMatrixCopiedSamples) + 10, 5.0);
        manyPlateau.last() = 6;
        QTest::newRow("read in place, one run") << manyPlateau;
    }
    void againstAFullSort()
    {
        QFETCH(QList<double>, values);
        const QList<SimpleResult> samples = samplesOf(values);
        LapMatrixScratch scratch;
        // Twice through the same room: what one cell leaves there does not reach the next.
        for (int pass = 0; pass < 2; ++pass) {
            const LapMatrixCellStats got = sampleStatistics(
                samples.constData(), samples.constData() + samples.size(), scratch);
            const LapMatrixCellStats want = fullSortStatistics(values);
            QCOMPARE(got.population, want.population);
            QVERIFY(same(got.min, want.min));
            QVERIFY(same(got.max, want.max));
            QVERIFY2(same(got.median, want.median),
                     qPrintable(QStringLiteral("%1 %2").arg(got.median).arg(want.median)));
            QVERIFY(same(got.q1, want.q1));
            QVERIFY(same(got.q3, want.q3));
            QVERIFY(sameSum(got.mean, want.mean));
            QVERIFY(sameSum(got.stddev, want.stddev));
        }
    }

    void examples()
    {
        const QList<SimpleResult> four = samplesOf({1, 2, 3, 4});
        const LapMatrixCellStats stats =
            sampleStatistics(four.constData(), four.constData() + four.size());
        QCOMPARE(stats.q1, 2.0);
        QCOMPARE(stats.q3, 4.0);
        QCOMPARE(stats.median, 2.5);
        QVERIFY(std::abs(stats.stddev - 1.1180339887) < 1e-9);
        const QList<SimpleResult> one = samplesOf({3});
        const LapMatrixCellStats single = sampleStatistics(one.constData(), one.constData() + 1);
        QCOMPARE(single.stddev, 0.0);
        QCOMPARE(single.q3, 3.0);
        QCOMPARE(single.population, 1);
    }
};

QTEST_MAIN(TestLapMatrixStatistics)
#include "tst_lapmatrixstatistics.moc"
