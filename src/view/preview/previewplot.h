#pragma once

#include "channels/torvakid.h"
#include "logdata/logbar.h"
#include "plot/plotchannelsettings.h"
#include "plot/plotdrawingtypes.h"
#include "qtutil/property.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QRect>
#include <QRectF>
#include <QString>

class LogsDataPresenter;

// The overview strip under the plots: one channel over the whole x extent of the loaded data,
// with the x axis, the laps as boxes, the cursor line and the channel's name, under the
// selection bar (its QML wrapper) that marks and moves the logs presenter's visible window.
//
// Everything the strip shows is worked out on the GUI thread whenever something it draws
// changes, and kept as one frame; `paint`, which the scene graph may call on its render thread,
// only draws that frame. So no property is written and no signal emitted from `paint`, and the
// selection bar is never moved by a repaint while the user drags it.
class PreviewPlot : public QQuickPaintedItem
{
    Q_OBJECT
    TV_PROPERTY(QObject *, dataSource)
    TV_PROPERTY(QColor, backgroundColor)
    TV_PROPERTY(QColor, cursorColor)
    TV_PROPERTY(QColor, foregroundColor)
    TV_PROPERTY(QColor, borderColor)
    TV_PROPERTY(QList<QColor>, overlayPreviewColors)
    TV_PROPERTY(QColor, raceMilestoneNormalRectangleColor)
    TV_PROPERTY(QColor, raceMilestoneHighlightRectangleColor)
    TV_PROPERTY(QColor, raceMilestoneNormalTextColor)
    TV_PROPERTY(QColor, raceMilestoneHighlightTextColor)
    TV_READONLY_PROPERTY(QRect, raceMilestoneDrawArea)
    TV_PROPERTY(double, selectionBarX)
    TV_PROPERTY(double, selectionBarWidth)
    TV_PROPERTY(bool, selectionBeingAdjusted)
    TV_PROPERTY(int, axisLabelFontSizePx)
    TV_PROPERTY(int, channelNameFontSizePx)
    TV_PROPERTY(TorvakId::Raw, channelId)
    TV_PROPERTY(bool, showLaps)

public:
    explicit PreviewPlot(QQuickItem *parent = nullptr);
    ~PreviewPlot() override;

    void paint(QPainter *painter) override;

    // Conversions between x values and item pixels, on the layout last worked out; NaN before
    // there is one.
    Q_INVOKABLE double dataXToMouseX(double dataX) const;
    Q_INVOKABLE double dataDistanceToMouseDistance(double dataX) const;
    Q_INVOKABLE double mouseXToDataX(int mouseX) const;
    Q_INVOKABLE double mouseDistanceToDataDistance(int mouseX) const;
    // The ends of the presenter's data x range, for the wrapper's drags; NaN without one.
    Q_INVOKABLE double leftXBoundary() const;
    Q_INVOKABLE double rightXBoundary() const;
    // Shows the lap whose box holds the point: the first in the strip's order.
    Q_INVOKABLE void raceMilestoneSelect(int mouseX, int mouseY);

    LinePlotDrawing::PlotDrawingInformation plotDrawingInformation() const { return m_information; }
    // The y range the channel is drawn with: that of the displayed laps' preview points, a
    // constant widened about its value, NaN without a point.
    double yMin() const { return m_yMin; }
    double yMax() const { return m_yMax; }

private:
    // One displayed lap's line, as the frame draws it.
    struct SectionLine
    {
        Bars bars;
        QColor colour;
        bool stepped = false;
    };
    // What a paint draws. Not `visible` while there is nothing to show.
    struct Frame
    {
        bool visible = false;
        QRect background;
        QList<SectionLine> lines; // the reference last, on top
        bool hasCursor = false;
        int cursorX = 0;
        QString label;
        QRectF labelRect;
    };

    void connectDataSource();
    void refresh();
    void updateYRange();
    void repaint();
    void updateFrame();
    void syncSelectionBarX();
    void syncSelectionBarWidth();
    bool hasPreview() const;

    QPointer<LogsDataPresenter> m_presenter;
    QFont m_axisFont;
    QFont m_channelNameFont;
    double m_yMin = qQNaN();
    double m_yMax = qQNaN();
    LinePlotDrawing::PlotDrawingInformation m_information;
    PlotChannelSettings m_channelSettings;
    Frame m_frame;
};

// Registers the preview strip for QML (module Torvak 1.0) as PreviewPlotCpp.
void registerPreviewPlotTypes();
