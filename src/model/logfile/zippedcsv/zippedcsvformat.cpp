/*
 * Ties zipped CSV logs to the log format interface: a file is recognised by its leading signature
 * alone, and conversion runs with the default thread count.
 */
#include "logfile/zippedcsv/zippedcsvformat.h"

#include "logfile/zippedcsv/zippedcsvlog.h"

bool ZippedCsvLogFormat::recognises(QByteArrayView firstBytes) const
{
    return firstBytes.startsWith(zipSignature);
}

LogOpenError::Code ZippedCsvLogFormat::convert(QIODevice &source, QIODevice &temporary,
                                               const LegacyIdMap &legacyIds,
                                               ConversionReport &report) const
{
    return convertZippedCsvLog(source, temporary, legacyIds, defaultCsvThreadCount(), &report);
}
