#pragma once

#include "channels/channeldatabase.h"
#include "channels/channelproperties.h"
#include "channels/torvakid.h"
#include "openlogs/lapaggregator.h"
#include "openlogs/lapmatrixtypes.h"
#include "openlogs/openlogstypes.h"
#include "qtutil/property.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class LVChannelManager;
class MathChannelEvaluator;
class QTimer;

// The model of every log open at one time, on the model worker thread. It keeps one lap
// aggregator per open log and the state that spans all logs: the reference lap and the laps
// overlaid on it, lap offsets, the visible X interval, the coalesced data-interval and cursor
// requests, the merged per-lap results of the aggregators and the summaries of the logs and
// their laps.
//
// Presenters on the GUI thread reach it only by queued calls by slot name and queued
// connections; it answers with signals. Its aggregators live on its thread and report by
// direct calls, inside the call that caused them: their results are collected per log in
// pending buffers while the model drives them, and each kind is merged over all logs and
// emitted once at the end of the transaction.
class LogsDataModel : public QObject
{
    Q_OBJECT

public:
    enum CircuitOrDragMode {
        AutoCircuit = 0,
        AutoDrag = 1,
        ForcedCircuit = 2,
        ForcedDrag = 3,
        AutoNone = 4,
    };
    Q_ENUM(CircuitOrDragMode)

private:
    // The declaration order is the order of the properties and their notify signals in the
    // meta-object.
    TV_PROPERTY(QList<TorvakId>, normalFidelityIds)
    TV_PROPERTY(QList<TorvakId>, fullFidelityIds)
    TV_PROPERTY(SettingsPresenter::XAxisMode, xAxisMode)
    TV_READONLY_PROPERTY(CircuitOrDragMode, circuitOrDragMode)
    TV_READONLY_PROPERTY(TorvakId::Raw, speedChannelId)
    TV_READONLY_PROPERTY(TorvakId::Raw, circuitSpeedChannelId)
    TV_READONLY_PROPERTY(TorvakId::Raw, dragSpeedChannelId)
    TV_PROPERTY(TorvakId::Raw, dragEventTriggerChannelId)
    TV_PROPERTY(int, linePlotBarsQuantity)
    TV_PROPERTY(int, selectedSection)
    TV_READONLY_PROPERTY(float, loadingProgress)
    TV_READONLY_PROPERTY(QString, openFileName)
    TV_READONLY_PROPERTY(QSet<QString>, openPathAndFilenames)
    TV_READONLY_PROPERTY(bool, logOpen)
    TV_READONLY_PROPERTY(bool, loadingOrClosing)
    TV_READONLY_PROPERTY(bool, busy)
    TV_READONLY_PROPERTY(bool, noDistanceData)

public:
    // The bar counts a data-interval request may ask for; others are brought into this range.
    static constexpr uint minimumBarQuantity = 1;
    static constexpr uint maximumBarQuantity = 100000;

    LogsDataModel(QObject *parent, LVChannelManager *channelManager,
                  MathChannelEvaluator *mathChannelsModel);
    ~LogsDataModel() override;

    // The maker of the aggregator of each log opened from now on; the application's by default.
    void setAggregatorFactory(LapAggregatorFactory factory);

    // Read on the worker thread only (tests, diagnostics).
    QList<LogFileSummary> fileSummaries() const { return m_fileSummaries; }
    LapIDToInt selectedLapMarkers() const { return m_selectedLapMarkers; }
    QSet<LapIdentifier> invisibleLaps() const { return m_invisibleLaps; }
    LapIdentifier referenceLapID() const { return m_referenceLapID; }
    FileIdentifier referenceFileID() const { return toFileId(m_referenceFileID); }
    QList<FileIdentifier> openFiles() const;
    LapAggregator *aggregator(const QString &path) const;
    ChannelIDToLapIDBars previews() const { return m_previews; }
    LapIDToCarPathTemporalCoordinates carPathTemporalCoordinates() const
    {
        return m_carPathTemporalCoordinates;
    }
    LapIDToCarPathSpatialCoordinates carPathSpatialCoordinates() const
    {
        return m_carPathSpatialCoordinates;
    }
    MonotonicDouble leftX() const { return m_leftX; }
    MonotonicDouble rightX() const { return m_rightX; }
    uint barQty() const { return m_barQty; }
    // Whether anything waits in the transaction buffers.
    bool hasPendingResults() const;

