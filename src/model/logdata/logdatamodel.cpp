#include "logdata/logdatamodel.h"

#include "laps/dragmilestones.h"
#include "laps/racemilestonegenerator.h"
#include "logdata/aggmanager.h"
#include "logdata/carpathcoordinatemanager.h"
#include "logdata/displayvaluestreamer.h"
#include "logdata/fullfidelitybarsloader.h"
#include "logdata/logdatashare.h"
#include "logdata/logdatatypes.h"
#include "logdata/mathchannels.h"
#include "logdata/progressbaraggregator.h"
#include "logdata/timevariance.h"
#include "logfile/logfileopenercloser.h"
#include "lvchannelmanager/lvchannelmanager.h"

#include <QDebug>
#include <QElapsedTimer>

#include <cmath>

namespace {

constexpr double microsecondsPerSecond = 1000000.0;

bool isAxisMode(int mode)
{
    return mode == SettingsPresenter::Time || mode == SettingsPresenter::Distance;
}

} // namespace

LogDataModel::LogDataModel(QObject *parent, LVChannelManager *channelManager,
                           MathChannelEvaluator *mathChannelsModel)
    : QObject(parent), m_mathChannelsModel(mathChannelsModel), m_channelManager(channelManager)
{
    // Other models call the slots by name: their types must be known by name before that.
    static const bool typesRegistered = [] {
        registerLogDataMetaTypes();
        return true;
    }();
    Q_UNUSED(typesRegistered)
    m_mathChannels = new MathChannels(this);
    m_logFileOpenerCloser = new LogFileOpenerCloser(this);
    m_progressBarAggregator = new ProgressBarAggregator(this);
    m_fullFidelityBarsLoader = new FullFidelityBarsLoader(this, m_mathChannels);
    m_carPathCoordinateManager = new CarPathCoordinateManager(
        this, &m_timeToDistanceConverter, [this] { return m_effectiveXAxisMode; });
    m_aggManager = new AggManager(this, m_mathChannels);
    const LogAxes axes{[this](double time) { return timeToX(time); },
                       [this](double time) {
                           return distanceAtTime(time);
                       }};
    m_raceMilestoneGenerator = new RaceMilestoneGenerator(this, axes, &m_eventLoader);
    m_displayValueStreamer = new DisplayValueStreamer(this);

    m_cursors = {CursorInformation(), CursorInformation()};
    if (m_channelManager)
        m_logFileOpenerCloser->setChannelIdMap(m_channelManager->legacyIdUpgradeMap());
    // A log takes its sweep's consumers when it is made, before it is published: the distance
    // axis first, so that its table is complete when the event loader's finish asks it for the
    // events' distances.
    m_logFileOpenerCloser->setInspectors(sweepInspectors());
    m_logFileOpenerCloser->setSweepSharing(
        [this](const SharedLogFile &log, const QList<LogMessageSweepInspector *> &inspectors) {
            return takeSharedSweep(log, inspectors);
        },
        [this](const SharedLogFile &log, const QList<LogMessageSweepInspector *> &swept) {
            keepSweep(log, swept);
        });
    m_trackMapShortListIndex = -1;
    m_linePlotBarsQuantity = defaultBarQuantity;
    m_eventLoader.setConverter(&m_timeToDistanceConverter);
    m_availableTracks = availableTrackFiles();
    m_dragRaceEventGenerator.setEventLoader(&m_eventLoader);
    m_dragRaceEventGenerator.setConverter(&m_timeToDistanceConverter);
    // A log with drag-race markers is analysed by them, named as the channel manager names
    // their channels.
    m_raceMilestoneGenerator->setDragMilestoneSource(
        [this](const RaceMilestoneGenerator &generator) -> std::optional<MilestoneSourceResult> {
            if (!generator.logFile() || !generator.eventLoader())
                return std::nullopt;
            const ChannelPropertiesMap known =
                m_channelManager ? m_channelManager->channelProperties() : ChannelPropertiesMap();
            return DragMilestones::generate(
                generator.eventLoader()->events(),
                [&known](quint32 id) { return known.value(TorvakId(id)).name(); },
                generator.placement(), generator.logEnd());
        });

    connect(this, &LogDataModel::linePlotBarsQuantityChanged, this,
            &LogDataModel::recomputeAllBars);
    connect(m_carPathCoordinateManager, &CarPathCoordinateManager::carPathCoordinatesChanged, this,
            &LogDataModel::carPathUpdated);
    connect(m_carPathCoordinateManager,
            &CarPathCoordinateManager::carPathTemporalCoordinateSystemChanged,
            m_raceMilestoneGenerator, &RaceMilestoneGenerator::set_carPathTemporalCoordinates);
    connect(this, &LogDataModel::logFileChanged, m_carPathCoordinateManager,
            &CarPathCoordinateManager::logFileChanged);
    connect(this, &LogDataModel::rawLogFileDataReady, m_carPathCoordinateManager,
            &CarPathCoordinateManager::rawLogFileDataReady);
    connect(this, &LogDataModel::coordinateSystemChanged, m_carPathCoordinateManager,
            [this](LogXValue leftXBoundary, LogXValue rightXBoundary, LogXValue visibleLeftX,
                   LogXValue visibleRightX, const QList<LogXValue> &cursorPositions,
                   double xAxisScaleFactor, const QString &xAxisTitle,
                   SettingsPresenter::XAxisMode xAxisMode, LogXValue XOffset) {
                m_carPathCoordinateManager->coordinateSystemChanged(
                    leftXBoundary, rightXBoundary, visibleLeftX, visibleRightX, cursorPositions,
                    xAxisScaleFactor, xAxisTitle, int(xAxisMode), XOffset);
            });
    connect(this, &LogDataModel::endOfLogTimeChanged, m_raceMilestoneGenerator,
            &RaceMilestoneGenerator::set_endOfLogTime);
    connect(this, &LogDataModel::endOfLogDistanceChanged, m_raceMilestoneGenerator,
            &RaceMilestoneGenerator::set_endOfLogDistance);
    connect(this, &LogDataModel::endOfLogXChanged, m_raceMilestoneGenerator,
            &RaceMilestoneGenerator::set_endOfLogX);
    connect(this, &LogDataModel::trackMapInformationChanged, m_raceMilestoneGenerator,
            &RaceMilestoneGenerator::set_trackMapInformation);
    connect(m_raceMilestoneGenerator, &RaceMilestoneGenerator::raceMilestonesChanged, this,
            &LogDataModel::raceMilestonesChanged);
    // Laps found anew (drag marks, a track added or picked, a new car path) are the summary's
    // laps at once, not at the next interval or axis change.
    connect(m_raceMilestoneGenerator, &RaceMilestoneGenerator::raceMilestonesChanged, this, [this] {
        if (logIsOpen())
            regenerateFileSummary();
    });
    connect(this, &LogDataModel::eventPointsChanged, m_raceMilestoneGenerator,
            &RaceMilestoneGenerator::eventPointsChanged);
    connect(m_raceMilestoneGenerator, &RaceMilestoneGenerator::sectorGroupsChanged, this,
            &LogDataModel::sectorGroupsChanged);
    connect(m_logFileOpenerCloser, &LogFileOpenerCloser::logFileChanged, m_raceMilestoneGenerator,
            &RaceMilestoneGenerator::set_logFile);
    connect(this, &LogDataModel::openLogFile, m_logFileOpenerCloser, &LogFileOpenerCloser::open);
    connect(this, &LogDataModel::openSharedLogFile, m_logFileOpenerCloser,
            &LogFileOpenerCloser::openShared);
    connect(this, &LogDataModel::closeLogFile, this, &LogDataModel::closeHandler,
            Qt::DirectConnection);
    connect(m_logFileOpenerCloser, &LogFileOpenerCloser::logFileChanged, this,
            &LogDataModel::set_logFile);
    connect(m_logFileOpenerCloser, &LogFileOpenerCloser::openFileNameChanged, this,
            &LogDataModel::set_openFileName);
    connect(m_logFileOpenerCloser, &LogFileOpenerCloser::openPathAndFileNameChanged, this,
            &LogDataModel::set_openPathAndFileName);
    connect(m_logFileOpenerCloser, &LogFileOpenerCloser::logFileChanged, this,
            &LogDataModel::establishConnectionsWithNewLogFile);
    connect(m_logFileOpenerCloser, &LogFileOpenerCloser::logFileOpened, this,
            &LogDataModel::tasksOnNewlyOpenedLogFile);
    connect(m_logFileOpenerCloser, &LogFileOpenerCloser::fileOpenFailed, this,
            &LogDataModel::fileOpenFailed);
    connect(m_logFileOpenerCloser, &LogFileOpenerCloser::fileOpenWarning, this,
            &LogDataModel::fileOpenWarning);
    // Opening the file is a fifth of the progress, building the aggregates four fifths.
    m_progressBarAggregator->setWeight(0, 0.2f);
    connect(m_logFileOpenerCloser, &LogFileOpenerCloser::fractionLoadedChanged,
            m_progressBarAggregator, &ProgressBarAggregator::set_progress0);
    m_progressBarAggregator->setWeight(1, 0.8f);
    connect(m_aggManager, &AggManager::fractionAggsGeneratedChanged, m_progressBarAggregator,
            &ProgressBarAggregator::set_progress1);
    connect(m_progressBarAggregator, &ProgressBarAggregator::aggregateProgressChanged, this,
            &LogDataModel::set_loadingProgress);
    connect(this, &LogDataModel::loadingProgressChanged, this, &LogDataModel::updateBusy);
    connect(m_logFileOpenerCloser, &LogFileOpenerCloser::fractionLoadedChanged, this,
            &LogDataModel::fileOpenFractionChanged);
    connect(m_aggManager, &AggManager::fractionAggsGeneratedChanged, this,
            &LogDataModel::aggsFractionChanged);
    connect(m_logFileOpenerCloser, &LogFileOpenerCloser::logFileChanged, m_fullFidelityBarsLoader,
            &FullFidelityBarsLoader::set_logFile);
    connect(this, &LogDataModel::fullFidelityIdsChanged, m_fullFidelityBarsLoader,
            &FullFidelityBarsLoader::set_fullFidelityIds);
    connect(m_fullFidelityBarsLoader, &FullFidelityBarsLoader::fullFidelityDataChanged, this,
            &LogDataModel::recomputeAllBars);
    connect(this, &LogDataModel::normalFidelityIdsChanged, this,
            &LogDataModel::updateNormalFidelityChannels);
    connect(this, &LogDataModel::fullFidelityIdsChanged, this,
            &LogDataModel::updateFullFidelityLoaderIds);
    connect(this, &LogDataModel::xAxisModeChanged, this, &LogDataModel::switchXAxisMode);
    connect(this, &LogDataModel::speedChannelIdChanged, this, &LogDataModel::switchSpeedChannel);
    connect(this, &LogDataModel::dragEventTriggerChannelIdChanged, this,
            &LogDataModel::switchDragEventTriggerChannel);

    retrieveGPSChannelsFromChannelManager();
    m_carPathCoordinateManager->setGPSChannels(m_gpsLongitudeChannel, m_gpsLatitudeChannel,
                                               m_gpsAltitudeChannel, m_gpsHeadingChannel);
}

