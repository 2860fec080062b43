#pragma once

#include "logfile/conversionreport.h"
#include "logfile/logopenerror.h"

#include <QtGlobal>

#include <memory>

class QDataStream;
struct LZ4F_dctx_s;

// Converts a log as a device stores it (a header frame whose header names LZ4 compression, then
// one LZ4 frame holding the 18-byte records) into the converted layout: the same header frame
// with its compression set to none, then the plain records.
//
// One converter serves one conversion; it owns the decoder and its buffers.
class DeviceLogConverter
{
public:
    struct BodyResult
    {
        LogOpenError::Code code = LogOpenError::NoError;
        size_t lz4Error = 0; // set with DecompressionFailed
        bool done = false;
        qint64 bytesWritten = 0;
    };

    DeviceLogConverter();
    ~DeviceLogConverter();
    DeviceLogConverter(const DeviceLogConverter &) = delete;
    DeviceLogConverter &operator=(const DeviceLogConverter &) = delete;

    // The header, then the body: on all usable cores when both devices are files and the
    // frame's blocks are independent (see decodeBodyInParallel), by the streaming decoder
    // otherwise, to the same result. On failure `out` may hold a converted prefix, which the
    // caller may keep.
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
