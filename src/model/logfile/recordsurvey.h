#pragma once

#include "logfile/channelindex.h"
#include "logfile/recordsort.h"

#include <QtEndian>
#include <QtGlobal>

#include <vector>

// The channel id of a converted record, read in place.
inline quint32 recordChannelId(const uchar *record)
{
    return qFromLittleEndian<quint32>(record + 6);
}

// What counting a stretch of converted records found.
struct StretchSurvey
{
    quint64 firstKey = 0, lastKey = 0; // recordSortKey of its first and last records
    qint64 unmarked = 0;               // records without their marker
    bool sorted = true;
    bool tooManyChannels = false;
};

// Counts the records [record, end) per channel into `slice` and checks their order. It stops at
// the first record out of order (sorted false, with lastKey and unmarked not set: the records
// are sorted and counted again) and where more than `maxChannels` ids are seen.
inline StretchSurvey surveyStretch(const uchar *record, const uchar *end,
                                   ChannelIndex::Slice &slice, int maxChannels)
{
    StretchSurvey found;
    quint64 previous = record != end ? recordSortKey(record) : 0;
    found.firstKey = previous;
    qint64 unmarked = 0;
    for (; record != end; record += LogMessage::recordSize) {
        const quint64 key = recordSortKey(record);
        if (key < previous) {
            found.sorted = false;
            return found;
        }
        previous = key;
        if (key == 0) {
            ++unmarked;
            continue;
        }
        if (!slice.count(recordChannelId(record), maxChannels)) {
            found.tooManyChannels = true;
            return found;
        }
    }
    found.lastKey = previous;
    found.unmarked = unmarked;
    return found;
}

// The records of a converted log counted by its converter while they were in cache: consecutive
// slices of records in time order, every one with its marker; slice k counts the records
// bounds[k] to bounds[k + 1] - 1, numbered from the first record.
struct RecordSurvey
{
    std::vector<qint64> bounds;
    std::vector<ChannelIndex::Slice> slices;
};
