#include "logdata/aggregatelevels.h"

#include "logfile/mappedfile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

size_t pageRounded(size_t bytes)
{
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// The region large arrays are cut from: whole huge pages, reserved in address space only until
// an array's pages are written.
struct LargeArrayRegion
{
    static constexpr size_t bytes = 64 << 20;
    std::mutex mutex;
    char *next = nullptr;
    char *end = nullptr;
};

LargeArrayRegion &largeArrayRegion()
{
    // Never destroyed: arrays in objects that outlive main may still be released.
    static LargeArrayRegion *const region = new LargeArrayRegion;
    return *region;
}

constexpr qint32 countLimit = std::numeric_limits<qint32>::max();
// Finest buckets of one pyramid at most: 2^24 buckets are 870 MB.
constexpr quint64 maxFinestBuckets = quint64(1) << 24;
constexpr int maxLevels = 24;

// A ratio that floating point put a hair off a whole number counts as that number, so that a
// request over the whole range for c bars gets bars of exactly 1/c of it.
double snapToWhole(double x)
{
    const double whole = std::round(x);
    return std::abs(x - whole) <= 1e-9 * std::max(1.0, std::abs(x)) ? whole : x;
}

qint32 addCounts(qint32 a, qint32 b)
{
    return qint32(std::min<qint64>(qint64(a) + b, countLimit));
}

} // namespace

void *takeLargeArray(size_t bytes)
{
    const size_t size = pageRounded(bytes);
    LargeArrayRegion &region = largeArrayRegion();
    const std::lock_guard lock(region.mutex);
    if (size_t(region.end - region.next) < size) {
        // The rest of the region was never written: it goes back as address space.
        if (region.next != region.end)
            munmap(region.next, size_t(region.end - region.next));
        region.next = region.end = nullptr;
        const size_t regionBytes = std::max(LargeArrayRegion::bytes, hugePageBytes(size));
        region.next = static_cast<char *>(allocateHugePages(regionBytes));
        region.end = region.next + regionBytes;
    }
    char *const data = region.next;
    region.next += size;
    return data;
}

void releaseLargeArray(void *data, size_t bytes)
{
    if (data)
        munmap(data, pageRounded(bytes));
}

void BarAggregate::addPoint(const SimpleResult &p)
{
    sampleCount = sampleCount < 0 ? 1 : addCounts(sampleCount, 1);
    if (p.y > maxPoint.y)
        maxPoint = p;
    if (minPoint.y > p.y)
        minPoint = p;
    if (std::isnan(p.y))
        return;
    if (std::isnan(firstPoint.x) || firstPoint.x > p.x)
        firstPoint = p;
    if (std::isnan(lastPoint.x) || lastPoint.x < p.x)
        lastPoint = p;
}

void BarAggregate::merge(const BarAggregate &o)
{
    if (o.maxPoint.y > maxPoint.y)
        maxPoint = o.maxPoint;
    if (minPoint.y > o.minPoint.y)
        minPoint = o.minPoint;
    if (!std::isnan(o.firstPoint.x) && (std::isnan(firstPoint.x) || firstPoint.x > o.firstPoint.x))
        firstPoint = o.firstPoint;
    if (!std::isnan(o.lastPoint.x) && (std::isnan(lastPoint.x) || lastPoint.x < o.lastPoint.x))
        lastPoint = o.lastPoint;
    if (sampleCount == neverSampled)
        sampleCount = 0;
    if (o.sampleCount > 0)
        sampleCount = addCounts(std::max(sampleCount, 0), o.sampleCount);
}

ChannelAggregateLevels::ChannelAggregateLevels(TorvakId channelId, double rangeStart,
                                               double rangeEnd, quint64 coarsestBucketCount,
                                               quint16 levelCount)
{
    rebuild(channelId, rangeStart, rangeEnd, coarsestBucketCount, levelCount);
}

