#pragma once

#include "lineplot/lineplot.h"

// The axes of a line-plot pane: the y axis titled with the reference channel's name and units,
// the x axis with the presenter's x-axis title, both as the pane's layout lays them out.
class LinePlotAxes : public QQuickPaintedItem
{
    Q_OBJECT
    TV_PROPERTY(QRect, plotDataArea)
    TV_PROPERTY(bool, showXAxis)
    TV_PROPERTY(bool, showYAxis)
    Q_PROPERTY(
        LinePlotDrawing::PlotDrawingInformation plotDrawingInformation READ plotDrawingInformation
            WRITE set_plotDrawingInformation NOTIFY plotDrawingInformationChanged)
    TV_PROPERTY(QObject *, dataSource)
    TV_PROPERTY(QColor, foregroundColor)
    TV_PROPERTY(TorvakId::Raw, referenceChannel)

public:
    explicit LinePlotAxes(QQuickItem *parent = nullptr);
    ~LinePlotAxes() override;

    void paint(QPainter *painter) override;

    LinePlotDrawing::PlotDrawingInformation plotDrawingInformation() const
    {
        return m_plotDrawingInformation;
    }
    // "name (units)" of the reference channel.
    QString yAxisTitle() const;

public Q_SLOTS:
    bool set_plotDrawingInformation(const LinePlotDrawing::PlotDrawingInformation &information);

Q_SIGNALS:
    void plotDrawingInformationChanged(const LinePlotDrawing::PlotDrawingInformation &information);

private:
    void connectDataSource();

    LinePlotDrawing::PlotDrawingInformation m_plotDrawingInformation;
    LogsDataPresenter *m_presenter = nullptr;
};
