/*
 * Keeps one aggregator per open log, passes each request of the views on to them and merges their
 * answers into signals that cover the logs together. The lap list in m_fileSummaries is the source
 * of selection, reference and offsets: a change edits it, then updateLapConfigurations rebuilds
 * the markers and tells the aggregators. Most answers land in per-log pending buffers between
 * beginTransaction and endTransaction, which merges and announces them. While a log opens,
 * holdDeliveries and releaseDeliveries queue signals so that laps reach the views before bars.
 * Window and cursor moves are thinned by two timers, and lap-matrix statistics are computed over
 * the logs' samples by several workers.
 */
#include "openlogs/logsdatamodel.h"

#include "laps/racemilestones.h"
#include "logfile/paralleltasks.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/lapmatrixstatistics.h"
#include "tracks/tracklibrary.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

// Starting values for finding the smallest left and largest right boundary over several logs: the
// first boundary that is a number replaces them. When no log gives one they stay, so left is above
// right, which fitDataIntervalToLogs reads as nothing to fit into.
constexpr double largest = std::numeric_limits<double>::max();
constexpr double lowest = std::numeric_limits<double>::lowest();
// Lap start and end times are in microseconds while offsets on the time axis are in seconds, so
// placeDragRun needs this to go between them: an offset of 2 is 2000000 on the scale of startTime.
constexpr double microsecondsPerSecond = 1000000.0;

// A lap without distance data starts at no distance: NaN then matches NaN.
bool sameValue(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Stricter than a NaN test, since infinities are refused too. Windows, cursors and offsets must
// pass it before they reach an aggregator, while the merging of boundaries only skips NaN.
bool isNumber(double v)
{
    return std::isfinite(v);
}

// Numbers compare as equal when both are NaN, so that an unchanged summary holding NaN times
// is not taken for a change.
bool sameNumber(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// onLogFileSummaryChanged drops a report whose laps all compare equal here. A field of LapSummary
// that is not compared can therefore change without being stored or told to the views, so a field
// added there belongs in this list as well.
bool sameLap(const LapSummary &a, const LapSummary &b)
{
    return a.id == b.id && a.name == b.name && sameNumber(a.offsetX, b.offsetX) &&
           a.offsetUnits == b.offsetUnits && sameNumber(a.minimumOffsetX, b.minimumOffsetX) &&
           sameNumber(a.maximumOffsetX, b.maximumOffsetX) && sameNumber(a.time, b.time) &&
           sameNumber(a.startTime, b.startTime) && sameNumber(a.startDistance, b.startDistance) &&
           a.isReference == b.isReference && a.best == b.best &&
           a.selectionIndex == b.selectionIndex && a.inLap == b.inLap && a.outLap == b.outLap;
}

// The form of std::equal with both ends compares the lengths too, so a list that only gained or
// lost laps at its end counts as changed.
bool sameLaps(const QList<LapSummary> &a, const QList<LapSummary> &b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), sameLap);
}

// Gives one spelling for the same path: a relative path is taken from the working directory, then
// dots and doubled separators are removed. Without it a log opened once by a relative and once by
// a full path would get two keys and be opened twice. Symbolic links are not followed.
QString absolutePath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The log of the first lap, in key order, that a section shows; empty when none shows it.
QString pathOfSection(const LapIDToInt &markers, int section)
{
    // Markers are keyed by lap, so a section is found by walking the values. Section 0 is the
    // reference lap, because updateLapConfigurations gives the reference marker 0 and the other
    // selected laps their own nonzero index.
    for (auto it = markers.cbegin(); it != markers.cend(); ++it) {
        if (it.value() == section)
            return it.key().path;
    }
    return {};
}

} // namespace

LogsDataModel::LogsDataModel(QObject *parent, LVChannelManager *channelManager,
                             MathChannelEvaluator *mathChannelsModel)
    : QObject(parent), m_factory(makeLogLapAggregator), m_dataIntervalTimer(new QTimer(this)),
      m_cursorTimer(new QTimer(this)), m_channelManager(channelManager),
      m_mathChannelsModel(mathChannelsModel)
{
    // Written to the fields directly, so no change signal goes out while the object is still being
    // built.
    m_circuitOrDragMode = AutoCircuit;
    m_xAxisMode = SettingsPresenter::Time;

    // A model without a channel manager is allowed, so each use of it further down is guarded.
    // Most of its signals pass straight on as the model's own; channelsRefreshedFromFile goes
    // through a slot because the aggregators must hear of it before the units are told.
    if (m_channelManager) {
        using C = LVChannelManager;
        connect(m_channelManager, &C::allIdsChanged, this, &LogsDataModel::allIdsChanged);
        connect(m_channelManager, &C::channelsWithAvailableDataInSelectedLogChanged, this,
                &LogsDataModel::channelsWithAvailableDataInSelectedLogChanged);
        connect(m_channelManager, &C::channelsWithAvailableDataInAtLeastOneLogChanged, this,
                &LogsDataModel::channelsWithAvailableDataInAtLeastOneLogChanged);
        connect(m_channelManager, &C::userIdsChanged, this, &LogsDataModel::userIdsChanged);
        connect(m_channelManager, &C::channelPropertiesChanged, this,
                &LogsDataModel::channelPropertiesChanged);
        connect(m_channelManager, &C::unitsChanged, this, &LogsDataModel::unitsChanged);
        connect(m_channelManager, &C::enumChannelsChanged, this,
                &LogsDataModel::enumChannelsChanged);
        connect(m_channelManager, &C::enumIntToTextChanged, this,
                &LogsDataModel::enumIntToTextChanged);
        connect(m_channelManager, &C::channelsRefreshedFromFile, this,
                &LogsDataModel::onChannelsRefreshedFromFile);
    }
    connect(this, &LogsDataModel::selectedSectionChanged, this,
            &LogsDataModel::onSelectedSectionChanged);

    // The properties for channels, axis, trigger and bar count are handed to the aggregators from
    // their change signals. Each handler runs as one transaction, so the views get one merged
    // result over the logs rather than one per log.
    connect(
        this, &LogsDataModel::normalFidelityIdsChanged, this, [this](const QList<TorvakId> &ids) {
            forEachAggregator(
                [&ids](const LogKey &, LapAggregator *a) { a->set_normalFidelityIds(ids); }, true);
        });
    connect(this, &LogsDataModel::fullFidelityIdsChanged, this, [this](const QList<TorvakId> &ids) {
        forEachAggregator([&ids](const LogKey &, LapAggregator *a) { a->set_fullFidelityIds(ids); },
                          true);
    });
    connect(this, &LogsDataModel::xAxisModeChanged, this,
            [this](SettingsPresenter::XAxisMode mode) {
                // Positions of the old axis mean nothing on the new one.
                m_pendingStartX = qQNaN();
                m_pendingEndX = qQNaN();
                m_pendingCursorPositions.clear();
                forEachAggregator(
                    [mode](const LogKey &, LapAggregator *a) { a->set_xAxisMode(mode); }, true);
            });
    connect(this, &LogsDataModel::dragEventTriggerChannelIdChanged, this, [this](TorvakId::Raw id) {
        forEachAggregator(
            [id](const LogKey &, LapAggregator *a) { a->set_dragEventTriggerChannelId(id); }, true);
    });
    connect(this, &LogsDataModel::linePlotBarsQuantityChanged, this, [this](int quantity) {
        forEachAggregator(
            [quantity](const LogKey &, LapAggregator *a) { a->set_linePlotBarsQuantity(quantity); },
            true);
    });

    // The timer is started by the first request and left running by later ones, which only replace
    // the pending window. A drag therefore updates the plots about every 20 ms; restarting the
    // timer at each move would put the update off until the movement stopped.
    m_dataIntervalTimer->setSingleShot(true);
    m_dataIntervalTimer->setInterval(20);
    m_dataIntervalTimer->setTimerType(Qt::PreciseTimer);
    connect(m_dataIntervalTimer, &QTimer::timeout, this,
            &LogsDataModel::selectDataIntervalThrottled);
    // Works as the interval timer does, but slower, and the waiting moves are kept per cursor
    // index, so moves of two cursors within the same 50 ms both survive.
    m_cursorTimer->setSingleShot(true);
    m_cursorTimer->setInterval(50);
    m_cursorTimer->setTimerType(Qt::PreciseTimer);
    connect(m_cursorTimer, &QTimer::timeout, this, &LogsDataModel::setNewCursorPositionThrottled);
}

LogsDataModel::~LogsDataModel()
{
    // The aggregators go while the model is whole; nothing they say on the way out reaches it.
    for (LapAggregator *aggregator : std::as_const(m_aggregators)) {
        // The handlers are cut before the deletion because a signal sent from an aggregator's
        // destructor would otherwise run model code on the very map that is being walked here.
        disconnect(aggregator, nullptr, this, nullptr);
        delete aggregator;
    }
    m_aggregators.clear();
}

// An empty function brings back the default factory, so m_factory can be called without a check.
// Only logs opened afterwards are affected; those already open keep the aggregator they have.
void LogsDataModel::setAggregatorFactory(LapAggregatorFactory factory)
{
    m_factory = factory ? std::move(factory) : LapAggregatorFactory(makeLogLapAggregator);
}

QList<FileIdentifier> LogsDataModel::openFiles() const
{
    QList<FileIdentifier> files;
    for (const LogKey &key : m_aggregators.keys())
        files.append(toFileId(key));
    return files;
}

// The path is looked up as given, without the absolutePath step that openFile applies, so callers
// pass the path under which the log is listed. Null means that no such log is open.
LapAggregator *LogsDataModel::aggregator(const QString &path) const
{
    return m_aggregators.value(logKey(path), nullptr);
}

// True from the moment an aggregator's report is put in a buffer until endTransaction merges it.
// Signals held by holdDeliveries are not counted.
bool LogsDataModel::hasPendingResults() const
{
    return !m_pendingPreviews.isEmpty() || !m_pendingCursorMeasurements.isEmpty() ||
           !m_pendingCoordinateSystems.isEmpty() ||
           !m_pendingCarPathTemporalCoordinates.isEmpty() ||
           !m_pendingCarPathSpatialCoordinates.isEmpty() ||
           !m_pendingCarPathTemporalCoordinateSystems.isEmpty() || !m_pendingLogLoaded.isEmpty();
}

// ---- Opening and closing ----

void LogsDataModel::advanceLoadingProgress(float value)
{
    // Stage 0 means that no log is being opened, so stray advances are ignored. The negated
    // comparison refuses NaN as well as lower values: the bar only rises during an open, and
    // createAndConnectLog has to set it back to 0 directly.
    if (m_loadingStage == 0 || !(value > m_loadingProgress))
        return;
    set_loadingProgress(value);
}

void LogsDataModel::openFile(const QString &pathAndFilename)
{
    // Read before the log is added, since the selected section is reset only when no log was open
    // beforehand; opening a further log leaves the user's section alone.
    const bool wasOpen = !m_aggregators.isEmpty();
    set_loadingOrClosing(true);
    QElapsedTimer timer;
    timer.start();
    createAndConnectLog(pathAndFilename);
    qDebug() << "openFile: createAndConnectLog took" << timer.elapsed() << "ms";
    // Has to come before the stage goes back to 0, which would make the advance do nothing. For a
    // log that was already open the stage never left 0, so the bar does not move.
    advanceLoadingProgress(1.0f);
    m_loadingStage = 0;
    set_loadingOrClosing(false);
    if (!wasOpen) {
        // Set and announced by hand so that the signal goes out even when the section was 0
        // already: onSelectedSectionChanged must run to point the channel manager at the new log.
        m_selectedSection = 0;
        Q_EMIT selectedSectionChanged(0);
    }
}