LogDataModel::~LogDataModel() = default;

QList<LogMessageSweepInspector *> LogDataModel::sweepInspectors()
{
    // The car path first: its world positions can give the distance axis a fallback.
    return {m_carPathCoordinateManager->carPathLogDataReader(), &m_timeToDistanceConverter,
            &m_eventLoader, m_fullFidelityBarsLoader};
}

void LogDataModel::setLogDataShare(std::shared_ptr<LogDataShare> share)
{
    m_share = std::move(share);
    m_aggManager->setSharedPyramids(m_share ? m_share->pyramids : nullptr);
    m_carPathCoordinateManager->carPathLogDataReader()->setKeepSweptPath(bool(m_share));
}

QList<LogMessageSweepInspector *>
LogDataModel::takeSharedSweep(const SharedLogFile &log,
                              const QList<LogMessageSweepInspector *> &inspectors)
{
    if (!m_share || !log || m_share->sweep.log.lock() != log)
        return inspectors;
    const LogDataShare::Sweep &swept = m_share->sweep;
    // The events' distances come from the distance table: they are taken only with it.
    const bool distances = swept.hasDistances && swept.distances.speedChannel() ==
                                                     m_timeToDistanceConverter.speedChannel();
    CarPathLogDataReader *reader = m_carPathCoordinateManager->carPathLogDataReader();
    QList<LogMessageSweepInspector *> rest;
    for (LogMessageSweepInspector *inspector : inspectors) {
        if (inspector == static_cast<LogMessageSweepInspector *>(reader) && swept.hasCarPath &&
            reader->takeSweep(swept.carPath)) {
            continue;
        }
        if (distances && inspector == &m_timeToDistanceConverter) {
            m_timeToDistanceConverter = swept.distances;
        } else if (distances && swept.hasEvents && inspector == &m_eventLoader) {
            m_eventLoader.takeSweep(swept.events);
        } else if (!(swept.hasFullFidelity &&
                     inspector ==
                         static_cast<LogMessageSweepInspector *>(m_fullFidelityBarsLoader) &&
                     m_fullFidelityBarsLoader->takeSweep(swept.fullFidelity))) {
            rest.append(inspector);
        }
    }
    return rest;
}

void LogDataModel::keepSweep(const SharedLogFile &log,
                             const QList<LogMessageSweepInspector *> &swept)
{
    if (!m_share || !log)
        return;
    LogDataShare::Sweep &kept = m_share->sweep;
    if (kept.log.lock() != log) {
        kept = LogDataShare::Sweep();
        kept.log = log;
    }
    if (swept.contains(&m_timeToDistanceConverter)) {
        kept.distances = m_timeToDistanceConverter;
        kept.hasDistances = true;
        // Events kept before were placed with another table.
        kept.hasEvents = false;
    }
    if (swept.contains(&m_eventLoader) && kept.hasDistances &&
        kept.distances.speedChannel() == m_timeToDistanceConverter.speedChannel()) {
        kept.events = m_eventLoader;
        kept.hasEvents = true;
    }
    CarPathLogDataReader *reader = m_carPathCoordinateManager->carPathLogDataReader();
    if (swept.contains(static_cast<LogMessageSweepInspector *>(reader))) {
        std::optional<CarPathLogDataReader::SweptPath> path = reader->takeSweptPath();
        kept.hasCarPath = path.has_value();
        if (path)
            kept.carPath = std::move(*path);
    }
    if (swept.contains(static_cast<LogMessageSweepInspector *>(m_fullFidelityBarsLoader))) {
        kept.fullFidelity = m_fullFidelityBarsLoader->sweptSamples();
        kept.hasFullFidelity = true;
    }
}

CarPathSpatialCoordinates LogDataModel::carPathSpatialCoordinates() const
{
    return m_carPathCoordinateManager->carPathSpatialCoordinates();
}

CarPathTemporalCoordinates LogDataModel::carPathTemporalCoordinates() const
{
    return m_carPathCoordinateManager->carPathTemporalCoordinates();
}

CarPathCentre LogDataModel::carPathCentre() const
{
    return m_carPathCoordinateManager->carPathCentre();
}

bool LogDataModel::logIsOpen() const
{
    return m_logFile && m_logFile->isOpen();
}

bool LogDataModel::isUserChannel(TorvakId::Raw id) const
{
    return m_channelManager && m_channelManager->userIds().contains(TorvakId(id));
}

// ---- X axis ----

LogXValue LogDataModel::timeToX(double time) const
{
    switch (m_effectiveXAxisMode) {
    case SettingsPresenter::Time:
        return time;
    case SettingsPresenter::Distance:
        return m_timeToDistanceConverter.timeToDistance(time);
    default:
        return qQNaN();
    }
}

double LogDataModel::xToTime(LogXValue x) const
{
    switch (m_effectiveXAxisMode) {
    case SettingsPresenter::Time:
        return x;
    case SettingsPresenter::Distance:
        return m_timeToDistanceConverter.distanceToTime(x);
    default:
        return qQNaN();
    }
}

double LogDataModel::xToDistance(LogXValue x) const
{
    switch (m_effectiveXAxisMode) {
    case SettingsPresenter::Time:
        return m_timeToDistanceConverter.timeToDistance(x);
    case SettingsPresenter::Distance:
        return x;
    default:
        return qQNaN();
    }
}

