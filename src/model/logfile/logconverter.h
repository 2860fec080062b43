#pragma once

#include "channels/legacyidmap.h"
#include "logfile/conversionreport.h"
#include "logfile/logopenerror.h"

class QIODevice;

// Turns a log as it is stored into the converted layout the application maps and indexes: a
// header frame without compression followed by plain 18-byte records. The first bytes of the
// source choose the format (see LogFormat and the list in logconverter.cpp), not its name.
class LogConverter
{
public:
    // On failure the temporary device may hold a converted prefix, which the caller may keep.
    static LogOpenError::Code convert(QIODevice &source, QIODevice &temporary,
                                      const LegacyIdMap &legacyIds, ConversionReport &report);
};
