#pragma once

#include <algorithm>
#include <cmath>
#include <initializer_list>

// Pixel arithmetic shared by the drawing functions.
namespace LinePlotDrawing::pixels {

// Beyond this a position is far off any item; holding values there keeps Qt's rectangle and
// line arithmetic (which adds widths to edges in int) from overflowing.
constexpr double limit = 1 << 28;

// int(v), as the drawing code truncates pixel positions; positions past `limit` are held
// there, and a NaN gives 0.
inline int truncate(double v)
{
    if (std::isnan(v))
        return 0;
    return int(std::clamp(v, -limit, limit));
}

inline bool allFinite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

} // namespace LinePlotDrawing::pixels
