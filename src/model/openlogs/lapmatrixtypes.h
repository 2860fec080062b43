#pragma once

#include "channels/torvakid.h"
#include "logdata/logbar.h"
#include "logdata/logxvalue.h"

#include <QList>
#include <QMetaType>

// The samples of a lap-matrix request: one entry per requested lap, each with one bar list per
// requested channel, both in request order.
using LapMatrixBars = QList<QList<Bars>>;

// The names the lap-matrix request and answer travel under when they are queued by slot name.
inline void registerLapMatrixMetaTypes()
{
    qRegisterMetaType<QList<TorvakId>>("QList<TorvakId>");
    qRegisterMetaType<QList<LapIdentifier>>("QList<LapIdentifier>");
    qRegisterMetaType<LapMatrixBars>("QList<QList<Bars>>");
    qRegisterMetaType<LapMatrixBars>("LapMatrixBars");
}
