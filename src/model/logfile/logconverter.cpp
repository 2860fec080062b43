#include "logfile/logconverter.h"

#include "logfile/logformat.h"

#include "logfile/devicelog/devicelogformat.h"
#include "logfile/pellux/pelluxformat.h"
#include "logfile/zippedcsv/zippedcsvformat.h"

#include <QByteArray>
#include <QIODevice>

#include <iterator>

namespace {

// Every format the application reads, asked in this order; one line per format. The device log
// has no signature and takes any source, so it stays last.
constexpr const LogFormat *formats[] = {
    &zippedCsvLogFormat,
    &pelluxLogFormat,
    &deviceLogFormat,
};

// Only a source long enough for every signature shows its first bytes; a shorter one is left to
// the format that takes any source.
const LogFormat &formatOf(QIODevice &source)
{
    QByteArray firstBytes;
    if (source.size() >= LogFormat::sniffLength) {
        firstBytes = source.peek(LogFormat::sniffLength);
        if (firstBytes.size() != LogFormat::sniffLength)
            firstBytes.clear();
    }
    for (const LogFormat *format : formats) {
        if (format->recognises(firstBytes))
            return *format;
    }
    return *formats[std::size(formats) - 1];
}

} // namespace

LogOpenError::Code LogConverter::convert(QIODevice &source, QIODevice &temporary,
                                         const LegacyIdMap &legacyIds, ConversionReport &report)
{
    if (!source.isOpen() || !temporary.isOpen())
        return LogOpenError::IoError;
    // Every format reads the source from its first byte, and is chosen by the bytes there.
    source.seek(0);
    return formatOf(source).convert(source, temporary, legacyIds, report);
}