    // Writes the summaries to the log at info level.
    static void dumpSummaries(const QList<LogFileSummary> &summaries);

Q_SIGNALS:
    void fileSummariesChanged(const QList<LogFileSummary> &fileSummaries,
                              const LapIDToInt &selectedLapMarkers,
                              const QSet<LapIdentifier> &invisibleLaps);
    void referenceLapChanged(const FileIdentifier &referenceFileID,
                             const LapIdentifier &referenceLapID);
    void barsUpdated(const ChannelIDToLapIDBars &normalFidelityBars,
                     const ChannelIDToLapIDBars &fullFidelityBars, LogXValue leftXBoundary,
                     LogXValue rightXBoundary, const MonotonicDouble &leftX,
                     const MonotonicDouble &rightX, const QList<LogXValue> &cursorPositions);
    void previewsUpdated(const ChannelIDToLapIDBars &previews);
    void cursorMeasurementsUpdate(
        const QList<CursorInformation> &referenceCursorsInformation,
        const ChannelIDToLapIDToMultipleCursorsLogYValues &allCursorMeasurements);
    void coordinateSystemChanged(LogXValue leftXBoundary, LogXValue rightXBoundary,
                                 LogXValue visibleLeftX, LogXValue visibleRightX,
                                 const QList<LogXValue> &cursorPositions, double xAxisScaleFactor,
                                 const QString &xAxisTitle, SettingsPresenter::XAxisMode xAxisMode,
                                 LogXValue XOffset);
    void
    carPathCoordinatesChanged(const LapIDToCarPathTemporalCoordinates &carPathTemporalCoordinates,
                              const LapIDToCarPathSpatialCoordinates &carPathSpatialCoordinates);
    void carPathTemporalCoordinateSystemChanged(
        const LapIDToCarPathTemporalCoordinates &carPathTemporalCoordinates);
    void eventPointsChanged(const LapIdentifier &lapId, const QList<EventPoint> &eventPoints,
                            const QMap<TorvakId, ChannelProperties> &eventProperties);
    void lapsBarsChanged(const LapIdentifier &lapId, const ChannelIDToBars &normalFidelityBars,
                         const ChannelIDToBars &fullFidelityBars, LogXValue leftXBoundary,
                         LogXValue rightXBoundary, LogXValue leftX, LogXValue rightX,
                         const QList<LogXValue> &cursorPositions);
    void allIdsChanged(const QList<TorvakId> &);
    void channelsWithAvailableDataInSelectedLogChanged(const QList<TorvakId> &);
    void channelsWithAvailableDataInAtLeastOneLogChanged(const QList<TorvakId> &);
    void userIdsChanged(const QList<TorvakId> &);
    void channelPropertiesChanged(const ChannelIdToProperties &);
    void enumChannelsChanged(const QSet<TorvakId> &enumChannels);
    void enumIntToTextChanged(const EnumIntToText &enumIntToText);
    void unitsChanged(const QStringList &);
    void fileOpenFailed(const QString &message);
    void fileOpenWarning(const QString &message);
    void trackMapInformationChanged(const TrackMapInformation &);
    void nextPointAfterCursorChanged(LogXValue);
    void previousPointBeforeCursorChanged(LogXValue);
    void
    trackMapSelectionShortlistRevised(const QList<TrackFileSummaryInformation> &trackMapShortList,
                                      int trackMapShortListIndex);
    void sectorGroupsChanged(const QList<SectorGroup> &sectorGroups);
    void raceMilestonesChanged(const QList<RaceMilestoneInformation> &raceMilestones);
    void fileRaceMilestonesChanged(const FileIdentifier &fileId,
                                   const QList<RaceMilestoneInformation> &milestones);
    // The statistics of every requested channel over every requested lap (LapMatrixStats), for
    // the request of that generation and requester.
    void lapMatrixBarsReady(const QList<TorvakId> &channels, const QList<LapIdentifier> &lapIds,
                            const QList<QList<LapMatrixCellStats>> &stats, int generation,
                            quintptr requesterId);
    void logLoaded(LogXValue leftXBoundary, LogXValue rightXBoundary, LogXValue visibleLeftX,
                   LogXValue visibleRightX, const QList<LogXValue> &cursorPositions,
                   LogXValue leftTimeBoundary, LogXValue rightTimeBoundary);

public Q_SLOTS:
    void openFile(const QString &pathAndFilename);
    void closeFile(const FileIdentifier &fileIdentifier);
    void closeFile(const QString &pathAndFilename);
    void closeAll();
    void changeLapSelection(const LapIdentifier &lapId, int markerIndex);
    void changeLapReference(const LapIdentifier &lapId, bool forceSelection);
    void changeLapReference(const LapIdentifier &lapId);
    void changeLapOffset(const LapIdentifier &lapId, double offsetX);
    void changeLapOffsetByDelta(const LapIdentifier &lapId, double deltaOffsetX);
    void changeLapOffsetByDeltaAndScroll(const LapIdentifier &lapId, double deltaOffsetX);
    void changeLapVisibility(const LapIdentifier &lapId, bool visible);
    void selectDataInterval(LogXValue startX, LogXValue endX, uint barQty);
    void selectDataIntervalByDelta(LogXValue deltaX, uint barQty);
    void selectDataIntervalThrottled();
    void swapCursorWithPrimary(int cursorIndex);
    void setNewCursorPosition(int cursorIndex, LogXValue cursorPosition);
    void setNewCursorPositionThrottled();
    void initialiseXAxisMode(int xAxisMode);
    void switchXAxisMode(SettingsPresenter::XAxisMode xAxisMode);
    void switchCircuitSpeedChannel(TorvakId::Raw circuitSpeedChannelId);
    void switchDragSpeedChannel(TorvakId::Raw dragSpeedChannelId);
    void switchDragEventTriggerChannel(TorvakId::Raw speedChannelId);
    void pickFinalTrackMapFromTrackMapShortList(int shortListIndex);
    void informMathChannelsRequireRecomputation();
    void provideUnitsUpdate();
    void generateDragRaceEventsAtCursor(const LapIdentifier &lapId);
    void generateDragRaceEventsFromTriggerChannel(const LapIdentifier &lapId);
    void clearDragRaceEventsFromSelectedSection(const LapIdentifier &lapId);
    void switchCircuitOrDragMode(LogsDataModel::CircuitOrDragMode circuitOrDragMode);
    void requestEnumChannels();
    // The statistics of each channel over each lap, from the samples the logs' data models hold
    // at full fidelity, taken where they lie and computed side by side; answered before it
    // returns, unless LapMatrixRequests no longer wants the request, which is then dropped
    // unanswered, before or while it is computed.
    void computeLapMatrixBars(const QList<TorvakId> &channels, const QList<LapIdentifier> &lapIds,
                              int generation, quintptr requesterId);
    void refreshAvailableTracks();
    // The pick of a track for one log, out of that log's own candidates.
    void pickFinalTrackMapFromTrackMapShortList(const FileIdentifier &fileId, int shortListIndex);

private:
    // Keys of the per-log maps: (absolute path, -1), ordered as lap identifiers are.
    using LogKey = LapIdentifier;
    static LogKey logKey(const QString &path) { return {path, -1}; }
    static FileIdentifier toFileId(const LogKey &key) { return {key.path, key.lapIndex}; }

