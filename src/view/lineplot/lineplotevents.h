#pragma once

#include "lineplot/lineplot.h"
#include "logdata/eventloader.h"

#include <QSet>

#include <optional>

// The event markers of one displayed section of a line-plot pane: each logged event of the
// section's lap whose channel the pane shows, inside the visible window, with its name.
class LinePlotEvents : public QQuickPaintedItem
{
    Q_OBJECT
    TV_PROPERTY(QObject *, dataSource)
    TV_PROPERTY(IntList, drawnEventIds)
    TV_PROPERTY(QRect, plotDataArea)
    TV_PROPERTY(ColorList, defaultChannelColors)
    TV_PROPERTY(ColorList, overlayColors)
    TV_PROPERTY(int, overlayID)
    TV_PROPERTY(bool, showXAxis)
    // Whether the section's lap has an event of the kinds drawn. The view leaves an empty layer
    // out of the scene: every frame would otherwise blend its whole area over the plot.
    TV_READONLY_PROPERTY(bool, hasContent)
    Q_PROPERTY(
        LinePlotDrawing::PlotDrawingInformation plotDrawingInformation READ plotDrawingInformation
            WRITE set_plotDrawingInformation NOTIFY plotDrawingInformationChanged)

public:
    // One marker as handed to the marker painter, with its neighbours (a default event, NaN x,
    // where there is none).
    struct Marker
    {
        EventPoint event;
        EventPoint right;
        EventPoint left;
    };

    explicit LinePlotEvents(QQuickItem *parent = nullptr);
    ~LinePlotEvents() override;

    void paint(QPainter *painter) override;

    LinePlotDrawing::PlotDrawingInformation plotDrawingInformation() const
    {
        return m_plotDrawingInformation;
    }
    // The markers drawn, right to left, from events ordered by x.
    QList<Marker> visibleMarkers(const QList<EventPoint> &events) const;
    QColor markerColour() const;

public Q_SLOTS:
    bool set_plotDrawingInformation(const LinePlotDrawing::PlotDrawingInformation &information);

Q_SIGNALS:
    void plotDrawingInformationChanged(const LinePlotDrawing::PlotDrawingInformation &information);

private:
    void connectDataSource();
    void rebuildDrawnEvents();
    void updateHasContent();
    // The first drawn event at or below `from` (scanning left) inside the window's right end;
    // -1 when there is none or it lies left of the window.
    qsizetype nextDrawn(const QList<EventPoint> &events, qsizetype from) const;

    LinePlotDrawing::PlotDrawingInformation m_plotDrawingInformation;
    std::optional<QSet<int>> m_drawnEvents;
    LogsDataPresenter *m_presenter = nullptr;
};
