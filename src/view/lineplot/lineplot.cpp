/*
 * Works out the value ranges and the layout of a line plot and hands them on through properties
 * and signals. Changes take up to two steps: updateChannelStatistics finds a range for each
 * configured channel, then refresh combines the y range, the visible x span and the item's size
 * into a layout. The order matters, since the layout reads the ranges and the reference channel
 * that the first step leaves behind. Both steps draw on m_presenter, which is null until a
 * suitable data source is set.
 */
#include "lineplot/lineplot.h"

#include "lineplot/lineplotaxes.h"
#include "lineplot/lineplotcursorpane.h"
#include "lineplot/lineplotevents.h"
#include "lineplot/lineplotinputhandler.h"
#include "lineplot/lineplotlines.h"
#include "lineplot/lineplotsupport.h"
#include "logs/logsdatapresenter.h"
#include "plot/plotlayout.h"
#include "plot/racemilestonestrip.h"

#include <QQmlEngine>

using LinePlotDrawing::ChannelStatistics;

LinePlot::LinePlot(QQuickItem *parent)
    : QQuickPaintedItem(parent), m_axisFont(QStringLiteral("B612")),
      m_legendFont(QStringLiteral("B612"))
{
    m_gridlineDensity = 1.0;
    setRenderTarget(QQuickPaintedItem::FramebufferObject);

    connect(this, &LinePlot::dataSourceChanged, this, &LinePlot::connectDataSource);
    connect(this, &LinePlot::channelSettingsChanged, this, [this] {
        updateChannelStatistics();
        // Without a presenter there is nothing to lay out yet; connectDataSource refreshes once
        // one arrives.
        if (m_presenter)
            refresh();
    });
    connect(this, &LinePlot::defaultChannelColorsChanged, this, [this] {
        updateChannelStatistics();
        refresh();
    });
    connect(this, &QQuickItem::widthChanged, this, &LinePlot::refresh);
    connect(this, &QQuickItem::heightChanged, this, &LinePlot::refresh);
    // The braces deduce one element type, so only signals with the same signature can join this
    // list; one with other parameters needs its own connect.
    for (auto signal :
         {&LinePlot::showXAxisChanged, &LinePlot::showYAxisChanged,
          &LinePlot::responsiveShowXAxisChanged, &LinePlot::responsiveShowYAxisChanged,
          &LinePlot::showRaceMilestonesChanged, &LinePlot::showCornersAndStraightsChanged})
        connect(this, signal, this, &LinePlot::refresh);
    connect(this, &LinePlot::gridlineDensityChanged, this, &LinePlot::refresh);
    // Events alone are data to lay the pane out for.
    connect(this, &LinePlot::drawnEventIdsChanged, this, &LinePlot::refresh);
}

LinePlot::~LinePlot() = default;

// QQuickPaintedItem declares this pure virtual, so it has to exist although nothing is drawn here.
void LinePlot::paint(QPainter *) {}

void LinePlot::connectDataSource()
{
    // Cuts every connection from the former presenter to this item, so a replaced source triggers
    // no more refreshes and one set again is not connected twice.
    if (m_presenter)
        disconnect(m_presenter, nullptr, this, nullptr);
    // Null for no source as well as for one of another type; hasData is false from then on.
    m_presenter = qobject_cast<LogsDataPresenter *>(m_dataSource);
    if (!m_presenter)
        return;
    // Settings bound before the data source found no presenter to take ranges from.
    updateChannelStatistics();
    // The presenter names the file it shows by the reference log's name.
    connect(m_presenter, &LogsDataPresenter::referenceFileNameChanged, this,
            &LinePlot::onOpenFileChanged);
    // A cursor move affects only the milestone elements, so it skips the full layout.
    connect(m_presenter, &LogsDataPresenter::cursorPositionChanged, this,
            &LinePlot::updateMilestoneElements);
    connect(m_presenter, &LogsDataPresenter::visibleAreaChanged, this, &LinePlot::refresh);
    connect(m_presenter, &LogsDataPresenter::channelPropertiesChanged, this, &LinePlot::refresh);
    connect(m_presenter, &LogsDataPresenter::raceMilestonesChanged, this, &LinePlot::refresh);
    connect(m_presenter, &LogsDataPresenter::sectorGroupsChanged, this, &LinePlot::refresh);
    connect(m_presenter, &LogsDataPresenter::previewBarsChanged, this, [this] {
        updateChannelStatistics();
        refresh();
    });
    refresh();
}