void LogsDataModel::createAndConnectLog(const QString &path)
{
    const QString absolute = absolutePath(path);
    const LogKey key = logKey(absolute);
    // Opening a log a second time is no error and changes nothing, not even the progress.
    if (m_aggregators.contains(key))
        return;

    // Set directly because advanceLoadingProgress refuses to go down. The stages then share the
    // bar: 1 covers reading the file from 0.1 to 0.6, 2 lets no fraction reports through, and 3
    // covers the aggregates from 0.9 to 1.
    set_loadingProgress(0.0f);
    m_loadingStage = 1;
    advanceLoadingProgress(0.02f);
    QElapsedTimer timer;
    timer.start();

    LapAggregator::Settings settings;
    settings.path = absolute;
    settings.channelManager = m_channelManager;
    settings.mathChannels = m_mathChannelsModel;
    settings.xAxisMode = m_xAxisMode;
    settings.speedChannelId = m_speedChannelId;
    settings.dragEventTriggerChannelId = m_dragEventTriggerChannelId;
    // The new log starts on the window the open logs share, so its first bars are made for the
    // range already on screen.
    settings.startX = m_leftX.value;
    settings.endX = m_rightX.value;
    settings.normalFidelityIds = m_normalFidelityIds;
    LapAggregator *aggregator = m_factory(this, settings);
    advanceLoadingProgress(0.1f);

    // The file and the aggregates report every little step; the views are told of rises of a
    // hundredth at least, each telling being a delivery to the window.
    const auto advanceBy = [this](float value) {
        // The distance is measured from the last value told, so small steps add up instead of
        // being lost: after 0.30 a report of 0.305 is skipped, and one of 0.312 goes out.
        if (value - m_loadingProgress >= 0.01f)
            advanceLoadingProgress(value);
    };
    // A file fraction of 0.4 gives 0.1 + 0.5 * 0.4 = 0.3 on the bar. The stage is tested when the
    // signal arrives, so a report that comes after the file has been read no longer moves it.
    connect(aggregator, &LapAggregator::fileOpenFractionChanged, this,
            [this, advanceBy](float fraction) {
                if (m_loadingStage == 1)
                    advanceBy(0.1f + 0.5f * fraction);
            });
    connect(aggregator, &LapAggregator::aggsFractionChanged, this,
            [this, advanceBy](float fraction) {
                if (m_loadingStage == 3)
                    advanceBy(0.9f + 0.1f * fraction);
            });
    // Made before the open, so that a failure of the open itself reaches the user.
    m_openFailed = false;
    // Only a failure during stage 1 marks the log as unreadable, and the flag is read right after
    // openFile returns. A failure reported later is passed to the user but does not undo the open.
    connect(aggregator, &LapAggregator::fileOpenFailed, this, [this](const QString &message) {
        if (m_loadingStage == 1)
            m_openFailed = true;
        Q_EMIT fileOpenFailed(message);
    });
    connect(aggregator, &LapAggregator::fileOpenWarning, this, &LogsDataModel::fileOpenWarning);
    aggregator->openFile();

    advanceLoadingProgress(0.6f);
    // From here neither fraction signal moves the bar; changeLapReference, reached through
    // findNewReference, advances it to 0.8 by itself.
    m_loadingStage = 2;
    qDebug() << "createAndConnectLog: LogLapAggregator construction took" << timer.elapsed()
             << "ms";
    // At this point the aggregator is in no map and has no summary row, so deleting it and
    // dropping its channels undoes the open. Registering it earlier would require forgetLog here.
    if (m_openFailed) {
        // A log that could not be read is not listed as if it were open.
        disconnect(aggregator, nullptr, this, nullptr);
        delete aggregator;
        if (m_channelManager)
            m_channelManager->deleteLogChannels(absolute);
        return;
    }

    // The quantity is not part of the settings given to the factory, so it is handed over
    // separately. Zero or less counts as not set and leaves the aggregator's own value.
    if (m_linePlotBarsQuantity > 0)
        aggregator->set_linePlotBarsQuantity(m_linePlotBarsQuantity);

    LogFileSummary summary = aggregator->logFileSummary();
    summary.id = toFileId(key);
    // Lap ids are rewritten to the absolute path and the position in the list. lapEntry uses the
    // index of an id as a position, so the two must agree. No lap of a new log starts out selected
    // or as the reference.
    for (qsizetype k = 0; k < summary.laps.size(); ++k) {
        summary.laps[k].id = {absolute, int(k)};
        summary.laps[k].isReference = false;
        summary.laps[k].selectionIndex = 0;
    }
    // The map, the summary and its row are all in place before the signals are connected: the
    // handlers find a log by its key, and onLogFileSummaryChanged ignores a log that has no row.
    m_aggregators.insert(key, aggregator);
    m_fileSummaries.append(summary);
    m_fileSummaryRows.insert(absolute, int(m_fileSummaries.size() - 1));
    // From here until releaseDeliveries what is sent through deliver, the summaries and the bars
    // wait in a queue, so that choosing the reference and setting up the log do not reach the
    // views half done.
    holdDeliveries();
    connectAggregator(aggregator, key);
    // A track already in the library gave the log its laps while it opened, before anything
    // listened; the aggregator tells its milestones again only when they change, so without
    // this the lap matrix and split times would never see this log's laps.
    if (const RaceMilestoneList milestones = aggregator->raceMilestones(); !milestones.isEmpty()) {
        deliver([this, key, milestones] {
            Q_EMIT fileRaceMilestonesChanged(toFileId(key), milestones);
        });
    }

    // Only the first log with laps chooses a reference. A log opened beside others leaves the
    // reference, the window and the selection as they are.
    if (m_referenceLapID.path.isEmpty()) {
        timer.restart();
        findNewReference();
        qDebug() << "createAndConnectLog: findNewReference took" << timer.elapsed() << "ms";
    }

    // Told with the plots' first bars: the pyramids of the channels drawn were prepared while
    // the log opened, so the bars below take little.
    emitFileSummaries();
    deliver([this] { set_logOpen(true); });

    advanceLoadingProgress(0.9f);
    m_loadingStage = 3;
    timer.restart();
    // Brings the newcomer to the state the other logs are in. The settings carried only a part of
    // it: the full-fidelity channels and the reference's distance-to-time table, for instance, are
    // passed here for the first time.
    beginTransaction();
    aggregator->set_normalFidelityIds(m_normalFidelityIds);
    aggregator->set_fullFidelityIds(m_fullFidelityIds);
    aggregator->set_speedChannelId(m_speedChannelId);
    aggregator->set_dragEventTriggerChannelId(m_dragEventTriggerChannelId);
    aggregator->set_xAxisMode(m_xAxisMode);
    aggregator->updateReferenceDistanceToTime(m_referenceDistanceToTime,
                                              m_referenceVarianceResetIndicies);
    // The cursors of the logs open before it are where this log is measured too.
    const QList<LogXValue> cursors = m_referenceCoordinateSystem.cursorPositions;
    for (qsizetype k = 0; k < cursors.size(); ++k)
        aggregator->setNewCursorPosition(int(k), cursors[k]);
    endTransaction();
    // endTransaction does nothing while deliveries are held, so the reports gathered since
    // holdDeliveries are merged and told here.
    releaseDeliveries();
    updateOpenPathAndFilenames();
    qDebug() << "createAndConnectLog: signal aggregation transaction took" << timer.elapsed()
             << "ms";
}

// Reports take one of two ways. Those that must be combined over the logs go into a pending buffer
// under the log's key and wait for endTransaction; the others go through deliver, at once or after
// an open. The key is captured because many reports name laps by index alone and do not say which
// log they belong to.
void LogsDataModel::connectAggregator(LapAggregator *aggregator, const LogKey &key)
{
    using A = LapAggregator;
    connect(aggregator, &A::eventPointsChanged, this,
            [this](const LapIdentifier &lapId, const QList<EventPoint> &points,
                   const QMap<TorvakId, ChannelProperties> &properties) {
                deliver([=, this] { Q_EMIT eventPointsChanged(lapId, points, properties); });
            });
    connect(aggregator, &A::logFileSummaryChanged, this,
            [this, key](const LogFileSummary &summary) { onLogFileSummaryChanged(key, summary); });
    // The boundaries the aggregator sends with its bars cover its own log, so they are left
    // unnamed and unused: onLapsBarsChanged puts in those taken over all open logs.
    connect(aggregator, &A::lapsBarsChanged, this,
            [this](const LapIdentifier &lapId, const ChannelIDToSharedBars &normal,
                   const ChannelIDToSharedBars &full, LogXValue, LogXValue, LogXValue leftX,
                   LogXValue rightX, const QList<LogXValue> &cursorPositions) {
                onLapsBarsChanged(lapId, normal, full, leftX, rightX, cursorPositions);
            });
    connect(aggregator, &A::previewsUpdated, this,
            [this, key](const ChannelIDToMultipleSharedBars &previews) {
                // Inserting replaces what the same log reported earlier in the transaction, so
                // only its last report is merged. The other pending buffers work the same way.
                m_pendingPreviews.insert(key, previews);
            });
    connect(aggregator, &A::cursorMeasurementsUpdate, this,
            [this, key](const QList<CursorInformation> &cursors,
                        const ChannelIDToMultipleLapLogMultipleCursorYValues &values) {
                m_pendingCursorMeasurements.insert(key, {cursors, values});
            });
    connect(aggregator, &A::coordinateSystemChanged, this,
            [this, key](LogXValue leftXBoundary, LogXValue rightXBoundary, LogXValue visibleLeftX,
                        LogXValue visibleRightX, const QList<LogXValue> &cursorPositions,
                        double xAxisScaleFactor, const QString &xAxisTitle,
                        SettingsPresenter::XAxisMode xAxisMode, LogXValue XOffset) {
                m_pendingCoordinateSystems.insert(
                    key, {leftXBoundary, rightXBoundary, visibleLeftX, visibleRightX,
                          cursorPositions, xAxisScaleFactor, xAxisTitle, xAxisMode, XOffset});
                // The reference log's window is taken over at once, not when the buffer is merged,
                // so that code running before the transaction ends already sees it. A scale factor
                // of zero or not a number is refused because offsets are found by dividing by it.
                if (key == m_referenceFileID) {
                    m_leftX.value = visibleLeftX;
                    m_rightX.value = visibleRightX;
                    if (isNumber(xAxisScaleFactor) && xAxisScaleFactor != 0)
                        m_xAxisScaleFactor = xAxisScaleFactor;
                }
            });
    connect(aggregator, &A::carPathCoordinatesChanged, this,
            [this, key](const LapIndexToCarPathTemporalCoordinates &temporal,
                        const LapIndexToCarPathSpatialCoordinates &spatial) {
                m_pendingCarPathTemporalCoordinates.insert(key, temporal);
                m_pendingCarPathSpatialCoordinates.insert(key, spatial);
            });
    // Kept apart from the coordinates above because it is announced by another signal, although
    // both end up in the same merged map.
    connect(aggregator, &A::carPathTemporalCoordinateSystemChanged, this,
            [this, key](const LapIndexToCarPathTemporalCoordinates &temporal) {
                m_pendingCarPathTemporalCoordinateSystems.insert(key, temporal);
            });
    connect(
        aggregator, &A::logLoaded, this,
        [this, key](LogXValue leftX, LogXValue rightX, LogXValue leftTime, LogXValue rightTime) {
            m_pendingLogLoaded.insert(key, {leftX, rightX, leftTime, rightTime});
        });
    connect(aggregator, &A::lapRemoved, this,
            [this](const LapIdentifier &lapId) { purgeLapResults(lapId); });
    connect(aggregator, &A::trackMapInformationChanged, this,
            [this](const TrackMapInformation &information) {
                deliver([=, this] { Q_EMIT trackMapInformationChanged(information); });
            });
    connect(aggregator, &A::trackMapSelectionShortlistRevised, this,
            [this](const QList<TrackFileSummaryInformation> &tracks, int index) {
                deliver([=, this] { Q_EMIT trackMapSelectionShortlistRevised(tracks, index); });
            });
    connect(aggregator, &A::sectorGroupsChanged, this, [this](const QList<SectorGroup> &groups) {
        deliver([=, this] { Q_EMIT sectorGroupsChanged(groups); });
    });
    connect(aggregator, &A::fileRaceMilestonesChanged, this,
            [this, key](const RaceMilestoneList &milestones) {
                deliver([=, this] { Q_EMIT fileRaceMilestonesChanged(toFileId(key), milestones); });
            });
    connect(aggregator, &A::raceMilestonesChanged, this, [this](const RaceMilestoneList &list) {
        deliver([=, this] { Q_EMIT raceMilestonesChanged(list); });
    });
    connect(aggregator, &A::referenceDistanceToTimeChanged, this,
            &LogsDataModel::onReferenceDistanceToTimeChanged);
    connect(aggregator, &A::busyChanged, this, &LogsDataModel::updateBusy);
    connect(aggregator, &A::noDistanceDataChanged, this, &LogsDataModel::updateNoDistanceData);
}

