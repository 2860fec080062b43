/*
 * Turns log records into CSV text and packs that text as the single entry of a zip archive.
 * RowBuilder merges records of equal time into rows, which relies on records arriving in time
 * order. The finished text goes to libzip, which builds the archive in memory; for the AES forms
 * the header bytes are then patched in place. Only a complete archive reaches the disk. A session
 * is simulated directly into the text, while a ready list of records first has its columns worked
 * out.
 */
#include "sessiongen/zippedcsvwriter.h"

#include "logfile/zippedcsv/zippedcsvformat.h"
#include "logfile/zippedcsv/zippedcsvlog.h"

#include <QHash>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QtEndian>

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Without a format or precision, to_chars writes the shortest text that reads back as the same
// double, and ignores the locale. 64 bytes are ample for that form, so the result is not checked.
void appendNumber(QByteArray &text, double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr - buffer);
}

// Whole microseconds as seconds with six decimals, so that they read back exactly; any other
// time (fractions, negative, not finite) as the shortest text of its seconds.
void appendTime(QByteArray &text, double microseconds)
{
    // The bound of 1e18 keeps the cast to quint64 in range. Integer division then avoids rounding:
    // 5250000 becomes "5.250000".
    if (std::isfinite(microseconds) && microseconds >= 0 && microseconds < 1e18 &&
        microseconds == std::floor(microseconds)) {
        const auto us = quint64(microseconds);
        char buffer[32];
        const int n = std::snprintf(buffer, sizeof buffer, "%llu.%06llu",
                                    static_cast<unsigned long long>(us / 1'000'000),
                                    static_cast<unsigned long long>(us % 1'000'000));
        text.append(buffer, n);
    } else {
        appendNumber(text, microseconds / 1e6);
    }
}

// Collects the samples of one instant and writes them as one row.
class RowBuilder
{
public:
    // Writes both heading rows at once, so the columns are fixed from here on. The builder keeps a
    // reference to `text`, which must outlive it. If an id is listed twice, the later column gets
    // the samples and the earlier one stays empty.
    RowBuilder(QByteArray &text, const QList<quint32> &columns, const QList<QString> &units)
        : m_text(text), m_cells(size_t(columns.size()))
    {
        m_text.append("Time");
        for (qsizetype i = 0; i < columns.size(); ++i) {
            m_columnOf.insert(columns[i], int(i));
            m_text.append(',').append(QByteArray::number(columns[i]));
        }
        m_text.append("\ns");
        // Missing units leave empty cells, which keeps the column count equal in both heading
        // rows: two columns without units give "s,,".
        for (qsizetype i = 0; i < columns.size(); ++i)
            m_text.append(',').append(i < units.size() ? units[i].toUtf8() : QByteArray());
        m_text.append('\n');
    }

    void add(const LogMessage &m)
    {
        // Records without a column are dropped before the time is compared, so they never start a
        // row.
        const auto column = m_columnOf.constFind(m.id());
        if (column == m_columnOf.constEnd())
            return;
        // A new time, or a second sample of one channel at the same time, starts a new row.
        if (!m_open || m.time() != m_time || m_cells[size_t(*column)].has_value()) {
            // finish() also empties the cells, so the new row starts blank. Samples of channels 1,
            // 2 and 1 at one time give two rows with that time: the first with both cells filled,
            // the second with channel 1 alone.
            finish();
            m_open = true;
            m_time = m.time();
        }
        m_cells[size_t(*column)] = m.value();
    }

    // Must be called once more after the last record, or the row still being collected is lost.
    // With no row open it does nothing, so calling it on empty input or twice is harmless.
    void finish()
    {
        if (!m_open)
            return;
        appendTime(m_text, m_time);
        for (std::optional<double> &cell : m_cells) {
            m_text.append(',');
            if (cell)
                appendNumber(m_text, *cell);
            // Without the reset, a value would reappear in later rows where its channel has no
            // sample.
            cell.reset();
        }
        m_text.append('\n');
        m_open = false;
    }

private:
    QByteArray &m_text;
    QHash<quint32, int> m_columnOf;
    std::vector<std::optional<double>> m_cells;
    double m_time = 0;
    bool m_open = false;
};

// Returns false in every case, so that callers can report and leave in one statement.
bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

QString zipErrorText(int code)
{
    zip_error_t zipError;
    zip_error_init_with_code(&zipError, code);
    // The text belongs to `zipError`, so it is copied before zip_error_fini() releases it.
    const QString text = QString::fromUtf8(zip_error_strerror(&zipError));
    zip_error_fini(&zipError);
    return text;
}

