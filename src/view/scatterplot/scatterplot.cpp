/*
 * Draws one channel against another for the reference lap, coloured by an optional third channel.
 * Signals from the item and from the attached presenter lead to refresh methods that rebuild range
 * boxes, channel ranges and finally the layout, and then request a paint. `paint` reads those
 * stored results, pairs the lap's samples into points and hands them to the drawing functions.
 * Boxes and ranges have to be current before the layout is made, because the layout is computed
 * from both. Measured ranges are cached per channel, so cursor moves and zooming do not walk the
 * samples again.
 */
#include "scatterplot/scatterplot.h"

#include "logs/logsdatapresenter.h"
#include "plot/channeldrawing.h"
#include "plot/plotaxis.h"
#include "plot/plotlayout.h"

#include <QPainter>
#include <QQmlEngine>

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace LinePlotDrawing;

namespace {

// QFont does not accept a pixel size of zero or less, so an unset or negative size falls back to
// 12.
int pixelSizeOr12(int pixels)
{
    return pixels < 1 ? 12 : pixels;
}

} // namespace

ScatterPlot::ScatterPlot(QQuickItem *parent) : Plot(parent)
{
    m_gridlineDensity = 1.0;
    m_markerType = PlotPresenter::crossMarker;
    setRenderTarget(QQuickPaintedItem::FramebufferObject);

    connect(this, &Plot::channelSettingsChanged, this, &ScatterPlot::onChannelSettingsChanged);
    connect(this, &Plot::dataSourceChanged, this, &ScatterPlot::attachDataSource);
    connect(this, &ScatterPlot::drawConnectingLinesChanged, this, &ScatterPlot::refreshAndRepaint);
    connect(this, &ScatterPlot::markerTypeChanged, this, &ScatterPlot::refreshAndRepaint);
    // Ranges do not depend on the gridline density, so a new layout is enough here. The colour
    // points below also need new boxes, since each box takes its colour from them.
    connect(this, &ScatterPlot::gridlineDensityChanged, this, &ScatterPlot::repaint);
    connect(this, &ScatterPlot::colorPointsChanged, this, &ScatterPlot::boxesChannelsAndRepaint);
    connect(this, &ScatterPlot::showXAxisChanged, this, &ScatterPlot::boxesChannelsAndRepaint);
    connect(this, &ScatterPlot::showYAxisChanged, this, &ScatterPlot::boxesChannelsAndRepaint);
    // The layout follows the size and the fonts; it is computed here, not in paint.
    connect(this, &QQuickItem::widthChanged, this, &ScatterPlot::repaint);
    connect(this, &QQuickItem::heightChanged, this, &ScatterPlot::repaint);
    connect(this, &ScatterPlot::axisLabelFontSizePxChanged, this, &ScatterPlot::repaint);
    connect(this, &Plot::legendFontSizePxChanged, this, &ScatterPlot::repaint);
}

ScatterPlot::~ScatterPlot() = default;

// Runs the channel refresh even without a presenter, because that clears the ranges of the
// previous settings. With one, the second pass finds the ranges the first pass has just cached and
// does not measure them again.
void ScatterPlot::onChannelSettingsChanged()
{
    refreshChannels();
    if (!presenter)
        return;
    refreshRangeBoxes();
    refreshChannels();
    repaint();
}

void ScatterPlot::refreshAndRepaint()
{
    refreshChannels();
    repaint();
}

// The boxes come first because `repaint` lays out the plot and its colour guide from
// `m_rangeBoxes`.
void ScatterPlot::boxesChannelsAndRepaint()
{
    refreshRangeBoxes();
    refreshChannels();
    repaint();
}

// The layout has to be ready before the paint is requested: `paint` uses `m_layout` as it stands
// and stops after the background when `m_laidOut` is false.
void ScatterPlot::repaint()
{
    refreshLayout();
    update();
}

void ScatterPlot::dropCachedRanges()
{
    m_cachedRanges.clear();
}

