/*
 * Picks one precomputed field of a cell by mode number; mode 0 has no case and reaches the median
 * through default.
 */
#include "lapmatrix/lapmatrixrecords.h"

double selectedStatistic(const LapMatrixCellStats &cell, int lapStatMode)
{
    switch (lapStatMode) {
    case 1:
        return cell.mean;
    case 2:
        return cell.min;
    case 3:
        return cell.max;
    case 4:
        return cell.q1;
    case 5:
        return cell.q3;
    default:
        return cell.median;
    }
}
