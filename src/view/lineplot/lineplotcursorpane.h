#pragma once

#include "lineplot/lineplot.h"

#include <QMap>

// The top layer of a line-plot pane: the cursors (and the distance between two), or the x-zoom
// band while the user drags one out, and the race-milestone strip.
class LinePlotCursorPane : public QQuickPaintedItem
{
    Q_OBJECT
    TV_PROPERTY(QObject *, dataSource)
    TV_PROPERTY(PlotChannelSettingsList, channelSettings)
    TV_PROPERTY(QRect, plotDataArea)
    TV_PROPERTY(QRect, raceMilestoneArea)
    TV_PROPERTY(RaceMilestonUIElementList, milestoneUIElements)
    TV_PROPERTY(QColor, raceMilestoneNormalRectangleColor)
    TV_PROPERTY(QColor, raceMilestoneHighlightRectangleColor)
    TV_PROPERTY(QColor, raceMilestoneNormalTextColor)
    TV_PROPERTY(QColor, raceMilestoneHighlightTextColor)
    TV_PROPERTY(ColorList, defaultChannelColors)
    TV_PROPERTY(ColorList, overlayColors)
    TV_PROPERTY(QColor, backgroundColor)
    TV_PROPERTY(QColor, cursorColor)
    TV_PROPERTY(QColor, foregroundColor)
    TV_PROPERTY(int, legendFontSizePx)
    TV_READONLY_PROPERTY(QRect, axisLegendDrawArea)
    // The channels of the pane while it shows any.
    TV_READONLY_PROPERTY(int, axisLegendChannelQty)
    TV_PROPERTY(int, xZoomFirstX)
    TV_PROPERTY(int, xZoomSecondX)
    TV_PROPERTY(ColorList, configuredChannelColors)
    TV_PROPERTY(IntList, configuredChannelDecimalPlaces)
    Q_PROPERTY(
        LinePlotDrawing::PlotDrawingInformation plotDrawingInformation READ plotDrawingInformation
            WRITE set_plotDrawingInformation NOTIFY plotDrawingInformationChanged)

public:
    explicit LinePlotCursorPane(QQuickItem *parent = nullptr);
    ~LinePlotCursorPane() override;

    void paint(QPainter *painter) override;

    LinePlotDrawing::PlotDrawingInformation plotDrawingInformation() const
    {
        return m_plotDrawingInformation;
    }
    // The channel whose legend entry holds the point; 0 for none.
    Q_INVOKABLE TorvakId::Raw getLegendItemIDAtMousePosition(int mouseX, int mouseY) const;
    // The pixel size the milestone labels are drawn at.
    int milestoneFontPixelSize() const;

public Q_SLOTS:
    bool set_plotDrawingInformation(const LinePlotDrawing::PlotDrawingInformation &information);

Q_SIGNALS:
    void plotDrawingInformationChanged(const LinePlotDrawing::PlotDrawingInformation &information);

private:
    void connectDataSource();
    bool showsChannels() const;
    void updateChannelQty();

    LinePlotDrawing::PlotDrawingInformation m_plotDrawingInformation;
    QFont m_milestoneFont;
    LogsDataPresenter *m_presenter = nullptr;
    QMap<TorvakId::Raw, QRect> m_legendItemRects;
};
