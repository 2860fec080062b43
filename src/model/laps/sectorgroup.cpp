/*
 * Registers the lap types with Qt's meta-type system, after the track types, naming the lists as
 * QVector.
 */
#include "laps/sectorgroup.h"

#include "tracks/tracklibrary.h"

void registerLapsMetaTypes()
{
    registerTrackMetaTypes();
    qRegisterMetaType<SectorGroup>("SectorGroup");
    qRegisterMetaType<QList<SectorGroup>>("QVector<SectorGroup>");
    qRegisterMetaType<QList<TrackSector>>("QVector<TrackSector>");
}
