#pragma once

#include "plot/plotdrawingtypes.h"

namespace LinePlotDrawing {

// "Nice" ticks for a value range on an axis of `pixelsPerUnit`: a spacing of 1, 2, 2.5 or 5
// times a power of ten giving about `wantedCount` ticks, the first tick at or after `min`, and
// the decimals its labels need. The empty result (all zero, exponent -1) when the range is
// empty or not finite, the scale is not a positive number, or the count is not in 1..100.
AxisTicks computeAxisTicks(double min, double max, double pixelsPerUnit, int wantedCount);

} // namespace LinePlotDrawing
