#include "logdata/aggmanager.h"
#include "logdata/mathchannels.h"
#include "logdata/multichannelquery.h"
#include "logfile/logfile.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"
#include "support/logfixtures.h"

#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

const double NaN = qQNaN();
constexpr quint32 A = 0x01000064, B = 0x01000065, Event = 0x21010A82, Math = 0x11000001;
// A every millisecond over 16 s from 1 s, values 0, 1, 2, …; B every 3 ms, values falling;
// one event. The span is 16 s, so the finest buckets are 1 ms wide.
constexpr double first = 1e6, span = 16e6, last = first + span;

QList<LogMessage> fixtureRecords()
{
    QList<LogMessage> b;
    for (int i = 0; i * 3000.0 <= span; ++i)
        b.append(LogMessage(first + i * 3000.0, B, -i));
    return LogFixtures::merged(
        {LogFixtures::series(A, first, 1000, 16001), b, {LogMessage(first + 5e6, Event, 1)}});
}

// Equal, a NaN equal to a NaN.
bool same(const SimpleResult &a, const SimpleResult &b)
{
    return (a.x == b.x || (std::isnan(a.x) && std::isnan(b.x))) &&
           (a.y == b.y || (std::isnan(a.y) && std::isnan(b.y)));
}

bool isDefault(const BarsExtent &e)
{
    return std::isnan(e.xStart) && std::isnan(e.xEnd) && std::isnan(e.minPoint.x) &&
           e.minPoint.y == BarAggregate::largest && e.maxPoint.y == -BarAggregate::largest &&
           std::isnan(e.midValue);
}

QList<float> floatsOf(const QSignalSpy &spy)
{
    QList<float> values;
    for (const QList<QVariant> &args : spy)
        values.append(args.at(0).toFloat());
    return values;
}

} // namespace

