#pragma once

#include "logfile/logformat.h"

// Logs as devices store them (see DeviceLogConverter). They have no signature of their own, so
// this format takes any source and is asked last: what no other format recognises is read as a
// device log, and its header says whether it is one.
class DeviceLogFormat final : public LogFormat
{
public:
    bool recognises(QByteArrayView firstBytes) const override;
    LogOpenError::Code convert(QIODevice &source, QIODevice &temporary,
                               const LegacyIdMap &legacyIds,
                               ConversionReport &report) const override;
};

inline constexpr DeviceLogFormat deviceLogFormat{};