void LinePlot::onOpenFileChanged()
{
    // Must precede refresh, which only reads the ranges: the new log would otherwise be laid out
    // with those of the former one.
    updateChannelStatistics();
    m_presenter->moveCursor(qQNaN());
    refresh();
}

bool LinePlot::hasData() const
{
    // A true result also guarantees a presenter, which updateDrawingInformation relies on after
    // its first check.
    return m_presenter &&
           (!m_presenter->lapsBarsChannelIds().isEmpty() || !m_drawnEventIds.isEmpty());
}

void LinePlot::refresh()
{
    updateDrawingInformation();
}

void LinePlot::updateDrawingInformation()
{
    if (!hasData()) {
        set_plotDrawArea(QRect(0, 0, int(width()), int(height())));
        return;
    }
    // QFont accepts only pixel sizes above zero, so an unset or negative size becomes 12.
    m_axisFont.setPixelSize(m_axisLabelFontSizePx > 0 ? m_axisLabelFontSizePx : 12);
    m_legendFont.setPixelSize(m_legendFontSizePx > 0 ? m_legendFontSizePx : 12);

    // With no channel configured, as when only events are drawn, the overrides 0 to 1 go into the
    // check below.
    PlotChannelSettings first;
    first.minOverride = 0.0;
    first.maxOverride = 1.0;
    if (!m_channelSettings.isEmpty())
        first = m_channelSettings.first();
    // An inverted or empty override would lay out an axis without ticks and draw the lines
    // upside down: it counts only as the statistics count it, with min below max.
    if (first.fixedRangeApplies()) {
        m_yMin = first.minOverride;
        m_yMax = first.maxOverride;
    } else {
        // Indexing adds a default entry when the reference channel has no statistics, so the
        // reference is valid even after they were cleared.
        const ChannelStatistics &range = m_channelStatistics[TorvakId(m_referenceChannel)];
        m_yMin = range.min;
        m_yMax = range.max;
    }

    LinePlotDrawing::PlotDrawingInformation information =
        LinePlotDrawing::makePlotDrawingInformation(
            m_presenter->navigationLeftX(), m_presenter->navigationRightX(),
            m_presenter->xAxisScaleFactor(), m_yMin, m_yMax, QSizeF(width(), height()), m_axisFont,
            m_legendFont, false, false, false, {}, {}, m_showRaceMilestones,
            m_presenter->sectorGroups(), m_presenter->raceMilestones(), false,
            m_presenter->cursorPosition(), -1, m_showCornersAndStraights, m_responsiveShowXAxis,
            m_responsiveShowYAxis, m_gridlineDensity);

    // Only a layout that moved is handed on: every layer repaints on it.
    if (!LinePlotSupport::sameDrawingInformation(information, m_plotDrawingInformation)) {
        m_plotDrawingInformation = information;
        Q_EMIT plotDrawingInformationChanged(m_plotDrawingInformation);
    }
    set_plotDrawArea(information.plotArea);
    // The inverse of the layout's scale: at 4 pixels per unit, one pixel covers 0.25 units.
    m_presenter->reportXValuePerPixel(1.0 / information.xPixelsPerUnit);
    m_presenter->reportPlotDataAreaWidth(double(information.plotArea.width()));
    m_dataAreaScreenXMin = information.plotArea.x();
    m_dataAreaScreenXMax = information.plotArea.x() + information.plotArea.width();
    set_raceMilestoneDrawArea(information.raceMilestoneArea.area);
    set_milestoneUIElements(information.raceMilestoneArea.elements);
}