void LogsDataModel::updateOpenPathAndFilenames()
{
    QSet<QString> paths;
    for (const LogKey &key : m_aggregators.keys())
        paths.insert(key.path);
    set_openPathAndFilenames(paths);
}

void LogsDataModel::forgetLog(const LogKey &key)
{
    // Taken out of the map first, so that forEachAggregator no longer finds the log while the rest
    // is cleaned up; the object itself is deleted last. Merged previews and car paths are not
    // touched here: closeFile calls purgeLapResults for them beforehand.
    LapAggregator *aggregator = m_aggregators.take(key);
    const int row = m_fileSummaryRows.value(key.path, -1);
    if (row >= 0) {
        m_fileSummaryRows.remove(key.path);
        if (row < m_fileSummaries.size())
            m_fileSummaries.removeAt(row);
        // The rows behind the removed one move up by one: with rows 0 to 3, closing row 1 turns 2
        // and 3 into 1 and 2. A stale row would make onLogFileSummaryChanged write one log's laps
        // into another's summary.
        for (int &r : m_fileSummaryRows) {
            if (r >= row)
                --r;
        }
    }
    m_lapConfigurations.remove(key);
    m_pendingPreviews.remove(key);
    m_pendingCursorMeasurements.remove(key);
    m_cursorMeasurementsByLog.remove(key);
    m_pendingCoordinateSystems.remove(key);
    m_pendingCarPathTemporalCoordinates.remove(key);
    m_pendingCarPathSpatialCoordinates.remove(key);
    m_pendingCarPathTemporalCoordinateSystems.remove(key);
    m_pendingLogLoaded.remove(key);
    for (auto it = m_selectedLapMarkers.begin(); it != m_selectedLapMarkers.end();) {
        it = it.key().path == key.path ? m_selectedLapMarkers.erase(it) : std::next(it);
    }
    if (aggregator) {
        disconnect(aggregator, nullptr, this, nullptr);
        delete aggregator;
    }
}

void LogsDataModel::closeFile(const QString &pathAndFilename)
{
    closeFile(toFileId(logKey(absolutePath(pathAndFilename))));
}

void LogsDataModel::closeFile(const FileIdentifier &fileIdentifier)
{
    const LogKey key{fileIdentifier.path, fileIdentifier.index};
    if (!m_aggregators.contains(key))
        return;
    set_loadingOrClosing(true);
    // Done while the log is still in m_aggregators, since purgeLapResults returns early for a log
    // that is not.
    purgeLapResults(key);
    beginTransaction();
    forgetLog(key);
    // forgetLog has already removed this log, so closeAll finds no keys left: it resets the shared
    // state and empties the views. The channels and milestones of this log are therefore dealt
    // with further down, in this method.
    if (m_aggregators.isEmpty()) {
        closeAll();
    } else if (key == m_referenceFileID) {
        // findNewReference updates the configurations and tells the summaries itself through
        // changeLapReference. Only when no remaining log has a lap must both be done here.
        if (!findNewReference()) {
            updateLapConfigurations();
            emitFileSummaries();
        }
    } else {
        updateLapConfigurations();
        emitFileSummaries();
    }
    if (m_channelManager)
        m_channelManager->deleteLogChannels(key.path);
    endTransaction();
    updateOpenPathAndFilenames();
    updateNoDistanceData();
    // The remaining logs are asked for the window again, because updateLapConfigurations may have
    // moved it now that the closed log's boundaries no longer count.
    resendDataInterval();
    set_loadingOrClosing(false);
    // An empty list tells listeners to drop this log's laps. It goes out last, when the log is
    // gone from the lists and the remaining logs have been asked for their bars.
    Q_EMIT fileRaceMilestonesChanged(toFileId(key), {});
}

void LogsDataModel::closeAll()
{
    set_loadingOrClosing(true);
    // The keys are copied before the maps are emptied: they are needed afterwards to drop the
    // channels and, at the very end, to tell each log's empty milestones.
    const QList<LogKey> keys = m_aggregators.keys();
    m_fileSummaries.clear();
    m_lapConfigurations.clear();
    m_fileSummaryRows.clear();
    for (LapAggregator *aggregator : std::as_const(m_aggregators)) {
        disconnect(aggregator, nullptr, this, nullptr);
        delete aggregator;
    }
    m_aggregators.clear();
    if (m_channelManager) {
        for (const LogKey &key : keys)
            m_channelManager->deleteLogChannels(key.path);
    }
    // Nothing of a closed log is kept to be merged or announced again.
    clearPending();
    m_cursorMeasurementsByLog.clear();
    m_previews.clear();
    m_carPathTemporalCoordinates.clear();
    m_carPathSpatialCoordinates.clear();
    m_selectedLapMarkers.clear();
    m_referenceCoordinateSystem = {};
    m_referenceCursorsInformation.clear();
    m_referenceFileID = {};
    m_referenceLapID = {};
    Q_EMIT fileSummariesChanged({}, {}, {});
    // No aggregator is left to say so: without this, the closed reference log's laps and
    // sectors stay on the lap-timing table and the plots.
    Q_EMIT raceMilestonesChanged({});
    Q_EMIT sectorGroupsChanged({});
    // Likewise the track map, which would go on drawing the closed log's track and its
    // reference lap's path.
    Q_EMIT carPathCoordinatesChanged(m_carPathTemporalCoordinates, m_carPathSpatialCoordinates);
    Q_EMIT trackMapInformationChanged(TrackMapInformation());
    // And the closed log's candidate tracks, which the settings would go on offering.
    Q_EMIT trackMapSelectionShortlistRevised({}, -1);
    set_logOpen(false);
    updateOpenPathAndFilenames();
    updateNoDistanceData();
    updateBusy();
    set_loadingOrClosing(false);
    for (const LogKey &key : keys)
        Q_EMIT fileRaceMilestonesChanged(toFileId(key), {});
}

// ---- Lap selection, reference and offsets ----

int LogsDataModel::rowOfPath(const QString &path) const
{
    // Callers may name a log by the path in its summary or by the path in its id, so both are
    // tried. The result is a position in m_fileSummaries and holds only until a log is opened or
    // closed; -1 means not listed.
    for (qsizetype r = 0; r < m_fileSummaries.size(); ++r) {
        if (m_fileSummaries[r].pathAndFilename == path || m_fileSummaries[r].id.path == path)
            return int(r);
    }
    return -1;
}

// The pointer leads into m_fileSummaries and is good only until the lap lists change. An
// aggregator can report new laps in the middle of a call, so code that goes on after such a call
// copies the entry first or looks it up again, as placeDragRun does.
LapSummary *LogsDataModel::lapEntry(const LapIdentifier &lapId)
{
    const int row = rowOfPath(lapId.path);
    if (row < 0 || lapId.lapIndex < 0 || lapId.lapIndex >= m_fileSummaries[row].laps.size())
        return nullptr;
    return &m_fileSummaries[row].laps[lapId.lapIndex];
}

void LogsDataModel::emitFileSummaries()
{
    if (!m_holding) {
        Q_EMIT fileSummariesChanged(m_fileSummaries, m_selectedLapMarkers, m_invisibleLaps);
        return;
    }
    // Once, where they were first told, as they stand when told: before the bars and the
    // open log, which the views place by the laps.
    if (m_summariesHeld)
        return;
    m_summariesHeld = true;
    m_held.append([this] {
        Q_EMIT fileSummariesChanged(m_fileSummaries, m_selectedLapMarkers, m_invisibleLaps);
    });
}

// The emission may run long after the call that made it, when the signal's arguments are gone.
// Whatever it needs must be captured by value, apart from the model itself.
void LogsDataModel::deliver(std::function<void()> emission)
{
    if (m_holding)
        m_held.append(std::move(emission));
    else
        emission();
}

void LogsDataModel::holdDeliveries()
{
    // Must come before m_holding is set, since endTransaction does nothing while holding. Results
    // of the logs already open are thus told now and do not mix with those of the log being
    // opened.
    endTransaction();
    clearPending();
    m_holding = true;
}

void LogsDataModel::releaseDeliveries()
{
    if (!m_holding)
        return;
    // What the aggregators reported meanwhile, merged over the logs as a transaction ends;
    // the bars this sets off are held with the others.
    m_flushingHeld = true;
    // m_holding stays set during this merge, with m_flushingHeld as the exception that lets
    // endTransaction through, so bars reported by the merge replace the held ones of the same lap
    // instead of overtaking the lap summaries.
    endTransaction();
    m_flushingHeld = false;
    m_holding = false;
    // Both queues are moved into locals and the flags reset before a single emission runs. A slot
    // that calls back into the model then finds empty queues and ordinary delivery, and the lists
    // being walked cannot change.
    const QList<std::function<void()>> held = std::exchange(m_held, {});
    const QMap<LapIdentifier, std::function<void()>> bars = std::exchange(m_heldBars, {});
    m_summariesHeld = false;
    for (const std::function<void()> &emission : held)
        emission();
    for (const std::function<void()> &emission : bars)
        emission();
}

// Asks for the window in force directly, without the throttle timer, so the bars are there when
// the call returns to code that needs them. Without a window it does nothing.
void LogsDataModel::resendDataInterval()
{
    if (!isNumber(m_leftX.value) || !isNumber(m_rightX.value))
        return;
    const LogXValue left = m_leftX.value;
    const LogXValue right = m_rightX.value;
    const uint bars = m_barQty;
    forEachAggregator(
        [=](const LogKey &, LapAggregator *a) { a->selectDataInterval(left, right, bars); }, true);
}

bool LogsDataModel::findNewReference()
{
    // The first log that has a lap gives the reference; a log without one closes no other.
    for (const LogFileSummary &summary : std::as_const(m_fileSummaries)) {
        if (summary.laps.isEmpty())
            continue;
        // The second lap is taken when there is one and the first otherwise: a log of five laps
        // gives index 1, a log of a single lap index 0.
        const int index = summary.laps.size() >= 2 ? 1 : 0;
        changeLapReference({summary.id.path, index}, false);
        return true;
    }
    m_referenceLapID = {};
    m_referenceFileID = {};
    return false;
}

