/*
 * Turns a log's milestones into sector times per lap, and adds up and prints such times.
 * lapSectorTimes passes each raw duration through fromMicroseconds, so an unusable one becomes an
 * empty entry that keeps its place in the lap. For that lap sum then gives nothing and format
 * prints a dash.
 */
#include "laps/splittimes.h"

#include <cmath>

namespace SplitTimes {

Duration fromMicroseconds(double microseconds)
{
    if (!std::isfinite(microseconds) || microseconds < 0)
        return std::nullopt;
    // To the nearest microsecond: a duration of whole microseconds that doubles give as a hair
    // under would otherwise read a millisecond short.
    const double whole = std::round(microseconds);
    // 2^63: the first value a qint64 cannot hold.
    if (whole >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(whole);
}

QString format(Duration duration)
{
    if (!duration)
        return QStringLiteral("-");
    const qint64 ms = *duration / 1000;
    // 3725004999 µs is cut to 3725004 ms: 1 hour, then 62 % 60 = 2 minutes, 5 seconds and 4 ms,
    // shown as 1:02:05.004.
    const qint64 hours = ms / 3600000;
    const QString rest = QStringLiteral("%1:%2.%3")
                             .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
                             .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
                             .arg(ms % 1000, 3, 10, QLatin1Char('0'));
    return hours > 0 ? QStringLiteral("%1:%2").arg(hours).arg(rest) : rest;
}

Duration sum(const QList<Duration> &durations)
{
    qint64 total = 0;
    for (const Duration &d : durations) {
        if (!d || __builtin_add_overflow(total, *d, &total))
            return std::nullopt;
    }
    return total;
}

LapSectorTimes lapSectorTimes(const RaceMilestoneList &milestones)
{
    LapSectorTimes laps;
    qint32 lastSector = -1;
    for (const RaceMilestoneInformation &m : milestones) {
        if (m.type == RaceMilestoneType::lapStart) {
            laps.append(QList<Duration>());
            lastSector = -1;
        } else if (m.type == RaceMilestoneType::sectorStart &&
                   m.groupType == MilestoneGroupType::sectors && !laps.isEmpty() &&
                   m.groupIndex > lastSector) {
            laps.last().append(fromMicroseconds(m.duration));
            lastSector = m.groupIndex;
        }
    }

    // Laps without sectors are known only after the first pass. `lap` counts the lap starts in the
    // order that pass appended them, so laps[lap] exists.
    qsizetype lap = 0;
    for (const RaceMilestoneInformation &m : milestones) {
        if (m.type != RaceMilestoneType::lapStart)
            continue;
        if (laps[lap].isEmpty())
            laps[lap].append(fromMicroseconds(m.endTime - m.startTime));
        ++lap;
    }

    // A single lap start leaves the list empty after the first removal, hence the second check; of
    // three, the middle one stays.
    if (!laps.isEmpty())
        laps.removeFirst();
    if (!laps.isEmpty())
        laps.removeLast();
    return laps;
}

} // namespace SplitTimes
