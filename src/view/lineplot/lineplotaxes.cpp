/*
 * Paints the pane's y and x axes from a layout that is handed in through
 * set_plotDrawingInformation. A change of layout or of reference channel schedules a repaint, and
 * a new data source is wired up in connectDataSource. The titles are read at paint time: the y
 * title from the presenter's channel properties, the x title from the presenter itself.
 */
#include "lineplot/lineplotaxes.h"

#include "lineplot/lineplotsupport.h"
#include "logs/logsdatapresenter.h"
#include "plot/plotaxis.h"

LinePlotAxes::LinePlotAxes(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setRenderTarget(QQuickPaintedItem::FramebufferObject);
    connect(this, &LinePlotAxes::dataSourceChanged, this, &LinePlotAxes::connectDataSource);
    connect(this, &LinePlotAxes::plotDrawingInformationChanged, this, [this] { update(); });
    connect(this, &LinePlotAxes::referenceChannelChanged, this, [this] { update(); });
}

LinePlotAxes::~LinePlotAxes() = default;

bool LinePlotAxes::set_plotDrawingInformation(
    const LinePlotDrawing::PlotDrawingInformation &information)
{
    return LinePlotSupport::setDrawingInformation(this, m_plotDrawingInformation, information);
}

void LinePlotAxes::connectDataSource()
{
    LinePlotSupport::connectDataSource(this, m_presenter, m_dataSource, [this] {
        // Bars of the other sections leave the axes as they are; only section 0, the reference
        // lap, or -1 repaints them.
        connect(m_presenter, &LogsDataPresenter::normalFidelityBarsChanged, this, [this](int id) {
            if (id == 0 || id == -1)
                update();
        });
    });
}

// A missing presenter and a channel the map lacks both end in default-constructed properties, so
// the title is built without a failure in either case.
QString LinePlotAxes::yAxisTitle() const
{
    const ChannelProperties properties =
        m_presenter ? m_presenter->channelProperties().value(TorvakId(m_referenceChannel))
                    : ChannelProperties();
    return QStringLiteral("%1 (%2)").arg(properties.name(), properties.units());
}

void LinePlotAxes::paint(QPainter *painter)
{
    // Without a presenter there is no x-axis title and no channel to name: nothing to draw.
    if (!m_presenter)
        return;
    const LinePlotDrawing::PlotDrawingInformation &information = m_plotDrawingInformation;
    LinePlotDrawing::drawAxis(painter, information.yAxis.area, information.yAxis, true, true, true,
                              yAxisTitle(), information, m_foregroundColor);
    LinePlotDrawing::drawAxis(painter, information.xAxis.area, information.xAxis, false, true, true,
                              m_presenter->xAxisTitle(), information, m_foregroundColor);
}
