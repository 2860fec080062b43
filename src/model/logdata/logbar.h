#pragma once

#include "channels/torvakid.h"
#include "logdata/simpleresult.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QtNumeric>

#include <memory>

// The samples of one channel over one stretch of the X axis, reduced to what a plot draws: the
// stretch, the lowest and highest sample, and a short list of points in ascending x. Joining
// the points of a channel's bars in list order gives the channel's line.
//
// Aggregated bars hold up to four points (the first, lowest, highest and last sample of their
// stretch); raw bars hold every sample of a range. A bar is a plain value; copies share the
// point list until one of them changes it.
struct LogBar
{
    double xStart = qQNaN();
    double xEnd = qQNaN();
    SimpleResult minPoint{qQNaN(), qQNaN()};
    SimpleResult maxPoint{qQNaN(), qQNaN()};
    double midValue = qQNaN();
    double xOffset = 0.0;
    QList<SimpleResult> points;

    LogBar() = default;
    // A bar of the stretch [xStart, xEnd] with the candidates that have an x, in ascending x
    // (ties in the order first, lowest, highest, last), a candidate that repeats the point
    // before it exactly being left out.
    LogBar(const SimpleResult &lowest, const SimpleResult &highest, const SimpleResult &first,
           const SimpleResult &last, double xStart, double xEnd);

    // Widens the stretch to the point, updates the lowest and highest point (the earliest
    // among equals) and the mid value, and appends the point.
    void addPoint(const SimpleResult &point);
    void addPoints(const QList<SimpleResult> &list);

    // Moves every x by the difference to the offset the bar carries, and records the new one.
    void setXOffset(double offset);
    // Replaces one point by (x + xOffset, y); nothing else changes. `index` must be valid.
    void setPoint(int index, const SimpleResult &point);

    const SimpleResult *pointAt(int index) const
    {
        return index >= 0 && index < points.size() ? &points[index] : nullptr;
    }
    int pointCount() const { return int(points.size()); }
};

// One channel's bars in ascending x.
using Bars = QList<LogBar>;
// A bar list as it is handed out: complete, and never written again, so the plots on other
// threads may read it while the model thread builds the next one. Null where there is none.
using SharedBars = std::shared_ptr<const Bars>;
using ChannelIDToBars = QMap<TorvakId, Bars>;
using ChannelIDToSharedBars = QMap<TorvakId, SharedBars>;

// Where nextBarPoint stands in a list; (0, 0) before the first point.
struct BarPointCursor
{
    qint32 barIndex = 0;
    qint32 pointIndex = 0;
};

// Gives every bar of a list that is still being built the offset `offset`.
void offsetBars(Bars &bars, double offset);
// The list with every bar at `offset`: the same list when it carries that offset already,
// otherwise a moved copy. A handed-out list is never changed, so holders of the old pointer
// keep the bars they had. Null stays null.
SharedBars offsetBars(const SharedBars &bars, double offset);

qint64 totalBarPointCount(const Bars &bars);

// The point the cursor stands on, moving the cursor past it and past any bars without points
// (before it as well as after it); null at the end. A negative cursor starts again at the
// first point.
const SimpleResult *nextBarPoint(const Bars &bars, BarPointCursor &cursor);

// Registers the bar containers under the names queued connections and variants use ("Bars",
// "SharedBars", "ChannelIDToBars", "ChannelIDToSharedBars"). Safe to call more than once.
void registerBarMetaTypes();

Q_DECLARE_METATYPE(LogBar)
Q_DECLARE_METATYPE(SharedBars)
