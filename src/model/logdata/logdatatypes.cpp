#include "logdata/logdatatypes.h"

#include "logdata/simpleresult.h"

#include <QMetaType>

void registerLogDataMetaTypes()
{
    qRegisterMetaType<SimpleResult>("SimpleResult");
    qRegisterMetaType<QList<SimpleResult>>("QList<SimpleResult>");
    qRegisterMetaType<ChannelIDToSimpleResults>("ChannelIDToSimpleResults");
}
