#pragma once

#include "lineplot/lineplot.h"
#include "logs/logsdatapresenter.h"

// The item under a line-plot pane's gesture machine (LinePlotInputHandler.qml): it converts
// between mouse pixels and data x on the pane's layout, gives the centre of the presenter's
// window, and selects race milestones. It has no size and paints nothing; the line plot feeds
// the wrapper every mouse and Ctrl-key event.
class LinePlotInputHandler : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(
        LinePlotDrawing::PlotDrawingInformation plotDrawingInformation READ plotDrawingInformation
            WRITE set_plotDrawingInformation NOTIFY plotDrawingInformationChanged)
    TV_PROPERTY(LogsDataPresenter *, logsDataPresenter)

public:
    explicit LinePlotInputHandler(QQuickItem *parent = nullptr);
    ~LinePlotInputHandler() override;

    void paint(QPainter *painter) override;

    LinePlotDrawing::PlotDrawingInformation plotDrawingInformation() const
    {
        return m_plotDrawingInformation;
    }

    // The data x under pixel `mouseX`, pinned to the window's ends outside the data area.
    Q_INVOKABLE double mouseXToDataX(int mouseX) const;
    // The data distance that `mouseX` pixels span; negative for a negative distance.
    Q_INVOKABLE double mouseDistanceToDataDistance(int mouseX) const;
    // The centre of the presenter's window as it is now, not as the last layout saw it.
    Q_INVOKABLE double currentCentreDataX() const;
    // Shows the span of every milestone box holding the point and puts the cursor at its start.
    Q_INVOKABLE void raceMilestoneSelect(int mouseX, int mouseY);

public Q_SLOTS:
    bool set_plotDrawingInformation(const LinePlotDrawing::PlotDrawingInformation &information);

Q_SIGNALS:
    void plotDrawingInformationChanged(const LinePlotDrawing::PlotDrawingInformation &information);

private:
    LinePlotDrawing::PlotDrawingInformation m_plotDrawingInformation;
};
