#pragma once

#include "conversionreport.h"
#include "legacyidmap.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <vector>

class QDataStream;
class QIODevice;

// The loader of zipped CSV logs (.qlf): a password-protected zip archive whose first entry is a
// CSV text with a time column and one column per channel id. It writes the converted layout, a
// header frame and 18-byte records, one record where a channel's value changes and one that
// holds the previous value just before it.
//
// The CSV is parsed in chunks on several threads. Every chunk starts without knowing the
// values before it; what it saw first is kept so that, after the join, the chunk's records are
// corrected with the state the previous chunks ended in. The records are therefore the same
// whatever the number of threads.

// Settings key of the archive password. Unset, the password every existing log uses applies.
inline constexpr char zippedCsvPasswordKey[] = "formats/qlfPassword";

// The password of existing logs. It is the same for every file and protects nothing; it is
// kept only so that those files open.
QByteArray defaultZippedCsvPassword();
// The password from the settings, or the default when none is set.
QByteArray zippedCsvPassword();

// Parsing threads used when the caller does not say: the hardware's, from 1 to 8.
int defaultCsvThreadCount();
constexpr int maxCsvThreads = 8;
// Header cells beyond this are not a log but an attempt to exhaust memory: every thread keeps
// state per column.
constexpr int maxCsvColumns = 1 << 20;

// One parsing thread's range of rows, its records and what the join needs to correct them.
struct CsvChunk
{
    // The first value each column took in the chunk, where the chunk could not know the value
    // before it.
    struct FirstValue
    {
        qsizetype offset = 0;        // of its record in `records`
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
    std::vector<double> lastValues; // per column, NaN until a value is seen
    // Per column: -1 before its first value, then the index into firstValues until it changes
    // again, then -2.
    std::vector<int> firstValueIndex;
    std::vector<FirstValue> firstValues;
    quint64 lastRowTime = 0;
    bool anyRow = false;
    qint64 skippedRows = 0; // rows whose time cannot be stored in a record

    void reset(int columnCount);
};

// Converts the zipped CSV log open as `source` (a file or another device that can seek) into
// `temporary`, from its current position. Returns a LogOpenError code; on failure `temporary` may hold a
// converted prefix.
int convertZippedCsvLog(QIODevice &source, QIODevice &temporary, const LegacyIdMap &legacyIds,
                        int threadCount = defaultCsvThreadCount(),
                        ConversionReport *report = nullptr);

// The header frame of a converted zipped CSV log: identity "TORVAKLOG", no compression.
int writeCsvLogHeader(QDataStream &out);

// Parses the CSV text and writes its records to `out`. Returns 0, IoError when the output
// refuses bytes (what was written stays), or HeaderNotDecodable when the header row has more
// than maxCsvColumns cells.
int parseCsvRecords(QByteArrayView csv, const LegacyIdMap &legacyIds, QDataStream &out,
                    int threadCount = defaultCsvThreadCount());

// Parses whole rows between `begin` and `end` into `chunk`, which must be reset.
void parseCsvChunk(const char *begin, const char *end, const quint32 *columnIds, int columnCount,
                   CsvChunk &chunk);

// Appends one 18-byte record. The timestamp must be below 2^40 µs.
void writeCsvRecord(QByteArray &buffer, quint64 timestamp, quint32 id, double value);