void LogsDataModel::changeLapReference(const LapIdentifier &lapId)
{
    changeLapReference(lapId, false);
}

void LogsDataModel::changeLapReference(const LapIdentifier &lapId, bool forceSelection)
{
    // Choosing the current reference again costs nothing unless it is forced. Otherwise the order
    // matters: the flags first, then the configurations made from them, then the window and
    // cursors measured with those, and last the summaries and the speed channel.
    if (lapId == m_referenceLapID && !forceSelection)
        return;
    const int row = rowOfPath(lapId.path);
    // A lap that is no longer listed (its log's laps were found anew since the call was
    // queued) cannot be the reference.
    if (row < 0 || lapId.lapIndex < 0 || lapId.lapIndex >= m_fileSummaries[row].laps.size())
        return;
    // Inside an open or a close the state is theirs to end.
    const bool wasLoadingOrClosing = m_loadingOrClosing;
    set_loadingOrClosing(true);
    // Must be read before m_referenceLapID is overwritten: it decides below whether the cursors
    // keep their places or a first one is put down.
    const bool hadReference = !m_referenceLapID.path.isEmpty();
    const QString path = m_fileSummaries[row].id.path;
    m_referenceLapID = {path, lapId.lapIndex};
    m_referenceFileID = logKey(path);
    for (qsizetype r = 0; r < m_fileSummaries.size(); ++r) {
        QList<LapSummary> &laps = m_fileSummaries[r].laps;
        // Leaves exactly one lap marked as the reference. Its selection index is zeroed since the
        // reference has marker 0 of its own; for that reason the former reference, once its flag
        // is cleared, counts as unselected and leaves the plots, and its car paths are dropped.
        for (qsizetype j = 0; j < laps.size(); ++j) {
            if (r == row && j == lapId.lapIndex) {
                laps[j].isReference = true;
                laps[j].selectionIndex = 0;
            } else if (laps[j].isReference) {
                laps[j].isReference = false;
                purgeLapResults({m_fileSummaries[r].id.path, int(j)});
            }
        }
    }
    // File and lap are captured as they are now, because a held emission runs later.
    deliver([this, file = toFileId(m_referenceFileID), lap = m_referenceLapID] {
        Q_EMIT referenceLapChanged(file, lap);
    });

    QElapsedTimer timer;
    timer.start();
    beginTransaction();
    updateLapConfigurations();
    endTransaction();
    qDebug() << "changeLapReference: updateLapConfigurations took" << timer.elapsed() << "ms";
    advanceLoadingProgress(0.8f);

    timer.restart();
    resendDataInterval();
    qDebug() << "changeLapReference: selectDataInterval took" << timer.elapsed() << "ms";

    if (hadReference) {
        const QList<LogXValue> cursors = m_referenceCoordinateSystem.cursorPositions;
        for (qsizetype k = 0; k < cursors.size(); ++k)
            setNewCursorPosition(int(k), cursors[k]);
    } else {
        // With the first reference no cursor exists yet, so cursor 0 goes to the middle of the
        // window: for 10 to 30 that is 20. Without a window only a refresh is asked for. It is
        // carried out at once, not left to the timer.
        const double middle = (m_leftX.value + m_rightX.value) * 0.5;
        if (isNumber(middle))
            m_pendingCursorPositions.insert(0, middle);
        else
            m_pendingCursorRefresh = true;
        setNewCursorPositionThrottled();
    }
    emitFileSummaries();
    if (!wasLoadingOrClosing)
        set_loadingOrClosing(false);

    timer.restart();
    // Comes last because the automatic choice looks at the channels of the reference lap, which
    // has to be the new one by now.
    reevaluateWithSpeedChannelToUse();
    qDebug() << "changeLapReference: reevaluateWithSpeedChannelToUse took" << timer.elapsed()
             << "ms";
}

void LogsDataModel::changeLapSelection(const LapIdentifier &lapId, int markerIndex)
{
    LapSummary *entry = lapEntry(lapId);
    if (!entry || markerIndex < 0)
        return;
    set_loadingOrClosing(true);
    // The reference lap takes no marker, so for it nothing changes, but the summaries are still
    // sent and the views show the list as it stands. For another lap, marker 0 means deselected.
    if (!entry->isReference) {
        for (LogFileSummary &summary : m_fileSummaries) {
            for (qsizetype j = 0; j < summary.laps.size(); ++j) {
                LapSummary &lap = summary.laps[j];
                if (&lap == entry) {
                    lap.selectionIndex = markerIndex;
                } else if (markerIndex > 0 && lap.selectionIndex == markerIndex) {
                    // A marker is held by one lap at a time.
                    lap.selectionIndex = 0;
                    purgeLapResults({summary.id.path, int(j)});
                }
            }
        }
        beginTransaction();
        updateLapConfigurations();
        endTransaction();
        resendDataInterval();
    }
    emitFileSummaries();
    set_loadingOrClosing(false);
}

// Hidden laps are remembered by id beside the summaries, so a lap stays hidden when its summary is
// replaced. mergePendingPreviews skips them; selection and markers are not affected.
void LogsDataModel::changeLapVisibility(const LapIdentifier &lapId, bool visible)
{
    if (visible)
        m_invisibleLaps.remove(lapId);
    else
        m_invisibleLaps.insert(lapId);
    resendDataInterval();
    emitFileSummaries();
}

// With byDelta the value is added to the offset in force, otherwise it replaces it: offset 1.5 and
// value 0.5 give 2 or 0.5. The result is stored in the summary, from which updateLapConfigurations
// passes it on.
void LogsDataModel::setLapOffset(const LapIdentifier &lapId, double value, bool byDelta)
{
    LapSummary *entry = lapEntry(lapId);
    if (!entry)
        return;
    const double offset = byDelta ? entry->offsetX + value : value;
    // A lap placed at no number would vanish from every plot.
    if (!isNumber(offset))
        return;
    entry->offsetX = offset;
    beginTransaction();
    updateLapConfigurations();
    endTransaction();
    emitFileSummaries();
}

void LogsDataModel::changeLapOffset(const LapIdentifier &lapId, double offsetX)
{
    setLapOffset(lapId, offsetX, false);
}

void LogsDataModel::changeLapOffsetByDelta(const LapIdentifier &lapId, double deltaOffsetX)
{
    setLapOffset(lapId, deltaOffsetX, true);
}

void LogsDataModel::changeLapOffsetByDeltaAndScroll(const LapIdentifier &lapId, double deltaOffsetX)
{
    if (!lapEntry(lapId) || !isNumber(deltaOffsetX))
        return;
    // The window and the primary cursor move with the lap, by the offset in X units.
    const double shift = deltaOffsetX * m_xAxisScaleFactor;
    // The window and cursors are copied before anything moves, since the aggregators' answers to
    // the calls below overwrite them. With a scale factor of 1000, an offset change of 0.5 shifts
    // them by 500.
    const LogXValue left = m_leftX.value;
    const LogXValue right = m_rightX.value;
    const QList<LogXValue> cursors = m_referenceCoordinateSystem.cursorPositions;
    if (!cursors.isEmpty() && isNumber(cursors.first() + shift)) {
        const LogXValue cursor = cursors.first() + shift;
        // A move of cursor 0 still waiting on the timer was meant for the old place and would undo
        // this one when the timer fires.
        m_pendingCursorPositions.remove(0);
        forEachAggregator(
            [cursor](const LogKey &, LapAggregator *a) { a->setNewCursorPosition(0, cursor); },
            true);
    }
    changeLapOffsetByDelta(lapId, deltaOffsetX);
    selectDataInterval(left + shift, right + shift, m_barQty);
}

// Rebuilds markers and configurations from the summaries in two passes: each aggregator is given
// the markers of the laps of all logs, so these must be complete before the first one is told.
// Callers run it inside a transaction so that the answers are merged together.
void LogsDataModel::updateLapConfigurations()
{
    m_lapConfigurations.clear();
    m_selectedLapMarkers.clear();
    for (const LogFileSummary &summary : std::as_const(m_fileSummaries)) {
        const LogKey key = logKey(summary.id.path);
        // The entry is created even when none of the log's laps is chosen. Its aggregator then
        // gets an empty list; skipping the log would leave it on the laps it had before.
        LapConfiguration &configuration = m_lapConfigurations[key];
        for (qsizetype j = 0; j < summary.laps.size(); ++j) {
            const LapSummary &lap = summary.laps[j];
            if (lap.isReference) {
                configuration.referenceLapIndex = int(j);
                configuration.laps.append({int(j), lap.offsetX});
                m_selectedLapMarkers.insert({summary.id.path, int(j)}, 0);
            } else if (lap.selectionIndex != 0) {
                configuration.laps.append({int(j), lap.offsetX});
                m_selectedLapMarkers.insert({summary.id.path, int(j)}, lap.selectionIndex);
            }
        }
    }
    for (auto it = m_lapConfigurations.cbegin(); it != m_lapConfigurations.cend(); ++it) {
        if (LapAggregator *aggregator = m_aggregators.value(it.key(), nullptr)) {
            aggregator->updateLapConfiguration(it.value().laps, it.value().referenceLapIndex,
                                               m_selectedLapMarkers);
        }
    }
    // The selected section may now show a lap of another log (its own log closed, or the
    // reference moved to another log), and the channel lists mark the channels of the log it
    // shows.
    if (m_channelManager) {
        const QString selectedLog = pathOfSection(m_selectedLapMarkers, m_selectedSection);
        if (selectedLog != m_channelManager->selectedLogFile())
            m_channelManager->changeSelectedLog(selectedLog);
    }
    // Changed laps or offsets can move the outer boundaries, so the window is fitted again. The
    // cursor call that follows, with NaN, moves nothing: it asks through the timer for the values
    // at all cursors to be read again.
    fitDataIntervalToLogs();
    setNewCursorPosition(-1, qQNaN());
}

// Forgets results of one lap, or of the whole log when the lap index is negative. Both the pending
// buffers and the merged maps are cleaned: a lap left in a buffer would come back at the next
// merge.
void LogsDataModel::purgeLapResults(const LapIdentifier &lapId)
{
    // Judged by the markers as they stand now. Callers that have just changed a flag or an index
    // have not yet run updateLapConfigurations, so a lap being deselected still counts as shown
    // here.
    const bool noLapShown = logHasNoSelectedLap(lapId.path);
    const LogKey key = logKey(lapId.path);
    if (!m_aggregators.contains(key))
        return;
    const bool wholeLog = lapId.lapIndex < 0;
    if (wholeLog) {
        m_pendingCarPathTemporalCoordinates.remove(key);
        m_pendingCarPathSpatialCoordinates.remove(key);
        m_pendingCarPathTemporalCoordinateSystems.remove(key);
    } else {
        for (auto *buffer :
             {&m_pendingCarPathTemporalCoordinates, &m_pendingCarPathTemporalCoordinateSystems}) {
            const auto found = buffer->find(key);
            if (found != buffer->end())
                found->remove(lapId.lapIndex);
        }
        const auto spatial = m_pendingCarPathSpatialCoordinates.find(key);
        if (spatial != m_pendingCarPathSpatialCoordinates.end())
            spatial->remove(lapId.lapIndex);
    }
    if (wholeLog || noLapShown) {
        for (auto channel = m_previews.begin(); channel != m_previews.end(); ++channel) {
            for (auto lap = channel->begin(); lap != channel->end();)
                lap = lap.key().path == lapId.path ? channel->erase(lap) : std::next(lap);
        }
        Q_EMIT previewsUpdated(m_previews);
    }
    const auto matches = [&](const LapIdentifier &id) {
        return id.path == lapId.path && (wholeLog || id.lapIndex == lapId.lapIndex);
    };
    for (auto it = m_carPathTemporalCoordinates.begin(); it != m_carPathTemporalCoordinates.end();)
        it = matches(it.key()) ? m_carPathTemporalCoordinates.erase(it) : std::next(it);
    for (auto it = m_carPathSpatialCoordinates.begin(); it != m_carPathSpatialCoordinates.end();)
        it = matches(it.key()) ? m_carPathSpatialCoordinates.erase(it) : std::next(it);
}

