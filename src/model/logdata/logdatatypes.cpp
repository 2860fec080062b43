/*
 * One function hands the model's value types to Qt's run-time type system, so that queued
 * connections can copy them and look-ups by name can find them. Entries pair a type with a
 * spelled-out string, and two helper calls add the track and bar types. The function keeps no
 * state of its own; it has to run before the first queued delivery or call by name that relies on
 * one of these names.
 */
#include "logdata/logdatatypes.h"

#include "channels/torvakid.h"
#include "logdata/carpathcoordinate.h"
#include "logdata/cursormeasurements.h"
#include "logdata/eventloader.h"
#include "logdata/logbar.h"
#include "logdata/logfilesummary.h"
#include "logdata/logxvalue.h"
#include "logdata/racemilestoneinformation.h"
#include "logdata/simpleresult.h"
#include "logdata/timetodistanceconverter.h"
#include "tracks/tracklibrary.h"

#include <QMetaType>

#include <tuple>

void registerLogDataMetaTypes()
{
    qRegisterMetaType<SimpleResult>("SimpleResult");
    qRegisterMetaType<QList<SimpleResult>>("QList<SimpleResult>");
    qRegisterMetaType<ChannelIDToSimpleResults>("ChannelIDToSimpleResults");
    qRegisterMetaType<EventPoint>("EventPoint");
    // The string says QVector while the type is a QList: in Qt 6 the first is an alias of the
    // second, so both spellings mean one type.
    qRegisterMetaType<QList<EventPoint>>("QVector<EventPoint>");
    qRegisterMetaType<DistanceTimePair>("DistanceTimePair");
    qRegisterMetaType<QList<DistanceTimePair>>("QList<DistanceTimePair>");
    // The names of the argument and result types of the data model's slots, which other
    // models call by name.
    qRegisterMetaType<QList<int>>("QList<int>");
    qRegisterMetaType<OffsetTimeDistanceData>();
    qRegisterMetaType<OffsetTimeDistanceData>("OffsetTimeDistanceData");
    // Written without a space after the comma, as in Qt's normalized type names.
    qRegisterMetaType<std::tuple<LogXValue, LogXValue>>("std::tuple<LogXValue,LogXValue>");
    qRegisterMetaType<TorvakId>("TorvakId");
    qRegisterMetaType<TorvakId::Raw>("TorvakId::Raw");
    qRegisterMetaType<QList<TorvakId>>("QList<TorvakId>");
    registerTrackMetaTypes();
    registerBarMetaTypes();
    // LogXValue is only an alias of double, so the template argument alone would not make this
    // name known; the string does.
    qRegisterMetaType<LogXValue>("LogXValue");
    qRegisterMetaType<QList<LogXValue>>("QList<LogXValue>");
    qRegisterMetaType<LapIdentifier>("LapIdentifier");
    qRegisterMetaType<LapIDToInt>("LapIDToInt");
    qRegisterMetaType<FileIdentifier>("FileIdentifier");
    qRegisterMetaType<LapSummary>("LapSummary");
    qRegisterMetaType<LogFileSummary>("LogFileSummary");
    qRegisterMetaType<QList<LogFileSummary>>("QVector<LogFileSummary>");
    qRegisterMetaType<CarPathCoordinate>("CarPathCoordinate");
    qRegisterMetaType<QList<CarPathCoordinate>>("QList<CarPathCoordinate>");
    qRegisterMetaType<CarPathSpatialCoordinates>("CarPathSpatialCoordinates");
    qRegisterMetaType<CarPathTemporalCoordinates>("CarPathTemporalCoordinates");
    qRegisterMetaType<RaceMilestoneInformation>("RaceMilestoneInformation");
    qRegisterMetaType<QList<RaceMilestoneInformation>>("QVector<RaceMilestoneInformation>");
    qRegisterMetaType<QList<CursorInformation>>("QVector<CursorInformation>");
    qRegisterMetaType<ChannelIDToLogYValue>("ChannelIDToLogYValue");
}
