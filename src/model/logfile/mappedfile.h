#pragma once

#include <QtGlobal>

#include <algorithm>
#include <memory>

// Output that goes straight into a file through a shared memory mapping, so that it costs no
// write calls and several threads can copy their parts in at once. Address space for the whole
// output is set aside at the start; the file is mapped into it window by window as the output
// grows, the blocks under each window reserved first (a full disk is a failed reservation,
// never a fault on a store). The mapping is laid out for huge pages where the system offers
// them: page by page, the first store or load through a fresh mapping costs more than copying
// the page.
//
// Without a file (`fd` negative) the output is staged in memory of the process instead, laid out
// the same way (the bytes for file offset x at fileStart() + x), until the caller puts it into a
// file itself: records that are to be reordered anyway then never go through the file first.
class MappedFileRegion
{
public:
    // `fd` is open for reading and writing, or negative for staging; the output goes from
    // `offset` on, at most `maxBytes`. The mapping starts at the file's start, so that the whole
    // file can be read through it.
    MappedFileRegion(int fd, qint64 offset, qint64 maxBytes);
    ~MappedFileRegion();
    MappedFileRegion(const MappedFileRegion &) = delete;
    MappedFileRegion &operator=(const MappedFileRegion &) = delete;

    // False when no address space could be had: nothing can be reserved then.
    bool mapped() const { return m_region != nullptr; }
    // Called on one thread at a time, in order: where the next `size` bytes go, or null when
    // they cannot be stored (a full disk, a file that refuses to grow, more than `maxBytes`).
    // The bytes may then be copied in on any thread until release().
    char *reserve(qint64 size);
    // Every reserved byte before `frontier` has been copied in: whole pages behind it leave
    // this process's resident memory (they stay in the file, dirty pages included). Staged
    // bytes stay: they are in no file.
    void copiedUpTo(const char *frontier);
    // Staged bytes past `end` are given back, and the region ends there (never later than it
    // did); the next reserve() goes on from there.
    void shrink(qint64 end);
    // Unmaps everything. The file keeps the blocks reserved past end(); the caller truncates it.
    void release();
    // The file offset where the output started, and where the next reserved byte would go.
    qint64 begin() const { return m_begin; }
    qint64 end() const { return m_end; }
    bool staged() const { return m_fd < 0; }
    // The file from its start, readable and writable up to mappedEnd(); null once released.
    uchar *fileStart() const { return reinterpret_cast<uchar *>(m_region); }
    qint64 mappedEnd() const { return m_mappedEnd; }

private:
    const int m_fd;
    const qint64 m_begin;
    qint64 m_end;
    char *m_reservation = nullptr; // the address space set aside, m_region inside it
    qint64 m_reservationSize = 0;
    char *m_region = nullptr;
    qint64 m_regionSize = 0;
    qint64 m_mappedEnd;   // file offset up to which windows are mapped
    qint64 m_releasedEnd; // file offset below which the pages were let go
    qint64 m_nextWindow;
};

// The whole of the file `fd` (`size` bytes) mapped shared, for reading and writing, laid out
// for huge pages as above; null when it cannot be mapped. Undone by unmapFile().
uchar *mapFile(int fd, qint64 size);
void unmapFile(uchar *data, qint64 size);

// Fresh memory for a large working array, `bytes` long, in huge pages where the system offers
// them, for the same reason; throws std::bad_alloc when it cannot be had. Not initialised.
// Only whole, aligned huge pages can be huge: an array of a megabyte or more is given whole huge
// pages (hugePageBytes() says how many bytes it has), laid from a huge page boundary.
struct HugePageRelease
{
    size_t bytes = 0;
    void operator()(void *data) const;
};
template <typename T> using HugePageArray = std::unique_ptr<T[], HugePageRelease>;
size_t hugePageBytes(size_t bytes);
void *allocateHugePages(size_t bytes);
template <typename T> HugePageArray<T> makeHugePageArray(size_t count)
{
    const size_t bytes = hugePageBytes(std::max<size_t>(1, count * sizeof(T)));
    return HugePageArray<T>(static_cast<T *>(allocateHugePages(bytes)), {bytes});
}
// The elements an array from makeHugePageArray() has room for.
template <typename T> size_t capacityOf(const HugePageArray<T> &array)
{
    return array.get_deleter().bytes / sizeof(T);
}
