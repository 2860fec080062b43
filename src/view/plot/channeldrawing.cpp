#include "plot/channeldrawing.h"

#include "logs/logsdatapresenter.h"
#include "plot/pixelmath.h"
#include "plot/plotaxis.h"
#include "plot/rasterfill.h"

#include <QPainter>
#include <QPen>
#include <QScopeGuard>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace LinePlotDrawing {

namespace {

// Cuts the segment a-b to the rectangle (Liang-Barsky); false when nothing of it is inside.
// Keeps coordinates far outside the data area away from the rasteriser, which works in fixed
// point.
bool clipSegment(QPointF &a, QPointF &b, const QRectF &r)
{
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return false;
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    const QPointF start = a;
    if (t1 < 1)
        b = QPointF(start.x() + t1 * dx, start.y() + t1 * dy);
    if (t0 > 0)
        a = QPointF(start.x() + t0 * dx, start.y() + t0 * dy);
    return true;
}

// The run of rows a channel's line covers in one pixel column (rows inclusive).
struct ColumnSpan
{
    int column;
    int top;
    int bottom;
};

// Turns a channel's points, in order, into what a pixel column can show: per column the rows
// from the lowest to the highest value in it, joined to the column before. Between neighbouring
// columns the join is part of the column's run of rows (as a 1-pixel line rasterises); across a
// wider gap it is a segment (horizontal, when stepped, with the vertical part in the column).
// Points outside the columns of the data area are kept only as far as they join into it. A
// point without a number ends the line; the next point starts a new one.
class ColumnLine
{
public:
    ColumnLine(const QRectF &bounds, bool stepped, std::vector<ColumnSpan> &spans,
               std::vector<QLineF> &segments)
        : m_bounds(bounds), m_firstColumn(int(std::floor(bounds.left()))),
          m_endColumn(int(std::ceil(bounds.right()))), m_stepped(stepped), m_spans(spans),
          m_segments(segments)
    {}

    void add(double px, double py)
    {
        // Most points fall in the column of the point before.
        if (px >= m_columnLeft && px < m_columnRight && std::isfinite(py)) {
            extend(px, py);
            return;
        }
        if (!std::isfinite(px) || !std::isfinite(py)) {
            gap();
            return;
        }
        Side side = Inside;
        int column = 0;
        if (px < m_firstColumn)
            side = Left;
        else if (px >= m_endColumn)
            side = Right;
        else // px - m_firstColumn is not negative, so truncating it floors px
            column = int(px - m_firstColumn) + m_firstColumn;
        if (m_open && m_group.side == side && m_group.column == column) {
            extend(px, py);
            return;
        }
        if (m_open)
            flush();
        m_group = Group{side, column, px, px, py, py, py, py};
        m_open = true;
        m_columnLeft = side == Inside ? column : qInf();
        m_columnRight = side == Inside ? column + 1 : -qInf();
    }

    void gap()
    {
        m_columnLeft = qInf();
        m_columnRight = -qInf();
        if (m_open)
            flush();
        // A lone point, joined to nothing on either side, is no line.
        if (m_pending && m_pendingJoined)
            m_spans.push_back(m_pendingSpan);
        m_pending = false;
        m_open = false;
        m_joined = false;
    }

    void finish() { gap(); }

private:
    enum Side { Left, Inside, Right };
    struct Group
    {
        Side side;
        int column;
        double xFirst, xLast, yFirst, yLast, yMin, yMax;
    };

    void extend(double px, double py)
    {
        m_group.xLast = px;
        m_group.yLast = py;
        m_group.yMin = std::min(m_group.yMin, py);
        m_group.yMax = std::max(m_group.yMax, py);
    }

    void segment(QPointF a, QPointF b)
    {
        if (clipSegment(a, b, m_bounds))
            m_segments.emplace_back(a, b);
    }