LogXValue LogDataModel::distanceToX(double distance) const
{
    switch (m_effectiveXAxisMode) {
    case SettingsPresenter::Time:
        return m_timeToDistanceConverter.distanceToTime(distance);
    case SettingsPresenter::Distance:
        return distance;
    default:
        return qQNaN();
    }
}

double LogDataModel::distanceAtTime(double time) const
{
    return m_timeToDistanceConverter.timeToDistance(time);
}

double LogDataModel::xAxisScaleFactor() const
{
    return isAxisMode(m_effectiveXAxisMode) ? xAxisScaleFactors[size_t(m_effectiveXAxisMode)]
                                            : qQNaN();
}

QString LogDataModel::xAxisTitle() const
{
    switch (m_effectiveXAxisMode) {
    case SettingsPresenter::Time:
        return QStringLiteral("Time (s)");
    case SettingsPresenter::Distance:
        return QStringLiteral("Distance (m)");
    default:
        return QString();
    }
}

double LogDataModel::selectedLapStartX() const
{
    const QList<LapSummary> &laps = m_logFileSummary.laps;
    if (m_selectedLapIndex < 0 || m_selectedLapIndex >= laps.size())
        return 0;
    const LapSummary &lap = laps[m_selectedLapIndex];
    switch (m_effectiveXAxisMode) {
    case SettingsPresenter::Time:
        return (m_xOffset + lap.startTime) / microsecondsPerSecond;
    case SettingsPresenter::Distance:
        return m_xOffset + lap.startDistance;
    default:
        return 0;
    }
}

void LogDataModel::setLapAndOffset(int lapIndex, double x)
{
    m_pendingLapIndex = lapIndex;
    m_pendingLapX = x;
}

void LogDataModel::initialiseXAxisMode(int xAxisMode)
{
    switchXAxisMode(SettingsPresenter::XAxisMode(xAxisMode));
}

void LogDataModel::switchXAxisMode(SettingsPresenter::XAxisMode xAxisMode)
{
    m_xAxisMode = xAxisMode;
    if (!isAxisMode(xAxisMode))
        return;
    if (!m_logFile) {
        m_effectiveXAxisMode = xAxisMode;
        return;
    }

    // Everything back to log time, with the old mode.
    if (std::isnan(m_visibleLeftX) || std::isnan(m_visibleRightX)) {
        m_visibleLeftX = qQNaN();
        m_visibleRightX = qQNaN();
    } else {
        m_visibleLeftX = xToTime(m_visibleLeftX - m_xOffset);
        m_visibleRightX = xToTime(m_visibleRightX - m_xOffset);
    }
    for (CursorInformation &cursor : m_cursors) {
        if (!std::isnan(cursor.position))
            cursor.position = xToTime(cursor.position - m_xOffset);
    }
    // Lap positions are in displayed units and carry no x offset.
    for (LapSummary &lap : m_logFileSummary.laps) {
        if (m_effectiveXAxisMode == SettingsPresenter::Time)
            lap.offsetX *= microsecondsPerSecond;
        lap.offsetX = xToTime(lap.offsetX);
    }

    m_xOffset = xAxisMode == SettingsPresenter::Time ? m_timeOffsetUS : m_distanceOffsetM;
    m_effectiveXAxisMode = xAxisMode;

    const double first = double(m_logFile->firstRecordTimestamp());
    const double last = double(m_logFile->lastRecordTimestamp());
    m_leftXBoundary = timeToX(first) + m_xOffset;
    m_rightXBoundary = timeToX(last) + m_xOffset;
    m_visibleLeftX = timeToX(m_visibleLeftX) + m_xOffset;
    m_visibleRightX = timeToX(m_visibleRightX) + m_xOffset;
    for (CursorInformation &cursor : m_cursors) {
        if (!std::isnan(cursor.position))
            cursor.position = timeToX(cursor.position) + m_xOffset;
    }
    setEndOfLogValues();

    const bool time = xAxisMode == SettingsPresenter::Time;
    for (LapSummary &lap : m_logFileSummary.laps) {
        lap.offsetX = timeToX(lap.offsetX);
        if (time)
            lap.offsetX /= microsecondsPerSecond;
        lap.offsetUnits = time ? QStringLiteral("s") : QStringLiteral("m");
    }
    regenerateFileSummary();

    if (!logIsOpen())
        return;
    m_eventLoader.setXMode(xAxisMode, m_xOffset);
    emitEventPoints();
    passOffsetsToMilestones();
    if (std::isnan(m_leftXBoundary) || std::isnan(m_rightXBoundary) || std::isnan(m_visibleLeftX) ||
        std::isnan(m_visibleRightX)) {
        m_leftXBoundary = timeToX(first) + m_xOffset;
        m_rightXBoundary = timeToX(last) + m_xOffset;
        m_visibleLeftX = m_leftXBoundary;
        m_visibleRightX = m_rightXBoundary;
    }
    emitCoordinateSystemChanged();
    rebuildPreviewBars();
    recomputeAllBars();
    refreshCursors();
    emitBarsChanged();
}

void LogDataModel::setLapXOffset(int lapIndex, double x)
{
    // A NaN or infinite place would take every boundary, bar and cursor of the log with it.
    if (lapIndex < 0 || lapIndex >= m_logFileSummary.laps.size() || !std::isfinite(x))
        return;
    m_selectedLapIndex = lapIndex;
    m_pendingLapIndex = -1;
    m_pendingLapX = qQNaN();
    for (LapSummary &lap : m_logFileSummary.laps)
        lap.selectionIndex = 0;
    LapSummary &lap = m_logFileSummary.laps[lapIndex];
    lap.offsetX = x;

    m_leftXBoundary -= m_xOffset;
    m_rightXBoundary -= m_xOffset;
    if (m_effectiveXAxisMode == SettingsPresenter::Time) {
        m_timeOffsetUS = x * microsecondsPerSecond - lap.startTime;
        m_xOffset = m_timeOffsetUS;
        m_distanceOffsetM = xToDistance(m_timeOffsetUS);
    } else if (m_effectiveXAxisMode == SettingsPresenter::Distance) {
        m_distanceOffsetM = x - lap.startDistance;
        m_xOffset = m_distanceOffsetM;
        // The time offset puts the point at 0 m at 0 s too: the log point -offset metres in,
        // at the moment the car moves off there. Mirrored, that is the table's look-up of the
        // offset itself, except at an offset of exactly 0 m, where a look-up would give the
        // end of a standstill at the start of the log with the wrong sign: a run lined up on
        // its launch would then start twice its waiting time late on the time axis.
        if (!m_timeToDistanceConverter.isEmpty())
            m_timeOffsetUS = -xToTime(-m_distanceOffsetM);
    }
    m_leftXBoundary += m_xOffset;
    m_rightXBoundary += m_xOffset;

    rebuildNormalFidelityBars();
    rebuildFullFidelityBars();
    rebuildPreviewBars();
    rebuildVarianceBars();
    rebuildVariancePreviewBars();
    const double offset =
        m_effectiveXAxisMode == SettingsPresenter::Time ? m_timeOffsetUS : m_distanceOffsetM;
    m_normalFidelityBars = offsetBarsMap(m_normalFidelityBars, offset, m_varianceChannelID);
    m_fullFidelityBars = offsetBarsMap(m_fullFidelityBars, offset, m_varianceChannelID);
    m_previewBars = offsetBarsMap(m_previewBars, offset, m_varianceChannelID);

    m_eventLoader.setXMode(m_effectiveXAxisMode, offset);
    setEndOfLogValues();
    m_carPathCoordinateManager->rawLogFileDataReady(m_leftXBoundary, m_rightXBoundary,
                                                    m_timeOffsetUS, m_distanceOffsetM);
    passOffsetsToMilestones();
    emitEventPoints();
    emitBarsChanged();
    refreshCursorsAndMark(false);
}

void LogDataModel::setEndOfLogValues()
{
    const double last = m_logFile ? double(m_logFile->lastRecordTimestamp()) : qQNaN();
    set_endOfLogTime(last + m_timeOffsetUS);
    set_endOfLogDistance(distanceAtTime(last) + m_distanceOffsetM);
    set_endOfLogX(m_rightXBoundary);
}

