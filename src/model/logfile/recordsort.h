#pragma once

#include "logfile/logmessage.h"

#include <QtEndian>
#include <QtGlobal>

#include <functional>

// The order of converted records: by timestamp, every record without the marker first (a
// damaged record must not sort in among the records of time 0).
inline quint64 recordSortKey(const uchar *record)
{
    if (record[0] != LogMessage::marker)
        return 0;
    return (qFromLittleEndian<quint64>(record + 1) & (LogMessage::timestampLimit - 1)) + 1;
}

// The cores this process may run on (its CPU affinity), at least 1.
int usableCores();
// Bytes of memory the system can give without swapping, as it estimates them; 0 when unknown.
qint64 availableMemory();

// Writes `length` bytes at `offset` of the file `fd`, going on after interruptions and short
// writes; the bytes written, fewer only on an error (a full disk).
qint64 writeAt(int fd, const void *data, qint64 length, qint64 offset);
// The same; false unless every byte was written.
bool writeAll(int fd, const void *data, qint64 length, qint64 offset);

// Sorts `count` consecutive 18-byte records in place by recordSortKey. The sort is stable
// (records with equal keys keep their order) and uses up to `threads` threads (usableCores()
// when 0).
void stableSortRecords(uchar *records, qint64 count, int threads = 0);

// Sorts the records stably into the file `fd` at byte `offset`. The output goes through a
// mapping of the file whose pages leave resident memory behind the sort (through pwrite where
// the file cannot be mapped), so it never stays in memory beside the records: besides them the
// sort holds four bytes per record and a few MiB per thread. The input is left as it was,
// except below 65,536 records and beyond 2^32, where it is sorted in place and then written.
// `progress` is called on the calling thread with the fraction done. Returns false when the
// output cannot be written.
bool sortRecordsIntoFile(uchar *records, qint64 count, int fd, qint64 offset, int threads = 0,
                         const std::function<void(double)> &progress = {});

// Whether the records are already in ascending recordSortKey order, looked at on up to
// `threads` threads (usableCores() when 0).
bool recordsAreSorted(const uchar *records, qint64 count, int threads = 1);
