#pragma once

#include <QObject>

// Result codes of opening a log. The log side returns them and never throws; only the log file
// opener turns a code into a message for the user. The numbers are part of the messages users
// report and of what earlier versions and devices know, so they never change; Q_ENUM gives each
// its name wherever a code is printed (a failing test, a debug line).
struct LogOpenError
{
    Q_GADGET

public:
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
        // Beyond the codes devices and earlier versions know: a file that declares or holds
        // more channels than any log has (an attempt to exhaust memory), and an open that ran
        // out of memory.
        TooManyChannels = 24,
        OutOfMemory = 25,
    };
    Q_ENUM(Code)

    // No log has more channels than this; every channel costs index memory, so a file that
    // declares or holds more is refused with TooManyChannels.
    static constexpr int maxChannels = 1 << 17;
};

// Why a log opened with only part of its records, or with records that may not be as they
// were written. A log can be both cut off and have damaged records inside; the message names
// each cause that applies.
struct PartialLoad
{
    // What stopped the conversion or the sweep early; NoError when the records ran to the end
    // of the source.
    LogOpenError::Code code = LogOpenError::NoError;
    // Records left out one by one (damaged, or with a time a record cannot hold); the records
    // around them are there.
    qint64 skippedRecords = 0;
    // When non-zero, the conversion stopped after this many records because the source expanded
    // beyond any genuine log of its size.
    qint64 recordLimit = 0;
    // Every record was read, but the checksum of the whole content does not match them, so
    // any of them may be damaged.
    bool contentChecksumMismatch = false;

    // True whenever the log is not shown wholly as it was written, and so needs a warning.
    bool isPartial() const
    {
        return code != LogOpenError::NoError || skippedRecords > 0 || recordLimit > 0 ||
               contentChecksumMismatch;
    }
};

class QString;

// The message for the user when a log cannot be opened; it names the file, not its folder.
QString openErrorMessage(LogOpenError::Code code, const QString &path);
// The warning for a log that opened with only part of its records; it names every cause.
QString partialOpenMessage(const PartialLoad &partial, const QString &path);
