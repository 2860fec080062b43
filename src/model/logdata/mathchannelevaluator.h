#pragma once

#include "logdata/simpleresult.h"

#include <QMetaType>

class LogFile;

// What a per-log data model asks of the math-channel model: compile the stored formulas, and
// evaluate every valid one over a log. The math-channel model implements it; the data model
// never owns it.
class MathChannelEvaluator
{
public:
    virtual ~MathChannelEvaluator() = default;

    virtual void compileMathChannels() = 0;
    // The computed samples of every valid formula over `log`, per channel in ascending time;
    // empty for a null log.
    virtual ChannelIDToSimpleResults computeMathChannelValues(const LogFile *log) = 0;
};

Q_DECLARE_METATYPE(MathChannelEvaluator *)
