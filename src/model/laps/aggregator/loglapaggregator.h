#pragma once

#include "channels/channelproperties.h"
#include "channels/torvakid.h"
#include "laps/sectorgroup.h"
#include "logdata/carpathcoordinate.h"
#include "logdata/cursormeasurements.h"
#include "logdata/eventloader.h"
#include "logdata/logbar.h"
#include "logdata/logdatamodel.h"
#include "logdata/logfilesummary.h"
#include "logdata/logxvalue.h"
#include "logdata/racemilestoneinformation.h"
#include "logdata/timetodistanceconverter.h"
#include "qtutil/property.h"
#include "settings/settingspresenter.h"
#include "tracks/trackfile.h"
#include "tracks/tracklibrary.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class LVChannelManager;
class MathChannelEvaluator;
struct LogDataShare;

// Per channel, per entry of an aggregator (-1 the base entry, otherwise the lap index), that
// entry's bar list.
using ChannelIDToMultipleSharedBars = QMap<TorvakId, QMap<int, SharedBars>>;
// Per entry, its car path's x values.
using LapIndexToCarPathTemporalCoordinates = QMap<int, CarPathTemporalCoordinates>;
// Per entry, its car path's positions.
using LapIndexToCarPathSpatialCoordinates = QMap<int, CarPathSpatialCoordinates>;
// Per channel, per entry, the channel's value at each cursor, by cursor index; NaN where the
// entry has no value at that cursor.
using ChannelIDToMultipleLapLogMultipleCursorYValues = QMap<TorvakId, QMap<int, QList<double>>>;
// The laps to overlay of one file: lap index and where its start goes on the X axis, in the
// summary's unit (seconds in time mode, metres in distance mode).
using LapOffsetList = QList<std::pair<int, double>>;
using EventPropertiesMap = QMap<TorvakId, ChannelProperties>;

// Registers the aggregator's signal argument types under their own names. Safe to call more
// than once.
void registerLapAggregatorMetaTypes();

// The file-level object of one open log, on the model worker thread. It owns the data models
// of the file: a base entry (key -1) that shows no lap, and one entry per lap overlaid on the
// reference lap, keyed by the lap's index in the file's summary, each a model of the whole file
// placed so that its lap starts at the lap's offset.
//
// It forwards the open-logs model's calls to every model and merges what they hold into
// file-level signals: per entry (bars, previews, cursor values, car paths) or from the
// reference lap's model (coordinate system, milestones, track, reference cursors). The models
// of one file share one opened log: a lap overlay sweeps the log again through its own
// consumers but never converts or maps the file a second time.
//
// Everything runs on the model worker thread, called directly; nothing is locked. Its loops
// over the models survive a model whose signals lead back into the aggregator: a nested call
// that sets the same thing (an interval, an axis mode, a lap configuration) takes over, and a
// model removed meanwhile is skipped, and deleted once no call of its own is under way.
class LogLapAggregator : public QObject
{
    Q_OBJECT
    TV_READONLY_PROPERTY(float, loadingProgress)
    TV_READONLY_PROPERTY(LogFileSummary, logFileSummary)
    TV_READONLY_PROPERTY(bool, busy)
    TV_READONLY_PROPERTY(bool, noDistanceData)
    TV_PROPERTY(QList<TorvakId>, normalFidelityIds)
    TV_PROPERTY(QList<TorvakId>, fullFidelityIds)
    TV_PROPERTY(SettingsPresenter::XAxisMode, xAxisMode)
    TV_PROPERTY(TorvakId::Raw, speedChannelId)
    TV_PROPERTY(TorvakId::Raw, dragEventTriggerChannelId)
    TV_PROPERTY(int, linePlotBarsQuantity)

public:
    // Every interval request of the lap overlays asks for this many bars; the models draw as
    // many as linePlotBarsQuantity says.
    static constexpr uint overlayBarQuantity = 1000;

