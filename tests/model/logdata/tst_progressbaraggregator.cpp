/*
 * Checks how five weighted progress inputs are combined into one total. Each test builds its own
 * aggregator, gives some inputs a weight, feeds values through the setters and reads the sum back
 * or counts signals with spies. Weights go in before values, because a new weight reaches the
 * total only when an input next changes. The last test pins the names and order of the class's own
 * meta-object methods.
 */
#include "logdata/progressbaraggregator.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

class TestProgressBarAggregator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The weights an open uses: 0.2 for loading the file, 0.8 for the aggregates.
    void openWeights_data()
    {
        QTest::addColumn<float>("file");
        QTest::addColumn<float>("aggregates");
        QTest::addColumn<float>("progress");
        QTest::newRow("both done") << 1.0f << 1.0f << 1.0f;
        QTest::newRow("file done") << 1.0f << 0.0f << 0.2f;
        QTest::newRow("half way") << 0.5f << 0.5f << 0.5f;
        // 0 · 0.2 + 0.25 · 0.8 = 0.2.
        QTest::newRow("aggregates only") << 0.0f << 0.25f << 0.2f;
    }

    void openWeights()
    {
        QFETCH(float, file);
        QFETCH(float, aggregates);
        QFETCH(float, progress);
        ProgressBarAggregator p;
        p.setWeight(0, 0.2f);
        p.setWeight(1, 0.8f);
        p.set_progress0(file);
        p.set_progress1(aggregates);
        // Exactly: a finished open must read 1, not almost 1.
        QCOMPARE(p.aggregateProgress(), progress);
    }

    void inputsRecomputeOnlyWhenTheyChange()
    {
        ProgressBarAggregator p;
        p.setWeight(2, 0.5f);
        QSignalSpy input(&p, &ProgressBarAggregator::progress2Changed);
        QSignalSpy total(&p, &ProgressBarAggregator::aggregateProgressChanged);
        QVERIFY(p.set_progress2(0.5f));
        // Setting the same value again returns false and emits neither signal, so both spies stay
        // at one.
        QVERIFY(!p.set_progress2(0.5f));
        QCOMPARE(input.size(), 1);
        QCOMPARE(total.size(), 1);
        // One input at 0.5 with weight 0.5 gives 0.25: the sum is not divided by the total weight.
        QCOMPARE(total.at(0).at(0).toFloat(), 0.25f);
        // An input of no weight changes nothing in the sum.
        QVERIFY(p.set_progress3(1.0f));
        QCOMPARE(total.size(), 1);
        // NaN is always a change.
        QVERIFY(p.set_progress2(NAN));
        // NaN compares unequal even to itself, so the repeated call counts as a change too and
        // brings the total to three signals.
        QVERIFY(p.set_progress2(NAN));
        QCOMPARE(total.size(), 3);
        QVERIFY(std::isnan(p.aggregateProgress()));
    }

    void weights()
    {
        ProgressBarAggregator p;
        p.setWeight(0, 1.0f);
        p.set_progress0(0.5f);
        // Attached after the first input, so the count starts at zero and shows only what the
        // weight calls emit.
        QSignalSpy total(&p, &ProgressBarAggregator::aggregateProgressChanged);
        // Out of range: ignored.
        p.setWeight(5, 1.0f);
        p.setWeight(-1, 1.0f);
        // In range: only at the next input change.
        p.setWeight(4, 1.0f);
        QCOMPARE(total.size(), 0);
        QCOMPARE(p.aggregateProgress(), 0.5f);
        p.set_progress4(0.25f);
        // 0.5 · 1 + 0.25 · 1, with weights that add up to 2.
        QCOMPARE(p.aggregateProgress(), 0.75f);
    }

    // Slots are called by name; signals first, then the setters, then the recomputation.
    void metaObjectMethods()
    {
        const QMetaObject &mo = ProgressBarAggregator::staticMetaObject;
        QStringList methods;
        // Starting at methodOffset() leaves out what QObject itself declares.
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
            methods.append(QString::fromLatin1(mo.method(i).methodSignature()));
        QCOMPARE(methods, (QStringList{"progress0Changed(float)", "progress1Changed(float)",
                                       "progress2Changed(float)", "progress3Changed(float)",
                                       "progress4Changed(float)", "aggregateProgressChanged(float)",
                                       "set_progress0(float)", "set_progress1(float)",
                                       "set_progress2(float)", "set_progress3(float)",
                                       "set_progress4(float)", "progressChanged()"}));
    }
};

QTEST_GUILESS_MAIN(TestProgressBarAggregator)
#include "tst_progressbaraggregator.moc"
