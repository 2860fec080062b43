#pragma once

#include "logdata/logxvalue.h"
#include "openlogs/lapmatrixtypes.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QtNumeric>

// The records of the lap matrix: a row per lap, a cell of statistics (LapMatrixCellStats, which
// the model thread computes) per channel of the row, and the settings of each channel column.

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
