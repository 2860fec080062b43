#include "logdata/aggregatelevels.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

const double NaN = qQNaN();
const double largest = BarAggregate::largest;
const TorvakId channel(0x01000064);

bool same(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool same(const SimpleResult &a, const SimpleResult &b)
{
    return same(a.x, b.x) && same(a.y, b.y);
}

bool isEmptyBucket(const BarAggregate &b)
{
    return same(b.minPoint, {NaN, largest}) && same(b.maxPoint, {NaN, -largest}) &&
           same(b.firstPoint, {NaN, NaN}) && same(b.lastPoint, {NaN, NaN});
}

bool isDefaultExtent(const BarsExtent &e)
{
    return same(e.minPoint, {NaN, largest}) && same(e.maxPoint, {NaN, -largest}) &&
           std::isnan(e.midValue);
}

// The aggregate manager's pyramid over 16 s from 5 s: finest buckets 1000 µs wide.
constexpr double rangeStart = 5e6;
constexpr double span = 16e6;
ChannelAggregateLevels managerPyramid()
{
    return ChannelAggregateLevels(channel, rangeStart, rangeStart + span, 4000, 3);
}

// One sample in every finest bucket, at its middle, y rising and falling.
ChannelAggregateLevels filledPyramid()
{
    ChannelAggregateLevels levels = managerPyramid();
    for (int i = 0; i < 16000; ++i)
        levels.addSample({rangeStart + 1000.0 * i + 500, double((i * 37) % 101)});
    levels.mergeLevelsUpward();
    return levels;
}

} // namespace

