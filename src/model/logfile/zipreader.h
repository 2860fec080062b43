#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct zip;
struct zip_file;

// How far one entry may expand. Sizes in the archive are only claims, so the entry is read
// in pieces and the read stops at the limit, whatever the archive declares.
struct ZipReadLimits
{
    // Memory is the real bound: nothing larger is ever held.
    qint64 maxSize = qint64(2) << 30;
    // Deflate cannot expand more than about 1032:1, so this refuses no genuine deflated
    // entry while still stopping bzip2 "bombs", which expand by millions.
    qint64 maxRatio = 1100;
    // Room for tiny entries, whose ratio means little.
    qint64 slack = 64 * 1024;
};

// Reads the first entry of a zip archive through libzip: stored or compressed, plain or
// encrypted with one password (traditional PKWARE or WinZip AES, whichever the entry uses).
// Only the operations the zipped CSV log loader needs, in the order it calls them.
class ZipReader
{
public:
    using Limits = ZipReadLimits;

    enum class ReadResult { Ok, Failed, TooLarge };

    ZipReader() = default;
    ~ZipReader();
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    // Opens the archive read-only. An empty password means none.
    bool open(const QString &path, const QByteArray &password);
    // False when the archive holds no entry.
    bool gotoFirstEntry();
    bool openEntry();
    // Reads the open entry whole into `data`. A checksum or authentication mismatch is a
    // failure: the bytes cannot be trusted.
    ReadResult readEntry(QByteArray &data, const Limits &limits = {});
    // Returns false when libzip reports an error for the entry (a checksum mismatch included).
    bool closeEntry();
    void close();

    // The libzip error code (ZIP_ER_*) of the last failure, 0 when there was none.
    int error() const { return m_error; }
    // The size limit the last readEntry applied.
    qint64 sizeLimit() const { return m_sizeLimit; }

private:
    zip *m_archive = nullptr;
    zip_file *m_entry = nullptr;
    qint64 m_archiveSize = 0;
    qint64 m_sizeLimit = 0;
    int m_error = 0;
};
