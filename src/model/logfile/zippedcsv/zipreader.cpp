#include "logfile/zippedcsv/zipreader.h"

#include <QFile>
#include <QtEndian>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

// What one read from the source asks for.
constexpr qsizetype readPiece = 256 * 1024;

// General-purpose flag of the PKWARE strong encryption, whose entries begin with a decryption
// header of its own.
constexpr quint16 strongEncryptionFlag = 0x0040;

} // namespace

// libarchive reads the source through these, so the source can be any seekable device and the
// reader knows how far into it the decoder is.
struct ZipReaderCallbacks
{
    static la_ssize_t read(archive *a, void *self, const void **buffer)
    {
        auto *reader = static_cast<ZipReader *>(self);
        const qint64 got = reader->m_device->read(reader->m_buffer.data(), reader->m_buffer.size());
        if (got < 0) {
            archive_set_error(a, EIO, "cannot read the archive");
            return ARCHIVE_FATAL;
        }
        *buffer = reader->m_buffer.constData();
        return la_ssize_t(got);
    }

    static la_int64_t seek(archive *, void *self, la_int64_t offset, int whence)
    {
        QIODevice *device = static_cast<ZipReader *>(self)->m_device;
        qint64 target = offset;
        if (whence == SEEK_CUR)
            target += device->pos();
        else if (whence == SEEK_END)
            target += device->size();
        if (target < 0 || !device->seek(target))
            return ARCHIVE_FATAL;
        return target;
    }

    static la_int64_t skip(archive *, void *self, la_int64_t request)
    {
        QIODevice *device = static_cast<ZipReader *>(self)->m_device;
        const qint64 from = device->pos();
        const qint64 to = std::min<qint64>(from + std::max<la_int64_t>(request, 0), device->size());
        return to > from && device->seek(to) ? to - from : 0;
    }
};

ZipReader::ZipReader() = default;

ZipReader::~ZipReader()
{
    close();
}

bool ZipReader::open(const QString &path, const QByteArray &password)
{
    close();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        m_error = ENOENT;
        m_errorString = file->errorString();
        return false;
    }
    m_ownDevice = std::move(file);
    return open(m_ownDevice.get(), password);
}

bool ZipReader::open(QIODevice *device, const QByteArray &password)
{
    if (device != m_ownDevice.get()) {
        close();
    } else if (m_archive) {
        archive_read_free(m_archive);
        m_archive = nullptr;
    }
    m_error = 0;
    m_errorString.clear();
    m_atEntry = false;
    m_entryIsFile = false;
    m_strongEncryption = false;
    m_entrySize = -1;
    if (!device || !device->isOpen() || device->isSequential()) {
        m_error = EINVAL;
        m_errorString = QStringLiteral("the archive cannot be read from that device");
        return false;
    }
    m_device = device;
    m_archiveSize = device->size();

    // The entry at the start of the file, the one the file was recognised by: under strong
    // encryption its data begins with a header that only the strong-encryption decoder would
    // parse, so it is refused here, before any decoder sees it.
    uchar local[8];
    if (device->seek(0) &&
        device->read(reinterpret_cast<char *>(local), sizeof local) == qint64(sizeof local)) {
        m_strongEncryption = qFromLittleEndian<quint32>(local) == 0x04034b50 &&
                             (qFromLittleEndian<quint16>(local + 6) & strongEncryptionFlag);
    }
    if (!device->seek(0)) {
        m_error = EIO;
        m_errorString = QStringLiteral("cannot seek in the archive");
        return false;
    }

    m_buffer.resize(readPiece);
    m_archive = archive_read_new();
    if (!m_archive) {
        m_error = ENOMEM;
        m_errorString = QStringLiteral("cannot create an archive reader");
        return false;
    }
    // The central directory gives the sizes, also of entries written with a data descriptor.
    archive_read_support_format_zip_seekable(m_archive);
    // libarchive keeps its own copy of the password.
    if (!password.isEmpty() &&
        archive_read_add_passphrase(m_archive, password.constData()) != ARCHIVE_OK) {
        takeError();
        close();
        return false;
    }
    archive_read_set_read_callback(m_archive, &ZipReaderCallbacks::read);
    archive_read_set_seek_callback(m_archive, &ZipReaderCallbacks::seek);
    archive_read_set_skip_callback(m_archive, &ZipReaderCallbacks::skip);
    archive_read_set_callback_data(m_archive, this);
    if (archive_read_open1(m_archive) != ARCHIVE_OK) {
        takeError();
        close();
        return false;
    }
    return true;
}

