#pragma once

#include "channels/torvakid.h"
#include "logdata/logxvalue.h"
#include "logdata/simpleresult.h"

#include <QList>

#include <array>
#include <functional>

class EventLoader;
class LogFile;
class TimeToDistanceConverter;

// One drag-race distance marker: its event channel and how far from the start it lies.
struct DragDistanceEvent
{
    TorvakId::Raw id;
    double distance; // metres
};

// The start, 60 ft, 330 ft, 1/8 mile and 1/4 mile, in that order (the feet times 0.3048).
inline constexpr std::array<DragDistanceEvent, 5> dragDistanceEventTable{{
    {0x21000B0B, 0.0},
    {0x21000B0C, 18.288},
    {0x21000B0D, 100.584},
    {0x21000B0E, 201.168},
    {0x21000B0F, 402.336},
}};

// Whether an event channel is one of the drag-race distance markers.
bool isDragDistanceEventId(TorvakId::Raw id);

// Places the drag-race distance markers of one log among its events: from a position on the X
// axis, or from the first rising edge of a trigger event channel. A log holds at most one set:
// every placement removes the markers there were, also those the logger recorded. Markers the
// logger recorded stay through clearGenerated() until placed markers replace them.
//
// Its data model holds it and sets the event loader and the distance axis, which must outlive
// it. Model worker thread only.
class DragRaceEventGenerator
{
public:
    // A log time to an X position with the log's offset.
    using TimeToX = std::function<LogXValue(double time)>;

    void setEventLoader(EventLoader *eventLoader) { m_eventLoader = eventLoader; }
    void setConverter(const TimeToDistanceConverter *converter) { m_converter = converter; }
    void setTriggerChannel(TorvakId::Raw id) { m_triggerChannelId = id; }
    TorvakId::Raw triggerChannel() const { return m_triggerChannelId; }
    bool eventsFromLogFile() const { return m_eventsFromLogFile; }

    // Notes whether the log's own events hold markers, for a log just opened.
    void markLogFileEvents();
    // Removes every marker.
    void clearAll();
    // Removes the markers unless the logger recorded them.
    void clearGenerated();
    // Replaces the markers by a set measured from x (offset included): in time mode where the
    // distance travelled exceeds the distance at x by each marker's metres, in distance mode at
    // x plus the metres. A marker the car never reached is left out.
    void addMarkersAt(LogXValue x);

    // The time (µs, log time) of the trigger channel's first rising edge: the first message
    // whose value is greater than the one before it. NaN without a log, or without a rise.
    double triggerTimeInLog(const LogFile *log) const;
    // The same over computed samples (x time, y value) in list order.
    static double triggerTimeInSamples(const QList<SimpleResult> &samples);

    // The trigger found as above, and the markers placed at timeToX of it; the trigger time is
    // returned. Without a trigger, NaN, and the markers stay as they were.
    double markersFromTriggerInLog(const LogFile *log, const TimeToX &timeToX);
    double markersFromTriggerSamples(const QList<SimpleResult> &samples, const TimeToX &timeToX);

private:
    EventLoader *m_eventLoader = nullptr;
    const TimeToDistanceConverter *m_converter = nullptr;
    bool m_eventsFromLogFile = false;
    TorvakId::Raw m_triggerChannelId = 0;
};