    LogLapAggregator(QObject *parent, const QString &path, LVChannelManager *channelManager,
                     MathChannelEvaluator *mathChannelsModel,
                     SettingsPresenter::XAxisMode xAxisMode, TorvakId::Raw speedChannelId,
                     TorvakId::Raw dragEventTriggerChannelId, LogXValue startX, LogXValue endX);
    ~LogLapAggregator() override;

    // Opens the file in the base model, synchronously, and announces what it found.
    void openFile();
    // The channels the plots will ask for once the file is open: the base model builds their
    // pyramids during the open.
    void setAggsToPrepare(const QList<TorvakId> &ids);

    // Makes the lap entries match `laps`: removes the entries not listed, adds or moves the
    // listed ones in list order. A reference that is 0 or more and differs from the current one
    // puts the data interval on that lap's range.
    void updateLapConfiguration(const LapOffsetList &laps, int referenceLapIndex,
                                const LapIDToInt &selectedLapMarkers);
    void addOrUpdateLapAndOffset(int lap, double offset, bool referenceChanged);
    // A new model for lap `lap`, or `existing` rewired as one, with the aggregator's settings.
    LogDataModel *createLapModel(int lap, LogDataModel *existing = nullptr);
    void removeLap(int lap);
    // (end x, start x) of a lap on the primary model's axis; the whole file while no milestone
    // is known, NaN for a lap that has none.
    std::pair<double, double> lapRange(int lap) const;
    void pushVarianceInputs();
    // Takes the reference lap's table again, when this log holds it, and announces it, then
    // measures the compared laps against the tables as they are now.
    void refreshVarianceTables();

    QSet<LapIdentifier> lapIdentifiers() const;
    // Empty for a lap of another file or without an entry.
    QList<TorvakId> channelsWithLogMessages(const LapIdentifier &lapId) const;
    // One full-fidelity channel's samples between two times of the file, offsets included.
    Bars channelValuesInRange(TorvakId channel, double from, double to) const;
    // A full-fidelity channel's samples over the whole file, shared rather than copied, with
    // the offset to take off a time of the file (offsets included) to reach theirs; no samples
    // for a channel that is not held at full fidelity.
    struct ChannelSamples
    {
        QList<SimpleResult> samples;
        double timeOffsetUS = 0;
    };
    ChannelSamples channelSamples(TorvakId channel) const;
    // Least left and greatest right X boundary of the lap entries, NaN ones skipped; NaN when
    // no lap entry has one.
    double lapsLeftXBoundary() const;
    double lapsRightXBoundary() const;
    double leftTimeBoundary() const;
    double rightTimeBoundary() const;

