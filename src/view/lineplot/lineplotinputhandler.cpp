/*
 * Converts mouse positions and distances into data x using the pane's layout, and passes milestone
 * clicks on with that same layout. The layout must therefore be set before the conversions mean
 * anything. The window's centre comes from the presenter instead.
 */
#include "lineplot/lineplotinputhandler.h"

#include "lineplot/lineplotsupport.h"

LinePlotInputHandler::LinePlotInputHandler(QQuickItem *parent) : QQuickPaintedItem(parent) {}

LinePlotInputHandler::~LinePlotInputHandler() = default;

void LinePlotInputHandler::paint(QPainter *) {}

bool LinePlotInputHandler::set_plotDrawingInformation(
    const LinePlotDrawing::PlotDrawingInformation &information)
{
    // An unchanged layout is dropped without a signal. A changed one is stored before the signal
    // goes out, so receivers that read the property already see it.
    if (LinePlotSupport::sameDrawingInformation(information, m_plotDrawingInformation))
        return false;
    m_plotDrawingInformation = information;
    Q_EMIT plotDrawingInformationChanged(m_plotDrawingInformation);
    return true;
}

double LinePlotInputHandler::mouseXToDataX(int mouseX) const
{
    return LinePlotDrawing::pixelToX(mouseX, m_plotDrawingInformation);
}

double LinePlotInputHandler::mouseDistanceToDataDistance(int mouseX) const
{
    return LinePlotDrawing::pixelDistanceToX(mouseX, m_plotDrawingInformation);
}

double LinePlotInputHandler::currentCentreDataX() const
{
    // NaN marks the absence of a presenter. Otherwise the result is the midpoint: ends at 40 and
    // 100 give 70.
    if (!m_logsDataPresenter)
        return qQNaN();
    return (m_logsDataPresenter->navigationLeftX() + m_logsDataPresenter->navigationRightX()) * 0.5;
}

void LinePlotInputHandler::raceMilestoneSelect(int mouseX, int mouseY)
{
    LinePlotSupport::selectRaceMilestone(m_logsDataPresenter, m_plotDrawingInformation, mouseX,
                                         mouseY);
}
