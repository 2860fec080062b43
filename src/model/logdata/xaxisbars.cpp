#include "logdata/xaxisbars.h"

#include "logdata/mathchannels.h"
#include "logdata/timetodistanceconverter.h"
#include "logfile/logfile.h"

#include <algorithm>
#include <optional>

namespace {

// Moves only the bars that are not at `offset` yet: moving a bar by nothing would still copy
// its shared points.
void moveToOffset(Bars &bars, double offset)
{
    for (LogBar &bar : bars) {
        if (bar.xOffset != offset)
            bar.setXOffset(offset);
    }
}

} // namespace

void convertBarsToXAxis(Bars &bars, const XAxisPlacement &placement, bool applyOffset)
{
    switch (placement.mode) {
    case 0:
        if (applyOffset)
            moveToOffset(bars, placement.timeOffsetUS);
        return;
    case 1: {
        const TimeToDistanceConverter *converter = placement.converter;
        // The points of a list ascend in time, so each look-up starts where the last one ended.
        qsizetype hint = 0;
        for (LogBar &bar : bars) {
            // As LogBar::setPoint does, point by point: the distance plus the bar's offset.
            for (SimpleResult &p : bar.points)
                p.x = (converter ? converter->timeToDistance(p.x, hint) : qQNaN()) + bar.xOffset;
        }
        if (applyOffset)
            moveToOffset(bars, placement.distanceOffsetM);
        return;
    }
    default:
        for (LogBar &bar : bars) {
            for (int i = 0; i < bar.pointCount(); ++i)
                bar.setPoint(i, {qQNaN(), bar.points.at(i).y});
        }
        return;
    }
}

namespace {

// `before` and `after` give the channel's sample before c and after d, when it has one.
template <typename Before, typename After>
void addEdgeBarsFrom(Bars &bars, double c, double d, Before &&before, After &&after)
{
    if (!bars.isEmpty() &&
        (bars.constFirst().points.isEmpty() || bars.constLast().points.isEmpty()))
        return;
    const bool front = bars.isEmpty() || bars.constFirst().points.constFirst().x > c;
    const bool back = bars.isEmpty() || d > bars.constLast().points.constLast().x;
    const auto onePointBar = [](const SimpleResult &sample) {
        LogBar bar;
        bar.addPoint(sample);
        return bar;
    };
    if (front) {
        if (const std::optional<SimpleResult> s = before())
            bars.prepend(onePointBar(*s));
    }
    if (back) {
        if (const std::optional<SimpleResult> s = after())
            bars.append(onePointBar(*s));
    }
}

std::optional<SimpleResult> sampleOf(const LogFile::SampleValue &message)
{
    if (!message)
        return std::nullopt;
    return SimpleResult{message->first, message->second};
}

} // namespace

void addEdgeBars(Bars &bars, const LogFile &log, TorvakId id, double c, double d)
{
    addEdgeBarsFrom(
        bars, c, d,
        [&] { return sampleOf(log.findPreviousMessage(id, log.timeBucket(c).index, c)); },
        [&] { return sampleOf(log.findNextMessage(id, log.timeBucket(d).index, d)); });
}

void addEdgeBars(Bars &bars, const MathChannels &math, TorvakId id, double c, double d)
{
    // A front edge is wanted only when no sample at or before c is drawn: the computed
    // sample at or before c is then not among the bars.
    addEdgeBarsFrom(
        bars, c, d, [&] { return math.samplesAround(id, c).previous; },
        [&] { return math.samplesAround(id, d).next; });
}

ChannelIDToSharedBars offsetBarsMap(const ChannelIDToSharedBars &map, double offset,
                                    TorvakId except)
{
    ChannelIDToSharedBars moved;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // The variance list is built with its points at the offsets already; moving it by the
        // offset would count the offset twice.
        const bool keep = !it.value() || (except.raw() != 0 && it.key() == except);
        moved.insert(moved.cend(), it.key(), keep ? it.value() : offsetBars(it.value(), offset));
    }
    return moved;
}

SharedBars varianceBars(const QList<DistanceTimePair> &samples, double a, double b, bool timeAxis,
                        const XAxisPlacement &placement)
{
    const auto after = std::upper_bound(
        samples.cbegin(), samples.cend(), a,
        [](double value, const DistanceTimePair &sample) { return value < sample.distance; });
    if (after == samples.cend())
        return nullptr;
    const TimeToDistanceConverter *converter = placement.converter;
    const auto point = [&](const DistanceTimePair &sample) -> SimpleResult {
        if (!timeAxis)
            return {sample.distance, sample.time};
        const double time =
            converter ? converter->distanceToTime(sample.distance - placement.distanceOffsetM)
                      : qQNaN();
        return {time + placement.timeOffsetUS, sample.time};
    };
    auto it = after == samples.cbegin() ? after : after - 1;
    LogBar bar;
    bar.addPoint(point(*it));
    for (++it; it != samples.cend() && !(it->distance > b); ++it)
        bar.addPoint(point(*it));
    return std::make_shared<const Bars>(Bars{std::move(bar)});
}

SharedBars variancePreviewBars(const QList<DistanceTimePair> &samples,
                               const XAxisPlacement &placement)
{
    // On the axis in effect with the offsets, like the preview lists of the logged channels.
    const TimeToDistanceConverter *converter = placement.converter;
    LogBar bar;
    bar.points.reserve(samples.size());
    for (const DistanceTimePair &s : samples) {
        double x = qQNaN();
        if (placement.mode == 0 && converter)
            x = converter->distanceToTime(s.distance - placement.distanceOffsetM) +
                placement.timeOffsetUS;
        else if (placement.mode == 1)
            x = s.distance;
        bar.addPoint({x, s.time});
    }
    return std::make_shared<const Bars>(Bars{std::move(bar)});
}