// ---- Results of the aggregators ----

void LogsDataModel::forEachAggregator(
    const std::function<void(const LogKey &, LapAggregator *)> &action, bool inTransaction)
{
    // Callers already inside a merge or a transaction pass false: a nested transaction would end
    // the outer one early and announce its results in pieces.
    if (inTransaction)
        beginTransaction();
    // A snapshot of the keys: an action may lead to a log being closed meanwhile.
    const QList<LogKey> keys = m_aggregators.keys();
    // Each key is looked up again, so a log closed by an earlier action is skipped and its deleted
    // aggregator is not called.
    for (const LogKey &key : keys) {
        if (LapAggregator *aggregator = m_aggregators.value(key, nullptr))
            action(key, aggregator);
    }
    if (inTransaction)
        endTransaction();
}

void LogsDataModel::clearPending()
{
    m_pendingPreviews.clear();
    m_pendingCursorMeasurements.clear();
    m_pendingCoordinateSystems.clear();
    m_pendingCarPathTemporalCoordinates.clear();
    m_pendingCarPathSpatialCoordinates.clear();
    m_pendingCarPathTemporalCoordinateSystems.clear();
    m_pendingLogLoaded.clear();
}

// Transactions do not nest. Beginning one first merges and tells what was reported so far, then
// starts with empty buffers. While deliveries are held neither happens, and the reports keep
// gathering until releaseDeliveries.
void LogsDataModel::beginTransaction()
{
    endTransaction();
    if (!m_holding)
        clearPending();
}

void LogsDataModel::endTransaction()
{
    // Held with the rest, until the open's results are told.
    if (m_holding && !m_flushingHeld)
        return;
    // The order counts. The coordinate systems settle the window and cursors that logLoaded sends,
    // so they come before it, and the converted car positions come after the full car paths
    // because they overwrite entries of the same map.
    mergePendingPreviews();
    mergePendingCursorMeasurements();
    mergePendingCoordinateSystems();
    mergePendingCarPaths();
    mergePendingCarPathTemporalCoordinateSystems();
    mergePendingLogLoaded();
    // Drops what the merges themselves set off. mergePendingCoordinateSystems asks for the window
    // again, for example, and a coordinate system reported in answer would otherwise wait here and
    // start the same round at the next end of a transaction.
    clearPending();
}

bool LogsDataModel::logHasNoSelectedLap(const QString &path) const
{
    // Laps are ordered by path and then index, so the search for the lowest possible index lands
    // on the path's first selected lap if there is one. With markers for a/2 and c/0, asking for b
    // lands on c/0, whose path differs: b has none.
    const auto it = m_selectedLapMarkers.lowerBound({path, std::numeric_limits<int>::min()});
    return it == m_selectedLapMarkers.cend() || it.key().path != path;
}

void LogsDataModel::mergePendingPreviews()
{
    if (m_pendingPreviews.isEmpty())
        return;
    const auto pending = std::exchange(m_pendingPreviews, {});
    for (auto log = pending.cbegin(); log != pending.cend(); ++log) {
        if (logHasNoSelectedLap(log.key().path))
            continue;
        for (auto channel = log->cbegin(); channel != log->cend(); ++channel) {
            for (auto lap = channel->cbegin(); lap != channel->cend(); ++lap) {
                const LapIdentifier id{log.key().path, lap.key()};
                if (!lap.value() || m_invisibleLaps.contains(id))
                    continue;
                m_previews[channel.key()].insert(id, *lap.value());
            }
        }
    }
    // The merged map outlives the transaction, so it is pruned each time: channels no longer drawn
    // as previews and laps of logs without a selected lap are removed.
    for (auto channel = m_previews.begin(); channel != m_previews.end();) {
        if (!m_normalFidelityIds.contains(channel.key())) {
            channel = m_previews.erase(channel);
            continue;
        }
        for (auto lap = channel->begin(); lap != channel->end();)
            lap = logHasNoSelectedLap(lap.key().path) ? channel->erase(lap) : std::next(lap);
        ++channel;
    }
    // The whole map is sent, not only what has just arrived, so laps of logs that reported nothing
    // this time are included.
    Q_EMIT previewsUpdated(m_previews);
}

void LogsDataModel::mergePendingCursorMeasurements()
{
    if (m_pendingCursorMeasurements.isEmpty())
        return;
    const auto pending = std::exchange(m_pendingCursorMeasurements, {});
    for (auto log = pending.cbegin(); log != pending.cend(); ++log) {
        // Kept per log after the merge, because a transaction may bring values from one log only,
        // while the delivery below must hold those of the others too.
        m_cursorMeasurementsByLog.insert(log.key(), log->measurements);
        // All logs share the cursors, so their positions and descriptions are taken from the
        // reference log alone.
        if (log.key() == m_referenceFileID) {
            m_referenceCoordinateSystem.cursorPositions.clear();
            for (const CursorInformation &cursor : log->referenceCursors)
                m_referenceCoordinateSystem.cursorPositions.append(cursor.position);
            m_referenceCursorsInformation = log->referenceCursors;
        }
    }
    // The views replace their values with each delivery: every open log's laps go in it.
    ChannelIDToLapIDToMultipleCursorsLogYValues result;
    for (auto log = m_cursorMeasurementsByLog.cbegin(); log != m_cursorMeasurementsByLog.cend();
         ++log) {
        const auto &measurements = log.value();
        for (auto channel = measurements.cbegin(); channel != measurements.cend(); ++channel) {
            for (auto lap = channel->cbegin(); lap != channel->cend(); ++lap)
                result[channel.key()].insert({log.key().path, lap.key()}, lap.value());
        }
    }
    Q_EMIT cursorMeasurementsUpdate(m_referenceCursorsInformation, result);
}

void LogsDataModel::mergePendingCoordinateSystems()
{
    if (m_pendingCoordinateSystems.isEmpty())
        return;
    const auto pending = std::exchange(m_pendingCoordinateSystems, {});
    double minLeft = largest;
    double maxRight = lowest;
    for (auto log = pending.cbegin(); log != pending.cend(); ++log) {
        // A log without a selected lap draws nothing, so its boundaries must not widen the range
        // shown.
        if (logHasNoSelectedLap(log.key().path))
            continue;
        // The axis title, scale, mode, cursors and window come from the reference log; the other
        // logs contribute only their outer boundaries.
        if (log.key() == m_referenceFileID) {
            CoordinateSystem &r = m_referenceCoordinateSystem;
            r.visibleLeftX = log->visibleLeftX;
            r.visibleRightX = log->visibleRightX;
            r.cursorPositions = log->cursorPositions;
            r.xAxisScaleFactor = log->xAxisScaleFactor;
            r.xAxisTitle = log->xAxisTitle;
            r.xAxisMode = log->xAxisMode;
            r.XOffset = log->XOffset;
            m_leftX.value = log->visibleLeftX;
            m_rightX.value = log->visibleRightX;
        }
        if (!std::isnan(log->leftXBoundary))
            minLeft = std::min(minLeft, log->leftXBoundary);
        if (!std::isnan(log->rightXBoundary))
            maxRight = std::max(maxRight, log->rightXBoundary);
    }
    const CoordinateSystem &r = m_referenceCoordinateSystem;
    Q_EMIT coordinateSystemChanged(minLeft, maxRight, m_leftX.value, m_rightX.value,
                                   r.cursorPositions, r.xAxisScaleFactor, r.xAxisTitle, r.xAxisMode,
                                   r.XOffset);
    if (r.xAxisMode == SettingsPresenter::Time &&
        (std::isnan(m_leftX.value) || std::isnan(m_rightX.value))) {
        // No window yet: the reference log's whole time range is shown, and stays the window.
        if (const LapAggregator *reference = m_aggregators.value(m_referenceFileID, nullptr)) {
            const double left = reference->leftTimeBoundary();
            const double right = reference->rightTimeBoundary();
            // Demands a range of some width: a reference log with a single instant, or with no
            // known times, leaves the window unset.
            if (isNumber(left) && isNumber(right) && left < right) {
                m_leftX.value = left;
                m_rightX.value = right;
            }
        }
    }
    if (isNumber(m_leftX.value) && isNumber(m_rightX.value)) {
        const LogXValue left = m_leftX.value;
        const LogXValue right = m_rightX.value;
        const uint bars = m_barQty;
        // Runs without a transaction of its own since this is already part of endTransaction, and
        // beginning one here would call it again.
        forEachAggregator(
            [=](const LogKey &, LapAggregator *a) { a->selectDataInterval(left, right, bars); },
            false);
    }
}

void LogsDataModel::mergePendingCarPaths()
{
    if (m_pendingCarPathTemporalCoordinates.isEmpty() &&
        m_pendingCarPathSpatialCoordinates.isEmpty())
        return;
    const auto temporal = std::exchange(m_pendingCarPathTemporalCoordinates, {});
    const auto spatial = std::exchange(m_pendingCarPathSpatialCoordinates, {});
    // Laps are replaced one by one, so a lap that was not reported keeps the path it had. Paths
    // leave the map through purgeLapResults or closeAll.
    for (auto log = temporal.cbegin(); log != temporal.cend(); ++log) {
        for (auto lap = log->cbegin(); lap != log->cend(); ++lap)
            m_carPathTemporalCoordinates.insert({log.key().path, lap.key()}, lap.value());
    }
    for (auto log = spatial.cbegin(); log != spatial.cend(); ++log) {
        for (auto lap = log->cbegin(); lap != log->cend(); ++lap)
            m_carPathSpatialCoordinates.insert({log.key().path, lap.key()}, lap.value());
    }
    Q_EMIT carPathCoordinatesChanged(m_carPathTemporalCoordinates, m_carPathSpatialCoordinates);
}

void LogsDataModel::mergePendingCarPathTemporalCoordinateSystems()
{
    if (m_pendingCarPathTemporalCoordinateSystems.isEmpty())
        return;
    const auto temporal = std::exchange(m_pendingCarPathTemporalCoordinateSystems, {});
    for (auto log = temporal.cbegin(); log != temporal.cend(); ++log) {
        // Written into the same map as the full car paths, so a later carPathCoordinatesChanged
        // carries the converted positions too.
        for (auto lap = log->cbegin(); lap != log->cend(); ++lap)
            m_carPathTemporalCoordinates.insert({log.key().path, lap.key()}, lap.value());
    }
    Q_EMIT carPathTemporalCoordinateSystemChanged(m_carPathTemporalCoordinates);
}

