/*
 * Paints the points of a scatter plot and the colour guide that explains their colours. For the
 * points, values become pixels first, then the connecting path is drawn, then the markers, and the
 * cursors' markers on top. A point's colour comes from the range boxes when there are at least
 * two, else from a map of colour points, blended between neighbours. The guide makes the same
 * choice, so that it shows the colours the points have; its geometry is worked out apart from the
 * painting and handed back to the caller.
 */
#include "scatterplot/scatterdrawing.h"

#include "plot/rasterfill.h"

#include <QLine>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace LinePlotDrawing {

namespace {

// The colour points with their colours parsed once: a paint colours thousands of points
// through the same few texts.
struct ParsedColourPoint
{
    // Expected to rise strictly from one point to the next; the lookup and the gradient both check
    // this pair by pair as they walk the list.
    double value;
    QColor colour;
};

std::vector<ParsedColourPoint> parseColourPoints(const PlotColorPointList &colourPoints)
{
    std::vector<ParsedColourPoint> parsed;
    parsed.reserve(size_t(colourPoints.size()));
    for (const PlotColorPoint &point : colourPoints)
        parsed.push_back({point.value, QColor::fromString(point.color)});
    return parsed;
}

// Values past either end take the end's colour, and those between are blended: with points at 0
// and 10, a value of 4 is four tenths of the way from the first colour to the second. A single
// point colours every value, even NaN.
QColor colourForValue(const std::vector<ParsedColourPoint> &points, double value)
{
    if (points.empty())
        return QColor(Qt::white);
    if (points.size() == 1)
        return points.front().colour;
    if (value < points.front().value)
        return points.front().colour;
    if (value > points.back().value)
        return points.back().colour;
    for (size_t i = 1; i < points.size(); ++i) {
        const ParsedColourPoint &previous = points[i - 1];
        const ParsedColourPoint &current = points[i];
        // Keeps the division below from a zero or negative span. Only pairs up to the value are
        // looked at: with points at 0, 5, 5 and 10, a value of 3 is blended as usual while 7 meets
        // the equal pair and is white.
        if (!(previous.value < current.value))
            return QColor(Qt::white);
        if (value <= current.value)
            return interpolateColour(previous.colour, current.colour,
                                     (value - previous.value) / (current.value - previous.value));
    }
    // Only a NaN value gets here, as it fails each comparison above.
    return QColor(Qt::white);
}

// To be asked before truncated: converting NaN or infinity to int is undefined.
bool finitePoint(double x, double y)
{
    return std::isfinite(x) && std::isfinite(y);
}

// Cuts towards zero, so 7.9 becomes 7 and -0.5 becomes 0.
QPoint truncated(double x, double y)
{
    return QPoint(int(x), int(y));
}

// The lines of a cross, plus or triangle marker (anything outside the enumeration is a cross).
void appendMarkerLines(QList<QLine> &lines, double x, double y, double width, double height,
                       int markerType)
{
    const double hw = width / 2;
    const double hh = height / 2;
    switch (markerType) {
    case PlotPresenter::plusMarker:
        // Around (10.5, 20.5) with a size of 6 this runs from (10, 17) to (10, 23), and the line
        // across from (7, 20) to (13, 20).
        lines.append(QLine(truncated(x, y - hh), truncated(x, y + hh)));
        lines.append(QLine(truncated(x - hw, y), truncated(x + hw, y)));
        break;
    case PlotPresenter::triangleMarker: {
        // Each corner is truncated once and shared by two lines, so that the outline closes
        // without a gap.
        const QPoint apex = truncated(x, y - hh);
        const QPoint right = truncated(x + hw, y + hh);
        const QPoint left = truncated(x - hw, y + hh);
        lines.append(QLine(apex, right));
        lines.append(QLine(right, left));
        lines.append(QLine(left, apex));
        break;
    }
    default:
        lines.append(QLine(truncated(x - hw, y - hh), truncated(x + hw, y + hh)));
        lines.append(QLine(truncated(x - hw, y + hh), truncated(x + hw, y - hh)));
        break;
    }
}

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

// The label beside the bar at a value's row: the label value, or the value itself when the
// label value is NaN. A row that is not a number (a guide of one value) has no label.
void drawColourGuideLabel(QPainter *painter, const ColourGuideGeometry &geometry,
                          double valuePosition, double labelValue, bool tick)
{
    // A precision of -1 gives Qt's default of six significant digits.
    const QString text =
        QStringLiteral("%1").arg(std::isnan(labelValue) ? valuePosition : labelValue, 0, 'g', -1);
    // Measured in the font the painter has now, so the caller must have set the guide's font
    // first.
    const QSizeF size = textSize(painter->font(), text);
    const double y = geometry.yOf(valuePosition);
    if (!std::isfinite(y))
        return;
    // 20 is the width colourGuideGeometry gives the bar. With the bar's right edge at 45, the tick
    // runs from 45 to 48 and the text starts at 50, centred on the value's row.
    const double barRight = geometry.barLeft + 20;
    if (tick)
        painter->drawLine(QLine(int(barRight), int(y), int(barRight + 3), int(y)));
    const double labelLeft = barRight + 5;
    painter->drawText(QRectF(QRect(int(labelLeft), int(y - size.height() / 2), int(size.width()),
                                   int(size.height()))),
                      text);
}

} // namespace