// Moves the plot to another data source. A source that is null or of another type leaves
// `presenter` null, which the other methods check for.
void ScatterPlot::attachDataSource(QObject *source)
{
    // Drops every connection from the old presenter to this item, including the lambdas, which
    // have this item as their context. Otherwise a source attached twice would trigger each
    // refresh twice.
    if (presenter)
        disconnect(presenter, nullptr, this, nullptr);
    presenter = qobject_cast<LogsDataPresenter *>(source);
    dropCachedRanges();
    if (!presenter)
        return;
    // A log opened or closed, or another reference lap: what the plot shows changed as a whole.
    auto anotherLog = [this] {
        // The cache goes first: `refreshChannels` measures just the channels missing from it, so
        // old entries would survive as the ranges of the new data.
        dropCachedRanges();
        refreshAndRepaint();
    };
    connect(presenter, &LogsDataPresenter::logOpenChanged, this, anotherLog);
    connect(presenter, &LogsDataPresenter::referenceLapIDChanged, this, anotherLog);
    connect(presenter, &LogsDataPresenter::previewBarsChanged, this, [this] {
        dropCachedRanges();
        refreshAndRepaint();
    });
    // Cursor and visible area changes keep the cache. The ranges describe the channels' data,
    // while the visible window is applied later, when the points are built.
    connect(presenter, &LogsDataPresenter::cursorMeasurementsChanged, this,
            &ScatterPlot::refreshAndRepaint);
    connect(presenter, &LogsDataPresenter::visibleAreaChanged, this,
            &ScatterPlot::refreshAndRepaint);
    connect(presenter, &LogsDataPresenter::channelPropertiesChanged, this,
            &ScatterPlot::boxesChannelsAndRepaint);
    refreshRangeBoxes();
    refreshChannels();
    repaint();
}

// Rebuilds `channelRanges`, the decimal places and the X, Y and Z channel ids from the settings,
// whose order is X, Y, colour. With fewer than two channels or no presenter the ranges end up
// empty and the ids keep their last values.
void ScatterPlot::refreshChannels()
{
    channelRanges.clear();
    const PlotChannelSettingsList &settings = channelSettings();
    if (!presenter || settings.size() < 2)
        return;
    QList<int> decimals;
    for (const PlotChannelSettings &setting : settings) {
        channelRanges.insert(setting.channelID, ChannelStatistics{});
        decimals.append(presenter->getDecimalPlacesForChannelID(setting.channelID.raw()));
    }
    set_configuredChannelDecimalPlaces(decimals);
    m_xId = settings[0].channelID.raw();
    m_yId = settings[1].channelID.raw();
    // An id of 0 stands for no colour channel; `hasZ` checks the number of settings before it uses
    // the id.
    m_zId = settings.size() >= 3 ? settings[2].channelID.raw() : 0;

    // Only channels not seen since the last delivery of preview bars are walked.
    ChannelIDToStatistics wanted;
    for (auto it = channelRanges.cbegin(); it != channelRanges.cend(); ++it) {
        if (!m_cachedRanges.contains(it.key()))
            wanted.insert(it.key(), ChannelStatistics{});
    }
    if (!wanted.isEmpty()) {
        // `computeChannelRanges` works on the member, so the missing channels are swapped in for
        // the call and the full set waits in `wanted`. With A cached and A, B, C configured, it
        // sees B and C; the second swap brings back all three keys, which are then filled from the
        // cache.
        std::swap(channelRanges, wanted);
        computeChannelRanges();
        ++m_rangeComputations;
        for (auto it = channelRanges.cbegin(); it != channelRanges.cend(); ++it)
            m_cachedRanges.insert(it.key(), it.value());
        std::swap(channelRanges, wanted);
    }
    for (auto it = channelRanges.begin(); it != channelRanges.end(); ++it)
        *it = m_cachedRanges.value(it.key());

    // A fixed range replaces the measured one here and not in the cache, so the measured range
    // returns once the override is switched off. Entries are keyed by channel: if X and the colour
    // are the same channel, a fixed range of 0 to 100 for X also becomes the colour range.
    for (int axis = 0; axis < 2; ++axis) {
        if (settings[axis].fixedRangeApplies())
            channelRanges[settings[axis].channelID] =
                ChannelStatistics{settings[axis].minOverride, settings[axis].maxOverride};
    }
}

// Range boxes exist only while the third channel is in range mode and has at least two centres;
// otherwise the list is empty and colours come from the gradient.
void ScatterPlot::refreshRangeBoxes()
{
    if (!presenter)
        return;
    const PlotChannelSettingsList &settings = channelSettings();
    if (settings.size() > 2 && settings[2].rangeMode)
        m_rangeBoxes = buildRangeBoxes(colorPoints(), settings[2].rangeCentres);
    else
        m_rangeBoxes.clear();
}

