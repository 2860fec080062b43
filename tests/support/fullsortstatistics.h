#pragma once

#include "openlogs/lapmatrixtypes.h"

#include <QList>

#include <algorithm>
#include <cmath>

// The statistics of a lap matrix cell as a full sort gives them, to check the selection against:
// NaN values skipped, the sums taken in sample order, the quartiles at n/4 and 3n/4 of the
// sorted values.
inline LapMatrixCellStats fullSortStatistics(QList<double> values)
{
    values.removeIf([](double v) { return std::isnan(v); });
    LapMatrixCellStats stats;
    const qsizetype n = values.size();
    if (n == 0)
        return stats;
    double sum = 0;
    for (double v : values)
        sum += v;
    stats.mean = sum / n;
    double squares = 0;
    for (double v : values)
        squares += (v - stats.mean) * (v - stats.mean);
    stats.stddev = std::sqrt(squares / n);
    std::sort(values.begin(), values.end());
    stats.min = values.first();
    stats.max = values.last();
    stats.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    stats.q1 = values[n / 4];
    stats.q3 = values[3 * n / 4];
    stats.population = qint32(n);
    return stats;
}
