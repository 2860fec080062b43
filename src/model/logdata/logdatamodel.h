#pragma once

#include "channels/channelproperties.h"
#include "channels/torvakid.h"
#include "laps/sectorgroup.h"
#include "logdata/carpathcoordinate.h"
#include "logdata/cursormeasurements.h"
#include "logdata/dragraceevents.h"
#include "logdata/eventloader.h"
#include "logdata/logbar.h"
#include "logdata/logfilesummary.h"
#include "logdata/logxvalue.h"
#include "logdata/mathchannelevaluator.h"
#include "logdata/racemilestoneinformation.h"
#include "logdata/simpleresult.h"
#include "logdata/timetodistanceconverter.h"
#include "logdata/xaxisbars.h"
#include "logfile/logfile.h"
#include "qtutil/property.h"
#include "settings/settingspresenter.h"
#include "tracks/trackfile.h"
#include "tracks/tracklibrary.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <tuple>

class AggManager;
class CarPathCoordinateManager;
class DisplayValueStreamer;
class FullFidelityBarsLoader;
class LVChannelManager;
class LogFileOpenerCloser;
struct LogDataShare;
class LogMessageSweepInspector;
class MathChannels;
class ProgressBarAggregator;
class RaceMilestoneGenerator;

using ChannelPropertiesMap = QMap<TorvakId, ChannelProperties>;
using TrackFileSummaryList = QList<TrackFileSummaryInformation>;

// The model of one open log, or of one lap of a log overlaid on the reference lap, on the model
// worker thread. It opens its own copy of the file when its owner emits openLogFile: the open,
// the one sweep of the log through the model's consumers and the work that follows all run
// inside that emission. From then on it answers requests for a data interval with bars on a
// time or distance axis, with the log's offsets applied once, and it moves a lap along the
// axis so that it lines up with the reference lap. It takes the track of the library nearest
// its car path (the default one among those close by), whose lines give the laps and sectors.
// Every result leaves as a signal.
//
// Its owner calls its slots and plain functions directly on the model thread; nothing is
// locked. Bar lists, once handed out, are never written again.
class LogDataModel : public QObject
{
    Q_OBJECT
    TV_PROPERTY(SharedLogFile, logFile)
    TV_READONLY_PROPERTY(float, loadingProgress)
    TV_READONLY_PROPERTY(QString, openFileName)
    TV_READONLY_PROPERTY(QString, openPathAndFileName)
    TV_READONLY_PROPERTY(bool, busy)
    TV_READONLY_PROPERTY(bool, noDistanceData)
    TV_READONLY_PROPERTY(LogXValue, endOfLogTime)
    TV_READONLY_PROPERTY(LogXValue, endOfLogDistance)
    TV_READONLY_PROPERTY(LogXValue, endOfLogX)
    TV_READONLY_PROPERTY(LogFileSummary, logFileSummary)
    TV_PROPERTY(int, linePlotBarsQuantity)
    TV_PROPERTY(SettingsPresenter::XAxisMode, xAxisMode)
    TV_PROPERTY(TorvakId::Raw, speedChannelId)
    TV_PROPERTY(TorvakId::Raw, dragEventTriggerChannelId)
    TV_PROPERTY(TrackMapInformation, trackMapInformation)
    TV_READONLY_PROPERTY(TorvakId::Raw, gpsLongitudeChannel)
    TV_READONLY_PROPERTY(TorvakId::Raw, gpsLatitudeChannel)
    TV_READONLY_PROPERTY(TorvakId::Raw, gpsAltitudeChannel)
    TV_READONLY_PROPERTY(TorvakId::Raw, gpsHeadingChannel)
    TV_PROPERTY(QList<TorvakId>, normalFidelityIds)
    TV_PROPERTY(QList<TorvakId>, fullFidelityIds)

