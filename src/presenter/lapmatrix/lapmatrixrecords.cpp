#include "lapmatrix/lapmatrixrecords.h"

#include <algorithm>
#include <cmath>
#include <limits>

double selectedStatistic(const LapMatrixCellStats &cell, int lapStatMode)
{
    switch (lapStatMode) {
    case 1:
        return cell.mean;
    case 2:
        return cell.min;
    case 3:
        return cell.max;
    case 4:
        return cell.q1;
    case 5:
        return cell.q3;
    default:
        return cell.median;
    }
}

LapMatrixCellStats computeCellStats(const Bars &bars, std::vector<double> &scratch)
{
    scratch.clear();
    double lowest = qInf();
    double highest = -qInf();
    double sum = 0;
    for (const LogBar &bar : bars) {
        for (const SimpleResult &point : bar.points) {
            const double v = point.y;
            if (std::isnan(v))
                continue;
            scratch.push_back(v);
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
            sum += v;
        }
    }

    LapMatrixCellStats stats;
    const size_t n = scratch.size();
    if (n == 0)
        return stats;

    // Order statistics by selection rather than a full sort: the median first, then each
    // quartile inside the half that holds it.
    const auto begin = scratch.begin();
    const size_t mid = n / 2;
    const size_t lowerQuartile = n / 4;
    const size_t upperQuartile = 3 * n / 4;
    std::nth_element(begin, begin + mid, scratch.end());
    const double atMid = scratch[mid];
    double median = atMid;
    if (n % 2 == 0)
        median = (*std::max_element(begin, begin + mid) + atMid) / 2.0;
    double q1 = atMid;
    if (lowerQuartile < mid) {
        std::nth_element(begin, begin + lowerQuartile, begin + mid);
        q1 = scratch[lowerQuartile];
    }
    double q3 = atMid;
    if (upperQuartile > mid) {
        std::nth_element(begin + mid + 1, begin + upperQuartile, scratch.end());
        q3 = scratch[upperQuartile];
    }

    const double mean = sum / double(n);
    double squares = 0;
    for (const double v : scratch) {
        const double d = v - mean;
        squares += d * d;
    }

    stats.min = lowest;
    stats.max = highest;
    stats.mean = mean;
    stats.median = median;
    stats.q1 = q1;
    stats.q3 = q3;
    stats.stddev = std::sqrt(squares / double(n));
    stats.population = qint32(std::min<size_t>(n, size_t(std::numeric_limits<qint32>::max())));
    return stats;
}

LapMatrixCellStats computeCellStats(const Bars &bars)
{
    std::vector<double> scratch;
    return computeCellStats(bars, scratch);
}
