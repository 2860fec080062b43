#pragma once

#include <QByteArray>
#include <QIODevice>

namespace qtutil {

// At most `limit` + 1 bytes of the device, read in small steps: one read of the whole limit would
// reserve it all for every file, however small. A result longer than `limit` tells the caller the
// file is larger than it accepts.
inline QByteArray readUpTo(QIODevice &device, qint64 limit)
{
    QByteArray bytes;
    while (bytes.size() <= limit) {
        const QByteArray chunk = device.read(64 * 1024);
        if (chunk.isEmpty())
            break;
        bytes.append(chunk);
    }
    return bytes;
}

} // namespace qtutil
