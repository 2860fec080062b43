#pragma once

#include "channels/channeldatabase.h"
#include "channels/channelproperties.h"
#include "channels/torvakid.h"
#include "logdata/cursormeasurements.h"
#include "logdata/logfilesummary.h"
#include "logdata/logxvalue.h"
#include "openlogs/logsdatamodel.h"
#include "openlogs/openlogstypes.h"
#include "qtutil/property.h"
#include "settings/settingspresenter.h"

#include "lapmatrix/lapmatrixsources.h"
#include "laps/sectorgroup.h"
#include "laps/splittimestablemodel.h"
#include "logdata/carpathcoordinate.h"
#include "logdata/eventloader.h"
#include "logdata/racemilestoneinformation.h"
#include "tracks/trackfile.h"
#include "tracks/tracklibrary.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPersistentModelIndex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <QStringListModel>
class QTimer;
class QUrl;

// A run of one lap's car path. It shares the presenter's stored path, so it stays valid and
// unchanged after the presenter has taken in a newer one.
struct CarPathWindow
{
    CarPathSpatialCoordinates path;
    qsizetype start = 0;
    qsizetype count = 0;

    bool isEmpty() const { return count == 0; }
    qsizetype size() const { return count; }
    const CarPathCoordinate &at(qsizetype i) const { return path.at(start + i); }
    const CarPathCoordinate *begin() const { return path.constData() + start; }
    const CarPathCoordinate *end() const { return begin() + count; }
};
class FileSystemModel;
class FileSystemModelFilter;

// The GUI-thread face of every open log. The open-logs model lives on the model worker thread;
// this presenter keeps the copy of its state that the views draw (cursors and their read-outs,
// the visible window, channel lists) and turns user actions into queued calls to the model by
// slot name. Every call by name is checked: a name or signature the model does not have is
// reported, never dropped silently.
class LogsDataPresenter : public QObject
{
    Q_OBJECT

public:
    enum LapType {
        ReferenceLap = 0,
        OverlayLap1 = 1,
        OverlayLap2 = 2,
    };
    Q_ENUM(LapType)

    using LogXValueList = QList<LogXValue>;
    using TorvakIdList = QList<TorvakId>;
    using TorvakIdSet = QSet<TorvakId>;
    // Spelt as the model's notify signal spells it, so that the signal is found by name.
    using CircuitOrDragMode = LogsDataModel::CircuitOrDragMode;

private:
    TV_READONLY_PROPERTY(float, loadingProgress)
    TV_READONLY_PROPERTY(bool, noDistanceData)
    TV_READONLY_PROPERTY(LogXValue, cursorPosition)
    TV_READONLY_PROPERTY(LogXValueList, cursorPositions)
    TV_READONLY_PROPERTY(bool, dualCursorMode)
    TV_READONLY_PROPERTY(LapIDToInt, selectedLapMarkers)
    TV_READONLY_PROPERTY(bool, logOpen)
    TV_READONLY_PROPERTY(QString, referenceFileName)
    TV_READONLY_PROPERTY(QString, firstOverlayFileName)
    TV_READONLY_PROPERTY(QString, secondOverlayFileName)
    TV_READONLY_PROPERTY(QString, referenceSectorName)
    TV_READONLY_PROPERTY(QString, firstOverlaySectorName)
    TV_READONLY_PROPERTY(QString, secondOverlaySectorName)
    TV_READONLY_PROPERTY(int, sectionCount)
    TV_PROPERTY(int, selectedSection)
    TV_READONLY_PROPERTY(bool, loadingOrClosing)

    Q_PROPERTY(double navigationLeftX READ navigationLeftX WRITE set_navigationLeftX NOTIFY
                   navigationLeftXChanged)
    Q_PROPERTY(double navigationRightX READ navigationRightX WRITE set_navigationRightX NOTIFY
                   navigationRightXChanged)
    Q_PROPERTY(double navigationWidthX READ navigationWidthX WRITE set_navigationWidthX NOTIFY
                   navigationWidthXChanged)