    struct LapConfiguration
    {
        LapOffsetList laps;
        int referenceLapIndex = -1;
    };
    struct CoordinateSystem
    {
        LogXValue leftXBoundary = qQNaN();
        LogXValue rightXBoundary = qQNaN();
        LogXValue visibleLeftX = qQNaN();
        LogXValue visibleRightX = qQNaN();
        QList<LogXValue> cursorPositions;
        double xAxisScaleFactor = qQNaN();
        QString xAxisTitle;
        SettingsPresenter::XAxisMode xAxisMode = SettingsPresenter::Time;
        LogXValue XOffset = qQNaN();
    };
    struct CursorReport
    {
        QList<CursorInformation> referenceCursors;
        ChannelIDToMultipleLapLogMultipleCursorYValues measurements;
    };
    struct LoadedReport
    {
        LogXValue leftXBoundary = qQNaN();
        LogXValue rightXBoundary = qQNaN();
        LogXValue leftTimeBoundary = qQNaN();
        LogXValue rightTimeBoundary = qQNaN();
    };

    // Opening and closing.
    void createAndConnectLog(const QString &path);
    void connectAggregator(LapAggregator *aggregator, const LogKey &key);
    void advanceLoadingProgress(float value);
    void updateOpenPathAndFilenames();
    // Takes a log out of every map; its aggregator is deleted.
    void forgetLog(const LogKey &key);

    // Lap selection, reference and offsets.
    bool findNewReference();
    void updateLapConfigurations();
    void purgeLapResults(const LapIdentifier &lapId);
    int rowOfPath(const QString &path) const;
    LapSummary *lapEntry(const LapIdentifier &lapId);
    void emitFileSummaries();
    void setLapOffset(const LapIdentifier &lapId, double offsetX, bool byDelta);
    // Places the start of a drag run at X = 0: offsetX is the offset that does so for the lap
    // as it was before the markers were placed.
    void placeDragRun(const LapIdentifier &lapId, const LapSummary &before, double offsetX);
    void resendDataInterval();

    // What the model tells the views while a log's open assembles its results (the reference,
    // the laps, the plots' bars) is held and told at once when it is done: the window then
    // shows the log in one frame instead of a frame with its laps and another with its plots.
    // Summaries and a lap's bars go once, as they stand last.
    void deliver(std::function<void()> emission);
    void holdDeliveries();
    void releaseDeliveries();

