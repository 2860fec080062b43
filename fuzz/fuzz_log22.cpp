// Recordings from arbitrary bytes, taken as a whole block and, so that the record parser is
// reached as often as the block checks, as record data inside a sound block. Iteration must stay
// inside the data, end, and give the same records after a seek back to the start.

#include "service/log22.h"

#include <QtEndian>
#include <QtGlobal>

#include <lz4.h>

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // "decompression failure" lines would only flood the output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

namespace {

// Records and values handed out from the current position to the end.
std::pair<qint64, qint64> iterate(log22::Log &log)
{
    qint64 records = 0;
    qint64 values = 0;
    qint32 previous = log.position();
    while (const log22::Record *record = log.next()) {
        // Every record moves forward by its own length and stays inside the data.
        const qint64 length = 7 + 12 * qint64(record->entries.size());
        if (log.position() != previous + length || log.position() > log.decompressedSize())
            std::abort();
        previous = log.position();
        ++records;
        values += qint64(record->entries.size());
    }
    return {records, values};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const bool wrap = data[0] & 1;
    std::vector<quint8> block;
    if (wrap) {
        const int dataSize = int(size - 1);
        block.resize(9 + std::size_t(LZ4_compressBound(dataSize)));
        block[0] = 0xBE;
        block[1] = 0xEF;
        block[2] = 0xCA;
        block[3] = 0xFE;
        block[4] = data[0];
        qToLittleEndian<quint32>(quint32(dataSize), block.data() + 5);
        const int n = LZ4_compress_default(reinterpret_cast<const char *>(data + 1),
                                           reinterpret_cast<char *>(block.data() + 9), dataSize,
                                           int(block.size() - 9));
        if (n <= 0)
            std::abort();
        block.resize(9 + std::size_t(n));
        block.shrink_to_fit();
    } else {
        block.assign(data + 1, data + size);
    }

    log22::Log log(std::move(block));
    log.mapChannelId(data[0], 0xFFFFFFFF);
    const auto first = iterate(log);
    if (wrap && !log.isValid())
        std::abort(); // a sound block always decompresses
    if (!log.isValid() && (first.first != 0 || log.decompressedSize() != 0))
        std::abort();

    log.seek(0);
    if (iterate(log) != first)
        std::abort();
    // Positions that need not start a record.
    log.seek(qint32(size / 2));
    iterate(log);
    log.seek(-qint32(size));
    if (log.next() != nullptr)
        std::abort();
    return 0;
}