    void flush()
    {
        const Group &g = m_group;
        const bool inside = g.side == Inside;
        const double centre = g.column + 0.5;
        double low = g.yMin, high = g.yMax;
        bool joinedHere = false;
        if (m_joined) {
            // Joined to the column before: the previous run counts as part of a line.
            if (m_pending)
                m_spans.push_back(m_pendingSpan);
            joinedHere = true;
            const bool neighbour = inside && m_lastInside && m_lastColumn == g.column - 1;
            if (!neighbour) {
                const QPointF from(m_lastX, m_lastY);
                const double xFirst = inside ? centre : g.xFirst;
                segment(from, QPointF(xFirst, m_stepped ? m_lastY : g.yFirst));
            }
            if (neighbour || m_stepped) {
                low = std::min(low, m_lastY);
                high = std::max(high, m_lastY);
            }
        }
        m_pending = false;
        if (inside) {
            // Rows outside the bounds are clipped anyway; holding the values there keeps them
            // in int.
            low = std::max(low, m_bounds.top());
            high = std::min(high, m_bounds.bottom());
            if (low <= high) {
                m_pendingSpan = ColumnSpan{g.column, int(std::floor(low)), int(std::floor(high))};
                m_pending = true;
                m_pendingJoined = joinedHere || g.yMax > g.yMin;
            }
        }
        // Outside the columns, what lies between a group's first and last point is clipped
        // away anyway.
        m_lastX = inside ? centre : g.xLast;
        m_lastY = g.yLast;
        m_lastInside = inside;
        m_lastColumn = g.column;
        m_joined = true;
    }

    QRectF m_bounds;
    int m_firstColumn;
    int m_endColumn;
    bool m_stepped;
    std::vector<ColumnSpan> &m_spans;
    std::vector<QLineF> &m_segments;
    Group m_group{};
    // The pixel column of the open group, empty while it has none inside the data area.
    double m_columnLeft = qInf();
    double m_columnRight = -qInf();
    bool m_open = false;
    bool m_joined = false;
    double m_lastX = 0;
    double m_lastY = 0;
    bool m_lastInside = false;
    int m_lastColumn = 0;
    ColumnSpan m_pendingSpan{};
    bool m_pending = false;
    bool m_pendingJoined = false;
};

// Paints the spans as runs of `width` pixels (centred on the column as a pen of that width
// would be) and the segments with a pen of that width.
void paintLine(QPainter *painter, const std::vector<ColumnSpan> &spans,
               const std::vector<QLineF> &segments, const QColor &colour, int width,
               std::vector<QRect> &rects)
{
    rects.clear();
    const int before = (width - 1) / 2, after = width / 2;
    for (const ColumnSpan &span : spans)
        rects.emplace_back(span.column - before, span.top - before, width,
                           span.bottom - span.top + 1 + before + after);
    if (!rects.empty() &&
        !fillRectsDirectly(painter, rects.data(), qsizetype(rects.size()), colour)) {
        // Whole pixels: antialiasing would only cost (several times the filling itself).
        const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->drawRects(rects.data(), int(rects.size()));
        painter->setRenderHint(QPainter::Antialiasing, antialiased);
    }
    if (!segments.empty()) {
        painter->setPen(QPen(colour, width));
        painter->setBrush(Qt::NoBrush);
        painter->drawLines(segments.data(), int(segments.size()));
    }
}

} // namespace

