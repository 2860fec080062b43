#pragma once

#include "channels/torvakid.h"
#include "logfile/logmessagesweepinspector.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSet>

class TimeToDistanceConverter;

// One event of a log: an event-channel message, or an event the program placed.
struct EventPoint
{
    quint32 id = 0;            // raw channel id, flags included
    double rawTime = qQNaN();  // microseconds of log time, no offset
    double time = qQNaN();     // rawTime plus the time offset in force
    double distance = qQNaN(); // metres travelled plus the distance offset in force
    double x = qQNaN();        // time or distance, by the axis mode
    double value = qQNaN();    // the logged value; NaN for events the program made

    friend bool operator==(const EventPoint &, const EventPoint &) = default;
};

// The X-axis modes as the settings carry them, as integers.
namespace XAxis {
constexpr int Time = 0;
constexpr int Distance = 1;
} // namespace XAxis

// Collects a log's event messages (ids with the event flag) during its sweep and keeps their
// time, distance and X positions in step with the offsets and the axis mode. Program-made
// events (drag-race markers) join the same list, which stays in ascending raw time.
class EventLoader : public LogMessageSweepInspector
{
public:
    // Distances come from `converter`, which must outlive the loader; null leaves them NaN.
    void setConverter(const TimeToDistanceConverter *converter) { m_converter = converter; }

    // Empties the list and zeroes the offsets; the ids seen so far stay known.
    void reset() override;
    void inspect(const LogMessage &message, const uchar *record) override;
    // Event channels alone.
    bool wantsChannel(quint32 id) const override { return id & TorvakId::eventBit; }
    // Gives every event its distance and leaves x on the distance axis.
    void finish(const LogMessage &message, const uchar *record) override;

    // Moves every event by the change of that mode's offset and puts x on that axis; any
    // other mode is only stored.
    void setXMode(int mode, double offset);
    int xMode() const { return m_xMode; }
    // Every event's distance anew from the converter's table, which has been rebuilt (another
    // speed channel): an event stays at its time, which the log recorded, and moves along the
    // distance axis with the table.
    void replaceDistances();

    // An event at an X position of the current mode.
    void addEventPoint(TorvakId id, double x);
    // An event where the car has travelled `metres` more than at `x`. None, and false, where
    // the log's distance table ends before that: the car never got there.
    bool addEventPointAtOffset(TorvakId id, double x, double metres);
    void removeEventsWithId(TorvakId id);
    bool hasEventId(TorvakId id) const { return m_eventIds.contains(id); }

    // Takes the events another loader's sweep of the same log gathered, left as its sweep
    // left them, in place of a sweep of its own; this loader keeps its converter.
    void takeSweep(const EventLoader &swept)
    {
        m_events = swept.m_events;
        m_eventIds.unite(swept.m_eventIds);
        m_timeOffset = swept.m_timeOffset;
        m_distanceOffset = swept.m_distanceOffset;
        m_xMode = swept.m_xMode;
    }

    QList<EventPoint> events() const { return m_events; }
    QSet<TorvakId> eventIds() const { return m_eventIds; }

    // The display properties of every known event id, taken from `known` (the channel
    // manager's map) when it is asked for, so that ids a log's own header defines have their
    // names; an id `known` lacks gets default properties.
    template <typename Properties>
    QMap<TorvakId, Properties> eventProperties(const QMap<TorvakId, Properties> &known) const
    {
        QMap<TorvakId, Properties> properties;
        for (TorvakId id : m_eventIds)
            properties.insert(id, known.value(id));
        return properties;
    }

private:
    QList<EventPoint> m_events;
    QSet<TorvakId> m_eventIds;
    const TimeToDistanceConverter *m_converter = nullptr;
    double m_timeOffset = 0;
    double m_distanceOffset = 0;
    int m_xMode = XAxis::Time;
};

Q_DECLARE_METATYPE(EventPoint)
