#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

class MappedFileRegion;
struct RecordSurvey;

// What a converter tells its caller besides its result code: how far through the source it is,
// and what it left out or where it stopped on purpose. Shared by every log format, so that a
// partial load says the same thing whatever the format.
struct ConversionReport
{
    // Called with the source bytes consumed so far and the source size, on the thread that
    // called the converter only (never from a helper thread), at most every percent or so.
    // May be empty.
    std::function<void(qint64 done, qint64 total)> progress;

    // Records (or rows) that could not be read and were left out while the records around
    // them were kept: a missing marker, a time that a record cannot hold.
    qint64 skippedRecords = 0;
    // Set to the number of records written when the converter stopped because the output grew
    // past what the source can reasonably hold (a decompression bomb), not because of damage.
    qint64 recordLimit = 0;
    // Set with DecompressionFailed when the only fault is the checksum of the whole content,
    // found after its last block: every record was converted, but none can be trusted as it
    // was written. Without it, DecompressionFailed means the conversion stopped at damage.
    bool contentChecksumMismatch = false;

    // A converter that wrote the converted file through a mapping may hand the mapping on, so
    // that where it reaches over the whole file the file's pages need not be mapped afresh: a
    // first access through a new mapping costs far more than the read.
    std::shared_ptr<MappedFileRegion> mapping;

    // Bytes of records a converter may stage in memory instead of writing them (0: none), for
    // a caller that puts them into the converted file itself; the caller sets it. A converter
    // that staged every record hands them on in `staged` (see MappedFileRegion), and the file
    // then ends after the header. Otherwise every record is in the file, as without staging.
    qint64 stagingBudget = 0;
    std::shared_ptr<MappedFileRegion> staged;

    // Bytes of records in order where they start that a converter may hold in memory as the
    // converted records themselves (0: none); the caller sets it. A new file's pages each cost
    // a fault, and a first access through a new mapping more than the copy into the page, while
    // anonymous memory comes in huge pages. A converter that held every record hands them on in
    // `held`, laid out as `staged` is (room for the header before them), and the file then ends
    // after the header; the caller reads the records where they are. Records beyond the budget
    // go into the file, the held ones with them, as without holding.
    qint64 holdingBudget = 0;
    std::shared_ptr<MappedFileRegion> held;
    // With `held`, the held records as a converter counted them while they were in cache, where
    // it could: then they are in time order, every one carries its marker, and the caller need
    // not count them again.
    std::shared_ptr<RecordSurvey> survey;

    void reportProgress(qint64 done, qint64 total) const
    {
        if (progress)
            progress(done, total);
    }
};