void drawChannelLine(QPainter *painter, const QList<LogBar> &bars,
                     const ChannelStatistics &statistics, const PlotChannelSettings &settings,
                     const PlotDrawingInformation &information, QColor colour, bool stepped)
{
    if (bars.isEmpty())
        return;

    double min = statistics.min, max = statistics.max;
    if (settings.scalingMode == PlotChannelSettings::ScaleToReferenceAxis) {
        min = information.yMin;
        max = information.yMax;
    }
    if (settings.fixedRangeApplies()) {
        min = settings.minOverride;
        max = settings.maxOverride;
    }
    // A constant channel is drawn where its axis, widened the same way, shows its value.
    std::tie(min, max) = widenDegenerateRange(min, max);
    const QRect &area = information.plotArea;
    const double scale = area.height() / (max - min);
    // No range (NaN ends, or the inverted range of a channel without data) draws nothing rather
    // than a line along an edge.
    if (!std::isfinite(scale) || scale == 0 || !std::isfinite(min))
        return;
    const double ppu = information.xPixelsPerUnit;
    const double xMin = information.xMin;
    const double left = area.left();
    const double bottom = area.top() + area.height();
    // The range's lower end maps to the bottom edge, which is the first row below the data
    // area; a channel resting there (a closed throttle, a released brake) is held in the last
    // row, half a pixel up, so that column runs and segments alike land in it.
    const double lastRow = bottom - 0.5;
    if (!pixels::allFinite({ppu, xMin}))
        return;

    if (settings.hidden)
        colour.setAlphaF(0.2);

    // What is collected reaches a little past the clip, so that no end of it shows.
    const QRect clip(area.left(), area.top() - 1, area.width(), area.height() + 1);
    const QRectF bounds = QRectF(clip).adjusted(-3, -3, 3, 3);
    std::vector<ColumnSpan> spans;
    std::vector<QLineF> segments;
    spans.reserve(size_t(std::max(0, area.width())) + 8);
    ColumnLine line(bounds, stepped, spans, segments);
    // Every point of every bar in order, as nextBarPoint walks them, without a call per point.
    // Each bar's points are a block of their own, which the processor cannot see coming: the
    // block of a bar a few ahead is asked for while this one is read.
    constexpr qsizetype lookAhead = 4;
    const qsizetype barCount = bars.size();
    for (qsizetype b = 0; b < barCount; ++b) {
        if (b + lookAhead < barCount)
            __builtin_prefetch(bars[b + lookAhead].points.constData());
        for (const SimpleResult &point : bars[b].points) {
            double py = bottom - (point.y - min) * scale;
            if (py > lastRow && py <= bottom)
                py = lastRow;
            line.add((point.x - xMin) * ppu + left, py);
        }
    }
    line.finish();
    if (spans.empty() && segments.empty())
        return;

    painter->save();
    painter->setClipRect(clip);
    std::vector<QRect> rects;
    rects.reserve(spans.size());
    if (settings.highlighted) {
        paintLine(painter, spans, segments, colour.lighter(150), 4, rects);
        paintLine(painter, spans, segments, colour, 2, rects);
    } else {
        paintLine(painter, spans, segments, colour, 1, rects);
    }
    painter->restore();
}

std::pair<double, double> barsValueRange(const QList<LogBar> &bars)
{
    double largest = -DBL_MAX, smallest = DBL_MAX;
    BarPointCursor cursor;
    while (const SimpleResult *point = nextBarPoint(bars, cursor)) {
        // An infinity (a division by zero) would leave the strip no scale.
        if (!std::isfinite(point->y))
            continue;
        largest = std::max(largest, point->y);
        smallest = std::min(smallest, point->y);
    }
    return {largest, smallest};
}

void drawCursors(QPainter *painter, const LogsDataPresenter *presenter, const QRect &rect,
                 const QColor &colour, int secondCursorIndex)
{
    if (!presenter)
        return;
    const QList<double> positions = presenter->cursorPositions();
    if (positions.isEmpty() || secondCursorIndex >= positions.size())
        return;
    const double top = rect.top(), bottom = rect.top() + rect.height();
    // The cursor lines lie on whole pixels. Drawn antialiased, as the pane paints, a one-pixel
    // line on a pixel's edge would be smeared over two columns at half strength: a faint,
    // blurred cursor a pixel wider than the position it marks. The lines are drawn aliased;
    // the distance text keeps its antialiasing.
    const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, false);
    const auto restoreAntialiasing = qScopeGuard(
        [painter, antialiased] { painter->setRenderHint(QPainter::Antialiasing, antialiased); });

    const double x1 = presenter->cursorPosition();
    const double p1 = xToNavigationPixel(x1, presenter, rect);
    painter->setPen(QPen(colour, 1));
    if (std::isfinite(p1))
        painter->drawLine(QLineF(pixels::truncate(p1), top, pixels::truncate(p1), bottom));
    if (secondCursorIndex < 0)
        return;

    const double x2 = positions.at(secondCursorIndex);
    const double p2 = xToNavigationPixel(x2, presenter, rect);
    QPen dashed(colour, 1);
    dashed.setDashPattern({5, 5});
    dashed.setCapStyle(Qt::RoundCap);
    painter->setPen(dashed);
    if (std::isfinite(p2))
        painter->drawLine(QLineF(pixels::truncate(p2), top, pixels::truncate(p2), bottom));

    // The distance needs both cursors and a window to place them in.
    const double windowLeft = presenter->navigationLeftX();
    const double windowRight = presenter->navigationRightX();
    if (std::isnan(x1) || std::isnan(x2) || !pixels::allFinite({windowLeft, windowRight}) ||
        !(windowRight > windowLeft))
        return;
    auto pinned = [&](double x, double p) {
        if (std::isfinite(p))
            return p;
        return x < windowLeft ? double(rect.left()) : double(rect.right());
    };
    const double a = pinned(x1, p1), b = pinned(x2, p2);
    const double y = rect.bottom() - 20;
    painter->setPen(QPen(colour, 1));
    painter->drawLine(QLineF(a, y, b, y));
    painter->setRenderHint(QPainter::Antialiasing, antialiased);

    const QString text =
        QStringLiteral("%1").arg((x1 - x2) / presenter->xAxisScaleFactor(), 0, 'f', 3);
    const QSizeF size = textSize(painter->font(), text);
    painter->drawText(QRect(pixels::truncate((a + b) / 2 - size.width() / 2),
                            pixels::truncate(y - size.height()), int(size.width()),
                            int(size.height())),
                      Qt::AlignLeft, text);
}

