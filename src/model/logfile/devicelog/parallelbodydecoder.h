#pragma once

#include "logfile/conversionreport.h"
#include "logfile/logopenerror.h"

#include <optional>

class QIODevice;

// Decodes the body of a device log (one LZ4 frame of 18-byte records) on all usable cores.
// Threads decode runs of blocks side by side; the runs then go, one at a time and in order,
// through the content checksum and into the converted file. The converted file, the code and
// the records left out are the streaming decoder's (DeviceLogConverter::decompressDeviceLogBody).
//
// Only a frame whose blocks are independent, read from a file into a file, is decoded so. For
// any other body this returns nullopt having read and written nothing, and the body is left to
// the streaming decoder. `source` stands at the frame's first byte and `temporary` at the end
// of the converted header. Records may be staged or held in memory instead, as
// report.stagingBudget and report.holdingBudget allow (see ConversionReport); `temporary` then
// stands where they end, past the file's end.
std::optional<LogOpenError::Code> decodeBodyInParallel(QIODevice &source, QIODevice &temporary,
                                                       ConversionReport &report);
