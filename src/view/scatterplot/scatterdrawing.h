#pragma once

#include "plot/plotchannelsettings.h"
#include "plot/plotdrawingtypes.h"
#include "plot/plotpresenter.h"

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QList>
#include <QMetaType>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QtNumeric>

#include <utility>

class QPainter;

// One point of the scatter plot: the X, Y and colour-channel values sampled at one x position.
// A NaN coordinate is a hole: it stays in the list and is not drawn.
struct ScatterPoint
{
    double x = qQNaN();
    double y = qQNaN();
    double z = qQNaN(); // the colour channel, or the X channel again when there is none
    double position = qQNaN();
};

// The painters of the scatter plot: points with their markers, the colour map and the colour
// guide at the plot's right edge. No state; they run inside the item's paint.
namespace LinePlotDrawing {

// Points as markers, optionally joined, with the cursors' points marked on top. A point is
// coloured by its colour-channel value through the range boxes when there are at least two,
// else through the colour points. Without a colour channel, or with one whose range has no
// width (a constant channel, or one whose range is unknown), the markers take the foreground
// colour: the points are still worth seeing.
void drawScatterPoints(QPainter *painter, const QList<ScatterPoint> &points,
                       std::pair<double, double> zRange, const PlotColorPointList &colourPoints,
                       const QColor &cursorColour, int firstCursorIndex, int secondCursorIndex,
                       bool drawConnectingLines, bool hasZ, int markerType,
                       const PlotDrawingInformation &information, const QColor &foregroundColour,
                       const QList<RangeBox> &rangeBoxes);

// One marker of a `PlotPresenter::MarkerType` centred on (x, y), with the painter's pen and
// brush. Types outside the enumeration draw a cross.
void drawMarker(QPainter *painter, double x, double y, double width, double height, int markerType);

// The colour the colour points give a value: blended between the two points around it, the
// end colours beyond the ends, white where the points are not strictly ascending or the value
// is NaN, and white without points.
QColor colourForValue(const PlotColorPointList &colourPoints, double value);

// Channel by channel from `from` (t = 0) to `to` (t = 1); t is clamped to [0, 1].
QColor interpolateColour(const QColor &from, const QColor &to, double t);

// Where the colour guide of a guide area puts its bar and which values the bar spans.
struct ColourGuideGeometry
{
    double topValue = -1.7976931348623157e308;
    double bottomValue = 1.7976931348623157e308;
    QRect bar; // integer bar rectangle, the guide's hit area
    double barLeft = 0;
    double barTop = 0;
    double barHeight = 0;
    double scale = 0; // pixels per value unit
    double titleHeight = 0;
    double titleWidth = 0;

    // The pixel row of a value along the bar.
    double yOf(double value) const { return barTop + barHeight - (value - bottomValue) * scale; }
};

// The geometry drawColourGuide draws with, computed without painting, so that the item can
// publish the guide's hit area from the GUI thread.
ColourGuideGeometry colourGuideGeometry(const QRectF &area, const PlotColorPointList &colourPoints,
                                        const QFont &font, const QString &title,
                                        const QList<RangeBox> &rangeBoxes);

// A vertical colour bar at the guide area's left with value labels right of it and the title
// reading upward left of it: a gradient with fewer than two range boxes, else one box per range.
ColourGuideGeometry drawColourGuide(QPainter *painter, const QRectF &area,
                                    const PlotColorPointList &colourPoints, const QFont &font,
                                    const QColor &foregroundColour, const QString &title,
                                    const QList<RangeBox> &rangeBoxes);

// The gradient of the colour points between `from` (stop 0) and `to` (stop 1); without stops
// when the points are not strictly ascending.
QLinearGradient makeColourGuideGradient(const PlotColorPointList &colourPoints, double from,
                                        double to);

} // namespace LinePlotDrawing

Q_DECLARE_METATYPE(ScatterPoint)
