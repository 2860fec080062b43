/*
 * Checks a store of computed channel results in three uses: reading the stored series, looking up
 * the samples on either side of a time, and sweeping several channels as one time-ordered stream.
 * The lookup and sweep tables run against one store filled once before the tests. A sweep is state
 * inside the store: beginSweep sets it up and each nextSweepSample advances it until it returns
 * nothing. Tests that replace the results or need an unusual id build their own store, so the
 * shared series stay as the tables expect.
 */
#include "logdata/logdatatypes.h"
#include "logdata/mathchannels.h"

#include <QMetaType>
#include <QTest>
#include <QVariant>

#include <cmath>

namespace {

constexpr quint32 A = 0x11000001, B = 0x11000002, C = 0x11000003;

// Each value is a tenth of its time, so a test can work out the whole expected sample from the
// time alone: time 20 carries value 2.
QList<SimpleResult> samples(std::initializer_list<double> times)
{
    QList<SimpleResult> list;
    for (double t : times)
        list.append({t, t / 10});
    return list;
}

using Walk = QList<std::pair<quint32, double>>; // (id, time) in the order handed out

// Uses up the sweep in progress, so a sweep must have been begun and only its remaining samples
// are returned. Just ids and times are kept; values are not compared here.
Walk drain(MathChannels &store)
{
    Walk walk;
    while (const auto s = store.nextSweepSample())
        walk.append({s->first.raw(), s->second.x});
    return walk;
}

} // namespace

Q_DECLARE_METATYPE(Walk)

class TestMathChannels : public QObject
{
    Q_OBJECT

    MathChannels m_store;

private Q_SLOTS:
    void initTestCase()
    {
        // A every 10 from 10 to 50; B at 15, 30 (the same time as one of A's) and 60; C empty.
        m_store.setValues({{A, samples({10, 20, 30, 40, 50})},
                           {B, samples({15, 30, 60})},
                           {C, QList<SimpleResult>()}});
    }

    void metaTypeNames()
    {
        // Must come before the lookups by name below, which find a type only once it is
        // registered.
        registerLogDataMetaTypes();
        QCOMPARE(QMetaType::fromName("ChannelIDToSimpleResults"),
                 QMetaType::fromType<ChannelIDToSimpleResults>());
        QCOMPARE(QMetaType::fromName("SimpleResult"), QMetaType::fromType<SimpleResult>());
        const QVariant v = QVariant::fromValue(m_store.values());
        QCOMPARE(v.value<ChannelIDToSimpleResults>().value(B), samples({15, 30, 60}));
    }

    void valuesAreShared()
    {
        const ChannelIDToSimpleResults copy = m_store.values();
        // Compares the underlying data, not the contents: a deep copy with equal samples would
        // fail here.
        QVERIFY(copy.value(A).isSharedWith(m_store.values().value(A)));
    }

    void samplesAround_data()
    {
        // The previous sample is at or before the time and the next strictly after it, so a time
        // of 20 on A gives 20 and 30, not 10 and 30.
        QTest::addColumn<quint32>("id");
        QTest::addColumn<double>("time");
        QTest::addColumn<double>("previous"); // NaN: none
        QTest::addColumn<double>("next");

        const double none = std::nan("");
        QTest::newRow("before the first") << A << 5.0 << none << 10.0;
        QTest::newRow("on a sample") << A << 20.0 << 20.0 << 30.0;
        QTest::newRow("between") << A << 25.0 << 20.0 << 30.0;
        QTest::newRow("on the last") << A << 50.0 << 50.0 << none;
        QTest::newRow("after the last") << A << 99.0 << 50.0 << none;
        QTest::newRow("empty series") << C << 20.0 << none << none;
        QTest::newRow("unknown channel") << quint32(0x11000009) << 20.0 << none << none;
        QTest::newRow("NaN time") << A << none << none << none;
    }

