/*
 * Builds the bars a plot draws from a channel's samples, moves them along the X axis and walks
 * their points. Both the constructor and addPoints store points through addPoint, which keeps the
 * stretch, extremes and mid value in step with the list. The offset functions rest on setXOffset,
 * which records the offset a bar carries so that a later move applies only the difference.
 */
#include "logdata/logbar.h"

#include <cmath>
#include <utility>

LogBar::LogBar(const SimpleResult &lowest, const SimpleResult &highest, const SimpleResult &first,
               const SimpleResult &last, double start, double end)
    : xStart(start), xEnd(end)
{
    // Insertion sort of at most four, stable, so that equal x keep the order first, lowest,
    // highest, last.
    const SimpleResult *candidates[4];
    int count = 0;
    for (const SimpleResult *c : {&first, &lowest, &highest, &last}) {
        if (std::isnan(c->x))
            continue;
        int i = count++;
        for (; i > 0 && candidates[i - 1]->x > c->x; --i)
            candidates[i] = candidates[i - 1];
        candidates[i] = c;
    }
    points.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Sorting puts equal candidates side by side, so checking the last stored point is enough:
        // a single sample passed in all four roles is stored once.
        if (!points.isEmpty() && points.constLast() == *candidates[i])
            continue;
        // May widen the given stretch: with 0 to 10 and a last sample at x 12, xEnd becomes 12.
        addPoint(*candidates[i]);
    }
}

void LogBar::addPoint(const SimpleResult &p)
{
    // Comparisons with NaN are false, so without the isnan tests here and below an empty bar would
    // never take its first values.
    if (std::isnan(xStart) || xStart > p.x)
        xStart = p.x;
    if (std::isnan(xEnd) || p.x > xEnd)
        xEnd = p.x;
    if (std::isnan(minPoint.y) || minPoint.y > p.y)
        minPoint = p;
    if (std::isnan(maxPoint.y) || p.y > maxPoint.y)
        maxPoint = p;
    midValue = (minPoint.y + maxPoint.y) * 0.5;
    points.append(p);
}

void LogBar::addPoints(const QList<SimpleResult> &list)
{
    points.reserve(points.size() + list.size());
    for (const SimpleResult &p : list)
        addPoint(p);
}

void LogBar::setXOffset(double offset)
{
    // From offset 100 to 250 everything moves by 150; repeating 250 moves nothing. The NaN fields
    // of an empty bar stay NaN.
    const double delta = offset - xOffset;
    xOffset = offset;
    xStart += delta;
    xEnd += delta;
    minPoint.x += delta;
    maxPoint.x += delta;
    for (SimpleResult &p : points)
        p.x += delta;
}

void LogBar::setPoint(int index, const SimpleResult &point)
{
    points[index] = {point.x + xOffset, point.y};
}

void offsetBars(Bars &bars, double offset)
{
    for (LogBar &bar : bars)
        bar.setXOffset(offset);
}

SharedBars offsetBars(const SharedBars &bars, double offset)
{
    if (!bars)
        return bars;
    bool moved = false;
    for (const LogBar &bar : *bars)
        moved = moved || bar.xOffset != offset;
    if (!moved)
        return bars;
    // The copy shares the old storage until setXOffset writes, which then detaches it: the
    // handed-out list is only read.
    Bars copy = *bars;
    // Picks the in-place overload, since copy is a plain Bars.
    offsetBars(copy, offset);
    return std::make_shared<const Bars>(std::move(copy));
}

qint64 totalBarPointCount(const Bars &bars)
{
    qint64 total = 0;
    for (const LogBar &bar : bars)
        total += bar.pointCount();
    return total;
}

const SimpleResult *nextBarPoint(const Bars &bars, BarPointCursor &cursor)
{
    if (cursor.barIndex < 0 || cursor.pointIndex < 0)
        cursor = {};
    // Bars without points are passed over wherever they stand, the first ones included: a
    // level-of-detail stretch without samples must not end the walk of the bars after it.
    while (cursor.barIndex < bars.size() && bars[cursor.barIndex].pointCount() == 0) {
        cursor.pointIndex = 0;
        ++cursor.barIndex;
    }
    if (cursor.barIndex >= bars.size())
        return nullptr;
    const LogBar &bar = bars[cursor.barIndex];
    if (cursor.pointIndex >= bar.pointCount())
        return nullptr;
    const SimpleResult *point = &bar.points[cursor.pointIndex];
    // After a bar's last point the cursor goes straight to the next bar with points. With bars of
    // 2, 0 and 1 points it stands at (0,0), (0,1), (2,0), then (3,0), where the next call returns
    // null.
    if (++cursor.pointIndex >= bar.pointCount()) {
        cursor.pointIndex = 0;
        ++cursor.barIndex;
        while (cursor.barIndex < bars.size() && bars[cursor.barIndex].pointCount() == 0)
            ++cursor.barIndex;
    }
    return point;
}

void registerBarMetaTypes()
{
    qRegisterMetaType<LogBar>("LogBar");
    qRegisterMetaType<Bars>("Bars");
    qRegisterMetaType<SharedBars>("SharedBars");
    qRegisterMetaType<ChannelIDToBars>("ChannelIDToBars");
    qRegisterMetaType<ChannelIDToSharedBars>("ChannelIDToSharedBars");
}