void LinePlot::updateChannelStatistics()
{
    m_channelStatistics.clear();
    if (m_channelSettings.isEmpty() || !m_presenter) {
        set_referenceChannel(0);
        set_configuredChannelColors({});
        return;
    }
    // Set before the loop, whose branches compare each channel with it.
    set_referenceChannel(m_channelSettings.first().channelID.raw());
    const ChannelIdToProperties properties = m_presenter->channelProperties();
    ColorList colours;
    IntList decimals;
    // The reference channel comes first, so its range is stored before another channel asks for
    // it. If it has bars and a fixed range of 0 to 300, a second channel that scales to the
    // reference axis and has no fixed range of its own also gets 0 to 300.
    for (qsizetype i = 0; i < m_channelSettings.size(); ++i) {
        const PlotChannelSettings &setting = m_channelSettings.at(i);
        const TorvakId h = setting.channelID;
        const QMap<LapIdentifier, Bars> bars = m_presenter->previewBars(h);
        ChannelStatistics range;
        // This case wins over a fixed range in the statistics, but updateDrawingInformation checks
        // the override first, so the y axis still follows it. Other channels without bars go on to
        // the cases below.
        if (bars.isEmpty() && h.raw() == m_referenceChannel) {
            const auto entry = properties.constFind(h);
            range = entry == properties.cend()
                        ? ChannelStatistics{0, 0}
                        : ChannelStatistics{entry->displayMin(), entry->displayMax()};
        } else if (setting.fixedRangeApplies()) {
            range = {setting.minOverride, setting.maxOverride};
        } else if (setting.scalingMode == PlotChannelSettings::ScaleToReferenceAxis &&
                   h.raw() != m_referenceChannel) {
            // The reference channel is that axis: following itself would leave it without a
            // range, an axis without ticks and no line, so it fits its own data instead.
            range = m_channelStatistics[TorvakId(m_referenceChannel)];
        } else if (setting.scalingMode == PlotChannelSettings::ScaleFromDatabaseMinMax) {
            const ChannelProperties entry = properties.value(h);
            range = {entry.displayMin(), entry.displayMax()};
        } else {
            // Fits the channel's own preview bars; a channel other than the reference may arrive
            // here with none.
            range = LinePlotSupport::previewBarsRange(bars);
        }
        // Ranges are keyed by channel, so a channel configured twice keeps the later one, while
        // colours and decimals hold one entry per setting, in the order of the settings.
        m_channelStatistics.insert(h, range);
        colours.append(LinePlotSupport::channelColour(int(i), h, m_channelSettings,
                                                      m_defaultChannelColors, m_presenter));
        decimals.append(m_presenter->getDecimalPlacesForChannelID(h.raw()));
    }
    set_configuredChannelColors(colours);
    set_configuredChannelDecimalPlaces(decimals);
    Q_EMIT channelStatisticsChanged(m_channelStatistics);
}

// Recomputes the elements against the last layout and does not emit plotDrawingInformationChanged,
// so the layers need not repaint for each cursor move.
void LinePlot::updateMilestoneElements()
{
    const QList<LinePlotDrawing::RaceMilestonUIElement> elements =
        LinePlotDrawing::makeRaceMilestoneElements(
            m_plotDrawingInformation, m_presenter->sectorGroups(), m_presenter->raceMilestones(),
            m_presenter->cursorPosition(), -1, m_showRaceMilestones);
    // Kept in the stored layout too, because raceMilestoneSelect passes that layout on to find
    // what was clicked.
    m_plotDrawingInformation.raceMilestoneArea.elements = elements;
    set_milestoneUIElements(elements);
}

void LinePlot::raceMilestoneSelect(int mouseX, int mouseY)
{
    LinePlotSupport::selectRaceMilestone(m_presenter, m_plotDrawingInformation, mouseX, mouseY);
}

// Call before loading QML that uses these types. The strings are the names QML knows them by, so
// changing one breaks the QML that uses it, whereas a C++ class can be renamed freely.
void registerLinePlotTypes()
{
    registerPlotDrawingTypes();
    qmlRegisterType<LinePlot>("Torvak", 1, 0, "LinePlotCpp");
    qmlRegisterType<LinePlotLines>("Torvak", 1, 0, "LinePlotLinesCpp");
    qmlRegisterType<LinePlotAxes>("Torvak", 1, 0, "LinePlotAxesCpp");
    qmlRegisterType<LinePlotCursorPane>("Torvak", 1, 0, "LinePlotCursorPaneCpp");
    qmlRegisterType<LinePlotEvents>("Torvak", 1, 0, "LinePlotEvents");
    qmlRegisterType<LinePlotInputHandler>("Torvak", 1, 0, "LinePlotInputHandlerCpp");
}
