#pragma once

#include "sessiongen/sessionsimulator.h"

#include <QString>

// Simulates a session and writes it as a device log at `path`.
// Returns false, with a reason in `error`, when the file cannot be written.
bool writeSessionLog(const QString &path, const SessionOptions &options,
                     SessionSummary *summary = nullptr, QString *error = nullptr,
                     const DeviceLogDamage &damage = {});
