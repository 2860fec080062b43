/*
 * Turns an item's size, value ranges and fonts into the pixel geometry a plot is painted from.
 * Sizes are settled in a fixed order, since each rests on earlier ones: heights first, then the y
 * axis and colour guide, whose widths leave the width of the data area and so the x scale. The
 * milestone boxes come after that, because they read the scale and the strip's place from the same
 * record. No state outlives a call.
 */
#include "plot/plotlayout.h"

#include "plot/pixelmath.h"
#include "plot/plotaxis.h"
#include "plot/racemilestonestrip.h"

#include <algorithm>

namespace LinePlotDrawing {

double colourGuideSize(const PlotColorPointList &colourPoints, const QList<RangeBox> &rangeBoxes,
                       const QFont &font, bool showLabels)
{
    if (!showLabels)
        return 50;
    // With both lists empty this stays 0 and the column is 50 pixels wide, as it is without
    // labels.
    double widest = 0;
    auto measure = [&](double value) {
        widest = std::max(widest, textSize(font, QStringLiteral("%1").arg(value)).width());
    };
    if (!rangeBoxes.isEmpty()) {
        for (const RangeBox &box : rangeBoxes)
            measure(box.centre);
    } else {
        for (const PlotColorPoint &point : colourPoints)
            measure(point.value);
    }
    return 50 + widest;
}

PlotDrawingInformation makePlotDrawingInformation(
    double xMin, double xMax, double xUnitDivisor, double yMin, double yMax, const QSizeF &size,
    const QFont &axisFont, const QFont &legendFont, bool fixedXAxisHeight, bool noYAxis,
    bool showColourGuide, const PlotColorPointList &colourPoints, const QList<RangeBox> &rangeBoxes,
    bool showRaceMilestones, const QList<SectorGroup> &sectorGroups,
    const QList<RaceMilestoneInformation> &raceMilestones, bool milestonesOverPlot, double cursorX,
    int maxMilestoneRows, bool showCornersAndStraights, bool showXAxis, bool showYAxis,
    double gridlineDensity)
{
    PlotDrawingInformation information;
    information.xMin = xMin;
    information.xMax = xMax;
    information.yMin = yMin;
    information.yMax = yMax;
    information.legendFont = legendFont;

    const double xBand = xAxisBandHeight(axisFont, fixedXAxisHeight, showXAxis);

    RaceMilestoneAreaInformation &strip = information.raceMilestoneArea;
    strip = layoutRaceMilestoneRows(raceMilestones, sectorGroups, axisFont, maxMilestoneRows,
                                    showRaceMilestones, showCornersAndStraights);

    // The strip takes room only when it sits above the data area and has a row: a height of 29
    // reserves 39 pixels. Drawn over the plot, it leaves the top margin at 5.
    double topReserve = 5;
    if (!raceMilestones.isEmpty() && showRaceMilestones && !milestonesOverPlot &&
        !strip.rowOfGroupType.isEmpty())
        topReserve = strip.area.height() + 5 + 5;

    const double plotHeight = size.height() - (topReserve + xBand + 5);

    double yBand = 5;
    if (!noYAxis) {
        information.yAxis =
            makeYAxis(yMin, yMax, 5, topReserve, plotHeight, axisFont, showYAxis, gridlineDensity);
        yBand = information.yAxis.area.width() + 5;
    }

    double guideWidth = 0;
    if (showColourGuide) {
        guideWidth = colourGuideSize(colourPoints, rangeBoxes, axisFont, showYAxis);
        // Its left edge has to wait: plotWidth below depends on guideWidth, so the rectangle is
        // moved into place afterwards.
        information.colourGuideArea = QRectF(0, topReserve, guideWidth, plotHeight);
    }
    const double plotWidth = size.width() - (guideWidth + yBand + 5);
    if (showColourGuide)
        information.colourGuideArea.moveLeft(plotWidth + yBand + 5);

    // With xMin equal to xMax this is infinite or NaN, and the finite check in
    // layoutRaceMilestoneElements then drops the boxes.
    information.xPixelsPerUnit = plotWidth / (xMax - xMin);

    // The strip keeps the bottom edge its rows gave it and starts 5 pixels below the item's
    // top, whether it sits above the data area or over it.
    strip.area.moveLeft(pixels::truncate(yBand));
    strip.area.setWidth(pixels::truncate(plotWidth));
    strip.area.setTop(5);

    if (showRaceMilestones)
        strip.elements = layoutRaceMilestoneElements(information, sectorGroups, raceMilestones,
                                                     cursorX, maxMilestoneRows);
    else
        strip.elements.clear();

    information.xAxis = makeXAxis(xMin, xMax, yBand, size.height() - 5, plotWidth, xBand,
                                  xUnitDivisor, axisFont, -1, showXAxis, gridlineDensity);

    // Converted just as the strip was, so both share left edge and width; xPixelsPerUnit keeps the
    // unrounded width.
    information.plotArea = QRect(pixels::truncate(yBand), pixels::truncate(topReserve),
                                 pixels::truncate(plotWidth), pixels::truncate(plotHeight));
    return information;
}

} // namespace LinePlotDrawing
