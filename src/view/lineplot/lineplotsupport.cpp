/*
 * Helpers shared by the line plot's container and layers: change detection, colour choice,
 * presenter binding, milestone clicks and the value range of preview bars. The overloads of same()
 * build on each other, from single numbers up to whole axes and milestone rows, and
 * sameDrawingInformation() joins them into the check that setDrawingInformation() makes before it
 * stores and announces a layout. No state is kept here; what changes is the presenter or the layer
 * passed in.
 */
#include "lineplot/lineplotsupport.h"

#include "logs/logsdatapresenter.h"

#include <QQuickItem>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Exact apart from NaN: there is no tolerance, so the smallest shift of a value counts as a
// change.
bool same(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// QRectF's own operator== compares with a tolerance and fails on NaN; going field by field avoids
// both.
bool same(const QRectF &a, const QRectF &b)
{
    return same(a.x(), b.x()) && same(a.y(), b.y()) && same(a.width(), b.width()) &&
           same(a.height(), b.height());
}

bool same(const AxisTicks &a, const AxisTicks &b)
{
    return same(a.first, b.first) && same(a.firstOffset, b.firstOffset) && same(a.step, b.step) &&
           same(a.pixelStep, b.pixelStep) && a.decimalsExponent == b.decimalsExponent;
}

// A field left out of these comparisons can change without being noticed: setDrawingInformation()
// would then drop the new layout as a repeat. New fields of the records belong here too.
bool same(const AxisDrawingInformation &a, const AxisDrawingInformation &b)
{
    return same(a.area, b.area) && a.visible == b.visible &&
           same(a.pixelsPerUnit, b.pixelsPerUnit) && same(a.min, b.min) && same(a.max, b.max) &&
           same(a.majorTicks, b.majorTicks) && same(a.minorTicks, b.minorTicks) &&
           same(a.zeroOffset, b.zeroOffset) && a.font == b.font &&
           same(a.unitDivisor, b.unitDivisor);
}

bool same(const RaceMilestoneInformation &a, const RaceMilestoneInformation &b)
{
    return a.type == b.type && a.lapType == b.lapType && a.lapIndex == b.lapIndex &&
           a.groupType == b.groupType && a.groupID == b.groupID && a.groupIndex == b.groupIndex &&
           same(a.startX, b.startX) && same(a.endX, b.endX) && same(a.startTime, b.startTime) &&
           same(a.endTime, b.endTime) && same(a.duration, b.duration) &&
           same(a.startDistance, b.startDistance) && same(a.endDistance, b.endDistance) &&
           a.name == b.name;
}

bool same(const LinePlotDrawing::RaceMilestonUIElement &a,
          const LinePlotDrawing::RaceMilestonUIElement &b)
{
    return a.rect == b.rect && a.fullRect == b.fullRect && same(a.textLeft, b.textLeft) &&
           a.highlighted == b.highlighted && a.label == b.label && same(a.info, b.info);
}

bool same(const RaceMilestoneAreaInformation &a, const RaceMilestoneAreaInformation &b)
{
    // Equal sizes are settled first, so the loop below can index both lists with one counter.
    if (!(a.area == b.area && same(a.rowHeight, b.rowHeight) &&
          a.rowOfGroupType == b.rowOfGroupType && a.font == b.font &&
          a.elements.size() == b.elements.size()))
        return false;
    for (qsizetype i = 0; i < a.elements.size(); ++i) {
        if (!same(a.elements.at(i), b.elements.at(i)))
            return false;
    }
    return true;
}

} // namespace

