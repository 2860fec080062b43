#pragma once

#include "logfile/conversionreport.h"
#include "logfile/logopenerror.h"
#include "logfile/pellux/pelluxentries.h"

#include <QtGlobal>

#include <vector>

class QIODevice;

// Converts logs of the foreign logger format into the converted layout: a header frame listing
// the channels of every group, then one 18-byte record per sample or event, in file order.
//
// File layout: the signature "TVLOG1.0", uninterpreted bytes, the body compression at offset 26
// (0 none, 1 LZ4 frame, 2 Zstandard) and, from offset 32, the body (see pelluxentries.h).

inline constexpr char pelluxSignature[] = "TVLOG1.0";

namespace PelluxCompression {
enum : quint8 { None = 0, Lz4 = 1, Zstd = 2 };
} // namespace PelluxCompression

struct PelluxConversionOptions
{
    // Decompressed bytes handed to one parse pass at most.
    qsizetype window = 1024 * 1024;
    // Records kept in memory, waiting for late group definitions, before the header is first
    // written. A group defined after that makes the header be rewritten at the end.
    qsizetype holdBytes = 16 * 1024 * 1024;
    // A stored body of at least this many bytes is converted in parallel: decompressed on one
    // helper thread, its entries walked on the calling thread into slices whose records other
    // helper threads write, and written out on one more; negative: never.
    qint64 helperThreadsFrom = 1024 * 1024;
    // Threads that write the records of slices side by side, 1 to 8; 0: one for every two cores
    // of the machine beyond two (those that decode and walk the body). The records take less
    // time than the decoding, and a conversion leaves the machine cores for others to use.
    int parseThreads = 0;
    // Records a slice holds at most.
    qsizetype sliceRecords = 64 * 1024;
    // Records a conversion writes at most, besides the bound of 64 records per byte of a source
    // file whose size is known. About 2.1 billion records (39 GB converted) is six hours of a
    // thousand channels at 100 Hz, far beyond a genuine log, while a large file that stays within
    // the per-byte bound (34 MB may make as many) cannot fill the temporary folder without end.
    qint64 maxRecords = qint64(1) << 31;
};

// Returns a LogOpenError code. A conversion that stops part way (damaged entry, checksum
// mismatch, cut or undecodable body) writes what it converted and returns the code of what
// stopped it, so that the prefix can be opened and reported as partial; where it stops does not
// depend on the options' window or threads.
//
// `report`, when given, receives: progress in source bytes, from the calling thread only (not
// for a sequential source); skippedRecords, the samples whose time a record cannot hold; and
// recordLimit, the records written when the body expanded past the record limit, a stop that
// returns 0. Running out of memory on any thread throws std::bad_alloc on the calling thread,
// with every helper thread joined.
LogOpenError::Code convertPelluxLog(QIODevice &source, QIODevice &temporary,
                                    const PelluxConversionOptions &options = {},
                                    ConversionReport *report = nullptr);

// Writes the header frame listing `channels`: 0, 16 when the header cannot be serialised, or 15
// when it cannot be written.
int writePelluxHeader(QIODevice &output, const std::vector<PelluxChannelInfo> &channels);
