#pragma once

#include "laps/sectorgroup.h"
#include "logdata/racemilestoneinformation.h"
#include "plot/plotchannelsettings.h"
#include "plot/plotdrawingtypes.h"

#include <QFont>
#include <QList>
#include <QSizeF>

namespace LinePlotDrawing {

// Width of the scatter plot's colour-guide column: 50 pixels and the widest label, the range
// boxes' centres when there are range boxes, the colour points' values otherwise.
double colourGuideSize(const PlotColorPointList &colourPoints, const QList<RangeBox> &rangeBoxes,
                       const QFont &font, bool showLabels);

// Divides a plot item into the data area, the axis bands, the race-milestone strip and the
// colour guide, and builds both axes and the strip's boxes. From left to right: a 5-pixel
// margin, the y-axis band, the data area, a 5-pixel gap and the colour guide; from top to
// bottom: 5 pixels (or the strip and 10 pixels), the data area, the x-axis band and 5 pixels.
PlotDrawingInformation makePlotDrawingInformation(
    double xMin, double xMax, double xUnitDivisor, double yMin, double yMax, const QSizeF &size,
    const QFont &axisFont, const QFont &legendFont, bool fixedXAxisHeight, bool noYAxis,
    bool showColourGuide, const PlotColorPointList &colourPoints, const QList<RangeBox> &rangeBoxes,
    bool showRaceMilestones, const QList<SectorGroup> &sectorGroups,
    const QList<RaceMilestoneInformation> &raceMilestones, bool milestonesOverPlot, double cursorX,
    int maxMilestoneRows, bool showCornersAndStraights, bool showXAxis, bool showYAxis,
    double gridlineDensity);

} // namespace LinePlotDrawing
