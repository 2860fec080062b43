#pragma once

#include "devicelogwriter.h"
#include "logmessage.h"

#include <QList>
#include <QString>

// Small device logs for tests, written with the same writer as the generator.
namespace LogFixtures {

// Writes `records` in the given order as a device log at `path`; the header lists one
// channel per distinct id. Returns false (and fails the test's expectations) on error.
bool writeDeviceLog(const QString &path, const QList<LogMessage> &records,
                    const DeviceLogDamage &damage = {});

// `count` records of channel `id`, `spacing` µs apart from `start`, values 0, 1, 2, …
QList<LogMessage> series(quint32 id, double start, double spacing, int count);

// Records sorted by time, the given lists merged; equal times keep list order.
QList<LogMessage> merged(const QList<QList<LogMessage>> &lists);

} // namespace LogFixtures