void LogDataModel::passOffsetsToMilestones()
{
    m_raceMilestoneGenerator->set_timeOffsetUS(m_timeOffsetUS);
    m_raceMilestoneGenerator->set_distanceOffsetM(m_distanceOffsetM);
    m_raceMilestoneGenerator->set_offsetX(m_xOffset);
}

void LogDataModel::emitCoordinateSystemChanged()
{
    Q_EMIT coordinateSystemChanged(m_leftXBoundary, m_rightXBoundary, m_visibleLeftX,
                                   m_visibleRightX, cursorPositions(), xAxisScaleFactor(),
                                   xAxisTitle(), SettingsPresenter::XAxisMode(m_effectiveXAxisMode),
                                   m_xOffset, selectedLapStartX());
}

void LogDataModel::emitEventPoints()
{
    const ChannelPropertiesMap known =
        m_channelManager ? m_channelManager->channelProperties() : ChannelPropertiesMap();
    Q_EMIT eventPointsChanged(m_eventLoader.events(), m_eventLoader.eventProperties(known));
}

// ---- Opening, refreshing, closing ----

void LogDataModel::updateBusy()
{
    // Without a log nothing is under way, whatever the last progress was.
    set_busy(m_logFile && m_loadingProgress < 1.0f);
}

void LogDataModel::closeHandler()
{
    m_logFileOpenerCloser->close();
    set_logFileSummary(LogFileSummary());
}

void LogDataModel::updateFullFidelityLoaderIds()
{
    for (TorvakId::Raw id : {m_speedChannelId, m_dragEventTriggerChannelId}) {
        if (isUserChannel(id) && !m_fullFidelityIds.contains(TorvakId(id)))
            m_fullFidelityIds.append(TorvakId(id));
    }
    m_fullFidelityBarsLoader->set_fullFidelityIds(m_fullFidelityIds);
}

void LogDataModel::establishConnectionsWithNewLogFile(const SharedLogFile &logFile)
{
    clearBarsAndOffsets();
    if (logFile) {
        m_timeToDistanceConverter.setSpeedChannel(m_speedChannelId);
        m_dragRaceEventGenerator.setTriggerChannel(m_dragEventTriggerChannelId);
        // The aggregates are built after the sweep: until then they are not done, even though
        // the empty aggregation of the clear reported them so.
        if (!m_normalFidelityIds.isEmpty())
            m_progressBarAggregator->set_progress1(0);
    } else {
        m_leftXBoundary = qQNaN();
        m_rightXBoundary = qQNaN();
        m_leftTimeBoundary = qQNaN();
        m_rightTimeBoundary = qQNaN();
        set_endOfLogTime(qQNaN());
        set_endOfLogDistance(qQNaN());
        set_endOfLogX(qQNaN());
    }
    updateBusy();
}

void LogDataModel::tasksOnNewlyOpenedLogFile()
{
    const SharedLogFile log = m_logFile;
    if (!log)
        return;
    QElapsedTimer timer;
    timer.start();
    const auto took = [&timer](const char *step) {
        qDebug() << "tasksOnNewlyOpenedLogFile:" << step << "took" << timer.elapsed() << "ms";
    };

    m_aggManager->setLogFile(log);
    if (!m_aggsToPrepare.isEmpty()) {
        m_aggManager->prepareAggsForChannels(m_aggsToPrepare);
        m_aggsToPrepare.clear();
    }
    if (m_channelManager)
        m_channelManager->populateFromLogFile(log.get(), QString(m_openPathAndFileName));
    took("populateFromLogFile");

    for (TorvakId::Raw id : {m_speedChannelId, m_dragEventTriggerChannelId}) {
        if (isUserChannel(id) && !m_fullFidelityIds.contains(TorvakId(id)))
            m_fullFidelityIds.append(TorvakId(id));
    }
    m_fullFidelityBarsLoader->set_fullFidelityIds(m_fullFidelityIds);
    took("set_fullFidelityIds (incl. reloadChannelsFromLogFile)");

    timer.restart();
    if (m_mathChannelsModel)
        m_mathChannelsModel->compileMathChannels();
    took("compileMathChannels");

    timer.restart();
    mathChannelsRequireRecomputation();
    took("mathChannelsRequireRecomputation");

    timer.restart();
    if (isUserChannel(m_speedChannelId))
        switchSpeedChannel(m_speedChannelId);
    took("switchSpeedChannel");

    // The sweep integrated the chosen speed channel; a log without it may still have GPS speed.
    if (!isUserChannel(m_speedChannelId) &&
        distanceSpeedChannel(m_speedChannelId) != m_speedChannelId)
        sweepDistances(m_speedChannelId);

    // The channel manager knows this log's own channels now; GPS channels that only its header
    // names were not in the sweep, and the car path is gathered again for them.
    retrieveGPSChannelsFromChannelManager();
    m_carPathCoordinateManager->setGPSChannels(m_gpsLongitudeChannel, m_gpsLatitudeChannel,
                                               m_gpsAltitudeChannel, m_gpsHeadingChannel);
    // World positions give a distance axis to a log without a usable speed channel. Their
    // speeds pair with the sample times only when every sample is a world position.
    CarPathLogDataReader *reader = m_carPathCoordinateManager->carPathLogDataReader();
    if (reader->derivedSpeeds().size() == reader->sampleCount())
        m_timeToDistanceConverter.fillFromCarPath(reader->timesWithOffset(0),
                                                  reader->derivedSpeeds());
    // The sweep placed the events on the table it integrated; a table from another channel or
    // from the path places them again.
    m_eventLoader.replaceDistances();

    const double first = double(log->firstRecordTimestamp());
    const double last = double(log->lastRecordTimestamp());
    m_leftTimeBoundary = first + m_timeOffsetUS;
    m_rightTimeBoundary = last + m_timeOffsetUS;
    m_leftXBoundary = timeToX(first) + m_xOffset;
    m_rightXBoundary = timeToX(last) + m_xOffset;
    setEndOfLogValues();

    timer.restart();
    Q_EMIT rawLogFileDataReady(m_leftXBoundary, m_rightXBoundary, m_timeOffsetUS,
                               m_distanceOffsetM);
    took("rawLogFileDataReady");

    timer.restart();
    selectCorrectRaceTrack();
    took("selectCorrectRaceTrack");

    timer.restart();
    // The laps of the summary, and a lap to put in place below, come from this log's
    // milestones, which a log without a car path would otherwise only find with the events at
    // the end.
    m_raceMilestoneGenerator->regenerate();
    m_logFileSummary = LogFileSummary();
    regenerateFileSummary();
    took("regenerateFileSummary");

    if (m_pendingLapIndex >= 0 && !std::isnan(m_pendingLapX))
        setLapXOffset(m_pendingLapIndex, m_pendingLapX);
    emitCoordinateSystemChanged();
    // The sweep left the events on the distance axis; they are shown on the axis in effect.
    m_eventLoader.setXMode(m_effectiveXAxisMode, m_xOffset);
    m_dragRaceEventGenerator.markLogFileEvents();
    emitEventPoints();
}

void LogDataModel::sendInauguralFileInformation()
{
    Q_EMIT sectorGroupsChanged(m_raceMilestoneGenerator->sectorGroups());
}

void LogDataModel::channelsRefreshedFromFile()
{
    m_aggManager->setLogFile(m_logFile);
    m_aggManager->computeAggsForChannels(m_normalFidelityIds);
    recomputeAllBars();
    rebuildPreviewBars();
    refreshCursors();
}

void LogDataModel::mathChannelsRequireRecomputation()
{
    m_mathChannels->setValues(m_mathChannelsModel
                                  ? m_mathChannelsModel->computeMathChannelValues(m_logFile.get())
                                  : ChannelIDToSimpleResults());
    m_aggManager->computeAggsForChannels(m_normalFidelityIds);
    rebuildPreviewBars();
    recomputeAllBars();
    refreshCursors();
    m_fullFidelityBarsLoader->addAllMathChannelValues(true);
    if (isUserChannel(m_speedChannelId))
        switchSpeedChannel(m_speedChannelId);
    if (isUserChannel(m_dragEventTriggerChannelId))
        switchDragEventTriggerChannel(m_dragEventTriggerChannelId);
}

