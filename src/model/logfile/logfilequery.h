#pragma once

#include "channels/torvakid.h"
#include "logfile/logmessage.h"

#include <functional>

class LogFile;

// Walks the records of an open log between two times (both included), in time order,
// yielding the messages a filter accepts, up to an optional limit. Only the start is looked
// up (through the bookmarks); every later step reads the next record in place.
class LogFileQuery
{
public:
    using Filter = std::function<bool(const LogMessage &)>;

    class Iterator
    {
    public:
        LogMessage message;
        const uchar *position = nullptr; // null at the end
        LogFileQuery *query = nullptr;

        Iterator &operator++();
        const LogMessage &operator*() const { return message; }
        const LogMessage *operator->() const { return &message; }
        bool operator==(const Iterator &other) const { return position == other.position; }
    };

    // Accepts the messages whose full 32-bit id (flag bits included) equals `channelId`.
    LogFileQuery(const LogFile *log, double from, double to, TorvakId channelId, quint64 limit = 0);
    LogFileQuery(const LogFile *log, double from, double to, Filter filter, quint64 limit = 0);

    // Each walk starts counting the limit afresh.
    Iterator begin();
    Iterator end() { return Iterator{LogMessage(), nullptr, this}; }

private:
    enum class Verdict { Accept, Skip, Stop };
    Verdict check(const LogMessage &message);

    const LogFile *m_log;
    double m_from = LogMessage::quietNaN();
    double m_to = LogMessage::quietNaN();
    quint64 m_limit = 0;
    quint64 m_delivered = 0;
    Filter m_filter;
    const uchar *m_start = nullptr;
};
