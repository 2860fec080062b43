#include "logfile/zippedcsv/mappedfilesink.h"

#include "logfile/recordsort.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Windows start small, so that a small log reserves little, and double up to the largest.
constexpr qint64 firstWindowBytes = 1024 * 1024;
constexpr qint64 largestWindowBytes = 32 * 1024 * 1024;
// Pages behind the copies are let go in steps of this much: every step interrupts all the
// process's threads to flush their address translations, the decrypting one among them.
constexpr qint64 releaseStep = 32 * 1024 * 1024;

qint64 pageSize()
{
    static const qint64 size = sysconf(_SC_PAGESIZE);
    return size;
}

} // namespace

MappedFileSink::MappedFileSink(int fd, qint64 offset, qint64 maxBytes)
    : m_fd(fd), m_base(offset / pageSize() * pageSize()), m_end(offset), m_mappedEnd(m_base),
      m_releasedEnd(m_base), m_nextWindow(firstWindowBytes)
{
    const qint64 size =
        (offset - m_base + std::max<qint64>(maxBytes, 0) + pageSize()) / pageSize() * pageSize();
    // Address space only: nothing is committed until a window of the file is mapped into it.
    void *region =
        mmap(nullptr, size_t(size), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region != MAP_FAILED) {
        m_region = static_cast<char *>(region);
        m_regionSize = size;
    }
}

MappedFileSink::~MappedFileSink()
{
    release();
}

void MappedFileSink::release()
{
    if (m_region)
        munmap(m_region, size_t(m_regionSize));
    m_region = nullptr;
    m_regionSize = 0;
}

char *MappedFileSink::reserve(qsizetype size)
{
    const qint64 end = m_end + size;
    if (!m_region || end - m_base > m_regionSize)
        return nullptr;
    while (m_mappedEnd < end) {
        const qint64 window = std::min(m_nextWindow, m_base + m_regionSize - m_mappedEnd);
        int error;
        do
            error = posix_fallocate(m_fd, m_mappedEnd, window);
        while (error == EINTR);
        if (error != 0)
            return nullptr; // no room on the disk, or the file refuses to grow
        void *at = mmap(m_region + (m_mappedEnd - m_base), size_t(window), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_FIXED, m_fd, m_mappedEnd);
        if (at == MAP_FAILED)
            return nullptr;
        m_mappedEnd += window;
        m_nextWindow = std::min(2 * m_nextWindow, largestWindowBytes);
    }
    char *at = m_region + (m_end - m_base);
    m_end = end;
    return at;
}

void MappedFileSink::copiedUpTo(const char *frontier)
{
    if (!m_region || !frontier)
        return;
    // Whole pages behind the frontier leave this process's resident memory; they stay in the
    // file, dirty pages included.
    const qint64 done = (frontier - m_region) / pageSize() * pageSize() + m_base;
    if (done - m_releasedEnd < releaseStep)
        return;
    madvise(m_region + (m_releasedEnd - m_base), size_t(done - m_releasedEnd), MADV_DONTNEED);
    m_releasedEnd = done;
}

bool MappedFileSink::write(const char *data, qsizetype size)
{
    if (m_region) {
        char *at = reserve(size);
        if (!at)
            return false;
        std::memcpy(at, data, size_t(size));
        return true;
    }
    if (!writeAll(m_fd, data, size, m_end))
        return false;
    m_end += size;
    return true;
}
