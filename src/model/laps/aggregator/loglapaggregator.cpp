/*
 * Shows several laps of one log file at once by running a separate LogDataModel for each lap and
 * merging their answers. The models sit in a map keyed by lap index, where key -1 holds a base
 * model that stands for no lap. Calls go down to the live models, and the merged summary,
 * previews, cursor values and extents go out as signals afterwards. Handlers of those signals may
 * call back in, so loops work on snapshots and give way to newer calls of the same kind. The file
 * is opened before laps are configured, because laps outside the summary are ignored.
 */
#include "laps/aggregator/loglapaggregator.h"

#include "laps/racemilestonegenerator.h"
#include "laps/racemilestones.h"
#include "logdata/fullfidelitybarsloader.h"
#include "logdata/logdatamodel.h"
#include "logdata/logdatashare.h"
#include "lvchannelmanager/lvchannelmanager.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMetaType>
#include <QScopedValueRollback>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

constexpr double microsecondsPerSecond = 1000000.0;

// The least or greatest of values, NaN ones skipped; NaN when none is a number.
class Extremes
{
public:
    // Each side is taken by itself, so a caller can pass NaN for the side it does not want. After
    // add(2, NaN) and add(NaN, 5) the low is 2 and the high is 5.
    void add(double low, double high)
    {
        // The first number has to replace the NaN outright: comparisons with NaN are false, so
        // std::min(NaN, 3) would return its first argument and the NaN would stay for good.
        if (!std::isnan(low))
            m_low = std::isnan(m_low) ? low : std::min(m_low, low);
        if (!std::isnan(high))
            m_high = std::isnan(m_high) ? high : std::max(m_high, high);
    }
    double low() const { return m_low; }
    double high() const { return m_high; }

private:
    double m_low = qQNaN();
    double m_high = qQNaN();
};

} // namespace

// A queued connection copies its arguments through Qt's meta-type system, so this has to run
// before signals with these types are delivered that way. The string is the spelling under which
// Qt finds the type by name.
void registerLapAggregatorMetaTypes()
{
    qRegisterMetaType<ChannelIDToMultipleSharedBars>("ChannelIDToMultipleSharedBars");
    qRegisterMetaType<LapIndexToCarPathTemporalCoordinates>("LapIndexToCarPathTemporalCoordinates");
    qRegisterMetaType<LapIndexToCarPathSpatialCoordinates>("LapIndexToCarPathSpatialCoordinates");
    qRegisterMetaType<ChannelIDToMultipleLapLogMultipleCursorYValues>(
        "ChannelIDToMultipleLapLogMultipleCursorYValues");
    qRegisterMetaType<LapOffsetList>("LapOffsetList");
    qRegisterMetaType<EventPropertiesMap>("EventPropertiesMap");
    qRegisterMetaType<TrackFileSummaryList>("TrackFileSummaryList");
    qRegisterMetaType<QList<CursorInformation>>("QList<CursorInformation>");
    qRegisterMetaType<SectorGroupList>("SectorGroupList");
    qRegisterMetaType<RaceMilestoneList>("RaceMilestoneList");
    qRegisterMetaType<QList<int>>("QList<int>");
    qRegisterMetaType<SettingsPresenter::XAxisMode>("SettingsPresenter::XAxisMode");
}

// Builds the base model under key -1 and wires it, but opens nothing; openFile does that. The
// interval given here is what laps get until a new reference lap or a selection replaces it.
LogLapAggregator::LogLapAggregator(QObject *parent, const QString &path,
                                   LVChannelManager *channelManager,
                                   MathChannelEvaluator *mathChannelsModel,
                                   SettingsPresenter::XAxisMode xAxisMode,
                                   TorvakId::Raw speedChannelId,
                                   TorvakId::Raw dragEventTriggerChannelId, LogXValue startX,
                                   LogXValue endX)
    : QObject(parent), m_path(path), m_channelManager(channelManager),
      m_mathChannelsModel(mathChannelsModel)
{
    // Handed to the base model here and to later ones in newModel, so the models of this log work
    // with one share object.
    m_share = std::make_shared<LogDataShare>();
    QElapsedTimer timer;
    timer.start();
    auto *model = new LogDataModel(this, m_channelManager, m_mathChannelsModel);
    model->setLogDataShare(m_share);
    qDebug() << "LogLapAggregator: LogDataModel construction took" << timer.elapsed() << "ms";
    m_models.insert(-1, model);
    m_primaryModel = model;
    m_fileIdentifier = {path, -1};

    // These run before the change handlers below are connected, which is why the same values are
    // also given to the model by hand. The model is not connected yet either, so nothing it
    // announces here is relayed.
    set_speedChannelId(speedChannelId);
    set_dragEventTriggerChannelId(dragEventTriggerChannelId);
    set_xAxisMode(xAxisMode);
    model->set_speedChannelId(speedChannelId);
    model->set_dragEventTriggerChannelId(dragEventTriggerChannelId);
    model->set_xAxisMode(xAxisMode);
    m_startX = startX;
    m_endX = endX;

    connectBaseModel(model);
    // The handler reaches the models that exist now; a lap added later gets the current list from
    // wireLapModel.
    connect(this, &LogLapAggregator::normalFidelityIdsChanged, this,
            [this](const QList<TorvakId> &ids) {
                forEachModel([&ids](LogDataModel *m) { m->set_normalFidelityIds(ids); });
                emitPreviews();
                emitLogFileSummary();
            });
    connect(this, &LogLapAggregator::fullFidelityIdsChanged, this,
            [this](const QList<TorvakId> &ids) {
                forEachModel([&ids](LogDataModel *m) { m->set_fullFidelityIds(ids); });
                emitPreviews();
                emitLogFileSummary();
            });
    // An axis change also has to convert the lap offsets, so it goes through switchModels instead
    // of a plain loop. When a handler has switched the axis again meanwhile, the newer switch has
    // done the sends and this one stays quiet.
    connect(this, &LogLapAggregator::xAxisModeChanged, this,
            [this](SettingsPresenter::XAxisMode mode) {
                if (switchModels([mode](LogDataModel *m) { m->set_xAxisMode(mode); }))
                    emitRaceMilestones();
            });
    connect(this, &LogLapAggregator::dragEventTriggerChannelIdChanged, this,
            [this](TorvakId::Raw id) {
                if (!forEachModel(Call::TriggerChannel,
                                  [id](LogDataModel *m) { m->set_dragEventTriggerChannelId(id); }))
                    return;
                emitLapsMoved();
                emitRaceMilestones();
            });
    connect(this, &LogLapAggregator::linePlotBarsQuantityChanged, this, [this](int quantity) {
        forEachModel([quantity](LogDataModel *m) { m->set_linePlotBarsQuantity(quantity); });
        emitLogFileSummary();
        emitPreviews();
    });
}

