#pragma once

#include "logdata/racemilestoneinformation.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// Lap and sector times of the split-times table, as whole microseconds; nothing where there is
// no time. They are cut to milliseconds only when shown: a lap's total is the sum of its sectors'
// whole times, so it reads as the lap time does everywhere else, not up to a millisecond a
// sector short of it.
namespace SplitTimes {

using Duration = std::optional<qint64>;
using LapSectorTimes = QList<QList<Duration>>;

// A milestone duration (µs) as whole microseconds; nothing for a duration that is NaN,
// infinite, negative or beyond what 64 bits hold.
Duration fromMicroseconds(double microseconds);

// Cut to whole milliseconds: "mm:ss.zzz" below an hour, "h:mm:ss.zzz" from an hour on; "-" for
// no time.
QString format(Duration duration);

// The sum of the durations; nothing as soon as one of them is nothing (or the sum overflows).
// The sum of an empty list is 0.
Duration sum(const QList<Duration> &durations);

// The sector times of every complete lap, in lap order: each lap start opens a lap, each sector
// start of the `sectors` group with a higher index than the lap's last one adds its duration to
// the latest lap, and a lap without sectors gets its lap time as its only sector. The lap from
// the start of the log to the first lap start and the lap that runs to the end of the log are
// left out.
LapSectorTimes lapSectorTimes(const RaceMilestoneList &milestones);

} // namespace SplitTimes
