#include "mathchannels/mathchannelsevaluation.h"

#include "mathchannels/mathchannelscompiler.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <limits>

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

    // What the work check reads and writes, apart from the loop's own variables, which stay in
    // registers only as long as no pointer to them leaves this frame.
    struct Check
    {
        const std::atomic<bool> *cancel;
        QElapsedTimer clock;
        qint64 budgetNs;
        GridStatus stopped = GridStatus::Done;
    } check{cancel,
            {},
            budgetSeconds < 1e9 ? qint64(std::max(0.0, budgetSeconds) * 1e9)
                                : std::numeric_limits<qint64>::max()};
    check.clock.start();
    UserCodeLoopGuard &guard = context.guard();
    guard.setWorkCheck([state = &check] {
        if (state->cancel && state->cancel->load(std::memory_order_relaxed))
            state->stopped = GridStatus::Cancelled;
        else if (state->clock.nsecsElapsed() > state->budgetNs)
            state->stopped = GridStatus::TimeBudget;
        return state->stopped == GridStatus::Done;
    });
    // The check refers to this frame.
    const auto forget = qScopeGuard([&guard] { guard.setWorkCheck({}); });
    // The samples' own work is reported in batches of about one check interval: a report per
    // sample costs the simplest formulas a tenth of their time.
    const std::uint64_t sampleWork = context.sampleWork();
    const std::int64_t batch =
        std::max<std::int64_t>(1, std::int64_t(UserCodeLoopGuard::checkInterval / sampleWork));

    for (std::int64_t batchStart = 0; batchStart < n; batchStart += batch) {
        const std::int64_t batchEnd = std::min(n, batchStart + batch);
        for (std::int64_t k = batchStart; k < batchEnd; ++k) {
            // Each time from the first, not by adding steps: the sum would drift, and stop
            // moving once the step is below the time's resolution.
            const double t = first + double(k) * step;
            for (qsizetype i = 0; i < inputCount; ++i)
                slots[i] = valueAt(in[i], t);
            const double w = context.run(intervalS, t / 1000000.0);
            if (guard.tripped())
                return guard.stoppedByCheck() ? check.stopped : GridStatus::LoopLimit;
            if (!std::isnan(w))
                out.append(SimpleResult{t, w});
            if (cancel && cancel->load(std::memory_order_relaxed))
                return GridStatus::Cancelled;
        }
        guard.addWork(sampleWork * std::uint64_t(batchEnd - batchStart));
        if (guard.tripped())
            return check.stopped;
    }
    return GridStatus::Done;
}

} // namespace MathChannelsEvaluation
