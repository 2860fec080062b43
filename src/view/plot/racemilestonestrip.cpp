/*
 * Lays out and paints rows of boxes and marker lines for race milestones along the x axis. One
 * function assigns rows to group types; the caller then sets the scale and the strip's left edge,
 * width and top, before a second function turns milestones into elements. Drawing needs only those
 * elements, a font and colours. Both layout steps derive the row pitch from the strip's font, and
 * painting measures labels again, so the same font has to serve throughout.
 */
#include "plot/racemilestonestrip.h"

#include "plot/pixelmath.h"

#include <QPainter>
#include <QPen>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace LinePlotDrawing {

namespace {

// Named markers carry their own group type and get a row of their own.
constexpr int markerType = int(RaceMilestoneType::dragDistance);
constexpr int markerGroupType = int(MilestoneGroupType::distances);
constexpr int cornersAndStraights = int(MilestoneGroupType::cornersAndStraights);

// Measured on a fixed text with a descender, so the pitch depends on the font alone and not on the
// labels: a height of 14 gives 14.7 pixels.
double rowPitch(const QFont &font)
{
    return 1.05 * textSize(font, QStringLiteral("XyXy")).height();
}

} // namespace

RaceMilestoneAreaInformation
layoutRaceMilestoneRows(const QList<RaceMilestoneInformation> &milestones,
                        const QList<SectorGroup> &sectorGroups, const QFont &font, int maxRows,
                        bool show, bool showCornersAndStraights)
{
    Q_UNUSED(sectorGroups)
    RaceMilestoneAreaInformation strip;
    strip.font = font;
    if (!show)
        return strip;

    QSet<int> present;
    for (const RaceMilestoneInformation &m : milestones)
        present.insert(int(m.groupType));

    int rows = 0;
    // The first milestone alone decides: if it is a marker, groups other than markerGroupType get
    // no row and their milestones are skipped in the element layout.
    if (!milestones.isEmpty() && int(milestones.first().type) == markerType) {
        strip.rowOfGroupType.insert(markerGroupType, rows++);
    } else {
        for (MilestoneGroupType type :
             {MilestoneGroupType::trackExtremeties, MilestoneGroupType::sectors,
              MilestoneGroupType::cornersAndStraights}) {
            // The limit counts rows handed out, not types tried: with maxRows 1 and no track
            // extremes present, sectors still get row 0 and corners get none.
            if (maxRows >= 0 && rows >= maxRows)
                break;
            const int t = int(type);
            if (present.contains(t) && (showCornersAndStraights || t != cornersAndStraights))
                strip.rowOfGroupType.insert(t, rows++);
        }
    }
    strip.rowHeight = rowPitch(font);
    strip.area = QRect(0, 0, 0, int(rows * strip.rowHeight));
    return strip;
}