void drawCursorBand(QPainter *painter, const LogsDataPresenter *presenter, const QRect &rect,
                    const QColor &colour, int left, int right)
{
    Q_UNUSED(presenter)
    if (left < 0 || right < 0)
        return;
    painter->fillRect(QRect(left, rect.top(), right - left, rect.height()), colour);
}

void drawEventMarker(QPainter *painter, const PlotDrawingInformation &information,
                     const LogsDataPresenter *presenter, const QRect &rect, const EventPoint &event,
                     const EventPoint &rightNeighbour, const EventPoint &leftNeighbour,
                     const QColor &colour, const QString &name)
{
    const double x = xToNavigationPixel(event.x, presenter, rect);
    if (!std::isfinite(x))
        return;
    const double right = xToNavigationPixel(rightNeighbour.x, presenter, rect);
    const double left = xToNavigationPixel(leftNeighbour.x, presenter, rect);
    const double rightGap = std::isfinite(right) ? right - x : DBL_MAX;
    const double leftGap = std::isfinite(left) ? x - left : DBL_MAX;
    const double top = rect.top(), height = rect.height();

    QPen pen(colour, 1);
    pen.setDashPattern({2, 2});
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    painter->drawLine(QLineF(x, top, x, top + height + 27));
    painter->drawLine(QLineF(x, top, x + 23, top + 14));
    painter->drawLine(QLineF(x, top + 28, x + 23, top + 14));

    const QFont font(QStringLiteral("B612"));
    painter->setFont(font);
    const QSizeF nameSize = textSize(font, name);
    if (rightGap > nameSize.height()) {
        painter->save();
        painter->translate(x, top + height - 9);
        painter->rotate(-90);
        painter->drawText(QRect(0, 0, int(nameSize.width()), int(nameSize.height())),
                          Qt::AlignLeft | Qt::AlignVCenter, name);
        painter->restore();
    }

    const AxisDrawingInformation &xAxis = information.xAxis;
    const QString position =
        formatTickValue(event.x / xAxis.unitDivisor, xAxis.majorTicks.decimalsExponent - 2);
    const QSizeF size = textSize(font, position);
    // Centred under its line, except that an event near either end of the plot keeps its
    // position whole inside it; the side it moves towards then needs that much more room.
    const double centred = x - size.width() / 2;
    const double labelLeft =
        std::max(double(rect.left()), std::min(centred, rect.right() + 1 - size.width()));
    const double shift = labelLeft - centred;
    if (size.width() + std::max(shift, 0.0) < rightGap &&
        size.width() + std::max(-shift, 0.0) < leftGap)
        painter->drawText(QRect(pixels::truncate(labelLeft), pixels::truncate(top + height + 25),
                                int(size.width()), int(size.height())),
                          Qt::AlignCenter, position);
}