void ChannelAggregateLevels::rebuild(TorvakId channelId, double rangeStart, double rangeEnd,
                                     quint64 coarsestBucketCount, quint16 levelCount, bool clear)
{
    m_channelId = channelId;
    m_rangeStart = rangeStart;
    m_rangeEnd = rangeEnd;
    m_coarsestBucketCount = coarsestBucketCount;
    m_levelCount = levelCount;
    m_finestBucketWidth = qQNaN();
    m_fillLevel = 0xFFFF;
    m_merged = false;
    m_last = -1;
    m_hot = {};
    const bool buildable = rangeStart <= rangeEnd && std::isfinite(rangeEnd - rangeStart) &&
                           coarsestBucketCount >= 1 && levelCount >= 1 && levelCount <= maxLevels &&
                           coarsestBucketCount <= (maxFinestBuckets >> (levelCount - 1));
    if (!buildable) {
        m_buckets.clear();
        return;
    }
    // Each finer level halves the width, which is exact.
    m_finestBucketWidth =
        std::ldexp((rangeEnd - rangeStart) / double(coarsestBucketCount), -(levelCount - 1));
    m_fillLevel = quint16(levelCount - 1);
    const size_t finest = size_t(coarsestBucketCount << (levelCount - 1));
    // Memory the buckets had stays theirs: it is written again, not taken afresh.
    m_buckets.resize(finest);
    m_last = qsizetype(finest) - 1;
    if (clear)
        clearBuckets(0, qsizetype(finest));
}

void ChannelAggregateLevels::clearBuckets(qsizetype from, qsizetype to)
{
    from = std::max<qsizetype>(from, 0);
    to = std::min<qsizetype>(to, qsizetype(m_buckets.size()));
    if (from < to)
        std::uninitialized_fill(m_buckets.begin() + from, m_buckets.begin() + to, Packed());
}

qsizetype ChannelAggregateLevels::bucketCount(int level) const
{
    if (m_buckets.empty() || level < 0 || level >= m_levelCount)
        return 0;
    return qsizetype(m_coarsestBucketCount << level);
}

bool ChannelAggregateLevels::enter(FillCursor &cursor, double x)
{
    if (m_last < 0)
        return false;
    const qsizetype i = bucketOf(x);
    if (cursor.cleared >= 0 && i >= cursor.cleared) {
        clearBuckets(cursor.cleared, i + 1);
        cursor.cleared = i + 1;
    }
    const double margin =
        m_finestBucketWidth * 1e-7 + (std::abs(m_rangeStart) + std::abs(m_rangeEnd)) * 1e-14;
    // The first and last buckets take everything beyond the range too, but only what lies
    // inside goes the short way.
    cursor.low = m_rangeStart + double(i) * m_finestBucketWidth + margin;
    cursor.high = m_rangeStart + double(i + 1) * m_finestBucketWidth - margin;
    if (!(cursor.low < cursor.high)) {
        cursor.low = qInf();
        cursor.high = -qInf();
    }
    cursor.base = base(i);
    cursor.bucket = &m_buckets[size_t(i)];
    return true;
}

BarAggregate ChannelAggregateLevels::unpack(qsizetype i) const
{
    const Packed &b = m_buckets[size_t(i)];
    const double x0 = base(i);
    BarAggregate a;
    a.minPoint = {x0 + double(b.minX), b.minY};
    a.maxPoint = {x0 + double(b.maxX), b.maxY};
    a.firstPoint = {x0 + double(b.firstX), b.firstY};
    a.lastPoint = {x0 + double(b.lastX), b.lastY};
    a.sampleCount = b.count;
    return a;
}

BarAggregate ChannelAggregateLevels::bucket(int level, qsizetype index) const
{
    if (index < 0 || index >= bucketCount(level))
        return {};
    if (level == m_fillLevel)
        return unpack(index);
    if (!m_merged)
        return {};
    const qsizetype span = qsizetype(1) << (m_fillLevel - level);
    BarAggregate merged;
    for (qsizetype k = index * span; k < (index + 1) * span; ++k)
        merged.merge(unpack(k));
    return merged;
}

