#include "logfile/zippedcsv/mappedfilesink.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The window starts small, so that a small log reserves little, and doubles up to the largest.
constexpr qint64 firstWindowBytes = 1024 * 1024;
constexpr qint64 largestWindowBytes = 32 * 1024 * 1024;

} // namespace

MappedFileSink::MappedFileSink(int fd, qint64 offset)
    : m_fd(fd), m_end(offset), m_nextWindowSize(firstWindowBytes)
{}

MappedFileSink::~MappedFileSink()
{
    release();
}

void MappedFileSink::release()
{
    if (m_window)
        munmap(m_window, size_t(m_windowSize));
    m_window = nullptr;
    m_windowStart = m_windowSize = 0;
}

bool MappedFileSink::moveWindow()
{
    release();
    const qint64 page = sysconf(_SC_PAGESIZE);
    const qint64 start = m_end / page * page;
    const qint64 windowBytes = m_nextWindowSize;
    m_nextWindowSize = std::min(2 * m_nextWindowSize, largestWindowBytes);
    if (const int error = posix_fallocate(m_fd, start, windowBytes); error != 0) {
        if (error != EINVAL && error != EOPNOTSUPP)
            return false; // no room on the disk, or the file refuses to grow
        m_writeCalls = true;
        return true;
    }
    void *window =
        mmap(nullptr, size_t(windowBytes), PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, start);
    if (window == MAP_FAILED) {
        m_writeCalls = true;
        return true;
    }
    m_window = static_cast<uchar *>(window);
    m_windowStart = start;
    m_windowSize = windowBytes;
    return true;
}

bool MappedFileSink::write(const char *data, qsizetype size)
{
    while (size > 0) {
        if (m_writeCalls) {
            const ssize_t written = pwrite(m_fd, data, size_t(size), off_t(m_end));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            data += written;
            size -= written;
            m_end += written;
            continue;
        }
        if (!m_window || m_end >= m_windowStart + m_windowSize) {
            if (!moveWindow())
                return false;
            continue;
        }
        const qsizetype n = std::min<qint64>(size, m_windowStart + m_windowSize - m_end);
        std::memcpy(m_window + (m_end - m_windowStart), data, size_t(n));
        data += n;
        size -= n;
        m_end += n;
    }
    return true;
}
