#include "logdata/multichannelquery.h"

#include "logfile/logfile.h"
#include "logfile/logfilequery.h"

#include <algorithm>
#include <cmath>

MultiChannelQuery::MultiChannelQuery(QList<TorvakId> ids, const LogFile *log, double from,
                                     double to)
    : m_ids(std::move(ids)), m_set(m_ids)
{
    // No bound that is not a number may reach a bookmark look-up.
    if (!log || std::isnan(from) || std::isnan(to))
        return;
    LogFileQuery start(log, from, to,
                       [this](const LogMessage &m) { return m_set.contains(m.id()); });
    const LogFileQuery::Iterator first = start.begin();
    if (first == start.end())
        return;
    m_log = log;
    // The query's own bound: it ends at the log's last record time.
    m_to = std::min(to, double(log->lastRecordTimestamp()));
    m_position = first.position;
    m_message = first.message;
    m_atLastRecord = m_position == log->lastSlot();
}

MultiChannelQuery::MultiChannelQuery(const QSet<TorvakId> &ids, const LogFile *log, double from,
                                     double to)
    : MultiChannelQuery(ids.values(), log, from, to)
{}

std::optional<ChannelSample> MultiChannelQuery::next()
{
    if (!m_position)
        return std::nullopt;
    const ChannelSample sample{m_message.id(), {m_message.time(), m_message.value()}};
    advance();
    return sample;
}

void MultiChannelQuery::advance()
{
    // Records are in time order from the start on, so nothing later is before `from`.
    for (;;) {
        if (m_atLastRecord) {
            m_position = nullptr;
            return;
        }
        m_atLastRecord = m_log->readNextMessage(m_position, m_message);
        if (!m_message.isValid() || m_message.time() > m_to) {
            m_position = nullptr;
            return;
        }
        if (m_set.contains(m_message.id()))
            return;
    }
}