// A configured third channel is not enough: it also needs bars in the reference lap. Without them
// the plot draws as if it had two channels, with no colour guide.
bool ScatterPlot::hasZ() const
{
    return presenter && channelSettings().size() >= 3 &&
           !presenter->lapBars(TorvakId(m_zId), presenter->referenceLapID()).isEmpty();
}

QString ScatterPlot::titleOf(TorvakId::Raw id) const
{
    return channelTitle(presenter ? presenter->channelProperties().value(TorvakId(id))
                                  : ChannelProperties());
}

// Computes what `paint` and the double-click lookup rely on: fonts, plot layout, and the colour
// guide's area with its end values. It depends on `channelRanges` and `m_rangeBoxes`, so both must
// be refreshed before it.
void ScatterPlot::refreshLayout()
{
    axisFont.setPixelSize(pixelSizeOr12(axisLabelFontSizePx()));
    legendFont.setPixelSize(pixelSizeOr12(legendFontSizePx()));
    // As the painting: without a log or two channels the guide's area keeps its last value.
    if (!presenter || !presenter->logOpen() || channelSettings().size() < 2) {
        m_laidOut = false;
        return;
    }
    const ChannelStatistics x = channelRanges.value(TorvakId(m_xId));
    const ChannelStatistics y = channelRanges.value(TorvakId(m_yId));
    m_layout = makePlotDrawingInformation(x.min, x.max, 1, y.min, y.max, QSizeF(width(), height()),
                                          axisFont, legendFont, false, false, true, colorPoints(),
                                          m_rangeBoxes, false, {}, {}, false, 0, -1, false,
                                          showXAxis(), showYAxis(), gridlineDensity());
    m_laidOut = true;

    // Stays an empty rectangle without colour data, so that the published guide area does not keep
    // the place of a guide that is no longer drawn.
    QRect bar;
    if (hasZ()) {
        const ColourGuideGeometry guide = colourGuideGeometry(
            m_layout.colourGuideArea, colorPoints(), axisFont, titleOf(m_zId), m_rangeBoxes);
        bar = guide.bar;
        m_guideTopValue = guide.topValue;
        m_guideBottomValue = guide.bottomValue;
    }
    set_colorGuideDrawArea(bar);
}

