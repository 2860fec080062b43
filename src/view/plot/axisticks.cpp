#include "plot/axisticks.h"

#include <cmath>

namespace LinePlotDrawing {

namespace {

AxisTicks emptyTicks()
{
    return AxisTicks{0, 0, 0, 0, -1};
}

} // namespace

AxisTicks computeAxisTicks(double min, double max, double pixelsPerUnit, int wantedCount)
{
    const double range = max - min;
    // Non-finite inputs would reach floor() and an int below; an axis without numbers simply
    // has no ticks.
    if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(range) ||
        !std::isfinite(pixelsPerUnit) || range <= 0 || pixelsPerUnit <= 0 || wantedCount < 1 ||
        wantedCount > 100)
        return emptyTicks();
    const double n = wantedCount;

    int p = int(std::floor(std::log10(range)));
    while (range / std::pow(10.0, p) < n)
        --p;
    const double power = std::pow(10.0, p);
    const double t = range / power;

    double u = 1;
    if (t > n) {
        u = 0;
        for (double candidate : {2.0, 2.5, 5.0, 10.0, 20.0, 25.0, 50.0, 100.0, 200.0, 500.0}) {
            if (t / candidate <= n) {
                u = candidate;
                break;
            }
        }
        if (u == 0)
            return emptyTicks();
    }

    AxisTicks ticks;
    ticks.step = u * power;
    ticks.pixelStep = ticks.step * pixelsPerUnit;
    const double inverseDecade = std::pow(10.0, -(p + 1));
    const double base = std::floor(min * inverseDecade) / inverseDecade;
    // A window that starts a rounding error past a tick (0 after a trip through the distance
    // axis comes back as 1e-14 s) still shows that tick: it lies on the edge, not outside.
    ticks.first = std::ceil((min - base) / ticks.step - 1e-9) * ticks.step + base;
    ticks.firstOffset = (ticks.first - min) * pixelsPerUnit;
    // Ranges near the ends of the double range overflow the powers above.
    if (!std::isfinite(ticks.first) || !std::isfinite(ticks.firstOffset) ||
        !std::isfinite(ticks.pixelStep) || ticks.step <= 0)
        return emptyTicks();

    ticks.decimalsExponent = int(std::floor(std::log10(ticks.step)));
    // Multipliers of 2, 2.5 and 5 put a digit one place further right than the step's own
    // power of ten (0.5 needs 0.50 beside 1.00); 1, 10 and 100 do not.
    if (u != 1) {
        double whole = 0;
        if (std::modf(u / std::log10(u), &whole) > 0.01)
            --ticks.decimalsExponent;
    }
    return ticks;
}

} // namespace LinePlotDrawing