LogLapAggregator::~LogLapAggregator()
{
    // The models go first, while the aggregator they report to is whole; nothing they say on
    // the way out reaches it.
    const QList<LogDataModel *> models = m_models.values();
    // The local list keeps the pointers; with the map already empty, a lookup during the deletions
    // finds no half-destroyed model.
    m_models.clear();
    for (LogDataModel *model : models) {
        disconnectModel(model);
        delete model;
    }
}

// ---- Calls and loops ----

QList<LogLapAggregator::Entry> LogLapAggregator::entries() const
{
    // A copy, because work done on a model can send signals whose handlers add, remove or move
    // laps, which would invalidate an iterator into the map. Loops over it ask isLive before they
    // touch a model.
    QList<Entry> list;
    list.reserve(m_models.size());
    for (auto it = m_models.cbegin(); it != m_models.cend(); ++it)
        list.append({it.key(), it.value()});
    return list;
}

// Checks the key and the pointer together, without following the pointer, so an entry whose model
// has been deleted can still be asked about. A model that moved from key -1 to lap 2 since the
// snapshot is no longer live under -1.
bool LogLapAggregator::isLive(const Entry &entry) const
{
    if (!entry.model)
        return false;
    const auto found = m_models.constFind(entry.key);
    return found != m_models.cend() && found.value() == entry.model;
}

// Runs to the end whatever nested calls do, leaving out models that have gone. It suits work that
// must reach the models even when the same call is made again from a handler.
void LogLapAggregator::forEachModel(const std::function<void(LogDataModel *)> &work)
{
    for (const Entry &entry : entries()) {
        if (isLive(entry))
            work(entry.model);
    }
}

// The ticket marks this run as the newest of its kind. If the first model's signals lead a handler
// to start the same kind of call with another value, that inner run serves the models and this one
// stops; going on would put the older value back on the remaining models. A false result tells the
// caller to skip its sends.
bool LogLapAggregator::forEachModel(Call call, const std::function<void(LogDataModel *)> &work)
{
    const quint64 ticket = beginCall(call);
    for (const Entry &entry : entries()) {
        if (superseded(call, ticket))
            return false;
        if (isLive(entry))
            work(entry.model);
    }
    // Asked once more because the last model's handlers may have started a newer call too.
    return !superseded(call, ticket);
}

// Gives null for another file or a lap that is not shown, so callers must test the result. An
// identifier of this file with index -1 finds the base model.
LogDataModel *LogLapAggregator::modelForLap(const LapIdentifier &lapId) const
{
    // A lap of another file would otherwise act on this file's lap of the same index.
    if (lapId.path != m_fileIdentifier.path)
        return nullptr;
    return m_models.value(lapId.lapIndex, nullptr);
}

// The sign is tested because -1 means no reference lap here but is also the key of the base model,
// which a bare lookup would return.
LogDataModel *LogLapAggregator::referenceModel() const
{
    return m_referenceLapIndex >= 0 ? m_models.value(m_referenceLapIndex, nullptr) : nullptr;
}

// ---- Models ----

void LogLapAggregator::connectBaseModel(LogDataModel *model)
{
    // The RelayScope in these handlers keeps m_relayDepth above zero while the signal is passed
    // on, which makes deleteModel postpone a deletion requested by a listener. Open failures,
    // warnings and progress are relayed from the base model alone; wireLapModel does not connect
    // them.
    connect(model, &LogDataModel::fileOpenFailed, this, [this](const QString &message) {
        const RelayScope scope(m_relayDepth);
        Q_EMIT fileOpenFailed(message);
    });
    connect(model, &LogDataModel::fileOpenWarning, this, [this](const QString &message) {
        const RelayScope scope(m_relayDepth);
        Q_EMIT fileOpenWarning(message);
    });
    connectSummary(model);
    connect(model, &LogDataModel::fileOpenFractionChanged, this, [this](float fraction) {
        const RelayScope scope(m_relayDepth);
        Q_EMIT fileOpenFractionChanged(fraction);
    });
    connect(model, &LogDataModel::aggsFractionChanged, this, [this](float fraction) {
        const RelayScope scope(m_relayDepth);
        Q_EMIT aggsFractionChanged(fraction);
    });
}

void LogLapAggregator::connectSummary(LogDataModel *model)
{
    // Base and lap models are both connected, and the test for the primary one is made on
    // delivery. The primary model can change later without any connection having to be redone.
    connect(model, &LogDataModel::logFileSummaryChanged, this,
            [this, model](const LogFileSummary &summary) {
                if (model != m_primaryModel)
                    return;
                const RelayScope scope(m_relayDepth);
                mergeLogFileSummary(summary);
            });
}

// Prefers the base model, then the present primary if it is still in the map, then the lowest lap
// index. The old pointer may belong to a deleted model, so it is compared but never followed.
void LogLapAggregator::choosePrimaryModel()
{
    LogDataModel *previous = m_primaryModel;
    LogDataModel *chosen = m_models.value(-1, nullptr);
    if (!chosen && previous &&
        std::find(m_models.cbegin(), m_models.cend(), previous) != m_models.cend())
        chosen = previous;
    if (!chosen && !m_models.isEmpty())
        chosen = m_models.first();
    // Set before the merge, because mergeLogFileSummary reads the milestones from m_primaryModel.
    m_primaryModel = chosen;
    if (chosen && chosen != previous)
        mergeLogFileSummary(chosen->logFileSummary());
}

void LogLapAggregator::disconnectModel(LogDataModel *model)
{
    // Cuts the lambda connections as well, since they were made with this object as their context.
    // A model that changes its role must pass through here first, or it would keep its old
    // handlers beside the new ones and report twice.
    disconnect(model, nullptr, this, nullptr);
}

void LogLapAggregator::deleteModel(LogDataModel *model)
{
    // Inside one of a model's own signals the model may be the sender, still on the call stack:
    // it goes once control is back in the event loop.
    if (m_relayDepth > 0)
        model->deleteLater();
    else
        delete model;
}

void LogLapAggregator::setAggsToPrepare(const QList<TorvakId> &ids)
{
    if (m_primaryModel)
        m_primaryModel->setAggsToPrepare(ids);
}

void LogLapAggregator::openFile()
{
    if (m_primaryModel)
        openFile(m_primaryModel, m_path);
}