// Qt Quick may call this on the render thread while the GUI thread is blocked, so it reads the
// state the refresh methods left and sets no properties. Later calls paint over earlier ones:
// points, axes, colour guide, then the legend.
void ScatterPlot::paint(QPainter *painter)
{
    painter->setBrush(backgroundColor());
    painter->setPen(QPen());
    painter->fillRect(QRect(1, 1, int(width() - 1), int(height() - 1)), painter->brush());
    const PlotChannelSettingsList &settings = channelSettings();
    if (!presenter || !presenter->logOpen() || settings.size() < 2 || !m_laidOut)
        return;

    // Asked once, so that the third series, the box filter, the guide and the legend agree within
    // one paint.
    const bool withZ = hasZ();
    const LapIdentifier &lap = presenter->referenceLapID();
    const Bars xBars = presenter->lapBars(TorvakId(m_xId), lap);
    const Bars yBars = presenter->lapBars(TorvakId(m_yId), lap);
    const Bars thirdBars = withZ ? presenter->lapBars(TorvakId(m_zId), lap) : xBars;
    const ChannelIdToProperties properties = presenter->channelProperties();
    const bool xInterpolates = properties.value(TorvakId(m_xId)).interpolate();
    const bool yInterpolates = properties.value(TorvakId(m_yId)).interpolate();
    // Without colour data the third series is X again: boxes of Z values would sieve X values.
    const QList<ScatterPoint> points =
        buildScatterPoints(xBars, yBars, thirdBars, withZ ? m_rangeBoxes : QList<RangeBox>(),
                           xInterpolates, yInterpolates);

    const QList<LogXValue> cursors = presenter->cursorPositions();
    // An index of -1 means no marked point. The second cursor counts only in dual cursor mode,
    // even if the presenter holds two positions.
    const int firstCursor = cursors.isEmpty() ? -1 : nearestPointIndex(cursors[0], points);
    const int secondCursor = cursors.size() >= 2 && presenter->dualCursorMode()
                                 ? nearestPointIndex(cursors[1], points)
                                 : -1;
    const ChannelStatistics z = channelRanges.value(TorvakId(m_zId));
    drawScatterPoints(painter, points, {z.min, z.max}, colorPoints(), cursorColor(), firstCursor,
                      secondCursor, drawConnectingLines(), withZ, markerType(), m_layout,
                      foregroundColor(), m_rangeBoxes);

    drawAxis(painter, m_layout.yAxis.area, m_layout.yAxis, true, true, true, titleOf(m_yId),
             m_layout, foregroundColor());
    drawAxis(painter, m_layout.xAxis.area, m_layout.xAxis, false, true, true, titleOf(m_xId),
             m_layout, foregroundColor());

    const QList<PlotChannelSettings> rows = settings.mid(0, 3);
    const QList<QColor> rowColours(rows.size(), foregroundColor());

    if (withZ)
        drawColourGuide(painter, m_layout.colourGuideArea, colorPoints(), axisFont,
                        foregroundColor(), titleOf(m_zId), m_rangeBoxes);

    // The legend looks values up by lap, but this plot shows a single one. The same made-up key is
    // used in the values and in the lap arguments below, and they must match for the values to be
    // found.
    const LapKey key{QString(), -1};
    QMap<TorvakId, QMap<LapKey, QList<double>>> values;
    // Empty when there is no cursor point, in which case the legend gets its rows without values.
    const QMap<TorvakId::Raw, double> atCursor = cursorPointValues(points, firstCursor, withZ);
    for (auto it = atCursor.cbegin(); it != atCursor.cend(); ++it)
        values[TorvakId(it.key())][key] = {it.value()};
    drawValueLegend(painter, rows, rowColours, configuredChannelDecimalPlaces(), properties, values,
                    {{key, 0}}, {}, true, m_layout.plotArea, m_layout.legendFont, {{0, key}}, false,
                    {});
}

// Turns the click's height into a value by running linearly from the guide's top value to its
// bottom value. With a bar from y = 20 to 220 and values from 100 down to 0, a click at 70 gives
// 75; centres 60 and 80 meet at 70, so the result is box 1. Returns -1 with fewer than two boxes
// or no match.
int ScatterPlot::indexOfRangeBoxThatWasDoubleClicked(double mouseX, double mouseY) const
{
    Q_UNUSED(mouseX)
    if (m_rangeBoxes.size() < 2)
        return -1;
    const QRect area = colorGuideDrawArea();
    const double top = area.y();
    const double bottom = area.y() + area.height();
    // A bar without height would lead to a division by zero, so the top value is taken instead.
    const double value = top == bottom
                             ? m_guideTopValue
                             : m_guideTopValue + (mouseY - top) / (bottom - top) *
                                                     (m_guideBottomValue - m_guideTopValue);
    // Neighbouring boxes share their boundary value, and the first match wins, so a value exactly
    // on it belongs to the lower box.
    for (qsizetype i = 0; i < m_rangeBoxes.size(); ++i) {
        if (m_rangeBoxes[i].lower <= value && value <= m_rangeBoxes[i].upper)
            return int(i);
    }
    return -1;
}

// Splits the whole value axis into one box per centre, with boundaries halfway between neighbours.
// Centres 10, 20 and 40 give boxes up to 15, from 15 to 30, and from 30 up. The centres must be
// ascending, since nothing sorts them here and a box could otherwise end below its start.
QList<RangeBox> ScatterPlot::buildRangeBoxes(const PlotColorPointList &colourPoints,
                                             const RangeCentreList &centres)
{
    QList<RangeBox> boxes;
    if (centres.size() < 2)
        return boxes;
    boxes.reserve(centres.size());
    double lower = -DBL_MAX;
    for (qsizetype i = 0; i < centres.size(); ++i) {
        RangeBox box;
        box.lower = lower;
        box.centre = centres[i].value;
        box.visible = centres[i].visible;
        box.colour = colourForValue(colourPoints, centres[i].value);
        box.upper =
            i + 1 < centres.size() ? (centres[i].value + centres[i + 1].value) * 0.5 : DBL_MAX;
        lower = box.upper;
        boxes.append(box);
    }
    return boxes;
}