    TV_READONLY_PROPERTY(double, singlePixelXChangeApproximation)
    TV_READONLY_PROPERTY(TorvakIdSet, enumChannels)
    TV_READONLY_PROPERTY(EnumIntToText, enumIntToText)
    TV_READONLY_PROPERTY(ChannelIdToProperties, channelProperties)
    TV_READONLY_PROPERTY(QStringListModel *, units)
    TV_READONLY_PROPERTY(double, xAxisScaleFactor)
    TV_READONLY_PROPERTY(QString, xAxisTitle)
    TV_READONLY_PROPERTY(SettingsPresenter::XAxisMode, xAxisMode)
    TV_READONLY_PROPERTY(bool, isDistanceMode)
    TV_READONLY_PROPERTY(LogXValue, cursorPositionSessionTime)
    TV_READONLY_PROPERTY(LogXValue, cursorPositionSessionDistance)
    TV_READONLY_PROPERTY(QString, cursorPositionLapName)
    TV_READONLY_PROPERTY(LogXValue, cursorPositionLapTime)
    TV_READONLY_PROPERTY(LogXValue, cursorPositionLapDistance)
    TV_READONLY_PROPERTY(QString, cursorPositionSectorName)
    TV_READONLY_PROPERTY(LogXValue, cursorPositionSectorTime)
    TV_READONLY_PROPERTY(LogXValue, cursorPositionSectorDistance)
    TV_PROPERTY(TorvakIdList, normalFidelityIds)
    TV_PROPERTY(TorvakIdList, fullFidelityIds)
    TV_PROPERTY(TorvakIdList, eventIds)
    TV_PROPERTY(bool, playingLog)
    TV_READONLY_PROPERTY(bool, busy)
    TV_READONLY_PROPERTY(QObject *, mathChannelsPresenter)

    // Results of the model: the reference lap, the track, the race analysis and the mode.
    TV_READONLY_PROPERTY(FileIdentifier, referenceFileID)
    TV_READONLY_PROPERTY(LapIdentifier, referenceLapID)
    TV_PROPERTY(QStringList, trackMapShortList)
    Q_PROPERTY(int trackMapShortListIndex READ trackMapShortListIndex WRITE
                   set_trackMapShortListIndex NOTIFY trackMapShortListIndexChanged)
    TV_PROPERTY(TrackMapInformation, trackMapInformation)
    TV_READONLY_PROPERTY(SectorGroupList, sectorGroups)
    TV_READONLY_PROPERTY(RaceMilestoneList, raceMilestones)
    TV_READONLY_PROPERTY(SplitTimesTableModel *, splitTimesTableModel)
    TV_READONLY_PROPERTY(LogsDataModel::CircuitOrDragMode, circuitOrDragMode)
    // What the lap matrix of a plot pane reads: QML hands it to the lap matrix presenter.
    Q_PROPERTY(LapMatrixDataSource *lapMatrixDataSource READ lapMatrixDataSource CONSTANT)
    // The channel lists and the log-file browser that the pickers, the measurements panel and
    // the file drawer show.
    TV_READONLY_PROPERTY(QAbstractItemModel *, channelListModel)
    TV_READONLY_PROPERTY(QAbstractItemModel *, eventListModel)
    TV_READONLY_PROPERTY(QAbstractItemModel *, channelValueListModel)
    TV_READONLY_PROPERTY(QAbstractItemModel *, fileSystemModel)
    // The browser's root folder as an index of fileSystemModel.
    TV_READONLY_PROPERTY(QPersistentModelIndex, fileSystemRootIndex)
    TV_READONLY_PROPERTY(QList<TorvakId::Raw>, allIds)
    TV_READONLY_PROPERTY(QList<TorvakId::Raw>, channelsWithAvailableDataInSelectedLog)
    TV_READONLY_PROPERTY(QList<TorvakId::Raw>, channelsWithAvailableDataInAtLeastOneLog)
    TV_READONLY_PROPERTY(QList<TorvakId::Raw>, userIds)
    // channelProperties for QML: the decimal raw id to "name", "units" and "variableName".
    TV_READONLY_PROPERTY(QVariantMap, channelProps)
    // The folder chosen in the browser; only a local folder is taken.
    TV_PROPERTY(QUrl, rootUrl)
    TV_READONLY_PROPERTY(QString, rootPath)

public:
    // A call the presenter makes on the model by slot name, with the normalised type names of
    // its arguments.
    struct ModelCall
    {
        const char *slot;
        QList<QByteArray> argumentTypes;
    };
    // Every call by name the presenter makes, so that a test can hold them against the model.
    static QList<ModelCall> modelCalls();

