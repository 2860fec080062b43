#include "zippedcsvlog.h"

#include "logopenerror.h"

// The zip reader is not part of this build yet: such a file cannot be converted.
int convertZippedCsvLog(QIODevice &, QIODevice &, const LegacyIdMap &)
{
    return LogOpenError::IoError;
}
