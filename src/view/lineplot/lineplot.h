#pragma once

#include "channels/torvakid.h"
#include "plot/plotchannelsettings.h"
#include "plot/plotdrawingtypes.h"
#include "qtutil/property.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QQuickPaintedItem>
#include <QRect>

class LogsDataPresenter;

using ColorList = QList<QColor>;
using IntList = QList<int>;
using RaceMilestonUIElementList = QList<LinePlotDrawing::RaceMilestonUIElement>;

// The container of one line-plot pane. It paints nothing: it lays the pane out once, works out
// each plotted channel's y range, colour and decimals, and hands all of it to the layer items
// stacked over it, which only paint. It tells the logs presenter how wide its data area is and
// what one pixel is worth in x, from which the presenter sizes the level-of-detail bars.
class LinePlot : public QQuickPaintedItem
{
    Q_OBJECT
    TV_PROPERTY(QObject *, dataSource)
    TV_PROPERTY(PlotChannelSettingsList, channelSettings)
    TV_PROPERTY(IntList, drawnEventIds)
    TV_PROPERTY(QColor, backgroundColor)
    TV_PROPERTY(QColor, cursorColor)
    TV_PROPERTY(QColor, foregroundColor)
    TV_PROPERTY(QColor, borderColor)
    TV_PROPERTY(int, legendFontSizePx)
    TV_PROPERTY(int, axisLabelFontSizePx)
    TV_PROPERTY(ColorList, defaultChannelColors)
    TV_PROPERTY(ColorList, overlayColors)
    TV_PROPERTY(QColor, raceMilestoneNormalRectangleColor)
    TV_PROPERTY(QColor, raceMilestoneHighlightRectangleColor)
    TV_PROPERTY(QColor, raceMilestoneNormalTextColor)
    TV_PROPERTY(QColor, raceMilestoneHighlightTextColor)
    TV_PROPERTY(bool, showRaceMilestones)
    TV_PROPERTY(bool, showCornersAndStraights)
    TV_PROPERTY(bool, showXAxis)
    TV_PROPERTY(bool, showYAxis)
    TV_PROPERTY(double, gridlineDensity)
    TV_PROPERTY(bool, responsiveShowXAxis)
    TV_PROPERTY(bool, responsiveShowYAxis)
    TV_READONLY_PROPERTY(QRect, raceMilestoneDrawArea)
    TV_READONLY_PROPERTY(QRect, plotDrawArea)
    TV_READONLY_PROPERTY(RaceMilestonUIElementList, milestoneUIElements)
    // Follow the layout without notifying.
    TV_READONLY_PROPERTY(int, dataAreaScreenXMin)
    TV_READONLY_PROPERTY(int, dataAreaScreenXMax)
    TV_READONLY_PROPERTY(ColorList, configuredChannelColors)
    TV_READONLY_PROPERTY(IntList, configuredChannelDecimalPlaces)
    TV_READONLY_PROPERTY(TorvakId::Raw, referenceChannel)
    Q_PROPERTY(ChannelIDToStatistics channelStatistics READ channelStatistics NOTIFY
                   channelStatisticsChanged)
    Q_PROPERTY(LinePlotDrawing::PlotDrawingInformation plotDrawingInformation READ
                   plotDrawingInformation NOTIFY plotDrawingInformationChanged)

public:
    explicit LinePlot(QQuickItem *parent = nullptr);
    ~LinePlot() override;

    void paint(QPainter *painter) override;

    ChannelIDToStatistics channelStatistics() const { return m_channelStatistics; }
    LinePlotDrawing::PlotDrawingInformation plotDrawingInformation() const
    {
        return m_plotDrawingInformation;
    }

    // Acts on every milestone box that holds the point: shows its span and puts the cursor at
    // its start.
    Q_INVOKABLE void raceMilestoneSelect(int mouseX, int mouseY);

Q_SIGNALS:
    void channelStatisticsChanged(const ChannelIDToStatistics &channelStatistics);
    void plotDrawingInformationChanged(
        const LinePlotDrawing::PlotDrawingInformation &plotDrawingInformation);

private:
    void connectDataSource();
    bool hasData() const;
    void refresh();
    void updateDrawingInformation();
    void updateChannelStatistics();
    void updateMilestoneElements();
    void onOpenFileChanged();

    LogsDataPresenter *m_presenter = nullptr;
    ChannelIDToStatistics m_channelStatistics;
    LinePlotDrawing::PlotDrawingInformation m_plotDrawingInformation;
    QFont m_axisFont;
    QFont m_legendFont;
    double m_yMin = qQNaN();
    double m_yMax = qQNaN();
};

// Registers the line plot's container and layers for QML (module Torvak 1.0).
void registerLinePlotTypes();