    // The settings presenter and the model are borrowed; the model may live on another thread.
    LogsDataPresenter(SettingsPresenter *settingsPresenter, QObject *logsDataModel,
                      QObject *mathChannelsPresenter);
    ~LogsDataPresenter() override;

    double navigationLeftX() const { return m_navigationLeftX.value; }
    double navigationRightX() const { return m_navigationRightX.value; }
    double navigationWidthX() const { return m_navigationWidthX.value; }
    MonotonicDouble navigationLeftXStamped() const { return m_navigationLeftX; }

    LogXValue leftXBoundary() const { return m_leftXBoundary; }
    LogXValue rightXBoundary() const { return m_rightXBoundary; }
    QList<CursorInformation> cursorInformation() const { return m_cursorInformation; }
    ChannelIDToLogYValue cursorDeltas() const { return m_cursorDeltas; }
    // The section each displayed lap shows, by section index.
    QMap<int, LapIdentifier> sectionLaps() const { return m_sectionLaps; }

    // Plot data as the model last delivered it. Every result is an implicitly shared copy, so a
    // plot may keep it across the next delivery.
    QList<TorvakId> previewChannelIds() const { return m_previewBarsMap.keys(); }
    QMap<LapIdentifier, Bars> previewBars(TorvakId channel) const
    {
        return m_previewBarsMap.value(channel);
    }
    QList<TorvakId> lapsBarsChannelIds() const { return m_lapBarsChannelIdSet.values(); }
    Bars lapBarsForSection(TorvakId channel, int section) const;
    Bars lapBars(TorvakId channel, const LapIdentifier &lapId) const;
    QMap<LapIdentifier, Bars> normalFidelityBarsForChannel(TorvakId channel) const
    {
        return m_wholeLogNormalFidelityBars.value(channel);
    }
    QMap<LapIdentifier, Bars> fullFidelityBarsForChannel(TorvakId channel) const
    {
        return m_wholeLogFullFidelityBars.value(channel);
    }

    // The channel's value at the primary cursor for each displayed section, NaN where the
    // section's lap has none.
    QList<QVariant> cursorChannelValues(TorvakId channel) const;
    double cursorDeltaValue(TorvakId channel) const;

    Q_INVOKABLE QString formattedCursorChannelValue(TorvakId::Raw channelID,
                                                    LogsDataPresenter::LapType lapType) const;
    Q_INVOKABLE QString formattedCursorDeltaValue(TorvakId::Raw channelID) const;
    Q_INVOKABLE double cursorChannelValueForRef(int channelId) const;
    Q_INVOKABLE int getDecimalPlacesForChannelID(TorvakId::Raw channelID) const;
    Q_INVOKABLE bool isEnumChannel(TorvakId::Raw channelID) const;
    Q_INVOKABLE QString enumChannelValue(TorvakId::Raw channelID, int value) const;

    // The handlers of the two timers, public so that tests can drive them without waiting.
    void dataIntervalThrottleTick();
    void playbackTick();
    bool dataIntervalThrottleActive() const;
    bool playbackActive() const;
    // The monotonic clock of playback, in milliseconds; tests replace it.
    void setPlaybackClock(std::function<qint64()> clock);

