/*
 * Maps anonymous memory either populated at once or aligned and advised for huge pages, and unmaps
 * it on destruction.
 */
#include "freshmemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace {

constexpr size_t hugePage = 2 * 1024 * 1024;

} // namespace

FreshMemory::FreshMemory(size_t bytes, FreshPages how) : m_bytes(bytes)
{
    // mmap rejects a zero length, so an empty request still maps something.
    const size_t size = std::max<size_t>(bytes, 1);
    if (how == FreshPages::Populated) {
        m_mapped = size;
        void *at = mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (at == MAP_FAILED)
            throw std::bad_alloc();
        m_mapping = m_data = static_cast<char *>(at);
        return;
    }
    // Only whole huge pages on their boundaries can be huge: room to start on one.
    m_mapped = (size + hugePage - 1) / hugePage * hugePage + hugePage;
    void *at = mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        throw std::bad_alloc();
    m_mapping = static_cast<char *>(at);
    // Rounds up to a 2 MiB boundary: a mapping at 3 MiB puts the data at 4 MiB, and the extra huge
    // page covers the 1 MiB skipped.
    m_data = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(m_mapping) + hugePage - 1) &
                                      ~uintptr_t(hugePage - 1));
    madvise(m_data, m_mapped - size_t(m_data - m_mapping), MADV_HUGEPAGE);
}

FreshMemory::~FreshMemory()
{
    // m_data may lie past the mapping's start, so the address from mmap is kept for this.
    if (m_mapping)
        munmap(m_mapping, m_mapped);
}