    // Fixed at construction; bars and the chosen track are announced by barsChanged and the
    // track's own signal, so these notify signals are never emitted.
    Q_PROPERTY(MathChannelEvaluator *mathChannelsModel READ mathChannelsModel NOTIFY
                   mathChannelsModelChanged)
    Q_PROPERTY(ChannelIDToSharedBars normalFidelityBars READ normalFidelityBars NOTIFY
                   normalFidelityBarsChanged)
    Q_PROPERTY(
        ChannelIDToSharedBars fullFidelityBars READ fullFidelityBars NOTIFY fullFidelityBarsChanged)
    Q_PROPERTY(ChannelIDToSharedBars previewBars READ previewBars NOTIFY previewBarsChanged)
    Q_PROPERTY(
        int trackMapShortListIndex READ trackMapShortListIndex NOTIFY trackMapShortListIndexChanged)

public:
    static constexpr int defaultBarQuantity = 1000;
    // The GPS channels taken when the log has no channel of any of the four GPS names.
    static constexpr TorvakId::Raw defaultGpsLongitudeChannel = 8101;
    static constexpr TorvakId::Raw defaultGpsLatitudeChannel = 8100;
    static constexpr TorvakId::Raw defaultGpsAltitudeChannel = 8103;
    static constexpr TorvakId::Raw defaultGpsHeadingChannel = 8102;
    // The GPS speed (km/h) when the log has no channel named "GPS Speed".
    static constexpr TorvakId::Raw defaultGpsSpeedChannel = 0x0100078C;

    LogDataModel(QObject *parent, LVChannelManager *channelManager,
                 MathChannelEvaluator *mathChannelsModel);
    ~LogDataModel() override;

    MathChannelEvaluator *mathChannelsModel() const { return m_mathChannelsModel; }
    ChannelIDToSharedBars normalFidelityBars() const { return m_normalFidelityBars; }
    ChannelIDToSharedBars fullFidelityBars() const { return m_fullFidelityBars; }
    ChannelIDToSharedBars previewBars() const { return m_previewBars; }
    int trackMapShortListIndex() const { return m_trackMapShortListIndex; }
    // Every track of the track library, as last read.
    TrackFileSummaryList availableTracks() const { return m_availableTracks; }
    // The tracks near the car path, of which trackMapShortListIndex is the chosen one.
    TrackFileSummaryList trackMapShortList() const { return m_trackMapShortList; }
    // The track file the user picked for this log, empty while the choice is the library's.
    // A new short list keeps it chosen while it is near the car path; another model of the
    // same log takes it on with preferPickedTrack before its open.
    QString pickedTrackFilePath() const { return m_pickedTrackFilePath; }
    void preferPickedTrack(const QString &filePath) { m_pickedTrackFilePath = filePath; }

    // X axis. Conversions take and give values without offsets, by the mode in effect; NaN
    // without a usable mode, and NaN for distances while the log has no distance table.
    LogXValue timeToX(double time) const;
    double xToTime(LogXValue x) const;
    double xToDistance(LogXValue x) const;
    LogXValue distanceToX(double distance) const;
    LogXValue timeToXWithOffset(double time) const { return timeToX(time) + m_xOffset; }
    double distanceAtTime(double time) const;
    int effectiveXAxisMode() const { return m_effectiveXAxisMode; }
    double xAxisScaleFactor() const;
    QString xAxisTitle() const;
    LogXValue visibleLeftX() const { return m_visibleLeftX; }
    LogXValue visibleRightX() const { return m_visibleRightX; }
    LogXValue leftXBoundary() const { return m_leftXBoundary; }
    LogXValue rightXBoundary() const { return m_rightXBoundary; }
    LogXValue leftTimeBoundary() const { return m_leftTimeBoundary; }
    LogXValue rightTimeBoundary() const { return m_rightTimeBoundary; }
    double timeOffsetUS() const { return m_timeOffsetUS; }
    double distanceOffsetM() const { return m_distanceOffsetM; }
    double xOffset() const { return m_xOffset; }
    int selectedLapIndex() const { return m_selectedLapIndex; }
    // Where the selected lap starts, in displayed units (seconds or metres); 0 when no lap is
    // selected.
    double selectedLapStartX() const;

