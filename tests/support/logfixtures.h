#pragma once

#include "logfile/logfile.h"
#include "logfile/logmessage.h"
#include "sessiongen/devicelogwriter.h"
#include "sessiongen/sessionsimulator.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

#include <algorithm>

// Small device logs for tests, written with the same writer as the generator.
namespace LogFixtures {

// Writes `records` in the given order as a device log at `path`; the header lists one
// channel per distinct id. Returns false (and fails the test's expectations) on error.
bool writeDeviceLog(const QString &path, const QList<LogMessage> &records,
                    const DeviceLogDamage &damage = {});

// A device that takes `limit` bytes and then refuses to write, like a full disk. It keeps
// what it took, so a test can look at the prefix a writer left.
class FullDevice : public QIODevice
{
public:
    explicit FullDevice(qint64 limit) : m_limit(limit) { open(QIODevice::WriteOnly); }
    QByteArray written;
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override
    {
        const qint64 n = std::min(len, m_limit - written.size());
        if (n <= 0)
            return -1;
        written.append(data, n);
        return n;
    }

private:
    qint64 m_limit;
};

// Writes `records` as a device log at `path` and opens it into `log`, its sweep feeding
// `inspectors` in this order. The open's LogOpenError code, or -1 when the file cannot be
// written.
int openLog(LogFile &log, const QString &path, const QList<LogMessage> &records,
            const QList<LogMessageSweepInspector *> &inspectors = {});

// Every message of an open log, in file order, through the log's own record walk.
QList<LogMessage> walk(const LogFile &log);

// `count` records of channel `id`, `spacing` µs apart from `start`, values 0, 1, 2, …
QList<LogMessage> series(quint32 id, double start, double spacing, int count);

// Records sorted by time, the given lists merged; equal times keep list order.
QList<LogMessage> merged(const QList<QList<LogMessage>> &lists);

// Writes `count` generated sessions of `seconds` each at 20 Hz into `folder`, as
// "session0.qlo", "session1.qlo", ..., with seeds from `firstSeed` on, and gives their paths and
// summaries. False, with the reason in a warning, when a session cannot be written or drives
// fewer than two laps (the tests need a lap to compare against another).
bool writeSessions(const QString &folder, int firstSeed, int seconds, int count, QString *paths,
                   SessionSummary *summaries);

} // namespace LogFixtures

// Records in QCOMPARE: equal when time, id and value are (NaN values equal each other and a
// message's validity counts), and printed with all three, so a failing list comparison shows
// the first record that differs.
bool operator==(const LogMessage &a, const LogMessage &b);
char *toString(const LogMessage &message);