// The path may be given as a plain path or a file URL. It is brought to the plain form first,
// because the search for a model to borrow from compares it with the open log's file name.
void LogLapAggregator::openFile(LogDataModel *model, QString path)
{
    const QUrl url = QUrl::fromUserInput(path, QString(), QUrl::DefaultResolution);
    if (url.isLocalFile())
        path = url.toLocalFile();

    // Another model of this file that has it open lends it: the file is converted and mapped
    // once, whatever the number of laps overlaid.
    SharedLogFile shared;
    for (LogDataModel *other : std::as_const(m_models)) {
        const SharedLogFile log = other != model ? other->logFile() : SharedLogFile();
        if (log && log->isOpen() && log->fileName() == path) {
            shared = log;
            break;
        }
    }

    QElapsedTimer timer;
    timer.start();
    // Opening can set off handlers that remove this lap. The guard turns null when the model is
    // deleted, and the sends below are then left out.
    const QPointer<LogDataModel> guard(model);
    if (shared)
        Q_EMIT model->openSharedLogFile(shared);
    else
        Q_EMIT model->openLogFile(path);
    qDebug() << "LogLapAggregator::openFile: openLogFile total took" << timer.elapsed() << "ms";
    if (!guard)
        return;

    timer.restart();
    emitLogLoaded();
    emitCoordinateSystem();
    emitCarPathCoordinates();
    emitCarPathTemporalCoordinateSystem();
    emitTrackMapInformation();
    emitRaceMilestones();
    qDebug() << "LogLapAggregator::openFile: post-open sends took" << timer.elapsed() << "ms";
}

// The interval is kept in axis units, which are microseconds on the time axis, while the lap
// limits are in seconds there. An m_endX of 90000000 gives a limit of 90 on the time axis; on
// another axis the number passes unchanged.
void LogLapAggregator::setOffsetLimits(LogFileSummary &summary) const
{
    const double scale = m_xAxisMode == SettingsPresenter::Time ? 1 / microsecondsPerSecond : 1.0;
    for (LapSummary &lap : summary.laps) {
        lap.minimumOffsetX = m_startX * scale;
        lap.maximumOffsetX = m_endX * scale;
    }
}

// Offsets are carried over by lap index, and laps beyond the old list start at 0. Old offsets 0,
// 1.5 and 2 with a new summary of four laps become 0, 1.5, 2 and 0.
void LogLapAggregator::mergeLogFileSummary(const LogFileSummary &summary)
{
    // The offsets are the user's, and survive a new summary of the same laps.
    const QList<LapSummary> &previous = m_logFileSummary.laps;
    // The offsets are gathered before the assignment below, because previous refers to the very
    // list that the assignment overwrites.
    QList<double> offsets;
    offsets.reserve(summary.laps.size());
    for (qsizetype i = 0; i < summary.laps.size(); ++i)
        offsets.append(i < previous.size() ? previous[i].offsetX : 0.0);
    m_logFileSummary = summary;
    for (qsizetype i = 0; i < m_logFileSummary.laps.size(); ++i)
        m_logFileSummary.laps[i].offsetX = offsets[i];
    setOffsetLimits(m_logFileSummary);
    // Refreshed ahead of the signal, since a handler that configures laps ends up in lapRange,
    // which reads these milestones.
    if (m_primaryModel)
        m_primaryMilestones = m_primaryModel->raceMilestones();
    // Mid-switch the offsets are still numbers of the old axis under the new unit, which would
    // be taken for the new axis' numbers.
    if (!m_switchingAxis)
        Q_EMIT logFileSummaryChanged(m_logFileSummary);
    emitRaceMilestones();
}

// Switches the axis on the models and then brings the offsets of shown and hidden laps to the new
// unit. Returns false, having sent nothing of its own, when a newer axis call took over.
bool LogLapAggregator::switchModels(const std::function<void(LogDataModel *)> &call)
{
    // A copy, because the models' new summaries are merged while they switch and replace the list,
    // units included.
    const QList<LapSummary> before = m_logFileSummary.laps;
    {
        // Restores the old value at the end of this block on the early return as well. It has to
        // end before emitLapsMoved, which announces the summary that was held back during the
        // switch.
        const QScopedValueRollback switching(m_switchingAxis, true);
        if (!forEachModel(Call::AxisMode, call))
            return false;
    }
    takeLapStartsFromModels();
    // A shown lap's model converts its offset to the new axis; one that no model shows would
    // keep the old axis' number under the new unit, and be put back there when shown again.
    // It takes the number its model gave it on that axis, as long as the user has not moved it
    // since.
    for (qsizetype k = 0; k < m_logFileSummary.laps.size() && k < before.size(); ++k) {
        LapSummary &lap = m_logFileSummary.laps[k];
        const LapSummary &old = before[k];
        if (old.offsetUnits == lap.offsetUnits)
            continue;
        // Holds a lap's matching numbers on two axes. Say lap 2 is shown and its model turns 3 on
        // the time axis into 150 on the distance axis; both are noted. If the lap is then hidden
        // and the axis goes back, 150 still matches and the offset becomes 3 again. Had the user
        // moved it to 160, the match would fail and 160 would stay.
        QHash<QString, double> &known = m_offsetsByUnit[int(k)];
        if (m_models.contains(int(k))) {
            // Replaces the whole pair, so numbers from an earlier position of the lap cannot be
            // matched later. In the test that follows, a unit with no number yields NaN, which
            // equals nothing and so never counts as a match.
            known = {{old.offsetUnits, old.offsetX}, {lap.offsetUnits, lap.offsetX}};
        } else if (known.value(old.offsetUnits, qQNaN()) == old.offsetX &&
                   known.contains(lap.offsetUnits)) {
            lap.offsetX = known.value(lap.offsetUnits);
        }
    }
    emitLapsMoved();
    return true;
}

// ---- Forwarded calls ----

void LogLapAggregator::selectDataInterval(LogXValue startX, LogXValue endX, uint barQty)
{
    // Stored before the models are called, because it is also the interval that laps added later
    // start with, and emitLogFileSummary derives the offset limits from it.
    m_startX = startX;
    m_endX = endX;
    if (!forEachModel(Call::Interval,
                      [&](LogDataModel *m) { m->selectDataInterval(startX, endX, barQty); }))
        return;
    emitLogFileSummary();
}

void LogLapAggregator::swapCursorWithPrimary(int cursorIndex)
{
    // A swap undoes itself: every model takes every swap, nested ones included.
    forEachModel([cursorIndex](LogDataModel *m) { m->swapCursorWithPrimary(cursorIndex); });
    emitCursorMeasurements();
}

void LogLapAggregator::setNewCursorPosition(int cursorIndex, LogXValue cursorPosition)
{
    const auto forward = [cursorIndex, cursorPosition](LogDataModel *m) {
        m->setNewCursorPosition(cursorIndex, cursorPosition);
    };
    // Placing one cursor is taken over by a nested placing of the same cursor; a refresh of
    // every cursor (index -1) just runs through.
    if (cursorIndex >= 0 && cursorIndex < maxCursors) {
        // Each cursor has a call kind of its own, counted up from FirstCursor: cursor 2 uses
        // FirstCursor + 2. Placing cursor 1 from a handler therefore does not stop the placing of
        // cursor 2. The enum must keep maxCursors consecutive values free for this.
        if (!forEachModel(Call(int(Call::FirstCursor) + cursorIndex), forward))
            return;
    } else {
        forEachModel(forward);
    }
    emitCursorMeasurements();
}