void LogDataModel::switchSpeedChannel(TorvakId::Raw speedChannelId)
{
    m_speedChannelId = speedChannelId;
    if (!logIsOpen())
        return;
    const bool user = isUserChannel(speedChannelId);
    if (user) {
        if (!m_fullFidelityIds.contains(TorvakId(speedChannelId))) {
            m_fullFidelityIds.append(TorvakId(speedChannelId));
            Q_EMIT fullFidelityIdsChanged(m_fullFidelityIds);
        }
        m_fullFidelityBarsLoader->addAllMathChannelValues(true);
        refreshUserChannelValues();
    }
    if (user) {
        m_timeToDistanceConverter.setSpeedChannel(speedChannelId);
        m_timeToDistanceConverter.rebuildFromSamples(m_speedValues,
                                                     double(m_logFile->lastRecordTimestamp()));
    } else {
        sweepDistances(speedChannelId);
    }
    m_eventLoader.replaceDistances();
    emitEventPoints();
    switchXAxisMode(m_xAxisMode);
    selectCorrectRaceTrack();
    Q_EMIT rawLogFileDataReady(m_leftXBoundary, m_rightXBoundary, m_timeOffsetUS,
                               m_distanceOffsetM);
    m_logFileSummary = LogFileSummary();
    regenerateFileSummary();

    if (m_selectedLapIndex >= 0 && m_selectedLapIndex < m_logFileSummary.laps.size()) {
        // The time offset stays; only the distance offset follows the new table.
        const LapSummary &lap = m_logFileSummary.laps[m_selectedLapIndex];
        if (m_xAxisMode == SettingsPresenter::Time)
            setLapXOffset(m_selectedLapIndex,
                          (lap.startTime + m_timeOffsetUS) / microsecondsPerSecond);
        else if (m_xAxisMode == SettingsPresenter::Distance)
            setLapXOffset(m_selectedLapIndex, lap.startDistance + timeToX(m_timeOffsetUS));
    }
}

void LogDataModel::switchDragEventTriggerChannel(TorvakId::Raw dragEventTriggerChannelId)
{
    m_dragEventTriggerChannelId = dragEventTriggerChannelId;
    if (!m_logFile)
        return;
    if (isUserChannel(dragEventTriggerChannelId)) {
        if (!m_fullFidelityIds.contains(TorvakId(dragEventTriggerChannelId))) {
            m_fullFidelityIds.append(TorvakId(dragEventTriggerChannelId));
            Q_EMIT fullFidelityIdsChanged(m_fullFidelityIds);
        }
        m_fullFidelityBarsLoader->addAllMathChannelValues(true);
        refreshUserChannelValues();
    }
    m_dragRaceEventGenerator.setTriggerChannel(dragEventTriggerChannelId);
}

void LogDataModel::generateDragRaceEventsAtCursor()
{
    const LogXValue x = m_cursors.isEmpty() ? qQNaN() : m_cursors.constFirst().position;
    if (!logIsOpen() || std::isnan(x))
        return;
    m_dragRaceEventGenerator.addMarkersAt(x);
    emitEventPoints();
}

LogXValue LogDataModel::generateDragRaceEventsFromTriggerChannel()
{
    if (!logIsOpen())
        return qQNaN();
    const double t = isUserChannel(m_dragEventTriggerChannelId)
                         ? DragRaceEventGenerator::triggerTimeInSamples(m_triggerValues)
                         : m_dragRaceEventGenerator.triggerTimeInLog(m_logFile.get());
    // The lap that is moved must be one of the log's; a trigger that never rose, or an axis
    // on which it has no place, moves nothing: a NaN offset would take every boundary, bar and
    // cursor of the log with it.
    if (std::isnan(t) || m_selectedLapIndex < 0 ||
        m_selectedLapIndex >= m_logFileSummary.laps.size())
        return qQNaN();
    const LapSummary &lap = m_logFileSummary.laps[m_selectedLapIndex];
    double offset = qQNaN();
    if (m_effectiveXAxisMode == SettingsPresenter::Time)
        offset = (lap.startTime - t) / microsecondsPerSecond;
    else if (m_effectiveXAxisMode == SettingsPresenter::Distance)
        offset = lap.startDistance - timeToX(t);
    if (std::isnan(offset))
        return qQNaN();
    m_dragRaceEventGenerator.addMarkersAt(timeToXWithOffset(t));
    setLapXOffset(m_selectedLapIndex, offset);
    emitEventPoints();
    return offset;
}

void LogDataModel::clearNonLogFileDragEvents()
{
    m_dragRaceEventGenerator.clearGenerated();
    emitEventPoints();
}

void LogDataModel::clearDragRaceEvents()
{
    m_dragRaceEventGenerator.clearAll();
    emitEventPoints();
}

void LogDataModel::carPathUpdated(const CarPathTemporalCoordinates &carPathTemporalCoordinates,
                                  const CarPathSpatialCoordinates &carPathSpatialCoordinates,
                                  const CarPathTemporalCoordinates &carPathTimeValues,
                                  const CarPathTemporalCoordinates &carPathDistanceValues,
                                  LogXValue timeOffsetUS, LogXValue distanceOffsetM,
                                  LogXValue offsetX)
{
    set_noDistanceData(m_timeToDistanceConverter.isEmpty());
    // The path's times, distances and X values carry these offsets already; the milestones
    // take them as they are.
    RaceMilestoneGenerator *g = m_raceMilestoneGenerator;
    g->set_timeOffsetUS(timeOffsetUS);
    g->set_distanceOffsetM(distanceOffsetM);
    g->set_offsetX(offsetX);
    g->set_carPathTimeValues(carPathTimeValues);
    g->set_carPathDistanceValues(carPathDistanceValues);
    g->set_carPathTemporalCoordinates(carPathTemporalCoordinates);
    g->set_carPathSpatialCoordinates(carPathSpatialCoordinates);
}

void LogDataModel::selectCorrectRaceTrack()
{
    const CarPathCentre centre = carPathCentre();
    const CarPathCentre::Position &p = centre.position;
    // A path spread over more than a degree has no one place to look for a track; a path
    // without a centre has none at all. Either keeps the choice it had.
    if (!std::isnan(p.x) && !std::isnan(p.y) && !std::isnan(p.z) && centre.spread <= 1.0) {
        const GeoPoint position(p.x, 0, p.z);
        m_trackMapShortList = tracksNearPosition(m_availableTracks, position);
        m_trackMapShortListIndex = nearestTrackIndex(m_trackMapShortList, position);
        // The engineer's pick outlives the rebuilds that a new speed channel or reference lap
        // brings; otherwise the map and the laps would fall back to the default layout.
        for (qsizetype i = 0; i < m_trackMapShortList.size(); ++i) {
            if (!m_pickedTrackFilePath.isEmpty() &&
                m_trackMapShortList[i].filePath == m_pickedTrackFilePath)
                m_trackMapShortListIndex = int(i);
        }
    }
    Q_EMIT trackMapSelectionShortlistRevised(m_trackMapShortList, m_trackMapShortListIndex);
    applyTrackMapShortListIndex();
}

void LogDataModel::applyTrackMapShortListIndex()
{
    TrackMapInformation track;
    if (m_trackMapShortListIndex >= 0 && m_trackMapShortListIndex < m_trackMapShortList.size())
        track = readTrackFile(m_trackMapShortList[m_trackMapShortListIndex].filePath)
                    .trackMapInformation;
    // Announced also when it is the same track: a pick of the same entry shows it again.
    if (!set_trackMapInformation(track))
        Q_EMIT trackMapInformationChanged(m_trackMapInformation);
}

void LogDataModel::pickFinalTrackMapFromTrackMapShortList(int shortListIndex)
{
    // An index past the list is no choice: kept, it would be handed on as if it were one.
    const bool listed = shortListIndex >= 0 && shortListIndex < m_trackMapShortList.size();
    m_trackMapShortListIndex = listed ? shortListIndex : -1;
    m_pickedTrackFilePath = listed ? m_trackMapShortList[shortListIndex].filePath : QString();
    applyTrackMapShortListIndex();
}

void LogDataModel::refreshAvailableTracks()
{
    m_availableTracks = availableTrackFiles();
    selectCorrectRaceTrack();
}

