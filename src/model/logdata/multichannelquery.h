#pragma once

#include "channels/torvakid.h"
#include "logdata/channelidset.h"
#include "logdata/simpleresult.h"
#include "logfile/logmessage.h"

#include <QList>
#include <QSet>

#include <optional>
#include <vector>

class LogFile;

// Every message of a set of channels between two log times, both included, in file order
// (ascending time; equal times in file order). When the channels hold a small share of the
// records in the interval, their records are read through the log's channel index alone, the
// channels' runs merged by record number; otherwise in one forward pass: the log's query finds
// the first message through the log's bookmarks and the pass reads record after record in
// place, so that a pass over a whole log costs little more than reading it.
//
// Channels match on all 32 bits of their id, so an event channel is only found when asked for
// with its event flag. A record that cannot be decoded ends the pass.
//
// Made, drained with next() until it returns nothing, and dropped; the log must stay open
// meanwhile. A null log, or a NaN bound, gives an empty query.
class MultiChannelQuery
{
public:
    MultiChannelQuery(QList<TorvakId> ids, const LogFile *log, double from, double to);
    // The set in its own iteration order, then as the list form.
    MultiChannelQuery(const QSet<TorvakId> &ids, const LogFile *log, double from, double to);

    // The current message (id, time and value), moving on to the next one; nothing once the
    // pass is over, and nothing again on every later call.
    std::optional<ChannelSample> next();

    QList<TorvakId> channelIds() const { return m_ids; }

private:
    // Sets up the reading through the channel index, when it is the cheaper way; false when the
    // forward pass is.
    bool readThroughIndex(const LogFile *log, double from, double to);
    void advance();
    void advanceIndexed();

    // A channel's record numbers still to read, in the index.
    struct Run
    {
        const quint32 *next;
        const quint32 *end;
    };
    static bool laterRun(const Run &a, const Run &b);

    QList<TorvakId> m_ids;
    ChannelIdSet m_set;
    const LogFile *m_log = nullptr;
    double m_to = 0;
    const uchar *m_position = nullptr; // the current message's record; null at the end
    LogMessage m_message;
    bool m_atLastRecord = false;
    // Reading through the index: the runs not yet exhausted, a heap on their next number.
    bool m_indexed = false;
    std::vector<Run> m_runs;
};
