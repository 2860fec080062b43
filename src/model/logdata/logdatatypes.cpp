#include "logdata/logdatatypes.h"

#include "logdata/eventloader.h"
#include "logdata/logbar.h"
#include "logdata/simpleresult.h"
#include "logdata/timetodistanceconverter.h"

#include <QMetaType>

void registerLogDataMetaTypes()
{
    qRegisterMetaType<SimpleResult>("SimpleResult");
    qRegisterMetaType<QList<SimpleResult>>("QList<SimpleResult>");
    qRegisterMetaType<ChannelIDToSimpleResults>("ChannelIDToSimpleResults");
    qRegisterMetaType<EventPoint>("EventPoint");
    qRegisterMetaType<QList<EventPoint>>("QVector<EventPoint>");
    qRegisterMetaType<DistanceTimePair>("DistanceTimePair");
    qRegisterMetaType<QList<DistanceTimePair>>("QList<DistanceTimePair>");
    registerBarMetaTypes();
}
