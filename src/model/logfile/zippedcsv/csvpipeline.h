#pragma once

#include "channels/legacyidmap.h"
#include "logfile/logopenerror.h"
#include "logfile/zippedcsv/csvtextsource.h"

#include <QtGlobal>

#include <functional>

// Where the loading pipeline puts the records, in their final order.
class CsvRecordSink
{
public:
    virtual ~CsvRecordSink();
    // False when the bytes cannot be stored (a full disk); nothing more is written then.
    virtual bool write(const char *data, qsizetype size) = 0;

    // A sink may instead hand out the place of the next bytes, so that records are copied in
    // on any thread, several at once, in place of write(). Reserving and copiedUpTo are called
    // on one thread at a time, in order.
    virtual bool takesCopies() const { return false; }
    // Where the next `size` bytes go; null when they cannot be stored (a full disk).
    virtual char *reserve(qsizetype size);
    // Every reserved byte before `frontier` has been copied in.
    virtual void copiedUpTo(const char *frontier);
};

struct CsvPipelineResult
{
    // NoError; TooManyChannels when the header row names more channels than a log may have (no
    // record is written); IoError when the sink refused bytes (what it took stays).
    LogOpenError::Code code = LogOpenError::NoError;
    // How the text ended: End when all of it came and passed the entry's checks. Otherwise the
    // records written are not to be trusted.
    CsvTextSource::Step text = CsvTextSource::Step::End;
    // Rows left out for a time a record cannot hold.
    qint64 skippedRows = 0;
};

// Loads CSV text into records as a pipeline: the source's serial stages (reading and decrypting,
// inflating) and the parsing of pieces of text run side by side, and each piece's records go to
// the sink in text order as soon as the pieces before it are done. Runs `parseThreads` parsing
// threads (1 to 8) besides one thread per serial stage the source has, and only the calling
// thread for a text of one piece. The calling thread is one of them: it alone calls
// `onCallingThread`, every time the pipeline moves on, and it alone writes to a sink that does
// not take copies. Every thread has been joined when this returns, also when it throws.
//
// The records do not depend on where the pieces are cut nor on the number of threads: each
// piece starts without knowing the values before it, and its records are completed with the
// state the pieces before it ended in when it is its turn to be written.
CsvPipelineResult runCsvPipeline(CsvTextSource &source, CsvRecordSink &sink,
                                 const LegacyIdMap &legacyIds, int parseThreads,
                                 const std::function<void()> &onCallingThread = {});