void LogLapAggregator::initialiseXAxisMode(int xAxisMode)
{
    // Shares its call kind with the axis switches, so an initialisation and a switch nested in
    // each other also settle on the one begun last.
    if (!forEachModel(Call::AxisMode,
                      [xAxisMode](LogDataModel *m) { m->initialiseXAxisMode(xAxisMode); }))
        return;
    emitCoordinateSystem();
    emitCarPathCoordinates();
    emitCarPathTemporalCoordinateSystem();
}

void LogLapAggregator::switchXAxisMode(SettingsPresenter::XAxisMode xAxisMode)
{
    // The extents are numbers on the axis, so they are announced anew once the models have
    // switched and the laps have moved.
    if (switchModels([xAxisMode](LogDataModel *m) { m->switchXAxisMode(xAxisMode); }))
        emitLogLoaded();
}

void LogLapAggregator::switchSpeedChannel(TorvakId::Raw speedChannelId)
{
    if (!forEachModel(Call::SpeedChannel,
                      [speedChannelId](LogDataModel *m) { m->switchSpeedChannel(speedChannelId); }))
        return;
    // Every lap now measures its distances with the new channel: a variance built from the old
    // tables would restart and compare at the old channel's lap lengths.
    refreshVarianceTables();
    emitLapsMoved();
    emitRaceMilestones();
    emitTrackMapInformation();
}

void LogLapAggregator::switchDragEventTriggerChannel(TorvakId::Raw dragEventTriggerChannelId)
{
    // Uses the same call kind as the handler of dragEventTriggerChannelIdChanged, so the two ways
    // of changing the trigger channel can overtake each other.
    if (!forEachModel(Call::TriggerChannel, [dragEventTriggerChannelId](LogDataModel *m) {
            m->switchDragEventTriggerChannel(dragEventTriggerChannelId);
        }))
        return;
    emitCarPathCoordinates();
    emitCarPathTemporalCoordinateSystem();
    emitTrackMapInformation();
}

void LogLapAggregator::pickFinalTrackMapFromTrackMapShortList(int shortListIndex)
{
    if (!forEachModel(Call::TrackChoice, [shortListIndex](LogDataModel *m) {
            m->pickFinalTrackMapFromTrackMapShortList(shortListIndex);
        }))
        return;
    emitCarPathCoordinates();
    emitCarPathTemporalCoordinateSystem();
    emitTrackMapInformation();
    emitRaceMilestones();
}

void LogLapAggregator::channelsRefreshedFromFile()
{
    // The call carries no value that a nested one could replace, so it needs no ticket. The same
    // holds for informMathChannelsRequireRecomputation.
    forEachModel([](LogDataModel *m) { m->channelsRefreshedFromFile(); });
    emitLogFileSummary();
    emitPreviews();
    emitCursorMeasurements();
}

void LogLapAggregator::informMathChannelsRequireRecomputation()
{
    forEachModel([](LogDataModel *m) { m->mathChannelsRequireRecomputation(); });
    emitLogFileSummary();
    emitPreviews();
    emitCursorMeasurements();
}

void LogLapAggregator::refreshAvailableTracks()
{
    // Every model, not only lap 0's: each chooses among the tracks for its own copy of the
    // path, and any of them may be the reference lap's, whose choice is announced. A new track
    // brings new laps, which every listener of the milestones takes.
    forEachModel([](LogDataModel *m) { m->refreshAvailableTracks(); });
    emitTrackMapInformation();
    emitRaceMilestones();
}

// ---- Drag-race events of one lap ----

void LogLapAggregator::generateDragRaceEventsAtCursor(const LapIdentifier &lapId)
{
    LogDataModel *model = modelForLap(lapId);
    if (!model)
        return;
    model->generateDragRaceEventsAtCursor();
    emitRaceMilestones();
}

// Answers NaN for another file or a lap that is not shown. The result is kept in a local before
// the milestones go out, because their handlers may remove the model it came from.
LogXValue LogLapAggregator::generateDragRaceEventsFromTriggerChannel(const LapIdentifier &lapId)
{
    LogDataModel *model = modelForLap(lapId);
    if (!model)
        return qQNaN();
    const LogXValue result = model->generateDragRaceEventsFromTriggerChannel();
    emitRaceMilestones();
    return result;
}

void LogLapAggregator::clearDragRaceEventsFromSelectedSection(const LapIdentifier &lapId)
{
    LogDataModel *model = modelForLap(lapId);
    if (!model)
        return;
    model->clearDragRaceEvents();
    emitRaceMilestones();
}

// ---- Lap overlays ----

void LogLapAggregator::updateLapConfiguration(const LapOffsetList &laps, int referenceLapIndex,
                                              const LapIDToInt &selectedLapMarkers)
{
    // Removals come before additions on purpose. Going from lap 0 to lap 1, removing lap 0 leaves
    // its model under key -1 with the file open, and adding lap 1 adopts that model instead of
    // opening the file again.
    const quint64 ticket = beginCall(Call::Configuration);
    m_selectedLapMarkers = selectedLapMarkers;
    // Clearing the reference with a negative index does not count as a change, so no lap then
    // resets the shown interval.
    const bool referenceChanged =
        referenceLapIndex >= 0 && referenceLapIndex != m_referenceLapIndex;
    m_referenceLapIndex = referenceLapIndex;

    QSet<int> wanted;
    for (const auto &[lap, offset] : laps)
        wanted.insert(lap);
    // keys() returns a copy, so removeLap may change the map during the loop. Key -1 is no lap and
    // is not removed here.
    for (const int key : m_models.keys()) {
        if (key != -1 && !wanted.contains(key))
            removeLap(key);
        if (superseded(Call::Configuration, ticket))
            return;
    }
    for (const auto &[lap, offset] : laps) {
        addOrUpdateLapAndOffset(lap, offset, referenceChanged);
        if (superseded(Call::Configuration, ticket))
            return;
    }
    emitRaceMilestones();
}

