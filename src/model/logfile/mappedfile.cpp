#include "logfile/mappedfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace {

// A file mapped from its start at a huge page boundary can be mapped huge page by huge page.
constexpr qint64 hugePageSize = 2 * 1024 * 1024;
// Windows start small, so that a small log reserves little, and double up to the largest; each
// a whole number of huge pages, so that every page of the region can be a huge one (a page of
// 4 KiB costs a fault of its own, on some machines tens of microseconds).
constexpr qint64 firstWindowBytes = hugePageSize;
constexpr qint64 largestWindowBytes = 32 * 1024 * 1024;
// Pages behind the copies are let go in steps of this much: every step interrupts all the
// process's threads to flush their address translations.
constexpr qint64 releaseStep = 16 * 1024 * 1024;

qint64 pageSize()
{
    static const qint64 size = sysconf(_SC_PAGESIZE);
    return size;
}

// Address space only, `size` bytes of it from a huge page boundary, inside a reservation that is
// returned through `reservation` (null on failure).
char *reserveAddressSpace(qint64 size, char *&reservation, qint64 &reservationSize)
{
    reservationSize = size + hugePageSize;
    void *at = mmap(nullptr, size_t(reservationSize), PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) {
        reservation = nullptr;
        reservationSize = 0;
        return nullptr;
    }
    reservation = static_cast<char *>(at);
    const quintptr aligned =
        (quintptr(reservation) + quintptr(hugePageSize) - 1) & ~quintptr(hugePageSize - 1);
    return reinterpret_cast<char *>(aligned);
}

// The address space of a reservation from reserveAddressSpace() around the `size` bytes mapped
// at `start` goes back.
void trimReservation(char *reservation, qint64 reservationSize, char *start, qint64 size)
{
    const qint64 mappedEnd = (size + pageSize() - 1) / pageSize() * pageSize();
    if (start > reservation)
        munmap(reservation, size_t(start - reservation));
    if (char *const after = start + mappedEnd; after < reservation + reservationSize)
        munmap(after, size_t(reservation + reservationSize - after));
}

void adviseHugePages(void *at, qint64 size)
{
    // Only advice: where the system offers no huge pages, the mapping works as it is.
    madvise(at, size_t(size), MADV_HUGEPAGE);
}

} // namespace

MappedFileRegion::MappedFileRegion(int fd, qint64 offset, qint64 maxBytes)
    : m_fd(fd), m_begin(offset), m_end(offset), m_mappedEnd(0), m_releasedEnd(0),
      m_nextWindow(firstWindowBytes)
{
    const qint64 size =
        (offset + std::max<qint64>(maxBytes, 0) + pageSize()) / pageSize() * pageSize();
    // Nothing is committed until a window of the file is mapped into it.
    m_region = reserveAddressSpace(size, m_reservation, m_reservationSize);
    if (m_region)
        m_regionSize = size;
}

MappedFileRegion::~MappedFileRegion()
{
    release();
}

void MappedFileRegion::release()
{
    if (m_reservation)
        munmap(m_reservation, size_t(m_reservationSize));
    m_reservation = nullptr;
    m_reservationSize = 0;
    m_region = nullptr;
    m_regionSize = 0;
}

char *MappedFileRegion::reserve(qint64 size)
{
    const qint64 end = m_end + size;
    if (!m_region || size < 0 || end > m_regionSize)
        return nullptr;
    while (m_mappedEnd < end) {
        const qint64 window = std::min(m_nextWindow, m_regionSize - m_mappedEnd);
        char *const windowStart = m_region + m_mappedEnd;
        void *at = MAP_FAILED;
        if (staged()) {
            at = mmap(windowStart, size_t(window), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        } else {
            int error;
            do
                error = posix_fallocate(m_fd, m_mappedEnd, window);
            while (error == EINTR);
            if (error != 0)
                return nullptr; // no room on the disk, or the file refuses to grow
            at = mmap(windowStart, size_t(window), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
                      m_fd, m_mappedEnd);
        }
        if (at == MAP_FAILED)
            return nullptr;
        adviseHugePages(windowStart, window);
        m_mappedEnd += window;
        m_nextWindow = std::min(2 * m_nextWindow, largestWindowBytes);
    }
    char *at = m_region + m_end;
    m_end = end;
    return at;
}

void MappedFileRegion::copiedUpTo(const char *frontier)
{
    if (!m_region || !frontier || staged())
        return;
    const qint64 done = (frontier - m_region) / pageSize() * pageSize();
    if (done - m_releasedEnd < releaseStep)
        return;
    madvise(m_region + m_releasedEnd, size_t(done - m_releasedEnd), MADV_DONTNEED);
    m_releasedEnd = done;
}

void MappedFileRegion::shrink(qint64 end)
{
    if (!m_region || !staged())
        return;
    end = std::clamp(end, m_begin, m_end);
    const qint64 kept = (end + pageSize() - 1) / pageSize() * pageSize();
    if (kept < m_mappedEnd)
        madvise(m_region + kept, size_t(m_mappedEnd - kept), MADV_DONTNEED);
    m_end = end;
}

uchar *mapFile(int fd, qint64 size)
{
    if (size <= 0)
        return nullptr;
    char *reservation = nullptr;
    qint64 reservationSize = 0;
    char *start = reserveAddressSpace(size, reservation, reservationSize);
    if (!start)
        return nullptr;
    void *at = mmap(start, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
    if (at == MAP_FAILED) {
        munmap(reservation, size_t(reservationSize));
        return nullptr;
    }
    trimReservation(reservation, reservationSize, start, size);
    adviseHugePages(start, size);
    return reinterpret_cast<uchar *>(start);
}

void unmapFile(uchar *data, qint64 size)
{
    if (data && size > 0)
        munmap(data, size_t(size));
}

size_t hugePageBytes(size_t bytes)
{
    const size_t unit =
        bytes >= size_t(hugePageSize) / 2 ? size_t(hugePageSize) : size_t(pageSize());
    return (bytes + unit - 1) / unit * unit;
}

void *allocateHugePages(size_t bytes)
{
    if (bytes % size_t(hugePageSize) != 0) {
        void *data =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED)
            throw std::bad_alloc();
        adviseHugePages(data, qint64(bytes));
        return data;
    }
    // Only whole huge pages on their boundaries can be huge, and not every system lays a mapping
    // on such a boundary by itself.
    char *reservation = nullptr;
    qint64 reservationSize = 0;
    char *const start = reserveAddressSpace(qint64(bytes), reservation, reservationSize);
    if (!start)
        throw std::bad_alloc();
    if (mmap(start, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
             0) == MAP_FAILED) {
        munmap(reservation, size_t(reservationSize));
        throw std::bad_alloc();
    }
    trimReservation(reservation, reservationSize, start, qint64(bytes));
    adviseHugePages(start, qint64(bytes));
    return start;
}

void HugePageRelease::operator()(void *data) const
{
    if (data)
        munmap(data, bytes);
}
