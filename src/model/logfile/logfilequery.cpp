#include "logfile/logfilequery.h"

#include "logfile/logfile.h"

LogFileQuery::LogFileQuery(const LogFile *log, double from, double to, TorvakId channelId,
                           quint64 limit)
    // The id is captured by value, so the filter never refers to the caller's variable.
    : LogFileQuery(log, from, to, Filter([channelId](const LogMessage &m) {
                       return std::get<2>(m.valueFor(channelId));
                   }),
                   limit)
{}

LogFileQuery::LogFileQuery(const LogFile *log, double from, double to, Filter filter, quint64 limit)
    : m_log(log), m_from(from), m_to(to)
{
    if (!log || !(from <= to))
        return; // empty: also for a NaN bound
    // A range that starts before the log starts at its first record, so a query from 0 (or
    // from any earlier time) covers the beginning of the log.
    if (m_from < double(log->firstRecordTimestamp()))
        m_from = double(log->firstRecordTimestamp());
    if (m_to > double(log->lastRecordTimestamp()))
        m_to = double(log->lastRecordTimestamp());
    if (m_from > m_to)
        return; // wholly after the log
    m_limit = limit;
    m_filter = std::move(filter);

    const uchar *position = nullptr;
    if (log->findMessageAtTime(quint64(m_from), position).isValid())
        m_start = position;
}

LogFileQuery::Verdict LogFileQuery::check(const LogMessage &message)
{
    if (!m_filter)
        return Verdict::Stop;
    if (message.time() < m_from)
        return Verdict::Skip;
    if (message.time() > m_to)
        return Verdict::Stop;
    if (!m_filter(message))
        return Verdict::Skip;
    if (m_limit == 0)
        return Verdict::Accept;
    return ++m_delivered > m_limit ? Verdict::Stop : Verdict::Accept;
}

LogFileQuery::Iterator LogFileQuery::begin()
{
    m_delivered = 0;
    Iterator it{LogMessage(), m_start, this};
    if (!m_log)
        return end();
    m_log->readMessageAt(m_start, it.message);
    if (!it.message.isValid())
        return end();
    switch (check(it.message)) {
    case Verdict::Accept:
        return it;
    case Verdict::Skip:
        return ++it;
    case Verdict::Stop:
        break;
    }
    return end();
}

LogFileQuery::Iterator &LogFileQuery::Iterator::operator++()
{
    while (position) {
        query->m_log->readNextMessage(position, message);
        if (!message.isValid())
            break;
        switch (query->check(message)) {
        case Verdict::Accept:
            return *this;
        case Verdict::Skip:
            continue;
        case Verdict::Stop:
            position = nullptr;
            return *this;
        }
    }
    position = nullptr;
    return *this;
}
