#pragma once

#include "logmessage.h"

#include <QByteArray>
#include <QList>
#include <QSaveFile>
#include <QString>

namespace api {
class LogFileHeader;
}
struct LZ4F_cctx_s;

struct LogChannelDescription
{
    quint32 id;
    QString name;
    QString units;
};

// Writes a log the way a device stores it: a header frame whose api::LogFileHeader lists the
// channels, then one LZ4 frame holding the 18-byte records. The file appears only when
// finish() succeeds, so an interrupted run never leaves a half-written log behind.
class DeviceLogWriter
{
public:
    DeviceLogWriter();
    ~DeviceLogWriter();
    DeviceLogWriter(const DeviceLogWriter &) = delete;
    DeviceLogWriter &operator=(const DeviceLogWriter &) = delete;

    bool open(const QString &path, const api::LogFileHeader &header);
    // Records are compressed in large batches; false once anything has failed.
    bool append(const LogMessage &message);
    bool finish();

    QString errorString() const { return m_error; }
    quint64 recordCount() const { return m_records; }

    // A device header: identity, LZ4 compression, the given channels with names and units.
    static api::LogFileHeader makeHeader(const QString &fileName, const QString &description,
                                         quint64 timestamp,
                                         const QList<LogChannelDescription> &channels);

private:
    bool fail(const QString &message);
    bool flushRecords();
    bool writeBytes(const char *data, size_t size);

    QSaveFile m_file;
    LZ4F_cctx_s *m_context = nullptr;
    QByteArray m_buffer;     // uncompressed records waiting for the next batch
    qsizetype m_used = 0;
    QByteArray m_compressed; // one batch's compressed output
    quint64 m_records = 0;
    QString m_error;
    bool m_open = false;
};