void LogDataModel::retrieveGPSChannelsFromChannelManager()
{
    // Every channel found is announced, even one that was already in use.
    m_gpsLongitudeChannel = 0;
    m_gpsLatitudeChannel = 0;
    m_gpsAltitudeChannel = 0;
    m_gpsHeadingChannel = 0;
    if (m_channelManager) {
        // With a log open only the channels it holds records of count: the channel database
        // names its own GPS channels, and a log that keeps its fixes under the default ids has
        // none of them. Before a log is open, the names are the best guess for its sweep.
        const std::optional<QSet<TorvakId>> logged = loggedChannels();
        // In ascending id order: of several channels with one name, the highest id wins.
        const ChannelPropertiesMap channels = m_channelManager->channelProperties();
        for (auto it = channels.cbegin(); it != channels.cend(); ++it) {
            if (logged && !logged->contains(it.key()))
                continue;
            const QString name = it.value().name();
            const TorvakId::Raw id = it.key().raw();
            if (name == QLatin1String("GPS Longitude"))
                set_gpsLongitudeChannel(id);
            else if (name == QLatin1String("GPS Latitude"))
                set_gpsLatitudeChannel(id);
            else if (name == QLatin1String("GPS Altitude"))
                set_gpsAltitudeChannel(id);
            else if (name == QLatin1String("GPS Heading"))
                set_gpsHeadingChannel(id);
        }
    }
    if (m_gpsLongitudeChannel != 0 && m_gpsLatitudeChannel != 0 && m_gpsAltitudeChannel != 0 &&
        m_gpsHeadingChannel != 0)
        return;
    // A path needs all four; channels of two different devices would not make one.
    set_gpsLongitudeChannel(defaultGpsLongitudeChannel);
    set_gpsLatitudeChannel(defaultGpsLatitudeChannel);
    set_gpsAltitudeChannel(defaultGpsAltitudeChannel);
    set_gpsHeadingChannel(defaultGpsHeadingChannel);
}

std::optional<QSet<TorvakId>> LogDataModel::loggedChannels() const
{
    if (!logIsOpen())
        return std::nullopt;
    const QList<TorvakId> ids = m_logFile->channelIds();
    return QSet<TorvakId>(ids.cbegin(), ids.cend());
}

TorvakId::Raw LogDataModel::distanceSpeedChannel(TorvakId::Raw chosen) const
{
    const std::optional<QSet<TorvakId>> logged = loggedChannels();
    if (!logged || isUserChannel(chosen) || logged->contains(TorvakId(chosen)))
        return chosen;
    TorvakId::Raw gpsSpeed = 0;
    if (m_channelManager) {
        // As the GPS position: by name among the log's channels, the highest id winning.
        const ChannelPropertiesMap channels = m_channelManager->channelProperties();
        for (auto it = channels.cbegin(); it != channels.cend(); ++it) {
            if (logged->contains(it.key()) && it.value().name() == QLatin1String("GPS Speed"))
                gpsSpeed = it.key().raw();
        }
    }
    if (gpsSpeed == 0 && logged->contains(TorvakId(defaultGpsSpeedChannel)))
        gpsSpeed = defaultGpsSpeedChannel;
    return gpsSpeed != 0 ? gpsSpeed : chosen;
}

void LogDataModel::sweepDistances(TorvakId::Raw chosen)
{
    const TorvakId::Raw channel = distanceSpeedChannel(chosen);
    // Said once for each change of channel, not at every request for the same one.
    const bool changed = channel != m_timeToDistanceConverter.speedChannel();
    m_timeToDistanceConverter.setSpeedChannel(channel);
    m_timeToDistanceConverter.reSweep(m_logFile.get());
    if (channel == chosen || !changed)
        return;
    const auto name = [this](TorvakId::Raw id) {
        return QLatin1Char('"') +
               (m_channelManager ? m_channelManager->name(id) : QString::number(id)) +
               QLatin1Char('"');
    };
    const QString file = QLatin1Char('"') + m_openFileName + QLatin1Char('"');
    // The distance axis, the car path and the laps found on the track all rest on it.
    Q_EMIT fileOpenWarning(
        chosen == 0 ? tr("%1: no speed channel is chosen, so its distances come from %2.")
                          .arg(file, name(channel))
                    : tr("%1 has no data for the speed channel %2: its distances come from %3.")
                          .arg(file, name(chosen), name(channel)));
}

QList<TorvakId> LogDataModel::channelsWithLogMessages() const
{
    return m_logFile ? m_logFile->channelIds() : QList<TorvakId>();
}

RaceMilestoneList LogDataModel::raceMilestones() const
{
    return m_raceMilestoneGenerator->raceMilestones();
}

// ---- Cursors ----

QList<LogXValue> LogDataModel::cursorPositions() const
{
    QList<LogXValue> positions;
    positions.reserve(m_cursors.size());
    for (const CursorInformation &cursor : m_cursors)
        positions.append(cursor.position);
    return positions;
}

void LogDataModel::setNewCursorPosition(int cursorIndex, LogXValue cursorPosition)
{
    if (cursorIndex == -1) {
        if (std::isnan(cursorPosition))
            refreshCursorsAndMark(false);
        return;
    }
    if (cursorIndex < 0 || cursorIndex >= m_cursors.size())
        return;
    if (!std::isnan(cursorPosition))
        m_cursors[cursorIndex].position = cursorPosition;
    if (logIsOpen())
        doFileQueryOfMeasurementsAtCursor(cursorIndex);
}

void LogDataModel::swapCursorWithPrimary(int cursorIndex)
{
    if (cursorIndex < 1 || cursorIndex >= m_cursors.size())
        return;
    std::swap(m_cursors[0].position, m_cursors[cursorIndex].position);
    refreshCursorsAndMark(true);
}

void LogDataModel::refreshCursors()
{
    for (int i = 0; i < m_cursors.size(); ++i)
        doFileQueryOfMeasurementsAtCursor(i);
}

void LogDataModel::refreshCursorsAndMark(bool moved)
{
    for (int i = 0; i < m_cursors.size(); ++i) {
        doFileQueryOfMeasurementsAtCursor(i);
        m_cursors[i].positionChanged = moved;
    }
}

void LogDataModel::clearCursorUpdateFlags()
{
    for (CursorInformation &cursor : m_cursors)
        cursor.positionChanged = false;
}

void LogDataModel::doFileQueryOfMeasurementsAtCursor(int cursorIndex)
{
    if (!logIsOpen() || cursorIndex < 0 || cursorIndex >= m_cursors.size())
        return;
    CursorInformation &cursor = m_cursors[cursorIndex];
    const LogXValue p = cursor.position;
    // The milestones are placed with the offsets, so the lap and sector are measured on the
    // offset axis; the session is measured from the log's first record, since the offsets put
    // the reference lap's start, not the session's, at zero.
    double offsetTime = 0;
    double offsetDistance = 0;
    if (m_effectiveXAxisMode == SettingsPresenter::Distance) {
        cursor.rawDistance = p - m_distanceOffsetM;
        cursor.rawTime = m_timeToDistanceConverter.distanceToTime(cursor.rawDistance);
        offsetTime = cursor.rawTime + m_timeOffsetUS;
        offsetDistance = p;
    } else {
        cursor.rawTime = p - m_timeOffsetUS;
        cursor.rawDistance = m_timeToDistanceConverter.timeToDistance(cursor.rawTime);
        offsetTime = p;
        offsetDistance = cursor.rawDistance + m_distanceOffsetM;
    }
    const double firstTime = double(m_logFile->firstRecordTimestamp());
    cursor.sessionTime = cursor.rawTime - firstTime;
    cursor.sessionDistance =
        cursor.rawDistance - m_timeToDistanceConverter.timeToDistance(firstTime);

    CursorSampleSources sources;
    sources.log = m_logFile.get();
    sources.mathChannels = m_mathChannels;
    sources.normalFidelityIds = m_normalFidelityIds;
    if (m_channelManager) {
        sources.userIds = m_channelManager->userIds();
        // A channel the manager does not know interpolates, as a default definition does.
        sources.interpolates = [properties = m_channelManager->channelProperties()](TorvakId id) {
            const auto found = properties.constFind(id);
            return found == properties.cend() || found->interpolate();
        };
    }
    CursorSamples samples = samplesAtTime(sources, cursor.rawTime);
    // On the axis of the cursor, which carries the lap's offset: the cursor steps onto them.
    cursor.previousPointX = timeToX(samples.previousPointTime) + m_xOffset;
    cursor.nextPointX = timeToX(samples.nextPointTime) + m_xOffset;
    if (m_varianceChannelID.raw() != 0)
        samples.values.insert(m_varianceChannelID, varianceAt(p));
    m_displayValueStreamer->sendValues(samples.values);

    cursorLapAndSector(milestonesAtX(raceMilestones(), p), offsetTime, offsetDistance, cursor);
    cursor.values = std::move(samples.values);

    if (cursorIndex != 0) {
        updateCursorDeltas(cursorIndex);
    } else {
        for (int i = 1; i < m_cursors.size(); ++i)
            updateCursorDeltas(i);
    }
}