class TestAggManager : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<LogFile> m_log;
    MathChannels m_math;

    // Both maps name every aggregated channel.
    static void verifyKeys(const AggManager &manager, const AggregatedBars &r)
    {
        QCOMPARE(r.extents.keys(), manager.aggregatedChannels());
        QCOMPARE(r.bars.keys(), manager.aggregatedChannels());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_log = std::make_shared<LogFile>();
        QCOMPARE(
            LogFixtures::openLog(*m_log, m_dir.filePath(QStringLiteral("a.qlo")), fixtureRecords()),
            0);
        QCOMPARE(double(m_log->firstRecordTimestamp()), first);
        QCOMPARE(double(m_log->lastRecordTimestamp()), last);
    }

    void beforeAnyAggregation()
    {
        AggManager manager(nullptr, &m_math);
        QCOMPARE(manager.fractionAggsGenerated(), 0.0f);
        QVERIFY(manager.aggregatedChannels().isEmpty());
        const AggregatedBars r = manager.barsForInterval(first, last, 1000);
        QVERIFY(r.extents.isEmpty() && r.bars.isEmpty());
        QCOMPARE(manager.metaObject()->className(), "AggManager");
    }

    void emptyListAndNoLog()
    {
        AggManager manager(nullptr, &m_math);
        QSignalSpy spy(&manager, &AggManager::fractionAggsGeneratedChanged);
        manager.computeAggsForChannels({});
        QCOMPARE(floatsOf(spy), QList<float>{1.0f});
        manager.computeAggsForChannels({});
        QCOMPARE(spy.size(), 1);

        // Channels but no log: nothing is built and the progress stays at 0.
        manager.computeAggsForChannels({A});
        QCOMPARE(manager.fractionAggsGenerated(), 0.0f);
        QVERIFY(manager.aggregatedChannels().isEmpty());
    }

    // One pass reports its progress in steps of more than 1 % and ends at exactly 1; a
    // channel listed twice is aggregated once.
    void aggregationAndProgress()
    {
        AggManager manager(nullptr, &m_math);
        manager.setLogFile(m_log);
        QSignalSpy spy(&manager, &AggManager::fractionAggsGeneratedChanged);
        manager.computeAggsForChannels({B, A, B, TorvakId(0x01000099)});
        QCOMPARE(manager.aggregatedChannels(), (QList<TorvakId>{A, B, TorvakId(0x01000099)}));
        const QList<float> steps = floatsOf(spy);
        QVERIFY(steps.size() > 50 && steps.size() <= 101);
        QCOMPARE(steps.constLast(), 1.0f);
        // The steps of the pass itself; the closing 1 may follow the last one closely.
        for (qsizetype i = 1; i < steps.size() - 1; ++i)
            QVERIFY2(steps[i] - steps[i - 1] > 0.01f, qPrintable(QString::number(i)));

        qint64 counted = 0;
        const ChannelAggregateLevels *a = manager.channelLevels(A);
        QVERIFY(a);
        for (int i = 0; i < a->bucketCount(0); ++i)
            counted += a->bucket(0, i).sampleCount;
        QCOMPARE(counted, 16001);
        QCOMPARE(a->rangeStart(), first);
        QCOMPARE(a->rangeEnd(), last);
        QCOMPARE(a->bucketCount(2), 16000);
        QVERIFY(!manager.channelLevels(TorvakId(Event)));

        // A channel without samples: an empty list and an extent without points.
        const AggregatedBars r = manager.barsForInterval(first, last, 1000);
        verifyKeys(manager, r);
        QVERIFY(r.bars.value(TorvakId(0x01000099))->isEmpty());
        const BarsExtent e = r.extents.value(TorvakId(0x01000099));
        QVERIFY(e.minPoint.y == BarAggregate::largest && e.maxPoint.y == -BarAggregate::largest);
        // The pyramids, and apart from them the samples of A and B kept for finer requests.
        QVERIFY(manager.pyramidBytes() < 3'000'000);
        QCOMPARE(manager.cachedSampleBytes(), (16001 + 5334) * qint64(sizeof(SimpleResult)));
        QCOMPARE(manager.memoryBytes(), manager.pyramidBytes() + manager.cachedSampleBytes());
    }

    void wholeLogThousandBars()
    {
        AggManager manager(nullptr, &m_math);
        manager.setLogFile(m_log);
        manager.computeAggsForChannels({A, B});
        const AggregatedBars r = manager.barsForInterval(first, last, 1000);
        verifyKeys(manager, r);
        for (TorvakId id : {TorvakId(A), TorvakId(B)}) {
            const Bars &bars = *r.bars.value(id);
            QCOMPARE(bars.size(), 1000);
            for (qsizetype i = 0; i < bars.size(); ++i) {
                QCOMPARE(bars[i].xStart, first + i * span / 1000);
                QCOMPARE(bars[i].xEnd - bars[i].xStart, span / 1000);
            }
        }
        // A rises: every bar of 16 ms starts at its lowest and ends at its highest sample.
        const Bars &a = *r.bars.value(A);
        QCOMPARE(a[3].minPoint.y, 48.0);
        QCOMPARE(a[3].maxPoint.y, 63.0);
        QCOMPARE(a.constLast().maxPoint.y, 16000.0); // the sample at the log's last time
        QCOMPARE(r.extents.value(A).minPoint.y, 0.0);
        QCOMPARE(r.extents.value(A).maxPoint.y, 16000.0);
        QCOMPARE(r.extents.value(A).xStart, first);
        QCOMPARE(r.extents.value(A).xEnd, last);
    }

    // An engineer zooming over a log whose channels have gaps, NaN values, one sample or one
    // value throughout: at every zoom, the pyramid's and the raw answers alike, every bar's
    // first, last, lowest and highest point are those of the samples it covers, and every
    // sample of the interval is in exactly one bar.
    void zoomingKeepsEverySample_data()
    {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<quint64>("c");
        // Finest buckets are 1 ms wide; the answer turns raw once c > (b - a) / 1 ms.
        QTest::newRow("whole log") << first << last << quint64(1000);
        QTest::newRow("whole log, few bars") << first << last << quint64(37);
        QTest::newRow("before the first sample") << first - 3e6 << first + 5e6 << quint64(700);
        QTest::newRow("after the last sample") << last - 4e6 << last + 2e6 << quint64(900);
        QTest::newRow("wider than the log") << first - 1e6 << last + 1e6 << quint64(1000);
        QTest::newRow("last pyramid answer") << first + 4e6 << first + 4.5e6 << quint64(500);
        QTest::newRow("first raw answer") << first + 4e6 << first + 4.5e6 << quint64(501);
        QTest::newRow("pyramid, odd edges")
            << first + 1234567.0 << first + 1734567.0 << quint64(333);
        QTest::newRow("raw, odd edges") << first + 1234567.0 << first + 1334567.0 << quint64(333);
        QTest::newRow("across the gap") << first + 6e6 << first + 10e6 << quint64(250);
        QTest::newRow("at the end, raw") << last - 20'000 << last + 5000 << quint64(100);
    }
    void zoomingKeepsEverySample()
    {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(quint64, c);
        constexpr quint32 Gappy = 0x01000070, Single = 0x01000071, Flat = 0x01000072;
        // Every 2 ms, NaN at every seventh, nothing between 7 s and 9 s; one sample; a value
        // that never changes.
        QList<LogMessage> gappy;
        for (int i = 0; i * 2000.0 <= span; ++i) {
            const double t = first + i * 2000.0;
            if (t > first + 7e6 && t < first + 9e6)
                continue;
            gappy.append(LogMessage(t, Gappy, i % 7 == 3 ? NaN : std::sin(i * 0.01) * 100));
        }
        QList<LogMessage> flat;
        for (int i = 0; i * 5000.0 <= span; ++i)
            flat.append(LogMessage(first + i * 5000.0, Flat, 42));
        const QList<LogMessage> records = LogFixtures::merged(
            {fixtureRecords(), gappy, flat, {LogMessage(first + 3'333'000, Single, -7)}});
        auto log = std::make_shared<LogFile>();
        QCOMPARE(LogFixtures::openLog(*log, m_dir.filePath(QStringLiteral("zoom.qlo")), records),
                 0);
        QHash<quint32, QList<SimpleResult>> samples;
        for (const LogMessage &m : records)
            samples[m.id()].append({m.time(), m.value()});

        const QList<TorvakId> ids{A, B, Gappy, Single, Flat};
        AggManager manager(nullptr, nullptr);
        manager.setLogFile(log);
        manager.computeAggsForChannels(ids);
        const double d = manager.channelLevels(A)->finestBucketWidth();
        QCOMPARE(d, 1000.0);
        const bool raw = double(c) > (b - a) / d;
        const AggregatedBars r = manager.barsForInterval(a, b, c);
        for (TorvakId id : ids) {
            const QByteArray name = QByteArray::number(id.raw(), 16);
            const SharedBars bars = r.bars.value(id);
            QVERIFY2(bars, name);
            // The drawn samples, and those of the stretch the bars cover.
            QList<SimpleResult> drawn;
            for (const LogBar &bar : *bars) {
                QVERIFY2(!bar.points.isEmpty(), name);
                for (const SimpleResult &p : bar.points)
                    QVERIFY2(drawn.isEmpty() || !(p.x < drawn.constLast().x), name);
                drawn += bar.points;
            }
            QList<SimpleResult> inWindow;
            for (const SimpleResult &s : samples.value(id.raw())) {
                if (s.x >= a && s.x <= b && !std::isnan(s.y))
                    inWindow.append(s);
            }
            if (raw) {
                QList<SimpleResult> drawnReal;
                for (const SimpleResult &p : std::as_const(drawn)) {
                    if (!std::isnan(p.y))
                        drawnReal.append(p);
                }
                QCOMPARE(drawnReal, inWindow);
                continue;
            }
            for (const LogBar &bar : *bars) {
                // The samples of the finest buckets of the bar's stretch.
                QList<SimpleResult> covered;
                for (const SimpleResult &s : samples.value(id.raw())) {
                    const double q = std::clamp(std::floor((s.x - first) / d), 0.0, 15999.0);
                    if (q >= std::round((bar.xStart - first) / d) &&
                        q < std::round((bar.xEnd - first) / d) && !std::isnan(s.y))
                        covered.append(s);
                }
                QVERIFY2(!covered.isEmpty(), name);
                QCOMPARE(bar.points.constFirst(), covered.constFirst());
                QCOMPARE(bar.points.constLast(), covered.constLast());
                // The earliest of equals.
                const auto byY = [](const SimpleResult &p, const SimpleResult &q) {
                    return p.y < q.y;
                };
                QCOMPARE(bar.minPoint, *std::min_element(covered.cbegin(), covered.cend(), byY));
                QCOMPARE(bar.maxPoint, *std::max_element(covered.cbegin(), covered.cend(), byY));
            }
            // Nothing of the interval left out: its first and last samples are drawn (a group
            // of buckets that starts at b is not asked for).
            while (!inWindow.isEmpty() && inWindow.constLast().x == b)
                inWindow.removeLast();
            if (!inWindow.isEmpty()) {
                QVERIFY2(!drawn.isEmpty(), name);
                QVERIFY2(!(drawn.constFirst().x > inWindow.constFirst().x), name);
                QVERIFY2(!(drawn.constLast().x < inWindow.constLast().x), name);
            }
        }
    }

    // Finer than the finest buckets: one bar per channel with every sample of [a, b].
    void rawPath()
    {
        m_math.setValues(
            {{TorvakId(Math), {{first - 10, 7}, {first + 2500, 8}, {first + 9000, 9}}}});
        AggManager manager(nullptr, &m_math);
        manager.setLogFile(m_log);
        manager.computeAggsForChannels({A, B, Math});
        // 10 ms with 11 bars: fewer finest buckets than bars.
        const double a = first + 2000, b = first + 12'000;
        const AggregatedBars r = manager.barsForInterval(a, b, 11);
        verifyKeys(manager, r);
        const Bars &bars = *r.bars.value(A);
        QCOMPARE(bars.size(), 1);
        QCOMPARE(bars[0].pointCount(), 11);
        QCOMPARE(bars[0].points.constFirst(), (SimpleResult{a, 2}));
        QCOMPARE(bars[0].points.constLast(), (SimpleResult{b, 12}));
        const BarsExtent e = r.extents.value(B);
        QCOMPARE(e.xStart, first + 3000);
        QCOMPARE(e.xEnd, first + 12'000);
        QCOMPARE(e.minPoint, (SimpleResult{first + 12'000, -4}));
        QCOMPARE(e.maxPoint, (SimpleResult{first + 3000, -1}));
        QVERIFY(std::isnan(e.midValue));
        // The math channel's walk starts at its last sample at or before a.
        QCOMPARE(r.bars.value(Math)->constFirst().points,
                 (QList<SimpleResult>{{first - 10, 7}, {first + 2500, 8}, {first + 9000, 9}}));

        // 11 bars over 11 ms is one bucket per bar: the pyramid answers.
        QCOMPARE(manager.barsForInterval(a, a + 11'000, 11).bars.value(A)->size(), 11);
        m_math.setValues({});
    }

    // Managers of one log share the pyramids of its logged channels: the second takes what the
    // first built and answers alike. A math channel's pyramid stays each manager's own, an
    // aggregation again never writes a pyramid another manager holds, and another log's
    // pyramids are never taken.
    void sharedPyramids()
    {
        m_math.setValues({{TorvakId(Math), {{first, 1}, {first + 5000, 2}}}});
        const auto shared = std::make_shared<SharedPyramids>();
        AggManager one(nullptr, &m_math), two(nullptr, &m_math);
        for (AggManager *m : {&one, &two}) {
            m->setLogFile(m_log);
            m->setSharedPyramids(shared);
        }
        const QList<TorvakId> ids{A, B, Math};
        one.computeAggsForChannels(ids);
        const AggregatedBars expected = one.barsForInterval(first, last, 1000);
        QSignalSpy progress(&two, &AggManager::fractionAggsGeneratedChanged);
        two.computeAggsForChannels(ids);
        QCOMPARE(floatsOf(progress).constLast(), 1.0f);
        QCOMPARE(two.channelLevels(A), one.channelLevels(A));
        QCOMPARE(two.channelLevels(B), one.channelLevels(B));
        QVERIFY(two.channelLevels(Math) != one.channelLevels(Math));

        const auto sameBars = [&](const AggregatedBars &r) {
            for (TorvakId id : ids) {
                const Bars &want = *expected.bars.value(id);
                const Bars &got = *r.bars.value(id);
                QCOMPARE(got.size(), want.size());
                for (qsizetype i = 0; i < want.size(); ++i) {
                    QVERIFY(same(got[i].minPoint, want[i].minPoint));
                    QVERIFY(same(got[i].maxPoint, want[i].maxPoint));
                    QCOMPARE(got[i].xStart, want[i].xStart);
                }
            }
        };
        sameBars(two.barsForInterval(first, last, 1000));

        // The first aggregates other channels, then the same ones again: the pyramids the
        // second holds are neither rebuilt in place nor lent out, and are taken back.
        one.computeAggsForChannels({Math});
        one.computeAggsForChannels({B, Math});
        sameBars(two.barsForInterval(first, last, 1000));
        QCOMPARE(one.channelLevels(B), two.channelLevels(B));

        // Another log with the same channels builds its own.
        auto other = std::make_shared<LogFile>();
        QCOMPARE(LogFixtures::openLog(*other, m_dir.filePath(QStringLiteral("other.qlo")),
                                      fixtureRecords()),
                 0);
        AggManager three(nullptr, &m_math);
        three.setLogFile(other);
        three.setSharedPyramids(shared);
        three.computeAggsForChannels({A});
        QVERIFY(three.channelLevels(A) && three.channelLevels(A) != two.channelLevels(A));
        sameBars(two.barsForInterval(first, last, 1000));
        m_math.setValues({});
    }

    // Pyramids prepared on another thread while a log opens are what the next aggregation that
    // asks for channels takes: it answers as one that built them, builds what was not prepared
    // (a math channel), and lets the rest go. Pyramids prepared over one log are never taken
    // for another.
    void preparedPyramids()
    {
        m_math.setValues({{TorvakId(Math), {{first, 1}, {first + 5000, 2}}}});
        const auto barsOf = [](AggManager &m, const QList<TorvakId> &ids) {
            m.computeAggsForChannels(ids);
            return m.barsForInterval(first, last, 1000);
        };
        const auto sameBars = [](const AggregatedBars &got, const AggregatedBars &want) {
            QCOMPARE(got.bars.keys(), want.bars.keys());
            for (auto it = want.bars.cbegin(); it != want.bars.cend(); ++it) {
                const Bars &w = *it.value();
                const Bars &g = *got.bars.value(it.key());
                QCOMPARE(g.size(), w.size());
                for (qsizetype i = 0; i < w.size(); ++i) {
                    QVERIFY(same(g[i].minPoint, w[i].minPoint));
                    QVERIFY(same(g[i].maxPoint, w[i].maxPoint));
                    QCOMPARE(g[i].xStart, w[i].xStart);
                }
            }
        };
        AggManager fresh(nullptr, &m_math);
        fresh.setLogFile(m_log);
        const AggregatedBars expected = barsOf(fresh, {A, Math});

        AggManager prepared(nullptr, &m_math);
        prepared.setLogFile(m_log);
        prepared.prepareAggsForChannels({A, B, Math});
        // An aggregation of nothing leaves them for the one that asks.
        prepared.computeAggsForChannels({});
        QSignalSpy progress(&prepared, &AggManager::fractionAggsGeneratedChanged);
        sameBars(barsOf(prepared, {A, Math}), expected);
        QCOMPARE(floatsOf(progress).constLast(), 1.0f);
        QCOMPARE(prepared.aggregatedChannels(), (QList<TorvakId>{A, Math}));

        // Prepared over this log, asked for over another whose values differ.
        QList<LogMessage> doubled;
        for (const LogMessage &m : fixtureRecords())
            doubled.append(LogMessage(m.time(), m.id(), m.value() * 2));
        auto other = std::make_shared<LogFile>();
        QCOMPARE(
            LogFixtures::openLog(*other, m_dir.filePath(QStringLiteral("doubled.qlo")), doubled),
            0);
        AggManager otherFresh(nullptr, &m_math);
        otherFresh.setLogFile(other);
        const AggregatedBars otherExpected = barsOf(otherFresh, {A, B});
        prepared.prepareAggsForChannels({A, B});
        prepared.setLogFile(other);
        sameBars(barsOf(prepared, {A, B}), otherExpected);

        // A log closed while its pyramids wait to be taken is let go all the same.
        std::weak_ptr<LogFile> closed = other;
        prepared.prepareAggsForChannels({A, B});
        other.reset();
        otherFresh.setLogFile(nullptr);
        QTRY_VERIFY(closed.expired());
        m_math.setValues({});
    }

    void emptyRequests_data()
    {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<quint64>("c");
        QTest::newRow("zero bars") << first << last << quint64(0);
        QTest::newRow("a equals b") << first + 5000 << first + 5000 << quint64(10);
        QTest::newRow("reversed") << first + 9000 << first + 5000 << quint64(10);
        QTest::newRow("NaN start") << NaN << last << quint64(10);
        QTest::newRow("NaN end") << first << NaN << quint64(10);
    }

    // Every channel gets no list and a default extent, whatever path c would choose.
    void emptyRequests()
    {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(quint64, c);
        AggManager manager(nullptr, &m_math);
        manager.setLogFile(m_log);
        manager.computeAggsForChannels({A, B});
        const AggregatedBars r = manager.barsForInterval(a, b, c);
        verifyKeys(manager, r);
        for (TorvakId id : {TorvakId(A), TorvakId(B)}) {
            QVERIFY(!r.bars.value(id));
            QVERIFY(isDefault(r.extents.value(id)));
        }
    }

    // A count far beyond any plot (an int of -1 seen unsigned) is taken as the bound: over an
    // interval far wider than the log that is fewer bars than finest buckets, so the pyramids
    // answer, one bar per finest bucket, instead of every sample of the log.
    void hugeBarCount()
    {
        AggManager manager(nullptr, &m_math);
        manager.setLogFile(m_log);
        manager.computeAggsForChannels({A});
        const AggregatedBars r =
            manager.barsForInterval(first - 1e12, last + 1e12, std::numeric_limits<quint64>::max());
        QVERIFY(r.bars.value(A));
        QCOMPARE(r.bars.value(A)->size(), 16000);
    }

    // The manager does not hold a closed log: once its last holder lets it go, requests and
    // aggregations find no log instead of reading freed memory.
    void closedLog()
    {
        auto log = std::make_shared<LogFile>();
        QCOMPARE(LogFixtures::openLog(*log, m_dir.filePath(QStringLiteral("closed.qlo")),
                                      fixtureRecords()),
                 0);
        AggManager manager(nullptr, &m_math);
        manager.setLogFile(log);
        manager.computeAggsForChannels({A, B});
        QVERIFY(manager.rawBarsForInterval(first, first + 5000)
                    .bars.value(A)
                    ->constFirst()
                    .pointCount() == 6);
        log.reset();
        QVERIFY(!manager.logFile());

        const AggregatedBars raw = manager.barsForInterval(first, first + 5000, 100);
        verifyKeys(manager, raw);
        QVERIFY(raw.bars.value(A)->isEmpty());
        QVERIFY(isDefault(raw.extents.value(A)));
        // The pyramids built before still answer coarse requests.
        QCOMPARE(manager.barsForInterval(first, last, 1000).bars.value(A)->size(), 1000);

        manager.computeAggsForChannels({A});
        QVERIFY(manager.aggregatedChannels().isEmpty());
        QCOMPARE(manager.fractionAggsGenerated(), 0.0f);

        manager.setLogFile(m_log);
        manager.computeAggsForChannels({A});
        manager.setLogFile(nullptr);
        QVERIFY(manager.rawBarsForInterval(first, first + 5000).bars.value(A)->isEmpty());
    }

    // A list taken out of the sample cache lends its memory to the next list of its length,
    // unless someone still reads it: what they read stays as it was.
    void sampleListsLendTheirMemory()
    {
        constexpr qint64 count = 10'000;
        const qint64 bytes = count * qint64(sizeof(SimpleResult));
        RawSampleCache cache(3 * bytes);
        const quint64 key = cache.newKey();
        std::shared_ptr<RawSampleCache::Samples> list = cache.insert(key, count);
        QVERIFY(list && qint64(list->size()) == count);
        const SimpleResult *const memory = list->data();
        list.reset();
        std::shared_ptr<RawSampleCache::Samples> taken = cache.take(key);
        QVERIFY(taken && taken->data() == memory);
        QCOMPARE(cache.usedBytes(), 0);
        QVERIFY(!cache.find(key));
        QVERIFY(!cache.take(key));

        const quint64 same = cache.newKey();
        list = cache.insert(same, count, std::move(taken));
        QVERIFY(list && list->data() == memory);
        QCOMPARE(qint64(list->size()), count);
        QCOMPARE(cache.usedBytes(), bytes);
        list->front() = {1, 2};
        list.reset();

        // Held by a reader: it leaves the cache all the same, its memory not lent.
        const std::shared_ptr<const RawSampleCache::Samples> reading = cache.find(same);
        QVERIFY(!cache.take(same));
        QCOMPARE(cache.usedBytes(), 0);
        QCOMPARE(reading->front(), (SimpleResult{1, 2}));

        // Of another length, a list has memory of its own.
        const quint64 other = cache.newKey();
        cache.insert(other, count);
        list = cache.insert(cache.newKey(), count + 1, cache.take(other));
        QVERIFY(list && list->data() != reading->data());
        QCOMPARE(qint64(list->size()), count + 1);
        QCOMPARE(cache.usedBytes(), bytes + qint64(sizeof(SimpleResult)));

        // A manager aggregating again keeps the same samples in the memory of the last ones.
        RawSampleCache kept(RawSampleCache::defaultBudgetBytes);
        AggManager manager(nullptr, &m_math);
        manager.setSampleCache(&kept);
        manager.setLogFile(m_log);
        manager.computeAggsForChannels({A, B});
        const qint64 used = kept.usedBytes();
        QCOMPARE(used, (16001 + 5334) * qint64(sizeof(SimpleResult)));
        const AggregatedBars before = manager.rawBarsForInterval(first + 2e6, first + 2.1e6);
        manager.computeAggsForChannels({B, A});
        QCOMPARE(kept.usedBytes(), used);
        QCOMPARE(manager.cachedSampleBytes(), used);
        const AggregatedBars after = manager.rawBarsForInterval(first + 2e6, first + 2.1e6);
        for (TorvakId id : {TorvakId(A), TorvakId(B)})
            QCOMPARE(after.bars.value(id)->constFirst().points,
                     before.bars.value(id)->constFirst().points);
        manager.computeAggsForChannels({B});
        QCOMPARE(kept.usedBytes(), 5334 * qint64(sizeof(SimpleResult)));
    }
};

// A generated session against the raw samples, found by brute force: for random windows and
// bar counts, every bar's lowest and highest value are those of the samples of its buckets,
// and a raw answer holds exactly the samples of the window.
class TestAggManagerSession : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<LogFile> m_log;
    QHash<quint32, QList<SimpleResult>> m_samples;

private Q_SLOTS:
    void initTestCase()
    {
        SessionOptions options;
        options.durationSeconds = 200;
        options.extraChannels = 40;
        const QString path = m_dir.filePath(QStringLiteral("session.qlo"));
        QVERIFY(writeSessionLog(path, options));
        m_log = std::make_shared<LogFile>();
        QCOMPARE(m_log->open(path), 0);
        for (const LogMessage &m : LogFixtures::walk(*m_log))
            m_samples[m.id()].append({m.time(), m.value()});
    }

    void againstBruteForce_data()
    {
        QTest::addColumn<qint64>("cacheBytes");
        QTest::newRow("samples kept") << RawSampleCache::defaultBudgetBytes;
        QTest::newRow("samples read from the log") << qint64(0);
        QTest::newRow("some kept") << qint64(m_samples.value(SessionChannels::EngineSpeed).size() +
                                             m_samples.value(SessionChannels::GpsSpeed).size()) *
                                          qint64(sizeof(SimpleResult));
    }

    void againstBruteForce()
    {
        QFETCH(qint64, cacheBytes);
        const QList<TorvakId> ids{SessionChannels::EngineSpeed, SessionChannels::ThrottlePosition,
                                  SessionChannels::GpsSpeed, SessionChannels::CoolantTemperature,
                                  SessionChannels::FirstExtra};
        RawSampleCache cache(cacheBytes);
        AggManager manager(nullptr, nullptr);
        manager.setLogFile(m_log);
        manager.setSampleCache(&cache);
        manager.computeAggsForChannels(ids);
        QVERIFY(cache.usedBytes() <= cacheBytes);
        QCOMPARE(manager.cachedSampleBytes(), cache.usedBytes());
        const double start = double(m_log->firstRecordTimestamp());
        const double end = double(m_log->lastRecordTimestamp());
        const double d = manager.channelLevels(ids[0])->finestBucketWidth();
        QCOMPARE(d, (end - start) / 16000);

        QRandomGenerator random(3);
        int rawAnswers = 0, pyramidAnswers = 0;
        for (int k = 0; k < 120; ++k) {
            const double width = std::ldexp(end - start, -int(random.bounded(14)));
            const double a =
                start - width / 4 + random.bounded(end - start + width / 2) - width / 2;
            const double b = a + width;
            const quint64 c = 1 + random.bounded(1500);
            const AggregatedBars r = manager.barsForInterval(a, b, c);
            const bool raw = double(c) > (b - a) / d;
            (raw ? rawAnswers : pyramidAnswers)++;
            for (TorvakId id : ids) {
                const QList<SimpleResult> &all = m_samples.value(id.raw());
                const SharedBars bars = r.bars.value(id);
                QVERIFY(bars);
                if (raw) {
                    QList<SimpleResult> inWindow;
                    for (const SimpleResult &s : all) {
                        if (s.x >= a && s.x <= b)
                            inWindow.append(s);
                    }
                    QCOMPARE(bars->size(), inWindow.isEmpty() ? 0 : 1);
                    if (!inWindow.isEmpty())
                        QCOMPARE(bars->constFirst().points, inWindow);
                    continue;
                }
                // Each sample's finest bucket by the pyramid's rule, ascending with time.
                QList<qint64> buckets;
                for (const SimpleResult &s : all)
                    buckets.append(std::clamp(qint64(std::floor((s.x - start) / d)), qint64(0),
                                              qint64(15999)));
                for (const LogBar &bar : *bars) {
                    // The samples of the finest buckets the bar's stretch covers.
                    const auto from = std::lower_bound(buckets.cbegin(), buckets.cend(),
                                                       qRound64((bar.xStart - start) / d));
                    const auto to = std::lower_bound(buckets.cbegin(), buckets.cend(),
                                                     qRound64((bar.xEnd - start) / d));
                    QVERIFY(from < to);
                    const auto [lo, hi] = std::minmax_element(
                        all.cbegin() + (from - buckets.cbegin()),
                        all.cbegin() + (to - buckets.cbegin()),
                        [](const SimpleResult &p, const SimpleResult &q) { return p.y < q.y; });
                    QCOMPARE(bar.minPoint.y, lo->y);
                    QCOMPARE(bar.maxPoint.y, hi->y);
                }
            }
        }
        QVERIFY(rawAnswers > 10 && pyramidAnswers > 10);
    }

    // The kept samples of every manager count against one budget: a list that would go beyond
    // it pushes out the lists used least recently, and a manager whose samples left reads the
    // log again for the same answers.
    void sampleCacheBudget()
    {
        const TorvakId engine(SessionChannels::EngineSpeed),
            throttle(SessionChannels::ThrottlePosition), drive(SessionChannels::DriveSpeed);
        // Channels of one rate: each list takes the same room.
        const qint64 list = m_samples.value(engine.raw()).size() * qint64(sizeof(SimpleResult));
        QCOMPARE(m_samples.value(throttle.raw()).size() * qint64(sizeof(SimpleResult)), list);
        QCOMPARE(m_samples.value(drive.raw()).size() * qint64(sizeof(SimpleResult)), list);
        RawSampleCache cache(2 * list + 100);
        AggManager managers[3] = {{nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}};
        const double start = double(m_log->firstRecordTimestamp());
        const double a = start + 40e6, b = start + 41e6;
        const QList<TorvakId> channels{engine, throttle, drive};
        QList<AggregatedBars> fromCache;
        for (int k = 0; k < 3; ++k) {
            managers[k].setLogFile(m_log);
            managers[k].setSampleCache(&cache);
            managers[k].computeAggsForChannels({channels[k]});
            QCOMPARE(managers[k].cachedSampleBytes(), list);
            QVERIFY(managers[k].pyramidBytes() > 0);
            fromCache.append(managers[k].rawBarsForInterval(a, b));
            // The first manager's list is used again before the third one is filled.
            if (k == 1)
                managers[0].rawBarsForInterval(a, b);
        }
        QCOMPARE(cache.usedBytes(), 2 * list);
        QCOMPARE(managers[0].cachedSampleBytes(), list);
        QCOMPARE(managers[1].cachedSampleBytes(), 0);
        QCOMPARE(managers[2].cachedSampleBytes(), list);
        for (int k = 0; k < 3; ++k) {
            const SharedBars again = managers[k].rawBarsForInterval(a, b).bars.value(channels[k]);
            const SharedBars before = fromCache[k].bars.value(channels[k]);
            QVERIFY(again && before && before->size() == 1);
            QCOMPARE(again->constFirst().points, before->constFirst().points);
        }

        // A smaller budget pushes out at once; a list larger than the budget is not kept.
        cache.setBudgetBytes(list);
        QCOMPARE(cache.usedBytes(), list);
        QCOMPARE(managers[0].cachedSampleBytes() + managers[2].cachedSampleBytes(), list);
        cache.setBudgetBytes(list - 1);
        QCOMPARE(cache.usedBytes(), 0);
        managers[1].computeAggsForChannels({throttle});
        QCOMPARE(managers[1].cachedSampleBytes(), 0);
        QCOMPARE(cache.usedBytes(), 0);
        // A manager's pyramids let go of their lists when they go.
        cache.setBudgetBytes(3 * list);
        managers[1].computeAggsForChannels({throttle, drive});
        QCOMPARE(cache.usedBytes(), 2 * list);
        managers[1].computeAggsForChannels({});
        QCOMPARE(cache.usedBytes(), 0);
    }

    // The budget of the process from the application's settings, in MB; a value that is not a
    // size leaves it as it was.
    void sampleCacheBudgetSetting_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<qint64>("budget");
        QTest::newRow("none") << QVariant() << qint64(5'000'000);
        QTest::newRow("64 MB") << QVariant(64) << qint64(64'000'000);
        QTest::newRow("as text") << QVariant(QStringLiteral("1.5")) << qint64(1'500'000);
        QTest::newRow("none kept") << QVariant(0) << qint64(0);
        QTest::newRow("negative") << QVariant(-3) << qint64(5'000'000);
        QTest::newRow("not a number") << QVariant(QStringLiteral("lots")) << qint64(5'000'000);
    }

    void sampleCacheBudgetSetting()
    {
        QFETCH(QVariant, setting);
        QFETCH(qint64, budget);
        QCoreApplication::setOrganizationName(QStringLiteral("Torvak"));
        QCoreApplication::setApplicationName(QStringLiteral("Quintrel"));
        QSettings settings;
        if (setting.isValid())
            settings.setValue(QLatin1String(RawSampleCache::budgetSettingKey), setting);
        else
            settings.remove(QLatin1String(RawSampleCache::budgetSettingKey));
        settings.sync();
        RawSampleCache cache(5'000'000);
        cache.loadBudgetSetting();
        QCOMPARE(cache.budgetBytes(), budget);
        QCOMPARE(RawSampleCache::instance().budgetBytes(), RawSampleCache::defaultBudgetBytes);
        settings.remove(QLatin1String(RawSampleCache::budgetSettingKey));
    }

    // Filled by groups of channels side by side, the pyramids are those of one pass; and a
    // pyramid built again in the memory of an earlier one keeps nothing of it.
    void fillTasksAgree()
    {
        const QList<TorvakId> all = m_log->channelIds();
        QVERIFY(all.size() >= 60);
        AggManager one(nullptr, nullptr), several(nullptr, nullptr);
        one.setFillTasks(1);
        several.setFillTasks(3);
        // Slices of the log side by side, not one task for a log of this size.
        several.setMinRecordsPerTask(1000);
        one.setLogFile(m_log);
        several.setLogFile(m_log);
        QSignalSpy progressOne(&one, &AggManager::fractionAggsGeneratedChanged);
        QSignalSpy progress(&several, &AggManager::fractionAggsGeneratedChanged);
        // The fraction starts at nought, only grows, and ends at one. How often it is told over a
        // pass of several tasks depends on how many slices the calling thread's task takes, which
        // is the system's choice; a single task tells it all along.
        const auto rising = [](const QSignalSpy &spy) {
            for (qsizetype i = 1; i < spy.size(); ++i) {
                if (spy.at(i).at(0).toFloat() < spy.at(i - 1).at(0).toFloat())
                    return false;
            }
            return !spy.isEmpty() && spy.constLast().at(0).toFloat() == 1.0f;
        };

        auto compare = [&](const QList<TorvakId> &ids) {
            progressOne.clear();
            one.computeAggsForChannels(ids);
            QVERIFY(progressOne.size() > 50);
            QVERIFY(rising(progressOne));
            progress.clear();
            several.computeAggsForChannels(ids);
            QCOMPARE(several.aggregatedChannels(), one.aggregatedChannels());
            QVERIFY(rising(progress));
            for (TorvakId id : ids) {
                const ChannelAggregateLevels *a = one.channelLevels(id);
                const ChannelAggregateLevels *b = several.channelLevels(id);
                QVERIFY(a && b);
                for (int i = 0; i < a->bucketCount(2); ++i) {
                    const BarAggregate x = a->bucket(2, i), y = b->bucket(2, i);
                    QCOMPARE(y.sampleCount, x.sampleCount);
                    QVERIFY(same(y.minPoint, x.minPoint) && same(y.maxPoint, x.maxPoint));
                    QVERIFY(same(y.firstPoint, x.firstPoint) && same(y.lastPoint, x.lastPoint));
                }
            }
            // The samples each task kept of its slice, every one where the log has it: slices
            // start and end anywhere in a list's cache lines, which the tasks write whole.
            for (TorvakId id : ids) {
                const auto kept = several.keptSamples(id);
                QVERIFY(kept);
                QList<SimpleResult> logged;
                MultiChannelQuery query(QList<TorvakId>{id}, m_log.get(),
                                        double(m_log->firstRecordTimestamp()),
                                        double(m_log->lastRecordTimestamp()));
                while (const auto s = query.next())
                    logged.append(s->second);
                QCOMPARE(qsizetype(kept->size()), logged.size());
                for (qsizetype i = 0; i < logged.size(); ++i)
                    QVERIFY2(same((*kept)[size_t(i)], logged[i]), qPrintable(QString::number(i)));
            }
            // And read back for a finer request.
            const double start = double(m_log->firstRecordTimestamp());
            for (const double from : {start, start + 57e6, start + 120e6}) {
                const AggregatedBars x = one.rawBarsForInterval(from, from + 3e6);
                const AggregatedBars y = several.rawBarsForInterval(from, from + 3e6);
                QCOMPARE(several.cachedSampleBytes(), one.cachedSampleBytes());
                for (TorvakId id : ids) {
                    const SharedBars a = x.bars.value(id), b = y.bars.value(id);
                    QVERIFY(a && b);
                    QCOMPARE(b->size(), a->size());
                    if (!a->isEmpty())
                        QCOMPARE(b->constFirst().points, a->constFirst().points);
                }
            }
        };
        compare(all);
        // Fewer channels, in the memory of the pyramids of all of them.
        compare(all.mid(7, 40));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestAggManager manager;
    TestAggManagerSession session;
    return QTest::qExec(&manager, argc, argv) | QTest::qExec(&session, argc, argv);
}

#include "tst_aggmanager.moc"