    // A lap to move into place (lapIndex, start at x in displayed units) once the log is open.
    void setLapAndOffset(int lapIndex, double x);
    // Moves the log so that lap lapIndex starts at x (displayed units). An index outside the
    // summary's laps, or an x that is not finite, changes nothing.
    void setLapXOffset(int lapIndex, double x);

    // Rebuilds the laps of the summary from the current milestones and announces the summary.
    void regenerateFileSummary();
    RaceMilestoneList raceMilestones() const;

    // Every sample of a full-fidelity channel in [from, to] (log time, no offset), led by the
    // last one at or before from; empty for a channel that is not loaded at full fidelity.
    Bars channelValuesInRange(TorvakId id, double from, double to) const;

    // Bars of the visible interval: every map, then barsChanged. The preview is left alone.
    void recomputeAllBars();
    void rebuildNormalFidelityBars();
    void rebuildFullFidelityBars();
    void rebuildPreviewBars();
    void rebuildVarianceBars();
    void rebuildVariancePreviewBars();
    void refreshUserChannelValues();
    // Zero offsets, an empty summary and empty bar maps, for a change of the log.
    void clearBarsAndOffsets();

    // The components, for the owner and for tests.
    LogFileOpenerCloser *logFileOpenerCloser() const { return m_logFileOpenerCloser; }
    FullFidelityBarsLoader *fullFidelityBarsLoader() const { return m_fullFidelityBarsLoader; }
    AggManager *aggManager() const { return m_aggManager; }
    CarPathCoordinateManager *carPathCoordinateManager() const
    {
        return m_carPathCoordinateManager;
    }
    RaceMilestoneGenerator *raceMilestoneGenerator() const { return m_raceMilestoneGenerator; }
    MathChannels *mathChannels() const { return m_mathChannels; }
    const TimeToDistanceConverter &timeToDistanceConverter() const
    {
        return m_timeToDistanceConverter;
    }
    const EventLoader &eventLoader() const { return m_eventLoader; }
    const DragRaceEventGenerator &dragRaceEventGenerator() const
    {
        return m_dragRaceEventGenerator;
    }
    // The measurements at the two cursors, primary first, as the last query left them.
    const QList<CursorInformation> &cursors() const { return m_cursors; }
    // Queries every cursor again, in order; refreshCursorsAndMark also sets each record's
    // positionChanged to `moved`.
    void refreshCursors();
    void refreshCursorsAndMark(bool moved);
    // Once the owner has passed the records on: no record is flagged as moved any more.
    void clearCursorUpdateFlags();

    // Rebuilds the variance from the stored inputs; without a channel or a reference the last
    // variance stays.
    void recomputeTimeVariance();
    // (reference distance, seconds behind the reference) over the stretch both tables cover,
    // restarting from 0 at each lap start of this log after its first lap.
    QList<DistanceTimePair> buildTimeVariance(const QList<DistanceTimePair> &reference,
                                              const QList<DistanceTimePair> &own) const;
    // The variance at an X position (offsets included) in seconds; NaN where there is none.
    double varianceAt(LogXValue x) const;
    // The index of the lap at a distance without offset; -1 when no lap holds it.
    int lapIndexAtDistance(double distance) const;
    TorvakId varianceChannelID() const { return m_varianceChannelID; }
    QList<DistanceTimePair> referenceDistanceToTime() const { return m_referenceDistanceToTime; }
    QList<int> varianceResetIndicies() const { return m_varianceResetIndicies; }
    QList<DistanceTimePair> timeVariance() const { return m_timeVariance; }