// The archive with `entry` as its one entry, built in memory by libzip.
bool buildArchive(const QByteArray &entry, const ZippedCsvOptions &options, QByteArray &bytes,
                  QString &reason)
{
    zip_error_t zipError;
    zip_error_init(&zipError);
    // An empty buffer that grows as libzip writes the archive into it.
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &zipError);
    if (!buffer) {
        reason = QString::fromUtf8(zip_error_strerror(&zipError));
        zip_error_fini(&zipError);
        return false;
    }
    // The archive releases its source when it is closed; the bytes are read from it after that.
    zip_source_keep(buffer);
    // Gives back the reference taken by zip_source_keep() on every return from here on, including
    // the early ones.
    auto release = qScopeGuard([&] {
        zip_source_free(buffer);
        zip_error_fini(&zipError);
    });
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &zipError);
    if (!archive) {
        reason = QString::fromUtf8(zip_error_strerror(&zipError));
        return false;
    }
    // The message is read first, because zip_discard() frees the archive that holds it. Returning
    // false lets each failing step end the function in one line.
    auto abandon = [&](const QString &what) {
        reason = QStringLiteral("%1: %2").arg(what, QString::fromUtf8(zip_strerror(archive)));
        zip_discard(archive);
        return false;
    };

    // libzip reads the bytes when the archive is closed; `entry` outlives that.
    zip_source_t *source =
        zip_source_buffer(archive, entry.constData(), zip_uint64_t(entry.size()), 0);
    if (!source)
        return abandon(QStringLiteral("cannot add the entry"));
    const zip_int64_t index =
        zip_file_add(archive, options.entryName.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // The archive takes ownership of the source only when adding succeeds; after a failure it
        // must be freed here.
        zip_source_free(source);
        return abandon(QStringLiteral("cannot add the entry"));
    }
    if (zip_set_file_compression(archive, zip_uint64_t(index),
                                 options.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0)
        return abandon(QStringLiteral("cannot set the compression"));
    if (options.encryption != ZipEncryption::None) {
        if (options.password.isEmpty())
            return abandon(QStringLiteral("encryption needs a password"));
        // Both AES forms ask libzip for the same method; setAesForm() tells them apart afterwards.
        const zip_uint16_t method = options.encryption == ZipEncryption::Traditional
                                        ? zip_uint16_t(ZIP_EM_TRAD_PKWARE)
                                        : zip_uint16_t(ZIP_EM_AES_256);
        if (zip_file_set_encryption(archive, zip_uint64_t(index), method,
                                    options.password.constData()) != 0)
            return abandon(QStringLiteral("cannot set the encryption"));
    }
    // Compression and encryption happen in this call, so errors in them show up only now. A failed
    // zip_close() leaves the archive open, which is why it still has to be discarded.
    if (zip_close(archive) != 0)
        return abandon(QStringLiteral("cannot write the archive"));

    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size counts only if its flag is set in `valid`. The source must be open before it can be
    // read.
    if (zip_source_stat(buffer, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        zip_source_open(buffer) != 0) {
        reason = zipErrorText(zip_error_code_zip(zip_source_error(buffer)));
        return false;
    }
    bytes.resize(qsizetype(stat.size));
    const zip_int64_t got = zip_source_read(buffer, bytes.data(), stat.size);
    zip_source_close(buffer);
    // A read error returns -1, so this one comparison catches both errors and short reads.
    if (got != zip_int64_t(stat.size)) {
        reason = QStringLiteral("cannot read the archive back");
        return false;
    }
    return true;
}

// Sets the WinZip AES form of the one entry that libzip wrote, in its local header and in the
// central directory: AE-1 keeps the CRC, AE-2 stores 0 in its place, as archivers do.
bool setAesForm(QByteArray &bytes, quint16 version)
{
    // Changes fields in place without moving a byte, so offsets and sizes stay valid. The AES
    // authentication code covers the encrypted data and not these headers, so it still matches.
    // The local header is changed before the central directory is checked: after a false return
    // the bytes may be half changed and must not be used.
    auto *data = reinterpret_cast<uchar *>(bytes.data());
    const qsizetype size = bytes.size();
    // Finds the AES extra field (0x9901) in `length` bytes at `at` and sets its version.
    auto setVersion = [&](qsizetype at, qsizetype length) {
        const qsizetype end = at + length;
        if (at < 0 || end > size)
            return false;
        // Each extra field is a 2-byte id, a 2-byte size and then its data. The AES field with its
        // 7 data bytes therefore takes 11 bytes, and other fields are stepped over by their own
        // size.
        while (at + 4 <= end) {
            const quint16 id = qFromLittleEndian<quint16>(data + at);
            const quint16 fieldSize = qFromLittleEndian<quint16>(data + at + 2);
            if (id == 0x9901 && fieldSize == 7 && at + 4 + fieldSize <= end) {
                qToLittleEndian<quint16>(version, data + at + 4);
                return true;
            }
            at += 4 + fieldSize;
        }
        return false;
    };
    constexpr qsizetype localSize = 30, centralSize = 46, endSize = 22;
    // This minimum size keeps the reads at fixed offsets below inside the buffer.
    if (size < localSize + centralSize + endSize || !bytes.startsWith(zipSignature))
        return false;
    // Sizes and CRC in the local header, not in a data descriptor after the data.
    if (qFromLittleEndian<quint16>(data + 6) & 0x0008)
        return false;
    // The extra fields follow the 30-byte header and the entry name: with "log.csv", 7 bytes long,
    // they begin at 37.
    const qsizetype local = 30 + qFromLittleEndian<quint16>(data + 26);
    if (!setVersion(local, qFromLittleEndian<quint16>(data + 28)))
        return false;

    const qsizetype endRecord = size - endSize; // libzip writes no archive comment
    if (qFromLittleEndian<quint32>(data + endRecord) != 0x06054b50)
        return false;
    // Offset 16 of the end record holds the start of the central directory. With a single entry,
    // that is the entry's own header.
    const qsizetype central = qFromLittleEndian<quint32>(data + endRecord + 16);
    if (central < 0 || central + centralSize > endRecord ||
        qFromLittleEndian<quint32>(data + central) != 0x02014b50)
        return false;
    if (!setVersion(central + centralSize + qFromLittleEndian<quint16>(data + central + 28),
                    qFromLittleEndian<quint16>(data + central + 30)))
        return false;
    // The CRC is stored twice, at offset 14 of the local header and 16 of the central one; both
    // copies must agree.
    if (version == 2) {
        qToLittleEndian<quint32>(0, data + 14);
        qToLittleEndian<quint32>(0, data + central + 16);
    }
    return true;
}

} // namespace

