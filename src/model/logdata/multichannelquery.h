#pragma once

#include "channels/torvakid.h"
#include "logdata/simpleresult.h"
#include "logfile/logfilequery.h"

#include <QList>
#include <QSet>

#include <optional>

class LogFile;

// Every message of a set of channels between two log times, both included, in file order
// (ascending time; equal times in file order), read in one forward pass that starts at the
// log's bookmark before `from`. Channels match on all 32 bits of their id, so an event
// channel is only found when asked for with its event flag.
//
// Made, drained with next() until it returns nothing, and dropped; the log must stay open
// meanwhile. A null log, or a NaN bound, gives an empty query.
class MultiChannelQuery
{
public:
    MultiChannelQuery(QList<TorvakId> ids, const LogFile *log, double from, double to);
    // The set in its own iteration order, then as the list form.
    MultiChannelQuery(const QSet<TorvakId> &ids, const LogFile *log, double from, double to);
    // The filter refers to this query's own channel set.
    MultiChannelQuery(const MultiChannelQuery &) = delete;
    MultiChannelQuery &operator=(const MultiChannelQuery &) = delete;

    // The current message (id, time and value), moving on to the next one; nothing once the
    // walk is over, and nothing again on every later call.
    std::optional<ChannelSample> next();

    QList<TorvakId> channelIds() const { return m_ids; }

private:
    QList<TorvakId> m_ids;
    QSet<TorvakId> m_set;
    LogFileQuery m_query;
    LogFileQuery::Iterator m_current;
};
