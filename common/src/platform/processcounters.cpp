#include "platform/processcounters.h"

#include <QFile>

#include <sys/resource.h>
#include <time.h>

namespace platform {

ProcessCounters::~ProcessCounters() = default;

namespace {

std::uint64_t nanoseconds(const timeval &tv)
{
    return std::uint64_t(tv.tv_sec) * 1000000000u + std::uint64_t(tv.tv_usec) * 1000u;
}

// Value of a "Name:   1234 kB" line, in bytes.
std::optional<std::uint64_t> statusField(QByteArrayView status, QByteArrayView name)
{
    qsizetype from = 0;
    while (from < status.size()) {
        qsizetype end = status.indexOf('\n', from);
        if (end < 0)
            end = status.size();
        const QByteArrayView line = status.sliced(from, end - from);
        from = end + 1;
        if (!line.startsWith(name) || line.size() <= name.size() || line.at(name.size()) != ':')
            continue;
        QByteArrayView rest = line.sliced(name.size() + 1).trimmed();
        if (!rest.endsWith("kB"))
            return std::nullopt;
        rest = rest.first(rest.size() - 2).trimmed();
        bool ok = false;
        const qulonglong kib = rest.toULongLong(&ok);
        // A value that would overflow in bytes is as unreadable as a malformed one.
        if (!ok || kib > UINT64_MAX / 1024)
            return std::nullopt;
        return std::uint64_t(kib) * 1024u;
    }
    return std::nullopt;
}

class LinuxProcessCounters final : public ProcessCounters
{
public:
    ProcessTimes times() const override
    {
        ProcessTimes result;
        // Monotonic, so that a change of the wall clock cannot make the elapsed time negative.
        timespec now{};
        if (clock_gettime(CLOCK_MONOTONIC, &now) == 0)
            result.clockNs = std::uint64_t(now.tv_sec) * 1000000000u + std::uint64_t(now.tv_nsec);
        rusage usage{};
        if (getrusage(RUSAGE_SELF, &usage) == 0) {
            result.kernelNs = nanoseconds(usage.ru_stime);
            result.userNs = nanoseconds(usage.ru_utime);
        }
        return result;
    }

    std::optional<ProcessMemory> memory() const override
    {
        // Files under /proc report a size of 0, so read until the end rather than by size.
        QFile file(QStringLiteral("/proc/self/status"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return parseProcStatus(file.readAll());
    }
};

} // namespace

std::optional<ProcessMemory> parseProcStatus(QByteArrayView status)
{
    const auto rss = statusField(status, "VmRSS");
    const auto anon = statusField(status, "RssAnon");
    if (!rss || !anon)
        return std::nullopt;
    const std::uint64_t swap = statusField(status, "VmSwap").value_or(0);
    if (swap > UINT64_MAX - *anon)
        return std::nullopt;
    return ProcessMemory{*rss, *anon + swap};
}

std::shared_ptr<ProcessCounters> systemProcessCounters()
{
    return std::make_shared<LinuxProcessCounters>();
}

} // namespace platform
