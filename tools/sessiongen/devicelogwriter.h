#pragma once

#include "logfile/logmessage.h"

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

// Ways to spoil a device log, for tests and benchmarks of how the application copes.
struct DeviceLogDamage
{
    enum class HeaderFault {
        None,
        NoMarker,           // first byte is not 0xAA
        ZeroLength,         // the frame declares an empty header
        HugeLength,         // the frame claims 2^31 - 1 header bytes
        CutShort,           // the file ends inside the header
        Undecodable,        // the header bytes are not a header
        WrongIdentity,      // "TORVAKLOX"
        Uncompressed,       // compression type NoCompression
        NoCompressionField, // compression type absent
    };

    bool shuffle = false; // records in a random (seeded) order
    quint64 shuffleSeed = 1;
    qint64 cutBodyAt = -1;      // keep only this many bytes of the LZ4 frame
    int trailingFragment = 0;   // 1..17 bytes of one more record after the last whole one
    qint64 unmarkedRecord = -1; // this record (counted from 0) loses its 0xAA marker
    QByteArray garbageAfterEnd;
    bool badContentChecksum = false; // the checksum after the last block does not match
    // Blocks close after these many bytes of records in turn, over and over, rather than all
    // after the same amount (a device whose blocks vary); each at most 64 KiB.
    QList<int> blockSizes;
    HeaderFault headerFault = HeaderFault::None;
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

    bool open(const QString &path, const api::LogFileHeader &header,
              const DeviceLogDamage &damage = {});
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
    bool compress(const char *data, size_t size);
    bool writeBytes(const char *data, size_t size);
    bool writeBody(const char *data, size_t size);

    DeviceLogDamage m_damage;
    QByteArray m_held; // every record, when they are shuffled before compression
    qint64 m_bodyBytes = 0;
    size_t m_blockBytes = 4096;
    qsizetype m_blocksClosed = 0;
    QSaveFile m_file;
    LZ4F_cctx_s *m_context = nullptr;
    QByteArray m_buffer; // uncompressed records waiting for the next batch
    qsizetype m_used = 0;
    QByteArray m_compressed; // one batch's compressed output
    quint64 m_records = 0;
    QString m_error;
    bool m_open = false;
};
