#pragma once

#include "lapmatrix/lapmatrixrecords.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QStringList>

// The read-only table behind the lap matrix view: a row per lap, three information columns
// (label, lap time, delta to the best lap), then a column per channel whose cells carry the
// channel's statistics over the lap. The presenter supplies rows, names and column settings;
// the model works out each column's range, the normalised position and colour of every cell,
// the texts and the order of a sort by any column.
class LapMatrixModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Roles {
        ValueRole = Qt::UserRole,
        MinRole,
        MaxRole,
        MeanRole,
        MedianRole,
        Q1Role,
        Q3Role,
        StdDevRole,
        PopulationRole,
        NormalizedRole,
        CellColorRole,
        IsBestLapRole,
        LapTimeSecondsRole,
        DeltaSecondsRole,
        IsInfoColumnRole,
        ColumnMinRole,
        ColumnMaxRole,
    };
    Q_ENUM(Roles)

    explicit LapMatrixModel(QObject *parent = nullptr);
    ~LapMatrixModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE int infoColumnCount() const { return 3; }

    void setColumnSettings(QList<LapMatrixColumnSettings> settings);
    void setChannelNames(QStringList names);
    void setRows(QList<LapMatrixRow> rows);
    void clearSort();

    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    const QList<LapMatrixRow> &rows() const { return m_rows; }

    // The lap time as the table shows it: "m:ss.zzz", "h:mm:ss.zzz" from an hour up, rounded to
    // milliseconds, "-" before a negative time; "-" alone when there is no finite time.
    static QString lapTimeText(double seconds);
    // The delta as the table shows it: "+0.500", "-0.250"; "-" when there is none.
    static QString deltaText(double seconds);
    // The colour of t on the heat ramp from blue (0) through cyan, green and yellow to red (1).
    static QColor heatColor(double t);

private:
    void computeColumnRanges();
    void sortRows();
    int lapStatModeOf(int channelColumn) const;

    QList<LapMatrixRow> m_rows;
    QList<LapMatrixRow> m_unsortedRows;
    QStringList m_channelNames;
    QList<double> m_columnMin;
    QList<double> m_columnMax;
    QList<LapMatrixColumnSettings> m_columnSettings;
    qint32 m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
