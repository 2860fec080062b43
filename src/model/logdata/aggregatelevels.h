#pragma once

#include "channels/torvakid.h"
#include "logdata/logbar.h"
#include "logdata/simpleresult.h"

#include <QtGlobal>

#include <limits>
#include <vector>

// What one bucket of a channel's aggregate levels knows of the samples that fell into it: the
// lowest, highest, first and last of them, and how many there were.
struct BarAggregate
{
    static constexpr double largest = std::numeric_limits<double>::max();
    // The count of a bucket that has never seen a sample.
    static constexpr qint32 neverSampled = -999;

    SimpleResult minPoint{qQNaN(), largest};
    SimpleResult maxPoint{qQNaN(), -largest};
    SimpleResult firstPoint{qQNaN(), qQNaN()};
    SimpleResult lastPoint{qQNaN(), qQNaN()};
    qint32 sampleCount = neverSampled;

    void reset() { *this = BarAggregate(); }
    // Counts the sample; a sample whose y is NaN moves no point but a lowest or highest that
    // is still empty. Comparisons are strict, so the earliest of equals stays.
    void addPoint(const SimpleResult &p);
    // Adds the other bucket's samples. Merging only empty buckets leaves a count of 0.
    void merge(const BarAggregate &other);
};

// The extent of one channel's answer to a bar request.
struct BarsExtent
{
    double xStart = qQNaN();
    double xEnd = qQNaN();
    SimpleResult minPoint{qQNaN(), BarAggregate::largest};
    SimpleResult maxPoint{qQNaN(), -BarAggregate::largest};
    double midValue = qQNaN(); // carried, never computed
};

struct ExtentAndBars
{
    BarsExtent extent;
    SharedBars bars;
};

// A pyramid of fixed buckets over a channel's whole time range, filled once from the channel's
// samples, that answers a request for about c bars over any interval by merging whole buckets:
// its cost follows the number of buckets in the interval, never the number of samples.
//
// Level 0 is the coarsest; level k has coarsestBucketCount × 2^k buckets, and bucket i of a
// level is the union of buckets 2i and 2i + 1 of the next finer one. Only the finest level is
// stored, in a compact form (values as doubles, positions as single-precision offsets from the
// bucket's start, exact to the microsecond for integral times while a bucket is narrower than
// 2^24 µs): the coarser levels are those unions, merged when read. A request reads at most the
// finest buckets of its interval, and a channel takes 52 bytes per finest bucket instead of
// 72 bytes for each bucket of every level.
class ChannelAggregateLevels
{
public:
    // A pyramid of empty buckets. One that cannot be built (a range that is not a number or
    // ends before it starts, no buckets or levels, or more than 2^24 finest buckets) holds no
    // buckets and answers every request with nothing.
    ChannelAggregateLevels(TorvakId channelId, double rangeStart, double rangeEnd,
                           quint64 coarsestBucketCount, quint16 levelCount);

    TorvakId channelId() const { return m_channelId; }
    double rangeStart() const { return m_rangeStart; }
    double rangeEnd() const { return m_rangeEnd; }
    quint64 coarsestBucketCount() const { return m_coarsestBucketCount; }
    quint16 levelCount() const { return m_levelCount; }
    double finestBucketWidth() const { return m_finestBucketWidth; }
    // The level that receives samples: the finest one; 0xFFFF when nothing was built.
    quint16 fillLevel() const { return m_fillLevel; }

    qsizetype bucketCount(int level) const;
    // Bucket `index` of `level` (0 the coarsest) as the full record; empty for a coarser level
    // until mergeLevelsUpward, and for an index outside the level.
    BarAggregate bucket(int level, qsizetype index) const;

    // Into the finest bucket that holds x: a sample before the range goes to the first bucket,
    // one at the range's end, beyond it or without a position to the last.
    void addSample(const SimpleResult &p);
    // Makes the coarser levels answer, once every sample is in.
    void mergeLevelsUpward() { m_merged = true; }

    // About c bars over [a, b]: each bar spans 8 to 15 buckets of the level that fits, the
    // first bar starting on a multiple of the bar width from the range start, the last one
    // covering the range's end. Groups without samples give no bar. Nothing (a null list)
    // when a < b does not hold, c is 0, the range has no width or the interval misses it.
    ExtentAndBars barsFromAggregateLevels(double a, double b, quint64 c) const;

    qint64 memoryBytes() const;

private:
    // A finest bucket: x values are offsets from the bucket's base (the floor of its start),
    // NaN where the record's point has none.
    struct Packed
    {
        double minY = BarAggregate::largest;
        double maxY = -BarAggregate::largest;
        double firstY = qQNaN();
        double lastY = qQNaN();
        float minX = qQNaN();
        float maxX = qQNaN();
        float firstX = qQNaN();
        float lastX = qQNaN();
    };
    static_assert(sizeof(Packed) == 48);

    double base(qsizetype finestIndex) const;
    BarAggregate unpack(qsizetype finestIndex) const;

    TorvakId m_channelId;
    double m_rangeStart = qQNaN();
    double m_rangeEnd = qQNaN();
    quint64 m_coarsestBucketCount = 0;
    quint16 m_levelCount = 0;
    double m_finestBucketWidth = qQNaN();
    quint16 m_fillLevel = 0xFFFF;
    bool m_merged = false;
    std::vector<Packed> m_buckets;
    std::vector<qint32> m_counts;
};
