#pragma once

#include "logdata/logbar.h"
#include "plot/plot.h"
#include "plot/plotpresenter.h"
#include "qtutil/property.h"
#include "scatterplot/scatterdrawing.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QRect>

#include <array>

// The scatter plot of a pane: the X channel (setting 0) against the Y channel (setting 1) over
// the reference lap inside the visible window, each point coloured by the Z channel (setting 2)
// through the colour points, or by the range box its Z value falls in. Range boxes can be hidden
// to drop their points; the guide at the right edge shows the map and is what the QML wrapper
// hit-tests. The line plots' cursors are marked on the points and a legend gives the values at
// the first cursor.
//
// Everything QML reads (the guide's hit area, the decimals) and the layout are computed on the
// GUI thread when something changes; `paint`, which Qt Quick calls from the render thread while
// the GUI thread waits, only reads them.
class ScatterPlot : public Plot
{
    Q_OBJECT
    TV_PROPERTY(QList<QColor>, defaultChannelColors)
    TV_PROPERTY(QList<QColor>, overlayColors)
    TV_PROPERTY(bool, showXAxis)
    TV_PROPERTY(bool, showYAxis)
    TV_PROPERTY(double, gridlineDensity)
    // The plot's own, which QML binds; below 1 means 12 pixels.
    TV_PROPERTY(int, axisLabelFontSizePx)
    TV_READONLY_PROPERTY(QRect, colorGuideDrawArea)
    TV_PROPERTY(bool, drawConnectingLines)
    TV_PROPERTY(PlotPresenter::MarkerType, markerType)
    TV_PROPERTY(PlotColorPointList, colorPoints)
    TV_READONLY_PROPERTY(QList<int>, configuredChannelDecimalPlaces)

public:
    explicit ScatterPlot(QQuickItem *parent = nullptr);
    ~ScatterPlot() override;

    void paint(QPainter *painter) override;

    // The range box whose values hold the guide's value at mouseY; -1 for none, or when there
    // are fewer than two boxes.
    Q_INVOKABLE int indexOfRangeBoxThatWasDoubleClicked(double mouseX, double mouseY) const;

    // Channel ids, value ranges and decimals from the settings and the data source.
    void refreshChannels();
    // The range boxes of the Z setting when its range mode is on, else none.
    void refreshRangeBoxes();
    void attachDataSource(QObject *source);

    QList<RangeBox> rangeBoxes() const { return m_rangeBoxes; }
    TorvakId::Raw xChannelId() const { return m_xId; }
    TorvakId::Raw yChannelId() const { return m_yId; }
    TorvakId::Raw zChannelId() const { return m_zId; }
    ChannelIDToStatistics ranges() const { return channelRanges; }
    // The layout of the plot as last computed.
    const LinePlotDrawing::PlotDrawingInformation &layout() const { return m_layout; }
    // Whether the colour channel has data in the reference lap.
    bool hasZ() const;
    // How many times the ranges were walked over the preview bars.
    int rangeComputationCount() const { return m_rangeComputations; }

    // Boxes tiling the number line, each reaching halfway to its neighbours' centres; none for
    // fewer than two centres.
    static QList<RangeBox> buildRangeBoxes(const PlotColorPointList &colourPoints,
                                           const RangeCentreList &centres);

    struct RankedSeries
    {
        int number = 0; // 0 X, 1 Y, 2 the third series
        Bars bars;
        bool interpolates = true;
    };
    // Largest point count first; equal counts keep the order X, Y, third.
    static std::array<RankedSeries, 3>
    rankSeriesByPointCount(const std::array<std::pair<bool, Bars>, 3> &series);
    static ScatterPoint makeScatterPoint(const std::array<std::pair<int, double>, 3> &values,
                                         double position);
    static double interpolateAt(const SimpleResult &p0, const SimpleResult &p1, double x);

    // The series with the most points drives; the other two are sampled at its positions,
    // interpolated or held. Points outside [windowLeft, windowRight] and points whose Z falls in
    // a hidden box are dropped. The merge ends at the first driver point past the last sample of
    // either other series.
    static QList<ScatterPoint> buildScatterPoints(const Bars &xBars, const Bars &yBars,
                                                  const Bars &thirdBars,
                                                  const QList<RangeBox> &rangeBoxes,
                                                  bool xInterpolates, bool yInterpolates,
                                                  double windowLeft, double windowRight);
    // The same inside the data source's visible window.
    QList<ScatterPoint> buildScatterPoints(const Bars &xBars, const Bars &yBars,
                                           const Bars &thirdBars, const QList<RangeBox> &rangeBoxes,
                                           bool xInterpolates, bool yInterpolates) const;
    // The point nearest a position (the later one on a tie); -1 for none. Positions ascend.
    static int nearestPointIndex(double position, const QList<ScatterPoint> &points);
    // Channel id to the point's value: X, Y, and Z when hasZ.
    QMap<TorvakId::Raw, double> cursorPointValues(const QList<ScatterPoint> &points, int index,
                                                  bool hasZ) const;

private:
    void onChannelSettingsChanged();
    void refreshAndRepaint();
    void boxesChannelsAndRepaint();
    // The layout and the guide's hit area, on the GUI thread.
    void refreshLayout();
    void repaint();
    void dropCachedRanges();
    QString titleOf(TorvakId::Raw id) const;

    LinePlotDrawing::PlotDrawingInformation m_layout;
    TorvakId::Raw m_xId = 0;
    TorvakId::Raw m_yId = 0;
    TorvakId::Raw m_zId = 0;
    QList<RangeBox> m_rangeBoxes;
    double m_guideTopValue = qQNaN();
    double m_guideBottomValue = qQNaN();
    bool m_laidOut = false;
    // Ranges over the preview bars stay valid until the next delivery of them: a cursor move or
    // a pan would otherwise walk every lap of the log again.
    ChannelIDToStatistics m_cachedRanges;
    int m_rangeComputations = 0;
};

// Registers ScatterPlotCpp and the scatter plot's value types.
void registerScatterPlotTypes();
