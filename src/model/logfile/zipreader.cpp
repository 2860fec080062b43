/*
 * Reads the first entry of a zip archive into memory through libzip, with a ceiling on how far it
 * may expand. open() must succeed before openEntry(), and readEntry() then consumes the handle
 * that openEntry() leaves, from its current position to the end. Where a libzip call fails, its
 * code is kept in m_error; a TooLarge result sets no code, so callers must look at the result
 * itself.
 */
#include "zipreader.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>

namespace {

constexpr qint64 readPiece = 64 * 1024;

} // namespace

ZipReader::~ZipReader()
{
    close();
}

bool ZipReader::open(const QString &path, const QByteArray &password)
{
    close();
    m_error = 0;
    int error = ZIP_ER_OK;
    m_archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!m_archive) {
        // Keeps error() non-zero after a failed open, even if libzip supplied no code.
        m_error = error != ZIP_ER_OK ? error : ZIP_ER_OPEN;
        return false;
    }
    m_archiveSize = QFileInfo(path).size();
    // libzip keeps its own copy of the password; an empty one leaves the archive without.
    if (zip_set_default_password(m_archive, password.isEmpty() ? nullptr : password.constData()) !=
        0) {
        // The code has to be fetched before close(), which frees the archive; close() leaves
        // m_error alone.
        m_error = zip_error_code_zip(zip_get_error(m_archive));
        close();
        return false;
    }
    return true;
}

bool ZipReader::gotoFirstEntry()
{
    return m_archive && zip_get_num_entries(m_archive, 0) > 0;
}

bool ZipReader::openEntry()
{
    if (!gotoFirstEntry())
        return false;
    m_entry = zip_fopen_index(m_archive, 0, 0);
    if (!m_entry) {
        m_error = zip_error_code_zip(zip_get_error(m_archive));
        return false;
    }
    return true;
}

ZipReader::ReadResult ZipReader::readEntry(QByteArray &data, const Limits &limits)
{
    data.clear();
    if (!m_entry)
        return ReadResult::Failed;

    // The compressed size is a claim too; the archive's own size bounds it.
    zip_stat_t stat;
    zip_stat_init(&stat);
    const bool haveStat = zip_stat_index(m_archive, 0, 0, &stat) == 0;
    qint64 compressed = m_archiveSize;
    if (haveStat && (stat.valid & ZIP_STAT_COMP_SIZE) && stat.comp_size < quint64(m_archiveSize))
        compressed = qint64(stat.comp_size);
    // A 1,000-byte compressed entry with the default limits may grow to 1,000 * 1,100 + 65,536 =
    // 1,165,536 bytes.
    m_sizeLimit = std::min(limits.maxSize, compressed * limits.maxRatio + limits.slack);

    if (haveStat && (stat.valid & ZIP_STAT_SIZE)) {
        if (stat.size > quint64(m_sizeLimit))
            return ReadResult::TooLarge;
        // Within the limit, the declared size only saves reallocations.
        data.reserve(qsizetype(stat.size));
    }

    for (;;) {
        // With a limit of 100 and 100 bytes read, room is 1: an entry that ends there returns 0
        // bytes and passes, while a 101st byte makes room 0 on the next pass.
        const qint64 room = m_sizeLimit + 1 - data.size(); // one byte more shows an overrun
        if (room <= 0) {
            data.clear();
            return ReadResult::TooLarge;
        }
        const qint64 want = std::min(readPiece, room);
        const qsizetype before = data.size();
        data.resize(before + qsizetype(want));
        const zip_int64_t got = zip_fread(m_entry, data.data() + before, zip_uint64_t(want));
        if (got < 0) {
            m_error = zip_error_code_zip(zip_file_get_error(m_entry));
            data.clear();
            return ReadResult::Failed;
        }
        // libzip may deliver fewer bytes than asked for, so the unused tail is cut before the next
        // piece is appended.
        data.resize(before + qsizetype(got));
        if (got == 0)
            break;
    }
    if (data.size() > m_sizeLimit) {
        data.clear();
        return ReadResult::TooLarge;
    }
    return ReadResult::Ok;
}

bool ZipReader::closeEntry()
{
    if (!m_entry)
        return true;
    const int result = zip_fclose(m_entry);
    // The handle is gone whatever zip_fclose() returns, so it is cleared before the result is
    // examined.
    m_entry = nullptr;
    if (result != 0) {
        m_error = result;
        return false;
    }
    return true;
}

void ZipReader::close()
{
    // The entry belongs to the archive and must be closed before the archive is discarded.
    if (m_entry) {
        zip_fclose(m_entry);
        m_entry = nullptr;
    }
    if (m_archive) {
        // Read-only: nothing to write back.
        zip_discard(m_archive);
        m_archive = nullptr;
    }
}
