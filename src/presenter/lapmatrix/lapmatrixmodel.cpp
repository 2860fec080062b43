/*
 * Serves the lap matrix as a flat Qt table: rows, channel names and column settings come in
 * through the setters, and views read them back by role. Each of those setters recomputes the
 * value range per channel column, and `data` uses these ranges for normalised positions and heat
 * colours. Cells, names, settings and ranges are matched by channel position, so the lists must
 * share one order, though a shorter list is tolerated. Sorting reorders a working copy of the rows
 * while the delivered order is kept aside for `clearSort`.
 */
#include "lapmatrix/lapmatrixmodel.h"

#include "logdata/racemilestoneinformation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace {

// Channel c sits in table column c + 3. The column cases in `data`, `headerData` and `sortRows`,
// and `infoColumnCount` in the header, rely on the same number.
constexpr int infoColumns = 3;
constexpr double largest = std::numeric_limits<double>::max();

// An unknown mode gives an empty label, which `headerData` takes as the sign to add no suffix.
QString statLabel(int lapStatMode)
{
    switch (lapStatMode) {
    case 0:
        return QStringLiteral("Median");
    case 1:
        return QStringLiteral("Mean");
    case 2:
        return QStringLiteral("Min");
    case 3:
        return QStringLiteral("Max");
    case 4:
        return QStringLiteral("Q1");
    case 5:
        return QStringLiteral("Q3");
    default:
        return {};
    }
}

// NaN stands for "no value" in the records. An invalid QVariant reaches QML as undefined, so a
// delegate can tell it from a real number.
QVariant numberOrNothing(double value)
{
    return std::isnan(value) ? QVariant() : QVariant(value);
}

} // namespace

LapMatrixModel::LapMatrixModel(QObject *parent) : QAbstractTableModel(parent) {}

LapMatrixModel::~LapMatrixModel() = default;

// A table has no children, so a valid parent, which is a cell, must report 0 rows and 0 columns.
int LapMatrixModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LapMatrixModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : infoColumns + int(m_channelNames.size());
}

// A channel beyond the settings list falls back to mode 0, so names and rows may be set before
// their settings.
int LapMatrixModel::lapStatModeOf(int channelColumn) const
{
    return channelColumn < m_columnSettings.size() ? m_columnSettings[channelColumn].lapStatMode
                                                   : 0;
}

QString LapMatrixModel::lapTimeText(double seconds)
{
    constexpr double longest = 9.0e15; // milliseconds that a 64-bit count holds exactly
    if (!std::isfinite(seconds) || std::abs(seconds) * 1000.0 >= longest)
        return QStringLiteral("-");
    // Cut to milliseconds as the explorer and Lap Timing cut them: the same lap reads the same.
    const qint64 signedMs = shownMilliseconds(seconds);
    // The sign is taken off before the divisions, because remainders of a negative count would be
    // negative too. With 3723500 ms: 1 hour, 62 % 60 = 2 minutes and 3500 ms left in the minute,
    // giving "1:02:03.500".
    const qint64 ms = std::llabs(signedMs);
    const qint64 hours = ms / 3'600'000;
    const qint64 minutes = ms / 60'000 % 60;
    const qint64 millisInMinute = ms % 60'000;
    QString text;
    if (signedMs < 0)
        text += QLatin1Char('-');
    if (hours > 0)
        text += QStringLiteral("%1:%2").arg(hours).arg(minutes, 2, 10, QLatin1Char('0'));
    else
        text += QString::number(minutes);
    text += QStringLiteral(":%1.%2")
                .arg(millisInMinute / 1000, 2, 10, QLatin1Char('0'))
                .arg(millisInMinute % 1000, 3, 10, QLatin1Char('0'));
    return text;
}

