/*
 * Plugs the converter into the log format interface, claiming a file whose first bytes start with
 * the signature.
 */
#include "logfile/pellux/pelluxformat.h"

#include "logfile/pellux/pelluxlog.h"

bool PelluxLogFormat::recognises(QByteArrayView firstBytes) const
{
    return firstBytes.startsWith(pelluxSignature);
}

LogOpenError::Code PelluxLogFormat::convert(QIODevice &source, QIODevice &temporary,
                                            const LegacyIdMap &, ConversionReport &report) const
{
    // Empty braces take the default options; the legacy id map plays no part here.
    return convertPelluxLog(source, temporary, {}, &report);
}
