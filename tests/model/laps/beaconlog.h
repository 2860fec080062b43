#pragma once

#include "laps/beaconmilestones.h"
#include "logfile/logfile.h"
#include "support/logfixtures.h"

#include <QList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Small logs with lap and split beacons for the milestone tests: a channel sampled every 100 ms
// over the whole log, so that it starts at 0 s and ends at `endSeconds`, and the beacons at the
// given seconds.
namespace BeaconLog {

inline LogMessage beacon(quint32 id, double seconds)
{
    return LogMessage(seconds * 1e6, id, 1);
}

inline LogMessage lap(double seconds)
{
    return beacon(BeaconMilestones::lapBeaconId, seconds);
}

inline LogMessage split(double seconds)
{
    return beacon(BeaconMilestones::splitBeaconId, seconds);
}

inline std::shared_ptr<LogFile> open(const QTemporaryDir &dir, const QList<LogMessage> &beacons,
                                     double endSeconds = 100)
{
    static int count = 0;
    auto log = std::make_shared<LogFile>();
    const QList<LogMessage> records = LogFixtures::merged(
        {LogFixtures::series(0x0101, 0, 100000, int(endSeconds * 10) + 1), beacons});
    const QString path = dir.filePath(QStringLiteral("beacons%1.qlo").arg(++count));
    if (LogFixtures::openLog(*log, path, records) != 0)
        return nullptr;
    return log;
}

// Time axis, and 10 m travelled every second.
inline LogAxes timeAxes()
{
    return LogAxes{[](double t) { return t; },
                   [](double t) {
                       return t / 1e6 * 10;
                   }};
}

} // namespace BeaconLog
