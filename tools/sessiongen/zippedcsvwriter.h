#pragma once

#include "logfile/logmessage.h"
#include "sessiongen/sessionsimulator.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Writes zipped CSV logs (.qlf) the way ECU/PC logging stores them: a password-protected zip
// archive whose one entry is a CSV text. Its first row holds "Time" and one channel id per
// column, its second row the units, and every further row a time in seconds and one cell per
// channel, empty where the channel has no sample at that time.

// Aes256 is WinZip AES-256 in its AE-2 form, as common archivers write it: the CRC field is 0 and
// the authentication code is the only integrity check. Aes256Ae1 is the AE-1 form, which keeps the
// CRC as well.
enum class ZipEncryption { None, Traditional, Aes256, Aes256Ae1 };

struct ZippedCsvOptions
{
    ZipEncryption encryption = ZipEncryption::Traditional;
    QByteArray password = defaultPassword();
    bool compress = true; // deflate; false stores the text as it is
    QString entryName = QStringLiteral("log.csv");

    // The password every existing log is encrypted with.
    static QByteArray defaultPassword();
};

namespace ZippedCsvWriter {

// The CSV text of records in time order: one row per distinct time, one column per channel in
// the order the channels first appear (or the order of `columns`, when given; records of other
// channels are left out). Values are written so that they read back exactly.
QByteArray csvText(const QList<LogMessage> &records, const QList<quint32> &columns = {});

// The bytes of a zip archive whose one entry is `entry`.
bool archiveBytes(const QByteArray &entry, const ZippedCsvOptions &options, QByteArray &bytes,
                  QString *error = nullptr);

// Writes `entry` as the one entry of a zip archive at `path`. The file appears only when the
// archive is complete.
bool writeArchive(const QString &path, const QByteArray &entry, const ZippedCsvOptions &options,
                  QString *error = nullptr);

bool writeRecords(const QString &path, const QList<LogMessage> &records,
                  const ZippedCsvOptions &options = {}, QString *error = nullptr);

// Simulates a session and writes it as a zipped CSV log.
bool writeSession(const QString &path, const SessionOptions &session,
                  const ZippedCsvOptions &options = {}, SessionSummary *summary = nullptr,
                  QString *error = nullptr);

} // namespace ZippedCsvWriter
