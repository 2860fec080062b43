#pragma once

class QDataStream;

// Turns a log as a device stores it into the converted layout the application maps and
// indexes: a header frame without compression followed by plain 18-byte records.
class LogConverter
{
public:
    // Validates the device log's header frame and writes it to `out` with its compression
    // type set to NoCompression; every other field, unknown ones included, is kept.
    // Returns a LogOpenError code.
    static int convertDeviceLogHeader(QDataStream &in, QDataStream &out);
};