    // Brings the window to the model's range and cursors without clamping or requesting data,
    // as a newly loaded log or a changed coordinate system does.
    void applyCoordinateSystem(LogXValue leftXBoundary, LogXValue rightXBoundary,
                               LogXValue visibleLeftX, LogXValue visibleRightX,
                               const QList<LogXValue> &cursorPositions);

    // ---- Sections, car paths, events and race analysis ----

    int trackMapShortListIndex() const { return m_trackMapShortListIndex; }
    LapMatrixDataSource *lapMatrixDataSource() const { return m_lapMatrixDataSource; }

    Q_INVOKABLE bool sectionIsBeingDisplayed(int sectionIndex) const;
    // The lap shown in the section; an empty path with lap index 0 when none is.
    Q_INVOKABLE LapIdentifier lapIdOfSection(int sectionIndex) const;
    Q_INVOKABLE void selectSection(int section);
    Q_INVOKABLE void selectNextSection();
    Q_INVOKABLE void selectPreviousSection();
    Q_INVOKABLE void refreshSelectedSection();

    // Per lap, the x of each car-path sample and the samples themselves, as last delivered.
    LapIDToCarPathTemporalCoordinates lapCarPathXValues() const { return m_lapCarPathXValues; }
    LapIDToCarPathSpatialCoordinates lapCarPathCoordinates() const
    {
        return m_lapCarPathCoordinates;
    }
    CarPathSpatialCoordinates referenceCarPath() const;
    // The samples of the section's lap inside the visible window, with the one at or just left
    // of its left edge; empty when the window is empty or lies outside the lap.
    CarPathWindow sectionCarPathInWindow(int section) const;
    // For sections 0, 1 and 2, the car's position at each cursor; one unknown (NaN) position
    // for a section not displayed or when no cursor is known.
    QList<QList<CarPathCoordinate>> sectionCarPositionsAtCursors() const;
    // The car's position at x on a path, interpolated between samples (the heading the short
    // way round); unknown (NaN) beyond the last sample, the first sample before the first.
    static CarPathCoordinate carPositionAtX(const CarPathTemporalCoordinates &xs,
                                            const CarPathSpatialCoordinates &points, LogXValue x);

    QList<EventPoint> sectionEventPoints(int section) const;
    QMap<TorvakId, ChannelProperties> sectionEventProperties(int section) const;

    // The milestones of one open log; empty for a path that is not open.
    RaceMilestoneList fileRaceMilestones(const QString &path) const;
    // Asks the model thread for the lap matrix's statistics; the answer comes back as
    // lapMatrixBarsReady with the same generation and requester. Nothing is asked for when
    // either list is empty.
    void requestLapMatrixBars(const QList<TorvakId> &channels, const QList<LapIdentifier> &lapIds,
                              int generation, quintptr requesterId);

