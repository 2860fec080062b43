#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class QIODevice;
struct archive;

// How far one entry may expand. Sizes in the archive are only claims, so the entry is read
// in pieces and the read stops at the limit, whatever the archive declares.
struct ZipReadLimits
{
    // Memory is the real bound: nothing larger is ever held.
    qint64 maxSize = qint64(2) << 30;
    // Deflate cannot expand more than about 1032:1, so this refuses no genuine deflated
    // entry while still stopping bzip2 "bombs", which expand by millions. The ratio applies to
    // the whole archive, which bounds the entry's compressed size.
    qint64 maxRatio = 1100;
    // Room for tiny entries, whose ratio means little.
    qint64 slack = 64 * 1024;
};

// Reads the first entry of a zip archive through libarchive: stored or compressed, plain or
// encrypted with one password, traditional PKWARE or WinZip AES in both forms (AE-1, whose CRC
// is checked along with the authentication code, and AE-2, whose CRC field is 0 and whose
// authentication code is the only check). Only the operations the zipped CSV log loader needs,
// in the order it calls them.
class ZipReader
{
public:
    using Limits = ZipReadLimits;
    // Source bytes read so far and the source size.
    using Progress = std::function<void(qint64 done, qint64 total)>;

    enum class ReadResult { Ok, Failed, TooLarge };

    ZipReader();
    ~ZipReader();
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    // Reads the archive from `device`, which must be open, allow seeking and outlive the
    // reader. An empty password means none.
    bool open(QIODevice *device, const QByteArray &password);
    // Opens the file at `path` read-only and reads the archive from it.
    bool open(const QString &path, const QByteArray &password);
    // False when the archive holds no entry (error() is 0) or its directory cannot be read.
    bool gotoFirstEntry();
    // Moves to the first entry unless gotoFirstEntry did. False for an entry that cannot be
    // read at all: one under strong encryption, whose headers no decoder here understands.
    bool openEntry();
    bool isStrongEncryption() const { return m_strongEncryption; }
    // Reads the open entry whole into `data`, in the pieces the decoder produces. Every check
    // the entry carries (CRC, authentication code, sizes) must pass, otherwise the result is
    // Failed and `data` is empty: bytes that failed a check are never handed out. `progress`,
    // when set, is called on this thread every percent or so of the source.
    ReadResult readEntry(QByteArray &data, const Limits &limits = {},
                         const Progress &progress = {});

    // The same read a block at a time, for a caller that uses the bytes before the entry's
    // checks are done: beginRead, then readBlock until it gives End, which means every check
    // passed. Bytes a caller took before a Failed result must be thrown away.
    enum class BlockResult { Block, End, Failed, TooLarge };
    ReadResult beginRead(const Limits &limits = {});
    // The next piece the decoder produced, valid until the next call.
    BlockResult readBlock(QByteArrayView &block);
    // How far into the archive the decoder has read.
    qint64 sourcePosition() const;

    void close();

    // The largest entry an archive of `archiveSize` bytes may expand to under `limits`.
    static qint64 sizeLimit(qint64 archiveSize, const Limits &limits);
    qint64 archiveSize() const { return m_archiveSize; }
    // The entry's uncompressed size as the central directory declares it; -1 when unknown.
    qint64 entrySize() const { return m_entrySize; }
    // Whether the entry is a plain file. Any other (a folder, a link) reads as no bytes at all,
    // whatever the archive holds for it.
    bool entryIsFile() const { return m_entryIsFile; }

    // The decoder's error number of the last failure (an errno value), 0 when there was none.
    int error() const { return m_error; }
    // What the decoder said about the last failure.
    QString errorString() const { return m_errorString; }
    // The size limit the last readEntry applied.
    qint64 sizeLimit() const { return m_sizeLimit; }

private:
    friend struct ZipReaderCallbacks;
    void takeError();

    std::unique_ptr<QIODevice> m_ownDevice;
    QIODevice *m_device = nullptr;
    archive *m_archive = nullptr;
    QByteArray m_buffer;
    qint64 m_archiveSize = 0;
    qint64 m_entrySize = -1; // declared uncompressed size, -1 when unknown
    qint64 m_sizeLimit = 0;
    qint64 m_entryRead = 0; // bytes readBlock has given
    int m_error = 0;
    QString m_errorString;
    bool m_atEntry = false;
    bool m_entryIsFile = false;
    bool m_strongEncryption = false;
};