    QString path() const { return m_path; }
    LapIdentifier fileIdentifier() const { return m_fileIdentifier; }
    // The models by key: -1 the base entry, otherwise the lap index.
    QMap<int, LogDataModel *> models() const { return m_models; }
    LogDataModel *primaryModel() const { return m_primaryModel; }
    int referenceLapIndex() const { return m_referenceLapIndex; }
    LogXValue startX() const { return m_startX; }
    LogXValue endX() const { return m_endX; }
    QList<DistanceTimePair> referenceDistanceToTime() const { return m_referenceDistanceToTime; }
    QList<int> referenceVarianceResetIndicies() const { return m_referenceVarianceResetIndicies; }
    LapIDToInt selectedLapMarkers() const { return m_selectedLapMarkers; }
    RaceMilestoneList primaryMilestones() const { return m_primaryMilestones; }

Q_SIGNALS:
    void fileOpenFractionChanged(float fraction);
    void aggsFractionChanged(float fraction);
    // Never emitted: bars leave lap by lap through lapsBarsChanged.
    void barsUpdated(const ChannelIDToMultipleSharedBars &normalFidelityBars,
                     const ChannelIDToMultipleSharedBars &fullFidelityBars, LogXValue leftXBoundary,
                     LogXValue rightXBoundary, LogXValue leftX, LogXValue rightX,
                     const QList<LogXValue> &cursorPositions);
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
    void carPathCoordinatesChanged(
        const LapIndexToCarPathTemporalCoordinates &carPathTemporalCoordinates,
        const LapIndexToCarPathSpatialCoordinates &carPathSpatialCoordinates);
    void carPathTemporalCoordinateSystemChanged(
        const LapIndexToCarPathTemporalCoordinates &carPathTemporalCoordinates);
    void trackMapInformationChanged(const TrackMapInformation &);
    void trackMapSelectionShortlistRevised(const TrackFileSummaryList &trackMapShortList,
                                           int trackMapShortListIndex);
    void sectorGroupsChanged(const SectorGroupList &sectorGroups);
    // The reference lap's milestones, while this file holds the reference lap.
    void raceMilestonesChanged(const RaceMilestoneList &raceMilestones);
    // The whole log's milestones, whichever lap is the reference: sent after the open and
    // whenever they are found anew (a track added or picked, another speed channel, drag
    // marks), so that every open log's laps can be listed and compared.
    void fileRaceMilestonesChanged(const RaceMilestoneList &raceMilestones);
    void logLoaded(LogXValue leftXBoundary, LogXValue rightXBoundary, LogXValue leftTimeBoundary,
                   LogXValue rightTimeBoundary);
    void lapRemoved(const LapIdentifier &lapID);
    void referenceDistanceToTimeChanged(const QList<DistanceTimePair> &referenceDistanceToTime,
                                        const QList<int> &referenceVarianceResetIndicies);
    void eventPointsChanged(const LapIdentifier &lapId, const QList<EventPoint> &eventPoints,
                            const EventPropertiesMap &eventProperties);
    void fileOpenFailed(const QString &message);
    void fileOpenWarning(const QString &message);

public Q_SLOTS:
    void selectDataInterval(LogXValue startX, LogXValue endX, uint barQty);
    void swapCursorWithPrimary(int cursorIndex);
    void setNewCursorPosition(int cursorIndex, LogXValue cursorPosition);
    void initialiseXAxisMode(int xAxisMode);
    void switchXAxisMode(SettingsPresenter::XAxisMode xAxisMode);
    void switchSpeedChannel(TorvakId::Raw speedChannelId);
    void switchDragEventTriggerChannel(TorvakId::Raw dragEventTriggerChannelId);
    void pickFinalTrackMapFromTrackMapShortList(int shortListIndex);
    void channelsRefreshedFromFile();
    void updateReferenceDistanceToTime(const QList<DistanceTimePair> &referenceDistanceToTime,
                                       const QList<int> &referenceVarianceResetIndicies);
    void updateSelectedLapMarkers(const LapIDToInt &selectedLapMarkers);
    void informMathChannelsRequireRecomputation();
    void generateDragRaceEventsAtCursor(const LapIdentifier &lapId);
    LogXValue generateDragRaceEventsFromTriggerChannel(const LapIdentifier &lapId);
    void clearDragRaceEventsFromSelectedSection(const LapIdentifier &lapId);
    void refreshAvailableTracks();

private:
    static constexpr int maxCursors = 8;
    // Calls that set one thing in every model: a nested call of the same kind, from a handler
    // of a model's signal, takes over and the interrupted loop stops.
    enum class Call {
        Interval,
        AxisMode,
        SpeedChannel,
        TriggerChannel,
        TrackChoice,
        FirstCursor,
        Configuration = FirstCursor + maxCursors,
        Count
    };
    quint64 beginCall(Call call) { return ++m_calls[size_t(call)]; }
    quint64 currentCall(Call call) const { return m_calls[size_t(call)]; }
    bool superseded(Call call, quint64 ticket) const { return m_calls[size_t(call)] != ticket; }