// Orders the three series from most to fewest points, so that the densest can set the positions of
// the scatter points. Each entry keeps its original number, 0 for X, 1 for Y and 2 for the third,
// by which `makeScatterPoint` puts the values back. The sort is stable: counts of 100, 500 and 100
// give Y, X, third.
std::array<ScatterPlot::RankedSeries, 3>
ScatterPlot::rankSeriesByPointCount(const std::array<std::pair<bool, Bars>, 3> &series)
{
    std::array<RankedSeries, 3> ranked;
    std::array<qint64, 3> counts{};
    for (int i = 0; i < 3; ++i) {
        ranked[size_t(i)] = RankedSeries{i, series[size_t(i)].second, series[size_t(i)].first};
        counts[size_t(i)] = totalBarPointCount(series[size_t(i)].second);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&counts](const RankedSeries &a, const RankedSeries &b) {
                         // `counts` stays in the original order while `ranked` is rearranged, so
                         // it has to be indexed by the series number and not by the position in
                         // the array.
                         return counts[size_t(a.number)] > counts[size_t(b.number)];
                     });
    return ranked;
}

ScatterPoint ScatterPlot::makeScatterPoint(const std::array<std::pair<int, double>, 3> &values,
                                           double position)
{
    ScatterPoint point;
    for (const auto &[number, value] : values) {
        switch (number) {
        case 0:
            point.x = value;
            break;
        case 1:
            point.y = value;
            break;
        default:
            point.z = value;
            break;
        }
    }
    point.position = position;
    return point;
}

// The straight line through two samples: between (0, 10) and (10, 30), x = 4 gives 18. Two samples
// at the same x would divide by zero, so the first one's value is used. There is no clamping; the
// caller passes an x between the two.
double ScatterPlot::interpolateAt(const SimpleResult &p0, const SimpleResult &p1, double x)
{
    if (p0.x == p1.x)
        return p0.y;
    return (x - p0.x) * (p1.y - p0.y) / (p1.x - p0.x) + p0.y;
}

// Makes at most one point per sample of the densest series and looks up the other two at that
// position. All cursors only move forward, so the work grows linearly, and each series must be
// ascending in x. With X sampled at 0, 1, 2, 3 and Y being 10 at 0 and 30 at 2, position 1 gets Y
// = 20 when interpolating and 10 when holding; position 3 lies past Y's end and yields no point.
QList<ScatterPoint> ScatterPlot::buildScatterPoints(const Bars &xBars, const Bars &yBars,
                                                    const Bars &thirdBars,
                                                    const QList<RangeBox> &rangeBoxes,
                                                    bool xInterpolates, bool yInterpolates,
                                                    double windowLeft, double windowRight)
{
    QList<ScatterPoint> points;
    const std::array<RankedSeries, 3> ranked = rankSeriesByPointCount(
        {{{xInterpolates, xBars}, {yInterpolates, yBars}, {true, thirdBars}}});
    const RankedSeries &d = ranked[0];
    const RankedSeries &s = ranked[1];
    const RankedSeries &t = ranked[2];

    BarPointCursor tCursor, sCursor, dCursor;
    const SimpleResult *t0 = nextBarPoint(t.bars, tCursor);
    const SimpleResult *t1 = t0 ? nextBarPoint(t.bars, tCursor) : nullptr;
    const SimpleResult *s0 = nextBarPoint(s.bars, sCursor);
    const SimpleResult *s1 = s0 ? nextBarPoint(s.bars, sCursor) : nullptr;
    // The two sparser series each need a pair of samples to look up a value between them; with
    // fewer there are no points at all.
    if (!t1 || !s1)
        return points;
    points.reserve(qsizetype(totalBarPointCount(d.bars)));

    // Only hidden boxes can drop a point.
    QList<RangeBox> hidden;
    for (const RangeBox &box : rangeBoxes) {
        if (!box.visible)
            hidden.append(box);
    }

    bool leading = true;
    while (const SimpleResult *dp = nextBarPoint(d.bars, dCursor)) {
        const double position = dp->x;
        if (leading) {
            // Before the first sample of either sparser series there is no left neighbour to start
            // from. Once one position has passed, later ones do too, as positions ascend.
            if (position < t0->x || position < s0->x)
                continue;
            leading = false;
        }
        // Comparisons with NaN are false, so a NaN limit leaves that side of the window open.
        if (position < windowLeft || position > windowRight)
            continue;
        // Moves the pair along until it encloses the position, which can take several steps after
        // samples skipped by the window. When the series runs out, the later positions lie beyond
        // its end as well, so the walk is over.
        while (position > t1->x) {
            t0 = t1;
            t1 = nextBarPoint(t.bars, tCursor);
            if (!t1)
                return points;
        }
        while (position > s1->x) {
            s0 = s1;
            s1 = nextBarPoint(s.bars, sCursor);
            if (!s1)
                return points;
        }
        // Without interpolation a sample's value holds until the next sample is reached. The
        // position is at most `t1->x` here, so the newer value applies exactly at that sample.
        const double vT = t.interpolates ? interpolateAt(*t0, *t1, position)
                                         : (position >= t1->x ? t1->y : t0->y);
        const double vS = s.interpolates ? interpolateAt(*s0, *s1, position)
                                         : (position >= s1->x ? s1->y : s0->y);
        const ScatterPoint point =
            makeScatterPoint({{{d.number, dp->y}, {s.number, vS}, {t.number, vT}}}, position);
        // Both limits count as inside, so a value on the boundary between a hidden and a visible
        // box is dropped. A NaN value lies in no box, and its point stays in the list.
        const bool inHiddenBox =
            std::any_of(hidden.cbegin(), hidden.cend(), [&point](const RangeBox &box) {
                return box.lower <= point.z && point.z <= box.upper;
            });
        if (!inHiddenBox)
            points.append(point);
    }
    return points;
}

