#include "plot/plotaxis.h"

#include "plot/axisticks.h"
#include "plot/rasterfill.h"

#include <QPainter>
#include <QPen>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace LinePlotDrawing {

namespace {

// At most this many labels and minor ticks are drawn on one axis: a range far too long for its
// pixels must not stall a paint.
constexpr int maxLabels = 101;
constexpr int maxMinorTicks = 501;
constexpr double majorTickLength = 7;
constexpr double minorTickLength = 7.0 / 3.0;

// The tick count asked of computeAxisTicks, at least 2; a count that is not a number (a NaN
// density or length) asks for 2. A long axis with short labels (a wide or tall screen, the
// densest grid setting) would ask for more than computeAxisTicks takes and get no ticks at
// all, an axis without labels or grid: it asks for 99, the most whose ticks (at most one more
// than the count) are all measured by maxTickLabelSize and drawn.
int wantedTickCount(double estimate)
{
    if (!(estimate >= 2))
        return 2;
    return int(std::min(estimate, 99.0));
}

bool usableStep(const AxisTicks &ticks)
{
    return std::isfinite(ticks.pixelStep) && ticks.pixelStep > 0 &&
           std::isfinite(ticks.firstOffset);
}

} // namespace

std::pair<AxisTicks, AxisTicks> computeAxisTicksWithMinor(double min, double max,
                                                          double pixelsPerUnit, int wantedCount)
{
    const AxisTicks major = computeAxisTicks(min, max, pixelsPerUnit, wantedCount);
    AxisTicks minor = computeAxisTicks(major.first, major.first + major.step, pixelsPerUnit, 5);
    if (minor.step > 0) {
        minor.first = major.first - std::floor((major.first - min) / minor.step) * minor.step;
        minor.firstOffset = (minor.first - min) * pixelsPerUnit;
    }
    return {minor, major};
}

double xAxisBandHeight(const QFont &font, bool fixedXAxisHeight, bool visible)
{
    if (!visible)
        return 7;
    if (fixedXAxisHeight)
        return 25;
    return 2.2 * textSize(font, QStringLiteral("XyXy")).height() + 12;
}

QSizeF tickLabelSize(const QFont &font, double value, int decimalsExponent)
{
    return textSize(font, formatTickValue(value, decimalsExponent));
}

QSizeF maxTickLabelSize(const AxisDrawingInformation &axis, const QFont &font, double length)
{
    const QSizeF none(qQNaN(), qQNaN());
    const AxisTicks &ticks = axis.majorTicks;
    if (!usableStep(ticks))
        return none;
    double height = 0, width = 0;
    int labels = 0;
    for (double offset = ticks.firstOffset; offset <= length * 1.001;
         offset += ticks.pixelStep, ++labels) {
        if (labels == 100)
            return none;
        const QSizeF size =
            tickLabelSize(font, labels * ticks.step + ticks.first, ticks.decimalsExponent);
        height = std::max(height, size.height());
        width = std::max(width, size.width());
    }
    if (labels == 0)
        return none;
    return QSizeF(width, height);
}

std::pair<double, double> widenDegenerateRange(double min, double max)
{
    if (min != max) {
        // A range within the rounding of its values (a math channel constant but for its last
        // bits) is the constant it is, not an axis of seventeen decimals.
        if (!(max > min && max - min <= 1e-12 * std::max(std::abs(min), std::abs(max))))
            return {min, max};
        min = min + (max - min) / 2;
    }
    if (min == 0)
        return {-1, 1};
    return {std::min(2 * min, 0.0), std::max(2 * min, 0.0)};
}