// Uses the painter's current pen and brush. Types made of lines, and unknown ones, go through
// appendMarkerLines, so that a marker drawn alone has the same shape as one gathered in
// drawScatterPoints.
void drawMarker(QPainter *painter, double x, double y, double width, double height, int markerType)
{
    switch (markerType) {
    case PlotPresenter::circleMarker:
        painter->drawEllipse(QPointF(x, y), width / 2, height / 2);
        break;
    case PlotPresenter::squareMarker:
        // A one-pixel outline of a QRect 6 wide covers 7 pixels, as many as a line marker of size
        // 6 spans.
        painter->drawRect(QRect(int(x - width / 2), int(y - height / 2), int(width), int(height)));
        break;
    case PlotPresenter::dotSmallMarker:
        painter->drawPoint(QPointF(x, y));
        break;
    case PlotPresenter::dotBigMarker:
        painter->drawEllipse(QPointF(x, y), 1.0, 1.0);
        painter->drawPoint(QPointF(x, y));
        break;
    case PlotPresenter::noMarker:
        break;
    default: {
        QList<QLine> lines;
        appendMarkerLines(lines, x, y, width, height, markerType);
        painter->drawLines(lines);
        break;
    }
    }
}

void drawScatterPoints(QPainter *painter, const QList<ScatterPoint> &points,
                       std::pair<double, double> zRange, const PlotColorPointList &colourPoints,
                       const QColor &cursorColour, int firstCursorIndex, int secondCursorIndex,
                       bool drawConnectingLines, bool hasZ, int markerType,
                       const PlotDrawingInformation &information, const QColor &foregroundColour,
                       const QList<RangeBox> &rangeBoxes)
{
    if (points.isEmpty())
        return;
    // A colour channel of one value, or one whose range is unknown, cannot spread the points
    // over the map; hiding them all would hide X and Y data that is there.
    const bool colourByZ = hasZ && zRange.first < zRange.second;
    // A single box does not make a scale; the colour points are used then, and drawColourGuide has
    // the same limit.
    const bool byBoxes = colourByZ && rangeBoxes.size() >= 2;
    const std::vector<ParsedColourPoint> parsed =
        colourByZ && !byBoxes ? parseColourPoints(colourPoints) : std::vector<ParsedColourPoint>();

    painter->save();
    // Markers are laid on whole pixels; blending their edges would only blur them, and costs
    // most of a paint of many thousand points.
    painter->setRenderHint(QPainter::Antialiasing, false);
    // Replaces the caller's clip rather than narrowing it; the restore at the end brings it back.
    // The clip and the hint above must be set before the ShortLineWriter is made, which relies on
    // a state that stays as it is.
    painter->setClipRect(information.plotArea, Qt::ReplaceClip);
    const QRect &area = information.plotArea;
    const double xMin = information.xAxis.min;
    const double xScale = information.xAxis.pixelsPerUnit;
    const double yMin = information.yAxis.min;
    const double yScale = information.yAxis.pixelsPerUnit;
    // Pixel rows grow downwards, so y values are taken off the bottom: with the area at y 10, 200
    // high, and 2 pixels per unit from 0, a value of 50 lies at 210 - 100 = 110.
    const double bottom = area.y() + area.height();

    const QPen linePen(withAlpha(foregroundColour, int(0.333 * 255)), 1);
    QPen markerPen(foregroundColour, 1);
    // They stay NaN when a cursor's index is not in the list, and no cursor marker is drawn.
    QPointF first(qQNaN(), qQNaN()), second(qQNaN(), qQNaN());
    // Pixel positions, NaN for the holes and the points the axes cannot place.
    std::vector<QPointF> pixels;
    pixels.reserve(size_t(points.size()));
    for (qsizetype i = 0; i < points.size(); ++i) {
        const ScatterPoint &point = points[i];
        const double px = area.x() + (point.x - xMin) * xScale;
        const double py = bottom - (point.y - yMin) * yScale;
        // Holes get an entry too, so that an index here is also the index of the point, by which
        // the marker loop finds its z.
        pixels.push_back(finitePoint(px, py) ? QPointF(px, py) : QPointF(qQNaN(), qQNaN()));
        if (i == firstCursorIndex)
            first = pixels.back();
        if (i == secondCursorIndex)
            second = pixels.back();
    }

    // The path first, in one call; the markers go over it. A hole breaks the path.
    QList<QLine> lines;
    if (drawConnectingLines) {
        for (size_t i = 1; i < pixels.size(); ++i) {
            const QPointF &from = pixels[i - 1], &to = pixels[i];
            if (finitePoint(from.x(), from.y()) && finitePoint(to.x(), to.y()))
                lines.append(QLine(truncated(from.x(), from.y()), truncated(to.x(), to.y())));
        }
        painter->setPen(linePen);
        painter->drawLines(lines);
        // The same list gathers the marker lines next; left in, the path would be drawn again in a
        // marker's colour.
        lines.clear();
    }

    // Markers made of lines are gathered while their colour stays the same and drawn in one
    // go: one call per marker costs most of a paint of many thousand points. Where the painter
    // paints plainly on an image they are written into it as it would draw them, which also
    // spares it a pen change per colour.
    const bool lineMarker = markerType == PlotPresenter::crossMarker ||
                            markerType == PlotPresenter::plusMarker ||
                            markerType == PlotPresenter::triangleMarker || markerType < 0 ||
                            markerType > PlotPresenter::noMarker;
    // Markers are 6 pixels in size, well under the writer's maxExtent of 16, so it is chiefly
    // lines with an end outside the image that it turns down on a painter it can use.
    ShortLineWriter writer(painter);
    // True while markerPen has a colour the painter has not been given. The pen is then set only
    // when the painter itself has to draw, not for lines the writer blends.
    bool penStale = false;
    auto syncPen = [&] {
        if (penStale)
            painter->setPen(markerPen);
        penStale = false;
    };
    QList<QLine> painted;
    // Draws the gathered lines in markerPen's colour and empties the list. What the writer refuses
    // goes to the painter in one call; a batch has one colour, so it does not matter that those
    // lines land last.
    auto flush = [&] {
        if (lines.isEmpty())
            return;
        painted.clear();
        for (const QLine &line : std::as_const(lines)) {
            if (!writer.draw(line, markerPen.color()))
                painted.append(line);
        }
        if (!painted.isEmpty()) {
            syncPen();
            painter->drawLines(painted);
        }
        lines.clear();
    };
    painter->setPen(markerPen);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const QPointF &at = pixels[i];
        if (!finitePoint(at.x(), at.y()))
            continue;
        if (colourByZ) {
            const double z = points[qsizetype(i)].z;
            // A z that lies in no box keeps this colour, that of the marker before, or the
            // foreground at the start.
            QColor colour = markerPen.color();
            if (byBoxes) {
                // Both limits belong to a box and the first match wins: with boxes 0 to 10 and 10
                // to 20, a z of 10 takes the first one's colour.
                for (const RangeBox &box : rangeBoxes) {
                    if (box.lower <= z && z <= box.upper) {
                        colour = box.colour;
                        break;
                    }
                }
            } else {
                colour = colourForValue(parsed, z);
            }
            // The flush must come before the new colour is set, since it draws with markerPen: the
            // lines gathered so far belong to the old colour.
            if (colour != markerPen.color()) {
                flush();
                markerPen.setColor(colour);
                penStale = true;
            }
        }
        if (lineMarker) {
            appendMarkerLines(lines, at.x(), at.y(), 6, 6, markerType);
        } else {
            syncPen();
            drawMarker(painter, at.x(), at.y(), 6, 6, markerType);
        }
    }
    // The last batch has no colour change after it to draw it.
    flush();

    // The cursors stay visible, as crosses, when the points have no markers.
    const int cursorMarker =
        markerType == PlotPresenter::noMarker ? int(PlotPresenter::crossMarker) : markerType;
    // The second cursor is drawn first and fainter, so that the first one lies on top where both
    // mark the same point.
    if (secondCursorIndex >= 0 && finitePoint(second.x(), second.y())) {
        QColor faint = cursorColour;
        faint.setAlphaF(0.35f);
        painter->setPen(QPen(faint, 3));
        drawMarker(painter, second.x(), second.y(), 10, 10, cursorMarker);
    }
    if (firstCursorIndex >= 0 && finitePoint(first.x(), first.y())) {
        painter->setPen(QPen(cursorColour, 3));
        drawMarker(painter, first.x(), first.y(), 10, 10, cursorMarker);
    }
    painter->setClipping(false);
    painter->restore();
}