    void samplesAround()
    {
        QFETCH(quint32, id);
        QFETCH(double, time);
        QFETCH(double, previous);
        QFETCH(double, next);
        const MathChannels::Neighbours around = m_store.samplesAround(id, time);
        // Presence is checked first; a failed QCOMPARE leaves the function, so a missing neighbour
        // is reported here.
        QCOMPARE(around.previous.has_value(), !std::isnan(previous));
        QCOMPARE(around.next.has_value(), !std::isnan(next));
        if (around.previous)
            QCOMPARE(*around.previous, (SimpleResult{previous, previous / 10}));
        if (around.next)
            QCOMPARE(*around.next, (SimpleResult{next, next / 10}));
    }

    void sweep_data()
    {
        QTest::addColumn<QList<TorvakId>>("ids");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<Walk>("walk");

        // Each channel starts from its last sample at or before the start time, provided it also
        // has one at or after it.
        const QList<TorvakId> ab{A, B};
        QTest::newRow("merged in time, lower id first on a tie")
            << ab << 0.0 << 100.0
            << Walk{{A, 10}, {B, 15}, {A, 20}, {A, 30}, {B, 30}, {A, 40}, {A, 50}, {B, 60}};
        // One sample to the left of `from` for each channel.
        QTest::newRow("from between samples")
            << ab << 35.0 << 100.0 << Walk{{A, 30}, {B, 30}, {A, 40}, {A, 50}, {B, 60}};
        QTest::newRow("from on a sample")
            << QList<TorvakId>{A} << 30.0 << 100.0 << Walk{{A, 30}, {A, 40}, {A, 50}};
        QTest::newRow("to is inclusive")
            << ab << 0.0 << 30.0 << Walk{{A, 10}, {B, 15}, {A, 20}, {A, 30}, {B, 30}};
        // A has nothing after 55, so only B takes part, from its sample before 55.
        QTest::newRow("channel wholly before from")
            << ab << 55.0 << 100.0 << Walk{{B, 30}, {B, 60}};
        // The order of the ids and a repeated id make no difference: B's samples appear once each,
        // starting at 30, its last before 45.
        QTest::newRow("given in reverse and twice") << QList<TorvakId>{B, A, B} << 45.0 << 100.0
                                                    << Walk{{B, 30}, {A, 40}, {A, 50}, {B, 60}};
        QTest::newRow("empty and unknown channels")
            << QList<TorvakId>{C, 0x11000009} << 0.0 << 100.0 << Walk{};
        QTest::newRow("nothing before to") << ab << 0.0 << 5.0 << Walk{};
    }

    void sweep()
    {
        QFETCH(QList<TorvakId>, ids);
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(Walk, walk);
        m_store.beginSweep(ids, from, to);
        QCOMPARE(drain(m_store), walk);
        // Once done it stays done.
        QVERIFY(!m_store.nextSweepSample());
    }

    void newSweepDropsTheOldOne()
    {
        m_store.beginSweep({A, B}, 0, 100);
        // Takes A's sample at 10, so the first sweep is under way when the second replaces it; B
        // then starts afresh at 15 and nothing more of A appears.
        QVERIFY(m_store.nextSweepSample());
        m_store.beginSweep({B}, 0, 100);
        QCOMPARE(drain(m_store), (Walk{{B, 15}, {B, 30}, {B, 60}}));
    }

    // New results arriving in the middle of a walk neither change nor invalidate it.
    void newValuesDuringASweep()
    {
        MathChannels store;
        store.setValues({{A, samples({1, 2, 3})}});
        store.beginSweep({A}, 0, 10);
        QCOMPARE(store.nextSweepSample()->second.x, 1.0);
        // The sweep goes on through the old series, giving 2 and 3, while values() already returns
        // the new one.
        store.setValues({{A, samples({7})}});
        QCOMPARE(drain(store), (Walk{{A, 2}, {A, 3}}));
        QCOMPARE(store.values().value(A), samples({7}));
    }

    // In time order the samples are A at 1, id 0 at 5 and A at 9. The sweep stops on reaching id
    // 0, so neither that sample nor A's at 9 is handed out.
    void idZeroEndsTheSweep()
    {
        MathChannels store;
        store.setValues({{0, samples({5})}, {A, samples({1, 9})}});
        store.beginSweep({0, A}, 0, 10);
        QCOMPARE(drain(store), (Walk{{A, 1}}));
    }
};

QTEST_GUILESS_MAIN(TestMathChannels)
#include "tst_mathchannels.moc"
