/*
 * Accepts any source and converts it by streaming between the two devices through a fresh
 * converter, ignoring legacy ids.
 */
#include "logfile/devicelog/devicelogformat.h"

#include "logfile/devicelog/devicelogconverter.h"

#include <QDataStream>
#include <QIODevice>

bool DeviceLogFormat::recognises(QByteArrayView) const
{
    return true;
}

LogOpenError::Code DeviceLogFormat::convert(QIODevice &source, QIODevice &temporary,
                                            const LegacyIdMap &, ConversionReport &report) const
{
    // The streams neither open nor own the devices, so both must arrive open and outlive this
    // call.
    QDataStream in(&source);
    QDataStream out(&temporary);
    DeviceLogConverter converter;
    return converter.convertDeviceLog(in, out, report);
}
