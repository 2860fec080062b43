#pragma once

#include "channels/torvakid.h"
#include "logdata/logbar.h"
#include "logdata/simpleresult.h"
#include "logdata/timetodistanceconverter.h"

#include <QList>

class LogFile;
class MathChannels;

// How bars built in log time are carried onto the X axis of a log: the mode in effect (0 time,
// 1 distance, anything else no usable axis), the log's distance axis and its offsets.
struct XAxisPlacement
{
    int mode = 0;
    const TimeToDistanceConverter *converter = nullptr;
    double timeOffsetUS = 0;
    double distanceOffsetM = 0;
};

// The bars on the X axis. In distance mode every point becomes (distance at its time, value)
// while the bars' extents and lowest and highest points keep their log times; without a usable
// axis every point's x is NaN and nothing is offset. `applyOffset` then moves every bar to the
// offset of the mode.
void convertBarsToXAxis(Bars &bars, const XAxisPlacement &placement, bool applyOffset);

// One-point bars at either edge of [c, d] (log times), where the channel continues beyond the
// interval: the log's last message of the channel before c in front, its first one after d at
// the back. A list whose first or last bar has no points gets none.
void addEdgeBars(Bars &bars, const LogFile &log, TorvakId id, double c, double d);
// The same for a math channel, from its computed samples.
void addEdgeBars(Bars &bars, const MathChannels &math, TorvakId id, double c, double d);

// Every list at `offset`, except the list of `except`: lists that carry the offset already are
// kept, the others are replaced by moved copies, so a list that was handed out never changes.
ChannelIDToSharedBars offsetBarsMap(const ChannelIDToSharedBars &map, double offset,
                                    TorvakId except = TorvakId());

// The time-variance samples (the distance with the distance offset, the variance in seconds) of
// [a, b] in distance, led by the last one at or before a, as one bar whose points are on the
// X axis with the offsets included: log time plus the time offset when `timeAxis`, the
// distance otherwise. Null when no sample lies after a.
SharedBars varianceBars(const QList<DistanceTimePair> &samples, double a, double b, bool timeAxis,
                        const XAxisPlacement &placement);

// Every time-variance sample as one bar for the preview of the whole log, its points on the X
// axis in effect with the offsets included.
SharedBars variancePreviewBars(const QList<DistanceTimePair> &samples,
                               const XAxisPlacement &placement);
