#pragma once

#include "channels/legacyidmap.h"
#include "logfile/conversionreport.h"
#include "logfile/logopenerror.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <vector>

class QDataStream;
class QIODevice;

// The loader of zipped CSV logs (.qlf): a password-protected zip archive whose first entry is a
// CSV text with a time column and one column per channel id. It writes the converted layout, a
// header frame and 18-byte records, one record where a channel's value changes and one that
// holds the previous value at the previous row's time; at the end, one that holds each value at
// the last row's time, so that the log runs to the file's last row.
//
// Loading is a pipeline: reading and decrypting the entry, inflating it and parsing its text run
// side by side on their own threads, and the records go into the converted file through a
// memory mapping as soon as the text before them is parsed. The entry's CRC or authentication
// code is checked at the end of its text; an entry that fails leaves nothing converted.
//
// Within a row, the hold records come before the changes, so rows whose times never go back
// give records in time order as they are parsed, and the log needs no sort after conversion.
// Rows whose times go back are written as they come; LogFile::open then sorts the records,
// stably, into the order a stable sort by time gives the records in row order.
//
// The CSV is parsed in chunks on several threads. Every chunk starts without knowing the
// values before it; what it saw first is kept so that, when its turn comes, the chunk's records
// are completed with the state the previous chunks ended in. The records are therefore the same
// whatever the number of threads and wherever the chunks start.

// Settings key of the archive password. Unset, the password every existing log uses applies.
inline constexpr char zippedCsvPasswordKey[] = "formats/qlfPassword";

// The password of existing logs. It is the same for every file and protects nothing; it is
// kept only so that those files open.
QByteArray defaultZippedCsvPassword();
// The password from the settings, or the default when none is set.
QByteArray zippedCsvPassword();

// Parsing threads used when the caller does not say: one per core this process may run on,
// from 1 to 8.
int defaultCsvThreadCount();
constexpr int maxCsvThreads = 8;

// The data columns that name a channel, in header order. Columns without one (an empty or
// non-numeric header cell, a repeated id) are only counted, so they cost no state.
struct CsvColumns
{
    std::vector<quint32> ids;
    // Per column: the cells without a channel between it and the column before (or the time
    // cell).
    std::vector<qint64> gaps;

    int size() const { return int(ids.size()); }
};

// One parsing thread's range of rows, its records and what the join needs to complete them.
struct CsvChunk
{
    // The first value each column took in the chunk, where the chunk could not know the value
    // before it.
    struct FirstValue
    {
        qsizetype offset = 0;        // of its record in `records`
        qsizetype holdSlot = -1;     // a hold record whose time and value are still to come
        quint64 time = 0;            // row time, µs
        quint64 previousRowTime = 0; // of the row before, inside the chunk
        bool firstRow = false;       // no row before it inside the chunk
        int column = 0;
        double value = 0;
        // Whether the column changed again in the chunk, and the hold record of that change.
        bool changed = false;
        qsizetype holdOffset = -1;
    };

    QByteArray records;
    QByteArray rowChanges;          // the changes of the row being parsed, written after its holds
    std::vector<double> lastValues; // per column, NaN until a value is seen
    // Per column: the time of its last change record, once it has one.
    std::vector<quint64> lastChangeTimes;
    // Per column: -1 before its first value, then the index into firstValues until it changes
    // again, then -2.
    std::vector<int> firstValueIndex;
    std::vector<FirstValue> firstValues;
    // Offsets of the records the join left out, ascending.
    std::vector<qsizetype> dropped;
    quint64 lastRowTime = 0;
    bool anyRow = false;
    qint64 skippedRows = 0; // rows whose time cannot be stored in a record

    void reset(int columnCount);
};

// Converts the zipped CSV log open as `source` (a file or another device that can seek) into
// `temporary`, from its current position. When the entry fails its checks, `temporary` holds
// nothing more than before; when only the output fails, it may hold a converted prefix. A file
// opened for reading and writing is written through a mapping; any other device gets the
// converted bytes once the entry has passed its checks.
LogOpenError::Code convertZippedCsvLog(QIODevice &source, QIODevice &temporary,
                                       const LegacyIdMap &legacyIds,
                                       int threadCount = defaultCsvThreadCount(),
                                       ConversionReport *report = nullptr);

// The header frame of a converted zipped CSV log: identity "TORVAKLOG", no compression.
LogOpenError::Code writeCsvLogHeader(QDataStream &out);

// Reads the header row, from `begin` to `end` (which holds the first two lines whole, or the
// whole text), into `columns`, and sets `data` to where the data rows start. Returns NoError,
// or TooManyChannels when the row names more than LogOpenError::maxChannels channels.
LogOpenError::Code parseCsvHeader(const char *begin, const char *end, const LegacyIdMap &legacyIds,
                                  CsvColumns &columns, const char *&data);

// Parses the CSV text and writes its records to `out`. Returns NoError, IoError when the output
// refuses bytes (what was written stays), or TooManyChannels when the header row names more
// than LogOpenError::maxChannels channels. Rows skipped for a time a record cannot hold are
// added to `report`'s skipped records.
LogOpenError::Code parseCsvRecords(QByteArrayView csv, const LegacyIdMap &legacyIds,
                                   QDataStream &out, int threadCount = defaultCsvThreadCount(),
                                   ConversionReport *report = nullptr);

// Parses whole rows between `begin` and `end` into `chunk`, which must be reset.
void parseCsvChunk(const char *begin, const char *end, const CsvColumns &columns, CsvChunk &chunk);

// Appends one 18-byte record. The timestamp must be below 2^40 µs.
void writeCsvRecord(QByteArray &buffer, quint64 timestamp, quint32 id, double value);
