#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

class QIODevice;

// What the archive's central directory says of its first entry: what the archive library goes
// by. Found through the end-of-directory record, which must end the archive (its comment
// included) and point at a directory inside it; `found` is false for anything else, ZIP64
// archives among them.
struct ZipDirectoryEntry
{
    static constexpr qsizetype endRecordSize = 22;
    static constexpr qsizetype fixedSize = 46;

    bool found = false;
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc = 0;
    qint64 compressedSize = 0;
    qint64 uncompressedSize = 0;
    qint64 localHeaderOffset = 0;

    // Reads the archive's end and directory from `source`, which must allow seeking; where it
    // stands afterwards is unspecified.
    static ZipDirectoryEntry readFirst(QIODevice &source, qint64 archiveSize);
};

// What the loader reads of a zip entry's own local header, to read the entry's bytes without the
// archive library: only stored or deflated entries, plain or under traditional PKWARE encryption,
// whose header states their sizes and CRC. Everything else (WinZip AES, other methods, ZIP64,
// sizes left to a data descriptor, anything inconsistent) is left to the archive library.
struct ZipLocalEntry
{
    static constexpr qsizetype fixedSize = 30;
    // The fixed part, the longest name and the longest extra field.
    static constexpr qsizetype maxHeaderSize = fixedSize + 2 * 0xffff;
    static constexpr quint16 stored = 0;
    static constexpr quint16 deflated = 8;
    static constexpr qint64 encryptionHeaderSize = 12;

    bool usable = false;
    bool encrypted = false;
    quint16 method = stored;
    quint16 flags = 0;
    quint16 modificationTime = 0; // MS-DOS time field
    quint32 crc = 0;
    qint64 compressedSize = 0; // encryption header included
    qint64 uncompressedSize = 0;
    qint64 dataOffset = 0; // of the compressed bytes (the encryption header first)

    // Parses the local header at the start of `bytes`, the first bytes of an archive of
    // `archiveSize` bytes. Every field is checked against the bytes at hand and the archive's
    // size; `usable` is false for any entry the loader does not read itself.
    static ZipLocalEntry parse(QByteArrayView bytes, qint64 archiveSize);

    // Whether the last byte of a decrypted encryption header fits the entry: the high byte of
    // the CRC, or of the time for an entry written with a data descriptor, whose CRC the writer
    // did not know when it encrypted the header.
    bool checkByteMatches(uchar checkByte) const;

    // Whether the directory describes this header's entry as the header does: method,
    // encryption, CRC and both sizes. An archive whose two records of the entry differ is
    // damaged in one of them, and only the archive library, which reads the directory's, may
    // decide which.
    bool agreesWith(const ZipDirectoryEntry &directory) const;
};

// Traditional PKWARE decryption. Every byte depends on the keys the byte before it updated, so
// it runs strictly in order, one byte at a time.
class TraditionalCipher
{
public:
    explicit TraditionalCipher(QByteArrayView password);
    void decrypt(uchar *data, qsizetype size);

private:
    quint32 m_keys[3];
};
