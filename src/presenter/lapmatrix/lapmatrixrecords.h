#pragma once

#include "logdata/logbar.h"
#include "logdata/logxvalue.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QtNumeric>

#include <vector>

// The records of the lap matrix: a row per lap, a cell of statistics per channel of the row,
// and the settings of each channel column.

struct LapMatrixCellStats
{
    double min = qQNaN();
    double max = qQNaN();
    double mean = qQNaN();
    double median = qQNaN();
    double q1 = qQNaN();
    double q3 = qQNaN();
    double stddev = qQNaN();
    qint32 population = 0;
};

struct LapMatrixRow
{
    LapIdentifier lapId;
    QString label;
    double lapTimeSeconds = qQNaN();
    bool isBestLap = false;
    // In-laps and out-laps take no part in the choice of the best lap.
    bool countsForBest = true;
    double deltaSeconds = qQNaN();
    QList<LapMatrixCellStats> cells;
};

// From `value` upwards a cell takes `color`.
struct LapMatrixColorBand
{
    double value = 0;
    QColor color;
};

struct LapMatrixColumnSettings
{
    bool minMaxOverride = false;
    double minOverride = 0;
    double maxOverride = 0;
    qint32 lapStatMode = 0;
    QList<LapMatrixColorBand> colorBands;
};

// The statistic a column's lapStatMode selects; any mode outside 0..5 selects the median.
double selectedStatistic(const LapMatrixCellStats &cell, int lapStatMode);

// The statistics of every sample of the bars, NaN samples left out: quartiles are the values
// at n/4 and 3n/4 of the sorted samples, the median that of n/2 (the mean of the two middle
// ones for even n), the deviation the population's. `scratch` is working room that callers
// keep between cells, so that no cell allocates.
LapMatrixCellStats computeCellStats(const Bars &bars, std::vector<double> &scratch);
LapMatrixCellStats computeCellStats(const Bars &bars);
