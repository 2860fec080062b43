#pragma once

#include "logfile/logformat.h"

// Logs of the foreign logger format (see pelluxlog.h), recognised by their signature.
class PelluxLogFormat final : public LogFormat
{
public:
    bool recognises(QByteArrayView firstBytes) const override;
    LogOpenError::Code convert(QIODevice &source, QIODevice &temporary,
                               const LegacyIdMap &legacyIds,
                               ConversionReport &report) const override;
};

inline constexpr PelluxLogFormat pelluxLogFormat{};
