#include "laps/beaconmilestones.h"

#include "logdata/multichannelquery.h"
#include "logfile/logfile.h"

#include <QHash>

#include <algorithm>
#include <limits>

namespace BeaconMilestones {

std::optional<MilestoneSourceResult>
generate(const LogFile &log, const MilestonePlacement &placement, const LogEnd &end)
{
    if (!placement.axes.isValid() || !log.isOpen())
        return std::nullopt;

    SectorGroup extremities;
    SectorGroup sectors;
    sectors.groupType = MilestoneGroupType::sectors;
    qint32 nextLap = 1;
    qint32 sector = 0;
    // The highest sector index of any lap from lap 1 on, and how many sectors each lap between
    // two lap beacons had.
    qint32 lastSectorSeen = -1;
    QHash<qint32, int> lapsWithSectorCount;

    RaceMilestoneList milestones;
    const double first = double(log.firstRecordTimestamp());
    RaceMilestoneInformation opening;
    opening.type = RaceMilestoneType::lapStart;
    opening.lapIndex = 0;
    opening.groupType = MilestoneGroupType::trackExtremeties;
    placement.placeStart(opening, first);
    milestones.append(opening);

    MultiChannelQuery query(QList<TorvakId>{TorvakId(lapBeaconId), TorvakId(splitBeaconId)}, &log,
                            first, double(log.lastRecordTimestamp()));
    double lastLapBeacon = -std::numeric_limits<double>::infinity();
    double lastSplitBeacon = -std::numeric_limits<double>::infinity();
    while (const auto beacon = query.next()) {
        const double t = beacon->second.x;
        // A retrigger would make a lap or sector of a fraction of a second, which would then
        // be the log's best lap and fastest sector.
        double &lastOfKind = beacon->first.raw() == lapBeaconId ? lastLapBeacon : lastSplitBeacon;
        if (t - lastOfKind < retriggerUs)
            continue;
        lastOfKind = t;
        if (beacon->first.raw() == lapBeaconId) {
            if (nextLap == 1) {
                extremities.groupType = MilestoneGroupType::trackExtremeties;
                TrackSector start;
                start.name = QStringLiteral("start");
                start.isStart = true;
                extremities.sectors.append(start);
            }
            if (nextLap >= 2)
                ++lapsWithSectorCount[sector];
            RaceMilestoneInformation lap;
            lap.type = RaceMilestoneType::lapStart;
            lap.lapIndex = nextLap;
            lap.groupType = MilestoneGroupType::trackExtremeties;
            placement.placeStart(lap, t);
            milestones.append(lap);
            ++nextLap;
            sector = 0;
        }
        if (nextLap >= 2)
            lastSectorSeen = std::max(lastSectorSeen, sector);
        RaceMilestoneInformation start;
        start.type = RaceMilestoneType::sectorStart;
        start.lapIndex = nextLap;
        start.groupType = MilestoneGroupType::sectors;
        start.groupIndex = sector;
        placement.placeStart(start, t);
        milestones.append(start);
        ++sector;
    }
    if (milestones.size() == 1)
        return std::nullopt;

    // Every sector a lap reaches is named: a receiver that missed a split in lap 1 would
    // otherwise leave the last sector of every later lap without a name.
    for (qint32 i = 0; i <= lastSectorSeen; ++i) {
        TrackSector line;
        line.name = QStringLiteral("Sector %1").arg(i + 1);
        line.first = line.last = line.middle = {0.0, 0.0, 0.0};
        sectors.sectors.append(line);
    }

    // A lap has the sectors most laps between two lap beacons have (the more of two equally
    // common counts, as a receiver misses splits rather than makes them up); without such a
    // lap, those lap 1 has so far.
    qint32 sectorsPerLap = lastSectorSeen + 1;
    int commonest = 0;
    for (auto it = lapsWithSectorCount.cbegin(); it != lapsWithSectorCount.cend(); ++it) {
        if (it.value() > commonest || (it.value() == commonest && it.key() > sectorsPerLap)) {
            commonest = it.value();
            sectorsPerLap = it.key();
        }
    }

    // The out lap's sectors take the numbers of a lap's last sectors, its last split the number
    // of a lap's last sector. Counting stops at a lap's first sector: an out lap with more splits
    // than a lap has sectors leaves its earliest ones unnumbered rather than "Sector 0",
    // "Sector -1" and so on.
    for (qsizetype k = 0; k < milestones.size(); ++k) {
        if (milestones[k].lapIndex != 2)
            continue;
        qint32 number = sectorsPerLap - 1;
        for (qsizetype i = k - 2; i >= 0; --i)
            milestones[i].groupIndex = number >= 0 ? number-- : -1;
        break;
    }

    finishMilestones(milestones, end);
    assignLapKinds(milestones);
    return MilestoneSourceResult{{extremities, sectors}, milestones};
}

} // namespace BeaconMilestones
