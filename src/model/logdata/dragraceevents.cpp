/*
 * Finds the moment a drag run starts and has the event loader place the distance markers from
 * there. The trigger is the first rise of a channel's value, read either from the log or from
 * samples already computed; its time goes through the caller's timeToX and then to addMarkersAt,
 * which swaps the old set for a new one. One flag remembers whether the present markers were
 * recorded in the log, and decides whether clearGenerated may remove them.
 */
#include "logdata/dragraceevents.h"

#include "logdata/eventloader.h"
#include "logdata/multichannelquery.h"
#include "logdata/timetodistanceconverter.h"
#include "logfile/logfile.h"

#include <cmath>

namespace {

// The first rising edge among values given in order: the time of the first value greater than
// the one before it.
class RisingEdge
{
public:
    // True once the edge is found.
    bool add(double time, double value)
    {
        // The first value is compared with NaN, which is false, so it never counts as a rise.
        // Values 0, 0, 1 at times 10, 20, 30 give 30; values 1, 1, 0 give none.
        const bool rises = value > m_previous;
        m_previous = value;
        if (rises)
            m_time = time;
        return rises;
    }
    double time() const { return m_time; }

private:
    double m_previous = qQNaN();
    double m_time = qQNaN();
};

} // namespace

bool isDragDistanceEventId(TorvakId::Raw id)
{
    for (const DragDistanceEvent &row : dragDistanceEventTable) {
        if (row.id == id)
            return true;
    }
    return false;
}

void DragRaceEventGenerator::markLogFileEvents()
{
    // The loader's list rather than its known ids: those outlive the log that brought them.
    m_eventsFromLogFile = false;
    if (!m_eventLoader)
        return;
    for (const EventPoint &e : m_eventLoader->events()) {
        if (isDragDistanceEventId(e.id)) {
            m_eventsFromLogFile = true;
            return;
        }
    }
}

void DragRaceEventGenerator::clearAll()
{
    m_eventsFromLogFile = false;
    if (!m_eventLoader)
        return;
    for (const DragDistanceEvent &row : dragDistanceEventTable)
        m_eventLoader->removeEventsWithId(TorvakId(row.id));
}

void DragRaceEventGenerator::clearGenerated()
{
    if (m_eventsFromLogFile || !m_eventLoader)
        return;
    for (const DragDistanceEvent &row : dragDistanceEventTable)
        m_eventLoader->removeEventsWithId(TorvakId(row.id));
}

void DragRaceEventGenerator::addMarkersAt(LogXValue x)
{
    if (!m_eventLoader || !m_converter)
        return;
    // Clearing also resets the flag, so the markers placed next count as generated even if they
    // replace logged ones. It comes after the null check, so without a loader or converter the old
    // markers stay.
    clearAll();
    for (const DragDistanceEvent &row : dragDistanceEventTable)
        m_eventLoader->addEventPointAtOffset(TorvakId(row.id), x, row.distance);
}

double DragRaceEventGenerator::triggerTimeInLog(const LogFile *log) const
{
    if (!log || !log->isOpen())
        return qQNaN();
    MultiChannelQuery query(QList<TorvakId>{TorvakId(m_triggerChannelId)}, log,
                            double(log->firstRecordTimestamp()),
                            double(log->lastRecordTimestamp()));
    RisingEdge edge;
    while (const auto message = query.next()) {
        if (edge.add(message->second.x, message->second.y))
            break;
    }
    return edge.time();
}

double DragRaceEventGenerator::triggerTimeInSamples(const QList<SimpleResult> &samples)
{
    RisingEdge edge;
    for (const SimpleResult &s : samples) {
        if (edge.add(s.x, s.y))
            break;
    }
    return edge.time();
}

double DragRaceEventGenerator::markersFromTriggerInLog(const LogFile *log, const TimeToX &timeToX)
{
    const double t = triggerTimeInLog(log);
    // Without a rise addMarkersAt must not run, since it begins by removing the present markers.
    if (!std::isnan(t))
        addMarkersAt(timeToX(t));
    return t;
}

double DragRaceEventGenerator::markersFromTriggerSamples(const QList<SimpleResult> &samples,
                                                         const TimeToX &timeToX)
{
    const double t = triggerTimeInSamples(samples);
    if (!std::isnan(t))
        addMarkersAt(timeToX(t));
    return t;
}
