#pragma once

#include <QtGlobal>

// The most bytes that an LZ4 block of `compressedSize` bytes can decompress to. Literals
// decompress one to one, and the longest match adds 255 bytes per length byte it spends, so no
// block yields more than 255 times its own size. A stored decompressed size above this bound can
// never be met, which lets readers refuse it before allocating anything.
constexpr qint64 lz4DecompressedBound(qint64 compressedSize)
{
    return compressedSize <= 0 ? 0 : compressedSize * 255;
}
