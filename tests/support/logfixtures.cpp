/*
 * Turns lists of records into device log files and reads them back. The lists that series and
 * merged build go through writeDeviceLog, which openLog calls before it opens the result, and walk
 * collects the records of an open log again. The comparison and the printing of records at the end
 * let a test set such a list against the one it wrote. Generated sessions take a separate path
 * through writeSessionLog.
 */
#include "support/logfixtures.h"

#include "sessiongen/sessionwriter.h"

#include "log.pb.h"

#include <QDebug>
#include <QDir>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace LogFixtures {

bool writeDeviceLog(const QString &path, const QList<LogMessage> &records,
                    const DeviceLogDamage &damage)
{
    // The header is written before the records, so a first pass gathers the channels, in order of
    // first appearance: ids 5, 3, 5 give channels 5 and 3.
    QList<LogChannelDescription> channels;
    QSet<quint32> seen;
    for (const LogMessage &m : records) {
        if (!seen.contains(m.id())) {
            seen.insert(m.id());
            channels.append(
                {m.id(), QStringLiteral("Channel %1").arg(m.id()), QStringLiteral("u")});
        }
    }
    DeviceLogWriter writer;
    if (!writer.open(
            path,
            DeviceLogWriter::makeHeader(QStringLiteral("fixture.qlo"), QString(), 0, channels),
            damage))
        return false;
    if (damage.headerFault == DeviceLogDamage::HeaderFault::CutShort)
        return true; // the file ends inside its header: nothing more to write
    for (const LogMessage &m : records) {
        if (!writer.append(m))
            return false;
    }
    return writer.finish();
}

int openLog(LogFile &log, const QString &path, const QList<LogMessage> &records,
            const QList<LogMessageSweepInspector *> &inspectors)
{
    if (!writeDeviceLog(path, records))
        return -1;
    // The inspectors must be in place before the open, whose sweep feeds them.
    log.inspectors = inspectors;
    return log.open(path);
}

QList<LogMessage> walk(const LogFile &log)
{
    QList<LogMessage> out;
    const uchar *cursor = nullptr;
    LogMessage m;
    for (;;) {
        // The last message comes together with the end flag, so it is appended before the loop
        // ends; an invalid one ends the walk and is left out.
        const bool last = log.readNextMessage(cursor, m);
        if (!m.isValid())
            break;
        out.append(m);
        if (last)
            break;
    }
    return out;
}

QList<LogMessage> series(quint32 id, double start, double spacing, int count)
{
    QList<LogMessage> list;
    // Each time is computed from the index, so rounding does not add up: start 1000 and spacing 50
    // give 1000, 1050, 1100.
    for (int i = 0; i < count; ++i)
        list.append(LogMessage(start + i * spacing, id, i));
    return list;
}

QList<LogMessage> merged(const QList<QList<LogMessage>> &lists)
{
    QList<LogMessage> all;
    for (const auto &l : lists)
        all.append(l);
    std::stable_sort(all.begin(), all.end(),
                     [](const LogMessage &a, const LogMessage &b) { return a.time() < b.time(); });
    return all;
}

// Both arrays belong to the caller and need room for `count` entries; after a failure those of the
// earlier sessions stay filled.
bool writeSessions(const QString &folder, int firstSeed, int seconds, int count, QString *paths,
                   SessionSummary *summaries)
{
    for (int i = 0; i < count; ++i) {
        SessionOptions options;
        options.seed = quint32(firstSeed + i);
        options.durationSeconds = seconds;
        options.baseRateHz = 20;
        paths[i] = QDir(folder).filePath(QStringLiteral("session%1.qlo").arg(i));
        QString error;
        if (!writeSessionLog(paths[i], options, &summaries[i], &error)) {
            qWarning() << "cannot write" << paths[i] << error;
            return false;
        }
        if (summaries[i].laps < 2) {
            qWarning() << paths[i] << "drives" << summaries[i].laps << "laps";
            return false;
        }
    }
    return true;
}

} // namespace LogFixtures

bool operator==(const LogMessage &a, const LogMessage &b)
{
    // NaN never equals itself under ==, so two NaNs need their own test.
    auto same = [](double x, double y) {
        return x == y || (std::isnan(x) && std::isnan(y));
    };
    return a.isValid() == b.isValid() && same(a.time(), b.time()) && a.id() == b.id() &&
           same(a.value(), b.value());
}

// QTest releases the returned text with delete[], which is why it is made by qstrdup. Times print
// as whole microseconds, so two that differ by less can look alike; 17 digits tell any two values
// apart.
char *toString(const LogMessage &message)
{
    if (!message.isValid())
        return qstrdup("LogMessage(invalid)");
    return qstrdup(QStringLiteral("LogMessage(%1 us, 0x%2, %3)")
                       .arg(message.time(), 0, 'f', 0)
                       .arg(message.id(), 8, 16, QLatin1Char('0'))
                       .arg(message.value(), 0, 'g', 17)
                       .toUtf8()
                       .constData());
}