void LogsDataModel::mergePendingLogLoaded()
{
    if (m_pendingLogLoaded.isEmpty())
        return;
    const auto pending = std::exchange(m_pendingLogLoaded, {});
    double leftX = largest, leftTime = largest;
    double rightX = lowest, rightTime = lowest;
    // Joins the ranges of the logs reported in this transaction: 0 to 60 and 5 to 90 give 0 to 90.
    // X and time are kept apart since the X axis may be distance, and NaN boundaries are passed
    // over one by one, so a log can supply one side only.
    for (auto log = pending.cbegin(); log != pending.cend(); ++log) {
        if (logHasNoSelectedLap(log.key().path))
            continue;
        if (!std::isnan(log->leftXBoundary))
            leftX = std::min(leftX, log->leftXBoundary);
        if (!std::isnan(log->rightXBoundary))
            rightX = std::max(rightX, log->rightXBoundary);
        if (!std::isnan(log->leftTimeBoundary))
            leftTime = std::min(leftTime, log->leftTimeBoundary);
        if (!std::isnan(log->rightTimeBoundary))
            rightTime = std::max(rightTime, log->rightTimeBoundary);
    }
    Q_EMIT logLoaded(leftX, rightX, m_leftX.value, m_rightX.value,
                     m_referenceCoordinateSystem.cursorPositions, leftTime, rightTime);
}

// Asks every open log, whether or not it has reported or has a lap selected, unlike the merge of
// coordinate systems. If none has a boundary, the first value returned is above the second.
std::pair<LogXValue, LogXValue> LogsDataModel::xBoundariesOfAllLogs() const
{
    double minLeft = largest;
    double maxRight = lowest;
    for (const LapAggregator *aggregator : m_aggregators) {
        const double left = aggregator->minimumLeftXBoundary();
        const double right = aggregator->maximumRightXBoundary();
        if (!std::isnan(left))
            minLeft = std::min(minLeft, left);
        if (!std::isnan(right))
            maxRight = std::max(maxRight, right);
    }
    return {minLeft, maxRight};
}

void LogsDataModel::fitDataIntervalToLogs()
{
    const auto [minLeft, maxRight] = xBoundariesOfAllLogs();
    m_leftXBoundary = minLeft;
    m_rightXBoundary = maxRight;
    // No log has laps with data: there is nothing to fit the window into.
    if (!(minLeft <= maxRight))
        return;
    double &left = m_leftX.value;
    double &right = m_rightX.value;
    // The width is taken before either end moves, so that the window is shifted rather than
    // squeezed: in limits 0 to 100, a window from -10 to 30 becomes 0 to 40. Without a window yet
    // the ends are NaN, the comparisons fail and nothing moves.
    const double width = right - left;
    bool moved = false;
    if (left < minLeft) {
        left = minLeft;
        right = minLeft + width;
        moved = true;
    }
    // Past the right end the window moves left by its width: 80 to 120 becomes 60 to 100. If the
    // left end was already fitted above, it stays: -10 to 150 becomes 0 to 160 and then 0 to 100.
    if (right > maxRight) {
        right = maxRight;
        if (!moved)
            left = maxRight - width;
        moved = true;
    }
    // Catches a window wider than the logs that stuck out only on the right: 50 to 170 was just
    // moved to -20 to 100 and ends as 0 to 100.
    if (minLeft > left) {
        left = minLeft;
        moved = true;
    }
    if (moved && isNumber(left) && isNumber(right)) {
        const LogXValue l = left;
        const LogXValue r = right;
        const uint bars = m_barQty;
        // Sent without a transaction because this is called from within one or from an
        // aggregator's report. A window already fitted passes the three tests unmoved, so it is
        // not sent again.
        forEachAggregator(
            [=](const LogKey &, LapAggregator *a) { a->selectDataInterval(l, r, bars); }, false);
    }
}

// Looks at all logs each time: one aggregator turning idle does not mean that the others have
// finished.
void LogsDataModel::updateBusy()
{
    bool busy = false;
    for (const LapAggregator *aggregator : std::as_const(m_aggregators))
        busy = busy || aggregator->busy();
    set_busy(busy);
}

// One log without distance data is enough to set this. With no log open it is false.
void LogsDataModel::updateNoDistanceData()
{
    bool none = false;
    for (const LapAggregator *aggregator : std::as_const(m_aggregators))
        none = none || aggregator->noDistanceData();
    set_noDistanceData(none);
}

void LogsDataModel::onLogFileSummaryChanged(const LogKey &key, const LogFileSummary &summary)
{
    const int row = m_fileSummaryRows.value(key.path, -1);
    if (row < 0 || row >= m_fileSummaries.size())
        return;
    LogFileSummary &stored = m_fileSummaries[row];
    // The laps may have been found anew (another speed channel, math channels, drag events,
    // another axis): their data is taken, while what the model owns (ids, reference,
    // markers) and the user's offsets stay with the lap of the same position.
    QList<LapSummary> laps = summary.laps;
    for (qsizetype k = 0; k < laps.size(); ++k) {
        LapSummary &lap = laps[k];
        lap.id = {key.path, int(k)};
        if (k < stored.laps.size()) {
            const LapSummary &old = stored.laps[k];
            lap.isReference = old.isReference;
            lap.selectionIndex = old.selectionIndex;
            // An offset in the units of the other axis is the aggregator's conversion of it.
            if (old.offsetUnits == lap.offsetUnits)
                lap.offsetX = old.offsetX;
        } else {
            // Laps beyond the end of the old list have nothing to inherit and start unselected;
            // the reference and markers stay where they were.
            lap.isReference = false;
            lap.selectionIndex = 0;
        }
    }
    // Compared after the flags and offsets were carried over. The aggregator knows nothing of
    // these, so comparing its raw report would find a change nearly every time and send the
    // summaries again.
    if (sameLaps(laps, stored.laps))
        return;
    const bool countChanged = laps.size() != stored.laps.size();
    // Only the laps are taken from the report. The id and path of the summary stay as they were
    // set at the open, since rows and keys depend on them.
    stored.laps = laps;
    // Selected or reference positions may no longer exist, or may exist again, once the number of
    // laps changes. One queued call serves all reports that arrive before it runs.
    if (countChanged && !m_reconcileQueued) {
        // Not from inside the aggregator's own report: once it has returned.
        m_reconcileQueued = true;
        QMetaObject::invokeMethod(this, &LogsDataModel::reconcileLapLists, Qt::QueuedConnection);
    }
    emitFileSummaries();
}

// Runs from the event loop after laps were found anew. If the list became shorter and lost the lap
// marked as reference, a new one is chosen, which also updates the configurations; otherwise they
// are rebuilt here from the lists as they now stand.
void LogsDataModel::reconcileLapLists()
{
    m_reconcileQueued = false;
    bool referenceListed = false;
    for (const LogFileSummary &summary : std::as_const(m_fileSummaries)) {
        for (const LapSummary &lap : summary.laps)
            referenceListed = referenceListed || lap.isReference;
    }
    if (!referenceListed && !m_fileSummaries.isEmpty()) {
        // Cleared first because changeLapReference takes a lap with the current reference's id as
        // no change: a lap found again under the old id would then never be marked.
        m_referenceLapID = {};
        m_referenceFileID = {};
        if (findNewReference())
            return;
    }
    beginTransaction();
    updateLapConfigurations();
    endTransaction();
    emitFileSummaries();
}

void LogsDataModel::onLapsBarsChanged(const LapIdentifier &lapId,
                                      const ChannelIDToSharedBars &normal,
                                      const ChannelIDToSharedBars &full, LogXValue leftX,
                                      LogXValue rightX, const QList<LogXValue> &cursorPositions)
{
    // The reference lap's bars tell which window was really drawn, and that becomes the window in
    // force. The fitting that follows also refreshes the outer boundaries, which are sent with the
    // bars.
    if (lapId == m_referenceLapID) {
        m_leftX.value = leftX;
        m_rightX.value = rightX;
    }
    fitDataIntervalToLogs();
    // The views get plain bars, copied out of the shared ones, and channels without bars are left
    // out. For held bars the copy is made only on release, so bars replaced by later ones of the
    // same lap are never copied.
    const auto plain = [](const ChannelIDToSharedBars &shared) {
        ChannelIDToBars bars;
        for (auto it = shared.cbegin(); it != shared.cend(); ++it) {
            if (it.value())
                bars.insert(it.key(), *it.value());
        }
        return bars;
    };
    if (!m_holding) {
        Q_EMIT lapsBarsChanged(lapId, plain(normal), plain(full), m_leftXBoundary, m_rightXBoundary,
                               m_leftX.value, m_rightX.value, cursorPositions);
        return;
    }
    // A lap's bars once, the last ones, after everything else held: the views place them by
    // the laps.
    m_heldBars.insert(lapId,
                      [=, this, leftBoundary = m_leftXBoundary, rightBoundary = m_rightXBoundary,
                       left = m_leftX.value, right = m_rightX.value] {
                          Q_EMIT lapsBarsChanged(lapId, plain(normal), plain(full), leftBoundary,
                                                 rightBoundary, left, right, cursorPositions);
                      });
}

void LogsDataModel::onReferenceDistanceToTimeChanged(const QList<DistanceTimePair> &table,
                                                     const QList<int> &resetIndicies)
{
    // Stored as well as passed on, because a log opened later is given this table by
    // createAndConnectLog. All logs get it, the reporting one included.
    m_referenceDistanceToTime = table;
    m_referenceVarianceResetIndicies = resetIndicies;
    forEachAggregator(
        [&](const LogKey &, LapAggregator *a) {
            a->updateReferenceDistanceToTime(m_referenceDistanceToTime,
                                             m_referenceVarianceResetIndicies);
        },
        true);
}

// ---- Data interval, cursor and X-axis mode ----

void LogsDataModel::selectDataInterval(LogXValue startX, LogXValue endX, uint barQty)
{
    // A reversed or empty window, or one with an end that is no finite number, is ignored and the
    // one waiting or in force stays.
    if (!isNumber(startX) || !isNumber(endX) || !(startX < endX))
        return;
    m_pendingStartX = startX;
    m_pendingEndX = endX;
    // Takes effect at once, although the window waits for the timer: other requests for bars made
    // meanwhile use the new count.
    m_barQty = std::clamp(barQty, minimumBarQuantity, maximumBarQuantity);
    if (!m_dataIntervalTimer->isActive())
        m_dataIntervalTimer->start();
}

// Moves both ends alike, so the width is kept. The shift counts from the window in force, not from
// one still waiting on the timer.
void LogsDataModel::selectDataIntervalByDelta(LogXValue deltaX, uint barQty)
{
    selectDataInterval(m_leftX.value + deltaX, m_rightX.value + deltaX, barQty);
}

void LogsDataModel::selectDataIntervalThrottled()
{
    // A change of axis sets the pending ends to NaN while the timer may still be running; its
    // timeout then ends here and does not apply positions of the old axis to the new one.
    if (!isNumber(m_pendingStartX) || !isNumber(m_pendingEndX))
        return;
    const LogXValue start = m_pendingStartX;
    const LogXValue end = m_pendingEndX;
    const uint bars = m_barQty;
    forEachAggregator(
        [=](const LogKey &, LapAggregator *a) { a->selectDataInterval(start, end, bars); }, true);
}

void LogsDataModel::setNewCursorPosition(int cursorIndex, LogXValue cursorPosition)
{
    // NaN means that the values are to be read again with no cursor moved, and is tested first
    // because such calls come with index -1. A real position needs an index of at least 0, and
    // infinities are ignored.
    if (std::isnan(cursorPosition))
        m_pendingCursorRefresh = true;
    else if (cursorIndex >= 0 && isNumber(cursorPosition))
        m_pendingCursorPositions.insert(cursorIndex, cursorPosition);
    else
        return;
    if (!m_cursorTimer->isActive())
        m_cursorTimer->start();
}

