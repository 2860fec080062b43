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
    LinePlotSupport::assertGuiThread(this);
    if (LinePlotSupport::sameDrawingInformation(information, m_plotDrawingInformation))
        return false;
    m_plotDrawingInformation = information;
    Q_EMIT plotDrawingInformationChanged(m_plotDrawingInformation);
    return true;
}

void LinePlotAxes::connectDataSource()
{
    if (m_presenter)
        disconnect(m_presenter, nullptr, this, nullptr);
    m_presenter = qobject_cast<LogsDataPresenter *>(m_dataSource);
    if (!m_presenter)
        return;
    connect(m_presenter, &LogsDataPresenter::normalFidelityBarsChanged, this, [this](int id) {
        if (id == 0 || id == -1)
            update();
    });
    update();
}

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
