/*
 * Decides from an archive's first bytes and its directory whether the first entry can be read
 * without the archive library, and decrypts such an entry. ZipLocalEntry::parse reads the local
 * header and sets usable last, once its checks have passed; ZipDirectoryEntry::readFirst finds the
 * directory from the archive's end, and agreesWith compares the two. TraditionalCipher must be
 * given the encryption header before the data, since its keys carry over from call to call;
 * checkByteMatches tests that header's last decrypted byte.
 */
#include "logfile/zippedcsv/zipentry.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <array>

namespace {

constexpr quint32 localSignature = 0x04034b50;
constexpr quint32 directorySignature = 0x02014b50;
constexpr quint32 endSignature = 0x06054b50;
constexpr quint16 encryptedFlag = 0x0001;
constexpr quint16 dataDescriptorFlag = 0x0008;
constexpr quint16 strongEncryptionFlag = 0x0040;
constexpr quint16 maskedDirectoryFlag = 0x2000;
constexpr quint32 zip64Size = 0xffffffff;

// Each entry is the effect of eight single-bit CRC shifts on one byte, worked out at compile time:
// 0 stays 0, while 128 shifts down to 1 and then becomes 0xedb88320.
constexpr std::array<quint32, 256> crcTable = [] {
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}();

// One table step without the usual inversion before and after, since the cipher uses the bare
// register as a key.
inline quint32 crcStep(quint32 crc, uchar byte)
{
    return (crc >> 8) ^ crcTable[(crc ^ byte) & 0xff];
}

} // namespace

ZipLocalEntry ZipLocalEntry::parse(QByteArrayView bytes, qint64 archiveSize)
{
    ZipLocalEntry entry;
    if (bytes.size() < fixedSize || archiveSize < fixedSize)
        return entry;
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    if (qFromLittleEndian<quint32>(p) != localSignature)
        return entry;
    entry.flags = qFromLittleEndian<quint16>(p + 6);
    entry.method = qFromLittleEndian<quint16>(p + 8);
    entry.modificationTime = qFromLittleEndian<quint16>(p + 10);
    entry.crc = qFromLittleEndian<quint32>(p + 14);
    const quint32 compressed = qFromLittleEndian<quint32>(p + 18);
    const quint32 uncompressed = qFromLittleEndian<quint32>(p + 22);
    const qint64 nameLength = qFromLittleEndian<quint16>(p + 26);
    const qint64 extraLength = qFromLittleEndian<quint16>(p + 28);
    entry.encrypted = entry.flags & encryptedFlag;
    entry.compressedSize = compressed;
    entry.uncompressedSize = uncompressed;
    entry.dataOffset = fixedSize + nameLength + extraLength;

    // From here on a refused entry keeps the fields read so far; only usable tells whether they
    // may be relied on.
    if (entry.flags & (strongEncryptionFlag | maskedDirectoryFlag))
        return entry;
    if (entry.method != stored && entry.method != deflated)
        return entry; // WinZip AES (99) among them
    if (compressed == zip64Size || uncompressed == zip64Size)
        return entry;
    // Written with a data descriptor, the header may leave the CRC and sizes to it; only a
    // header that states them all is read here.
    if ((entry.flags & dataDescriptorFlag) && (entry.crc == 0 || compressed == 0))
        return entry;
    // The name and extra field must lie within the bytes at hand. The offset is compared with the
    // archive size before the subtraction, so the space left for the data is never negative.
    if (entry.dataOffset > bytes.size() || entry.dataOffset > archiveSize ||
        entry.compressedSize > archiveSize - entry.dataOffset)
        return entry;
    const qint64 header = entry.encrypted ? encryptionHeaderSize : 0;
    if (entry.compressedSize < header)
        return entry;
    // Stored data is as long as its content plus any encryption header: 100 bytes of content,
    // encrypted, must state 112.
    if (entry.method == stored && entry.compressedSize - header != entry.uncompressedSize)
        return entry;
    entry.usable = true;
    return entry;
}

bool ZipLocalEntry::checkByteMatches(uchar checkByte) const
{
    return checkByte == uchar(flags & dataDescriptorFlag ? modificationTime >> 8 : crc >> 24);
}