class TestAggregateLevels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Large arrays are cut one after the other from shared regions: arrays of every size, some
    // released between others and some larger than a region, never overlap, keep what was
    // written, and grow and shrink as vectors do.
    void largeArraysKeepTheirOwnMemory()
    {
        using Array = std::vector<quint32, UninitialisedAllocator<quint32>>;
        std::vector<Array> arrays;
        const size_t sizes[] = {3, 16 * 1024, 16 * 1024 + 1, 300'000, 1'000'003, 20'000'000};
        for (int round = 0; round < 6; ++round) {
            for (size_t size : sizes) {
                Array a(size);
                for (size_t i = 0; i < size; ++i)
                    a[i] = quint32(arrays.size() * 7919 + i);
                arrays.push_back(std::move(a));
            }
            // Released between the others: their pages go, the neighbours' stay.
            arrays.erase(arrays.begin() + qsizetype(arrays.size() / 2));
        }
        Array grown(10);
        for (quint32 i = 0; i < 5'000'000; ++i)
            grown.push_back(i);
        QCOMPARE(grown.back(), 4'999'999u);
        grown.resize(100);
        grown.shrink_to_fit();
        QCOMPARE(grown.size(), size_t(100));
        for (const Array &a : arrays) {
            const quint32 base = a[0];
            for (size_t i = 0; i < a.size(); i += 997)
                QCOMPARE(a[i], quint32(base + i));
            QCOMPARE(a.back(), quint32(base + a.size() - 1));
        }
    }

    void bucketAddPoint()
    {
        BarAggregate b;
        QVERIFY(isEmptyBucket(b));
        QCOMPARE(b.sampleCount, -999);
        b.addPoint({10, 4});
        QCOMPARE(b.sampleCount, 1);
        for (const SimpleResult &p : {b.minPoint, b.maxPoint, b.firstPoint, b.lastPoint})
            QVERIFY(same(p, {10, 4}));

        // Equal values keep the first; a smaller x becomes the first point wherever it came.
        b.addPoint({12, 4});
        b.addPoint({8, 1});
        b.addPoint({14, 1});
        QVERIFY(same(b.maxPoint, {10, 4}));
        QVERIFY(same(b.minPoint, {8, 1}));
        QVERIFY(same(b.firstPoint, {8, 1}));
        QVERIFY(same(b.lastPoint, {14, 1}));
        QCOMPARE(b.sampleCount, 4);

        BarAggregate noValue;
        noValue.addPoint({10, NaN});
        QCOMPARE(noValue.sampleCount, 1);
        QVERIFY(isEmptyBucket(noValue));

        BarAggregate full;
        full.sampleCount = std::numeric_limits<qint32>::max();
        full.addPoint({1, 1});
        QCOMPARE(full.sampleCount, std::numeric_limits<qint32>::max());
        full.reset();
        QVERIFY(isEmptyBucket(full));
        QCOMPARE(full.sampleCount, -999);
    }

    void bucketMerge()
    {
        BarAggregate merged;
        merged.merge(BarAggregate());
        merged.merge(BarAggregate());
        QCOMPARE(merged.sampleCount, 0);
        QVERIFY(isEmptyBucket(merged));

        BarAggregate two, three;
        two.addPoint({1, 5});
        two.addPoint({2, 0});
        three.addPoint({3, 5});
        three.addPoint({4, 0});
        three.addPoint({5, 9});
        BarAggregate a = two;
        a.merge(three);
        QCOMPARE(a.sampleCount, 5);
        QVERIFY(same(a.minPoint, {2, 0})); // equal lowest: this bucket's stays
        QVERIFY(same(a.maxPoint, {5, 9}));
        QVERIFY(same(a.firstPoint, {1, 5}));
        QVERIFY(same(a.lastPoint, {5, 9}));

        // Merged the other way round the first and last still come from the x order.
        BarAggregate b = three;
        b.merge(two);
        QVERIFY(same(b.firstPoint, {1, 5}));
        QVERIFY(same(b.lastPoint, {5, 9}));
        QVERIFY(same(b.minPoint, {4, 0}));

        // An empty bucket merged into one with samples changes nothing.
        BarAggregate c = two;
        c.merge(BarAggregate());
        QCOMPARE(c.sampleCount, 2);
        QVERIFY(same(c.firstPoint, {1, 5}));
    }

    void construction()
    {
        const ChannelAggregateLevels levels = managerPyramid();
        QCOMPARE(levels.channelId(), channel);
        QCOMPARE(levels.levelCount(), quint16(3));
        QCOMPARE(levels.coarsestBucketCount(), quint64(4000));
        QCOMPARE(levels.bucketCount(0), 4000);
        QCOMPARE(levels.bucketCount(1), 8000);
        QCOMPARE(levels.bucketCount(2), 16000);
        QCOMPARE(levels.bucketCount(3), 0);
        QCOMPARE(levels.finestBucketWidth(), 1000.0);
        QCOMPARE(levels.fillLevel(), quint16(2));
        QVERIFY(isEmptyBucket(levels.bucket(2, 15999)));
        QCOMPARE(levels.bucket(2, 15999).sampleCount, -999);
        // One channel's pyramid stays under 1 MB.
        QVERIFY2(levels.memoryBytes() < 1'000'000,
                 qPrintable(QString::number(levels.memoryBytes())));

        for (const auto &[start, end, count, levelCount] :
             {std::tuple{NaN, 1.0, 4000, 3}, std::tuple{2.0, 1.0, 4000, 3},
              std::tuple{0.0, 1.0, 0, 3}, std::tuple{0.0, 1.0, 4000, 0},
              std::tuple{0.0, 1.0, 1 << 20, 8}}) {
            ChannelAggregateLevels broken(channel, start, end, quint64(count), quint16(levelCount));
            QCOMPARE(broken.fillLevel(), quint16(0xFFFF));
            QVERIFY(std::isnan(broken.finestBucketWidth()));
            broken.addSample({0.5, 1});
            QVERIFY(!broken.barsFromAggregateLevels(0, 1, 10).bars);
        }
    }

    void addSamplePlacement_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("bucket");
        QTest::newRow("range start") << rangeStart << 0;
        QTest::newRow("before the range") << rangeStart - 3e6 << 0;
        QTest::newRow("last microsecond of bucket 0") << rangeStart + 999 << 0;
        QTest::newRow("start of bucket 1") << rangeStart + 1000 << 1;
        QTest::newRow("range end") << rangeStart + span << 15999;
        QTest::newRow("after the range") << rangeStart + 2 * span << 15999;
        QTest::newRow("no position") << NaN << 15999;
    }

    void addSamplePlacement()
    {
        QFETCH(double, x);
        QFETCH(int, bucket);
        ChannelAggregateLevels levels = managerPyramid();
        levels.addSample({x, 7});
        const BarAggregate b = levels.bucket(2, bucket);
        QCOMPARE(b.sampleCount, 1);
        QVERIFY(same(b.maxPoint, {x, 7}));
        QVERIFY(same(b.minPoint, {x, 7}));
        for (int i : {0, 1, 15998, 15999}) {
            if (i != bucket)
                QCOMPARE(levels.bucket(2, i).sampleCount, -999);
        }
    }

    // Samples in time order right around the bucket boundaries land where the rule
    // floor((x - start) / width) puts them, although most of them take the short way to the
    // bucket of the sample before.
    void samplesAroundBoundaries()
    {
        const double start = 5'000'123;
        ChannelAggregateLevels levels(channel, start, start + 16e6 + 7, 4000, 3);
        const double d = levels.finestBucketWidth();
        QList<qint32> expected(16000, -999);
        for (int k = 1; k < 16000; k += 7) {
            const double boundary = start + k * d;
            for (double x :
                 {std::floor(boundary) - 1, std::floor(boundary), std::nextafter(boundary, 0.0),
                  boundary, std::ceil(boundary), std::ceil(boundary) + 1}) {
                levels.addSample({x, 1});
                const qsizetype q = qsizetype(std::floor((x - start) / d));
                expected[q] = expected[q] < 0 ? 1 : expected[q] + 1;
            }
        }
        for (int i = 0; i < 16000; ++i)
            QCOMPARE(levels.bucket(2, i).sampleCount, expected[i]);
    }

    // A copy fills its own buckets, although the original stood in the same bucket.
    void copiesFillTheirOwnBuckets()
    {
        ChannelAggregateLevels original = managerPyramid();
        original.addSample({rangeStart + 5500, 1});
        ChannelAggregateLevels copy = original;
        copy.addSample({rangeStart + 5600, 2});
        ChannelAggregateLevels assigned = managerPyramid();
        assigned = original;
        assigned.addSample({rangeStart + 5700, 3});
        original.addSample({rangeStart + 5800, 4});
        QCOMPARE(original.bucket(2, 5).sampleCount, 2);
        QCOMPARE(original.bucket(2, 5).maxPoint.y, 4.0);
        QCOMPARE(copy.bucket(2, 5).sampleCount, 2);
        QCOMPARE(copy.bucket(2, 5).maxPoint.y, 2.0);
        QCOMPARE(assigned.bucket(2, 5).sampleCount, 2);
        QCOMPARE(assigned.bucket(2, 5).maxPoint.y, 3.0);
    }

    void mergeLevelsUpward()
    {
        ChannelAggregateLevels levels = managerPyramid();
        // Bucket 5 of the coarsest level covers finest buckets 20 to 23.
        levels.addSample({rangeStart + 20'100, 3});
        levels.addSample({rangeStart + 21'500, -2});
        levels.addSample({rangeStart + 23'999, 8});
        levels.addSample({rangeStart + 24'000, 100});    // coarsest bucket 6
        QCOMPARE(levels.bucket(0, 5).sampleCount, -999); // nothing before the merge
        levels.mergeLevelsUpward();

        const BarAggregate coarse = levels.bucket(0, 5);
        QCOMPARE(coarse.sampleCount, 3);
        QVERIFY(same(coarse.firstPoint, {rangeStart + 20'100, 3}));
        QVERIFY(same(coarse.minPoint, {rangeStart + 21'500, -2}));
        QVERIFY(same(coarse.maxPoint, {rangeStart + 23'999, 8}));
        QVERIFY(same(coarse.lastPoint, {rangeStart + 23'999, 8}));
        QCOMPARE(levels.bucket(1, 10).sampleCount, 2);
        QCOMPARE(levels.bucket(1, 11).sampleCount, 1);
        QCOMPARE(levels.bucket(0, 6).sampleCount, 1);
        // Merged buckets without samples count 0, no longer "never sampled".
        QCOMPARE(levels.bucket(0, 0).sampleCount, 0);
        QVERIFY(isEmptyBucket(levels.bucket(0, 0)));
    }

    // The level and bar width for c bars over the whole range (d = 1000 µs), and how many
    // bars that makes when every finest bucket holds a sample. The last group may be short:
    // it is still drawn, so the bars always reach the end of the range.
    void levelChoice_data()
    {
        QTest::addColumn<quint64>("c");
        QTest::addColumn<double>("barWidth"); // in finest buckets
        QTest::addColumn<int>("barCount");

        QTest::newRow("g/d 1: one finest bucket each") << quint64(16000) << 1.0 << 16000;
        QTest::newRow("more bars than buckets") << quint64(50000) << 1.0 << 16000;
        QTest::newRow("g/d 8") << quint64(2000) << 8.0 << 2000;
        QTest::newRow("g/d 14.5: finest, 14") << quint64(1100) << 14.0 << 1143;
        QTest::newRow("g/d 16: middle level, 8") << quint64(1000) << 16.0 << 1000;
        QTest::newRow("g/d 26.7: middle level, 13") << quint64(600) << 26.0 << 616;
        QTest::newRow("g/d 32: coarsest, 8") << quint64(500) << 32.0 << 500;
        QTest::newRow("g/d 160: coarsest, 40") << quint64(100) << 160.0 << 100;
        QTest::newRow("g/d 5333: coarsest, 1333") << quint64(3) << 5332.0 << 4;
        QTest::newRow("one bar") << quint64(1) << 16000.0 << 1;
    }

    void levelChoice()
    {
        QFETCH(quint64, c);
        QFETCH(double, barWidth);
        QFETCH(int, barCount);
        const ChannelAggregateLevels levels = filledPyramid();
        const ExtentAndBars r = levels.barsFromAggregateLevels(rangeStart, rangeStart + span, c);
        QVERIFY(r.bars);
        const Bars &bars = *r.bars;
        QCOMPARE(bars.size(), barCount);
        QCOMPARE(bars[0].xEnd - bars[0].xStart, barWidth * 1000);
        QCOMPARE(r.extent.xStart, rangeStart);
        QCOMPARE(r.extent.xEnd, rangeStart + barCount * barWidth * 1000);
        // The last sample of the range is the last point drawn.
        QCOMPARE(bars.constLast().points.constLast().x, rangeStart + span - 500);
        QCOMPARE(r.extent.minPoint.y, 0.0);
        QCOMPARE(r.extent.maxPoint.y, 100.0);
        QVERIFY(std::isnan(r.extent.midValue));
    }

    // Spans for which g / d comes out a hair below a whole number: every one still gives
    // exactly c bars, and the last of them ends at the range's end.
    void wholeRangeGivesExactlyCBars()
    {
        QRandomGenerator random(42);
        for (int k = 0; k < 100; ++k) {
            const double start = 5e6 + random.bounded(1'000'000);
            const double length = 3.6e9 + random.bounded(100'000'000) + 0.25 * random.bounded(4);
            ChannelAggregateLevels levels(channel, start, start + length, 4000, 3);
            const double d = levels.finestBucketWidth();
            for (int i = 0; i < 16000; ++i)
                levels.addSample({start + (i + 0.5) * d, double(i % 7)});
            levels.mergeLevelsUpward();
            for (quint64 c : {100, 125, 250, 1000, 2000}) {
                const ExtentAndBars r = levels.barsFromAggregateLevels(start, start + length, c);
                QVERIFY(r.bars);
                QCOMPARE(r.bars->size(), qsizetype(c));
                QVERIFY(r.bars->constLast().xEnd >= start + length - 1e-3);
            }
        }
    }

    void emptyRequests_data()
    {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<quint64>("c");
        const double mid = rangeStart + span / 2;
        QTest::newRow("a equals b") << mid << mid << quint64(100);
        QTest::newRow("reversed") << mid << mid - 1000 << quint64(100);
        QTest::newRow("NaN start") << NaN << mid << quint64(100);
        QTest::newRow("NaN end") << mid << NaN << quint64(100);
        QTest::newRow("zero bars") << rangeStart << rangeStart + span << quint64(0);
        QTest::newRow("wholly before") << 0.0 << rangeStart - 1 << quint64(100);
        QTest::newRow("wholly after") << rangeStart + span + 1 << 1e12 << quint64(100);
    }

    void emptyRequests()
    {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(quint64, c);
        const ExtentAndBars r = filledPyramid().barsFromAggregateLevels(a, b, c);
        QVERIFY(!r.bars);
        QVERIFY(isDefaultExtent(r.extent));
        QVERIFY(std::isnan(r.extent.xStart) && std::isnan(r.extent.xEnd));
    }

    void zeroWidthRange()
    {
        ChannelAggregateLevels levels(channel, 7e6, 7e6, 4000, 3);
        QCOMPARE(levels.finestBucketWidth(), 0.0);
        levels.addSample({7e6, 1});
        levels.addSample({8e6, 2});
        levels.addSample({6e6, 3});
        QCOMPARE(levels.bucket(2, 15999).sampleCount, 2);
        QCOMPARE(levels.bucket(2, 0).sampleCount, 1);
        levels.mergeLevelsUpward();
        QVERIFY(!levels.barsFromAggregateLevels(6e6, 8e6, 10).bars);
    }

    void clippedAndSparse()
    {
        const ChannelAggregateLevels levels = filledPyramid();
        // Half before the range: clipped, and the first bar starts at the range start.
        ExtentAndBars r =
            levels.barsFromAggregateLevels(rangeStart - span / 2, rangeStart + span / 2, 500);
        QVERIFY(r.bars);
        QCOMPARE(r.extent.xStart, rangeStart);
        QCOMPARE(r.bars->size(), 500); // 8 s in bars of 16 finest buckets
        // A start inside a bar: the extent starts at that bar, at or before the start.
        r = levels.barsFromAggregateLevels(rangeStart + 4'321'000, rangeStart + 12e6, 500);
        QVERIFY(r.extent.xStart <= rangeStart + 4'321'000);
        QVERIFY(r.bars->constFirst().xStart == r.extent.xStart);

        // A stretch without samples: an empty list, not a null one, and a default extent.
        ChannelAggregateLevels sparse = managerPyramid();
        sparse.addSample({rangeStart + 100, 1});
        sparse.addSample({rangeStart + span, 2});
        sparse.mergeLevelsUpward();
        r = sparse.barsFromAggregateLevels(rangeStart + 1e6, rangeStart + 2e6, 100);
        QVERIFY(r.bars);
        QVERIFY(r.bars->isEmpty());
        QVERIFY(isDefaultExtent(r.extent));
        r = sparse.barsFromAggregateLevels(rangeStart, rangeStart + span, 100);
        QCOMPARE(r.bars->size(), 2);
        QCOMPARE(r.bars->constLast().points.constLast().x, rangeStart + span);

        // Before the merge only the finest level answers.
        ChannelAggregateLevels unmerged = managerPyramid();
        unmerged.addSample({rangeStart + 100, 1});
        QVERIFY(
            unmerged.barsFromAggregateLevels(rangeStart, rangeStart + span, 100).bars->isEmpty());
        QCOMPARE(unmerged.barsFromAggregateLevels(rangeStart, rangeStart + 10'000, 10).bars->size(),
                 1);
    }

    // Every bar of random requests against the samples it covers, found by brute force: its
    // lowest and highest value are theirs, its first and last point too; and every sample in
    // the extent's groups is in a bar.
    void againstBruteForce()
    {
        QRandomGenerator random(7);
        const double start = 1'000'003;
        const double length = 977'777'777; // finest buckets of a fractional width
        ChannelAggregateLevels levels(channel, start, start + length, 4000, 3);
        QList<SimpleResult> samples;
        double y = 0;
        for (double t = start; t <= start + length; t += 1000 + random.bounded(40'000)) {
            // Long gaps, plateaus of equal values and spikes.
            if (random.bounded(500) == 0)
                t += 2e7;
            if (t >= start + length)
                break;
            if (random.bounded(3) != 0)
                y += random.bounded(21) - 10;
            samples.append({std::floor(t), random.bounded(200) == 0 ? y + 1000 : y});
        }
        samples.append({start + length, -5000});
        for (const SimpleResult &s : std::as_const(samples))
            levels.addSample(s);
        levels.mergeLevelsUpward();

        // Each sample's finest bucket, by the rule of the pyramid; ascending with time.
        const double d = levels.finestBucketWidth();
        QList<qint64> bucketOf;
        for (const SimpleResult &s : std::as_const(samples))
            bucketOf.append(
                std::clamp(qint64(std::floor((s.x - start) / d)), qint64(0), qint64(15999)));
        // The samples of finest buckets [first, end).
        auto inBuckets = [&](qint64 first, qint64 end) {
            const auto from = std::lower_bound(bucketOf.cbegin(), bucketOf.cend(), first);
            const auto to = std::lower_bound(bucketOf.cbegin(), bucketOf.cend(), end);
            return samples.mid(from - bucketOf.cbegin(), to - from);
        };

        for (int k = 0; k < 300; ++k) {
            const double a = start - 1e7 + random.bounded(length * 1.05);
            const double b = a + std::ldexp(length, -int(random.bounded(12)));
            const quint64 c = 1 + random.bounded(2000);
            const ExtentAndBars r = levels.barsFromAggregateLevels(a, b, c);
            if (!(a <= start + length && b >= start)) {
                QVERIFY(!r.bars);
                continue;
            }
            QVERIFY(r.bars);
            double lowest = largest, highest = -largest;
            qsizetype drawn = 0;
            for (const LogBar &bar : *r.bars) {
                const qint64 first = qRound64((bar.xStart - start) / d);
                const qint64 end = qRound64((bar.xEnd - start) / d);
                const QList<SimpleResult> covered = inBuckets(first, end);
                QVERIFY(!covered.isEmpty());
                const auto [lo, hi] = std::minmax_element(
                    covered.cbegin(), covered.cend(),
                    [](const SimpleResult &p, const SimpleResult &q) { return p.y < q.y; });
                QCOMPARE(bar.minPoint.y, lo->y);
                QCOMPARE(bar.maxPoint.y, hi->y);
                QCOMPARE(bar.points.constFirst(), covered.constFirst());
                QCOMPARE(bar.points.constLast(), covered.constLast());
                lowest = std::min(lowest, lo->y);
                highest = std::max(highest, hi->y);
                drawn += covered.size();
            }
            const qsizetype inside = inBuckets(qRound64((r.extent.xStart - start) / d),
                                               qRound64((r.extent.xEnd - start) / d))
                                         .size();
            QCOMPARE(drawn, inside);
            QCOMPARE(r.extent.minPoint.y, lowest);
            QCOMPARE(r.extent.maxPoint.y, highest);
        }
    }
    // A pass that gathers each bucket in its cursor leaves every finest bucket as adding each
    // sample in place does: in time order or not, with NaN values, equal times and samples
    // beyond the range; taking over from a cursor that has filled part of its bucket already;
    // and emptying the buckets of a pyramid rebuilt without clearing as it goes.
    void gatheringMatchesAddingInPlace_data()
    {
        QTest::addColumn<bool>("timeOrder");
        QTest::addColumn<bool>("lazy");
        QTest::addColumn<int>("before"); // samples added in place before the gathering
        QTest::newRow("time order") << true << false << 0;
        QTest::newRow("time order, taking over") << true << false << 1234;
        QTest::newRow("time order, emptying as it goes") << true << true << 0;
        QTest::newRow("emptying as it goes, taking over") << true << true << 777;
        QTest::newRow("any order") << false << false << 0;
        QTest::newRow("any order, taking over") << false << false << 2500;
    }
    void gatheringMatchesAddingInPlace()
    {
        QFETCH(bool, timeOrder);
        QFETCH(bool, lazy);
        QFETCH(int, before);
        QRandomGenerator random(11);
        QList<SimpleResult> samples;
        for (int i = 0; i < 6000; ++i) {
            // Many to a bucket, some on its bounds, some outside the range.
            double x = rangeStart - 2000 + double(random.bounded(int(span) + 4000));
            if (i % 7 == 0)
                x = rangeStart + 1000.0 * random.bounded(16001);
            const double y = i % 19 == 0 ? NaN : double(random.bounded(50)) - 25;
            samples.append({x, y});
            if (i % 11 == 0)
                samples.append({x, y + 1}); // the same time again
        }
        if (timeOrder)
            std::stable_sort(
                samples.begin(), samples.end(),
                [](const SimpleResult &a, const SimpleResult &b) { return a.x < b.x; });

        ChannelAggregateLevels expected = managerPyramid();
        for (const SimpleResult &p : std::as_const(samples))
            expected.addSample(p);
        ChannelAggregateLevels gathered;
        gathered.rebuild(channel, rangeStart, rangeStart + span, 4000, 3, !lazy);
        ChannelAggregateLevels::FillCursor inPlace;
        if (lazy)
            inPlace.cleared = 0;
        for (int i = 0; i < before; ++i)
            gathered.addSample(inPlace, samples[i]);
        ChannelAggregateLevels::GatheringCursor cursor;
        gathered.startGathering(cursor, inPlace);
        for (qsizetype i = before; i < samples.size(); ++i)
            gathered.gather(cursor, samples[i]);
        gathered.finishGathering(cursor);
        if (lazy)
            gathered.clearBuckets(cursor.cleared, gathered.bucketCount(2));
        expected.mergeLevelsUpward();
        gathered.mergeLevelsUpward();

        for (qsizetype i = 0; i < expected.bucketCount(2); ++i) {
            const BarAggregate a = gathered.bucket(2, i), b = expected.bucket(2, i);
            QVERIFY2(a.sampleCount == b.sampleCount && same(a.minPoint, b.minPoint) &&
                         same(a.maxPoint, b.maxPoint) && same(a.firstPoint, b.firstPoint) &&
                         same(a.lastPoint, b.lastPoint),
                     qPrintable(QStringLiteral("bucket %1").arg(i)));
        }
    }
};

QTEST_GUILESS_MAIN(TestAggregateLevels)
#include "tst_aggregatelevels.moc"
