#pragma once

#include "plot/plotdrawingtypes.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <utility>

class QPainter;

namespace LinePlotDrawing {

// The minor ticks (first) and the major ticks (second) of a range: the minor spacing divides
// one major step into about five, and the minor ticks start at the range start.
std::pair<AxisTicks, AxisTicks> computeAxisTicksWithMinor(double min, double max,
                                                          double pixelsPerUnit, int wantedCount);

// Height of the horizontal axis band: 7 when hidden, 25 when fixed, else room for two lines of
// labels.
double xAxisBandHeight(const QFont &font, bool fixedXAxisHeight, bool visible);

// Size of the label of a tick value.
QSizeF tickLabelSize(const QFont &font, double value, int decimalsExponent);

// The largest label height and width over the major ticks on an axis of `length` pixels; NaN
// for both without ticks or with more than 100 labels.
QSizeF maxTickLabelSize(const AxisDrawingInformation &axis, const QFont &font, double length);

// Equal range ends are widened: 0 to -1..1, any other v to min(2v, 0)..max(2v, 0).
std::pair<double, double> widenDegenerateRange(double min, double max);

// The horizontal axis along the bottom of the data area; ticks are in x divided by
// `unitDivisor`, and the end labels are measured with `labelDecimalsExponent`.
AxisDrawingInformation makeXAxis(double min, double max, double left, double bottom, double length,
                                 double bandHeight, double unitDivisor, const QFont &font,
                                 int labelDecimalsExponent, bool visible, double density);

// The vertical axis left of the data area; its band is as wide as its labels and title need.
AxisDrawingInformation makeYAxis(double min, double max, double left, double top, double length,
                                 const QFont &font, bool visible, double density);

// Paints one axis: ticks, grid lines across the data area, labels, the zero line, the base
// line and the title. A vertical axis is the band left of the data area, a horizontal one the
// band below it.
void drawAxis(QPainter *painter, const QRectF &area, const AxisDrawingInformation &axis,
              bool vertical, bool majorGridLines, bool minorGridLines, const QString &title,
              const PlotDrawingInformation &information, const QColor &colour);

} // namespace LinePlotDrawing