TraditionalCipher::TraditionalCipher(QByteArrayView password)
    : m_keys{305419896u, 591751049u, 878082192u}
{
    // Each password byte moves the keys as a decrypted byte does in decrypt; an empty password
    // leaves the three starting values.
    for (char c : password) {
        m_keys[0] = crcStep(m_keys[0], uchar(c));
        m_keys[1] = (m_keys[1] + (m_keys[0] & 0xff)) * 134775813u + 1;
        m_keys[2] = crcStep(m_keys[2], uchar(m_keys[1] >> 24));
    }
}

void TraditionalCipher::decrypt(uchar *data, qsizetype size)
{
    // The keys in registers: the loop is one long dependency chain, and every load or store of
    // a key would lengthen it.
    quint32 k0 = m_keys[0], k1 = m_keys[1], k2 = m_keys[2];
    for (qsizetype i = 0; i < size; ++i) {
        // Cut to 16 bits so that the product below stays within 32 bits.
        const quint32 t = (k2 | 2) & 0xffff;
        const uchar c = uchar(data[i] ^ uchar((t * (t ^ 1)) >> 8));
        data[i] = c;
        k0 = crcStep(k0, c);
        k1 = (k1 + (k0 & 0xff)) * 134775813u + 1;
        k2 = crcStep(k2, uchar(k1 >> 24));
    }
    m_keys[0] = k0;
    m_keys[1] = k1;
    m_keys[2] = k2;
}

bool ZipLocalEntry::agreesWith(const ZipDirectoryEntry &directory) const
{
    return directory.found && directory.localHeaderOffset == 0 && directory.method == method &&
           ((directory.flags ^ flags) & encryptedFlag) == 0 && directory.crc == crc &&
           directory.compressedSize == compressedSize &&
           directory.uncompressedSize == uncompressedSize;
}

ZipDirectoryEntry ZipDirectoryEntry::readFirst(QIODevice &source, qint64 archiveSize)
{
    ZipDirectoryEntry entry;
    // A comment has at most 65535 bytes, so the record starts within the last 65557.
    const qint64 tailSize = std::min<qint64>(archiveSize, endRecordSize + 0xffff);
    if (tailSize < endRecordSize || !source.seek(archiveSize - tailSize))
        return entry;
    const QByteArray tail = source.read(tailSize);
    if (tail.size() != tailSize)
        return entry;
    const auto *t = reinterpret_cast<const uchar *>(tail.constData());
    // The last record whose comment runs exactly to the archive's end.
    qsizetype end = -1;
    // Starting 22 bytes before the end keeps the record's fixed fields readable. In a tail of 100
    // bytes, a record at 73 must state a comment of 100 - 22 - 73 = 5 bytes; a signature inside a
    // comment is passed over unless its length fits too.
    for (qsizetype at = tail.size() - endRecordSize; at >= 0 && end < 0; --at) {
        if (qFromLittleEndian<quint32>(t + at) == endSignature &&
            qFromLittleEndian<quint16>(t + at + 20) == tail.size() - endRecordSize - at)
            end = at;
    }
    if (end < 0)
        return entry;
    const uchar *e = t + end;
    const bool oneDisk =
        qFromLittleEndian<quint16>(e + 4) == 0 && qFromLittleEndian<quint16>(e + 6) == 0;
    const qint64 directoryOffset = qFromLittleEndian<quint32>(e + 16);
    // An archive shorter than 46 bytes makes the limit negative, which refuses every offset.
    if (!oneDisk || qFromLittleEndian<quint16>(e + 10) == 0 || directoryOffset == zip64Size ||
        directoryOffset > archiveSize - fixedSize || !source.seek(directoryOffset))
        return entry;
    const QByteArray record = source.read(fixedSize);
    if (record.size() != fixedSize)
        return entry;
    const auto *d = reinterpret_cast<const uchar *>(record.constData());
    if (qFromLittleEndian<quint32>(d) != directorySignature)
        return entry;
    entry.flags = qFromLittleEndian<quint16>(d + 8);
    entry.method = qFromLittleEndian<quint16>(d + 10);
    entry.crc = qFromLittleEndian<quint32>(d + 16);
    entry.compressedSize = qFromLittleEndian<quint32>(d + 20);
    entry.uncompressedSize = qFromLittleEndian<quint32>(d + 24);
    entry.localHeaderOffset = qFromLittleEndian<quint32>(d + 42);
    entry.found = entry.compressedSize != zip64Size && entry.uncompressedSize != zip64Size &&
                  entry.localHeaderOffset != zip64Size;
    return entry;
}
