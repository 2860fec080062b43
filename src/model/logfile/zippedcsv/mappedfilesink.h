#pragma once

#include "logfile/zippedcsv/csvpipeline.h"

#include <QtGlobal>

// Puts records straight into a file through shared memory mapping, so that they cost no write
// calls and the pipeline's threads can copy several chunks in at once. Address space for the
// whole output is set aside at the start; the file is mapped into it window by window as the
// output grows, the blocks under each window reserved first (a full disk is a failed
// reservation, never a fault on a store), and pages behind the copies are let go, so that only
// the records around the copies are resident. Where no address space can be had, it falls back
// to write calls.
class MappedFileSink : public CsvRecordSink
{
public:
    // `fd` is open for reading and writing; records go from `offset` on, at most `maxBytes`.
    MappedFileSink(int fd, qint64 offset, qint64 maxBytes);
    ~MappedFileSink() override;
    MappedFileSink(const MappedFileSink &) = delete;
    MappedFileSink &operator=(const MappedFileSink &) = delete;

    bool write(const char *data, qsizetype size) override;
    bool takesCopies() const override { return m_region != nullptr; }
    char *reserve(qsizetype size) override;
    void copiedUpTo(const char *frontier) override;

    // Unmaps everything. The file keeps the blocks reserved past end(); the caller truncates it.
    void release();
    // Where the next byte would go.
    qint64 end() const { return m_end; }

private:
    const int m_fd;
    const qint64 m_base; // the file offset m_region starts at, a page boundary
    qint64 m_end;
    char *m_region = nullptr;
    qint64 m_regionSize = 0;
    qint64 m_mappedEnd;   // file offset up to which windows are mapped
    qint64 m_releasedEnd; // file offset below which the pages were let go
    qint64 m_nextWindow;
};
