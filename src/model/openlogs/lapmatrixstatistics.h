#pragma once

#include "logdata/simpleresult.h"
#include "openlogs/lapmatrixtypes.h"

#include <cstddef>
#include <vector>

// Working room for sampleStatistics, kept by a caller between cells so that a cell seldom
// allocates. Its size is bounded whatever the number of samples: a cell of more samples than it
// copies is read where it lies, and no more than a bounded number of values is ever gathered
// for a selection, apart from cells holding infinities.
struct LapMatrixScratch
{
    std::vector<double> values;
    std::vector<quint32> counts;
    std::vector<quint8> slots;
    std::vector<double> gathered[4];
    std::vector<double> refined;
};

// The statistics of the values (y) of the samples [first, last), as LapMatrixCellStats defines
// them, exactly. Reads the samples once when they are few enough to copy into the room, else a
// few times where they lie; every other pass runs over the room.
LapMatrixCellStats sampleStatistics(const SimpleResult *first, const SimpleResult *last,
                                    LapMatrixScratch &scratch);
LapMatrixCellStats sampleStatistics(const SimpleResult *first, const SimpleResult *last);

// Up to this many samples a cell is copied into the room rather than read again where it lies:
// a worker's copy stays within 8 MB.
inline constexpr std::size_t lapMatrixCopiedSamples = std::size_t(1) << 20;
