#pragma once

#include "logdata/simpleresult.h"

#include <QList>
#include <QObject>

#include <optional>
#include <vector>

// The computed samples of the math channels of one log: the latest result of evaluating every
// formula over the log, per channel in ascending time. Readers get the map implicitly shared;
// a sweep reads several channels merged in time order, as the log's own sweep does.
class MathChannels : public QObject
{
    Q_OBJECT

public:
    // The samples on either side of a time: `next` is the first sample later than the time,
    // `previous` the one before it.
    struct Neighbours
    {
        std::optional<SimpleResult> previous;
        std::optional<SimpleResult> next;
    };

    explicit MathChannels(QObject *parent = nullptr);

    ChannelIDToSimpleResults values() const { return m_values; }
    // Replaces every channel's samples. A sweep in progress goes on over the samples it began
    // with.
    void setValues(const ChannelIDToSimpleResults &values);

    Neighbours samplesAround(TorvakId id, double time) const;

    // Starts a merged walk over `ids` from the last sample at or before `from` (a channel's
    // first sample when all are later) to `to`, dropping any earlier walk. Channels without
    // samples after `from` take no part.
    void beginSweep(QList<TorvakId> ids, double from, double to);
    // The earliest sample not yet handed out across the swept channels (on equal times the
    // lower id first), or nothing once every channel is done or the earliest is past `to`.
    std::optional<ChannelSample> nextSweepSample();

private:
    struct Cursor
    {
        TorvakId id;
        const SimpleResult *current;
        const SimpleResult *end;
    };

    ChannelIDToSimpleResults m_values;
    // The map the walk began with: it keeps the cursors' samples alive across setValues.
    ChannelIDToSimpleResults m_sweepValues;
    std::vector<Cursor> m_cursors; // ascending id
    double m_sweepEnd = 0;
};