QString LapMatrixModel::deltaText(double seconds)
{
    if (!std::isfinite(seconds))
        return QStringLiteral("-");
    // The sign is judged on the rounded text, not on the number: -0.0004 becomes "-0.000" here and
    // ends as "+0.000".
    QString number = QString::number(seconds, 'f', 3);
    // A delta that rounds to nothing is no loss: "+0.000", never "-0.000".
    if (number == QLatin1String("-0.000"))
        number = QStringLiteral("0.000");
    return number.startsWith(QLatin1Char('-')) ? number : QLatin1Char('+') + number;
}

QColor LapMatrixModel::heatColor(double t)
{
    struct Stop
    {
        double position;
        int red, green, blue;
    };
    static constexpr Stop stops[] = {
        {0.0, 0, 0, 180},    {0.33, 0, 200, 200}, {0.66, 0, 180, 0},
        {0.85, 220, 220, 0}, {1.0, 220, 0, 0},
    };
    // Finds the first stop at or above t and blends linearly from the stop before it. For t = 0.5
    // that is the pair 0.33 and 0.66, f is about 0.515, and the colour is (0, 189, 96) after the
    // fractions are cut off.
    for (size_t k = 1; k < std::size(stops); ++k) {
        if (stops[k].position < t)
            continue;
        const Stop &a = stops[k - 1];
        const Stop &b = stops[k];
        const double f = (t - a.position) / (b.position - a.position);
        return QColor(int((b.red - a.red) * f + a.red), int((b.green - a.green) * f + a.green),
                      int((b.blue - a.blue) * f + a.blue), 255);
    }
    // Reached only when t lies above the last stop; it repeats that stop's colour.
    return QColor(220, 0, 0, 255);
}

QVariant LapMatrixModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() < 0)
        return {};
    const LapMatrixRow &row = m_rows[index.row()];
    const int column = index.column();
    const bool info = column < infoColumns;

    // These roles describe the row or the kind of column, so they are answered for every column
    // before information and channel columns part ways.
    switch (role) {
    case IsInfoColumnRole:
        return info;
    case IsBestLapRole:
        return row.isBestLap;
    case LapTimeSecondsRole:
        return numberOrNothing(row.lapTimeSeconds);
    case DeltaSecondsRole:
        return numberOrNothing(row.deltaSeconds);
    default:
        break;
    }

    // Information columns return the finished text for ValueRole as well; the raw seconds are
    // available through LapTimeSecondsRole and DeltaSecondsRole.
    if (info) {
        if (role != Qt::DisplayRole && role != ValueRole)
            return {};
        switch (column) {
        case 0:
            return row.label;
        case 1:
            return lapTimeText(row.lapTimeSeconds);
        default:
            return row.isBestLap ? QStringLiteral("Best") : deltaText(row.deltaSeconds);
        }
    }

    // A row may hold fewer cells than there are channel columns; the cells it lacks answer with
    // nothing.
    const int c = column - infoColumns;
    if (c >= row.cells.size())
        return {};
    const LapMatrixCellStats &cell = row.cells[c];
    const double selected = selectedStatistic(cell, lapStatModeOf(c));
    switch (role) {
    case ValueRole:
        return numberOrNothing(selected);
    case MinRole:
        return numberOrNothing(cell.min);
    case MaxRole:
        return numberOrNothing(cell.max);
    case MeanRole:
        return numberOrNothing(cell.mean);
    case MedianRole:
        return numberOrNothing(cell.median);
    case Q1Role:
        return numberOrNothing(cell.q1);
    case Q3Role:
        return numberOrNothing(cell.q3);
    case StdDevRole:
        return numberOrNothing(cell.stddev);
    case PopulationRole:
        return cell.population;
    // Not clamped: with an override range of 0 to 10 a value of 12 gives 1.2. A range without
    // width, as when all laps share one value, gives the middle, 0.5, instead of dividing by zero.
    case NormalizedRole: {
        if (c >= m_columnMin.size() || std::isnan(selected))
            return {};
        const double range = m_columnMax[c] - m_columnMin[c];
        return range > 0 ? (selected - m_columnMin[c]) / range : 0.5;
    }
    case CellColorRole: {
        if (c >= m_columnMin.size() || std::isnan(selected))
            return QColor(Qt::transparent);
        // Colour bands take precedence over the heat ramp. The loop stops at the first band above
        // the value, so the bands must be in ascending order. With bands at 0, 50 and 100, a value
        // of 70 takes the colour of 50, and -5 takes that of the first band.
        if (c < m_columnSettings.size() && !m_columnSettings[c].colorBands.isEmpty()) {
            const QList<LapMatrixColorBand> &bands = m_columnSettings[c].colorBands;
            QColor color = bands.first().color;
            for (const LapMatrixColorBand &band : bands) {
                if (selected < band.value)
                    break;
                color = band.color;
            }
            return color;
        }
        const double range = m_columnMax[c] - m_columnMin[c];
        const double t = range > 0 ? (selected - m_columnMin[c]) / range : 0.5;
        // An override range may leave the value outside it, and `heatColor` would extrapolate
        // below 0, so t is limited first.
        return heatColor(std::clamp(t, 0.0, 1.0));
    }
    case ColumnMinRole:
        return c < m_columnMin.size() ? QVariant(m_columnMin[c]) : QVariant();
    case ColumnMaxRole:
        return c < m_columnMax.size() ? QVariant(m_columnMax[c]) : QVariant();
    default:
        return {};
    }
}