// Parses the whole map on each call; for many values, parse once and use the other overload, as
// drawScatterPoints does.
QColor colourForValue(const PlotColorPointList &colourPoints, double value)
{
    return colourForValue(parseColourPoints(colourPoints), value);
}

// Blends each channel, alpha included, on its own: red 0.2 to 0.6 at t 0.25 gives 0.3. t is held
// to 0 to 1, so a value outside the pair takes the nearer colour; makeColourGuideGradient counts
// on that.
QColor interpolateColour(const QColor &from, const QColor &to, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    auto blend = [t](float a, float b) {
        return float(a * (1 - t) + b * t);
    };
    return QColor::fromRgbF(blend(from.redF(), to.redF()), blend(from.greenF(), to.greenF()),
                            blend(from.blueF(), to.blueF()), blend(from.alphaF(), to.alphaF()));
}

ColourGuideGeometry colourGuideGeometry(const QRectF &area, const PlotColorPointList &colourPoints,
                                        const QFont &font, const QString &title,
                                        const QList<RangeBox> &rangeBoxes)
{
    ColourGuideGeometry geometry;
    if (!rangeBoxes.isEmpty()) {
        const RangeBox &first = rangeBoxes.first();
        const RangeBox &last = rangeBoxes.last();
        // The outer boxes are mirrored about their centres, so their outer limits are not used and
        // may be far away or infinite: a first box with centre 10 and upper limit 15 starts the
        // bar at 5.
        geometry.bottomValue = first.centre - (first.upper - first.centre);
        geometry.topValue = last.centre + (last.centre - last.lower);
    } else {
        for (const PlotColorPoint &point : colourPoints) {
            geometry.topValue = std::max(geometry.topValue, point.value);
            geometry.bottomValue = std::min(geometry.bottomValue, point.value);
        }
    }
    const QSizeF titleSize = textSize(font, title);
    geometry.titleHeight = titleSize.height();
    geometry.titleWidth = titleSize.width();
    // The title stands on its side left of the bar, so its height moves the bar. A title 15 high
    // puts the bar 20 pixels into the area, and an area 270 high leaves a bar of 200.
    geometry.barLeft = area.x() + geometry.titleHeight + 5;
    geometry.barTop = area.y() + 35;
    geometry.barHeight = area.height() - 35 - 35;
    // Pixels per unit: a bar of 200 for values 0 to 50 gives 4. Equal ends divide by zero, which
    // is why drawColourGuide and its labels test their rows with isfinite.
    geometry.scale = geometry.barHeight / (geometry.topValue - geometry.bottomValue);
    geometry.bar = QRect(int(geometry.barLeft), int(geometry.barTop), 20, int(geometry.barHeight));
    return geometry;
}