ExtentAndBars ChannelAggregateLevels::barsFromAggregateLevels(double a, double b, quint64 c) const
{
    ExtentAndBars result;
    const double d = m_finestBucketWidth;
    if (!(a < b) || c == 0 || !(d > 0) || a > m_rangeEnd || b < m_rangeStart || m_buckets.empty())
        return result;

    const double start = std::max(m_rangeStart, a);
    const double end = std::min(m_rangeEnd, b);
    // A bar is never narrower than a finest bucket.
    const double ratio = snapToWhole(std::max((end - start) / double(c), d) / d);
    // Bars of 8 to 15 buckets of the level that fits.
    const int p = std::clamp(std::ilogb(ratio) - 3, 0, int(m_levelCount) - 1);
    const double w = std::ldexp(d, p);
    const qint64 n = std::max<qint64>(1, qint64(std::floor(snapToWhole(std::ldexp(ratio, -p)))));
    const double o = double(n) * w;

    const qsizetype levelBuckets = bucketCount(m_levelCount - 1 - p);
    const qint64 groups = (levelBuckets + n - 1) / n;
    const qint64 v =
        std::clamp<qint64>(qint64(std::floor(snapToWhole((start - m_rangeStart) / o))), 0, groups);
    const qint64 e =
        std::clamp<qint64>(qint64(std::ceil(snapToWhole((end - m_rangeStart) / o))), v, groups);
    result.extent.xStart = m_rangeStart + double(v) * o;
    result.extent.xEnd = m_rangeStart + double(e) * o;

    Bars bars;
    bars.reserve(e - v);
    // Coarser levels are unions of finest buckets; before the merge they hold nothing.
    const bool readable = p == 0 || m_merged;
    const qint64 perBucket = qint64(1) << p;
    double K = result.extent.xStart;
    for (qint64 group = v; readable && group < e; ++group, K += o) {
        // The last group may have fewer than n buckets: it still covers the end of the range.
        const qsizetype f0 = qsizetype(group * n * perBucket);
        const qsizetype f1 = qsizetype(std::min<qint64>((group + 1) * n, levelBuckets) * perBucket);
        qsizetype minI = f0, maxI = f0, firstI = f0, lastI = f0;
        double minY = m_buckets[size_t(f0)].minY, maxY = m_buckets[size_t(f0)].maxY;
        bool haveFirst = !std::isnan(m_buckets[size_t(f0)].firstX);
        bool sampled = m_buckets[size_t(f0)].count > 0;
        // Buckets lie in ascending x, so the first bucket with a first point holds the group's
        // first point and the last one with a last point its last.
        for (qsizetype k = f0 + 1; k < f1; ++k) {
            const Packed &bk = m_buckets[size_t(k)];
            if (bk.maxY > maxY) {
                maxY = bk.maxY;
                maxI = k;
            }
            if (minY > bk.minY) {
                minY = bk.minY;
                minI = k;
            }
            if (!haveFirst && !std::isnan(bk.firstX)) {
                haveFirst = true;
                firstI = k;
            }
            if (!std::isnan(bk.lastX))
                lastI = k;
            sampled = sampled || bk.count > 0;
        }
        const SimpleResult lowest{base(minI) + double(m_buckets[size_t(minI)].minX), minY};
        const SimpleResult highest{base(maxI) + double(m_buckets[size_t(maxI)].maxX), maxY};
        if (sampled) {
            const Packed &bf = m_buckets[size_t(firstI)];
            const Packed &bl = m_buckets[size_t(lastI)];
            LogBar bar(lowest, highest, {base(firstI) + double(bf.firstX), bf.firstY},
                       {base(lastI) + double(bl.lastX), bl.lastY}, K, K + o);
            if (bar.pointCount() > 0)
                bars.append(std::move(bar));
        }
        if (highest.y > result.extent.maxPoint.y)
            result.extent.maxPoint = highest;
        if (result.extent.minPoint.y > lowest.y)
            result.extent.minPoint = lowest;
    }
    result.bars = std::make_shared<const Bars>(std::move(bars));
    return result;
}

qint64 ChannelAggregateLevels::memoryBytes() const
{
    return qint64(sizeof(*this) + m_buckets.capacity() * sizeof(Packed));
}
