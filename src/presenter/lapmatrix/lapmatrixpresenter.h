#pragma once

#include "lapmatrix/lapmatrixmodel.h"
#include "lapmatrix/lapmatrixsources.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>

// Feeds one plot pane's lap matrix: collects the pane's channels and the laps of the logs on
// display, asks the model thread (through the logs presenter) for the statistics of every cell,
// keeps only its own latest answer, works out the best lap, and hands the result to its table
// model. It notes every generation it moves to with LapMatrixRequests, so that the model thread
// leaves out the requests it no longer waits for.
class LapMatrixPresenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int displayMode READ displayMode WRITE set_displayMode NOTIFY displayModeChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(LapMatrixModel *tableModel READ tableModel CONSTANT)

public:
    // The display modes: 0 heat map, 1 box and whisker, 2 bar, 3 coloured bar.
    static constexpr int displayModeCount = 4;

    explicit LapMatrixPresenter(LapMatrixPane *plotPresenter, QObject *parent = nullptr);
    ~LapMatrixPresenter() override;

    int displayMode() const { return m_displayMode; }
    bool isLoading() const { return m_isLoading; }
    LapMatrixModel *tableModel() const { return m_tableModel; }
    int generation() const { return m_generation; }
    // This presenter's identity in requests: unique for the life of the process, so an answer
    // for a presenter that is gone can never be taken for one of a later presenter.
    quintptr requesterId() const { return m_requesterId; }

    // The pane's JSON keeps the display mode under "lapMatrixDisplayMode"; a missing value or
    // one outside the modes reads as 0.
    void readJson(const QJsonObject &pane);
    void writeJson(QJsonObject &pane) const;

    Q_INVOKABLE void setDataSource(LapMatrixDataSource *ldp);
    Q_INVOKABLE void sortByColumn(int column, bool ascending);
    Q_INVOKABLE void clearSort();

Q_SIGNALS:
    void displayModeChanged(int displayMode);
    void isLoadingChanged(bool isLoading);

public Q_SLOTS:
    bool set_displayMode(int displayMode);

private Q_SLOTS:
    void refresh();
    void onLapMatrixBarsReady(const QList<TorvakId> &channels, const QList<LapIdentifier> &lapIds,
                              const LapMatrixStats &stats, int generation, quintptr requesterId);

private:
    void setLoading(bool loading);
    // Makes every answer in flight stale.
    void dropRequestInFlight();
    // Moves to the next generation; requests of earlier ones are no longer wanted.
    void nextGeneration();

    int m_displayMode = 0;
    bool m_isLoading = false;
    QPointer<LapMatrixPane> m_plotPresenter;
    QPointer<LapMatrixDataSource> m_dataSource;
    LapMatrixModel *m_tableModel = nullptr;
    qint32 m_generation = 0;
    quintptr m_requesterId = 0;
    QList<LapMatrixRow> m_pendingRows;
    QStringList m_pendingChannelNames;
    QList<LapMatrixColumnSettings> m_pendingColumnSettings;
};

// Makes LapMatrixPresenter known to QML (module Torvak 1.0) as a type that QML cannot create.
void registerLapMatrixPresenter();