    // The consumers of the one sweep of every log this model opens, in the order they are
    // called.
    QList<LogMessageSweepInspector *> sweepInspectors();
    // What this model shares with the other models of its file (null: nothing). A model
    // opening a log another model of the share has swept takes that sweep's distances, events
    // and full-fidelity samples where its channels are the same, and every model takes the
    // pyramids of logged channels another has built.
    void setLogDataShare(std::shared_ptr<LogDataShare> share);
    // The channels the plots are expected to ask for once the next log has opened: their
    // pyramids are built on another thread while the open computes the math channels, so that
    // the plots' first bars follow the laps at once.
    void setAggsToPrepare(const QList<TorvakId> &ids) { m_aggsToPrepare = ids; }

    // The car path as last published, and the centre of the last swept path: where the track
    // choice looks for tracks.
    CarPathSpatialCoordinates carPathSpatialCoordinates() const;
    CarPathTemporalCoordinates carPathTemporalCoordinates() const;
    CarPathCentre carPathCentre() const;

Q_SIGNALS:
    void mathChannelsModelChanged(MathChannelEvaluator *mathChannelsModel);
    void normalFidelityBarsChanged(const ChannelIDToSharedBars &normalFidelityBars);
    void fullFidelityBarsChanged(const ChannelIDToSharedBars &fullFidelityBars);
    void previewBarsChanged(const ChannelIDToSharedBars &previewBars);
    void trackMapShortListIndexChanged(int trackMapShortListIndex);