// Takes one of three ways. A lap already shown gets its new offset; otherwise the base model is
// adopted with its file as it stands; failing that, a new model is made and opens the file. After
// that the variance inputs are set, the offset is stored and the merged signals go out. Each step
// that can run handlers is followed by a check that this call still applies.
void LogLapAggregator::addOrUpdateLapAndOffset(int lap, double offset, bool referenceChanged)
{
    if (lap < 0 || lap >= m_logFileSummary.laps.size())
        return;
    const bool newReference =
        referenceChanged && m_referenceLapIndex >= 0 && m_referenceLapIndex == lap;
    // Handlers of the signals below may configure the laps again, and take this lap's model
    // away or move it: what is left of this call then no longer applies.
    const quint64 configuration = currentCall(Call::Configuration);
    // The lambda below captures entry by reference, so it sees the model filled in later. Until
    // then isLive is false for the null pointer and overtaken() would answer true, so the model
    // must be set before the first check.
    Entry entry{lap, nullptr};
    const auto overtaken = [&] {
        return superseded(Call::Configuration, configuration) || !isLive(entry);
    };
    QElapsedTimer timer;
    timer.start();

    if (LogDataModel *existing = m_models.value(lap, nullptr)) {
        entry.model = existing;
        existing->setLapXOffset(lap, offset);
        if (overtaken())
            return;
        if (newReference) {
            // lapRange returns the end first. A new reference lap is shown from its own start: a
            // lap from 1200 to 1500 gives the interval 0 to 300. A lap without a range leaves
            // m_endX as NaN.
            const auto [end, start] = lapRange(lap);
            m_startX = 0;
            m_endX = end - start;
            existing->selectDataInterval(m_startX, m_endX, overlayBarQuantity);
            if (overtaken())
                return;
        }
    } else {
        // Taking the base model leaves m_primaryModel pointing at it, so the adopted lap goes on
        // supplying the file's summary and milestones.
        const bool adopting = m_models.contains(-1);
        LogDataModel *model = adopting ? m_models.take(-1) : newModel();
        entry.model = model;
        // The map is right before anything is announced, so that a nested call finds the lap
        // in place and the base entry gone.
        m_models.insert(lap, model);
        if (adopting) {
            // While the lap is in this set its bars are held back, as they would still be drawn at
            // the old offset. The mark is removed before the overtaken check, so an early return
            // cannot leave the lap muted.
            m_lapsBeingReplaced.insert(lap);
            // Drops the base wiring first; otherwise the summary would be connected a second time
            // and file-open signals would still be relayed from a lap model.
            disconnectModel(model);
            wireLapModel(lap, model, true);
            if (!overtaken())
                model->setLapXOffset(lap, offset);
            m_lapsBeingReplaced.remove(lap);
            if (overtaken())
                return;
            timer.restart();
            model->switchXAxisMode(m_xAxisMode);
            qDebug() << "addOrUpdateLapAndOffset: switchXAxisMode took" << timer.elapsed() << "ms";
        } else {
            wireLapModel(lap, model, false);
            if (overtaken())
                return;
            model->setLapAndOffset(lap, offset);
        }
        if (overtaken())
            return;

        if (newReference) {
            // lapRange reads these milestones, so they are brought up to date before the new
            // reference lap is measured.
            if (m_primaryModel)
                m_primaryMilestones = m_primaryModel->raceMilestones();
            const auto [end, start] = lapRange(lap);
            m_startX = 0;
            m_endX = end - start;
            timer.restart();
            // A model whose file is not open yet keeps the interval for the open.
            model->selectDataInterval(m_startX, m_endX, overlayBarQuantity);
            qDebug() << "addOrUpdateLapAndOffset: selectDataInterval#1 took" << timer.elapsed()
                     << "ms";
            if (overtaken())
                return;
            // An adopted model does not go through openFile here, so the reference lap's
            // milestones and track map, which openFile would have sent, are sent from this branch.
            if (adopting) {
                timer.restart();
                Q_EMIT raceMilestonesChanged(model->raceMilestones());
                if (overtaken())
                    return;
                emitTrackMapInformation();
                if (overtaken())
                    return;
                model->sendInauguralFileInformation();
                qDebug() << "addOrUpdateLapAndOffset: milestones+inaugural took" << timer.elapsed()
                         << "ms";
                if (overtaken())
                    return;
                timer.restart();
                model->selectDataInterval(m_startX, m_endX, overlayBarQuantity);
                qDebug() << "addOrUpdateLapAndOffset: selectDataInterval#2 took" << timer.elapsed()
                         << "ms";
            } else {
                openFile(model, m_path);
                if (overtaken())
                    return;
                model->sendInauguralFileInformation();
            }
        } else {
            // A lap that is not a new reference takes the interval already in force. Only a model
            // that was not adopted has to open the file before it can give its file information.
            if (!adopting) {
                openFile(model, m_path);
                if (overtaken())
                    return;
            }
            model->sendInauguralFileInformation();
            if (overtaken())
                return;
            model->selectDataInterval(m_startX, m_endX, overlayBarQuantity);
        }
        if (overtaken())
            return;
    }

    // The lap marked 0 gives the reference table; the laps marked otherwise are compared
    // with it.
    LogDataModel *model = entry.model;
    const auto marker = m_selectedLapMarkers.constFind(lapIdentifier(lap));
    if (marker != m_selectedLapMarkers.cend()) {
        // Marker 0 clears the lap's own variance inputs, as the reference is not compared with
        // itself, and then fetches its distance and time table. The table is kept in members,
        // where marked laps handled later in the same configuration find it.
        if (marker.value() == 0) {
            model->setVarianceInputs(TorvakId(0), {}, {});
            if (overtaken())
                return;
            timer.restart();
            std::tie(m_referenceDistanceToTime, m_referenceVarianceResetIndicies) =
                model->getOffsetTimeDistanceData();
            qDebug() << "addOrUpdateLapAndOffset: getOffsetTimeDistanceData took" << timer.elapsed()
                     << "ms";
            Q_EMIT referenceDistanceToTimeChanged(m_referenceDistanceToTime,
                                                  m_referenceVarianceResetIndicies);
        } else {
            // The marker number selects the predefined channel that will carry this lap's
            // variance.
            model->setVarianceInputs(LVChannelManager::getPredefinedChannelId(marker.value()),
                                     m_referenceDistanceToTime, m_referenceVarianceResetIndicies);
        }
        if (overtaken())
            return;
    }

    // The bounds are tested again because opening the file or a handler may have replaced the
    // summary with a shorter one since the check at the top.
    if (lap < m_logFileSummary.laps.size())
        m_logFileSummary.laps[lap].offsetX = offset;
    updateNoDistanceData();
    timer.restart();
    emitLapsMoved();
    qDebug() << "addOrUpdateLapAndOffset: end sends took" << timer.elapsed() << "ms";
}

// Prepares what a model needs before its file is opened. Wiring it and putting it in the map are
// left to the caller, so the loop below sees only the other models.
LogDataModel *LogLapAggregator::newModel()
{
    auto *model = new LogDataModel(this, m_channelManager, m_mathChannelsModel);
    model->setLogDataShare(m_share);
    // Zero or less means no quantity has been set yet, and the model keeps its own default.
    if (m_linePlotBarsQuantity > 0)
        model->set_linePlotBarsQuantity(m_linePlotBarsQuantity);
    // Every model of the log takes every cursor move: a lap shown from now on starts where
    // the others' cursors are, not at the start of the axis.
    // Likewise the track the user picked for the log, which its open chooses then.
    for (const LogDataModel *other : std::as_const(m_models)) {
        // One model is enough as a source, since they share cursors and the picked track; the loop
        // ends after the first.
        if (!other)
            continue;
        const QList<LogXValue> cursors = other->cursorPositions();
        for (qsizetype k = 0; k < cursors.size(); ++k)
            model->setNewCursorPosition(int(k), cursors[k]);
        model->preferPickedTrack(other->pickedTrackFilePath());
        break;
    }
    return model;
}