void drawLegendText(QPainter *painter, bool dimmed, bool highlighted, QColor colour,
                    const QRect &rect, const QString &text)
{
    if (dimmed)
        colour.setAlphaF(0.2);
    const int alignment = Qt::AlignLeft | Qt::AlignTop;
    if (highlighted) {
        painter->setPen(colour.lighter(150));
        for (const QPoint &offset : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
            painter->drawText(rect.translated(offset), alignment, text);
    }
    painter->setPen(colour);
    painter->drawText(rect, alignment, text);
}

QString channelTitle(const ChannelProperties &properties)
{
    return QStringLiteral("%1 (%2)").arg(properties.name(), properties.units());
}

ValueLegendLayout drawValueLegend(QPainter *painter, const QList<PlotChannelSettings> &rows,
                                  const QList<QColor> &rowColours, const QList<int> &rowDecimals,
                                  const QMap<TorvakId, ChannelProperties> &channelProperties,
                                  const QMap<TorvakId, QMap<LapKey, QList<double>>> &values,
                                  const QMap<LapKey, int> &lapColumns,
                                  const QList<QColor> &columnColours, bool keepHiddenUndimmed,
                                  const QRect &anchor, const QFont &font,
                                  const QMap<int, LapKey> &columnLaps, bool showSpeedWarning,
                                  const QMap<TorvakId, double> &deltas)
{
    painter->setFont(font);
    QStringList titles;
    double h = 0, m = 0;
    for (const PlotChannelSettings &row : rows) {
        titles.append(channelTitle(channelProperties.value(row.channelID)));
        const QSizeF size = textSize(font, titles.constLast());
        m = std::max(m, size.width());
        h = size.height();
    }
    const double pitch = h + 5;
    const double fitting = std::floor((anchor.height() - 20) / pitch);
    if (!(fitting >= 1))
        return {};
    const qsizetype n = qsizetype(std::min(fitting, double(rows.size())));

    const qsizetype c = std::max<qsizetype>(1, lapColumns.size());
    const double legendWidth =
        m + 3 + 15 + double(c - 1) * 3 + double(c) * 60 + (deltas.isEmpty() ? 0 : 90) + 3;
    const double left = anchor.left();
    const double valuesLeft = left + 10 + m + 15;
    const QColor background(QStringLiteral("#88000000"));

    ValueLegendLayout layout;
    for (qsizetype i = 0; i < n; ++i) {
        const PlotChannelSettings &row = rows.at(i);
        const double T = anchor.top() + 10 + pitch * double(i);
        // Lists shorter than the rows give the defaults of a channel without settings.
        const QColor rowColour = i < rowColours.size() ? rowColours.at(i) : QColor(Qt::white);
        const int decimals = i < rowDecimals.size() ? rowDecimals.at(i) : 3;
        const bool dimmed = !keepHiddenUndimmed && row.hidden;
        const bool highlighted = row.highlighted;

        const QRect rowRect(int(left + 7), int(T - 3), int(legendWidth), int(h + 6));
        painter->fillRect(rowRect, background);
        layout.rowRects.insert(row.channelID, rowRect);
        const double titleWidth = textSize(font, titles.at(i)).width();
        drawLegendText(painter, dimmed, highlighted, rowColour,
                       QRect(int(left + 10), int(T), int(titleWidth), int(h)), titles.at(i));

        const QMap<LapKey, QList<double>> channelValues = values.value(row.channelID);
        int k = 0;
        for (int column = 0; column < 3; ++column) {
            const auto lap = columnLaps.constFind(column);
            if (lap == columnLaps.cend())
                continue;
            const QRect cell(int(valuesLeft + k * 63), int(T), 60, int(h));
            ++k;
            const auto found = channelValues.constFind(*lap);
            if (found == channelValues.cend() || found->isEmpty())
                continue;
            const double value = found->constFirst();
            const QString text =
                std::isnan(value) ? QStringLiteral("No Data") : formatValue(value, decimals);
            const QColor cellColour = column == 0 || column >= columnColours.size()
                                          ? rowColour
                                          : columnColours.at(column);
            drawLegendText(painter, dimmed, highlighted, cellColour, cell, text);
        }
        const auto delta = deltas.constFind(row.channelID);
        if (delta != deltas.cend()) {
            const QRect cell(int(valuesLeft + k * 63), int(T), 90, int(h));
            const QString text = std::isnan(*delta)
                                     ? QStringLiteral("No Data")
                                     : QStringLiteral("(Δ%1)").arg(formatValue(*delta, decimals));
            drawLegendText(painter, dimmed, highlighted, rowColour, cell, text);
        }
    }

    const double totalHeight = pitch * double(n);
    if (showSpeedWarning) {
        painter->setPen(QColor(Qt::red));
        painter->drawText(QRect(int(left + 10), int(anchor.top() + 10 + totalHeight), 330, 50),
                          Qt::AlignLeft | Qt::AlignTop,
                          QStringLiteral("WARNING : One or more laps has no speed channel data"));
    }
    layout.box = QRect(int(left + 7), int(anchor.top() + 7), int(legendWidth), int(totalHeight));
    return layout;
}

} // namespace LinePlotDrawing
