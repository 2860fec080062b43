/*
 * Runs a simulated session straight into a device log: each record passes from the simulator's
 * callback to the writer as it is produced, so no list of records is held here. The header comes
 * first because opening the log needs the simulator's channel list.
 */
#include "sessiongen/sessionwriter.h"

#include "sessiongen/devicelogwriter.h"

#include "log.pb.h"

#include <QDateTime>
#include <QFileInfo>

bool writeSessionLog(const QString &path, const SessionOptions &options, SessionSummary *summary,
                     QString *error, const DeviceLogDamage &damage)
{
    const SessionSimulator simulator(options);
    // A fixed wall-clock start, so the same seed gives byte-identical files.
    const quint64 timestamp =
        quint64(QDateTime(QDate(2026, 6, 6), QTime(10, 0), Qt::UTC).toSecsSinceEpoch());
    const api::LogFileHeader header = DeviceLogWriter::makeHeader(
        QFileInfo(path).fileName(), QStringLiteral("Simulated session, seed %1").arg(options.seed),
        timestamp, simulator.channels());

    DeviceLogWriter writer;
    bool ok = writer.open(path, header, damage);
    // With a header cut short no records follow: the simulation is skipped and `summary` keeps its
    // old contents.
    if (ok && damage.headerFault != DeviceLogDamage::HeaderFault::CutShort) {
        const SessionSummary result =
            simulator.run([&](const LogMessage &m) { return writer.append(m); });
        ok = writer.finish();
        if (summary)
            *summary = result;
    }
    if (!ok && error)
        *error = writer.errorString();
    return ok;
}