void LogsDataModel::setNewCursorPositionThrottled()
{
    // Both are taken out before the aggregators are called, so a move asked for by a listener
    // during the calls waits for the next timeout and is not lost. Several moves of one cursor
    // have already shrunk to the last one in the map.
    const QMap<int, LogXValue> moves = std::exchange(m_pendingCursorPositions, {});
    const bool refresh = std::exchange(m_pendingCursorRefresh, false);
    if (moves.isEmpty() && !refresh)
        return;
    forEachAggregator(
        [&moves](const LogKey &, LapAggregator *a) {
            // Each move reads the values at its cursor; with none, every cursor is read again.
            if (moves.isEmpty())
                a->setNewCursorPosition(-1, qQNaN());
            for (auto it = moves.cbegin(); it != moves.cend(); ++it)
                a->setNewCursorPosition(it.key(), it.value());
        },
        true);
}

void LogsDataModel::swapCursorWithPrimary(int cursorIndex)
{
    forEachAggregator(
        [cursorIndex](const LogKey &, LapAggregator *a) { a->swapCursorWithPrimary(cursorIndex); },
        true);
}

void LogsDataModel::switchXAxisMode(SettingsPresenter::XAxisMode xAxisMode)
{
    // Only the two modes handled here pass. Choosing the mode already in force ends at the next
    // check, so the aggregators do not recompute for nothing.
    if (xAxisMode != SettingsPresenter::Time && xAxisMode != SettingsPresenter::Distance)
        return;
    if (!set_xAxisMode(xAxisMode))
        return;
    forEachAggregator(
        [xAxisMode](const LogKey &, LapAggregator *a) { a->switchXAxisMode(xAxisMode); }, true);
}

void LogsDataModel::initialiseXAxisMode(int xAxisMode)
{
    // The value arrives as a plain integer, so it is checked before the cast: a number that
    // matches neither mode never becomes an axis mode.
    if (xAxisMode != SettingsPresenter::Time && xAxisMode != SettingsPresenter::Distance)
        return;
    if (!set_xAxisMode(SettingsPresenter::XAxisMode(xAxisMode)))
        return;
    forEachAggregator(
        [xAxisMode](const LogKey &, LapAggregator *a) { a->initialiseXAxisMode(xAxisMode); }, true);
}

// ---- Circuit and drag modes ----

QList<TorvakId> LogsDataModel::channelsWithLogMessagesForLap(const LapIdentifier &lapId) const
{
    const LapAggregator *aggregator = m_aggregators.value(logKey(lapId.path), nullptr);
    return aggregator ? aggregator->channelsWithLogMessages(lapId) : QList<TorvakId>();
}

// A forced mode uses its own channel whatever the logs contain. The three automatic modes all
// choose anew from the channels at hand, which is why this is called again whenever the reference
// or one of the speed channels changes.
void LogsDataModel::reevaluateWithSpeedChannelToUse()
{
    switch (m_circuitOrDragMode) {
    case AutoCircuit:
    case AutoDrag:
    case AutoNone:
        autoSelectSpeedChannel();
        break;
    case ForcedCircuit:
        useSpeedChannel(m_circuitSpeedChannelId);
        break;
    case ForcedDrag:
        useSpeedChannel(m_dragSpeedChannelId);
        break;
    }
}

void LogsDataModel::autoSelectSpeedChannel()
{
    QList<TorvakId> candidates = channelsWithLogMessagesForLap(m_referenceLapID);
    if (m_channelManager)
        candidates += m_channelManager->userIds();
    const bool circuitFound = candidates.contains(TorvakId(m_circuitSpeedChannelId));
    const bool dragFound = candidates.contains(TorvakId(m_dragSpeedChannelId));
    // Drag needs its channel present and the circuit one absent; with both or neither the choice
    // is circuit. The mode is set to the outcome, so AutoNone does not last beyond this call.
    if (dragFound && !circuitFound) {
        useSpeedChannel(m_dragSpeedChannelId);
        set_circuitOrDragMode(AutoDrag);
    } else {
        useSpeedChannel(m_circuitSpeedChannelId);
        set_circuitOrDragMode(AutoCircuit);
    }
}

void LogsDataModel::useSpeedChannel(TorvakId::Raw id)
{
    set_speedChannelId(id);
    forEachAggregator([id](const LogKey &, LapAggregator *a) { a->switchSpeedChannel(id); }, true);
}

void LogsDataModel::switchCircuitOrDragMode(LogsDataModel::CircuitOrDragMode circuitOrDragMode)
{
    // Relies on AutoCircuit being the first and AutoNone the last value of the enumeration; a mode
    // added outside that range would be refused here.
    if (circuitOrDragMode < AutoCircuit || circuitOrDragMode > AutoNone)
        return;
    const CircuitOrDragMode old = m_circuitOrDragMode;
    // Set before the evaluation, which reads it and may itself settle on another automatic mode.
    // The signal afterwards carries that final mode, and stays out when it equals the one before
    // the call.
    m_circuitOrDragMode = circuitOrDragMode;
    reevaluateWithSpeedChannelToUse();
    if (m_circuitOrDragMode != old)
        Q_EMIT circuitOrDragModeChanged(m_circuitOrDragMode);
}

void LogsDataModel::switchCircuitSpeedChannel(TorvakId::Raw circuitSpeedChannelId)
{
    set_circuitSpeedChannelId(circuitSpeedChannelId);
    // Every mode ends in useSpeedChannel, which switches every aggregator.
    reevaluateWithSpeedChannelToUse();
}

void LogsDataModel::switchDragSpeedChannel(TorvakId::Raw dragSpeedChannelId)
{
    set_dragSpeedChannelId(dragSpeedChannelId);
    reevaluateWithSpeedChannelToUse();
}

void LogsDataModel::switchDragEventTriggerChannel(TorvakId::Raw speedChannelId)
{
    set_dragEventTriggerChannelId(speedChannelId);
    forEachAggregator(
        [speedChannelId](const LogKey &, LapAggregator *a) {
            a->switchDragEventTriggerChannel(speedChannelId);
        },
        true);
}

void LogsDataModel::generateDragRaceEventsAtCursor(const LapIdentifier &lapId)
{
    LapAggregator *aggregator = m_aggregators.value(logKey(lapId.path), nullptr);
    const LapSummary *entry = lapEntry(lapId);
    const QList<LogXValue> &cursors = m_referenceCoordinateSystem.cursorPositions;
    // Without a known cursor 0 there is no point to start the run at.
    if (!aggregator || !entry || cursors.isEmpty() || !isNumber(cursors.first()) ||
        !isNumber(m_xAxisScaleFactor) || m_xAxisScaleFactor == 0)
        return;
    // Everything is worked out before the aggregator is called, since its answers may change the
    // window and the laps. With cursor 0 at 4, a window from 2 to 12 becomes -2 to 8, and at a
    // scale factor of 1 an offset of 1 becomes -3, which puts the cursor's point at X = 0.
    const LogXValue c0 = cursors.first();
    const LogXValue newLeft = m_leftX.value - c0;
    const LogXValue newRight = m_rightX.value - c0;
    const double offset = entry->offsetX - c0 / m_xAxisScaleFactor;
    // A copy, because the call that follows can replace the log's lap list and leave the pointer
    // behind. placeDragRun compares against it to see whether the lap survived.
    const LapSummary before = *entry;
    aggregator->generateDragRaceEventsAtCursor(lapId);
    placeDragRun(lapId, before, offset);
    if (isNumber(newLeft) && isNumber(newRight)) {
        const uint bars = m_barQty;
        forEachAggregator([=](const LogKey &,
                              LapAggregator *a) { a->selectDataInterval(newLeft, newRight, bars); },
                          true);
    }
    // Waiting moves refer to positions before the shift and would drag the cursors away from the
    // start of the run, so they are dropped. Cursor 0 is then set to 0, where the point it marked
    // now lies.
    m_pendingCursorPositions.clear();
    m_pendingCursorRefresh = false;
    forEachAggregator([](const LogKey &, LapAggregator *a) { a->setNewCursorPosition(0, 0); },
                      true);
}

void LogsDataModel::generateDragRaceEventsFromTriggerChannel(const LapIdentifier &lapId)
{
    LapAggregator *aggregator = m_aggregators.value(logKey(lapId.path), nullptr);
    const LapSummary *entry = lapEntry(lapId);
    if (!aggregator || !entry)
        return;
    // Copied before the call for the same reason as at the cursor: the lap list may be rebuilt
    // while the trigger is being looked for.
    const LapSummary before = *entry;
    const LogXValue offset = aggregator->generateDragRaceEventsFromTriggerChannel(lapId);
    // No trigger found: the lap stays where it is.
    if (isNumber(offset))
        placeDragRun(lapId, before, offset);
}

void LogsDataModel::placeDragRun(const LapIdentifier &lapId, const LapSummary &before,
                                 double offsetX)
{
    // Looked up afresh since the list may be new. The same position with the same start time and
    // distance is taken to be the same lap, and then the offset is simply applied.
    const LapSummary *now = lapEntry(lapId);
    if (now && sameValue(now->startTime, before.startTime) &&
        sameValue(now->startDistance, before.startDistance)) {
        changeLapOffset(lapId, offsetX);
        return;
    }
    // The markers cut the log into runs anew and the lap is gone: the run that now holds the
    // point the markers start at takes its place, with that point at X = 0 (an offset is the
    // X, in seconds or metres, that the lap's start is drawn at).
    const int row = rowOfPath(lapId.path);
    if (row < 0)
        return;
    // Offsets are either in metres or in seconds; other than for metres, the start time is used.
    const bool byTime = before.offsetUnits != QLatin1String("m");
    // Turns the offset back into the point of the log that is to lie at X = 0: a lap starting at
    // 30000000 with an offset of -4 seconds has it at 34000000. Distances are in metres on both
    // sides and need no factor.
    const double origin = byTime ? before.startTime - offsetX * microsecondsPerSecond
                                 : before.startDistance - offsetX;
    if (!isNumber(origin))
        return;
    const QList<LapSummary> &laps = m_fileSummaries[row].laps;
    int chosen = -1;
    // Keeps the last run that starts at or before the origin, so the runs are expected in order of
    // their start. With starts at 0, 20000000 and 32000000 and an origin of 34000000 it is the
    // third. The first run is the fallback when all start later; an unknown start compares false
    // and is passed over.
    for (qsizetype k = 0; k < laps.size(); ++k) {
        const double start = byTime ? laps[k].startTime : laps[k].startDistance;
        if (chosen < 0 || start <= origin)
            chosen = int(k);
    }
    if (chosen < 0)
        return;
    const LapIdentifier run{m_fileSummaries[row].id.path, chosen};
    const LapSummary &lap = laps[chosen];
    // The reverse of the origin above: a run starting at 32000000 with the origin at 34000000 gets
    // -2 seconds, so the origin is drawn at 0.
    const double offset =
        byTime ? (lap.startTime - origin) / microsecondsPerSecond : lap.startDistance - origin;
    changeLapOffset(run, offset);
    // The old reference position may now hold another run or none, so the role goes to the chosen
    // run, after its offset is set.
    if (before.isReference)
        changeLapReference(run);
}

void LogsDataModel::clearDragRaceEventsFromSelectedSection(const LapIdentifier &lapId)
{
    if (LapAggregator *aggregator = m_aggregators.value(logKey(lapId.path), nullptr))
        aggregator->clearDragRaceEventsFromSelectedSection(lapId);
}

// ---- Channels, units, enumerations and track maps ----

void LogsDataModel::provideUnitsUpdate()
{
    Q_EMIT unitsChanged(m_channelManager ? m_channelManager->units() : QStringList());
}

