/*
 * Measures the memory of one log open by running the same program again as a child. peakOfOneOpen
 * passes it a marker option, the log's path and a pipe's write end; there runsOneOpenForPeak
 * recognises the arguments and reportPeakOfOneOpen sends an OpenPeak back as raw bytes, which both
 * sides lay out alike.
 */
#include "openpeak.h"

#include "logfile/logfile.h"
#include "logfile/logopenerror.h"

#include <QByteArray>
#include <QFile>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr char peakOption[] = "--peak-open";

// Fields of /proc/self/status in kB; -1 when absent.
qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon makes the whole field name match; "VmRSS:  1234 kB" gives 1234.
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

int reportPeakOfOneOpen(const char *path, int fd)
{
    OpenPeak r;
    // "5" resets the high-water mark to the current RSS, so the peak read afterwards belongs
    // to the open alone rather than to start-up.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    // QFile buffers the write, so closing delivers the reset before the figures are read.
    clear.close();
    r.rssBeforeKb = statusKb("VmRSS");
    {
        LogFile log;
        r.code = log.open(QString::fromLocal8Bit(path));
        r.hwmAfterKb = statusKb("VmHWM");
        r.rssAfterKb = statusKb("VmRSS");
        r.recordCount = log.recordCount();
        r.indexBytes = log.indexBytes();
    }
    return write(fd, &r, sizeof r) == ssize_t(sizeof r) ? 0 : 1;
}

} // namespace

bool OpenPeak::measured() const
{
    return code == LogOpenError::NoError && rssBeforeKb >= 0 && hwmAfterKb >= 0;
}

OpenPeak peakOfOneOpen(const QString &path)
{
    OpenPeak report;
    int fds[2];
    if (pipe(fds) != 0)
        return report;
    // Both arguments are built before the fork, leaving the child nothing to allocate before
    // execv.
    const QByteArray file = path.toLocal8Bit();
    const QByteArray fd = QByteArray::number(fds[1]);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        char *args[] = {const_cast<char *>("bench"), const_cast<char *>(peakOption),
                        const_cast<char *>(file.constData()), const_cast<char *>(fd.constData()),
                        nullptr};
        execv("/proc/self/exe", args);
        // _exit skips static destructors, which belong to the parent.
        _exit(127);
    }
    // With this copy open, read would never see end of file if the child died without reporting.
    close(fds[1]);
    if (child > 0) {
        if (read(fds[0], &report, sizeof report) != ssize_t(sizeof report))
            report = OpenPeak{};
        waitpid(child, nullptr, 0);
    }
    close(fds[0]);
    return report;
}

bool runsOneOpenForPeak(int argc, char **argv, int &exitCode)
{
    if (argc != 4 || std::strcmp(argv[1], peakOption) != 0)
        return false;
    exitCode = reportPeakOfOneOpen(argv[2], std::atoi(argv[3]));
    return true;
}