bool ZipReader::gotoFirstEntry()
{
    if (m_atEntry)
        return true;
    if (!m_archive)
        return false;
    archive_entry *entry = nullptr;
    const int result = archive_read_next_header(m_archive, &entry);
    if (result == ARCHIVE_EOF)
        return false;
    // A warning here concerns the entry's name, which is not looked at.
    if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
        takeError();
        return false;
    }
    m_entrySize = archive_entry_size_is_set(entry) ? qint64(archive_entry_size(entry)) : -1;
    m_entryIsFile = archive_entry_filetype(entry) == AE_IFREG;
    m_atEntry = true;
    return true;
}

bool ZipReader::openEntry()
{
    if (!gotoFirstEntry())
        return false;
    if (m_strongEncryption) {
        m_error = ENOTSUP;
        m_errorString = QStringLiteral("strong encryption is not supported");
        return false;
    }
    return true;
}

qint64 ZipReader::sizeLimit(qint64 archiveSize, const Limits &limits)
{
    // The entry's compressed size is a claim too; the archive's own size bounds it.
    const qint64 ratio = std::max<qint64>(limits.maxRatio, 1);
    return archiveSize > (limits.maxSize - limits.slack) / ratio
               ? limits.maxSize
               : std::min(limits.maxSize, archiveSize * ratio + limits.slack);
}

ZipReader::ReadResult ZipReader::beginRead(const Limits &limits)
{
    m_entryRead = 0;
    if (!m_atEntry || m_strongEncryption)
        return ReadResult::Failed;
    m_sizeLimit = sizeLimit(m_archiveSize, limits);
    // A declared size only serves to refuse early: nothing is set aside for it, since the
    // entry may hold less, or more, than it claims.
    if (m_entrySize > m_sizeLimit)
        return ReadResult::TooLarge;
    return ReadResult::Ok;
}

ZipReader::BlockResult ZipReader::readBlock(QByteArrayView &block)
{
    block = {};
    const void *data = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int result = archive_read_data_block(m_archive, &data, &size, &offset);
    if (result == ARCHIVE_EOF)
        return BlockResult::End;
    // Anything short of OK is a failed check or damage, also the warnings libarchive gives
    // for a CRC, authentication code or size that does not match.
    if (result != ARCHIVE_OK) {
        takeError();
        return BlockResult::Failed;
    }
    // A zip entry has no holes: a block anywhere but at the end is damage.
    if (offset != m_entryRead) {
        m_error = EILSEQ;
        m_errorString = QStringLiteral("entry data out of sequence");
        return BlockResult::Failed;
    }
    if (qint64(size) > m_sizeLimit - m_entryRead)
        return BlockResult::TooLarge;
    m_entryRead += qint64(size);
    block = QByteArrayView(static_cast<const char *>(data), qsizetype(size));
    return BlockResult::Block;
}

qint64 ZipReader::sourcePosition() const
{
    return m_device ? std::min(m_device->pos(), m_archiveSize) : 0;
}

ZipReader::ReadResult ZipReader::readEntry(QByteArray &data, const Limits &limits,
                                           const Progress &progress)
{
    data.clear();
    if (const ReadResult begun = beginRead(limits); begun != ReadResult::Ok)
        return begun;
    const qint64 step = std::max<qint64>(m_archiveSize / 100, 1);
    qint64 reported = 0;
    for (;;) {
        QByteArrayView block;
        const BlockResult result = readBlock(block);
        if (result == BlockResult::End)
            break;
        if (result != BlockResult::Block) {
            data.clear();
            return result == BlockResult::TooLarge ? ReadResult::TooLarge : ReadResult::Failed;
        }
        data.append(block);
        if (progress) {
            const qint64 done = sourcePosition();
            if (done - reported >= step) {
                reported = done;
                progress(done, m_archiveSize);
            }
        }
    }
    if (progress)
        progress(m_archiveSize, m_archiveSize);
    return ReadResult::Ok;
}

void ZipReader::close()
{
    if (m_archive) {
        archive_read_free(m_archive);
        m_archive = nullptr;
    }
    m_device = nullptr;
    m_ownDevice.reset();
    m_buffer = QByteArray();
    m_atEntry = false;
}

void ZipReader::takeError()
{
    m_error = archive_errno(m_archive);
    const char *text = archive_error_string(m_archive);
    m_errorString = text ? QString::fromUtf8(text) : QStringLiteral("unknown error");
}
