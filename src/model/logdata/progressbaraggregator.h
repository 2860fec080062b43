#pragma once

#include "qtutil/property.h"

#include <QObject>

#include <array>

// One progress out of up to five: the weighted sum of the fractions done of the long steps of
// an open (loading the file, building the aggregates). A weight takes effect at the next
// change of an input.
class ProgressBarAggregator : public QObject
{
    Q_OBJECT
    TV_PROPERTY(float, progress0)
    TV_PROPERTY(float, progress1)
    TV_PROPERTY(float, progress2)
    TV_PROPERTY(float, progress3)
    TV_PROPERTY(float, progress4)
    TV_READONLY_PROPERTY(float, aggregateProgress)

public:
    static constexpr int inputCount = 5;

    explicit ProgressBarAggregator(QObject *parent = nullptr);

    // An index outside 0 to 4 is ignored.
    void setWeight(int index, float weight);

private Q_SLOTS:
    void progressChanged();

private:
    std::array<float, inputCount> m_weights{};
};