AxisDrawingInformation makeXAxis(double min, double max, double left, double bottom, double length,
                                 double bandHeight, double unitDivisor, const QFont &font,
                                 int labelDecimalsExponent, bool visible, double density)
{
    AxisDrawingInformation axis;
    std::tie(axis.min, axis.max) = widenDegenerateRange(min, max);
    axis.pixelsPerUnit = length / (axis.max - axis.min);
    axis.font = font;
    axis.unitDivisor = unitDivisor;

    const double labelWidth =
        std::max(tickLabelSize(font, axis.min / unitDivisor, labelDecimalsExponent).width(),
                 tickLabelSize(font, axis.max / unitDivisor, labelDecimalsExponent).width());
    const int wanted = wantedTickCount(std::floor(length / (1.8 * labelWidth) + 1) * density);
    std::tie(axis.minorTicks, axis.majorTicks) = computeAxisTicksWithMinor(
        axis.min / unitDivisor, axis.max / unitDivisor, axis.pixelsPerUnit * unitDivisor, wanted);

    axis.visible = visible;
    const double height = visible ? bandHeight : 7;
    axis.area = QRectF(left, bottom - height, length, height);
    return axis;
}

AxisDrawingInformation makeYAxis(double min, double max, double left, double top, double length,
                                 const QFont &font, bool visible, double density)
{
    AxisDrawingInformation axis;
    std::tie(axis.min, axis.max) = widenDegenerateRange(min, max);
    axis.pixelsPerUnit = length / (axis.max - axis.min);
    axis.font = font;
    axis.unitDivisor = 0;
    if (axis.min < 0 && axis.max > 0)
        axis.zeroOffset = -axis.min * axis.pixelsPerUnit;

    const double labelHeight = textSize(font, QStringLiteral("88.88")).height();
    const int wanted = wantedTickCount(std::floor(length / (2 * labelHeight) + 1) * density);
    std::tie(axis.minorTicks, axis.majorTicks) =
        computeAxisTicksWithMinor(axis.min, axis.max, axis.pixelsPerUnit, wanted);

    const double labelWidth = maxTickLabelSize(axis, font, length).width();
    double bandWidth = 7;
    if (visible) {
        bandWidth = std::isnan(labelWidth) ? 0
                                           : textSize(font, QStringLiteral("XyXy")).height() + 2 +
                                                 labelWidth + 2 + 2 + 7;
    }
    axis.visible = visible;
    axis.area = QRectF(left, top, bandWidth, length);
    return axis;
}

