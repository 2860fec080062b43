/*
 * Writes generated session logs into one shared temporary folder and keeps opened logs for reuse.
 * generateSessionLog turns a record count into a session length and writes through
 * writeBenchSession; openOnce then opens a log on the first request for its path and hands the
 * same object to later callers.
 */
#include "benchlogs.h"

#include "logfile/logfile.h"
#include "logfile/logopenerror.h"
#include "sessiongen/sessionwriter.h"

#include <QHash>

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QTemporaryDir &workDir()
{
    // Made on first use and removed with its contents when statics are destroyed, which std::exit
    // also does.
    static QTemporaryDir dir;
    return dir;
}

void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Phase timings stay hidden unless asked for: they would drown the benchmark's table.
    static const bool verbose = qEnvironmentVariableIsSet("QUINTREL_BENCH_DEBUG");
    if (!verbose && (type == QtDebugMsg || type == QtInfoMsg))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

QString writeBenchSession(const QString &name, const SessionOptions &options,
                          SessionSummary *summary, const DeviceLogDamage &damage)
{
    const QString path = workDir().filePath(name);
    QString error;
    if (!writeSessionLog(path, options, summary, &error, damage)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(error));
        std::exit(1);
    }
    return path;
}

GeneratedLog generateSessionLog(const QString &name, qint64 records, const DeviceLogDamage &damage)
{
    SessionOptions options;
    options.extraChannels = 40;
    // Length is count over rate: 1,000,000 records at 2,000 a second would take 500 s.
    options.durationSeconds = double(records) / options.recordsPerSecond();
    SessionSummary summary;
    GeneratedLog log{writeBenchSession(name, options, &summary, damage), 0};
    log.records = summary.records;
    return log;
}

const LogFile &openOnce(const GeneratedLog &log)
{
    static QHash<QString, std::shared_ptr<LogFile>> open;
    // A new path inserts a null pointer here. The map holds pointers, so references already
    // returned stay valid when it grows.
    std::shared_ptr<LogFile> &file = open[log.path];
    if (!file) {
        file = std::make_shared<LogFile>();
        if (file->open(log.path) != LogOpenError::NoError) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(log.path));
            std::exit(1);
        }
    }
    return *file;
}

void installQuietMessageHandler()
{
    qInstallMessageHandler(quiet);
}
