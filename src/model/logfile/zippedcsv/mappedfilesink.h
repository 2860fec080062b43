#pragma once

#include "logfile/zippedcsv/csvpipeline.h"

#include <QtGlobal>

// Puts records straight into a file through a window of shared memory mapping that moves along
// the file, so that the records cost no write calls and only the window is resident at a time.
// The blocks under each window are reserved before anything is stored there: a full disk is a
// failed write, never a fault on a store. Where the file cannot be mapped, it falls back to
// write calls.
class MappedFileSink : public CsvRecordSink
{
public:
    // `fd` is open for reading and writing; records go from `offset` on.
    MappedFileSink(int fd, qint64 offset);
    ~MappedFileSink() override;
    MappedFileSink(const MappedFileSink &) = delete;
    MappedFileSink &operator=(const MappedFileSink &) = delete;

    bool write(const char *data, qsizetype size) override;
    // Unmaps the window. The file keeps the blocks reserved past end(); the caller truncates it.
    void release();
    // Where the next byte would go.
    qint64 end() const { return m_end; }

private:
    bool moveWindow();

    const int m_fd;
    qint64 m_end;
    uchar *m_window = nullptr;
    qint64 m_windowStart = 0;
    qint64 m_windowSize = 0;
    qint64 m_nextWindowSize;
    bool m_writeCalls = false;
};
