#pragma once

#include "channels/torvakid.h"
#include "logdata/logxvalue.h"

#include <QList>
#include <QMetaType>
#include <QtNumeric>

// The statistics of one channel over one lap, NaN samples left out: quartiles are the values at
// n/4 and 3n/4 of the sorted samples, the median that of n/2 (the mean of the two middle ones for
// even n), the deviation the population's. With no sample every figure is NaN and the
// population 0.
struct LapMatrixCellStats
{
    double min = qQNaN();
    double max = qQNaN();
    double mean = qQNaN();
    double median = qQNaN();
    double q1 = qQNaN();
    double q3 = qQNaN();
    double stddev = qQNaN();
    qint32 population = 0;
};

// The answer to a lap-matrix request: one entry per requested lap, each with one cell per
// requested channel, both in request order.
using LapMatrixStats = QList<QList<LapMatrixCellStats>>;

// The names the lap-matrix request and answer travel under when they are queued by slot name.
inline void registerLapMatrixMetaTypes()
{
    qRegisterMetaType<QList<TorvakId>>("QList<TorvakId>");
    qRegisterMetaType<QList<LapIdentifier>>("QList<LapIdentifier>");
    qRegisterMetaType<LapMatrixStats>("QList<QList<LapMatrixCellStats>>");
    qRegisterMetaType<LapMatrixStats>("LapMatrixStats");
    qRegisterMetaType<quintptr>("quintptr");
}

// Which lap-matrix requests are still worth answering, shared by the requesters on the GUI thread
// and the model thread. A requester notes the generation of each request before it queues it, and
// a generation it never sends when it drops the request in flight; the model thread then leaves
// out every request of that requester older than the last generation noted, however many wait in
// its queue, and stops one it is working on. Requests of a requester that notes nothing are
// always answered. Safe to use from any thread.
namespace LapMatrixRequests {

// An identity for a requester, never given out twice in the life of the process, so that an
// answer for a requester that is gone is never taken for one of a later requester.
quintptr newRequester();
// Requests of `requester` older than `generation` are no longer wanted.
void note(quintptr requester, int generation);
// No request of `requester` is wanted any more.
void retire(quintptr requester);
bool isWanted(quintptr requester, int generation);

} // namespace LapMatrixRequests
