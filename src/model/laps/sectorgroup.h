#pragma once

#include "logdata/racemilestoneinformation.h"
#include "tracks/trackfile.h"

#include <QList>
#include <QMetaType>

// A group of lines whose crossings are milestones of one kind (the start and finish lines, the
// sector lines, the corners and straights), the lines in the group's order. The milestones'
// groupIndex values index into `sectors`.
struct SectorGroup
{
    MilestoneGroupType groupType = MilestoneGroupType::invalid;
    qint32 groupID = -1;
    QList<TrackSector> sectors;

    friend bool operator==(const SectorGroup &, const SectorGroup &) = default;
};

using SectorGroupList = QList<SectorGroup>;

// Registers the lap types that travel in queued signals under the names receivers look them up
// by. Safe to call more than once.
void registerLapsMetaTypes();

Q_DECLARE_METATYPE(SectorGroup)
