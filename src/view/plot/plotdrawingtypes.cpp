#include "plot/plotdrawingtypes.h"

#include "logs/logsdatapresenter.h"

#include <QFontMetrics>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Edge by edge with ==: QRectF's own operator== is fuzzy.
bool sameEdges(const QRectF &a, const QRectF &b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

} // namespace

bool operator==(const AxisDrawingInformation &a, const AxisDrawingInformation &b)
{
    return sameEdges(a.area, b.area) && a.visible == b.visible &&
           a.pixelsPerUnit == b.pixelsPerUnit && a.min == b.min && a.max == b.max &&
           a.majorTicks == b.majorTicks && a.minorTicks == b.minorTicks &&
           a.zeroOffset == b.zeroOffset && a.font == b.font && a.unitDivisor == b.unitDivisor;
}

bool operator==(const RaceMilestoneAreaInformation &a, const RaceMilestoneAreaInformation &b)
{
    // Element by element: QList takes two lists sharing their data as equal without looking,
    // which an element holding a NaN would contradict.
    return a.area == b.area && a.rowHeight == b.rowHeight && a.rowOfGroupType == b.rowOfGroupType &&
           a.elements.size() == b.elements.size() &&
           std::equal(a.elements.cbegin(), a.elements.cend(), b.elements.cbegin()) &&
           a.font == b.font;
}

namespace LinePlotDrawing {

bool operator==(const PlotDrawingInformation &a, const PlotDrawingInformation &b)
{
    return a.plotArea == b.plotArea && a.xPixelsPerUnit == b.xPixelsPerUnit && a.xMin == b.xMin &&
           a.xMax == b.xMax && a.yMin == b.yMin && a.yMax == b.yMax &&
           sameEdges(a.colourGuideArea, b.colourGuideArea) && a.yAxis == b.yAxis &&
           a.xAxis == b.xAxis && a.raceMilestoneArea == b.raceMilestoneArea &&
           a.legendFont == b.legendFont;
}

QSizeF textSize(const QFont &font, const QString &text)
{
    // Every layout of a plot measures its tick labels again, and the same few dozen texts come
    // back at every redraw: measuring one means shaping it. Kept per thread (plots lay out on
    // the GUI thread and paint on the render thread) and per font, of which a plot uses a few.
    struct Measured
    {
        QFont font;
        QHash<QString, QSizeF> sizes;
    };
    constexpr size_t keptFonts = 8;
    constexpr qsizetype keptSizes = 4096;
    thread_local std::vector<Measured> measured;
    auto it = std::find_if(measured.begin(), measured.end(),
                           [&font](const Measured &m) { return m.font == font; });
    if (it == measured.end()) {
        if (measured.size() == keptFonts)
            measured.erase(measured.begin());
        it = measured.insert(measured.end(), Measured{font, {}});
    } else if (it->sizes.size() >= keptSizes) {
        it->sizes.clear();
    }
    if (const auto found = it->sizes.constFind(text); found != it->sizes.cend())
        return *found;
    const QFontMetrics metrics(font);
    const QRect first = metrics.boundingRect(text);
    const QRect second = metrics.boundingRect(first, 0, text);
    const QSizeF size(second.width(), second.height());
    it->sizes.insert(text, size);
    return size;
}

QString formatTickValue(double value, int decimalsExponent)
{
    const int decimals = std::max(0, -decimalsExponent);
    // The tick at zero is reached by adding steps to a first tick that may lie a rounding error
    // below its true value; it reads "0.00", not "-0.00".
    if (std::abs(value) < 0.5 * std::pow(10.0, -decimals))
        value = 0;
    return QString::number(value, 'f', decimals);
}

QString formatValue(double value, int decimals)
{
    if (std::isnan(value))
        return QString();
    return QString::number(value, 'f', std::max(0, decimals));
}

double xDistanceToPixels(double dx, PlotDrawingInformation information)
{
    return information.plotArea.width() / (information.xMax - information.xMin) * dx;
}

double xToPixel(double x, PlotDrawingInformation information)
{
    const QRect &area = information.plotArea;
    if (x < information.xMin)
        return area.left();
    if (x > information.xMax)
        return area.left() + area.width();
    return area.left() +
           area.width() * (x - information.xMin) / (information.xMax - information.xMin);
}

double pixelDistanceToX(int dpx, PlotDrawingInformation information)
{
    return (information.xMax - information.xMin) * dpx / information.plotArea.width();
}

double pixelToX(int px, PlotDrawingInformation information)
{
    const QRect &area = information.plotArea;
    if (px < area.left())
        return information.xMin;
    if (px > area.left() + area.width())
        return information.xMax;
    return information.xMin +
           (information.xMax - information.xMin) * (px - area.left()) / area.width();
}

double xToNavigationPixel(double x, const LogsDataPresenter *presenter, const QRectF &rect)
{
    if (!presenter)
        return qQNaN();
    const double left = presenter->navigationLeftX();
    const double right = presenter->navigationRightX();
    if (x < left || x > right)
        return qQNaN();
    return rect.left() + (x - left) / (right - left) * rect.width();
}

} // namespace LinePlotDrawing

void registerPlotDrawingTypes()
{
    using namespace LinePlotDrawing;
    qRegisterMetaType<PlotDrawingInformation>("PlotDrawingInformation");
    qRegisterMetaType<PlotDrawingInformation>("LinePlotDrawing::PlotDrawingInformation");
    qRegisterMetaType<ChannelStatistics>("LinePlotDrawing::ChannelStatistics");
    qRegisterMetaType<ChannelIDToStatistics>("ChannelIDToStatistics");
    qRegisterMetaType<ChannelIDToStatistics>("QMap<TorvakId,LinePlotDrawing::ChannelStatistics>");
    qRegisterMetaType<RaceMilestonUIElement>("LinePlotDrawing::RaceMilestonUIElement");
    qRegisterMetaType<QList<RaceMilestonUIElement>>(
        "QList<LinePlotDrawing::RaceMilestonUIElement>");
    qRegisterMetaType<QList<RaceMilestonUIElement>>(
        "QVector<LinePlotDrawing::RaceMilestonUIElement>");
}
