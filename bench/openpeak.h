#pragma once

#include <QString>
#include <QtGlobal>

// The peak resident memory of one open of a log through LogFile, measured in a fresh process:
// the benchmark program runs itself again to open the log once, so that its heap holds nothing
// freed by earlier benchmarks that the open could reuse unseen. The peak is the rise of VmHWM over
// the VmRSS just before the open, the high-water mark having been reset through clear_refs.
struct OpenPeak
{
    qint64 rssBeforeKb = -1;
    qint64 hwmAfterKb = -1; // while the log is still open
    qint64 rssAfterKb = -1;
    qint64 recordCount = 0;
    qint64 indexBytes = 0;
    int code = -1; // the open's LogOpenError::Code

    // Whether the open succeeded and its figures could be read.
    bool measured() const;
    // MB = 10^6 bytes.
    double peakMB() const { return double(hwmAfterKb - rssBeforeKb) * 1024 / 1e6; }
    double residentAfterMB() const { return double(rssAfterKb - rssBeforeKb) * 1024 / 1e6; }
};

// Opens the log at `path` once in a fresh run of this program; not measured() when the run
// failed.
OpenPeak peakOfOneOpen(const QString &path);

// To be called first in main: true in a run that peakOfOneOpen started, which has then opened
// the log and reported, and should end with `exitCode`.
bool runsOneOpenForPeak(int argc, char **argv, int &exitCode);