void LogDataModel::updateCursorDeltas(int cursorIndex)
{
    if (cursorIndex < 1 || cursorIndex >= m_cursors.size())
        return;
    CursorInformation &cursor = m_cursors[cursorIndex];
    cursor.deltas = cursorDeltas(m_cursors[0].values, cursor.values);
}

// ---- Summary ----

void LogDataModel::regenerateFileSummary()
{
    const bool open = logIsOpen();
    if (!open) {
        m_logFileSummary = LogFileSummary();
        Q_EMIT logFileSummaryChanged(m_logFileSummary);
    }
    m_logFileSummary.name = m_openFileName;
    m_logFileSummary.pathAndFilename = m_openPathAndFileName;
    LapSummaryInputs inputs;
    inputs.pathAndFilename = m_openPathAndFileName;
    inputs.timeOffsetUS = m_timeOffsetUS;
    inputs.distanceOffsetM = m_distanceOffsetM;
    inputs.visibleLeftX = m_visibleLeftX;
    inputs.visibleRightX = m_visibleRightX;
    inputs.timeAxis = m_xAxisMode == SettingsPresenter::Time;
    // Without a log the milestones are those of the log that was closed.
    const QList<LapSummary> previous = m_logFileSummary.laps;
    m_logFileSummary.laps =
        lapSummaries(open ? raceMilestones() : RaceMilestoneList(), previous, inputs);
    if (m_logFileSummary.laps.isEmpty()) {
        // The log's own extent: the end-of-log time carries the lap offset and the clock's
        // start, neither of which is part of the session's length.
        const double first = open ? double(m_logFile->firstRecordTimestamp()) : qQNaN();
        const double last = open ? double(m_logFile->lastRecordTimestamp()) : qQNaN();
        m_logFileSummary.laps.append(sessionLapSummary(m_openPathAndFileName, first, last));
        carryOverLapSettings(m_logFileSummary.laps, previous);
    }
    Q_EMIT logFileSummaryChanged(m_logFileSummary);
}

// ---- Bars ----

void LogDataModel::selectDataInterval(LogXValue startX, LogXValue endX, uint)
{
    m_visibleLeftX = startX;
    m_visibleRightX = endX;
    if (!m_logFile)
        return;
    recomputeAllBars();
    regenerateFileSummary();
    emitBarsChanged();
}

void LogDataModel::selectDataInterval(LogXValue startX, LogXValue endX)
{
    selectDataInterval(startX, endX, uint(defaultBarQuantity));
}

void LogDataModel::selectDataInterval(const std::tuple<LogXValue, LogXValue> &dataInterval)
{
    selectDataInterval(std::get<0>(dataInterval), std::get<1>(dataInterval),
                       uint(defaultBarQuantity));
}

void LogDataModel::emitBarsChanged()
{
    Q_EMIT barsChanged(m_normalFidelityBars, m_fullFidelityBars, m_leftXBoundary, m_rightXBoundary,
                       m_visibleLeftX, m_visibleRightX, cursorPositions());
}

XAxisPlacement LogDataModel::placement() const
{
    return {m_effectiveXAxisMode, &m_timeToDistanceConverter, m_timeOffsetUS, m_distanceOffsetM};
}

SharedBars LogDataModel::placeOnXAxis(const SharedBars &built) const
{
    if (!built)
        return built;
    const XAxisPlacement p = placement();
    // A list already at the offset of the time axis needs no copy.
    if (p.mode == SettingsPresenter::Time)
        return offsetBars(built, p.timeOffsetUS);
    Bars bars = *built;
    convertBarsToXAxis(bars, p, true);
    return std::make_shared<const Bars>(std::move(bars));
}

void LogDataModel::recomputeAllBars()
{
    refreshUserChannelValues();
    rebuildNormalFidelityBars();
    rebuildFullFidelityBars();
    rebuildVarianceBars();
    emitBarsChanged();
}

void LogDataModel::updateNormalFidelityChannels()
{
    m_aggManager->computeAggsForChannels(m_normalFidelityIds);
    rebuildNormalFidelityBars();
    rebuildPreviewBars();
    rebuildVarianceBars();
    rebuildVariancePreviewBars();
    emitBarsChanged();
}

void LogDataModel::rebuildNormalFidelityBars()
{
    if (!logIsOpen() || m_aggManager->aggregatedChannels().isEmpty()) {
        m_normalFidelityBars.clear();
        m_lastNormalFidelityBars.clear();
        return;
    }
    // A plot that has no width for a moment, or an interval not yet known, leaves the last
    // bars on show rather than none, carried to the axis and the offsets in effect now.
    if (std::isnan(m_visibleLeftX) || std::isnan(m_visibleRightX) || m_linePlotBarsQuantity <= 0) {
        m_normalFidelityBars =
            placeAgain(m_lastNormalFidelityBars, m_aggManager->aggregatedChannels());
        return;
    }
    const double c = xToTime(m_visibleLeftX - m_xOffset);
    const double d = xToTime(m_visibleRightX - m_xOffset);
    const AggregatedBars aggregated =
        m_aggManager->barsForInterval(c, d, quint64(m_linePlotBarsQuantity));
    m_normalFidelityBars.clear();
    m_lastNormalFidelityBars.clear();
    const ChannelIDToSimpleResults computed = m_mathChannels->values();
    for (auto it = aggregated.bars.cbegin(); it != aggregated.bars.cend(); ++it) {
        SharedBars built = it.value();
        if (built) {
            Bars bars = *built;
            // A math channel continues beyond the interval in its computed samples, which the
            // log has no message of.
            if (computed.contains(it.key()))
                addEdgeBars(bars, *m_mathChannels, it.key(), c, d);
            else
                addEdgeBars(bars, *m_logFile, it.key(), c, d);
            built = std::make_shared<const Bars>(std::move(bars));
        }
        m_lastNormalFidelityBars.insert(m_lastNormalFidelityBars.cend(), it.key(), built);
        m_normalFidelityBars.insert(m_normalFidelityBars.cend(), it.key(), placeOnXAxis(built));
    }
}

void LogDataModel::rebuildFullFidelityBars()
{
    if (!logIsOpen() || m_fullFidelityIds.isEmpty()) {
        m_fullFidelityBars.clear();
        m_lastFullFidelityBars.clear();
        return;
    }
    if (std::isnan(m_visibleLeftX) || std::isnan(m_visibleRightX) || m_linePlotBarsQuantity <= 0) {
        m_fullFidelityBars = placeAgain(m_lastFullFidelityBars, m_fullFidelityIds);
        return;
    }
    const double c = xToTime(m_visibleLeftX - m_xOffset);
    const double d = xToTime(m_visibleRightX - m_xOffset);
    m_lastFullFidelityBars = m_fullFidelityBarsLoader->barsInInterval(c, d);
    m_fullFidelityBars.clear();
    for (auto it = m_lastFullFidelityBars.cbegin(); it != m_lastFullFidelityBars.cend(); ++it)
        m_fullFidelityBars.insert(m_fullFidelityBars.cend(), it.key(), placeOnXAxis(it.value()));
}

void LogDataModel::rebuildPreviewBars()
{
    if (!logIsOpen()) {
        m_previewBars.clear();
        m_lastPreviewBars.clear();
        return;
    }
    if (m_linePlotBarsQuantity <= 0) {
        m_previewBars = placeAgain(m_lastPreviewBars, m_aggManager->aggregatedChannels());
    } else {
        const AggregatedBars aggregated = m_aggManager->barsForInterval(
            double(m_logFile->firstRecordTimestamp()), double(m_logFile->lastRecordTimestamp()),
            quint64(m_linePlotBarsQuantity));
        m_lastPreviewBars = aggregated.bars;
        m_previewBars.clear();
        for (auto it = aggregated.bars.cbegin(); it != aggregated.bars.cend(); ++it)
            m_previewBars.insert(m_previewBars.cend(), it.key(), placeOnXAxis(it.value()));
    }
    rebuildVariancePreviewBars();
}