    // Results of the aggregators.
    void forEachAggregator(const std::function<void(const LogKey &, LapAggregator *)> &action,
                           bool inTransaction);
    void beginTransaction();
    void endTransaction();
    void clearPending();
    void mergePendingPreviews();
    void mergePendingCursorMeasurements();
    void mergePendingCoordinateSystems();
    void mergePendingCarPaths();
    void mergePendingCarPathTemporalCoordinateSystems();
    void mergePendingLogLoaded();
    void fitDataIntervalToLogs();
    std::pair<LogXValue, LogXValue> xBoundariesOfAllLogs() const;
    void updateBusy();
    void updateNoDistanceData();
    bool logHasNoSelectedLap(const QString &path) const;
    void onLogFileSummaryChanged(const LogKey &key, const LogFileSummary &summary);
    void onLapsBarsChanged(const LapIdentifier &lapId, const ChannelIDToSharedBars &normal,
                           const ChannelIDToSharedBars &full, LogXValue leftX, LogXValue rightX,
                           const QList<LogXValue> &cursorPositions);
    void onReferenceDistanceToTimeChanged(const QList<DistanceTimePair> &table,
                                          const QList<int> &resetIndicies);
    // Brings markers and the reference back in line with logs whose lap lists changed.
    void reconcileLapLists();

    // Circuit and drag modes.
    void reevaluateWithSpeedChannelToUse();
    void autoSelectSpeedChannel();
    void useSpeedChannel(TorvakId::Raw id);
    QList<TorvakId> channelsWithLogMessagesForLap(const LapIdentifier &lapId) const;

    void onSelectedSectionChanged(int section);
    void onChannelsRefreshedFromFile();

    LapAggregatorFactory m_factory;
    int m_loadingStage = 0;
    ChannelIDToLapIDBars m_previews;
    LapIDToCarPathTemporalCoordinates m_carPathTemporalCoordinates;
    LapIDToCarPathSpatialCoordinates m_carPathSpatialCoordinates;
    QTimer *m_dataIntervalTimer = nullptr;
    LogXValue m_pendingStartX = qQNaN();
    LogXValue m_pendingEndX = qQNaN();
    uint m_barQty = 1000;
    MonotonicDouble m_leftX{qQNaN()};
    MonotonicDouble m_rightX{qQNaN()};
    LogXValue m_leftXBoundary = qQNaN();
    LogXValue m_rightXBoundary = qQNaN();
    QList<CursorInformation> m_referenceCursorsInformation;
    double m_xAxisScaleFactor = 1.0;
    QTimer *m_cursorTimer = nullptr;
    // Cursor moves waiting for the cursor timer, by cursor index; a refresh of every cursor
    // (index -1) when asked for with no move waiting.
    QMap<int, LogXValue> m_pendingCursorPositions;
    bool m_pendingCursorRefresh = false;
    LVChannelManager *m_channelManager;
    MathChannelEvaluator *m_mathChannelsModel;
    QList<LogFileSummary> m_fileSummaries;
    QMap<LogKey, LapConfiguration> m_lapConfigurations;
    QMap<LogKey, LapAggregator *> m_aggregators;
    QMap<QString, int> m_fileSummaryRows;
    LapIDToInt m_selectedLapMarkers;
    LapIdentifier m_referenceLapID;
    LogKey m_referenceFileID;
    CoordinateSystem m_referenceCoordinateSystem;
    QList<DistanceTimePair> m_referenceDistanceToTime;
    QList<int> m_referenceVarianceResetIndicies;
    QSet<LapIdentifier> m_invisibleLaps;
    QMap<LogKey, ChannelIDToMultipleSharedBars> m_pendingPreviews;
    QMap<LogKey, CursorReport> m_pendingCursorMeasurements;
    // What each open log last measured at the cursors: a transaction in which only some logs
    // report (a log just opened, one log's laps found anew) still publishes the others' values.
    QMap<LogKey, ChannelIDToMultipleLapLogMultipleCursorYValues> m_cursorMeasurementsByLog;
    QMap<LogKey, CoordinateSystem> m_pendingCoordinateSystems;
    QMap<LogKey, LapIndexToCarPathTemporalCoordinates> m_pendingCarPathTemporalCoordinates;
    QMap<LogKey, LapIndexToCarPathSpatialCoordinates> m_pendingCarPathSpatialCoordinates;
    QMap<LogKey, LapIndexToCarPathTemporalCoordinates> m_pendingCarPathTemporalCoordinateSystems;
    QMap<LogKey, LoadedReport> m_pendingLogLoaded;
    // The log whose open is under way failed.
    bool m_openFailed = false;
    bool m_reconcileQueued = false;
    bool m_holding = false;
    bool m_flushingHeld = false;
    QList<std::function<void()>> m_held;
    bool m_summariesHeld = false;
    QMap<LapIdentifier, std::function<void()>> m_heldBars;
};
