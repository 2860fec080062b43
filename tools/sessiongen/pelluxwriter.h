#pragma once

#include "logfile/pellux/pelluxlog.h"
#include "sessiongen/sessionsimulator.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSaveFile>
#include <QString>

#include <memory>

class QIODevice;
struct LZ4F_cctx_s;
struct ZSTD_CCtx_s;

// A channel of a group definition; name and units are the bytes as stored (UTF-8 normally).
struct PelluxChannelDefinition
{
    quint32 id = 0;
    quint8 decimals = 0;
    QByteArray name;
    QByteArray units;
};

struct PelluxWriterOptions
{
    quint8 compression = PelluxCompression::None; // None, Lz4 or Zstd
    bool zeroRun = false;       // frame() zero-run codes the values of every frame
    int checksumEvery = 0;      // a checksum entry after every this many entries (0: none)
    int corruptChecksum = -1;   // the checksum entry with this number (from 0) has a wrong CRC
    int unknownGroupAfter = -1; // after this many frame() calls, a frame of an undefined group
    int absoluteEvery = 50;     // frame(): every n-th frame of a group is absolute where it can be
    qint64 cutAt = -1;          // keep only this many bytes of the file
};

// Writes logs of the foreign logger format ("TVLOG1.0"): the 32-byte file header, then a body
// of entries, uncompressed, as one LZ4 frame or as one Zstandard frame. Entries can be written
// one by one as given (for hand-made cases) or through frame(), which picks an absolute frame,
// a delta frame or a group redefinition so that the converted values are exactly those given.
//
// A file written to a path appears only when finish() succeeds.
class PelluxWriter
{
public:
    explicit PelluxWriter(const PelluxWriterOptions &options = {});
    ~PelluxWriter();
    PelluxWriter(const PelluxWriter &) = delete;
    PelluxWriter &operator=(const PelluxWriter &) = delete;

    bool open(const QString &path);
    bool open(QIODevice *device); // not owned; written from its current position

    // Entries as given. Values are the signed numbers before zigzag coding; the writer keeps
    // track of each group's running values and time as a reader would.
    void defineGroup(quint32 groupId, const QList<PelluxChannelDefinition> &channels,
                     quint32 intervalTenthMs);
    void absoluteFrame(quint32 groupId, quint64 timestampNs, const QList<qint32> &values,
                       bool zeroRun = false);
    void deltaFrame(quint32 groupId, qint32 correction, const QList<qint32> &values,
                    bool zeroRun = false);
    void event(quint64 timestampNs, quint32 eventId, quint32 value);
    void metadata(const QByteArray &key, const QByteArray &value);
    // The CRC of the block so far (wrong when it is the corruptChecksum-th), or the given values.
    void checksum();
    void checksum(quint32 stored, quint32 copy);
    // Bytes put into the body as they are, outside any checksum block.
    void rawBytes(const QByteArray &bytes);

    // Gives every channel of the group its raw value at `timestampNs`.
    void frame(quint32 groupId, quint64 timestampNs, const QList<qint32> &raw);

    bool finish();

    QString errorString() const { return m_error; }
    quint64 bodyBytes() const { return m_bodyBytes; }

    // The raw value stored for `value` with `decimals` places, and what a reader makes of it.
    static qint32 rawValue(double value, int decimals);
    static double convertedValue(qint32 raw, int decimals);
    static quint32 zigzag(qint32 value) { return (quint32(value) << 1) ^ quint32(value >> 31); }
    static void appendVarint(QByteArray &out, quint32 value);
    static QByteArray zeroRunCoded(const QByteArray &bytes);

private:
    struct Group
    {
        QList<PelluxChannelDefinition> channels;
        quint32 interval = 0;
        quint64 lastTimestamp = 0;
        QList<qint32> raw;
        quint64 frames = 0;
    };

    bool begin();
    void entry(const QByteArray &bytes, bool inBlock);
    QByteArray frameBytes(quint8 kind, quint32 groupId, const QByteArray &time,
                          const QList<qint32> &values, bool zeroRun) const;
    bool flushBody(bool end);
    bool writeOut(const char *data, qint64 size);
    bool fail(const QString &message);

    PelluxWriterOptions m_options;
    std::unique_ptr<QSaveFile> m_file;
    QIODevice *m_device = nullptr;
    LZ4F_cctx_s *m_lz4 = nullptr;
    ZSTD_CCtx_s *m_zstd = nullptr;
    QByteArray m_body;       // entries not compressed yet
    QByteArray m_compressed; // scratch
    QHash<quint32, Group> m_groups;
    quint32 m_crc = 0;
    int m_sinceChecksum = 0;
    int m_checksums = 0;
    quint64 m_frameCalls = 0;
    quint64 m_bodyBytes = 0;
    qint64 m_fileBytes = 0;
    QString m_error;
    bool m_open = false;
};

// Decimal places the session writer gives a channel of the simulated session.
int pelluxSessionDecimals(quint32 channelId);
// What converting a session record's value gives back: rounded to the channel's decimals, or
// to a whole unsigned number for events.
double pelluxSessionValue(quint32 channelId, double value);

// Simulates a session and writes it at `path`: the fast channels, the slow and GPS channels and
// the extra channels as three groups, the beacons as events, with metadata. False, with a
// reason in `error`, when the file cannot be written.
bool writePelluxSession(const QString &path, const SessionOptions &options,
                        const PelluxWriterOptions &writerOptions = {},
                        SessionSummary *summary = nullptr, QString *error = nullptr,
                        quint64 *bodyBytes = nullptr);
