/*
 * Turns race milestones into text and answers two questions about lists of them: whether two lists
 * match, and which milestones cover a given X. The debug operator builds its line from the three
 * enumeration texts and the two number helpers at the top, while the display name is worked out
 * separately from the raw fields. Unset positions and times are NaN, so comparison and formatting
 * each treat NaN explicitly. Nothing here keeps state between calls.
 */
#include "logdata/racemilestoneinformation.h"

#include <algorithm>
#include <cmath>

namespace {

QString unknown(qint32 value)
{
    return QStringLiteral("unknown (%1)").arg(value);
}

// A double cut to a whole number. The form is meant for positions and times, which are not
// negative; NaN, infinities and negative values are written as they are rather than through an
// unsigned conversion, which would have no defined result for them.
QString truncated(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    const double whole = std::trunc(value);
    // The bound is 2 to the 64th, the first double too large for quint64. A value such as -0.5
    // truncates to negative zero, which passes the test and prints as "0".
    if (whole >= 0 && whole < 18446744073709551616.0)
        return QString::number(quint64(whole));
    // Seventeen significant digits identify a double exactly, where the default six would turn
    // -1234567 into -1.23457e+06.
    return QString::number(whole, 'g', 17);
}

QString seconds(double microseconds)
{
    if (!std::isfinite(microseconds))
        return QString::number(microseconds);
    // Cuts before dividing, so 1500000.7 µs gives 1.5. The default format keeps six significant
    // digits: 3661234567 µs reads 3661.23.
    return QString::number(std::trunc(microseconds) / 1000000.0);
}

bool same(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Stands in for the type's own ==, under which a milestone with an unset duration would differ
// even from its own copy.
bool sameMilestone(const RaceMilestoneInformation &a, const RaceMilestoneInformation &b)
{
    return a.type == b.type && a.lapType == b.lapType && a.lapIndex == b.lapIndex &&
           a.groupType == b.groupType && a.groupID == b.groupID && a.groupIndex == b.groupIndex &&
           same(a.startX, b.startX) && same(a.endX, b.endX) && same(a.startTime, b.startTime) &&
           same(a.endTime, b.endTime) && same(a.duration, b.duration) &&
           same(a.startDistance, b.startDistance) && same(a.endDistance, b.endDistance) &&
           a.name == b.name;
}

} // namespace

bool sameMilestones(const RaceMilestoneList &a, const RaceMilestoneList &b)
{
    // Passing both ends makes lists of different lengths unequal instead of reading past the
    // shorter one. Order counts, and two empty lists match.
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), sameMilestone);
}

QString raceMilestoneTypeText(RaceMilestoneType type)
{
    switch (type) {
    case RaceMilestoneType::invalid:
        return QStringLiteral("invalid");
    case RaceMilestoneType::sectorStart:
        return QStringLiteral("sectorStart");
    case RaceMilestoneType::lapStart:
        return QStringLiteral("lapStart");
    case RaceMilestoneType::trackFinish:
        return QStringLiteral("trackFinish");
    // Leaves the switch for the numeric form, giving "unknown (4)".
    case RaceMilestoneType::dragDistance:
        break;
    }
    return unknown(qint32(type));
}

QString milestoneLapTypeText(MilestoneLapType lapType)
{
    switch (lapType) {
    case MilestoneLapType::in:
        return QStringLiteral("in");
    case MilestoneLapType::out:
        return QStringLiteral("out");
    case MilestoneLapType::normal:
        return QStringLiteral("normal");
    }
    return unknown(qint32(lapType));
}

QString milestoneGroupTypeText(MilestoneGroupType groupType)
{
    switch (groupType) {
    case MilestoneGroupType::invalid:
        return QStringLiteral("invalid");
    case MilestoneGroupType::sectors:
        return QStringLiteral("sectors");
    case MilestoneGroupType::cornersAndStraights:
        return QStringLiteral("cornersAndStraights");
    case MilestoneGroupType::trackExtremeties:
        return QStringLiteral("trackExtremeties");
    case MilestoneGroupType::distances:
        return QStringLiteral("distances");
    case MilestoneGroupType::beacons:
        return QStringLiteral("beacons");
    case MilestoneGroupType::userDefined:
        return QStringLiteral("userDefined");
    }
    return unknown(qint32(groupType));
}

QDebug operator<<(QDebug debug, const RaceMilestoneInformation &m)
{
    // Puts the caller's spacing and quoting settings back on return.
    const QDebugStateSaver saver(debug);
    // One arg call with all twelve strings fills the markers in a single pass, so inserted text is
    // never searched for markers.
    debug.nospace().noquote()
        << QStringLiteral("(type=%1 lapType=%2 lapIndex=%3 groupType=%4 groupID=%5 groupIndex=%6 "
                          "startX=%7 endX=%8 startTime=%9 endTime=%10 startDistance=%11 "
                          "endDistance=%12)")
               .arg(raceMilestoneTypeText(m.type), milestoneLapTypeText(m.lapType),
                    QString::number(m.lapIndex), milestoneGroupTypeText(m.groupType),
                    QString::number(m.groupID), QString::number(m.groupIndex), truncated(m.startX),
                    truncated(m.endX), seconds(m.startTime), seconds(m.endTime),
                    QString::number(m.startDistance), QString::number(m.endDistance));
    return debug;
}

QString milestoneName(const RaceMilestoneInformation &milestone)
{
    // Lap starts are settled first and always return here, so one that also belongs to a sector
    // group is never named as a sector.
    if (milestone.type == RaceMilestoneType::lapStart) {
        switch (milestone.lapType) {
        case MilestoneLapType::in:
            return QStringLiteral("In Lap");
        case MilestoneLapType::out:
            return QStringLiteral("Out Lap");
        default:
            // The lap index is shown unchanged, whereas a sector's group index counts from 0:
            // lapIndex 1 is "Lap 1", groupIndex 0 is "Sector 1".
            return milestone.lapIndex >= 1 ? QStringLiteral("Lap %1").arg(milestone.lapIndex)
                                           : QString();
        }
    }
    // A sector without a number would otherwise be called "Sector 0".
    if (milestone.groupType == MilestoneGroupType::sectors && milestone.groupIndex >= 0)
        return QStringLiteral("Sector %1").arg(milestone.groupIndex + 1);
    return QString();
}

RaceMilestoneList milestonesAtX(const RaceMilestoneList &milestones, LogXValue x)
{
    RaceMilestoneList found;
    for (const RaceMilestoneInformation &m : milestones) {
        // Where ranges 0 to 100 and 100 to 200 meet, x = 100 finds both. A NaN bound or x fails
        // the comparison, so such a milestone is left out.
        if (m.startX <= x && x <= m.endX)
            found.append(m);
    }
    return found;
}
