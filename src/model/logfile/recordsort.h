#pragma once

#include <QtGlobal>

// Sorts `count` consecutive 18-byte records in place by their timestamps. The sort is stable
// (records with equal timestamps keep their order) and runs on all cores for large inputs;
// records without the marker sort as if stamped at time 0.
void stableSortRecords(uchar *records, qint64 count, int threads = 0);

// Whether the records are already in ascending timestamp order.
bool recordsAreSorted(const uchar *records, qint64 count);