QVariant LapMatrixModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0)
        return {};
    switch (section) {
    case 0:
        return QStringLiteral("Lap");
    case 1:
        return QStringLiteral("Time");
    case 2:
        return QStringLiteral("\u0394 Best");
    default:
        break;
    }
    const int c = section - infoColumns;
    if (c >= m_channelNames.size())
        return {};
    QString text = m_channelNames[c];
    // The suffix names the statistic the cells show, as in "Speed [Mean]". A channel without
    // settings shows its bare name.
    if (c < m_columnSettings.size()) {
        const QString label = statLabel(m_columnSettings[c].lapStatMode);
        if (!label.isEmpty())
            text += QStringLiteral(" [") + label + QLatin1Char(']');
    }
    return text;
}

QHash<int, QByteArray> LapMatrixModel::roleNames() const
{
    return {
        {Qt::DisplayRole, "display"},
        {ValueRole, "value"},
        {MinRole, "min"},
        {MaxRole, "max"},
        {MeanRole, "mean"},
        {MedianRole, "median"},
        {Q1Role, "q1"},
        {Q3Role, "q3"},
        {StdDevRole, "stddev"},
        {PopulationRole, "population"},
        {NormalizedRole, "normalized"},
        {CellColorRole, "cellColor"},
        {IsBestLapRole, "isBestLap"},
        {LapTimeSecondsRole, "lapTimeSeconds"},
        {DeltaSecondsRole, "deltaSeconds"},
        {IsInfoColumnRole, "isInfoColumn"},
        {ColumnMinRole, "columnMin"},
        {ColumnMaxRole, "columnMax"},
    };
}

// Rebuilds both range lists with one entry per channel name, from the statistic each column
// currently shows. It must run after any change of rows, names or settings, since `data` reads the
// ranges without checking that they are current.
void LapMatrixModel::computeColumnRanges()
{
    const qsizetype n = m_channelNames.size();
    m_columnMin.fill(largest, n);
    m_columnMax.fill(-largest, n);
    for (const LapMatrixRow &row : std::as_const(m_rows)) {
        const qsizetype cells = std::min(n, row.cells.size());
        for (qsizetype c = 0; c < cells; ++c) {
            const double v = selectedStatistic(row.cells[c], lapStatModeOf(int(c)));
            if (std::isnan(v))
                continue;
            m_columnMin[c] = std::min(m_columnMin[c], v);
            m_columnMax[c] = std::max(m_columnMax[c], v);
        }
    }
    for (qsizetype c = 0; c < n; ++c) {
        // The minimum still at its start value means that no row had a value, so the column gets
        // the range 0 to 1. Values 10, 20 and 15 would have given 10 to 20.
        if (m_columnMin[c] == largest) {
            m_columnMin[c] = 0;
            m_columnMax[c] = 1;
        }
        // Applied last, so that an override replaces both the measured range and the 0 to 1
        // fallback.
        if (c < m_columnSettings.size() && m_columnSettings[c].minMaxOverride) {
            m_columnMin[c] = m_columnSettings[c].minOverride;
            m_columnMax[c] = m_columnSettings[c].maxOverride;
        }
    }
}

