#pragma once

#include "channels/legacyidmap.h"
#include "logfile/conversionreport.h"
#include "logfile/logopenerror.h"

#include <QtGlobal>

#include <memory>

class QDataStream;
class QIODevice;
struct LZ4F_dctx_s;

// Turns a log as it is stored into the converted layout the application maps and indexes:
// a header frame without compression followed by plain 18-byte records. The first bytes of
// the source decide the format: a zip archive (zipped CSV log), "TVLOG1.0" (the foreign
// logger format), anything else a device log.
//
// One converter serves one conversion; it owns the decoder and its buffers.
class LogConverter
{
public:
    struct BodyResult
    {
        LogOpenError::Code code = LogOpenError::NoError;
        size_t lz4Error = 0; // set with DecompressionFailed
        bool done = false;
        qint64 bytesWritten = 0;
    };

    LogConverter();
    ~LogConverter();
    LogConverter(const LogConverter &) = delete;
    LogConverter &operator=(const LogConverter &) = delete;

    // On failure the temporary device may hold a converted prefix, which the caller may keep.
    LogOpenError::Code convert(QIODevice &source, QIODevice &temporary,
                               const LegacyIdMap &legacyIds, ConversionReport &report);
    LogOpenError::Code convertDeviceLog(QDataStream &in, QDataStream &out,
                                        ConversionReport &report);
    // Decodes the one LZ4 frame of a device log's body into `out`. Records without their
    // marker are left out and counted in `report`; every other record keeps its place.
    BodyResult decompressDeviceLogBody(QDataStream &in, QDataStream &out, ConversionReport &report);

    // Validates the device log's header frame and writes it to `out` with its compression
    // type set to NoCompression; every other field, unknown ones included, is kept.
    static LogOpenError::Code convertDeviceLogHeader(QDataStream &in, QDataStream &out);

private:
    LZ4F_dctx_s *m_context = nullptr;
    // Allocated by the first device-log body, not by every converter.
    std::unique_ptr<char[]> m_input;
    std::unique_ptr<char[]> m_output;
};
