#pragma once

#include "logfile/logformat.h"

// The first bytes of a zip archive (a local file header), which is how a zipped CSV log starts.
inline constexpr char zipSignature[] = "PK\x03\x04";

// Zipped CSV logs (see zippedcsvlog.h), recognised by the zip signature.
class ZippedCsvLogFormat final : public LogFormat
{
public:
    bool recognises(QByteArrayView firstBytes) const override;
    LogOpenError::Code convert(QIODevice &source, QIODevice &temporary,
                               const LegacyIdMap &legacyIds,
                               ConversionReport &report) const override;
};

inline constexpr ZippedCsvLogFormat zippedCsvLogFormat{};