// Works in two passes: the first places the boxes and notes which groups have a crowded one, the
// second applies shorter or empty labels to those whole groups.
QList<RaceMilestonUIElement> layoutRaceMilestoneElements(
    const PlotDrawingInformation &information, const QList<SectorGroup> &sectorGroups,
    const QList<RaceMilestoneInformation> &milestones, double cursorX, int maxRows)
{
    const RaceMilestoneAreaInformation &strip = information.raceMilestoneArea;
    const double xMin = information.xMin, xMax = information.xMax;
    const double ppu = information.xPixelsPerUnit;
    const double F = rowPitch(strip.font);
    const double stripLeft = strip.area.left(), stripTop = strip.area.top();

    // Every lap repeats the names of its sectors and corners: textSize keeps what it measured.
    auto width = [&](const QString &text) {
        return textSize(strip.font, text).width();
    };

    QList<RaceMilestonUIElement> elements;
    QSet<int> shortLabelGroups, unlabelledGroups;
    qsizetype nearestMarker = -1;
    double nearestDistance = qInf();

    for (const RaceMilestoneInformation &milestone : milestones) {
        const double startX = milestone.startX;
        // An open-ended milestone runs to the window's right edge; as its end is then not below
        // xMax, its own box is never judged crowded.
        const double endX = std::isnan(milestone.endX) ? xMax : milestone.endX;
        const int groupType = int(milestone.groupType);
        const auto row = strip.rowOfGroupType.constFind(groupType);
        if (row == strip.rowOfGroupType.cend())
            continue;
        if (maxRows > 0 && *row >= maxRows)
            continue;
        if ((startX < xMin && endX < xMin) || (startX > xMax && endX > xMax))
            continue;
        // A box that only touches the window's edge has no width in it: the laps either side of
        // a lap whose box was clicked (the window is then that lap) would be drawn as slivers
        // past the strip's ends and take clicks on the shown box's right border. A marker is a
        // line at its start, which still belongs at the window's right edge.
        const bool isMarker = int(milestone.type) == markerType;
        if (!isMarker && (endX <= xMin || startX >= xMax))
            continue;

        // For a window from 100 to 200 at 5 pixels per unit with stripLeft 50, a milestone from 80
        // to 120 gets fullLeft -50 and fullWidth 200, but J 50 and clippedWidth 98. The 2 pixels
        // taken off keep neighbouring boxes apart.
        const double fullLeft = (startX - xMin) * ppu + stripLeft;
        const double rowTop = stripTop + *row * F;
        const double fullWidth = (endX - startX) * ppu;
        const double s = std::max(xMin, startX), e = std::min(xMax, endX);
        const double J = (s - xMin) * ppu + stripLeft;
        const double clippedWidth = (e - s) * ppu - 2;
        // A milestone without a position (or a window without one) has no box to draw.
        if (!pixels::allFinite({fullLeft, rowTop, fullWidth, J, clippedWidth, F}))
            continue;

        RaceMilestonUIElement element;
        element.info = milestone;
        element.fullRect = QRect(pixels::truncate(fullLeft), pixels::truncate(rowTop),
                                 pixels::truncate(fullWidth), pixels::truncate(F - 1));

        // Only boxes wholly inside the window are judged crowded, so only their labels are
        // measured.
        const int extra = isMarker ? 5 : 0;
        const bool inside = startX > xMin && endX < xMax;
        QString label = raceMilestoneLabel(milestone, sectorGroups, false);
        if (inside && width(label) + extra >= element.fullRect.width()) {
            label = raceMilestoneLabel(milestone, sectorGroups, true);
            shortLabelGroups.insert(groupType);
        }
        // Measures whichever label is left: in a 40-pixel box, a long form of 42 gives way to a
        // short one of 22, while a short one of 40 is dropped too.
        if (inside && width(label) + extra >= element.fullRect.width()) {
            label.clear();
            unlabelledGroups.insert(groupType);
        }
        element.label = label;

        if (isMarker) {
            const double distance = std::abs(startX - cursorX);
            if (distance < nearestDistance) {
                nearestDistance = distance;
                // The index is into elements, not milestones, as skipped milestones have no
                // element. At equal distance the earlier marker stays.
                nearestMarker = elements.size();
            }
        } else {
            // Both ends count, so a cursor on the border of two adjoining laps highlights both.
            element.highlighted = startX <= cursorX && cursorX <= endX;
        }

        element.rect = QRect(pixels::truncate(J), pixels::truncate(rowTop + 1),
                             pixels::truncate(clippedWidth), pixels::truncate(F - 2));
        element.textLeft = J + 1;
        elements.append(element);
    }

    // One crowded box shortens or hides the labels of its whole group, so that a group reads
    // alike along the strip.
    for (RaceMilestonUIElement &element : elements) {
        const int groupType = int(element.info.groupType);
        if (shortLabelGroups.contains(groupType))
            element.label = raceMilestoneLabel(element.info, sectorGroups, true);
        // Runs after the short form and overrides it: a group listed here is in shortLabelGroups
        // as well.
        if (unlabelledGroups.contains(groupType))
            element.label.clear();
    }
    if (nearestMarker >= 0)
        elements[nearestMarker].highlighted = true;
    return elements;
}

QList<RaceMilestonUIElement> makeRaceMilestoneElements(
    const PlotDrawingInformation &information, const QList<SectorGroup> &sectorGroups,
    const QList<RaceMilestoneInformation> &milestones, double cursorX, int maxRows, bool show)
{
    if (!show)
        return {};
    return layoutRaceMilestoneElements(information, sectorGroups, milestones, cursorX, maxRows);
}

