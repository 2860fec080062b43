/*
 * Draws a strip with one channel of up to three sections over the data's full x range, and
 * converts between its pixels and x values. Presenter signals go either to refresh, which works
 * out the y range first, or straight to repaint. Both end in updateFrame, which lays the plot out,
 * stores what is to be drawn and then moves the selection bar by the new layout. paint only reads
 * these stored results, and the conversions use the same layout.
 */
#include "preview/previewplot.h"

#include "logs/logsdatapresenter.h"
#include "plot/channeldrawing.h"
#include "plot/pixelmath.h"
#include "plot/plotaxis.h"
#include "plot/plotlayout.h"
#include "plot/racemilestonestrip.h"

#include <QPainter>
#include <QPen>
#include <QQmlEngine>
#include <QTextOption>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr int sectionCount = 3;

// QFont takes only pixel sizes above zero, so 0 or a negative size becomes 12.
int fontPixelSize(int requested)
{
    return requested < 1 ? 12 : requested;
}

} // namespace

PreviewPlot::PreviewPlot(QQuickItem *parent)
    : QQuickPaintedItem(parent), m_axisFont(QStringLiteral("B612")),
      m_channelNameFont(QStringLiteral("B612"))
{
    setRenderTarget(QQuickPaintedItem::FramebufferObject);
    setAntialiasing(true);

    for (auto signal : {&PreviewPlot::backgroundColorChanged, &PreviewPlot::foregroundColorChanged,
                        &PreviewPlot::cursorColorChanged, &PreviewPlot::borderColorChanged})
        connect(this, signal, this, &PreviewPlot::repaint);
    // Another channel has other points, so the y range has to be worked out again before the
    // layout that scales by it.
    connect(this, &PreviewPlot::channelIdChanged, this, &PreviewPlot::refresh);
    connect(this, &PreviewPlot::showLapsChanged, this, &PreviewPlot::refresh);
    connect(this, &PreviewPlot::dataSourceChanged, this, &PreviewPlot::connectDataSource);
    // Made once here rather than with every new data source, so that the sync runs once per
    // change however often the source changed.
    connect(this, &PreviewPlot::selectionBeingAdjustedChanged, this, [this] {
        // Both return early while the flag is set, so it is the end of a drag that takes effect
        // here: the bar goes to the window the presenter then has.
        syncSelectionBarX();
        syncSelectionBarWidth();
    });
    // The layout follows the item's size; paint only draws what was laid out.
    connect(this, &QQuickItem::widthChanged, this, &PreviewPlot::repaint);
    connect(this, &QQuickItem::heightChanged, this, &PreviewPlot::repaint);
}

PreviewPlot::~PreviewPlot() = default;

void PreviewPlot::connectDataSource()
{
    // Without this, a presenter set aside but still alive would go on triggering refreshes, and
    // one set again later would be connected twice.
    if (m_presenter)
        disconnect(m_presenter, nullptr, this, nullptr);
    m_presenter = qobject_cast<LogsDataPresenter *>(m_dataSource);
    if (!m_presenter) {
        // Nothing of the previous presenter's data stays on screen.
        m_frame = Frame();
        update();
        return;
    }
    // The presenter names the file it shows by the reference log's name.
    connect(m_presenter, &LogsDataPresenter::referenceFileNameChanged, this, &PreviewPlot::refresh);
    connect(m_presenter, &LogsDataPresenter::previewBarsChanged, this, &PreviewPlot::refresh);
    connect(m_presenter, &LogsDataPresenter::visibleAreaChanged, this, &PreviewPlot::refresh);
    connect(m_presenter, &LogsDataPresenter::cursorPositionChanged, this, &PreviewPlot::refresh);
    // The laps drawn are those the sections show: a lap overlaid or taken away, or another
    // reference, comes with no new previews when the model has them already.
    connect(m_presenter, &LogsDataPresenter::selectedLapMarkersChanged, this,
            &PreviewPlot::refresh);
    // What the strip shows of these would otherwise wait for the next refresh: after an open
    // the strip stayed empty, or kept the laps and the label of the log before.
    connect(m_presenter, &LogsDataPresenter::logOpenChanged, this, &PreviewPlot::repaint);
    connect(m_presenter, &LogsDataPresenter::channelPropertiesChanged, this, &PreviewPlot::repaint);
    connect(m_presenter, &LogsDataPresenter::raceMilestonesChanged, this, &PreviewPlot::repaint);
    connect(m_presenter, &LogsDataPresenter::sectorGroupsChanged, this, &PreviewPlot::repaint);
    connect(m_presenter, &LogsDataPresenter::xAxisScaleFactorChanged, this, &PreviewPlot::repaint);
    connect(m_presenter, &LogsDataPresenter::navigationLeftXChanged, this,
            &PreviewPlot::syncSelectionBarX);
    connect(m_presenter, &LogsDataPresenter::navigationWidthXChanged, this,
            &PreviewPlot::syncSelectionBarWidth);
    // The signals tell only of later changes; what the new presenter holds already is taken over
    // here.
    refresh();
}

