#pragma once

#include "channels/torvakid.h"
#include "logdata/logbar.h"
#include "logdata/simpleresult.h"

#include <QtGlobal>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

// Memory for the large arrays of the pyramids and the kept samples. An aggregation makes
// hundreds of them, each of a megabyte or so and written once: in small pages of their own,
// the page faults would cost several times the filling. They are cut from regions laid out
// for huge pages, one after the other, and each goes back to the system on its own when it is
// released. Any thread; throws std::bad_alloc when no memory can be had.
constexpr size_t largeArrayFrom = 64 * 1024; // bytes
void *takeLargeArray(size_t bytes);
void releaseLargeArray(void *data, size_t bytes);

// Gives new elements of a container no value: for large arrays that are written in full, in
// parts and side by side, right after they are sized. Element types must be plain records.
template <typename T> struct UninitialisedAllocator : std::allocator<T>
{
    template <typename U> struct rebind
    {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U> UninitialisedAllocator(const UninitialisedAllocator<U> &) noexcept {}
    template <typename U> void construct(U *) noexcept {}
    template <typename U, typename... Args> void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }

    T *allocate(size_t n)
    {
        if (n > std::numeric_limits<size_t>::max() / sizeof(T))
            throw std::bad_alloc();
        if (n * sizeof(T) < largeArrayFrom)
            return std::allocator<T>::allocate(n);
        return static_cast<T *>(takeLargeArray(n * sizeof(T)));
    }
    void deallocate(T *p, size_t n)
    {
        if (n * sizeof(T) < largeArrayFrom)
            std::allocator<T>::deallocate(p, n);
        else
            releaseLargeArray(p, n * sizeof(T));
    }
};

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
// finest buckets of its interval, and a channel takes 56 bytes per finest bucket instead of
// 72 bytes for each bucket of every level (the aggregate manager's 16000 finest buckets:
// 0.9 MB instead of 2 MB).
class alignas(64) ChannelAggregateLevels
{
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
        qint32 count = BarAggregate::neverSampled;
    };
    static_assert(sizeof(Packed) == 56);

public:
    // A pyramid of nothing, until it is rebuilt: no buckets, and no answer to any request.
    ChannelAggregateLevels() = default;
    // A pyramid of empty buckets. One that cannot be built (a range that is not a number or
    // ends before it starts, no buckets or levels, or more than 2^24 finest buckets) holds no
    // buckets and answers every request with nothing.
    ChannelAggregateLevels(TorvakId channelId, double rangeStart, double rangeEnd,
                           quint64 coarsestBucketCount, quint16 levelCount);
    // As a new pyramid, in the memory this one holds: filling again, without the cost of
    // memory the system has to provide afresh. Without `clear`, the finest buckets are left
    // unwritten, and each must be emptied with clearBuckets before any other use of it: so that
    // tasks side by side can each empty the buckets they fill.
    void rebuild(TorvakId channelId, double rangeStart, double rangeEnd,
                 quint64 coarsestBucketCount, quint16 levelCount, bool clear = true);
    // Empties the finest buckets [from, to).
    void clearBuckets(qsizetype from, qsizetype to);
    // The finest bucket a sample at x goes into; -1 when nothing was built.
    qsizetype finestBucketOf(double x) const { return m_last < 0 ? -1 : bucketOf(x); }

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
    void addSample(const SimpleResult &p) { addSample(m_hot, p); }

    // The bucket a pass over the samples stands in, and the x that surely fall into it (its
    // bounds pulled in by more than any rounding of the bucket rule, so that both ways agree).
    // Samples come in time order, many to a bucket: one well inside the bucket of the sample
    // before needs neither a division nor a look at the pyramid. A caller that feeds many
    // pyramids at once keeps their cursors side by side; a cursor belongs to one pyramid and
    // lasts until it is rebuilt.
    //
    // A cursor may also empty the buckets of a pyramid rebuilt without clearing as it goes:
    // from `cleared` on, each bucket up to the one it enters, so that the pass writes every
    // bucket once. Its samples must then come in time order; clearBuckets from `cleared` to the
    // end of its stretch finishes the buckets it never reached.
    struct FillCursor
    {
        double low = qInf();
        double high = -qInf();
        double base = 0;
        Packed *bucket = nullptr;
        qsizetype cleared = -1; // the first bucket not yet emptied; -1: none to empty
    };
    // Inline: the aggregation pass calls it for every sample of a log.
    void addSample(FillCursor &cursor, const SimpleResult &p)
    {
        if (!(p.x >= cursor.low && p.x < cursor.high) && !enter(cursor, p.x))
            return;
        add(*cursor.bucket, float(p.x - cursor.base), p.y);
    }

    // A cursor that gathers its bucket in itself while the samples stay in it, and writes it
    // back when they leave it: a pass that feeds hundreds of pyramids at once then reads and
    // writes each sample's cursor and nothing else, where the bucket would be a second place
    // in memory for each. gather() as addSample(); the bucket holds what was gathered once
    // finishGathering() is called, and is not to be read before.
    struct GatheringCursor : FillCursor
    {
        Packed gathered;
    };
    // The cursor takes over where `from` stands; `from` may have filled its bucket already.
    void startGathering(GatheringCursor &cursor, const FillCursor &from) const
    {
        static_cast<FillCursor &>(cursor) = from;
        if (cursor.bucket)
            cursor.gathered = *cursor.bucket;
    }
    void gather(GatheringCursor &cursor, const SimpleResult &p)
    {
        if (!(p.x >= cursor.low && p.x < cursor.high) && !enterGathering(cursor, p.x))
            return;
        add(cursor.gathered, float(p.x - cursor.base), p.y);
    }
    // Writes the gathered bucket back; the cursor as a FillCursor goes on from there.
    void finishGathering(GatheringCursor &cursor)
    {
        if (cursor.bucket)
            *cursor.bucket = cursor.gathered;
    }
    // Makes the coarser levels answer, once every sample is in.
    void mergeLevelsUpward() { m_merged = true; }

    // About c bars over [a, b]: each bar spans 8 to 15 buckets of the level that fits, the
    // first bar starting on a multiple of the bar width from the range start, the last one
    // covering the range's end. Groups without samples give no bar. Nothing (a null list)
    // when a < b does not hold, c is 0, the range has no width or the interval misses it.
    ExtentAndBars barsFromAggregateLevels(double a, double b, quint64 c) const;

    qint64 memoryBytes() const;