QByteArray ZippedCsvOptions::defaultPassword()
{
    return defaultZippedCsvPassword();
}

namespace ZippedCsvWriter {

QByteArray csvText(const QList<LogMessage> &records, const QList<quint32> &columns)
{
    QList<quint32> order = columns;
    // The heading row is written before any samples, so the ids need a pass of their own: 7, 3, 7,
    // 5 gives the columns 7, 3, 5.
    if (order.isEmpty()) {
        QSet<quint32> seen;
        for (const LogMessage &m : records) {
            if (!seen.contains(m.id())) {
                seen.insert(m.id());
                order.append(m.id());
            }
        }
    }
    QByteArray text;
    RowBuilder rows(text, order, {});
    for (const LogMessage &m : records)
        rows.add(m);
    rows.finish();
    return text;
}

bool archiveBytes(const QByteArray &entry, const ZippedCsvOptions &options, QByteArray &bytes,
                  QString *error)
{
    QString reason;
    if (!buildArchive(entry, options, bytes, reason))
        return fail(error, reason);
    // The other kinds have no AES field, so looking for one would fail.
    if (options.encryption == ZipEncryption::Aes256 ||
        options.encryption == ZipEncryption::Aes256Ae1) {
        if (!setAesForm(bytes, options.encryption == ZipEncryption::Aes256 ? 2 : 1))
            return fail(error, QStringLiteral("unexpected archive layout"));
    }
    return true;
}

bool writeArchive(const QString &path, const QByteArray &entry, const ZippedCsvOptions &options,
                  QString *error)
{
    QByteArray bytes;
    QString reason;
    if (!archiveBytes(entry, options, bytes, &reason))
        return fail(error, QStringLiteral("%1: %2").arg(path, reason));
    // The file appears only when it is complete: no half-written archive is left behind.
    QSaveFile file(path);
    // The size comparison catches short writes; commit() comes last because it puts the file in
    // place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return fail(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

bool writeRecords(const QString &path, const QList<LogMessage> &records,
                  const ZippedCsvOptions &options, QString *error)
{
    return writeArchive(path, csvText(records), options, error);
}

bool writeSession(const QString &path, const SessionOptions &session,
                  const ZippedCsvOptions &options, SessionSummary *summary, QString *error)
{
    const SessionSimulator simulator(session);
    QList<quint32> columns;
    QList<QString> units;
    // Every channel gets a column, even one that never has a sample. Ids and units are matched by
    // position, so both lists must grow together.
    for (const LogChannelDescription &channel : simulator.channels()) {
        columns.append(channel.id);
        units.append(channel.units);
    }
    QByteArray text;
    // About eight bytes per sample; saves most of the copying while the text grows.
    text.reserve(qsizetype(std::min(session.normalized().durationSeconds *
                                        session.normalized().recordsPerSecond() * 8.0,
                                    1e9)));
    RowBuilder rows(text, columns, units);
    const SessionSummary result = simulator.run([&](const LogMessage &m) {
        rows.add(m);
        return true;
    });
    rows.finish();
    // Set before the archive is written, so the summary is filled even when writing fails.
    if (summary)
        *summary = result;
    return writeArchive(path, text, options, error);
}

} // namespace ZippedCsvWriter