bool PreviewPlot::hasPreview() const
{
    return m_presenter && !m_presenter->previewChannelIds().isEmpty();
}

// The range must come before repaint, whose layout takes m_yMin and m_yMax. Without previews the
// old range stays, and updateFrame makes an empty frame.
void PreviewPlot::refresh()
{
    if (hasPreview())
        updateYRange();
    repaint();
}

// Needs a presenter; refresh calls it only after hasPreview. The limits start crossed and each
// displayed section can only widen them: laps spanning 10 to 40 and 5 to 30 give 5 to 40, so all
// lines share one scale.
void PreviewPlot::updateYRange()
{
    double min = DBL_MAX, max = -DBL_MAX;
    const QMap<LapIdentifier, Bars> laps = m_presenter->previewBars(TorvakId(m_channelId));
    for (int section = 0; section < sectionCount; ++section) {
        if (!m_presenter->sectionIsBeingDisplayed(section))
            continue;
        const auto [largest, smallest] =
            LinePlotDrawing::barsValueRange(laps.value(m_presenter->lapIdOfSection(section)));
        min = std::min(min, smallest);
        max = std::max(max, largest);
    }
    if (min > max) {
        // No displayed lap has a point: nothing to scale a line by.
        m_yMin = m_yMax = qQNaN();
        return;
    }
    // A constant channel would have a range of no height and draw nowhere.
    std::tie(m_yMin, m_yMax) = LinePlotDrawing::widenDegenerateRange(min, max);
}

void PreviewPlot::repaint()
{
    updateFrame();
    update();
}

void PreviewPlot::updateFrame()
{
    // Only the frame is emptied: m_information keeps the last layout, which the conversions go on
    // using.
    if (!m_presenter || !m_presenter->logOpen() || !hasPreview()) {
        m_frame = Frame();
        return;
    }
    const LogsDataPresenter &presenter = *m_presenter;
    m_axisFont.setPixelSize(fontPixelSize(m_axisLabelFontSizePx));
    m_channelNameFont.setPixelSize(fontPixelSize(m_channelNameFontSizePx));

    const double left = presenter.leftXBoundary();
    const double right = presenter.rightXBoundary();
    const double cursor = presenter.cursorPosition();
    m_information = LinePlotDrawing::makePlotDrawingInformation(
        left, right, presenter.xAxisScaleFactor(), m_yMin, m_yMax, QSizeF(width(), height()),
        m_axisFont, m_channelNameFont, true, true, false, {}, {}, m_showLaps,
        presenter.sectorGroups(), presenter.raceMilestones(), true, cursor, 1, false, true, true,
        1.0);
    const QRect &area = m_information.plotArea;

    Frame frame;
    frame.visible = true;
    // Leaves the item's first column and row free: an item 200 wide is filled from x 1 to 199.
    frame.background = QRect(1, 1, int(width() - 1), int(height() - 1));

    m_channelSettings.channelID = TorvakId(m_channelId);
    const QMap<LapIdentifier, Bars> laps = presenter.previewBars(TorvakId(m_channelId));
    const ChannelProperties properties = presenter.channelProperties().value(TorvakId(m_channelId));
    // Counted down so that section 0 is appended last and paint draws it over the others.
    for (int section = sectionCount - 1; section >= 0; --section) {
        if (!presenter.sectionIsBeingDisplayed(section))
            continue;
        SectionLine line;
        line.bars = laps.value(presenter.lapIdOfSection(section));
        // The colour list may be shorter than the number of sections; those past its end are grey.
        line.colour = section < m_overlayPreviewColors.size() ? m_overlayPreviewColors.at(section)
                                                              : QColor(QStringLiteral("#999999"));
        line.stepped = !properties.interpolate();
        frame.lines.append(line);
    }

    // Equal or unknown data ends leave the cursor nowhere: no line rather than a stray one.
    const double cursorX = area.width() / (right - left) * (cursor - left) + area.left();
    // With 500 pixels for x 0 to 100, a cursor at 25 lies 125 pixels right of the area's left
    // edge. Equal ends divide by zero, and the infinity or NaN that follows fails this test before
    // it could be turned into an int.
    frame.hasCursor = std::isfinite(cursorX);
    frame.cursorX = frame.hasCursor ? LinePlotDrawing::pixels::truncate(cursorX) : 0;

    // Name and units in one pass, so that a "%1" in a name stays as it is.
    frame.label = LinePlotDrawing::channelTitle(properties);
    const QSizeF size = LinePlotDrawing::textSize(m_channelNameFont, frame.label);
    // The last column and row inside the area; the label ends 3 pixels short of them. With the
    // last column at 499, a text 60 wide starts at 436.
    const double areaRight = area.x() + area.width() - 1;
    const double areaBottom = area.y() + area.height() - 1;
    frame.labelRect =
        QRectF(int(areaRight - size.width() - 3), int(areaBottom - (size.height() + 3)),
               int(size.width()), int(size.height()));
    m_frame = frame;

    // These come after m_information is replaced, since the bar's pixels are worked out from it;
    // done earlier, they would place the bar by the old layout.
    set_raceMilestoneDrawArea(m_information.raceMilestoneArea.area);
    syncSelectionBarX();
    syncSelectionBarWidth();
}

