/*
 * Paints what moves over the plot: the cursors or the x-zoom band, then the race-milestone strip.
 * Changes of layout, settings, zoom ends and presenter state only schedule a repaint, and paint
 * reads the presenter afresh each time. The legend's channel count is kept apart from painting, in
 * updateChannelQty. Both paths depend on showsChannels, so the count and the picture follow the
 * same condition.
 */
#include "lineplot/lineplotcursorpane.h"

#include "lineplot/lineplotsupport.h"
#include "logs/logsdatapresenter.h"
#include "plot/channeldrawing.h"
#include "plot/racemilestonestrip.h"

#include <QPainter>

#include <algorithm>

LinePlotCursorPane::LinePlotCursorPane(QQuickItem *parent)
    : QQuickPaintedItem(parent), m_milestoneFont(QStringLiteral("B612"))
{
    // A negative first x means that no zoom is being dragged; paint then draws the cursors instead
    // of the band. Both members are set before the connections below exist, so no repaint hangs on
    // them.
    m_xZoomFirstX = -1;
    m_xZoomSecondX = -1;
    setRenderTarget(QQuickPaintedItem::FramebufferObject);
    setAntialiasing(true);
    update();
    auto repaint = [this] {
        update();
    };
    connect(this, &LinePlotCursorPane::dataSourceChanged, this,
            &LinePlotCursorPane::connectDataSource);
    connect(this, &LinePlotCursorPane::milestoneUIElementsChanged, this, repaint);
    connect(this, &LinePlotCursorPane::channelSettingsChanged, this, repaint);
    connect(this, &LinePlotCursorPane::xZoomFirstXChanged, this, repaint);
    connect(this, &LinePlotCursorPane::xZoomSecondXChanged, this, repaint);
    connect(this, &LinePlotCursorPane::plotDrawingInformationChanged, this, repaint);
    // The channel count is GUI-thread state that QML reads; it follows what paint would show,
    // and is worked out here because paint runs on the render thread.
    connect(this, &LinePlotCursorPane::channelSettingsChanged, this,
            &LinePlotCursorPane::updateChannelQty);
    connect(this, &LinePlotCursorPane::configuredChannelColorsChanged, this,
            &LinePlotCursorPane::updateChannelQty);
}

LinePlotCursorPane::~LinePlotCursorPane() = default;

bool LinePlotCursorPane::set_plotDrawingInformation(
    const LinePlotDrawing::PlotDrawingInformation &information)
{
    return LinePlotSupport::setDrawingInformation(this, m_plotDrawingInformation, information);
}

void LinePlotCursorPane::connectDataSource()
{
    LinePlotSupport::connectDataSource(this, m_presenter, m_dataSource, [this] {
        auto repaint = [this] {
            update();
        };
        connect(m_presenter, &LogsDataPresenter::referenceFileNameChanged, this, [this] {
            // Has the model re-apply the last cursor to the newly shown log without moving it.
            m_presenter->moveCursor(qQNaN());
            update();
        });
        connect(m_presenter, &LogsDataPresenter::dualCursorModeChanged, this, repaint);
        connect(m_presenter, &LogsDataPresenter::noDistanceDataChanged, this, repaint);
        connect(m_presenter, &LogsDataPresenter::cursorPositionChanged, this, repaint);
        connect(m_presenter, &LogsDataPresenter::cursorMeasurementsChanged, this, repaint);
        connect(m_presenter, &LogsDataPresenter::selectedLapMarkersChanged, this, repaint);
        connect(m_presenter, &LogsDataPresenter::visibleAreaChanged, this, repaint);
        connect(m_presenter, &LogsDataPresenter::raceMilestonesChanged, this, repaint);
        connect(m_presenter, &LogsDataPresenter::sectorGroupsChanged, this, repaint);
    });
    // Stands outside the callback so that the count is looked at after every change of source,
    // whatever the callback connected.
    updateChannelQty();
}

// Paint relies on this for its presenter pointer: once it returns true, m_presenter can be
// dereferenced.
bool LinePlotCursorPane::showsChannels() const
{
    return m_presenter && !m_configuredChannelColors.isEmpty();
}

// While nothing is shown the count keeps its last value; it is not set back to 0.
void LinePlotCursorPane::updateChannelQty()
{
    if (showsChannels())
        set_axisLegendChannelQty(int(m_channelSettings.size()));
}

// QFont accepts only pixel sizes above zero, so an unset or negative legend size falls back to 12.
int LinePlotCursorPane::milestoneFontPixelSize() const
{
    return m_legendFontSizePx > 0 ? m_legendFontSizePx : 12;
}

void LinePlotCursorPane::paint(QPainter *painter)
{
    if (!showsChannels())
        return;
    // The size goes into a copy, since paint runs on the render thread and should leave the item's
    // own font alone.
    QFont font = m_milestoneFont;
    font.setPixelSize(milestoneFontPixelSize());
    if (m_xZoomFirstX < 0) {
        LinePlotDrawing::drawCursors(painter, m_presenter, m_plotDataArea, m_cursorColor,
                                     m_presenter->dualCursorMode() ? 1 : -1);
    } else {
        // The foreground colour at 30 % opacity lets the plot show through the band. The drag may
        // run either way, so the ends are sorted: a first x of 300 and a second of 120 give a band
        // from 120 to 300.
        QColor band = m_foregroundColor;
        band.setAlphaF(0.3f);
        LinePlotDrawing::drawCursorBand(painter, m_presenter, m_plotDataArea, band,
                                        std::min(m_xZoomFirstX, m_xZoomSecondX),
                                        std::max(m_xZoomFirstX, m_xZoomSecondX));
    }
    // Drawn last, so the strip lies over the cursors and the band where they meet.
    LinePlotDrawing::drawRaceMilestones(
        painter, m_milestoneUIElements, font, m_raceMilestoneNormalRectangleColor,
        m_raceMilestoneHighlightRectangleColor, m_raceMilestoneNormalTextColor,
        m_raceMilestoneHighlightTextColor);
}

TorvakId::Raw LinePlotCursorPane::getLegendItemIDAtMousePosition(int mouseX, int mouseY) const
{
    for (auto it = m_legendItemRects.cbegin(); it != m_legendItemRects.cend(); ++it) {
        if (it->contains(QPoint(mouseX, mouseY)))
            return it.key();
    }
    return 0;
}