private:
    // floor((x - start) / width), limited to the finest level; truncation is the floor of what
    // is not negative.
    qsizetype bucketOf(double x) const
    {
        const double q = (x - m_rangeStart) / m_finestBucketWidth;
        if (q >= 0 && q < double(m_last))
            return qsizetype(q);
        return q < 0 ? 0 : m_last; // at or past the end, or NaN: the last
    }
    // Puts the cursor on the bucket of x; false when there are no buckets.
    bool enter(FillCursor &cursor, double x);
    bool enterGathering(GatheringCursor &cursor, double x)
    {
        finishGathering(cursor);
        if (!enter(cursor, x))
            return false;
        cursor.gathered = *cursor.bucket;
        return true;
    }
    // The sample (its x as an offset from the bucket's base) into the bucket: a sample whose y
    // is NaN moves no point but a lowest or highest that is still empty. Comparisons are
    // strict, so the earliest of equals stays.
    static void add(Packed &b, float x, double y)
    {
        b.count = b.count < 0 ? 1 : b.count + (b.count < std::numeric_limits<qint32>::max());
        if (y > b.maxY) {
            b.maxY = y;
            b.maxX = x;
        }
        if (b.minY > y) {
            b.minY = y;
            b.minX = x;
        }
        if (std::isnan(y))
            return;
        if (std::isnan(b.firstX) || b.firstX > x) {
            b.firstX = x;
            b.firstY = y;
        }
        if (std::isnan(b.lastX) || b.lastX < x) {
            b.lastX = x;
            b.lastY = y;
        }
    }

    // Whole microseconds: an integral time minus the base is a whole number that a float holds
    // exactly up to 2^24.
    double base(qsizetype finestIndex) const
    {
        const double start = m_rangeStart + double(finestIndex) * m_finestBucketWidth;
        return start >= 0 && start < 0x1p62 ? double(qint64(start)) : std::floor(start);
    }
    BarAggregate unpack(qsizetype finestIndex) const;

    // The cursor of addSample without one. A copy of the pyramid has buckets of its own, so
    // its cursor starts afresh; a move takes the buckets along.
    struct OwnCursor : FillCursor
    {
        OwnCursor() = default;
        OwnCursor(const OwnCursor &) : FillCursor() {}
        OwnCursor(OwnCursor &&) = default;
        OwnCursor &operator=(const OwnCursor &)
        {
            static_cast<FillCursor &>(*this) = FillCursor();
            return *this;
        }
        OwnCursor &operator=(OwnCursor &&) = default;
    } m_hot;
    std::vector<Packed, UninitialisedAllocator<Packed>> m_buckets;
    // What a sample in another bucket reads too.
    double m_rangeStart = qQNaN();
    double m_finestBucketWidth = qQNaN();
    qsizetype m_last = -1; // the last finest bucket; -1 when nothing was built

    TorvakId m_channelId;
    double m_rangeEnd = qQNaN();
    quint64 m_coarsestBucketCount = 0;
    quint16 m_levelCount = 0;
    quint16 m_fillLevel = 0xFFFF;
    bool m_merged = false;
};