    // Drag-race distance markers of the lap in the selected section.
    Q_INVOKABLE void generateDragRaceEventsAtCursor();
    Q_INVOKABLE void generateDragRaceEventsFromTriggerChannel();
    Q_INVOKABLE void clearDragRaceEventsFromSelectedSection();

public Q_SLOTS:
    // The user's pick of the track; a negative index picks the first candidate.
    bool set_trackMapShortListIndex(int index);
    void refreshAllPlotData();
    // Copies a track file into the user tracks folder and has the model look at the tracks
    // again. A file that cannot be copied, or whose name is already taken there, is reported.
    void importTrackFile(const QUrl &filename);
    void switchCircuitOrDragMode(LogsDataModel::CircuitOrDragMode circuitOrDragMode);
    void updateLapEventPoints(const LapIdentifier &lapId, const QList<EventPoint> &eventPoints,
                              const QMap<TorvakId, ChannelProperties> &eventProperties);

Q_SIGNALS:
    // One open log's milestones changed (an empty list for a log closed).
    void fileRaceMilestonesChanged(const QString &path);
    void trackMapShortListIndexChanged(int trackMapShortListIndex);
    void carPathCoordinatesChanged();
    void carPathTemporalCoordinateSystemChanged();
    void eventPointsChanged(int overlayID);
    void lapMatrixBarsReady(const QList<TorvakId> &channels, const QList<LapIdentifier> &lapIds,
                            const QList<QList<LapMatrixCellStats>> &stats, int generation,
                            quintptr requesterId);

private Q_SLOTS:
    void onReferenceLapChanged(const FileIdentifier &referenceFileID,
                               const LapIdentifier &referenceLapID);
    void onTrackMapInformationChanged(const TrackMapInformation &information);
    void onTrackMapShortlistRevised(const QList<TrackFileSummaryInformation> &trackMapShortList,
                                    int trackMapShortListIndex);
    void onCarPathCoordinatesChanged(const LapIDToCarPathTemporalCoordinates &xValues,
                                     const LapIDToCarPathSpatialCoordinates &coordinates);
    void onCarPathTemporalCoordinateSystemChanged(const LapIDToCarPathTemporalCoordinates &xValues);
    void onRaceMilestonesChanged(const QList<RaceMilestoneInformation> &raceMilestones);
    void onFileRaceMilestonesChanged(const FileIdentifier &fileId,
                                     const QList<RaceMilestoneInformation> &milestones);
    void onSectorGroupsChanged(const QList<SectorGroup> &sectorGroups);
    void onLapMatrixBarsReady(const QList<TorvakId> &channels, const QList<LapIdentifier> &lapIds,
                              const QList<QList<LapMatrixCellStats>> &stats, int generation,
                              quintptr requesterId);
    void onCircuitOrDragModeChanged(CircuitOrDragMode circuitOrDragMode);
    void onOpenLogsListed(const QList<LogFileSummary> &fileSummaries);
    void onFileOpenFailed(const QString &message);
    void onFileOpenWarning(const QString &message);
    // Takes the leading arguments of the model's coordinate-system signal.
    void warnOfMissingDistanceData(LogXValue leftXBoundary, LogXValue rightXBoundary,
                                   LogXValue visibleLeftX, LogXValue visibleRightX,
                                   const QList<LogXValue> &cursorPositions, double xAxisScaleFactor,
                                   const QString &xAxisTitle,
                                   SettingsPresenter::XAxisMode xAxisMode);
    void onMathChannelsRequireRecomputation();

public Q_SLOTS:
    bool set_navigationLeftX(double value);
    bool set_navigationRightX(double value);
    bool set_navigationWidthX(double value);
    bool update_if_newer_navigationLeftX(const MonotonicDouble &value);
    bool update_if_newer_navigationRightX(const MonotonicDouble &value);
    bool update_if_newer_navigationWidthX(const MonotonicDouble &value);

    // Cursors.
    void moveCursor(double newPosition);
    void moveCursorAbsolutePanOnExtremeties(double moveFraction);
    void moveCursorRelativePanOnExtremeties(double moveFraction);
    void moveCursorToPreviousDataPoint();
    void moveCursorToNextDataPoint();
    void moveCursorPixelLeft();
    void moveCursorPixelRight();
    void toggleDualCursorMode();
    void swapPrimaryAndSecondaryCursors();
    void moveSecondaryCursorToPrimary();

    // Visible window.
    void setVisibleWindowLeftAndRight(LogXValue leftX, LogXValue rightX);
    void setVisibleWindow(LogXValue centreX, LogXValue width);
    void setVisibleWindowCentre(LogXValue centreX);
    void panVisibleWindow(LogXValue distance);
    void panVisibleWindowRelative(double fractionOfVisible);
    void zoomVisibleWindow(double factor);
    void zoomVisibleWindowAboutDataX(double factor, double dataX);
    void reportXValuePerPixel(LogXValue xPerPixel);
    void reportPlotDataAreaWidth(double plotDataAreaWidthPx);

