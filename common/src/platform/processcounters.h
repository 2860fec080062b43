#pragma once

#include <QByteArrayView>

#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

// Clock and processor times of the process, in nanoseconds. Only differences between two
// samples mean anything: the clock's origin is arbitrary.
struct ProcessTimes
{
    std::uint64_t clockNs = 0;
    std::uint64_t kernelNs = 0;
    std::uint64_t userNs = 0;
};

// Memory of the process, in bytes.
struct ProcessMemory
{
    // Pages of the process that are in physical memory.
    std::uint64_t workingSetBytes = 0;
    // Memory that belongs to the process alone and is in use, in physical memory or swapped out.
    std::uint64_t privateBytes = 0;
};

// The operating system's view of this process's processor time and memory, behind an
// interface so that the presenters that show them can be fed fixed figures in tests.
class ProcessCounters
{
public:
    virtual ~ProcessCounters();

    virtual ProcessTimes times() const = 0;
    // Empty when the counters cannot be read.
    virtual std::optional<ProcessMemory> memory() const = 0;
};

// The counters of the running process: times from a monotonic clock and getrusage, memory
// from /proc/self/status (working set = VmRSS, private = RssAnon + VmSwap).
std::shared_ptr<ProcessCounters> systemProcessCounters();

// Reads the memory figures out of the text of /proc/<pid>/status; empty when VmRSS or
// RssAnon is missing or malformed. A missing VmSwap (no swap support) counts as zero.
std::optional<ProcessMemory> parseProcStatus(QByteArrayView status);

} // namespace platform
