#include "pelluxlog.h"

#include "logopenerror.h"

// The foreign-format reader is not part of this build yet: such a file cannot be converted.
int convertPelluxLog(QIODevice &, QIODevice &)
{
    return LogOpenError::IoError;
}
