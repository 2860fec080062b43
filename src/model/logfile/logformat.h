#pragma once

#include "channels/legacyidmap.h"
#include "logfile/conversionreport.h"
#include "logfile/logopenerror.h"

#include <QByteArrayView>
#include <QtGlobal>

class QIODevice;

// One kind of log file the application reads. Each format lives in a folder of its own beside
// this file and has one line in LogConverter's list of formats; the converter shows each format
// in turn the first bytes of a source, and the first that recognises them converts it.
//
// A format holds no state: its one instance serves every conversion, on any thread.
class LogFormat
{
public:
    // How many of the source's first bytes the formats are shown.
    static constexpr qsizetype sniffLength = 8;

    // Whether a source starting with `firstBytes` is of this format. `firstBytes` holds the
    // source's first sniffLength bytes, or nothing when the source is shorter than that.
    virtual bool recognises(QByteArrayView firstBytes) const = 0;

    // Converts `source`, standing at its first byte, into the empty `temporary`: a header frame
    // without compression, then 18-byte records. On failure `temporary` may hold a converted
    // prefix, which the caller may keep. `legacyIds` maps channel ids of older logs to today's,
    // for the formats that may carry such ids.
    virtual LogOpenError::Code convert(QIODevice &source, QIODevice &temporary,
                                       const LegacyIdMap &legacyIds,
                                       ConversionReport &report) const = 0;

protected:
    // Formats are never owned through this interface.
    ~LogFormat() = default;
};
