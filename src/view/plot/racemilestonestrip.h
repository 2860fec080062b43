#pragma once

#include "laps/sectorgroup.h"
#include "logdata/racemilestoneinformation.h"
#include "plot/plotdrawingtypes.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

class QPainter;

// The strip of lap, sector and marker boxes at the top of a line plot or the preview strip.
namespace LinePlotDrawing {

// The rows of the strip: one per milestone group type present (track extremes, sectors, corners
// and straights, in this order, up to `maxRows` when it is not negative), or a single row for
// named markers when the list starts with one. No elements yet; the area's top is 0.
RaceMilestoneAreaInformation
layoutRaceMilestoneRows(const QList<RaceMilestoneInformation> &milestones,
                        const QList<SectorGroup> &sectorGroups, const QFont &font, int maxRows,
                        bool show, bool showCornersAndStraights);

// The boxes of the milestones in the visible window, in the rows and strip of `information`.
// A group one of whose boxes is too narrow for its label shows short labels, or none.
QList<RaceMilestonUIElement> layoutRaceMilestoneElements(
    const PlotDrawingInformation &information, const QList<SectorGroup> &sectorGroups,
    const QList<RaceMilestoneInformation> &milestones, double cursorX, int maxRows);

// layoutRaceMilestoneElements when `show`, else nothing.
QList<RaceMilestonUIElement> makeRaceMilestoneElements(
    const PlotDrawingInformation &information, const QList<SectorGroup> &sectorGroups,
    const QList<RaceMilestoneInformation> &milestones, double cursorX, int maxRows, bool show);

// "Lap 12", "In", "Out", a sector's name or a marker's name; the short forms "L12", "I", "O",
// "S1" and the corner's name.
QString raceMilestoneLabel(const RaceMilestoneInformation &milestone,
                           const QList<SectorGroup> &sectorGroups, bool shortForm);

// The largest bottom edge of the elements' boxes, at least 0.
int raceMilestoneElementsBottom(const QList<RaceMilestonUIElement> &elements);

void drawRaceMilestones(QPainter *painter, const QList<RaceMilestonUIElement> &elements,
                        const QFont &font, const QColor &normalBoxColour,
                        const QColor &highlightBoxColour, const QColor &normalTextColour,
                        const QColor &highlightTextColour);

} // namespace LinePlotDrawing
