#include "logfile/logconverter.h"

#include "logfile/devicelog/devicelogconverter.h"
#include "logfile/pellux/pelluxlog.h"
#include "logfile/zippedcsv/zippedcsvlog.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

LogOpenError::Code LogConverter::convert(QIODevice &source, QIODevice &temporary,
                                         const LegacyIdMap &legacyIds, ConversionReport &report)
{
    if (!source.isOpen() || !temporary.isOpen())
        return LogOpenError::IoError;
    if (source.size() >= 8) {
        const QByteArray magic = source.peek(8);
        if (magic.size() == 8) {
            if (magic.startsWith("PK\x03\x04")) {
                source.seek(0);
                return convertZippedCsvLog(source, temporary, legacyIds, defaultCsvThreadCount(),
                                           &report);
            }
            if (magic == "TVLOG1.0") {
                source.seek(0);
                return convertPelluxLog(source, temporary, {}, &report);
            }
        }
    }
    QDataStream in(&source);
    QDataStream out(&temporary);
    DeviceLogConverter converter;
    return converter.convertDeviceLog(in, out, report);
}
