#include "logdata/multichannelquery.h"

#include "logfile/logfile.h"

#include <cmath>

namespace {

// The log to walk: none at all for a query that cannot be answered, so that no bound that is
// not a number reaches a bookmark look-up.
const LogFile *answerable(const LogFile *log, double from, double to)
{
    return log && !std::isnan(from) && !std::isnan(to) ? log : nullptr;
}

} // namespace

MultiChannelQuery::MultiChannelQuery(QList<TorvakId> ids, const LogFile *log, double from,
                                     double to)
    : m_ids(std::move(ids)), m_set(m_ids.cbegin(), m_ids.cend()),
      m_query(answerable(log, from, to), from, to,
              [this](const LogMessage &m) { return m_set.contains(m.id()); }),
      m_current(m_query.begin())
{}

MultiChannelQuery::MultiChannelQuery(const QSet<TorvakId> &ids, const LogFile *log, double from,
                                     double to)
    : MultiChannelQuery(ids.values(), log, from, to)
{}

std::optional<ChannelSample> MultiChannelQuery::next()
{
    if (m_current == m_query.end())
        return std::nullopt;
    const LogMessage &m = *m_current;
    const ChannelSample sample{m.id(), {m.time(), m.value()}};
    ++m_current;
    return sample;
}
