#include "laps/sectorgroup.h"

void registerLapsMetaTypes()
{
    qRegisterMetaType<SectorGroup>("SectorGroup");
    qRegisterMetaType<QList<SectorGroup>>("QVector<SectorGroup>");
    qRegisterMetaType<QList<TrackSector>>("QVector<TrackSector>");
}
