#pragma once

#include "sessiongen/devicelogwriter.h"
#include "sessiongen/sessionwriter.h"

class LogFile;

#include <QString>
#include <QtGlobal>

// A generated session log on disk, for the benchmarks that open logs.
struct GeneratedLog
{
    QString path;
    quint64 records = 0;
};

// Writes a generated session with `options` into a temporary folder that lives until the program
// ends and gives its path; exits the program when the log cannot be written.
QString writeBenchSession(const QString &name, const SessionOptions &options,
                          SessionSummary *summary = nullptr, const DeviceLogDamage &damage = {});

// Writes a generated session of about `records` records (the standard channels and 40 extra
// fast ones) into a temporary folder that lives until the program ends; exits the program when
// the log cannot be written.
GeneratedLog generateSessionLog(const QString &name, qint64 records,
                                const DeviceLogDamage &damage = {});

// The log at `path`, opened; exits the program when it does not open.
const LogFile &openOnce(const GeneratedLog &log);

// Keeps the open's stage timings (debug and info lines) out of the results; warnings and
// worse still go to standard error.
void installQuietMessageHandler();