void drawAxis(QPainter *painter, const QRectF &area, const AxisDrawingInformation &axis,
              bool vertical, bool majorGridLines, bool minorGridLines, const QString &title,
              const PlotDrawingInformation &information, const QColor &colour)
{
    // An axis without a numeric range (a channel without data) still shows its base line and
    // title; an axis with a range but without usable ticks shows nothing.
    const bool hasRange = std::isfinite(axis.min) && std::isfinite(axis.max);
    if (hasRange && (!(axis.minorTicks.pixelStep > 0) || !(axis.majorTicks.pixelStep > 0)))
        return;

    const QPointF origin = vertical ? area.bottomRight() : area.topLeft();
    const double length = vertical ? area.height() : area.width();
    if (!std::isfinite(origin.x()) || !std::isfinite(origin.y()) || !std::isfinite(length))
        return;
    // Along the axis values grow up (vertical) or right; "outward" is left or down.
    const QPointF along = vertical ? QPointF(0, -1) : QPointF(1, 0);
    const QPointF outward = vertical ? QPointF(-1, 0) : QPointF(0, 1);
    const QPointF across = vertical ? QPointF(information.plotArea.width(), 0)
                                    : QPointF(0, -information.plotArea.height());
    auto at = [&](double p) {
        return origin + along * p;
    };

    auto penOf = [&](int alpha) {
        QColor c = colour;
        c.setAlpha(alpha);
        return QPen(c, 1);
    };
    const QPen tickPen = penOf(128);
    const QPen majorGridPen = penOf(22);
    const QPen minorGridPen = penOf(16);
    const QPen textPen(colour, 1);
    painter->setFont(axis.font);

    // Lines of one pen are drawn in one call: each call through the raster engine costs more
    // than the line, and an axis over a wide plot has hundreds of them.
    QVarLengthArray<QLineF, 256> minorGrid, majorGrid, ticks;
    const AxisTicks &minor = axis.minorTicks;
    if (usableStep(minor)) {
        int count = 0;
        for (double p = minor.firstOffset; p < length && count < maxMinorTicks;
             p += minor.pixelStep, ++count) {
            if (minorGridLines && p >= 1)
                minorGrid.append(QLineF(at(p), at(p) + across));
            ticks.append(QLineF(at(p), at(p) + outward * minorTickLength));
        }
    }

    double largestExtent = 0;
    const AxisTicks &major = axis.majorTicks;
    if (usableStep(major)) {
        int i = 0;
        for (double p = major.firstOffset; p <= length * 1.001 && i < maxLabels;
             p += major.pixelStep, ++i) {
            if (majorGridLines && p >= 1)
                majorGrid.append(QLineF(at(p), at(p) + across));
            ticks.append(QLineF(at(p), at(p) + outward * majorTickLength));

            const QString label =
                formatTickValue(i * major.step + major.first, major.decimalsExponent);
            const QSizeF size = textSize(axis.font, label);
            const double h = size.height(), w = size.width();
            QRect box;
            int alignment = 0;
            double extent = 0;
            if (vertical) {
                box =
                    QRect(int(origin.x() - (w + 9)), int(origin.y() - (p + h / 2)), int(w), int(h));
                alignment = Qt::AlignRight | Qt::AlignVCenter;
                extent = w + 9;
            } else {
                box = QRect(int(origin.x() + p - w / 2), int(origin.y() + 9), int(w), int(h));
                alignment = Qt::AlignHCenter | Qt::AlignTop;
                extent = h + 9;
            }
            if (axis.visible) {
                painter->setPen(textPen);
                painter->drawText(box, alignment, label);
            }
            largestExtent = std::max(largestExtent, extent);
        }
    }

    // Grid lines and ticks are one-pixel lines along the axes: aliased, each lies in the one
    // column or row that holds it rather than smeared over two at part strength, and the
    // painter need not take the thread pool's detour for their spans. Texts keep their own
    // antialiasing.
    const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, false);
    if (!minorGrid.isEmpty()) {
        painter->setPen(minorGridPen);
        drawThinLines(painter, minorGrid.constData(), minorGrid.size(), minorGridPen.color());
    }
    if (!majorGrid.isEmpty()) {
        painter->setPen(majorGridPen);
        drawThinLines(painter, majorGrid.constData(), majorGrid.size(), majorGridPen.color());
    }
    painter->setPen(tickPen);
    if (!ticks.isEmpty())
        drawThinLines(painter, ticks.constData(), ticks.size(), tickPen.color());
    if (std::isfinite(axis.zeroOffset)) {
        const QLineF zero(at(axis.zeroOffset), at(axis.zeroOffset) + across);
        drawThinLines(painter, &zero, 1, tickPen.color());
    }
    const QLineF base(origin, at(length));
    drawThinLines(painter, &base, 1, tickPen.color());
    painter->setRenderHint(QPainter::Antialiasing, antialiased);

    const QSizeF titleSize = title.isEmpty() ? QSizeF(0, 0) : textSize(axis.font, title);
    const double th = titleSize.height(), tw = titleSize.width();
    const double f = (length - tw) / 2;
    painter->save();
    if (vertical) {
        painter->translate(origin.x() - largestExtent - 2 - th, origin.y() - f);
        painter->rotate(-90);
    } else {
        painter->translate(origin.x() + f, origin.y() + largestExtent + 2);
    }
    if (axis.visible) {
        painter->setPen(textPen);
        painter->drawText(QRect(0, 0, int(tw), int(th)), Qt::AlignCenter, title);
    }
    painter->restore();
}

} // namespace LinePlotDrawing
