#include "plot/plot.h"

#include "logs/logsdatapresenter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

Plot::Plot(QQuickItem *parent)
    : QQuickPaintedItem(parent), axisFont(QStringLiteral("B612")),
      legendFont(QStringLiteral("B612"))
{
    set_backgroundColor(QColor(QStringLiteral("#1e1e1e")));
    set_foregroundColor(QColor(Qt::white));
    auto repaint = [this] {
        update();
    };
    connect(this, &Plot::backgroundColorChanged, this, repaint);
    connect(this, &Plot::foregroundColorChanged, this, repaint);
    connect(this, &Plot::cursorColorChanged, this, repaint);
    connect(this, &Plot::borderColorChanged, this, repaint);
    setRenderTarget(QQuickPaintedItem::FramebufferObject);
    setAntialiasing(true);
}

Plot::~Plot() = default;

void Plot::computeChannelRanges()
{
    for (auto range = channelRanges.begin(); range != channelRanges.end(); ++range) {
        double min = DBL_MAX, max = -DBL_MAX;
        if (presenter) {
            const QMap<LapIdentifier, Bars> laps = presenter->previewBars(range.key());
            for (const Bars &bars : laps) {
                BarPointCursor cursor;
                while (const SimpleResult *point = nextBarPoint(bars, cursor)) {
                    // An infinity (a division by zero) would leave the axis no scale.
                    if (!std::isfinite(point->y))
                        continue;
                    min = std::min(min, point->y);
                    max = std::max(max, point->y);
                }
            }
        }
        // Without a single value the start range would stay inverted, and a line scaled by it
        // would lie flat on the bottom edge; NaN ends say "nothing to draw" to every caller.
        if (min > max)
            *range = LinePlotDrawing::ChannelStatistics{};
        else
            *range = LinePlotDrawing::ChannelStatistics{min, max};
    }
}
