/*
 * Appends records by copying them into space reserved in the mapping or, if the region was not
 * mapped at construction, by writing at an offset that advances only after success.
 */
#include "logfile/zippedcsv/mappedfilesink.h"

#include "logfile/recordsort.h"

#include <cstring>

MappedFileSink::MappedFileSink(int fd, qint64 offset, qint64 maxBytes)
    : m_fd(fd), m_region(fd, offset, maxBytes), m_copies(m_region.mapped()), m_writtenEnd(offset)
{}

bool MappedFileSink::write(const char *data, qsizetype size)
{
    if (m_copies) {
        char *at = m_region.reserve(size);
        if (!at)
            return false;
        std::memcpy(at, data, size_t(size));
        return true;
    }
    if (!writeAll(m_fd, data, size, m_writtenEnd))
        return false;
    m_writtenEnd += size;
    return true;
}