// Limits the points to the presenter's navigation window. Without a presenter both limits are NaN,
// which means no limit.
QList<ScatterPoint> ScatterPlot::buildScatterPoints(const Bars &xBars, const Bars &yBars,
                                                    const Bars &thirdBars,
                                                    const QList<RangeBox> &rangeBoxes,
                                                    bool xInterpolates, bool yInterpolates) const
{
    const double left = presenter ? presenter->navigationLeftX() : qQNaN();
    const double right = presenter ? presenter->navigationRightX() : qQNaN();
    return buildScatterPoints(xBars, yBars, thirdBars, rangeBoxes, xInterpolates, yInterpolates,
                              left, right);
}

// Binary search, so the points must be ascending by position, as `buildScatterPoints` leaves them.
// Positions outside the list take the nearest end; no points or a NaN position give -1.
int ScatterPlot::nearestPointIndex(double position, const QList<ScatterPoint> &points)
{
    if (points.isEmpty() || std::isnan(position))
        return -1;
    if (position < points.first().position)
        return 0;
    if (position > points.last().position)
        return int(points.size() - 1);
    // The first point at or after the position; there is one, since the last is not before it.
    const auto at = std::lower_bound(
        points.cbegin(), points.cend(), position,
        [](const ScatterPoint &point, double wanted) { return point.position < wanted; });
    if (at == points.cend())
        return -1;
    const int index = int(at - points.cbegin());
    if (at->position == position || index == 0)
        return index;
    const double previous = points[index - 1].position;
    // With points at 10 and 20, position 14 picks the one at 10. An exact tie such as 15 goes to
    // the later point.
    return (at->position - position) > (position - previous) ? index - 1 : index;
}

// The values at a cursor's point by channel id, empty for an index outside the list, including the
// -1 of `nearestPointIndex`. Without colour data `z` repeats X and is left out. A channel used on
// two axes gets a single entry.
QMap<TorvakId::Raw, double> ScatterPlot::cursorPointValues(const QList<ScatterPoint> &points,
                                                           int index, bool hasZ) const
{
    QMap<TorvakId::Raw, double> values;
    if (index < 0 || index >= points.size())
        return values;
    const ScatterPoint &point = points[index];
    values.insert(m_xId, point.x);
    values.insert(m_yId, point.y);
    if (hasZ)
        values.insert(m_zId, point.z);
    return values;
}

// Has to run before QML that imports this module is loaded, or the type is unknown there. The
// metatype name lets queued connections carry a `ScatterPoint`.
void registerScatterPlotTypes()
{
    qmlRegisterType<ScatterPlot>("Torvak", 1, 0, "ScatterPlotCpp");
    qRegisterMetaType<ScatterPoint>("ScatterPoint");
}
