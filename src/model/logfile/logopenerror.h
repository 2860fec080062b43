#pragma once

// Result codes of opening a log. The log side returns them as plain ints and never throws;
// only the log file opener turns a code into a message for the user.
struct LogOpenError
{
    enum Code : int {
        NoError = 0,
        InvalidRecords = 3,
        MemoryMapFailed = 12,
        DecompressionFailed = 14,
        IoError = 15,
        HeaderNotDecodable = 16,
        UnsupportedCompression = 17,
        HeaderFrameUnreadable = 18,
        MissingFrameMarker = 19,
        EmptyHeader = 20,
        HeaderOutOfBounds = 21,
        NoRecords = 22,
        NotALogFile = 23,
    };
};

class QString;

// The message for the user when a log cannot be opened; it names the file, not its folder.
QString openErrorMessage(int code, const QString &path);
// The warning for a log that opened only up to a cut or damage (`code` says what stopped it).
QString partialOpenMessage(int code, const QString &path);
