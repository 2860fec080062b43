/*
 * Paints the plotted channels' lines for one section, fetching the bars from the presenter on each
 * paint. The layout and the y ranges are handed in through setters, and a change in either
 * schedules a repaint. hasLines tells whether there is anything to draw from at all, and both
 * paint and updateHasContent check it before they touch the presenter. hasContent is narrower, as
 * it asks about this layer's own section.
 */
#include "lineplot/lineplotlines.h"

#include "lineplot/lineplotsupport.h"
#include "logs/logsdatapresenter.h"
#include "plot/channeldrawing.h"

LinePlotLines::LinePlotLines(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setRenderTarget(QQuickPaintedItem::FramebufferObject);
    connect(this, &LinePlotLines::dataSourceChanged, this, &LinePlotLines::connectDataSource);
    connect(this, &LinePlotLines::plotDrawingInformationChanged, this, [this] { update(); });
    // The settings decide both whether there are lines and which channels are searched for bars,
    // so both derived properties are refreshed before the repaint.
    connect(this, &LinePlotLines::channelSettingsChanged, this, [this] {
        updateEmptyDrawArea();
        updateHasContent();
        update();
    });
    connect(this, &LinePlotLines::overlayIDChanged, this, [this] {
        updateHasContent();
        update();
    });
    connect(this, &LinePlotLines::defaultChannelColorsChanged, this, [this] { update(); });
    // The empty layer's area follows the item's size; worked out here, not in paint, which
    // runs on the render thread.
    connect(this, &QQuickItem::widthChanged, this, &LinePlotLines::updateEmptyDrawArea);
    connect(this, &QQuickItem::heightChanged, this, &LinePlotLines::updateEmptyDrawArea);
}

LinePlotLines::~LinePlotLines() = default;

bool LinePlotLines::set_channelStatistics(const ChannelIDToStatistics &channelStatistics)
{
    LinePlotSupport::assertGuiThread(this);
    // The container sends its statistics on every recomputation; a range that really moved
    // must show, as the layout no longer repaints every layer on every refresh.
    const bool moved = !LinePlotSupport::sameStatistics(channelStatistics, m_channelStatistics);
    m_channelStatistics = channelStatistics;
    Q_EMIT channelStatisticsChanged(m_channelStatistics);
    if (moved)
        update();
    return true;
}

bool LinePlotLines::set_plotDrawingInformation(
    const LinePlotDrawing::PlotDrawingInformation &information)
{
    return LinePlotSupport::setDrawingInformation(this, m_plotDrawingInformation, information);
}

void LinePlotLines::connectDataSource()
{
    LinePlotSupport::connectDataSource(this, m_presenter, m_dataSource, [this] {
        connect(m_presenter, &LogsDataPresenter::normalFidelityBarsChanged, this, [this](int id) {
            // Another section's bars may have been the channels' first or last.
            updateEmptyDrawArea();
            updateHasContent();
            // Bars of another section can change the derived properties above but not this layer's
            // lines, so only its own id or -1 repaints.
            if (id == m_overlayID || id == -1)
                update();
        });
        // A lap may move to another section with the bars it has.
        connect(m_presenter, &LogsDataPresenter::selectedLapMarkersChanged, this, [this] {
            updateHasContent();
            if (m_hasContent)
                update();
        });
    });
    // Repeated outside the callback so that both properties are also worked out when the source
    // itself changes.
    updateEmptyDrawArea();
    updateHasContent();
}

// One plotted channel with bars in this section is enough, and a hidden one counts too, since
// paint draws hidden channels as well.
void LinePlotLines::updateHasContent()
{
    bool bars = false;
    if (hasLines()) {
        for (const PlotChannelSettings &s : std::as_const(m_channelSettings))
            bars = bars || !m_presenter->lapBarsForSection(s.channelID, m_overlayID).isEmpty();
    }
    set_hasContent(bars);
}

// The channel ids asked for here are not tied to this layer's section, so this can be true while
// the section itself has no bars. drawChannel therefore checks again for each channel.
bool LinePlotLines::hasLines() const
{
    return m_presenter && !m_channelSettings.isEmpty() &&
           !m_presenter->lapsBarsChannelIds().isEmpty();
}

// Writes the area only while there are no lines; once there are some, the last value stays.
void LinePlotLines::updateEmptyDrawArea()
{
    if (!hasLines())
        set_plotDrawArea(QRect(5, 5, int(width()), int(height())));
}

void LinePlotLines::paint(QPainter *painter)
{
    if (!hasLines())
        return;
    // Earlier settings end on top within a pass; highlighted channels over plain over hidden.
    for (qsizetype i = m_channelSettings.size() - 1; i >= 0; --i) {
        if (m_channelSettings.at(i).hidden)
            drawChannel(painter, int(i));
    }
    for (qsizetype i = m_channelSettings.size() - 1; i >= 0; --i) {
        const PlotChannelSettings &s = m_channelSettings.at(i);
        if (!s.hidden && !s.highlighted)
            drawChannel(painter, int(i));
    }
    for (qsizetype i = m_channelSettings.size() - 1; i >= 0; --i) {
        if (m_channelSettings.at(i).highlighted)
            drawChannel(painter, int(i));
    }
}

// Without default colours every layer is opaque black, even an overlay. Section 0 never takes an
// overlay colour: id 1 reads entry 1 of the list, and an id past its end falls back to the
// channel's own colour.
QColor LinePlotLines::layerColour(int index, TorvakId channel) const
{
    if (m_defaultChannelColors.isEmpty())
        return QColor(0, 0, 0, 255);
    if (m_overlayID > 0 && m_overlayID < m_overlayColors.size())
        return m_overlayColors.at(m_overlayID);
    return LinePlotSupport::channelColour(index, channel, m_channelSettings, m_defaultChannelColors,
                                          m_presenter);
}

// Callers must have checked hasLines, because the presenter is used here without a test.
void LinePlotLines::drawChannel(QPainter *painter, int index) const
{
    const PlotChannelSettings &setting = m_channelSettings.at(index);
    const TorvakId h = setting.channelID;
    const Bars bars = m_presenter->lapBarsForSection(h, m_overlayID);
    if (bars.isEmpty())
        return;
    const ChannelIdToProperties &properties = m_presenter->channelProperties();
    const auto entry = properties.constFind(h);
    // Stepped drawing needs properties that say the channel is not interpolated; a channel without
    // an entry is drawn unstepped.
    const bool stepped = entry != properties.cend() && !entry->interpolate();
    // A channel without statistics gets a default-constructed range and is still passed on for
    // drawing.
    const LinePlotDrawing::ChannelStatistics range =
        m_channelStatistics.value(h, LinePlotDrawing::ChannelStatistics{});
    LinePlotDrawing::drawChannelLine(painter, bars, range, setting, m_plotDrawingInformation,
                                     layerColour(index, h), stepped);
}