    // Files.
    void openFile(const QString &pathOrUrl);
    void closeFile();

Q_SIGNALS:
    void navigationLeftXChanged(double navigationLeftX);
    void navigationRightXChanged(double navigationRightX);
    void navigationWidthXChanged(double navigationWidthX);
    void cursorMeasurementsChanged();
    void normalFidelityBarsChanged(int overlayID);
    void fullFidelityBarsChanged(int overlayID);
    void previewBarsChanged();
    void visibleAreaChanged(double leftXValue, double RightXValue, double widthX);

public Q_SLOTS:
    void barsUpdated(const ChannelIDToLapIDBars &normalFidelityBars,
                     const ChannelIDToLapIDBars &fullFidelityBars, LogXValue leftXBoundary,
                     LogXValue rightXBoundary, const MonotonicDouble &leftX,
                     const MonotonicDouble &rightX, const QList<LogXValue> &cursorPositions);
    void updateLapsBars(const LapIdentifier &lapId, const ChannelIDToBars &normalFidelityBars,
                        const ChannelIDToBars &fullFidelityBars, LogXValue leftXBoundary,
                        LogXValue rightXBoundary, LogXValue leftX, LogXValue rightX,
                        const QList<LogXValue> &cursorPositions);
    void previewsUpdated(const ChannelIDToLapIDBars &previews);

private Q_SLOTS:
    void cursorMeasurementsUpdated(const QList<CursorInformation> &referenceCursorsInformation,
                                   const ChannelIDToLapIDToMultipleCursorsLogYValues &measurements);
    void onCoordinateSystemChanged(LogXValue leftXBoundary, LogXValue rightXBoundary,
                                   LogXValue visibleLeftX, LogXValue visibleRightX,
                                   const QList<LogXValue> &cursorPositions, double xAxisScaleFactor,
                                   const QString &xAxisTitle,
                                   SettingsPresenter::XAxisMode xAxisMode, LogXValue XOffset);
    void onLogLoaded(LogXValue leftXBoundary, LogXValue rightXBoundary, LogXValue visibleLeftX,
                     LogXValue visibleRightX, const QList<LogXValue> &cursorPositions,
                     LogXValue leftTimeBoundary, LogXValue rightTimeBoundary);
    void onFileSummariesChanged(const QList<LogFileSummary> &fileSummaries,
                                const LapIDToInt &selectedLapMarkers,
                                const QSet<LapIdentifier> &invisibleLaps);
    void onUnitsChanged(const QStringList &units);
    void onLoadingOrClosingChanged(bool loadingOrClosing);
    void onLoadingProgressChanged(float loadingProgress);
    void onNoDistanceDataChanged(bool noDistanceData);
    void onLogOpenChanged(bool logOpen);
    void onBusyChanged(bool busy);
    void onEnumChannelsChanged(const QSet<TorvakId> &enumChannels);
    void onEnumIntToTextChanged(const EnumIntToText &enumIntToText);
    void onChannelPropertiesChanged(const ChannelIdToProperties &channelProperties);

    // Channel lists of the open logs.
    void onAllIdsChanged(const QList<TorvakId> &ids);
    void onChannelsWithAvailableDataInSelectedLogChanged(const QList<TorvakId> &ids);
    void onChannelsWithAvailableDataInAtLeastOneLogChanged(const QList<TorvakId> &ids);
    void onUserIdsChanged(const QList<TorvakId> &ids);

private:
    // The channel list models and the log-file browser.
    void createChildModels();
    void connectFileBrowser();
    void connectChannelLists();
    void applyRootFolder(const QString &path, bool remember = true);
    void sortFileBrowser();

    // Queues a call by slot name on the model; reports a call the model did not take.
    template <typename... Args> bool callModel(const char *slot, Args... args);
    template <typename... Args>
    bool callModelWith(const char *slot, Qt::ConnectionType type, Args... args);
    void connectModel(const char *signal, const char *method,
                      Qt::ConnectionType type = Qt::QueuedConnection);
    void fetchUnits();