    // Requests of the owner: open a file, close it.
    void openLogFile(const QString &filename);
    // Open a log that another model of the same file holds open: this model shares its
    // conversion and mapping and runs only its own sweep and the work after it.
    void openSharedLogFile(const SharedLogFile &logFile);
    void closeLogFile();
    void fileOpenFractionChanged(float fraction);
    void aggsFractionChanged(float fraction);
    void fileOpenFailed(const QString &message);
    // The log opened, but not all of it (the message says how much was kept), or without the
    // speed channel, its distances coming from its GPS speed instead (the message says which).
    void fileOpenWarning(const QString &message);
    void rawLogFileDataReady(LogXValue leftXBoundary, LogXValue rightXBoundary,
                             LogXValue offsetTime, LogXValue offsetDistance);
    void
    trackMapSelectionShortlistRevised(const QList<TrackFileSummaryInformation> &trackMapShortList,
                                      int trackMapShortListIndex);
    void coordinateSystemChanged(LogXValue leftXBoundary, LogXValue rightXBoundary,
                                 LogXValue visibleLeftX, LogXValue visibleRightX,
                                 const QList<LogXValue> &cursorPositions, double xAxisScaleFactor,
                                 const QString &xAxisTitle, SettingsPresenter::XAxisMode xAxisMode,
                                 LogXValue XOffset, LogXValue lapXOffset);
    void raceMilestonesChanged(const RaceMilestoneList &raceMilestones);
    void sectorGroupsChanged(const SectorGroupList &sectorGroups);
    void eventPointsChanged(const QList<EventPoint> &eventPoints,
                            const ChannelPropertiesMap &eventProperties);
    void barsChanged(const ChannelIDToSharedBars &normalFidelityBars,
                     const ChannelIDToSharedBars &fullFidelityBars, LogXValue leftXBoundary,
                     LogXValue rightXBoundary, LogXValue leftX, LogXValue rightX,
                     const QList<LogXValue> &cursorPositions);

public Q_SLOTS:
    void selectDataInterval(LogXValue startX, LogXValue endX, uint barQty);
    void selectDataInterval(LogXValue startX, LogXValue endX);
    void selectDataInterval(const std::tuple<LogXValue, LogXValue> &dataInterval);
    void establishConnectionsWithNewLogFile(const SharedLogFile &logFile);
    void tasksOnNewlyOpenedLogFile();
    // The sector groups as they are, announced whether or not they changed: for an owner that
    // shows a model it did not watch while it opened.
    void sendInauguralFileInformation();
    void updateNormalFidelityChannels();
    void channelsRefreshedFromFile();
    void initialiseXAxisMode(int xAxisMode);
    void switchXAxisMode(SettingsPresenter::XAxisMode xAxisMode);
    void switchSpeedChannel(TorvakId::Raw speedChannelId);
    void switchDragEventTriggerChannel(TorvakId::Raw dragEventTriggerChannelId);
    QList<LogXValue> cursorPositions() const;
    void setNewCursorPosition(int cursorIndex, LogXValue cursorPosition);
    void swapCursorWithPrimary(int cursorIndex);
    void doFileQueryOfMeasurementsAtCursor(int cursorIndex);
    // Time variance against a reference lap. The variance channel of this lap (0: none) and the
    // reference lap's table in its offset coordinates; rebuilds the variance and its bars, then
    // barsChanged. The reset indices are kept for the variance channel; the variance restarts
    // at this log's own lap starts.
    void setVarianceInputs(TorvakId varianceChannelID,
                           const QList<DistanceTimePair> &referenceDistanceToTime,
                           const QList<int> &varianceResetIndicies);
    // The table of this log in the lap's offset coordinates (distance and time with the
    // offsets, in ascending distance) with the indices of its entries where the lap changes.
    OffsetTimeDistanceData getOffsetTimeDistanceData() const;
    void mathChannelsRequireRecomputation();
    // Drag-race distance markers, each change announced with eventPointsChanged. From the
    // primary cursor; from the trigger channel's first rise, the selected lap then moved so that
    // the trigger lies at X = 0 (the new lap offset is returned, in displayed units; NaN, with
    // nothing changed, without a rise, a selected lap or a usable axis); removed unless the log
    // recorded them; removed all.
    void generateDragRaceEventsAtCursor();
    LogXValue generateDragRaceEventsFromTriggerChannel();
    void clearNonLogFileDragEvents();
    void clearDragRaceEvents();
    QList<TorvakId> channelsWithLogMessages() const;
    // The user's choice among the tracks near the car path; an index outside the short list
    // chooses no track.
    void pickFinalTrackMapFromTrackMapShortList(int shortListIndex);
    // The four GPS channels by the names the channel manager gives them: among the channels
    // the open log holds records of, or, before a log is open, among all it knows. All four
    // defaults when any name is missing, never a partial set.
    void retrieveGPSChannelsFromChannelManager();
    // Reads the track library again (after a track was added, say) and chooses the track anew.
    void refreshAvailableTracks();

private:
    QList<LogMessageSweepInspector *>
    takeSharedSweep(const SharedLogFile &log, const QList<LogMessageSweepInspector *> &inspectors);
    void keepSweep(const SharedLogFile &log, const QList<LogMessageSweepInspector *> &swept);
    bool logIsOpen() const;
    bool isUserChannel(TorvakId::Raw id) const;
    // The channels the open log holds records of; none before a log is open.
    std::optional<QSet<TorvakId>> loggedChannels() const;
    // The channel the distance table integrates for the speed channel `chosen`: `chosen`
    // itself, unless the open log holds no record of it and has a GPS speed channel.
    TorvakId::Raw distanceSpeedChannel(TorvakId::Raw chosen) const;
    // Builds the distance table from the log over distanceSpeedChannel, saying so when that is
    // not the chosen channel.
    void sweepDistances(TorvakId::Raw chosen);
    XAxisPlacement placement() const;
    // The bar list of one channel from `built`, on the X axis with the offset.
    SharedBars placeOnXAxis(const SharedBars &built) const;
    // The lists of `built` (log time, no offset) of `channels`, on the X axis with the offset.
    ChannelIDToSharedBars placeAgain(const ChannelIDToSharedBars &built,
                                     const QList<TorvakId> &channels) const;
    void emitBarsChanged();
    void emitCoordinateSystemChanged();
    void emitEventPoints();
    void setEndOfLogValues();
    void updateBusy();
    void closeHandler();
    void updateFullFidelityLoaderIds();
    // Offsets to the milestones, which place their X values with them.
    void passOffsetsToMilestones();
    // A new car path: what the distance axis is now, and the path for the milestones.
    void carPathUpdated(const CarPathTemporalCoordinates &carPathTemporalCoordinates,
                        const CarPathSpatialCoordinates &carPathSpatialCoordinates,
                        const CarPathTemporalCoordinates &carPathTimeValues,
                        const CarPathTemporalCoordinates &carPathDistanceValues,
                        LogXValue timeOffsetUS, LogXValue distanceOffsetM, LogXValue offsetX);
    // Cursor cursorIndex's deltas against the primary cursor, rebuilt.
    void updateCursorDeltas(int cursorIndex);
    // The tracks near the centre of the car path become the short list, the default or the
    // nearest of them the choice; then the choice is read.
    void selectCorrectRaceTrack();
    // Reads the chosen track's file into trackMapInformation and announces it, changed or not.
    void applyTrackMapShortListIndex();

