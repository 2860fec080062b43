#pragma once

#include "logs/logmodel.h"

#include "logdata/logfilesummary.h"
#include "logdata/logxvalue.h"

#include <QAbstractItemModel>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariant>

// The GUI side of the log explorer panel: the open logs and their laps as nested list models,
// kept in step with the summaries the open-logs model publishes, and the user's edits turned
// into queued calls of the model's slots. Rows change only when the model's next summary list
// arrives; the expand flags alone live here.
//
// The open-logs model lives on the model worker thread; the presenter reaches it only through
// queued calls by slot name and its `fileSummariesChanged` signal.
class LogsSummaryPresenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel *logsListModel READ logsListModel NOTIFY logsListModelChanged)

public:
    explicit LogsSummaryPresenter(QObject *logsDataModel, QObject *parent = nullptr);
    ~LogsSummaryPresenter() override;

    QAbstractItemModel *logsListModel() const { return m_logsListModel; }
    LogListModel &logs() { return m_logs; }

    // How long offset edits are gathered before they are sent.
    static constexpr int offsetThrottleMs = 50;

Q_SIGNALS:
    void logsListModelChanged(QAbstractItemModel *logsListModel);

public Q_SLOTS:
    // Sends every gathered offset edit, one call per lap, in lap order.
    void informModelOfLapOffsetChanges();
    void removeLog(const QString &pathAndFilename);
    void adjustOffsetOfIndexedSection(int index, LogXValue deltaOffset);
    void adjustOffsetOfIndexedSectionAndScroll(int sectionIndex, LogXValue deltaOffset);
    int sectionIndexFromReferenceAndMarkerIndex(bool isReference, int markerIndex) const;
    void toggleSectionVisibility(int sectionIndex);

private Q_SLOTS:
    void lapChangeRequested(int pos, const QString &property, const QVariant &value);
    void logChangeRequested(int pos, const QString &property, const QVariant &value);
    void initialiseAllFiles(const QList<LogFileSummary> &files);
    void updateAllFiles(const QList<LogFileSummary> &files, const LapIDToInt &selectedLapMarkers,
                        const QSet<LapIdentifier> &invisibleLaps);

private:
    void addRow(const LogFileSummary &summary);
    // Calls `slot` with (lap id, delta) for every lap row shown in `sectionIndex`.
    void callForSection(int sectionIndex, const char *slot, double delta);
    template <typename... Args> void callModel(const char *slot, Args... args);

    QPointer<QObject> m_model;
    LogListModel m_logs;
    QAbstractItemModel *m_logsListModel = nullptr;
    QTimer *m_offsetTimer = nullptr;
    // One pending edit per lap, so that editing two laps within one throttle window sends both.
    QMap<LapIdentifier, double> m_pendingOffsets;
    // The latest hidden laps the model announced, for rows built outside a summary list.
    QSet<LapIdentifier> m_invisibleLaps;
};