    bool setNavigationValue(MonotonicDouble &member, double value,
                            void (LogsDataPresenter::*notify)(double));
    bool updateIfNewer(MonotonicDouble &member, const MonotonicDouble &value,
                       void (LogsDataPresenter::*notify)(double));
    std::pair<LogXValue, LogXValue> clampVisibleWindow(LogXValue left, LogXValue right) const;
    void setNavigationWindow(LogXValue left, LogXValue right);
    void applyVisibleWindow(LogXValue left, LogXValue right);
    void sendDataIntervalRequest();
    void onPlayingLogChanged(bool playing);
    void applyStampedWindow(const MonotonicDouble &leftX, const MonotonicDouble &rightX);
    bool answersAnEarlierWindow(LogXValue leftX, LogXValue rightX);
    void forgetLapsOfClosedLogs();
    void applyCursorList(const QList<LogXValue> &cursorPositions);

    LogXValue m_rightXBoundary = qQNaN();
    LogXValue m_leftXBoundary = qQNaN();
    MonotonicDouble m_navigationLeftX{0.0};
    MonotonicDouble m_navigationRightX{0.0};
    MonotonicDouble m_navigationWidthX{0.0};
    QObject *m_logsDataModel = nullptr;
    ChannelIDToLapIDToMultipleCursorsLogYValues m_cursorMeasurements;
    // The primary cursor's last move that the model has not measured yet (NaN when none): the
    // cursor lists that bars carry until then were taken before the move.
    LogXValue m_unansweredCursorMove = qQNaN();
    QList<CursorInformation> m_cursorInformation;
    ChannelIDToLogYValue m_cursorDeltas;
    QMap<int, LapIdentifier> m_sectionLaps;
    ChannelIDToLapIDBars m_wholeLogNormalFidelityBars;
    ChannelIDToLapIDBars m_wholeLogFullFidelityBars;
    ChannelIDToLapIDBars m_previewBarsMap;
    QMap<LapIdentifier, ChannelIDToBars> m_normalFidelityLapBars;
    QMap<LapIdentifier, ChannelIDToBars> m_fullFidelityLapBars;
    QSet<TorvakId> m_lapBarsChannelIdSet;
    QTimer *m_playbackTimer = nullptr;
    qint64 m_lastPlaybackTickMs = 0;
    QElapsedTimer m_monotonic;
    std::function<qint64()> m_playbackClock;
    double m_smallestXPerPixel = qQNaN();
    double m_largestPlotWidthPx = 0;
    int m_lastLinePlotBarsQuantity = 0;
    QTimer *m_dataIntervalThrottle = nullptr;
    LogXValue m_pendingWindowLeft = qQNaN();
    LogXValue m_pendingWindowRight = qQNaN();
    bool m_pendingDataInterval = false;
    // The windows sent since the model last answered the latest one, oldest first. A lap's
    // bars carry the window they were made for without a time stamp; one of these tells an
    // answer the user has already moved on from.
    QList<std::pair<LogXValue, LogXValue>> m_unansweredWindows;
    SettingsPresenter *m_settingsPresenter = nullptr;

    void makeResultConnections();
    LapIdentifier lapOfSelectedSection() const;
    void sendDragRaceCall(const char *slot);

    LapIDToCarPathTemporalCoordinates m_lapCarPathXValues;
    LapIDToCarPathSpatialCoordinates m_lapCarPathCoordinates;
    QMap<LapIdentifier, QList<EventPoint>> m_lapEventPoints;
    QMap<LapIdentifier, QMap<TorvakId, ChannelProperties>> m_lapEventProperties;
    QHash<QString, RaceMilestoneList> m_fileMilestones;
    // The paths of the open logs as the last file summaries listed them.
    QSet<QString> m_listedPaths;
    QString m_lastAnnouncedTrackName;
    bool m_distanceWarningShown = false;
    int m_trackMapShortListIndex = 0;
    LapMatrixDataSource *m_lapMatrixDataSource = nullptr;
    // The log-file browser under its sorting proxy; both children of the presenter.
    FileSystemModel *m_fileBrowser = nullptr;
    FileSystemModelFilter *m_sortedFileBrowser = nullptr;
};

// Makes LogsDataPresenter known to QML (module Torvak 1.0) as a type QML cannot create, so
// that views can name its LapType values.
void registerLogsDataPresenter();
