#pragma once

#include "logfile/logmessage.h"

// A consumer of the single pass over a log's messages. The log file calls `reset` once before
// the first message, `inspect` for every message in time order, and `finish` once with the
// last message when the pass reaches the end of the records.
class LogMessageSweepInspector
{
public:
    virtual ~LogMessageSweepInspector() = default;
    virtual void reset() = 0;
    // `record` points at the message's 18-byte record inside the log file's mapping.
    virtual void inspect(const LogMessage &message, const uchar *record) = 0;
    virtual void finish(const LogMessage &message, const uchar *record) = 0;
};