// Sends the current state on request, for a view that was not listening when it last changed.
// Without a channel manager the same signals go out empty, so the view still gets its answer.
void LogsDataModel::requestEnumChannels()
{
    if (!m_channelManager) {
        Q_EMIT enumChannelsChanged({});
        Q_EMIT enumIntToTextChanged({});
        Q_EMIT allIdsChanged({});
        Q_EMIT channelPropertiesChanged({});
        return;
    }
    Q_EMIT enumChannelsChanged(m_channelManager->enumChannels());
    Q_EMIT enumIntToTextChanged(m_channelManager->enumIntToText());
    Q_EMIT allIdsChanged(m_channelManager->allIds());
    Q_EMIT channelPropertiesChanged(m_channelManager->channelProperties());
}

void LogsDataModel::informMathChannelsRequireRecomputation()
{
    forEachAggregator(
        [](const LogKey &, LapAggregator *a) { a->informMathChannelsRequireRecomputation(); },
        true);
}

void LogsDataModel::refreshAvailableTracks()
{
    // Done once, ahead of the loop, so that each aggregator refreshes after the shared list has
    // been invalidated.
    invalidateAvailableTrackFiles();
    forEachAggregator([](const LogKey &, LapAggregator *a) { a->refreshAvailableTracks(); }, true);
}

void LogsDataModel::pickFinalTrackMapFromTrackMapShortList(int shortListIndex)
{
    // The candidates shown are the reference log's: the pick is for that log alone.
    pickFinalTrackMapFromTrackMapShortList(toFileId(m_referenceFileID), shortListIndex);
}

void LogsDataModel::pickFinalTrackMapFromTrackMapShortList(const FileIdentifier &fileId,
                                                           int shortListIndex)
{
    const LogKey key{fileId.path, fileId.index};
    // The loop serves to run the pick inside a transaction. If the log was closed in the meantime
    // no key matches and nothing happens.
    forEachAggregator(
        [&](const LogKey &k, LapAggregator *a) {
            if (k == key)
                a->pickFinalTrackMapFromTrackMapShortList(shortListIndex);
        },
        true);
}

void LogsDataModel::onSelectedSectionChanged(int section)
{
    if (m_channelManager)
        m_channelManager->changeSelectedLog(pathOfSection(m_selectedLapMarkers, section));
}

void LogsDataModel::onChannelsRefreshedFromFile()
{
    // The aggregators take in the refreshed channels first; the units are told afterwards, when
    // their results have been merged and sent.
    forEachAggregator([](const LogKey &, LapAggregator *a) { a->channelsRefreshedFromFile(); },
                      true);
    Q_EMIT unitsChanged(m_channelManager ? m_channelManager->units() : QStringList());
}

// ---- Lap-matrix statistics ----

namespace {

// Where lap `n` of a log runs on the log's time axis (offsets included): from its start to its
// end. A lap whose start is not known starts where the lap before it ended, the first lap at the
// log's beginning, never earlier, where another lap's samples lie. None when the lap, its end or
// that start is not known, or when the lap does not start before it ends.
std::optional<std::pair<double, double>> lapTimeSpan(const RaceMilestoneList &milestones,
                                                     qsizetype n)
{
    if (n < 0)
        return std::nullopt;
    qsizetype k = 0;
    // Lets a first lap with an unknown start reach back to the first sample: the search for
    // samples not before minus infinity begins at the front of the list.
    double previousEnd = -std::numeric_limits<double>::infinity();
    for (const RaceMilestoneInformation &milestone : milestones) {
        if (milestone.type != RaceMilestoneType::lapStart)
            continue;
        // Only lap starts are counted, so sector or other milestones between them do not disturb
        // the index. The end of each lap passed is remembered for a successor without a start: if
        // lap 0 ends at 60000000 and lap 1 has no start but ends at 125000000, lap 1 runs between
        // the two.
        if (k++ < n) {
            previousEnd = milestone.endTime;
            continue;
        }
        const double from = std::isnan(milestone.startTime) ? previousEnd : milestone.startTime;
        const double to = milestone.endTime;
        if (std::isnan(from) || std::isnan(to) || !(from < to))
            return std::nullopt;
        return std::pair{from, to};
    }
    return std::nullopt;
}

// One cell of the lap matrix: the run of one channel's samples that lies in one lap.
struct LapMatrixCell
{
    // The pointers borrow from the sample lists that computeLapMatrixBars keeps for the length of
    // a request, so a cell must not outlive them. Lap and channel are positions in the request,
    // not ids.
    const SimpleResult *first = nullptr;
    const SimpleResult *last = nullptr;
    qsizetype lap = 0;
    qsizetype channel = 0;
};

// Below this many samples in all a request runs on the model thread alone: starting threads
// would cost more than they save.
constexpr qint64 samplesPerWorker = 1 << 16;

} // namespace

// Works in three steps: finds each cell's run of samples on this thread, computes the statistics
// in parallel, and puts the results back in request order. A request that is superseded on the way
// gets no answer at all, rather than a partial one.
void LogsDataModel::computeLapMatrixBars(const QList<TorvakId> &channels,
                                         const QList<LapIdentifier> &lapIds, int generation,
                                         quintptr requesterId)
{
    qDebug() << "[LogsDataModel] computeLapMatrixBars: gen=" << generation
             << "laps=" << lapIds.size() << "channels=" << channels.size();
    // A newer request of the same requester waits behind this one, or the requester no longer
    // waits for it: nobody would take the answer.
    const auto wanted = [&] {
        return LapMatrixRequests::isWanted(requesterId, generation);
    };
    if (!wanted()) {
        qDebug() << "[LogsDataModel] computeLapMatrixBars: superseded, skipped: gen=" << generation;
        return;
    }

    // The samples stay where the logs' data models hold them: each log's lists are shared, not
    // copied, once per request, and a cell is a run of one of them.
    QHash<QString, QList<LogLapAggregator::ChannelSamples>> samplesOfLog;
    std::vector<LapMatrixCell> cells;
    qint64 samples = 0;
    for (qsizetype i = 0; i < lapIds.size(); ++i) {
        // A log that is not open, a lap without a usable span and a channel without samples in the
        // lap all just add no cell. Their places in the answer keep the default of NaN figures and
        // population 0.
        const LapAggregator *aggregator = m_aggregators.value(logKey(lapIds[i].path), nullptr);
        if (!aggregator)
            continue;
        const std::optional<std::pair<double, double>> span =
            lapTimeSpan(aggregator->raceMilestones(), lapIds[i].lapIndex);
        if (!span)
            continue;
        // The lists are fetched once per log and reused for its other laps. They must stay in this
        // map until the workers are done, because the cells point into them.
        auto held = samplesOfLog.constFind(lapIds[i].path);
        if (held == samplesOfLog.cend()) {
            QList<LogLapAggregator::ChannelSamples> ofChannels;
            ofChannels.reserve(channels.size());
            for (TorvakId channel : channels)
                ofChannels.append(aggregator->channelSamples(channel));
            held = samplesOfLog.insert(lapIds[i].path, ofChannels);
        }
        for (qsizetype j = 0; j < channels.size(); ++j) {
            // Each channel's samples have their own zero point. The offset is taken off the lap's
            // span once instead of being added to each sample: a lap from 60000000 with an offset
            // of 2000000 starts at 58000000 in the channel's terms.
            const LogLapAggregator::ChannelSamples &channel = held->at(j);
            const SimpleResult *begin = channel.samples.constData();
            const SimpleResult *end = begin + channel.samples.size();
            // The lap's own samples, start and end included; not the one held from before.
            const double from = span->first - channel.timeOffsetUS;
            const double to = span->second - channel.timeOffsetUS;
            // Both searches need the samples in ascending x. Lower bound for the start and upper
            // bound for the end include both edges: for samples at 10, 20, 30 and 40 a span of 20
            // to 30 gives two. A sample exactly on the line between two laps counts in both.
            const SimpleResult *first = std::lower_bound(
                begin, end, from, [](const SimpleResult &s, double t) { return s.x < t; });
            const SimpleResult *last = std::upper_bound(
                first, end, to, [](double t, const SimpleResult &s) { return t < s.x; });
            if (first == last)
                continue;
            cells.push_back({first, last, i, j});
            samples += last - first;
        }
    }

    // The longest cells first, so that no worker is left with a long one at the end.
    std::sort(cells.begin(), cells.end(), [](const LapMatrixCell &a, const LapMatrixCell &b) {
        return a.last - a.first > b.last - b.first;
    });
    // One worker per 65536 samples begun, limited by the processor: 200000 samples give 3 + 1 = 4.
    // The inner maximum is needed because hardware_concurrency may return 0, and a limit below 1
    // would be invalid for the clamp.
    const int threads = int(std::clamp<qint64>(samples / samplesPerWorker + 1, 1,
                                               std::max(1u, std::thread::hardware_concurrency())));
    // Each worker has its own room and each job writes only its own element of results, which has
    // its full size beforehand, so the workers need no lock between them.
    std::vector<LapMatrixScratch> rooms(size_t(threads), LapMatrixScratch{});
    std::vector<LapMatrixCellStats> results(cells.size());
    std::atomic<bool> dropped{false};
    runJobs(int(cells.size()), threads, [&](int c, int worker) {
        // Tested before the ledger so that, once one worker has seen the request superseded, the
        // remaining jobs end without taking the ledger's lock. Relaxed order is enough as the flag
        // only cuts work short and guards no other data.
        if (dropped.load(std::memory_order_relaxed))
            return;
        if (!wanted()) {
            dropped.store(true, std::memory_order_relaxed);
            return;
        }
        const LapMatrixCell &cell = cells[size_t(c)];
        results[size_t(c)] = sampleStatistics(cell.first, cell.last, rooms[size_t(worker)]);
    });
    // The results are incomplete at this point, since skipped jobs left default figures that would
    // look like laps without samples. Nothing is sent.
    if (dropped) {
        qDebug() << "[LogsDataModel] computeLapMatrixBars: superseded, dropped: gen=" << generation;
        return;
    }

    // Starts with default cells for all laps and channels, then fills in those computed. Each cell
    // carries its own place in the request, so sorting by length has no effect on the answer.
    LapMatrixStats stats(lapIds.size(), QList<LapMatrixCellStats>(channels.size()));
    for (size_t c = 0; c < cells.size(); ++c)
        stats[cells[c].lap][cells[c].channel] = results[c];
    qDebug() << "[LogsDataModel] emitting lapMatrixBarsReady: gen=" << generation;
    // The request's channels, laps, generation and requester go back with the figures, so a
    // receiver can tell whether the answer is its own and which row and column each cell belongs
    // to.
    Q_EMIT lapMatrixBarsReady(channels, lapIds, stats, generation, requesterId);
}

// ---- Diagnostics ----

void LogsDataModel::dumpSummaries(const QList<LogFileSummary> &summaries)
{
    qInfo() << "Summaries : ";
    // An empty list and a log without laps each get a line of their own, so that in the output
    // they can be told from a dump that never ran.
    if (summaries.isEmpty()) {
        qInfo() << QStringLiteral("Empty");
        return;
    }
    for (const LogFileSummary &summary : summaries) {
        qInfo().nospace() << "Log ID={" << summary.id.path << "," << summary.id.index
                          << "} pathAndFilename=" << summary.pathAndFilename;
        if (summary.laps.isEmpty()) {
            qInfo() << "     No Laps.";
            continue;
        }
        for (const LapSummary &lap : summary.laps) {
            qInfo() << "     Lap ID={" << lap.id.path << "," << lap.id.lapIndex << "}"
                    << " name=" << lap.name << " offsetX=" << lap.offsetX
                    << " isReference=" << lap.isReference
                    << " selectionIndex=" << lap.selectionIndex;
        }
    }
}