namespace LinePlotSupport {

bool sameDrawingInformation(const LinePlotDrawing::PlotDrawingInformation &a,
                            const LinePlotDrawing::PlotDrawingInformation &b)
{
    return a.plotArea == b.plotArea && same(a.xPixelsPerUnit, b.xPixelsPerUnit) &&
           same(a.xMin, b.xMin) && same(a.xMax, b.xMax) && same(a.yMin, b.yMin) &&
           same(a.yMax, b.yMax) && same(a.colourGuideArea, b.colourGuideArea) &&
           same(a.yAxis, b.yAxis) && same(a.xAxis, b.xAxis) &&
           same(a.raceMilestoneArea, b.raceMilestoneArea) && a.legendFont == b.legendFont;
}

bool sameStatistics(const ChannelIDToStatistics &a, const ChannelIDToStatistics &b)
{
    if (a.size() != b.size())
        return false;
    // Walks both containers in step; the equal sizes checked above let the end test on i cover j
    // as well.
    for (auto i = a.cbegin(), j = b.cbegin(); i != a.cend(); ++i, ++j) {
        if (i.key() != j.key() || !same(i->min, j->min) || !same(i->max, j->max))
            return false;
    }
    return true;
}

QColor channelColour(int index, TorvakId channel, const PlotChannelSettingsList &settings,
                     const QList<QColor> &palette, const LogsDataPresenter *presenter)
{
    // Comes first because the modulo below would divide by zero; the catalogue's and the setting's
    // colours are not consulted either.
    if (palette.isEmpty())
        return QColor(0, 0, 0, 255);
    // With 5 palette entries, index 7 takes entry 2.
    QColor colour = palette.at(index % palette.size());
    if (presenter) {
        const ChannelIdToProperties &properties = presenter->channelProperties();
        const auto entry = properties.constFind(channel);
        if (entry != properties.cend() && entry->color().isValid())
            colour = entry->color();
    }
    // An index beyond the settings, or a plotColor that does not parse, keeps the colour found so
    // far.
    if (index >= 0 && index < settings.size() && settings.at(index).colorOverride) {
        const QColor own(settings.at(index).plotColor);
        if (own.isValid())
            colour = own;
    }
    return colour;
}

void connectDataSource(QQuickItem *layer, LogsDataPresenter *&presenter, QObject *dataSource,
                       const std::function<void()> &connectSignals)
{
    // Has to precede the assignment below, which overwrites the only pointer to the old presenter
    // held here. It also keeps connections from doubling when the same source is set again.
    if (presenter)
        QObject::disconnect(presenter, nullptr, layer, nullptr);
    presenter = qobject_cast<LogsDataPresenter *>(dataSource);
    if (!presenter)
        return;
    // Runs once `presenter`, a reference to the caller's own pointer, is set, so the callback can
    // already use the new one.
    connectSignals();
    layer->update();
}

void selectRaceMilestone(LogsDataPresenter *presenter,
                         const LinePlotDrawing::PlotDrawingInformation &information, int mouseX,
                         int mouseY)
{
    if (!presenter)
        return;
    const QPoint point(mouseX, mouseY);
    // A copy: the presenter calls below may lead to `information` being replaced while the loop
    // still runs.
    const auto elements = information.raceMilestoneArea.elements;
    for (const LinePlotDrawing::RaceMilestonUIElement &element : elements) {
        if (!element.rect.contains(point))
            continue;
        // There is no break, so where boxes overlap the last match makes the final calls.
        presenter->setVisibleWindowLeftAndRight(element.info.startX, element.info.endX);
        presenter->moveCursor(element.info.startX);
    }
}

LinePlotDrawing::ChannelStatistics previewBarsRange(const QMap<LapIdentifier, Bars> &laps)
{
    // Starts inverted, so min > max after the loops means that no finite point was found.
    double min = DBL_MAX, max = -DBL_MAX;
    for (const Bars &bars : laps) {
        BarPointCursor cursor;
        while (const SimpleResult *point = nextBarPoint(bars, cursor)) {
            // An infinity (a math channel's division by zero) would leave no scale to draw
            // the channel's numbers on.
            if (!std::isfinite(point->y))
                continue;
            min = std::min(min, point->y);
            max = std::max(max, point->y);
        }
    }
    if (min > max)
        return {};
    if (min == max) {
        // One end lands on 0 and the value in the middle: a constant 5 gives 0 to 10, a constant
        // -3 gives -6 to 0.
        if (min != 0)
            return {std::min(min, 0.0) * 2, std::max(max, 0.0) * 2};
        // Doubling 0 would leave the range empty, so it gets a fixed one.
        return {-1, 1};
    }
    return {min, max};
}

} // namespace LinePlotSupport