// Wires the given model, or a new one, without putting it in the map. Returning the guard means
// that a model deleted by a handler during the wiring comes back as null and not as a stale
// pointer.
LogDataModel *LogLapAggregator::createLapModel(int lap, LogDataModel *existing)
{
    LogDataModel *model = existing ? existing : newModel();
    const QPointer<LogDataModel> guard(model);
    wireLapModel(lap, model, existing != nullptr);
    return guard;
}

void LogLapAggregator::wireLapModel(int lap, LogDataModel *model, bool adopted)
{
    // The connections below keep this identifier by value, so they report for this lap for as long
    // as they exist. A model passed on to another lap has to be disconnected and wired again.
    const LapIdentifier id = lapIdentifier(lap);
    connectSummary(model);
    connect(model, &LogDataModel::busyChanged, this, [this] {
        const RelayScope scope(m_relayDepth);
        updateBusy();
    });
    connect(model, &LogDataModel::noDistanceDataChanged, this, [this] {
        const RelayScope scope(m_relayDepth);
        updateNoDistanceData();
    });
    connect(model, &LogDataModel::eventPointsChanged, this,
            [this, id](const QList<EventPoint> &eventPoints,
                       const ChannelPropertiesMap &eventProperties) {
                const RelayScope scope(m_relayDepth);
                Q_EMIT eventPointsChanged(id, eventPoints, eventProperties);
            });
    connect(model, &LogDataModel::barsChanged, this,
            [this, id](const ChannelIDToSharedBars &normalFidelityBars,
                       const ChannelIDToSharedBars &fullFidelityBars, LogXValue leftXBoundary,
                       LogXValue rightXBoundary, LogXValue leftX, LogXValue rightX,
                       const QList<LogXValue> &cursorPositions) {
                if (m_lapsBeingReplaced.contains(id.lapIndex))
                    return;
                const RelayScope scope(m_relayDepth);
                Q_EMIT lapsBarsChanged(id, normalFidelityBars, fullFidelityBars, leftXBoundary,
                                       rightXBoundary, leftX, rightX, cursorPositions);
            });

    const QPointer<LogDataModel> guard(model);
    // Set after the connections, so that what the model announces in response is already relayed
    // under this lap. These values bring a late lap level with the models that took them through
    // the change handlers.
    model->set_normalFidelityIds(m_normalFidelityIds);
    model->set_fullFidelityIds(m_fullFidelityIds);
    // An adopted model integrated this very channel when it opened; switching to it again
    // would sweep the log once more for the same table.
    if (guard && (!adopted || model->speedChannelId() != m_speedChannelId))
        model->switchSpeedChannel(m_speedChannelId);
    // Switching the speed channel can run handlers that remove the lap. The guard is then null and
    // the remaining settings are skipped.
    if (guard)
        model->set_dragEventTriggerChannelId(m_dragEventTriggerChannelId);
    if (guard)
        model->set_xAxisMode(m_xAxisMode);
    updateNoDistanceData();
    emitLogFileSummary();
    emitPreviews();
    emitCursorMeasurements();
}

// The model is closed and deleted if a base entry exists, and becomes the base entry if not. With
// laps 0 and 1 shown and no base, removing lap 0 files its model under -1; removing lap 1 next
// closes lap 1's model.
void LogLapAggregator::removeLap(int lap)
{
    LogDataModel *model = m_models.value(lap, nullptr);
    if (!model)
        return;
    // Done before the close, so that nothing the model says while closing reaches the aggregator
    // as news of a shown lap.
    disconnectModel(model);
    m_models.remove(lap);
    if (m_models.contains(-1)) {
        // Out of the map first: handlers of the close find the lap gone.
        const QPointer<LogDataModel> guard(model);
        Q_EMIT model->closeLogFile();
        if (guard)
            deleteModel(guard);
    } else {
        // The last lap's model stays as the base entry, whose file stays open for the next lap.
        m_models.insert(-1, model);
        connectBaseModel(model);
        // A lap gone from its own model's list went because drag markers placed on it made
        // the log one run: the markers stay for the lap that takes the model over.
        if (lap < model->logFileSummary().laps.size())
            model->clearNonLogFileDragEvents();
    }
    // The removed model may have been the primary one. A new choice is made before lapRemoved goes
    // out, because its handlers may call methods that use m_primaryModel, and the busy and
    // distance flags must no longer count this lap.
    choosePrimaryModel();
    updateBusy();
    updateNoDistanceData();
    Q_EMIT lapRemoved(lapIdentifier(lap));
}

// Returns the end first and the start second, which is the order callers unpack. Both are NaN for
// a negative index, for a lap without a start milestone, and when there is neither a milestone nor
// a primary model.
std::pair<double, double> LogLapAggregator::lapRange(int lap) const
{
    if (lap < 0)
        return {qQNaN(), qQNaN()};
    // Without milestones the log is one run, so the whole extent of the primary model stands for
    // the lap.
    if (m_primaryMilestones.isEmpty()) {
        if (!m_primaryModel)
            return {qQNaN(), qQNaN()};
        return {m_primaryModel->rightXBoundary(), m_primaryModel->leftXBoundary()};
    }
    const std::optional<RaceMilestoneInformation> start =
        lapStartMilestone(m_primaryMilestones, lap);
    if (!start)
        return {qQNaN(), qQNaN()};
    return {start->endX, start->startX};
}

// Hands the stored reference table to the laps compared with it. Unmarked laps and the reference
// itself, marked 0, are left out. Liveness is tested before each call, since setting the inputs of
// one lap may run handlers that remove another.
void LogLapAggregator::pushVarianceInputs()
{
    for (const Entry &entry : entries()) {
        if (!isLive(entry))
            continue;
        const auto marker = m_selectedLapMarkers.constFind(lapIdentifier(entry.key));
        if (marker == m_selectedLapMarkers.cend() || marker.value() == 0)
            continue;
        entry.model->setVarianceInputs(LVChannelManager::getPredefinedChannelId(marker.value()),
                                       m_referenceDistanceToTime, m_referenceVarianceResetIndicies);
    }
}