QString raceMilestoneLabel(const RaceMilestoneInformation &milestone,
                           const QList<SectorGroup> &sectorGroups, bool shortForm)
{
    switch (milestone.type) {
    case RaceMilestoneType::lapStart:
        switch (milestone.lapType) {
        case MilestoneLapType::in:
            return shortForm ? QStringLiteral("I") : QStringLiteral("In");
        case MilestoneLapType::out:
            return shortForm ? QStringLiteral("O") : QStringLiteral("Out");
        default:
            // lapIndex is printed as stored, unlike groupIndex below, which counts from 0 and is
            // shown from 1.
            return (shortForm ? QStringLiteral("L%1") : QStringLiteral("Lap %1"))
                .arg(milestone.lapIndex);
        }
    case RaceMilestoneType::sectorStart: {
        const auto group =
            std::find_if(sectorGroups.cbegin(), sectorGroups.cend(),
                         [&](const SectorGroup &g) { return g.groupType == milestone.groupType; });
        if (group == sectorGroups.cend() || milestone.groupIndex < 0 ||
            milestone.groupIndex >= group->sectors.size())
            return QString();
        const QString &name = group->sectors.at(milestone.groupIndex).name;
        if (!shortForm)
            return name;
        if (milestone.groupType == MilestoneGroupType::sectors)
            return QStringLiteral("S%1").arg(milestone.groupIndex + 1);
        // The name has no shorter form, so a corner box that is too narrow for it leaves its whole
        // group unlabelled.
        if (milestone.groupType == MilestoneGroupType::cornersAndStraights)
            return name;
        return QString();
    }
    case RaceMilestoneType::dragDistance:
        return milestone.name;
    default:
        return QString();
    }
}

int raceMilestoneElementsBottom(const QList<RaceMilestonUIElement> &elements)
{
    int bottom = 0;
    // bottom() is the last pixel row inside the box: top 6 and height 12 give 17.
    for (const RaceMilestonUIElement &element : elements)
        bottom = std::max(bottom, element.rect.bottom());
    return bottom;
}

void drawRaceMilestones(QPainter *painter, const QList<RaceMilestonUIElement> &elements,
                        const QFont &font, const QColor &normalBoxColour,
                        const QColor &highlightBoxColour, const QColor &normalTextColour,
                        const QColor &highlightTextColour)
{
    painter->setFont(font);
    for (const RaceMilestonUIElement &element : elements) {
        const QColor &box = element.highlighted ? highlightBoxColour : normalBoxColour;
        const QColor &text = element.highlighted ? highlightTextColour : normalTextColour;
        painter->setPen(QPen(box));
        painter->setBrush(Qt::transparent);
        if (int(element.info.type) == markerType) {
            painter->drawLine(element.rect.topLeft(), element.rect.bottomLeft());
            painter->setClipRect(element.rect);
            painter->setPen(QPen(text));
            // This 5-pixel indent is the `extra` that layoutRaceMilestoneElements counts when it
            // checks whether a marker's label fits.
            painter->drawText(element.fullRect.adjusted(5, 0, 0, 0),
                              Qt::AlignLeft | Qt::AlignVCenter, element.label);
        } else {
            // The outline reaches one pixel past the rectangle's right and bottom edges, so it is
            // drawn before the clip, which would cut it.
            painter->drawRect(element.rect);
            painter->setClipRect(element.rect);
            painter->setPen(QPen(text));
            // Boxes cut by the window's edge were not checked for crowding during layout, so an
            // oversized label is left out here. The label is centred on the unclipped span and may
            // be partly hidden.
            if (textSize(font, element.label).width() < element.fullRect.width())
                painter->drawText(element.fullRect, Qt::AlignCenter, element.label);
        }
        // Lets the next outline be drawn whole. A clip the caller had set is replaced and not
        // restored, and pen, brush and font stay changed.
        painter->setClipping(false);
    }
}

} // namespace LinePlotDrawing
