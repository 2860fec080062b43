#pragma once

#include "logdata/simpleresult.h"

#include <QList>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

class FormulaCompilationContext;

// Running one compiled formula over a log's time grid: the value of each input at a grid time
// (interpolated or held), and the loop over the grid.
namespace MathChannelsEvaluation {

// A sample interval must be a finite number of seconds no smaller than this, the shortest the
// setup dialog offers (100 Hz): every formula keeps its samples of every open log in memory, 16
// bytes a sample, so a finer grid would cost a gigabyte over a few long logs.
inline constexpr double minimumSampleIntervalS = 0.01;
// The most samples one formula may compute over one log (320 MB of samples).
inline constexpr std::int64_t maximumGridSamples = 20000000;
// How long one formula may run over one log before it is stopped.
inline constexpr double timeBudgetSeconds = 10.0;

bool isValidSampleInterval(double seconds);

// One input channel: its samples in ascending time, where the last search ended, and whether
// values between samples are interpolated or held.
struct Input
{
    const SimpleResult *samples = nullptr;
    qsizetype count = 0;
    qsizetype cursor = 0;
    bool interpolate = true;
};

// The input's value at `t`: NaN without samples; the first sample's value up to its time, the
// last sample's from its time on; in between, with `previous` the last sample at or before t
// and `next` the one after it, the straight line between them, or the previous value when
// held. Times must not decrease from one call to the next: the search starts at the cursor.
inline double valueAt(Input &input, double t)
{
    const SimpleResult *s = input.samples;
    const qsizetype n = input.count;
    if (n == 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (!(t > s[0].x))
        return s[0].y;
    if (!(t < s[n - 1].x))
        return s[n - 1].y;
    // s[cursor].x <= t < s[n - 1].x: gallop ahead from the cursor, then halve the last step.
    qsizetype low = input.cursor;
    qsizetype step = 1;
    qsizetype high = low + 1;
    while (s[high].x <= t) {
        low = high;
        high = std::min(low + step, n - 1);
        step *= 2;
    }
    // s[low].x <= t < s[high].x
    while (high - low > 1) {
        const qsizetype middle = low + (high - low) / 2;
        if (s[middle].x <= t)
            low = middle;
        else
            high = middle;
    }
    input.cursor = low;
    const SimpleResult &previous = s[low];
    if (!input.interpolate)
        return previous.y;
    const SimpleResult &next = s[high];
    return previous.y + (next.y - previous.y) / (next.x - previous.x) * (t - previous.x);
}

// The grid times first, first + step, first + 2 step, ... that lie before `last`.
std::int64_t gridSize(double first, double last, double step);

enum class GridStatus {
    Done,
    LoopLimit,  // a loop of the formula went past its limit
    TimeBudget, // the formula ran longer than timeBudgetSeconds
    Cancelled,  // `cancel` was set
};

// Runs the formula at every grid time from `first` (µs) in steps of `intervalS` seconds while
// before `last`, reading input i into slot i, and appends each sample whose value is not NaN to
// `out`. On any status but Done `out` holds only what was computed before the stop.
//
// `cancel` and the time budget are looked at between samples and, through the formula's guard,
// inside its loops and user functions, about a tenth of a millisecond of work apart: a sample
// that would run for minutes ends within a millisecond of the budget or the request to stop.
GridStatus evaluateGrid(FormulaCompilationContext &context, QList<Input> &inputs, double first,
                        double last, double intervalS, QList<SimpleResult> &out,
                        const std::atomic<bool> *cancel = nullptr,
                        double budgetSeconds = timeBudgetSeconds);

} // namespace MathChannelsEvaluation
