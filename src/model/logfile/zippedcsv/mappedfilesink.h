#pragma once

#include "logfile/mappedfile.h"
#include "logfile/zippedcsv/csvpipeline.h"

// Puts records straight into the converted file through a shared mapping (MappedFileRegion),
// and lets go of the pages behind the copies so that only the records around them are
// resident. Where no address space can be had, it falls back to write calls.
class MappedFileSink : public CsvRecordSink
{
public:
    // `fd` is open for reading and writing; records go from `offset` on, at most `maxBytes`.
    MappedFileSink(int fd, qint64 offset, qint64 maxBytes);

    bool write(const char *data, qsizetype size) override;
    bool takesCopies() const override { return m_copies; }
    char *reserve(qsizetype size) override { return m_region.reserve(size); }
    void copiedUpTo(const char *frontier) override { m_region.copiedUpTo(frontier); }

    // Unmaps everything. The file keeps the blocks reserved past end(); the caller truncates it.
    void release() { m_region.release(); }
    // Where the next byte would go.
    qint64 end() const { return m_copies ? m_region.end() : m_writtenEnd; }

private:
    const int m_fd;
    MappedFileRegion m_region;
    const bool m_copies; // whether records go through the mapping, fixed from the start
    qint64 m_writtenEnd; // without a mapping
};
