/*
 * Gathers the event messages of a log in one sweep and keeps the events' positions consistent as
 * offsets, axis mode or distance table change. A sweep runs reset, then inspect per message, then
 * finish. An event's raw time is the fixed point from which its distance is recomputed, while time
 * and distance carry the stored offsets, so changing an offset only adds the difference. Events
 * added later are inserted by raw time.
 */
#include "logdata/eventloader.h"

#include "logdata/timetodistanceconverter.h"

#include <algorithm>
#include <cmath>

namespace {

// Events whose raw time is not known sort after all others, so the list stays ordered for
// the binary search.
bool before(const EventPoint &event, double rawTime)
{
    return event.rawTime < rawTime || (std::isnan(rawTime) && !std::isnan(event.rawTime));
}

} // namespace

void EventLoader::reset()
{
    m_events.clear();
    m_timeOffset = 0;
    m_distanceOffset = 0;
}

void EventLoader::inspect(const LogMessage &message, const uchar *)
{
    if (!(message.id() & TorvakId::eventBit)) [[likely]]
        return;
    const double t = message.time();
    // The raw time serves as time too because reset() zeroed the offset; distance and x stay NaN
    // until finish().
    m_events.append({message.id(), t, t, qQNaN(), qQNaN(), message.value()});
    m_eventIds.insert(message.id());
}

void EventLoader::finish(const LogMessage &, const uchar *)
{
    if (!m_converter)
        return;
    for (EventPoint &e : m_events)
        e.distance = m_converter->timeToDistance(e.rawTime) + m_distanceOffset;
    // Both offsets are passed unchanged, so nothing shifts and the calls only set x; the second
    // one decides the final mode.
    setXMode(XAxis::Time, m_timeOffset);
    setXMode(XAxis::Distance, m_distanceOffset);
}

void EventLoader::setXMode(int mode, double offset)
{
    if (mode == XAxis::Time) {
        // Positions already contain the old offset: going from 100 to 250 adds 150.
        const double shift = offset - m_timeOffset;
        for (EventPoint &e : m_events) {
            e.time += shift;
            e.x = e.time;
        }
        m_timeOffset = offset;
    } else if (mode == XAxis::Distance) {
        const double shift = offset - m_distanceOffset;
        for (EventPoint &e : m_events) {
            e.distance += shift;
            e.x = e.distance;
        }
        m_distanceOffset = offset;
    }
    m_xMode = mode;
}

void EventLoader::replaceDistances()
{
    for (EventPoint &e : m_events) {
        e.distance =
            m_converter ? m_converter->timeToDistance(e.rawTime) + m_distanceOffset : qQNaN();
        if (m_xMode == XAxis::Distance)
            e.x = e.distance;
    }
}

void EventLoader::addEventPoint(TorvakId id, double x)
{
    EventPoint e;
    e.id = id.raw();
    e.x = x;
    const auto toDistance = [this](double rawTime) {
        return m_converter ? m_converter->timeToDistance(rawTime) : qQNaN();
    };
    if (m_xMode == XAxis::Time) {
        e.time = x;
        e.rawTime = x - m_timeOffset;
        e.distance = toDistance(e.rawTime) + m_distanceOffset;
    } else if (m_xMode == XAxis::Distance) {
        e.distance = x;
        e.rawTime = m_converter ? m_converter->distanceToTime(x - m_distanceOffset) : qQNaN();
        e.time = e.rawTime + m_timeOffset;
    }
    // In front of any event at the same time.
    const auto at = std::lower_bound(m_events.begin(), m_events.end(), e.rawTime, before);
    m_events.insert(at, e);
    m_eventIds.insert(id);
}

bool EventLoader::addEventPointAtOffset(TorvakId id, double x, double metres)
{
    const auto reached = [this](double distance) {
        // An empty table sets no limit, and a NaN distance fails the comparison and so passes as
        // reached.
        return !m_converter || m_converter->isEmpty() ||
               !(distance > m_converter->maximumDistance());
    };
    double at;
    if (m_xMode == XAxis::Time) {
        if (!m_converter)
            return false;
        // Metres can only be added on the distance scale: with 30 m travelled at x, an 18.288 m
        // marker goes to the time at which 48.288 m is reached.
        const double distance = m_converter->timeToDistance(x - m_timeOffset) + metres;
        if (!reached(distance))
            return false;
        at = m_converter->distanceToTime(distance) + m_timeOffset;
    } else if (m_xMode == XAxis::Distance) {
        at = x + metres;
        if (!reached(at - m_distanceOffset))
            return false;
    } else {
        return false;
    }
    addEventPoint(id, at);
    return true;
}

void EventLoader::removeEventsWithId(TorvakId id)
{
    m_events.removeIf([raw = id.raw()](const EventPoint &e) { return e.id == raw; });
    m_eventIds.remove(id);
}
