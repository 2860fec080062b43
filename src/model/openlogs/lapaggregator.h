#pragma once

#include "laps/aggregator/loglapaggregator.h"

#include <QObject>

#include <functional>
#include <memory>

class LVChannelManager;
class MathChannelEvaluator;

// What the open-logs model needs of the lap aggregator of one open log: its calls, what it
// reports and what can be read from it. The application's implementation wraps a
// LogLapAggregator; tests put scripted aggregators in its place through the model's factory.
class LapAggregator : public QObject
{
    Q_OBJECT

public:
    // What a new aggregator starts from.
    struct Settings
    {
        QString path;
        LVChannelManager *channelManager = nullptr;
        MathChannelEvaluator *mathChannels = nullptr;
        SettingsPresenter::XAxisMode xAxisMode = SettingsPresenter::Time;
        TorvakId::Raw speedChannelId = 0;
        TorvakId::Raw dragEventTriggerChannelId = 0;
        LogXValue startX = qQNaN();
        LogXValue endX = qQNaN();
        // The channels the plots draw: the open builds their pyramids alongside its own work.
        QList<TorvakId> normalFidelityIds;
    };

    using QObject::QObject;

    // Opens the log synchronously; fileOpenFailed tells of a failure.
    virtual void openFile() = 0;
    virtual LogFileSummary logFileSummary() const = 0;
    virtual bool busy() const = 0;
    virtual bool noDistanceData() const = 0;
    // The whole log's race milestones as last taken.
    virtual RaceMilestoneList raceMilestones() const = 0;

    virtual bool set_normalFidelityIds(const QList<TorvakId> &ids) = 0;
    virtual bool set_fullFidelityIds(const QList<TorvakId> &ids) = 0;
    virtual bool set_xAxisMode(SettingsPresenter::XAxisMode mode) = 0;
    virtual bool set_dragEventTriggerChannelId(TorvakId::Raw id) = 0;
    virtual bool set_linePlotBarsQuantity(int quantity) = 0;
    virtual bool set_speedChannelId(TorvakId::Raw id) = 0;

    virtual void selectDataInterval(LogXValue startX, LogXValue endX, uint barQty) = 0;
    virtual void setNewCursorPosition(int cursorIndex, LogXValue cursorPosition) = 0;
    virtual void swapCursorWithPrimary(int cursorIndex) = 0;
    virtual void initialiseXAxisMode(int xAxisMode) = 0;
    virtual void switchXAxisMode(SettingsPresenter::XAxisMode xAxisMode) = 0;
    virtual void switchSpeedChannel(TorvakId::Raw speedChannelId) = 0;
    virtual void switchDragEventTriggerChannel(TorvakId::Raw id) = 0;
    virtual void pickFinalTrackMapFromTrackMapShortList(int shortListIndex) = 0;
    virtual void channelsRefreshedFromFile() = 0;
    virtual void informMathChannelsRequireRecomputation() = 0;
    virtual void refreshAvailableTracks() = 0;
    virtual void updateReferenceDistanceToTime(const QList<DistanceTimePair> &table,
                                               const QList<int> &resetIndicies) = 0;
    virtual void updateLapConfiguration(const LapOffsetList &laps, int referenceLapIndex,
                                        const LapIDToInt &selectedLapMarkers) = 0;
    virtual void generateDragRaceEventsAtCursor(const LapIdentifier &lapId) = 0;
    virtual LogXValue generateDragRaceEventsFromTriggerChannel(const LapIdentifier &lapId) = 0;
    virtual void clearDragRaceEventsFromSelectedSection(const LapIdentifier &lapId) = 0;

    virtual QSet<LapIdentifier> lapIdentifiers() const = 0;
    virtual QList<TorvakId> channelsWithLogMessages(const LapIdentifier &lapId) const = 0;
    virtual Bars channelValuesInRange(TorvakId channel, double from, double to) const = 0;
    // A full-fidelity channel's samples over the whole log, shared, with the log's time offset.
    virtual LogLapAggregator::ChannelSamples channelSamples(TorvakId channel) const = 0;
    // Least left and greatest right X boundary of the lap entries; NaN when none has one.
    virtual double minimumLeftXBoundary() const = 0;
    virtual double maximumRightXBoundary() const = 0;
    virtual double leftTimeBoundary() const = 0;
    virtual double rightTimeBoundary() const = 0;

Q_SIGNALS:
    void fileOpenFractionChanged(float fraction);
    void aggsFractionChanged(float fraction);
    void eventPointsChanged(const LapIdentifier &lapId, const QList<EventPoint> &eventPoints,
                            const EventPropertiesMap &eventProperties);
    void fileOpenFailed(const QString &message);
    void fileOpenWarning(const QString &message);
    void logFileSummaryChanged(const LogFileSummary &logFileSummary);
    void lapsBarsChanged(const LapIdentifier &lapId,
                         const ChannelIDToSharedBars &normalFidelityBars,
                         const ChannelIDToSharedBars &fullFidelityBars, LogXValue leftXBoundary,
                         LogXValue rightXBoundary, LogXValue leftX, LogXValue rightX,
                         const QList<LogXValue> &cursorPositions);
    void previewsUpdated(const ChannelIDToMultipleSharedBars &previews);
    void cursorMeasurementsUpdate(
        const QList<CursorInformation> &referenceCursorsInformation,
        const ChannelIDToMultipleLapLogMultipleCursorYValues &allCursorMeasurements);
    void coordinateSystemChanged(LogXValue leftXBoundary, LogXValue rightXBoundary,
                                 LogXValue visibleLeftX, LogXValue visibleRightX,
                                 const QList<LogXValue> &cursorPositions, double xAxisScaleFactor,
                                 const QString &xAxisTitle, SettingsPresenter::XAxisMode xAxisMode,
                                 LogXValue XOffset);
    void carPathCoordinatesChanged(const LapIndexToCarPathTemporalCoordinates &temporal,
                                   const LapIndexToCarPathSpatialCoordinates &spatial);
    void
    carPathTemporalCoordinateSystemChanged(const LapIndexToCarPathTemporalCoordinates &temporal);
    void logLoaded(LogXValue leftXBoundary, LogXValue rightXBoundary, LogXValue leftTimeBoundary,
                   LogXValue rightTimeBoundary);
    void lapRemoved(const LapIdentifier &lapID);
    void trackMapInformationChanged(const TrackMapInformation &information);
    void trackMapSelectionShortlistRevised(const TrackFileSummaryList &trackMapShortList,
                                           int trackMapShortListIndex);
    void sectorGroupsChanged(const SectorGroupList &sectorGroups);
    // The reference lap's milestones, while the log holds the reference lap.
    void raceMilestonesChanged(const RaceMilestoneList &raceMilestones);
    // The whole log's milestones, whenever they change, whichever lap is the reference.
    void fileRaceMilestonesChanged(const RaceMilestoneList &raceMilestones);
    void referenceDistanceToTimeChanged(const QList<DistanceTimePair> &referenceDistanceToTime,
                                        const QList<int> &referenceVarianceResetIndicies);
    void busyChanged(bool busy);
    void noDistanceDataChanged(bool noDistanceData);
};

// Makes the aggregator of one log, with the open-logs model as its parent.
using LapAggregatorFactory =
    std::function<LapAggregator *(QObject *parent, const LapAggregator::Settings &settings)>;

// The application's aggregators: each a LogLapAggregator behind the interface.
LapAggregator *makeLogLapAggregator(QObject *parent, const LapAggregator::Settings &settings);
