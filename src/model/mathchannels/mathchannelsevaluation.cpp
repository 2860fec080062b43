#include "mathchannels/mathchannelsevaluation.h"

#include "mathchannels/mathchannelscompiler.h"

#include <QElapsedTimer>

#include <cmath>

namespace MathChannelsEvaluation {

bool isValidSampleInterval(double seconds)
{
    return std::isfinite(seconds) && seconds >= minimumSampleIntervalS;
}

std::int64_t gridSize(double first, double last, double step)
{
    if (!(last > first) || !(step > 0) || !std::isfinite(last - first))
        return 0;
    const double span = (last - first) / step;
    if (!(span < 1e15))
        return std::numeric_limits<std::int64_t>::max();
    // Rounding may put the estimate one off either way: settle it on the times themselves.
    std::int64_t n = std::int64_t(std::ceil(span));
    while (n > 0 && !(first + double(n - 1) * step < last))
        --n;
    while (first + double(n) * step < last)
        ++n;
    return n;
}

GridStatus evaluateGrid(FormulaCompilationContext &context, QList<Input> &inputs, double first,
                        double last, double intervalS, QList<SimpleResult> &out,
                        const std::atomic<bool> *cancel, double budgetSeconds)
{
    if (inputs.size() > FormulaCompilationContext::maxVariables)
        return GridStatus::Done; // no slots to read them into
    const double step = intervalS * 1000000.0;
    const std::int64_t n = gridSize(first, last, step);
    out.reserve(out.size() + qsizetype(n));
    double *slots = context.slots();
    const qsizetype inputCount = inputs.size();
    Input *in = inputs.data();
    QElapsedTimer clock;
    clock.start();
    for (std::int64_t k = 0; k < n; ++k) {
        // Each time from the first, not by adding steps: the sum would drift, and stop moving
        // once the step is below the time's resolution.
        const double t = first + double(k) * step;
        for (qsizetype i = 0; i < inputCount; ++i)
            slots[i] = valueAt(in[i], t);
        const double w = context.run(intervalS, t / 1000000.0);
        if (context.loopLimitHit())
            return GridStatus::LoopLimit;
        if (!std::isnan(w))
            out.append(SimpleResult{t, w});
        if (cancel && cancel->load(std::memory_order_relaxed))
            return GridStatus::Cancelled;
        if ((k & 63) == 63 && double(clock.elapsed()) > budgetSeconds * 1000.0)
            return GridStatus::TimeBudget;
    }
    return GridStatus::Done;
}

} // namespace MathChannelsEvaluation
