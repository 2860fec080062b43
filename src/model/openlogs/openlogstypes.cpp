/*
 * Gives Qt's meta-object system the names of the value types that LogsDataModel's signals, slots
 * and properties carry, so that arguments can be copied into queued calls between the worker and
 * GUI threads.
 */
#include "openlogs/openlogstypes.h"

#include "channels/channeldatabase.h"
#include "channels/channelproperties.h"
#include "laps/aggregator/loglapaggregator.h"
#include "laps/sectorgroup.h"
#include "logdata/logdatatypes.h"
#include "openlogs/lapmatrixtypes.h"
#include "openlogs/logsdatamodel.h"
#include "tracks/tracklibrary.h"

#include <QMetaType>

// Has to run before the first queued call by slot name that carries one of these types: Qt cannot
// copy an argument whose type name it cannot resolve, and the call is then not delivered. Running
// it again does no harm.
void registerOpenLogsMetaTypes()
{
    registerLogDataMetaTypes();
    registerLapsMetaTypes();
    registerTrackMetaTypes();
    registerLapAggregatorMetaTypes();

    qRegisterMetaType<QList<TorvakId>>("QList<TorvakId>");
    qRegisterMetaType<SettingsPresenter::XAxisMode>("SettingsPresenter::XAxisMode");
    qRegisterMetaType<LogsDataModel::CircuitOrDragMode>("LogsDataModel::CircuitOrDragMode");
    // The same enum under its unqualified name, as the circuitOrDragMode property spells it;
    // switchCircuitOrDragMode spells it with the class. Lookup goes by text, so each spelling
    // needs its own entry.
    qRegisterMetaType<LogsDataModel::CircuitOrDragMode>("CircuitOrDragMode");
    qRegisterMetaType<TorvakId::Raw>("TorvakId::Raw");
    qRegisterMetaType<QSet<QString>>("QSet<QString>");
    qRegisterMetaType<QList<LogFileSummary>>("QList<LogFileSummary>");
    // A second name for the list above, so that a lookup by either container spelling finds the
    // type.
    qRegisterMetaType<QList<LogFileSummary>>("QVector<LogFileSummary>");
    qRegisterMetaType<LapIDToInt>("LapIDToInt");
    qRegisterMetaType<QSet<LapIdentifier>>("QSet<LapIdentifier>");
    qRegisterMetaType<FileIdentifier>("FileIdentifier");
    qRegisterMetaType<LapIdentifier>("LapIdentifier");
    qRegisterMetaType<ChannelIDToLapIDBars>("ChannelIDToLapIDBars");
    qRegisterMetaType<LogXValue>("LogXValue");
    qRegisterMetaType<MonotonicDouble>("MonotonicDouble");
    qRegisterMetaType<QList<LogXValue>>("QList<LogXValue>");
    qRegisterMetaType<QList<CursorInformation>>("QList<CursorInformation>");
    qRegisterMetaType<ChannelIDToLapIDToMultipleCursorsLogYValues>(
        "ChannelIDToLapIDToMultipleCursorsLogYValues");
    qRegisterMetaType<LapIDToCarPathTemporalCoordinates>("LapIDToCarPathTemporalCoordinates");
    qRegisterMetaType<LapIDToCarPathSpatialCoordinates>("LapIDToCarPathSpatialCoordinates");
    qRegisterMetaType<QList<EventPoint>>("QList<EventPoint>");
    // No space follows the comma because Qt normalises signatures that way, although
    // eventPointsChanged is declared with one.
    qRegisterMetaType<QMap<TorvakId, ChannelProperties>>("QMap<TorvakId,ChannelProperties>");
    qRegisterMetaType<ChannelIDToBars>("ChannelIDToBars");
    qRegisterMetaType<ChannelIdToProperties>("ChannelIdToProperties");
    qRegisterMetaType<QSet<TorvakId>>("QSet<TorvakId>");
    qRegisterMetaType<EnumIntToText>("EnumIntToText");
    qRegisterMetaType<TrackMapInformation>("TrackMapInformation");
    qRegisterMetaType<QList<TrackFileSummaryInformation>>("QList<TrackFileSummaryInformation>");
    qRegisterMetaType<QList<SectorGroup>>("QList<SectorGroup>");
    qRegisterMetaType<QList<RaceMilestoneInformation>>("QList<RaceMilestoneInformation>");
    qRegisterMetaType<QList<LapIdentifier>>("QList<LapIdentifier>");
    qRegisterMetaType<Bars>("Bars");
    registerLapMatrixMetaTypes();
    // An alias whose underlying integer follows the pointer width, 8 bytes on a 64-bit build; the
    // requesterId of computeLapMatrixBars and lapMatrixBarsReady is looked up by this name.
    qRegisterMetaType<quintptr>("quintptr");
}
