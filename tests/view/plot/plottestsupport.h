#pragma once

#include "logdata/logbar.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QList>
#include <QPointF>
#include <QString>

#include <utility>

// What the plot drawing tests share: the plots' font at a fixed pixel size, and bars made from
// points.
namespace plottest {

// The plots' font family at 12 pixels. Sizes in the tests come from its metrics, never from
// numbers measured once.
inline QFont plotFont(int pixelSize = 12)
{
    QFont font(QStringLiteral("B612"));
    font.setPixelSize(pixelSize);
    return font;
}

// Whether the font family is installed (scripts/setup installs it); without it every metric
// would come from whichever font the system falls back to. Debian's package also names its
// monospaced faces "B612", and Qt may pick one of those for the family: either is the family.
inline bool plotFontInstalled()
{
    return QFontInfo(plotFont()).family().startsWith(QStringLiteral("B612"));
}

// One bar per list of points.
inline Bars barsOf(const QList<QList<std::pair<double, double>>> &pointsPerBar)
{
    Bars bars;
    for (const auto &points : pointsPerBar) {
        LogBar bar;
        for (const auto &[x, y] : points)
            bar.points.append(SimpleResult{x, y});
        bars.append(bar);
    }
    return bars;
}

// Each point in a bar of its own.
inline Bars barPerPoint(const QList<std::pair<double, double>> &points)
{
    QList<QList<std::pair<double, double>>> perBar;
    for (const auto &p : points)
        perBar.append({p});
    return barsOf(perBar);
}

} // namespace plottest
