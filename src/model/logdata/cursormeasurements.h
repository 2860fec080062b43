#pragma once

#include "channels/torvakid.h"
#include "logdata/logxvalue.h"
#include "logdata/racemilestoneinformation.h"
#include "logdata/simpleresult.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QtNumeric>

#include <functional>

class LogFile;
class MathChannels;

// Channel id to the value of that channel at a cursor.
using ChannelIDToLogYValue = QMap<TorvakId, double>;

// What one log holds at one cursor on the X axis: the value of every channel there, the
// differences to the primary cursor, where the cursor lies in the log's time, distance, lap and
// sector, and where the nearest drawn samples on either side of it are.
struct CursorInformation
{
    double lapTime = 0;     // µs since the start of the lap at the cursor
    double lapDistance = 0; // m since the start of that lap
    QString lapName;
    double sectorTime = 0;     // µs since the start of the sector at the cursor
    double sectorDistance = 0; // m since the start of that sector
    QString sectorName;
    double sessionTime = 0;     // µs since the log's first record
    double sessionDistance = 0; // m since the log's first record
    LogXValue position = 0;     // on the X axis, offsets included
    double rawTime = 0;         // µs, log time without offset
    double rawDistance = 0;     // m, without offset
    ChannelIDToLogYValue values;
    // The primary cursor's value minus this cursor's, per channel; NaN where either cursor has
    // no value.
    ChannelIDToLogYValue deltas;
    // The nearest samples of the channels drawn at normal fidelity, on the X axis with the
    // log's x offset, as `position`; NaN when there is none.
    LogXValue previousPointX = 0;
    LogXValue nextPointX = 0;
    // The model moved this cursor itself; the views move theirs to `position`.
    bool positionChanged = false;
};

// Where the channels of one log come from at a cursor.
struct CursorSampleSources
{
    const LogFile *log = nullptr;
    const MathChannels *mathChannels = nullptr;
    // Math channels: their values come from the computed samples, not the log.
    QList<TorvakId> userIds;
    // Whether a channel's value between two samples is interpolated; every channel is when it
    // is not set.
    std::function<bool(TorvakId)> interpolates;
    // The channels whose nearest samples are reported.
    QList<TorvakId> normalFidelityIds;
};

// The channels at one log time.
struct CursorSamples
{
    ChannelIDToLogYValue values;
    // Log times of the nearest samples of the normal-fidelity channels: the latest one earlier
    // than the cursor and the earliest one later; NaN when there is none.
    double previousPointTime = qQNaN();
    double nextPointTime = qQNaN();
};

// The value of every channel of the log and of every math channel at log time `rawTime`: the
// value interpolated between the samples on either side (or the one before it, for a channel
// that does not interpolate), the nearest sample's value where the channel has samples on one
// side only. A channel without samples has no entry.
//
// It reads the records of the log's one time bucket that holds `rawTime` and finds the
// neighbours of a channel absent from it through the channel's own record index, so the cost
// follows the size of a bucket and the number of channels, not the size of the log. A time
// outside the log's span, or NaN, gives no value of a log channel; math channels still answer
// from their own samples for any time that is a number.
CursorSamples samplesAtTime(const CursorSampleSources &sources, double rawTime);

// A sample list (x ascending) read at x: linear interpolation between the samples on either
// side, the sample's own value on one; NaN outside the list or at a NaN x.
double interpolatedSampleAt(const QList<SimpleResult> &samples, double x);

// Fills the lap and sector fields of `record` from the milestones at the cursor, given with
// the cursor's time and distance with offsets: the last lap start and the last sector start of
// the list win. Fields without a milestone are NaN, names empty.
void cursorLapAndSector(const RaceMilestoneList &milestones, double time, double distance,
                        CursorInformation &record);

// The deltas of `cursor` against `primary`: for every channel that either has, the primary's
// value minus the cursor's, NaN when one of them has no value.
ChannelIDToLogYValue cursorDeltas(const ChannelIDToLogYValue &primary,
                                  const ChannelIDToLogYValue &cursor);

Q_DECLARE_METATYPE(CursorInformation)