// Reads the table anew from the first live lap marked 0 and then passes it on, so the models must
// have finished their channel switch before this is called. If no lap is marked 0, the stored
// table is passed on as it is.
void LogLapAggregator::refreshVarianceTables()
{
    for (const Entry &entry : entries()) {
        const auto marker = m_selectedLapMarkers.constFind(lapIdentifier(entry.key));
        if (!isLive(entry) || marker == m_selectedLapMarkers.cend() || marker.value() != 0)
            continue;
        // Stored before the signal, so handlers and the push below work from the new table.
        std::tie(m_referenceDistanceToTime, m_referenceVarianceResetIndicies) =
            entry.model->getOffsetTimeDistanceData();
        Q_EMIT referenceDistanceToTimeChanged(m_referenceDistanceToTime,
                                              m_referenceVarianceResetIndicies);
        break;
    }
    pushVarianceInputs();
}

// Takes a table made elsewhere and does not announce it again, so a table passed on from
// referenceDistanceToTimeChanged ends here. The summary and previews follow because the variance
// channels may have changed.
void LogLapAggregator::updateReferenceDistanceToTime(
    const QList<DistanceTimePair> &referenceDistanceToTime,
    const QList<int> &referenceVarianceResetIndicies)
{
    m_referenceDistanceToTime = referenceDistanceToTime;
    m_referenceVarianceResetIndicies = referenceVarianceResetIndicies;
    pushVarianceInputs();
    emitLogFileSummary();
    emitPreviews();
}

// Just stores the markers; they take effect when a lap is next added or updated, or when the
// variance inputs are next pushed or refreshed.
void LogLapAggregator::updateSelectedLapMarkers(const LapIDToInt &selectedLapMarkers)
{
    m_selectedLapMarkers = selectedLapMarkers;
}

QSet<LapIdentifier> LogLapAggregator::lapIdentifiers() const
{
    // The base entry stands for no lap, so its key -1 is left out.
    QSet<LapIdentifier> ids;
    for (auto it = m_models.cbegin(); it != m_models.cend(); ++it) {
        if (it.key() >= 0)
            ids.insert(lapIdentifier(it.key()));
    }
    return ids;
}

QList<TorvakId> LogLapAggregator::channelsWithLogMessages(const LapIdentifier &lapId) const
{
    const LogDataModel *model = modelForLap(lapId);
    return model ? model->channelsWithLogMessages() : QList<TorvakId>();
}

// The caller's times include the primary model's offset, and the models are asked without it: with
// an offset of 500, a range of 1500 to 2000 is looked up as 1000 to 1500. The models have the same
// file, so the first one answers.
Bars LogLapAggregator::channelValuesInRange(TorvakId channel, double from, double to) const
{
    const double offset = m_primaryModel ? m_primaryModel->timeOffsetUS() : 0.0;
    for (const LogDataModel *model : m_models) {
        if (model)
            return model->channelValuesInRange(channel, from - offset, to - offset);
    }
    return {};
}

// The samples are returned unshifted with the offset beside them, unlike channelValuesInRange,
// which applies it. A channel with no swept samples gives an empty value.
LogLapAggregator::ChannelSamples LogLapAggregator::channelSamples(TorvakId channel) const
{
    const double offset = m_primaryModel ? m_primaryModel->timeOffsetUS() : 0.0;
    for (const LogDataModel *model : m_models) {
        if (model)
            return {model->fullFidelityBarsLoader()->sweptSamples().value(channel), offset};
    }
    return {};
}

// Counts shown laps only, so the result is NaN while there is just the base model. NaN is passed
// for the high side, which this method does not need.
double LogLapAggregator::lapsLeftXBoundary() const
{
    Extremes x;
    for (auto it = m_models.cbegin(); it != m_models.cend(); ++it) {
        if (it.key() >= 0)
            x.add(it.value()->leftXBoundary(), qQNaN());
    }
    return x.low();
}

double LogLapAggregator::lapsRightXBoundary() const
{
    Extremes x;
    for (auto it = m_models.cbegin(); it != m_models.cend(); ++it) {
        if (it.key() >= 0)
            x.add(qQNaN(), it.value()->rightXBoundary());
    }
    return x.high();
}

double LogLapAggregator::leftTimeBoundary() const
{
    return m_primaryModel ? m_primaryModel->leftTimeBoundary() : qQNaN();
}

double LogLapAggregator::rightTimeBoundary() const
{
    return m_primaryModel ? m_primaryModel->rightTimeBoundary() : qQNaN();
}

// ---- Merged signals ----

void LogLapAggregator::takeLapStartsFromModels()
{
    // A model knows where its lap really starts, so its number replaces the stored offset. Laps
    // without a model keep theirs, and an index beyond the summary is skipped.
    for (auto it = m_models.cbegin(); it != m_models.cend(); ++it) {
        if (it.key() >= 0 && it.key() < m_logFileSummary.laps.size())
            m_logFileSummary.laps[it.key()].offsetX = it.value()->selectedLapStartX();
    }
}

// For changes that shift laps along the axis. The summary goes out twice: first with the stored
// offsets, then from emitCoordinateSystem with the starts read back from the models.
void LogLapAggregator::emitLapsMoved()
{
    emitLogFileSummary();
    emitPreviews();
    emitCursorMeasurements();
    emitCoordinateSystem();
    emitCarPathCoordinates();
    emitCarPathTemporalCoordinateSystem();
}

void LogLapAggregator::emitLogFileSummary()
{
    // Worked out again on each send, because the interval or the axis mode may have changed since
    // the last one.
    setOffsetLimits(m_logFileSummary);
    Q_EMIT logFileSummaryChanged(m_logFileSummary);
}

void LogLapAggregator::emitPreviews()
{
    // Grouped by channel and then by lap key, the base model included under -1. Null bars are left
    // out, so a channel that no model has a preview for is missing altogether.
    ChannelIDToMultipleSharedBars previews;
    for (auto it = m_models.cbegin(); it != m_models.cend(); ++it) {
        const ChannelIDToSharedBars bars = it.value()->previewBars();
        for (auto b = bars.cbegin(); b != bars.cend(); ++b) {
            if (b.value())
                previews[b.key()].insert(it.key(), b.value());
        }
    }
    Q_EMIT previewsUpdated(previews);
}

void LogLapAggregator::emitCursorMeasurements()
{
    ChannelIDToMultipleLapLogMultipleCursorYValues merged;
    for (auto it = m_models.cbegin(); it != m_models.cend(); ++it) {
        const QList<CursorInformation> &cursors = it.value()->cursors();
        for (qsizetype i = 0; i < cursors.size(); ++i) {
            const ChannelIDToLogYValue &values = cursors[i].values;
            for (auto v = values.cbegin(); v != values.cend(); ++v) {
                // Indexed by channel, then lap, then cursor. With three cursors and a value at the
                // second one only, the list is NaN, value, NaN, so positions always match cursor
                // numbers.
                QList<double> &list = merged[v.key()][it.key()];
                // A cursor at which the channel has no value has no number for it.
                if (list.size() < cursors.size())
                    list.resize(cursors.size(), qQNaN());
                list[i] = v.value();
            }
        }
    }
    const QPointer<LogDataModel> reference = referenceModel();
    if (!reference) {
        Q_EMIT cursorMeasurementsUpdate({}, merged);
        return;
    }
    // The update flags are cleared after the listeners have seen them. A listener may have removed
    // the reference lap, hence the second test of the guard.
    Q_EMIT cursorMeasurementsUpdate(reference->cursors(), merged);
    if (reference)
        reference->clearCursorUpdateFlags();
}

