#include "lapmatrix/lapmatrixrecords.h"

#include <algorithm>
#include <array>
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

    const double mean = sum / double(n);
    const size_t mid = n / 2;
    // The ranks of the order statistics wanted: first quartile, the two middle values (one
    // when n is odd) and third quartile.
    const std::array<size_t, 4> ranks{n / 4, n % 2 == 0 ? mid - 1 : mid, mid, 3 * n / 4};
    std::array<double, 4> ranked{};
    double squares = 0;
    const double range = highest - lowest;
    if (range == 0) {
        ranked.fill(lowest);
    } else if (!std::isfinite(range)) {
        // Too wide to bucket: selection over the whole cell.
        for (size_t i = 0; i < ranks.size(); ++i) {
            std::nth_element(scratch.begin(), scratch.begin() + ranks[i], scratch.end());
            ranked[i] = scratch[ranks[i]];
        }
        for (const double v : scratch)
            squares += (v - mean) * (v - mean);
    } else {
        // Bucketing by value places each wanted rank in one bucket of a few values; selection
        // then runs inside that bucket alone, so a cell costs a few plain passes, not a sort.
        // Buckets follow the values' order, since the bucket of a value never decreases as
        // the value grows.
        const size_t bucketCount = std::clamp<size_t>(n / 4, 16, 4096);
        const double scale = double(bucketCount) / range;
        auto bucketOf = [&](double v) {
            return std::min(size_t((v - lowest) * scale), bucketCount - 1);
        };
        static thread_local std::vector<quint32> starts;
        starts.assign(bucketCount + 1, 0);
        for (const double v : scratch)
            ++starts[bucketOf(v) + 1];
        for (size_t b = 1; b <= bucketCount; ++b)
            starts[b] += starts[b - 1];

        std::array<size_t, 4> bucketOfRank{};
        for (size_t i = 0; i < ranks.size(); ++i) {
            bucketOfRank[i] =
                size_t(std::upper_bound(starts.begin(), starts.end(), quint32(ranks[i])) -
                       starts.begin()) -
                1;
        }
        static thread_local std::array<std::vector<double>, 4> gathered;
        for (auto &values : gathered)
            values.clear();
        for (const double v : scratch) {
            squares += (v - mean) * (v - mean);
            const size_t b = bucketOf(v);
            for (size_t i = 0; i < ranks.size(); ++i) {
                if (bucketOfRank[i] == b) {
                    gathered[i].push_back(v);
                    break; // ranks in the same bucket share the first one's values
                }
            }
        }
        for (size_t i = 0; i < ranks.size(); ++i) {
            size_t owner = i;
            while (owner > 0 && bucketOfRank[owner - 1] == bucketOfRank[i])
                --owner;
            std::vector<double> &values = gathered[owner];
            const size_t k = ranks[i] - starts[bucketOfRank[i]];
            std::nth_element(values.begin(), values.begin() + k, values.end());
            ranked[i] = values[k];
        }
    }
    stats.min = lowest;
    stats.max = highest;
    stats.mean = mean;
    stats.median = (ranked[1] + ranked[2]) / 2.0;
    stats.q1 = ranked[0];
    stats.q3 = ranked[3];
    stats.stddev = std::sqrt(squares / double(n));
    stats.population = qint32(std::min<size_t>(n, size_t(std::numeric_limits<qint32>::max())));
    return stats;
}

LapMatrixCellStats computeCellStats(const Bars &bars)
{
    std::vector<double> scratch;
    return computeCellStats(bars, scratch);
}
