#pragma once

#include "lineplot/lineplot.h"

// The channel lines of one displayed section of a line-plot pane (0 the reference lap, 1 and 2
// the overlays): every plotted channel's level-of-detail bars for that section's lap, in the
// channel's colour (the overlay's colour in the overlay layers), on the pane's layout. It reads
// the presenter's bars at paint time and keeps none of them.
class LinePlotLines : public QQuickPaintedItem
{
    Q_OBJECT
    TV_PROPERTY(QObject *, dataSource)
    TV_PROPERTY(PlotChannelSettingsList, channelSettings)
    TV_PROPERTY(QRect, plotDataArea)
    // The whole item less the margin while there is nothing to draw.
    TV_READONLY_PROPERTY(QRect, plotDrawArea)
    TV_PROPERTY(ColorList, defaultChannelColors)
    TV_PROPERTY(ColorList, overlayColors)
    TV_PROPERTY(QColor, backgroundColor)
    TV_PROPERTY(QColor, cursorColor)
    TV_PROPERTY(QColor, foregroundColor)
    TV_PROPERTY(QColor, borderColor)
    TV_READONLY_PROPERTY(int, dataAreaScreenXMin)
    TV_READONLY_PROPERTY(int, dataAreaScreenXMax)
    TV_PROPERTY(int, overlayID)
    TV_PROPERTY(int, legendFontSizePx)
    TV_PROPERTY(int, axisLabelFontSizePx)
    TV_PROPERTY(bool, showXAxis)
    TV_PROPERTY(bool, showYAxis)
    TV_READONLY_PROPERTY(ColorList, configuredChannelColors)
    // Whether a plotted channel has bars in this layer's section. The view leaves an empty layer
    // out of the scene: every frame would otherwise blend its whole area over the plot.
    TV_READONLY_PROPERTY(bool, hasContent)
    Q_PROPERTY(ChannelIDToStatistics channelStatistics READ channelStatistics WRITE
                   set_channelStatistics NOTIFY channelStatisticsChanged)
    Q_PROPERTY(
        LinePlotDrawing::PlotDrawingInformation plotDrawingInformation READ plotDrawingInformation
            WRITE set_plotDrawingInformation NOTIFY plotDrawingInformationChanged)

public:
    explicit LinePlotLines(QQuickItem *parent = nullptr);
    ~LinePlotLines() override;

    void paint(QPainter *painter) override;

    ChannelIDToStatistics channelStatistics() const { return m_channelStatistics; }
    LinePlotDrawing::PlotDrawingInformation plotDrawingInformation() const
    {
        return m_plotDrawingInformation;
    }

    // The colour setting `index` is drawn in by this layer.
    QColor layerColour(int index, TorvakId channel) const;

public Q_SLOTS:
    bool set_channelStatistics(const ChannelIDToStatistics &channelStatistics);
    bool set_plotDrawingInformation(const LinePlotDrawing::PlotDrawingInformation &information);

Q_SIGNALS:
    void channelStatisticsChanged(const ChannelIDToStatistics &channelStatistics);
    void plotDrawingInformationChanged(const LinePlotDrawing::PlotDrawingInformation &information);

private:
    void connectDataSource();
    bool hasLines() const;
    void updateEmptyDrawArea();
    void updateHasContent();
    void drawChannel(QPainter *painter, int index) const;

    LogsDataPresenter *m_presenter = nullptr;
    ChannelIDToStatistics m_channelStatistics;
    LinePlotDrawing::PlotDrawingInformation m_plotDrawingInformation;
};