void LogLapAggregator::emitCoordinateSystem()
{
    const QList<LogXValue> noCursors;
    // With the base model alone there is no lap to show, and the NaN values tell listeners that
    // there is no axis. The stored interval is left as it was.
    if (m_models.size() == 1 && m_models.contains(-1)) {
        Q_EMIT coordinateSystemChanged(qQNaN(), qQNaN(), qQNaN(), qQNaN(), noCursors, qQNaN(),
                                       QString(), SettingsPresenter::Time, qQNaN());
        Q_EMIT logFileSummaryChanged(m_logFileSummary);
        return;
    }
    if (m_primaryModel)
        m_primaryMilestones = m_primaryModel->raceMilestones();
    takeLapStartsFromModels();
    Extremes boundaries;
    for (const LogDataModel *model : std::as_const(m_models)) {
        boundaries.add(model->leftXBoundary(), model->rightXBoundary());
        // The shown interval is taken over only where both ends are numbers, so a model without a
        // view cannot wipe it. When several models have one, the last in key order decides.
        if (!std::isnan(model->visibleLeftX()) && !std::isnan(model->visibleRightX())) {
            m_startX = model->visibleLeftX();
            m_endX = model->visibleRightX();
        }
    }
    // The boundaries span the models, while the view, cursors, scale and title come from the
    // reference lap. Without a reference those go out as NaN or empty.
    if (const LogDataModel *reference = referenceModel()) {
        Q_EMIT coordinateSystemChanged(
            boundaries.low(), boundaries.high(), reference->visibleLeftX(),
            reference->visibleRightX(), reference->cursorPositions(), reference->xAxisScaleFactor(),
            reference->xAxisTitle(), SettingsPresenter::XAxisMode(reference->effectiveXAxisMode()),
            reference->xOffset());
    } else {
        Q_EMIT coordinateSystemChanged(boundaries.low(), boundaries.high(), qQNaN(), qQNaN(),
                                       noCursors, qQNaN(), QString(), SettingsPresenter::Time,
                                       qQNaN());
    }
    Q_EMIT logFileSummaryChanged(m_logFileSummary);
}

void LogLapAggregator::emitCarPathCoordinates()
{
    LapIndexToCarPathTemporalCoordinates temporal;
    LapIndexToCarPathSpatialCoordinates spatial;
    // Keyed like the map, so the base model's path is sent under -1 when no lap has taken that
    // model over.
    for (auto it = m_models.cbegin(); it != m_models.cend(); ++it) {
        temporal.insert(it.key(), it.value()->carPathTemporalCoordinates());
        spatial.insert(it.key(), it.value()->carPathSpatialCoordinates());
    }
    Q_EMIT carPathCoordinatesChanged(temporal, spatial);
}

void LogLapAggregator::emitCarPathTemporalCoordinateSystem()
{
    LapIndexToCarPathTemporalCoordinates temporal;
    for (auto it = m_models.cbegin(); it != m_models.cend(); ++it)
        temporal.insert(it.key(), it.value()->carPathTemporalCoordinates());
    Q_EMIT carPathTemporalCoordinateSystemChanged(temporal);
}

void LogLapAggregator::emitTrackMapInformation()
{
    // Nothing is sent without a reference lap. The pointer is guarded because a handler of the
    // first signal may remove that lap before the short list is read.
    const QPointer<LogDataModel> reference = referenceModel();
    if (!reference)
        return;
    Q_EMIT trackMapInformationChanged(reference->trackMapInformation());
    if (reference)
        Q_EMIT trackMapSelectionShortlistRevised(reference->trackMapShortList(),
                                                 reference->trackMapShortListIndex());
}

void LogLapAggregator::emitRaceMilestones()
{
    // The milestones of the whole file go out even when no reference lap is set; the sector groups
    // and milestones below belong to the reference lap's model.
    emitFileRaceMilestones();
    const QPointer<LogDataModel> reference = referenceModel();
    if (!reference)
        return;
    Q_EMIT sectorGroupsChanged(reference->raceMilestoneGenerator()->sectorGroups());
    if (reference)
        Q_EMIT raceMilestonesChanged(reference->raceMilestones());
}

void LogLapAggregator::emitFileRaceMilestones()
{
    if (!m_primaryModel)
        return;
    // The cached list is refreshed even when nothing is sent, since lapRange depends on it.
    m_primaryMilestones = m_primaryModel->raceMilestones();
    // m_sentFileMilestones is unset until the first send, so even an empty list is announced once.
    // After that, equal lists stay quiet, though many methods end by calling this.
    if (m_sentFileMilestones && sameMilestones(*m_sentFileMilestones, m_primaryMilestones))
        return;
    // Noted before the signal, so a handler that leads back here with unchanged milestones does
    // not send them again.
    m_sentFileMilestones = m_primaryMilestones;
    Q_EMIT fileRaceMilestonesChanged(m_primaryMilestones);
}

void LogLapAggregator::emitLogLoaded()
{
    // The two extents are merged separately: models spanning -5 to 100 and 0 to 120 give -5 to
    // 120.
    Extremes x;
    Extremes time;
    for (const LogDataModel *model : std::as_const(m_models)) {
        x.add(model->leftXBoundary(), model->rightXBoundary());
        time.add(model->leftTimeBoundary(), model->rightTimeBoundary());
    }
    // NaN where no model had a number: a failed open has no extent, not an infinite one.
    Q_EMIT logLoaded(x.low(), x.high(), time.low(), time.high());
}

// Worked out afresh from the laps and not taken from the model that reported: if laps 0 and 1 are
// loading and lap 0 finishes, the result must stay true. The base model does not count.
void LogLapAggregator::updateBusy()
{
    bool busy = false;
    for (auto it = m_models.cbegin(); it != m_models.cend(); ++it)
        busy = busy || (it.key() >= 0 && it.value()->busy());
    set_busy(busy);
}

// One shown lap without distance data is enough to raise the flag. It is worked out again when
// laps are added or removed, as the lap that raised it may be gone.
void LogLapAggregator::updateNoDistanceData()
{
    bool none = false;
    for (auto it = m_models.cbegin(); it != m_models.cend(); ++it)
        none = none || (it.key() >= 0 && it.value()->noDistanceData());
    set_noDistanceData(none);
}