void LapMatrixModel::setColumnSettings(QList<LapMatrixColumnSettings> settings)
{
    m_columnSettings = std::move(settings);
    computeColumnRanges();
    // With no rows or no channels the corner indexes would be invalid, so nothing is announced.
    if (rowCount() > 0 && columnCount() > infoColumns) {
        Q_EMIT dataChanged(index(0, infoColumns), index(rowCount() - 1, columnCount() - 1),
                           {NormalizedRole, CellColorRole, ColumnMinRole, ColumnMaxRole});
    }
}

void LapMatrixModel::setChannelNames(QStringList names)
{
    beginResetModel();
    m_channelNames = std::move(names);
    computeColumnRanges();
    endResetModel();
}

void LapMatrixModel::setRows(QList<LapMatrixRow> rows)
{
    beginResetModel();
    // The list is shared, not duplicated, until sorting changes `m_rows`; this one keeps the
    // delivered order.
    m_unsortedRows = rows;
    m_rows = std::move(rows);
    computeColumnRanges();
    // A chosen sort outlives new data: fresh rows are sorted by the same column and direction
    // within the same reset.
    if (m_sortColumn >= 0 && !m_rows.isEmpty())
        sortRows();
    endResetModel();
}

// On an empty table the request is not remembered, so rows that arrive later keep the earlier sort
// setting.
void LapMatrixModel::sort(int column, Qt::SortOrder order)
{
    if (m_rows.isEmpty())
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    beginResetModel();
    sortRows();
    endResetModel();
}

void LapMatrixModel::clearSort()
{
    // Besides restoring the order, this keeps the next `setRows` from sorting. The ranges stay
    // valid, as they do not depend on row order.
    m_sortColumn = -1;
    beginResetModel();
    m_rows = m_unsortedRows;
    endResetModel();
}

void LapMatrixModel::sortRows()
{
    const int column = m_sortColumn;
    // Column 0 holds labels and -1 means unsorted; both leave the rows in their present order.
    if (column < 1)
        return;
    const int c = column - infoColumns;
    const int mode = c >= 0 ? lapStatModeOf(c) : 0;
    // Rows without a value (no cell, or NaN) form one group after the others in ascending
    // order and before them in descending order, so the comparison stays a strict weak
    // ordering; the stable sort keeps equal keys in the order they were delivered.
    auto key = [column, c, mode](const LapMatrixRow &row) -> std::pair<bool, double> {
        double v = qQNaN();
        if (column == 1)
            v = row.lapTimeSeconds;
        else if (column == 2)
            v = row.deltaSeconds;
        else if (c < row.cells.size())
            v = selectedStatistic(row.cells[c], mode);
        // Pairs compare the flag first, so a missing value ranks above every number. Keys 62.1,
        // NaN and 61.4 sort to 61.4, 62.1, NaN ascending and to NaN, 62.1, 61.4 descending.
        return std::isnan(v) ? std::pair{true, 0.0} : std::pair{false, v};
    };
    if (m_sortOrder == Qt::AscendingOrder) {
        std::stable_sort(
            m_rows.begin(), m_rows.end(),
            [&](const LapMatrixRow &a, const LapMatrixRow &b) { return key(a) < key(b); });
    } else {
        // Swapping the arguments, rather than reversing an ascending result, keeps rows with equal
        // keys in their relative order.
        std::stable_sort(
            m_rows.begin(), m_rows.end(),
            [&](const LapMatrixRow &a, const LapMatrixRow &b) { return key(b) < key(a); });
    }
}
