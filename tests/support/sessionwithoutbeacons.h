#pragma once

#include "sessiongen/devicelogwriter.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <QTime>

// A generated ten-minute session without the device's lap and sector beacons: its laps can only
// come from the lines of the track chosen for it.
inline bool writeSessionWithoutBeacons(const QString &path, quint64 seed, SessionSummary *summary)
{
    SessionOptions options;
    options.seed = seed;
    options.durationSeconds = 600;
    options.baseRateHz = 20;
    const SessionSimulator simulator(options);
    const api::LogFileHeader header = DeviceLogWriter::makeHeader(
        QFileInfo(path).fileName(), QStringLiteral("Session without beacons"),
        quint64(QDateTime(QDate(2026, 6, 6), QTime(10, 0), Qt::UTC).toSecsSinceEpoch()),
        simulator.channels());
    DeviceLogWriter writer;
    if (!writer.open(path, header))
        return false;
    *summary = simulator.run([&](const LogMessage &m) {
        if (m.id() == SessionChannels::LapBeacon || m.id() == SessionChannels::SectorBeacon)
            return true;
        return writer.append(m);
    });
    return writer.finish();
}