ColourGuideGeometry drawColourGuide(QPainter *painter, const QRectF &area,
                                    const PlotColorPointList &colourPoints, const QFont &font,
                                    const QColor &foregroundColour, const QString &title,
                                    const QList<RangeBox> &rangeBoxes)
{
    painter->setFont(font);
    painter->setPen(foregroundColour);
    const ColourGuideGeometry geometry =
        colourGuideGeometry(area, colourPoints, font, title, rangeBoxes);
    const double barLeft = geometry.barLeft;
    const double barTop = geometry.barTop;
    const double barHeight = geometry.barHeight;
    const double barRight = barLeft + 20;

    if (rangeBoxes.size() < 2) {
        QLinearGradient gradient =
            makeColourGuideGradient(colourPoints, geometry.bottomValue, geometry.topValue);
        // In the coordinates set up below, whose origin is the middle of the bar, so that the half
        // turn leaves the bar in its place.
        gradient.setStart(-10, -barHeight / 2);
        gradient.setFinalStop(-10, barHeight / 2);
        painter->save();
        painter->setPen(QPen());
        painter->translate(QPoint(int(barLeft + 10), int(barHeight / 2 + barTop)));
        // The gradient runs top to bottom; turned over, the low end of the map is at the bottom.
        painter->rotate(180);
        painter->fillRect(QRect(-10, int(barHeight * -0.5 - 1), 20, int(barHeight + 1)),
                          QBrush(gradient));
        painter->restore();
        for (const PlotColorPoint &point : colourPoints)
            drawColourGuideLabel(painter, geometry, point.value, qQNaN(), true);
        const QPen previousPen = painter->pen();
        QColor faint = previousPen.color();
        faint.setAlpha(int(faint.alpha() * 0.5));
        painter->setPen(faint);
        painter->drawLine(QLineF(barRight, barTop, barRight, barTop + barHeight));
        painter->setPen(previousPen);
    } else {
        for (const RangeBox &box : rangeBoxes) {
            // Boxes beyond the bar's ends are skipped and the rest cut to them: on a bar from 5, a
            // first box from minus infinity to 15 is drawn from 5 to 15.
            if (box.lower > geometry.topValue || box.upper < geometry.bottomValue)
                continue;
            const double hi = std::min(box.upper, geometry.topValue);
            const double lo = std::max(box.lower, geometry.bottomValue);
            QColor pen = foregroundColour;
            QColor fill = box.colour;
            // A hidden box keeps its place in the guide, only much fainter.
            if (!box.visible) {
                pen.setAlpha(30);
                fill.setAlpha(30);
            }
            const QPen boxPen(pen);
            painter->setBrush(fill);
            QColor outline = pen;
            outline.setAlpha(int(outline.alpha() * 0.5));
            painter->setPen(outline);
            // The upper value gives the top row, as rows grow downwards.
            const double top = geometry.yOf(hi);
            const double height = (hi - lo) * geometry.scale;
            if (std::isfinite(top) && std::isfinite(height))
                painter->drawRect(QRect(int(barLeft), int(top), 20, int(height)));
            painter->setPen(boxPen);
            // Drawn with the box's pen, so the label of a hidden box is as faint as the box.
            drawColourGuideLabel(painter, geometry, (lo + hi) * 0.5, box.centre, false);
        }
    }

    // The loop over the boxes leaves the last box's pen, which may be the faint one of a hidden
    // box.
    painter->setPen(foregroundColour);
    painter->save();
    // After the quarter turn the text runs upwards from this point, so half its width is added to
    // centre it: with the bar from 35 to 235 and a title 60 wide it starts at 165 and ends at 105,
    // around the middle at 135.
    painter->translate(QPoint(int(barLeft - geometry.titleHeight - 2),
                              int(barHeight / 2 + barTop + geometry.titleWidth / 2)));
    painter->rotate(-90);
    painter->drawText(QRectF(0, 0, geometry.titleWidth, geometry.titleHeight), title);
    painter->restore();
    return geometry;
}