void PreviewPlot::syncSelectionBarX()
{
    // While the user drags the bar, the bar is where the pointer put it.
    if (!m_presenter || m_selectionBeingAdjusted)
        return;
    set_selectionBarX(dataXToMouseX(m_presenter->navigationLeftX()));
}

// Held back during a drag like syncSelectionBarX, so that a width the user is changing is not
// overwritten.
void PreviewPlot::syncSelectionBarWidth()
{
    if (!m_presenter || m_selectionBeingAdjusted)
        return;
    set_selectionBarWidth(dataDistanceToMouseDistance(m_presenter->navigationWidthX()));
}

// Draws back to front: background, axis, area edge, channel lines, lap boxes, cursor and name,
// each over what came before.
void PreviewPlot::paint(QPainter *painter)
{
    const Frame &frame = m_frame;
    if (!frame.visible)
        return;
    const LinePlotDrawing::PlotDrawingInformation &information = m_information;
    const QRect &area = information.plotArea;

    painter->setBrush(QBrush(m_backgroundColor));
    painter->setPen(QPen());
    painter->fillRect(frame.background, painter->brush());

    LinePlotDrawing::drawAxis(painter, information.xAxis.area, information.xAxis, false, true, true,
                              QString(), information, m_foregroundColor);

    // setAlpha replaces the colour's own alpha, so the edge is half transparent whatever the
    // foreground's alpha is.
    QColor edge = m_foregroundColor;
    edge.setAlpha(128);
    painter->setPen(edge);
    painter->drawLine(area.left(), area.y(), area.left(), area.y() + area.height());

    const LinePlotDrawing::ChannelStatistics range{m_yMin, m_yMax};
    for (const SectionLine &line : frame.lines)
        LinePlotDrawing::drawChannelLine(painter, line.bars, range, m_channelSettings, information,
                                         line.colour, line.stepped);

    LinePlotDrawing::drawRaceMilestones(
        painter, information.raceMilestoneArea.elements, m_axisFont,
        m_raceMilestoneNormalRectangleColor, m_raceMilestoneHighlightRectangleColor,
        m_raceMilestoneNormalTextColor, m_raceMilestoneHighlightTextColor);

    if (frame.hasCursor) {
        painter->setPen(m_cursorColor);
        painter->drawLine(frame.cursorX, area.y(), frame.cursorX, area.y() + area.height());
    }

    QColor text = m_foregroundColor;
    text.setAlphaF(0.5f);
    painter->setPen(text);
    painter->setFont(m_channelNameFont);
    painter->drawText(frame.labelRect, frame.label, QTextOption());
}

double PreviewPlot::dataXToMouseX(double dataX) const
{
    return LinePlotDrawing::xToPixel(dataX, m_information);
}

double PreviewPlot::dataDistanceToMouseDistance(double dataX) const
{
    return LinePlotDrawing::xDistanceToPixels(dataX, m_information);
}

// The pixel is whole, so x values come in steps of one pixel: 500 pixels over x 0 to 100 give
// steps of 0.2.
double PreviewPlot::mouseXToDataX(int mouseX) const
{
    return LinePlotDrawing::pixelToX(mouseX, m_information);
}

double PreviewPlot::mouseDistanceToDataDistance(int mouseX) const
{
    return LinePlotDrawing::pixelDistanceToX(mouseX, m_information);
}

double PreviewPlot::leftXBoundary() const
{
    return m_presenter ? m_presenter->leftXBoundary() : qQNaN();
}

double PreviewPlot::rightXBoundary() const
{
    return m_presenter ? m_presenter->rightXBoundary() : qQNaN();
}

// Tests the boxes of the last layout. A box of another type than a lap start is passed over even
// when it holds the point, and the search goes on; a point in no lap's box changes nothing.
void PreviewPlot::raceMilestoneSelect(int mouseX, int mouseY)
{
    if (!m_presenter)
        return;
    const QPoint point(mouseX, mouseY);
    for (const LinePlotDrawing::RaceMilestonUIElement &element :
         std::as_const(m_information.raceMilestoneArea.elements)) {
        if (element.rect.contains(point) && element.info.type == RaceMilestoneType::lapStart) {
            // The bar is not moved here: it follows through the sync methods when the presenter
            // reports its new window.
            m_presenter->setVisibleWindowLeftAndRight(element.info.startX, element.info.endX);
            return;
        }
    }
}

void registerPreviewPlotTypes()
{
    registerPlotDrawingTypes();
    qmlRegisterType<PreviewPlot>("Torvak", 1, 0, "PreviewPlotCpp");
}