ChannelIDToSharedBars LogDataModel::placeAgain(const ChannelIDToSharedBars &built,
                                               const QList<TorvakId> &channels) const
{
    ChannelIDToSharedBars placed;
    // Bars without a position on the axis in effect would draw nothing.
    const bool placeable = m_effectiveXAxisMode == SettingsPresenter::Time ||
                           (m_effectiveXAxisMode == SettingsPresenter::Distance &&
                            !m_timeToDistanceConverter.isEmpty());
    if (!placeable)
        return placed;
    for (auto it = built.cbegin(); it != built.cend(); ++it) {
        if (channels.contains(it.key()))
            placed.insert(placed.cend(), it.key(), placeOnXAxis(it.value()));
    }
    return placed;
}

void LogDataModel::rebuildVarianceBars()
{
    if (m_varianceChannelID.raw() == 0)
        return;
    if (m_referenceDistanceToTime.isEmpty()) {
        // Without a reference the lap is neither ahead nor behind: the curve of an earlier
        // reference must not stay on the plot.
        m_normalFidelityBars.remove(m_varianceChannelID);
        m_fullFidelityBars.remove(m_varianceChannelID);
        return;
    }
    double a = m_visibleLeftX;
    double b = m_visibleRightX;
    const bool timeAxis = m_xAxisMode == SettingsPresenter::Time;
    if (timeAxis) {
        a = xToDistance(m_visibleLeftX - m_timeOffsetUS) + m_distanceOffsetM;
        b = xToDistance(m_visibleRightX - m_timeOffsetUS) + m_distanceOffsetM;
    }
    const SharedBars bars = varianceBars(m_timeVariance, a, b, timeAxis, placement());
    if (!bars) {
        // A list of an earlier variance or interval would be drawn where nothing is now.
        m_normalFidelityBars.remove(m_varianceChannelID);
        m_fullFidelityBars.remove(m_varianceChannelID);
        return;
    }
    m_normalFidelityBars.insert(m_varianceChannelID, bars);
    m_fullFidelityBars.insert(m_varianceChannelID, bars);
}

void LogDataModel::rebuildVariancePreviewBars()
{
    if (m_varianceChannelID.raw() == 0)
        return;
    if (m_timeVariance.isEmpty()) {
        m_previewBars.remove(m_varianceChannelID);
        return;
    }
    m_previewBars.insert(m_varianceChannelID, variancePreviewBars(m_timeVariance, placement()));
}

void LogDataModel::refreshUserChannelValues()
{
    const bool userSpeed = isUserChannel(m_speedChannelId);
    const bool userTrigger = isUserChannel(m_dragEventTriggerChannelId);
    const ChannelIDToSimpleResults data = userSpeed || userTrigger
                                              ? m_fullFidelityBarsLoader->fullFidelityData()
                                              : ChannelIDToSimpleResults();
    m_speedValues = userSpeed ? data.value(TorvakId(m_speedChannelId)) : QList<SimpleResult>();
    m_triggerValues =
        userTrigger ? data.value(TorvakId(m_dragEventTriggerChannelId)) : QList<SimpleResult>();
}

void LogDataModel::clearBarsAndOffsets()
{
    m_timeOffsetUS = 0;
    m_distanceOffsetM = 0;
    m_xOffset = 0;
    passOffsetsToMilestones();
    // No lap of the new log has been placed.
    m_selectedLapIndex = -1;
    set_logFileSummary(LogFileSummary());
    m_normalFidelityBars.clear();
    m_fullFidelityBars.clear();
    m_previewBars.clear();
    m_lastNormalFidelityBars.clear();
    m_lastFullFidelityBars.clear();
    m_lastPreviewBars.clear();
    m_aggManager->computeAggsForChannels({});
}

Bars LogDataModel::channelValuesInRange(TorvakId id, double from, double to) const
{
    const SharedBars bars = m_fullFidelityBarsLoader->channelBarsInInterval(from, to, id);
    return bars ? *bars : Bars();
}

// ---- Time variance ----

OffsetTimeDistanceData LogDataModel::getOffsetTimeDistanceData() const
{
    const QList<DistanceTimePair> raw = m_timeToDistanceConverter.table();
    QList<DistanceTimePair> table =
        m_timeToDistanceConverter.offsetTable(m_timeOffsetUS, m_distanceOffsetM);
    QList<int> indices;
    if (!isAxisMode(m_effectiveXAxisMode))
        return {table, indices};
    // The lap of each entry is the lap at its X. Entries and laps both ascend along the axis,
    // so they are walked together rather than every lap searched for every entry. An entry's X
    // is the converter's answer for its distance: on the distance axis the distance itself; on
    // the time axis the time of the last entry at that distance, which is where a look-up of
    // the distance lands while the car stands still.
    TimeVariance::LapWalker laps(raceMilestones());
    const bool time = m_effectiveXAxisMode == SettingsPresenter::Time;
    qint32 previous = -1;
    qsizetype last = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        double x;
        if (time) {
            last = std::max(last, i);
            while (last + 1 < raw.size() && raw[last + 1].distance == raw[i].distance)
                ++last;
            x = raw[last].time + m_xOffset;
        } else {
            x = raw[i].distance + m_xOffset;
        }
        const qint32 lap = laps.lapAt(x);
        if (lap != previous)
            indices.append(int(i));
        previous = lap;
    }
    return {table, indices};
}

int LogDataModel::lapIndexAtDistance(double distance) const
{
    return TimeVariance::lapIndexAtX(raceMilestones(), distanceToX(distance) + m_xOffset);
}

void LogDataModel::setVarianceInputs(TorvakId varianceChannelID,
                                     const QList<DistanceTimePair> &referenceDistanceToTime,
                                     const QList<int> &varianceResetIndicies)
{
    if (m_varianceChannelID.raw() != 0 && varianceChannelID != m_varianceChannelID) {
        // The lists of a channel this lap no longer shows.
        m_normalFidelityBars.remove(m_varianceChannelID);
        m_fullFidelityBars.remove(m_varianceChannelID);
        m_previewBars.remove(m_varianceChannelID);
    }
    m_varianceChannelID = varianceChannelID;
    m_referenceDistanceToTime = referenceDistanceToTime;
    m_varianceResetIndicies = varianceResetIndicies;
    recomputeTimeVariance();
    rebuildVarianceBars();
    rebuildVariancePreviewBars();
    emitBarsChanged();
}

void LogDataModel::recomputeTimeVariance()
{
    if (m_varianceChannelID.raw() == 0)
        return;
    if (m_referenceDistanceToTime.isEmpty()) {
        m_timeVariance.clear();
        return;
    }
    m_timeVariance =
        buildTimeVariance(m_referenceDistanceToTime,
                          m_timeToDistanceConverter.offsetTable(m_timeOffsetUS, m_distanceOffsetM));
}

QList<DistanceTimePair> LogDataModel::buildTimeVariance(const QList<DistanceTimePair> &reference,
                                                        const QList<DistanceTimePair> &own) const
{
    // Every lap after the first starts the variance again. The last lap runs to the end of the
    // log: no restart follows it.
    QList<double> restarts;
    const QList<LapSummary> &laps = m_logFileSummary.laps;
    for (qsizetype k = 1; k < laps.size(); ++k)
        restarts.append(laps[k].startDistance + m_distanceOffsetM);
    return TimeVariance::build(reference, own, restarts);
}

double LogDataModel::varianceAt(LogXValue x) const
{
    if (m_referenceDistanceToTime.isEmpty() || m_timeVariance.isEmpty())
        return qQNaN();
    // On the time axis the variance is drawn where this lap is at each distance, so the value
    // at a time is the one at this lap's distance then.
    double distance = qQNaN();
    if (m_effectiveXAxisMode == SettingsPresenter::Time)
        distance = m_timeToDistanceConverter.timeToDistance(x - m_timeOffsetUS) + m_distanceOffsetM;
    else if (m_effectiveXAxisMode == SettingsPresenter::Distance)
        distance = x;
    return TimeVariance::atDistance(m_timeVariance, distance);
}