    MathChannelEvaluator *m_mathChannelsModel;
    ChannelIDToSharedBars m_normalFidelityBars;
    ChannelIDToSharedBars m_fullFidelityBars;
    ChannelIDToSharedBars m_previewBars;
    // The lists of the last rebuild of each map that had what it needs, in log time without
    // offsets: a rebuild that lacks its bar count or interval shows them again.
    ChannelIDToSharedBars m_lastNormalFidelityBars;
    ChannelIDToSharedBars m_lastFullFidelityBars;
    ChannelIDToSharedBars m_lastPreviewBars;
    int m_trackMapShortListIndex = 0;
    TrackFileSummaryList m_availableTracks;
    TrackFileSummaryList m_trackMapShortList;
    QString m_pickedTrackFilePath;

    MathChannels *m_mathChannels = nullptr;
    LogFileOpenerCloser *m_logFileOpenerCloser = nullptr;
    ProgressBarAggregator *m_progressBarAggregator = nullptr;
    FullFidelityBarsLoader *m_fullFidelityBarsLoader = nullptr;
    TimeToDistanceConverter m_timeToDistanceConverter;
    LVChannelManager *m_channelManager;
    AggManager *m_aggManager = nullptr;
    CarPathCoordinateManager *m_carPathCoordinateManager = nullptr;
    RaceMilestoneGenerator *m_raceMilestoneGenerator = nullptr;
    DisplayValueStreamer *m_displayValueStreamer = nullptr;
    EventLoader m_eventLoader;
    std::shared_ptr<LogDataShare> m_share;
    QList<TorvakId> m_aggsToPrepare;
    DragRaceEventGenerator m_dragRaceEventGenerator;
    // The time variance against the reference lap: its channel, the reference table, the
    // reference's lap changes and the variance (the distance with the distance offset, the
    // variance in seconds).
    TorvakId m_varianceChannelID;
    QList<DistanceTimePair> m_referenceDistanceToTime;
    QList<int> m_varianceResetIndicies;
    QList<DistanceTimePair> m_timeVariance;
    QList<CursorInformation> m_cursors;
    // Full-resolution samples of the speed and the drag-race trigger channel when these are
    // math channels.
    QList<SimpleResult> m_speedValues;
    QList<SimpleResult> m_triggerValues;
    LogXValue m_visibleLeftX = qQNaN();
    LogXValue m_visibleRightX = qQNaN();
    LogXValue m_leftXBoundary = qQNaN();
    LogXValue m_rightXBoundary = qQNaN();
    LogXValue m_leftTimeBoundary = qQNaN();
    LogXValue m_rightTimeBoundary = qQNaN();
    double m_timeOffsetUS = 0;
    double m_distanceOffsetM = 0;
    double m_xOffset = 0;
    int m_selectedLapIndex = -1;
    int m_pendingLapIndex = -1;
    double m_pendingLapX = qQNaN();
    int m_effectiveXAxisMode = SettingsPresenter::Time;
    static constexpr std::array<double, 2> xAxisScaleFactors{1000000.0, 1.0};
};
