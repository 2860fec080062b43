/*
 * Combines five progress inputs into one weighted sum. The constructor ties the change signal of
 * each input to the same slot, which reads all five afresh.
 */
#include "logdata/progressbaraggregator.h"

ProgressBarAggregator::ProgressBarAggregator(QObject *parent) : QObject(parent)
{
    connect(this, &ProgressBarAggregator::progress0Changed, this,
            &ProgressBarAggregator::progressChanged);
    connect(this, &ProgressBarAggregator::progress1Changed, this,
            &ProgressBarAggregator::progressChanged);
    connect(this, &ProgressBarAggregator::progress2Changed, this,
            &ProgressBarAggregator::progressChanged);
    connect(this, &ProgressBarAggregator::progress3Changed, this,
            &ProgressBarAggregator::progressChanged);
    connect(this, &ProgressBarAggregator::progress4Changed, this,
            &ProgressBarAggregator::progressChanged);
}

void ProgressBarAggregator::setWeight(int index, float weight)
{
    // Checked before the cast, which would turn a negative index into a huge one.
    if (index >= 0 && index < inputCount)
        m_weights[size_t(index)] = weight;
}

void ProgressBarAggregator::progressChanged()
{
    // Single precision and in this order, so that 0.2 + 0.8 of two finished inputs is 1 exactly.
    float sum = 0;
    // Nothing is normalised: finished inputs reach 1 only if their weights add up to 1. Weights
    // start at 0, so an input without one adds nothing.
    sum += m_weights[0] * progress0();
    sum += m_weights[1] * progress1();
    sum += m_weights[2] * progress2();
    sum += m_weights[3] * progress3();
    sum += m_weights[4] * progress4();
    set_aggregateProgress(sum);
}