// Cuts the map to the values from..to and spreads that piece over 0 to 1. Points at 0, 10 and 20
// cut to 5..15 give a blend of the first pair at 0, the colour of 10 at 0.5 and a blend of the
// second pair at 1.
QLinearGradient makeColourGuideGradient(const PlotColorPointList &colourPoints, double from,
                                        double to)
{
    QLinearGradient gradient;
    gradient.setStops({});
    if (colourPoints.isEmpty())
        return gradient;
    const std::vector<ParsedColourPoint> points = parseColourPoints(colourPoints);
    if (points.size() == 1) {
        gradient.setColorAt(0, points.front().colour);
        return gradient;
    }
    if (from > to)
        std::swap(from, to);
    QGradientStops stops;
    bool haveStart = false, haveEnd = false;
    for (size_t i = 1; i < points.size(); ++i) {
        const ParsedColourPoint &previous = points[i - 1];
        const ParsedColourPoint &current = points[i];
        // A pair that does not rise gives a gradient without stops of its own, in place of a
        // division by zero.
        if (!(previous.value < current.value)) {
            gradient.setStops({});
            return gradient;
        }
        const double span = current.value - previous.value;
        if (!haveStart && from <= current.value) {
            stops.append({0, interpolateColour(previous.colour, current.colour,
                                               (from - previous.value) / span)});
            haveStart = true;
        }
        if (!haveEnd && to <= current.value) {
            stops.append({1, interpolateColour(previous.colour, current.colour,
                                               (to - previous.value) / span)});
            haveEnd = true;
        }
        if (haveStart) {
            if (haveEnd)
                break;
            // A point exactly at from has its colour in the stop at 0 already, so it is not added
            // twice.
            if (current.value != from && current.value != to)
                stops.append(
                    {from == to ? 1.0 : (current.value - from) / (to - from), current.colour});
        }
    }
    // The map ends before the range does, so its last colour holds from there on: points at 0 and
    // 10 over 0..20 reach the last colour at 0.5 and keep it to 1.
    if (to > points.back().value) {
        stops.erase(std::remove_if(stops.begin(), stops.end(),
                                   [](const QGradientStop &stop) { return stop.first == 1; }),
                    stops.end());
        stops.append({1, points.back().colour});
    }
    // setStops wants ascending positions; the stable sort keeps stops at the same position in the
    // order they were added.
    std::stable_sort(
        stops.begin(), stops.end(),
        [](const QGradientStop &a, const QGradientStop &b) { return a.first < b.first; });
    gradient.setStops(stops);
    return gradient;
}

} // namespace LinePlotDrawing