    // The models as they are now, in ascending key order, to loop over while calls into them
    // may change the map.
    struct Entry
    {
        int key;
        QPointer<LogDataModel> model;
    };
    QList<Entry> entries() const;
    // Whether the entry's model is still there under its key.
    bool isLive(const Entry &entry) const;
    // Calls `work` on every live entry of a copy of the map. With a call, the loop stops as
    // soon as a nested call of that kind takes over; false then.
    void forEachModel(const std::function<void(LogDataModel *)> &work);
    bool forEachModel(Call call, const std::function<void(LogDataModel *)> &work);
    // The model of a lap of this file; null for another file's lap or a lap without an entry.
    LogDataModel *modelForLap(const LapIdentifier &lapId) const;
    LapIdentifier lapIdentifier(int lap) const { return {m_fileIdentifier.path, lap}; }
    LogDataModel *referenceModel() const;

    LogDataModel *newModel();
    // Steps of createLapModel after the model exists: connections, settings, announcements.
    void wireLapModel(int lap, LogDataModel *model, bool adopted);
    void openFile(LogDataModel *model, QString path);
    void connectBaseModel(LogDataModel *model);
    // The log's laps and milestones come from the primary model, whichever entry it is; a
    // summary from any other model is not the file's.
    void connectSummary(LogDataModel *model);
    // Keeps the primary model among the models: the base entry, else the model it already is,
    // else the first lap's. A new primary model's summary becomes the file's at once.
    void choosePrimaryModel();
    void disconnectModel(LogDataModel *model);
    void deleteModel(LogDataModel *model);
    void mergeLogFileSummary(const LogFileSummary &summary);
    void setOffsetLimits(LogFileSummary &summary) const;

    // The summary's offset of each lap on display: where its model starts it on the X axis.
    void takeLapStartsFromModels();
    // What a change that can move every lap changes: the file's summary, the previews, the
    // cursor measurements, the coordinate system and the car paths.
    void emitLapsMoved();
    void emitLogFileSummary();
    // Moves every model to another X axis through `call`, then sends the file's summary once,
    // with the laps where the models put them, and all else the axis changes; false when a
    // later switch took over.
    bool switchModels(const std::function<void(LogDataModel *)> &call);
    void emitPreviews();
    void emitCursorMeasurements();
    void emitCoordinateSystem();
    void emitCarPathCoordinates();
    void emitCarPathTemporalCoordinateSystem();
    void emitTrackMapInformation();
    void emitRaceMilestones();
    void emitFileRaceMilestones();
    void emitLogLoaded();
    void updateBusy();
    void updateNoDistanceData();

    // Marks the stretch in which a model's signal is being handled: a model removed then may
    // still be on the call stack and is deleted later, not at once.
    struct RelayScope
    {
        explicit RelayScope(int &depth) : m_depth(depth) { ++m_depth; }
        ~RelayScope() { --m_depth; }
        RelayScope(const RelayScope &) = delete;
        RelayScope &operator=(const RelayScope &) = delete;
        int &m_depth;
    };

    QString m_path;
    RaceMilestoneList m_primaryMilestones;
    // What fileRaceMilestonesChanged last said, so that an unchanged list is not sent again.
    std::optional<RaceMilestoneList> m_sentFileMilestones;
    QMap<int, LogDataModel *> m_models;
    // One file, one share: the models of its laps sweep and aggregate it once between them.
    std::shared_ptr<LogDataShare> m_share;
    QSet<int> m_lapsBeingReplaced;
    // While the models move to another X axis one by one: their summaries are taken, and the
    // file's summary is sent once they all have moved.
    bool m_switchingAxis = false;
    QList<DistanceTimePair> m_referenceDistanceToTime;
    QList<int> m_referenceVarianceResetIndicies;
    LapIDToInt m_selectedLapMarkers;
    QPointer<LogDataModel> m_primaryModel;
    // Each lap's offset on both axes, as its model last converted it.
    QMap<int, QHash<QString, double>> m_offsetsByUnit;
    int m_referenceLapIndex = -1;
    LapIdentifier m_fileIdentifier;
    LogXValue m_startX = qQNaN();
    LogXValue m_endX = qQNaN();
    LVChannelManager *m_channelManager;
    MathChannelEvaluator *m_mathChannelsModel;
    std::array<quint64, size_t(Call::Count)> m_calls{};
    int m_relayDepth = 0;
};
