/*
 * Stands between the interface and a logs model that may live on another thread. Requests go out
 * by slot name through callModel, and the model's signals come back to handlers that keep the
 * results and announce them. Cursor and window moves take effect here at once and are then sent
 * on, so m_unansweredCursorMove, m_unansweredWindows and the time stamps decide whether a later
 * answer may still replace what the user sees. Sections are tied to laps by m_sectionLaps and
 * m_selectedLapMarkers, which onFileSummariesChanged sets together and the lookups by section or
 * lap rely on.
 */
#include "logs/logsdatapresenter.h"

#include "layouts/channeldatasource.h"
#include "layouts/channellistmodelold.h"
#include "layouts/channellistproxy.h"
#include "layouts/channelvaluelistmodel.h"
#include "layouts/filesystemmodel.h"
#include "layouts/filesystemmodelfilter.h"
#include "logging/logcategories.h"
#include "logs/logslapmatrixsource.h"
#include "presenter/toastmanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlEngine>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

// The bar count of every data-interval request; the model fits it to the plots itself.
constexpr uint dataIntervalBarQuantity = 1000;
// Some seconds of requests at the throttled rate.
constexpr qsizetype maximumUnansweredWindows = 256;

// Tells whether two values are unequal, with NaN counting as different from everything, itself
// included. A setter guarded by it runs again for a NaN, and a test against m_unansweredCursorMove
// finds no match while that member is NaN, which means no move is awaited.
bool differs(double a, double b)
{
    return !(a == b);
}

// Errors are given 8000 as their duration, twice the 4000 that the other types get.
void showToast(const QString &message, ToastManager::Type type)
{
    ToastManager::instance()->show(message, type, type == ToastManager::Error ? 8000 : 4000);
}

// The presenter as the channel list models see it: they belong to the layouts library, which
// cannot know this class, so the adapter forwards their reads and relays the notifications.
class PresenterChannelData final : public ChannelDataSource
{
public:
    // The five notifications are relayed signal to signal and no value is kept here, so a read
    // through the overrides below returns what the presenter holds at that moment.
    explicit PresenterChannelData(LogsDataPresenter *presenter)
        : ChannelDataSource(presenter), m_presenter(presenter)
    {
        using P = LogsDataPresenter;
        using S = ChannelDataSource;
        connect(presenter, &P::allIdsChanged, this, &S::allIdsChanged);
        connect(presenter, &P::channelsWithAvailableDataInSelectedLogChanged, this,
                &S::channelsWithAvailableDataInSelectedLogChanged);
        connect(presenter, &P::channelsWithAvailableDataInAtLeastOneLogChanged, this,
                &S::channelsWithAvailableDataInAtLeastOneLogChanged);
        connect(presenter, &P::channelPropertiesChanged, this, &S::channelPropertiesChanged);
        connect(presenter, &P::cursorMeasurementsChanged, this, &S::cursorMeasurementsChanged);
    }

    QList<TorvakId::Raw> allIds() const override { return m_presenter->allIds(); }
    QList<TorvakId::Raw> channelsWithAvailableDataInSelectedLog() const override
    {
        return m_presenter->channelsWithAvailableDataInSelectedLog();
    }
    QList<TorvakId::Raw> channelsWithAvailableDataInAtLeastOneLog() const override
    {
        return m_presenter->channelsWithAvailableDataInAtLeastOneLog();
    }
    ChannelProperties channelProperties(TorvakId id) const override
    {
        // An id without an entry yields default-constructed properties, so the list models need no
        // test for unknown channels.
        return m_presenter->channelProperties().value(id);
    }
    QList<QVariant> cursorChannelValues(TorvakId id) const override
    {
        return m_presenter->cursorChannelValues(id);
    }
    double cursorDeltaValue(TorvakId id) const override
    {
        return m_presenter->cursorDeltaValue(id);
    }
    bool isEnumChannel(TorvakId::Raw id) const override { return m_presenter->isEnumChannel(id); }
    QString enumChannelValue(TorvakId::Raw id, int value) const override
    {
        return m_presenter->enumChannelValue(id, value);
    }

private:
    LogsDataPresenter *m_presenter;
};

// Converts in order and keeps duplicates, so position i of the result belongs to position i of the
// input.
QList<TorvakId::Raw> rawIds(const QList<TorvakId> &ids)
{
    QList<TorvakId::Raw> raw;
    raw.reserve(ids.size());
    for (TorvakId id : ids)
        raw.append(id.raw());
    return raw;
}

} // namespace

// Names each slot that this class calls on the model, with its argument types. The calls go by
// string, so the compiler cannot notice a renamed slot or a changed parameter; a call added,
// removed or altered below needs the same change here and in the model.
QList<LogsDataPresenter::ModelCall> LogsDataPresenter::modelCalls()
{
    return {
        {"openFile", {"QString"}},
        {"closeAll", {}},
        {"selectDataInterval", {"LogXValue", "LogXValue", "uint"}},
        {"setNewCursorPosition", {"int", "LogXValue"}},
        {"swapCursorWithPrimary", {"int"}},
        {"set_linePlotBarsQuantity", {"int"}},
        {"set_selectedSection", {"int"}},
        {"set_normalFidelityIds", {"QList<TorvakId>"}},
        {"set_fullFidelityIds", {"QList<TorvakId>"}},
        {"requestEnumChannels", {}},
        {"switchCircuitSpeedChannel", {"TorvakId::Raw"}},
        {"switchDragSpeedChannel", {"TorvakId::Raw"}},
        {"set_dragEventTriggerChannelId", {"TorvakId::Raw"}},
        {"set_xAxisMode", {"SettingsPresenter::XAxisMode"}},
        {"provideUnitsUpdate", {}},
        {"informMathChannelsRequireRecomputation", {}},
        {"pickFinalTrackMapFromTrackMapShortList", {"int"}},
        {"switchCircuitOrDragMode", {"LogsDataModel::CircuitOrDragMode"}},
        {"generateDragRaceEventsAtCursor", {"LapIdentifier"}},
        {"generateDragRaceEventsFromTriggerChannel", {"LapIdentifier"}},
        {"clearDragRaceEventsFromSelectedSection", {"LapIdentifier"}},
        {"refreshAvailableTracks", {}},
        {"computeLapMatrixBars", {"QList<TorvakId>", "QList<LapIdentifier>", "int", "quintptr"}},
    };
}

// Posts the call to the model's event loop and returns without waiting. True means only that the
// call was accepted, not that it has run; results arrive later through the connected signals.
// Calls posted from one thread run in the order they were made.
template <typename... Args> bool LogsDataPresenter::callModel(const char *slot, Args... args)
{
    return callModelWith(slot, Qt::QueuedConnection, args...);
}

template <typename... Args>
bool LogsDataPresenter::callModelWith(const char *slot, Qt::ConnectionType type, Args... args)
{
    // The presenter also works without a model: a call is then dropped quietly and reported as
    // false, which openFile uses to take back its loading state.
    if (!m_logsDataModel)
        return false;
    // The invocation fails when no invokable method has this name and these argument types. Debug
    // builds stop at the assertion, while release builds log the name and carry on with false.
    if (QMetaObject::invokeMethod(m_logsDataModel, slot, type, args...))
        return true;
    qWarning() << "LogsDataPresenter: the logs model did not take the call" << slot;
    Q_ASSERT_X(false, "LogsDataPresenter", "a call by name the logs model does not have");
    return false;
}

void LogsDataPresenter::connectModel(const char *signal, const char *method,
                                     Qt::ConnectionType type)
{
    // SIGNAL() puts a one-character code in front of the signature, so the message prints from
    // signal + 1 to leave it out.
    if (!connect(m_logsDataModel, signal, this, method, type)) {
        qWarning() << "LogsDataPresenter: cannot connect to the logs model's" << signal + 1;
        Q_ASSERT_X(false, "LogsDataPresenter", "a signal the logs model does not have");
    }
}

LogsDataPresenter::LogsDataPresenter(SettingsPresenter *settingsPresenter, QObject *logsDataModel,
                                     QObject *mathChannelsPresenter)
    : QObject(nullptr), m_logsDataModel(logsDataModel), m_settingsPresenter(settingsPresenter)
{
    // Queued connections and calls copy their arguments through the meta-type system, so the types
    // must be registered before the first connection or call to the model is made.
    registerOpenLogsMetaTypes();
    // The elapsed timer has to run before the default clock below is read. That clock counts
    // milliseconds, and setPlaybackClock can put another source in its place.
    m_monotonic.start();
    m_playbackClock = [this] {
        return m_monotonic.elapsed();
    };
    m_cursorPosition = 0.0;
    m_xAxisMode = SettingsPresenter::Time;
    set_units(new QStringListModel(this));
    // Created ahead of the return for a missing model, because playbackActive uses the pointer
    // without a test.
    m_playbackTimer = new QTimer(this);
    set_mathChannelsPresenter(mathChannelsPresenter);
    // The browser models made here are used by connectFileBrowser further down, so this call has
    // to come first.
    createChildModels();
    set_splitTimesTableModel(new SplitTimesTableModel(this, this));
    m_lapMatrixDataSource = new LogsLapMatrixSource(this);
    connectFileBrowser();
    // The cursor list is what the track map and dual mode read; a move shows in it at once,
    // and the model's next report replaces the whole list.
    connect(this, &LogsDataPresenter::cursorPositionChanged, this, [this](LogXValue position) {
        if (m_cursorPositions.isEmpty())
            m_cursorPositions.append(position);
        else
            m_cursorPositions.first() = position;
        // The list was changed in place rather than through its setter, so the notification has to
        // be sent by hand.
        Q_EMIT cursorPositionsChanged(m_cursorPositions);
    });

    // With no model there is nothing to connect to or ask. The request throttle below is then
    // never created, which is why the window methods test its pointer before they use it.
    if (!m_logsDataModel)
        return;

    connectModel(SIGNAL(loadingProgressChanged(float)), SLOT(onLoadingProgressChanged(float)));
    // The selection is owned here and mirrored to the model: the setter announces the new section,
    // and this connection passes it on. The two fidelity id lists further down travel the same
    // way.
    connect(this, &LogsDataPresenter::selectedSectionChanged, this,
            [this](int section) { callModel("set_selectedSection", Q_ARG(int, section)); });
    connectModel(SIGNAL(loadingOrClosingChanged(bool)), SLOT(onLoadingOrClosingChanged(bool)));
    connectModel(
        SIGNAL(fileSummariesChanged(QList<LogFileSummary>, LapIDToInt, QSet<LapIdentifier>)),
        SLOT(onFileSummariesChanged(QList<LogFileSummary>, LapIDToInt, QSet<LapIdentifier>)));
    // Only changes are forwarded from here. The values that the settings hold at construction are
    // not sent to the model by these connections.
    if (m_settingsPresenter) {
        using S = SettingsPresenter;
        connect(m_settingsPresenter, &S::circuitSpeedChannelIdChanged, this, [this](quint32 id) {
            callModel("switchCircuitSpeedChannel", Q_ARG(TorvakId::Raw, id));
        });
        connect(m_settingsPresenter, &S::dragSpeedChannelIdChanged, this, [this](quint32 id) {
            callModel("switchDragSpeedChannel", Q_ARG(TorvakId::Raw, id));
        });
        connect(m_settingsPresenter, &S::dragEventTriggerChannelIdChanged, this,
                [this](quint32 id) {
                    callModel("set_dragEventTriggerChannelId", Q_ARG(TorvakId::Raw, id));
                });
        connect(m_settingsPresenter, &S::xAxisModeChanged, this, [this](S::XAxisMode mode) {
            callModel("set_xAxisMode", Q_ARG(SettingsPresenter::XAxisMode, mode));
        });
    }
    connectModel(SIGNAL(noDistanceDataChanged(bool)), SLOT(onNoDistanceDataChanged(bool)));
    connectModel(SIGNAL(logOpenChanged(bool)), SLOT(onLogOpenChanged(bool)));
    connectModel(SIGNAL(busyChanged(bool)), SLOT(onBusyChanged(bool)));
    connectModel(SIGNAL(logLoaded(LogXValue, LogXValue, LogXValue, LogXValue, QList<LogXValue>,
                                  LogXValue, LogXValue)),
                 SLOT(onLogLoaded(LogXValue, LogXValue, LogXValue, LogXValue, QList<LogXValue>,
                                  LogXValue, LogXValue)));
    connectModel(
        SIGNAL(coordinateSystemChanged(LogXValue, LogXValue, LogXValue, LogXValue, QList<LogXValue>,
                                       double, QString, SettingsPresenter::XAxisMode, LogXValue)),
        SLOT(onCoordinateSystemChanged(LogXValue, LogXValue, LogXValue, LogXValue, QList<LogXValue>,
                                       double, QString, SettingsPresenter::XAxisMode, LogXValue)));
    connectModel(SIGNAL(cursorMeasurementsUpdate(QList<CursorInformation>,
                                                 ChannelIDToLapIDToMultipleCursorsLogYValues)),
                 SLOT(cursorMeasurementsUpdated(QList<CursorInformation>,
                                                ChannelIDToLapIDToMultipleCursorsLogYValues)));
    connectModel(SIGNAL(barsUpdated(ChannelIDToLapIDBars, ChannelIDToLapIDBars, LogXValue,
                                    LogXValue, MonotonicDouble, MonotonicDouble, QList<LogXValue>)),
                 SLOT(barsUpdated(ChannelIDToLapIDBars, ChannelIDToLapIDBars, LogXValue, LogXValue,
                                  MonotonicDouble, MonotonicDouble, QList<LogXValue>)));
    connectModel(SIGNAL(previewsUpdated(ChannelIDToLapIDBars)),
                 SLOT(previewsUpdated(ChannelIDToLapIDBars)));
    connectModel(SIGNAL(lapsBarsChanged(LapIdentifier, ChannelIDToBars, ChannelIDToBars, LogXValue,
                                        LogXValue, LogXValue, LogXValue, QList<LogXValue>)),
                 SLOT(updateLapsBars(LapIdentifier, ChannelIDToBars, ChannelIDToBars, LogXValue,
                                     LogXValue, LogXValue, LogXValue, QList<LogXValue>)));
    connect(this, &LogsDataPresenter::normalFidelityIdsChanged, this,
            [this](const QList<TorvakId> &ids) {
                callModel("set_normalFidelityIds", Q_ARG(QList<TorvakId>, ids));
            });
    connect(this, &LogsDataPresenter::fullFidelityIdsChanged, this,
            [this](const QList<TorvakId> &ids) {
                callModel("set_fullFidelityIds", Q_ARG(QList<TorvakId>, ids));
            });
    connectChannelLists();
    connectModel(SIGNAL(enumChannelsChanged(QSet<TorvakId>)),
                 SLOT(onEnumChannelsChanged(QSet<TorvakId>)), Qt::AutoConnection);
    connectModel(SIGNAL(enumIntToTextChanged(EnumIntToText)),
                 SLOT(onEnumIntToTextChanged(EnumIntToText)), Qt::AutoConnection);
    connectModel(SIGNAL(channelPropertiesChanged(ChannelIdToProperties)),
                 SLOT(onChannelPropertiesChanged(ChannelIdToProperties)));
    // The automatic type matters when the model lives on this thread: the answer is then handled
    // inside the direct call in fetchUnits. A queued one would still be waiting when that branch
    // returns, and the unit list would be empty.
    connectModel(SIGNAL(unitsChanged(QStringList)), SLOT(onUnitsChanged(QStringList)),
                 Qt::AutoConnection);
    // The answers come back through the connections above, so they exist before the request.
    callModel("requestEnumChannels");
    fetchUnits();

    // Limits window requests to one per 16 ms while the user drags or zooms. The first change is
    // sent at once and starts the timer, and later ones wait for a tick. With changes at 0, 5 and
    // 10 ms, requests go out at 0 and at about 16 ms, the second carrying the window from 10 ms;
    // the tick at about 32 ms finds nothing pending and stops the timer.
    m_dataIntervalThrottle = new QTimer(this);
    m_dataIntervalThrottle->setSingleShot(false);
    m_dataIntervalThrottle->setInterval(16);
    m_dataIntervalThrottle->setTimerType(Qt::PreciseTimer);
    connect(m_dataIntervalThrottle, &QTimer::timeout, this,
            &LogsDataPresenter::dataIntervalThrottleTick);

    // The interval sets only how often the cursor is redrawn during playback. The distance it
    // covers comes from the clock in playbackTick, so a late tick makes a longer step and not a
    // slower playback.
    m_playbackTimer->setInterval(25);
    m_playbackTimer->setSingleShot(false);
    connect(m_playbackTimer, &QTimer::timeout, this, &LogsDataPresenter::playbackTick);
    connect(this, &LogsDataPresenter::playingLogChanged, this,
            &LogsDataPresenter::onPlayingLogChanged);

    makeResultConnections();
}

LogsDataPresenter::~LogsDataPresenter() = default;

// The model reads its channel manager on its own thread only: when the model lives elsewhere
// the presenter waits for it to emit the units there and then takes in the queued answer, so
// the list is filled before the constructor returns without touching the model's state from
// this thread.
void LogsDataPresenter::fetchUnits()
{
    // A blocking queued call to an object on the calling thread would wait for itself forever, so
    // a model on this thread is called directly.
    if (m_logsDataModel->thread() == QThread::currentThread()) {
        callModelWith("provideUnitsUpdate", Qt::DirectConnection);
        return;
    }
    // The wait ends only when the model's thread gets to the call, so that thread must already be
    // running its event loop. Afterwards every queued call waiting for this presenter is
    // delivered, not the units alone, so other handlers may run here while the constructor is
    // still at work.
    if (callModelWith("provideUnitsUpdate", Qt::BlockingQueuedConnection))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void LogsDataPresenter::onUnitsChanged(const QStringList &units)
{
    m_units->setStringList(units);
}

void LogsDataPresenter::onLoadingOrClosingChanged(bool loadingOrClosing)
{
    set_loadingOrClosing(loadingOrClosing);
}

void LogsDataPresenter::onLoadingProgressChanged(float loadingProgress)
{
    set_loadingProgress(loadingProgress);
}

void LogsDataPresenter::onNoDistanceDataChanged(bool noDistanceData)
{
    set_noDistanceData(noDistanceData);
}

void LogsDataPresenter::onLogOpenChanged(bool logOpen)
{
    set_logOpen(logOpen);
}

void LogsDataPresenter::onBusyChanged(bool busy)
{
    set_busy(busy);
}

void LogsDataPresenter::onEnumChannelsChanged(const QSet<TorvakId> &enumChannels)
{
    set_enumChannels(enumChannels);
}

void LogsDataPresenter::onEnumIntToTextChanged(const EnumIntToText &enumIntToText)
{
    set_enumIntToText(enumIntToText);
}

void LogsDataPresenter::onChannelPropertiesChanged(const ChannelIdToProperties &channelProperties)
{
    set_channelProperties(channelProperties);
    // The same properties again in a form that scripts can read: a map with text keys, where the
    // channel with raw id 42 is found under "42".
    QVariantMap props;
    for (auto it = channelProperties.cbegin(); it != channelProperties.cend(); ++it) {
        props.insert(QString::number(it.key().raw()),
                     QVariantMap{{QStringLiteral("name"), it->name()},
                                 {QStringLiteral("units"), it->units()},
                                 {QStringLiteral("variableName"), it->variableName()}});
    }
    set_channelProps(props);
}

void LogsDataPresenter::onFileSummariesChanged(const QList<LogFileSummary> &fileSummaries,
                                               const LapIDToInt &selectedLapMarkers,
                                               const QSet<LapIdentifier> &)
{
    // Turns the lap-to-section map round into section-to-lap, with the keys in ascending order. If
    // two laps carry the same section number, the one visited last takes it.
    QMap<int, LapIdentifier> sections;
    for (auto it = selectedLapMarkers.cbegin(); it != selectedLapMarkers.cend(); ++it)
        sections.insert(it.value(), it.key());
    // Stored before any setter below sends its signal, so that handlers looking up a section
    // already find the new laps.
    m_sectionLaps = sections;

    // Each role names the last lap that holds it. The count is of roles shown, not of laps:
    // two laps claiming one role still show one section.
    QString fileNames[3];
    QString sectorNames[3];
    bool shown[3] = {false, false, false};
    for (const LogFileSummary &summary : fileSummaries) {
        for (const LapSummary &lap : summary.laps) {
            // A reference lap takes role 0 whatever its selection index says, and the other laps
            // can take only 1 or 2. A lap with index 0 that is not the reference is therefore
            // skipped, as are indexes below 0 or above 2.
            const int role = lap.isReference ? 0 : lap.selectionIndex;
            if (role < 0 || role > 2 || (role == 0 && !lap.isReference))
                continue;
            fileNames[role] = summary.name;
            sectorNames[role] = lap.name;
            shown[role] = true;
        }
    }
    // A role that no lap holds has an empty name here, which clears the name left from an earlier
    // selection.
    set_referenceFileName(fileNames[0]);
    set_referenceSectorName(sectorNames[0]);
    set_firstOverlayFileName(fileNames[1]);
    set_firstOverlaySectorName(sectorNames[1]);
    set_secondOverlayFileName(fileNames[2]);
    set_secondOverlaySectorName(sectorNames[2]);
    set_sectionCount(int(shown[0]) + int(shown[1]) + int(shown[2]));
    // Last, so that whoever follows the markers reads the sections' names and count as they
    // now stand, not as they stood before the move.
    set_selectedLapMarkers(selectedLapMarkers);
}

void LogsDataPresenter::onLogLoaded(LogXValue leftXBoundary, LogXValue rightXBoundary,
                                    LogXValue visibleLeftX, LogXValue visibleRightX,
                                    const QList<LogXValue> &cursorPositions, LogXValue, LogXValue)
{
    // This message brings range, window and cursors but leaves the axis scale, title and mode
    // alone; those change only in onCoordinateSystemChanged.
    applyCoordinateSystem(leftXBoundary, rightXBoundary, visibleLeftX, visibleRightX,
                          cursorPositions);
    Q_EMIT previewBarsChanged();
}

void LogsDataPresenter::onCoordinateSystemChanged(LogXValue leftXBoundary, LogXValue rightXBoundary,
                                                  LogXValue visibleLeftX, LogXValue visibleRightX,
                                                  const QList<LogXValue> &cursorPositions,
                                                  double xAxisScaleFactor,
                                                  const QString &xAxisTitle,
                                                  SettingsPresenter::XAxisMode xAxisMode, LogXValue)
{
    // The step per pixel was measured on the old axis. Until a plot reports its scale again, the
    // pixel-wise cursor moves do nothing.
    m_smallestXPerPixel = qQNaN();
    // Scale, title and mode are set before the window, so that a handler of the navigation signals
    // already reads the axis to which the new numbers belong.
    set_xAxisScaleFactor(xAxisScaleFactor);
    set_xAxisTitle(xAxisTitle);
    set_xAxisMode(xAxisMode);
    set_isDistanceMode(xAxisMode == SettingsPresenter::Distance);
    applyCoordinateSystem(leftXBoundary, rightXBoundary, visibleLeftX, visibleRightX,
                          cursorPositions);
    // The bars the plots hold are on the old axis: they redraw now, not at the next delivery.
    Q_EMIT normalFidelityBarsChanged(-1);
    Q_EMIT visibleAreaChanged(visibleLeftX, visibleRightX, visibleRightX - visibleLeftX);
    Q_EMIT previewBarsChanged();
}

void LogsDataPresenter::applyCoordinateSystem(LogXValue leftXBoundary, LogXValue rightXBoundary,
                                              LogXValue visibleLeftX, LogXValue visibleRightX,
                                              const QList<LogXValue> &cursorPositions)
{
    // The bounds are taken as they come, NaN included, unlike in the bar handlers, where a NaN
    // keeps the old bound.
    m_leftXBoundary = leftXBoundary;
    m_rightXBoundary = rightXBoundary;
    // The model chose this window itself, so it is neither clamped nor requested back through
    // applyVisibleWindow.
    setNavigationWindow(visibleLeftX, visibleRightX);
    // The windows asked for before lie on the old axis or range: no answer can match them.
    m_unansweredWindows.clear();
    // The model republishes its whole state here, cursors included, and they stand.
    m_unansweredCursorMove = qQNaN();
    // Setting the cursor rewrites the first entry of the list through the constructor's
    // connection, so the whole list is stored after it. An empty list empties m_cursorPositions
    // but leaves m_cursorPosition at its last value.
    if (!cursorPositions.isEmpty() && differs(cursorPositions.first(), m_cursorPosition))
        set_cursorPosition(cursorPositions.first());
    set_cursorPositions(cursorPositions);
}

// ---- Cursors ----

void LogsDataPresenter::moveCursor(double newPosition)
{
    // The cursor moves on screen before the model has heard of it. A NaN changes neither the
    // cursor nor the awaited move, but is still passed on to the model.
    if (!std::isnan(newPosition) && differs(newPosition, m_cursorPosition))
        set_cursorPosition(newPosition);
    // Remembered until the model reports this position or a move of its own; meanwhile
    // applyCursorList ignores the primary cursor that arrives with bars, because those may have
    // been computed before this move.
    if (!std::isnan(newPosition))
        m_unansweredCursorMove = newPosition;
    callModel("setNewCursorPosition", Q_ARG(int, 0), Q_ARG(LogXValue, newPosition));
}

void LogsDataPresenter::moveCursorAbsolutePanOnExtremeties(double x)
{
    // Outside the window, the view pans by as much as the cursor moves, which keeps the cursor at
    // the same place on screen. With a window of 0 to 100, the cursor at 90 and x at 110, the pan
    // of 20 gives 20 to 120, unless the data ends earlier. The pan has to come before
    // set_cursorPosition, as it needs the old position.
    if (x < navigationLeftX() || x > navigationRightX())
        panVisibleWindow(x - m_cursorPosition);
    callModel("setNewCursorPosition", Q_ARG(int, 0), Q_ARG(LogXValue, x));
    m_unansweredCursorMove = x;
    set_cursorPosition(x);
}

// The fraction is one of the visible width and its sign gives the direction: in a window from 0 to
// 200, a fraction of 0.1 takes the cursor from 50 to 70.
void LogsDataPresenter::moveCursorRelativePanOnExtremeties(double moveFraction)
{
    moveCursorAbsolutePanOnExtremeties((navigationRightX() - navigationLeftX()) * moveFraction +
                                       m_cursorPosition);
}

// The neighbouring points are the model's answer for the last cursor it applied; before its
// first answer there is nothing to step to, and none beyond the first or last data point (NaN):
// the cursor then stays where it is.
void LogsDataPresenter::moveCursorToPreviousDataPoint()
{
    if (!m_cursorInformation.isEmpty() && !std::isnan(m_cursorInformation.first().previousPointX))
        moveCursorAbsolutePanOnExtremeties(m_cursorInformation.first().previousPointX);
}

void LogsDataPresenter::moveCursorToNextDataPoint()
{
    if (!m_cursorInformation.isEmpty() && !std::isnan(m_cursorInformation.first().nextPointX))
        moveCursorAbsolutePanOnExtremeties(m_cursorInformation.first().nextPointX);
}

void LogsDataPresenter::moveCursorPixelLeft()
{
    // A pixel step needs both a scale reported by a plot since the last reset and a cursor
    // measured by the model. It starts from the position in the model's latest report.
    if (std::isnan(m_smallestXPerPixel) || m_cursorInformation.isEmpty())
        return;
    moveCursorAbsolutePanOnExtremeties(m_cursorInformation.first().position - m_smallestXPerPixel);
}

void LogsDataPresenter::moveCursorPixelRight()
{
    if (std::isnan(m_smallestXPerPixel) || m_cursorInformation.isEmpty())
        return;
    moveCursorAbsolutePanOnExtremeties(m_cursorInformation.first().position + m_smallestXPerPixel);
}

void LogsDataPresenter::toggleDualCursorMode()
{
    // Only switching on touches the cursors: the second one starts on top of the first, both here
    // and in the model. This is done before the mode changes, so that whoever follows the mode
    // finds two positions in the list.
    if (!m_dualCursorMode) {
        // Before the model's first answer the list may be short; the secondary cursor then
        // starts on the primary cursor as the presenter knows it.
        const LogXValue primary =
            m_cursorPositions.isEmpty() ? m_cursorPosition : m_cursorPositions.first();
        if (m_cursorPositions.isEmpty())
            m_cursorPositions.append(primary);
        if (m_cursorPositions.size() < 2)
            m_cursorPositions.append(primary);
        m_cursorPositions[1] = primary;
        callModel("setNewCursorPosition", Q_ARG(int, 1), Q_ARG(LogXValue, primary));
    }
    // Switching off keeps the second position in the list and the stored deltas. cursorDeltaValue
    // returns 0 from then on, so the old deltas are not shown.
    set_dualCursorMode(!m_dualCursorMode);
}

void LogsDataPresenter::swapPrimaryAndSecondaryCursors()
{
    // Index 1 is the secondary cursor. Nothing is exchanged here; the positions change with the
    // model's next report.
    if (m_dualCursorMode)
        callModel("swapCursorWithPrimary", Q_ARG(int, 1));
}

void LogsDataPresenter::moveSecondaryCursorToPrimary()
{
    if (!m_dualCursorMode)
        return;
    const LogXValue primary =
        m_cursorPositions.isEmpty() ? m_cursorPosition : m_cursorPositions.first();
    // The list is left as it is until the model's report replaces it.
    callModel("setNewCursorPosition", Q_ARG(int, 1), Q_ARG(LogXValue, primary));
}

// Takes in the model's report, with one record per cursor and the primary first. The lap, sector
// and session values describe the primary cursor only. An empty report keeps positions and texts
// but still replaces the measurements.
void LogsDataPresenter::cursorMeasurementsUpdated(
    const QList<CursorInformation> &records,
    const ChannelIDToLapIDToMultipleCursorsLogYValues &measurements)
{
    // The deltas come with the second record. A report with a single cursor leaves the earlier
    // ones in place, and they stay hidden outside dual mode.
    if (records.size() >= 2)
        m_cursorDeltas = records.at(1).deltas;
    if (!records.isEmpty()) {
        const CursorInformation &primary = records.first();
        set_cursorPositionLapTime(primary.lapTime);
        set_cursorPositionLapDistance(primary.lapDistance);
        set_cursorPositionLapName(primary.lapName);
        set_cursorPositionSectorTime(primary.sectorTime);
        set_cursorPositionSectorDistance(primary.sectorDistance);
        set_cursorPositionSectorName(primary.sectorName);
        set_cursorPositionSessionTime(primary.sessionTime);
        set_cursorPositionSessionDistance(primary.sessionDistance);
        // The wait for the presenter's own move ends in two ways: the model reports exactly the
        // position that was sent, or it says that it moved the cursor itself. Any other report was
        // made before the move arrived, so the wait goes on.
        if (primary.positionChanged || !differs(primary.position, m_unansweredCursorMove))
            m_unansweredCursorMove = qQNaN();
        m_cursorPositions.clear();
        for (const CursorInformation &record : records)
            m_cursorPositions.append(record.position);
        // The list above takes the reported positions in every case, while m_cursorPosition
        // follows only when the model itself moved the cursor. It is assigned directly and
        // announced even if the value is the same.
        if (primary.positionChanged) {
            m_cursorPosition = m_cursorPositions.first();
            Q_EMIT cursorPositionChanged(m_cursorPosition);
        }
    }
    // Stored before cursorMeasurementsChanged goes out, because the channel list models answer
    // that signal by reading the values back through cursorChannelValues.
    m_cursorMeasurements = measurements;
    m_cursorInformation = records;
    Q_EMIT cursorMeasurementsChanged();
    Q_EMIT cursorPositionsChanged(m_cursorPositions);
}

// Returns the channel's value at the primary cursor for each section, indexed by section number up
// to the highest one shown. With sections 0 and 2 shown the list has three entries, and entry 1 is
// NaN. A channel without measurements, or no section at all, gives an empty list.
QList<QVariant> LogsDataPresenter::cursorChannelValues(TorvakId channel) const
{
    const auto entry = m_cursorMeasurements.constFind(channel);
    if (entry == m_cursorMeasurements.cend() || m_sectionLaps.isEmpty())
        return {};
    const int n = m_sectionLaps.lastKey();
    if (n < 0)
        return {};
    QList<QVariant> values(n + 1, QVariant(qQNaN()));
    for (auto lap = entry->cbegin(); lap != entry->cend(); ++lap) {
        if (lap->isEmpty())
            continue;
        const auto marker = m_selectedLapMarkers.constFind(lap.key());
        // Measurements may include laps that no longer have a marker. They are skipped, and the
        // range test keeps the index inside the list.
        if (marker == m_selectedLapMarkers.cend() || *marker < 0 || *marker > n)
            continue;
        // The lap's entry holds one value per cursor, and the first belongs to the primary cursor.
        values[*marker] = lap->first();
    }
    return values;
}

double LogsDataPresenter::cursorChannelValueForRef(int channelId) const
{
    const QList<QVariant> values = cursorChannelValues(TorvakId(TorvakId::Raw(channelId)));
    // Section 0 is the reference lap, so its value comes first. It reads NaN both when the list is
    // empty and when the reference has no measurement.
    return values.isEmpty() ? qQNaN() : values.first().toDouble();
}

double LogsDataPresenter::cursorDeltaValue(TorvakId channel) const
{
    // Zero stands both for single-cursor mode and for a channel without a delta, so the result
    // alone does not tell them apart.
    if (!m_dualCursorMode)
        return 0.0;
    return m_cursorDeltas.value(channel, 0.0);
}

QString LogsDataPresenter::formattedCursorChannelValue(TorvakId::Raw channelID,
                                                       LogsDataPresenter::LapType lapType) const
{
    // Two kinds of absence read differently: a channel missing from the measurements gives an
    // empty text, while a measured channel without a usable value for the wanted lap gives "N/A".
    const auto entry = m_cursorMeasurements.constFind(TorvakId(channelID));
    if (entry == m_cursorMeasurements.cend())
        return {};
    std::optional<double> value;
    for (auto lap = entry->cbegin(); lap != entry->cend(); ++lap) {
        // The number of the lap type is compared with the lap's section number. An unselected lap
        // counts as -1 and so does not match a lap type numbered from 0 upwards.
        if (!lap->isEmpty() && m_selectedLapMarkers.value(lap.key(), -1) == int(lapType)) {
            value = lap->first();
            break;
        }
    }
    // A value the log does not have at the cursor reads as missing, not as a number.
    if (!value || !std::isfinite(*value))
        return QStringLiteral("N/A");
    if (isEnumChannel(channelID)) {
        // Enumerated values are cut towards zero, so 2.9 reads as 2 and -2.9 as -2. The range is
        // tested while the number is still a double, because converting one that does not fit into
        // an int is undefined behaviour.
        const double truncated = std::trunc(*value);
        if (truncated < double(std::numeric_limits<int>::min()) ||
            truncated > double(std::numeric_limits<int>::max()))
            return QStringLiteral("N/A");
        return enumChannelValue(channelID, int(truncated));
    }
    return QString::number(*value, 'f', getDecimalPlacesForChannelID(channelID));
}

QString LogsDataPresenter::formattedCursorDeltaValue(TorvakId::Raw channelID) const
{
    const double delta = cursorDeltaValue(TorvakId(channelID));
    if (!std::isfinite(delta))
        return QStringLiteral("N/A");
    return QString::number(delta, 'f', getDecimalPlacesForChannelID(channelID));
}

int LogsDataPresenter::getDecimalPlacesForChannelID(TorvakId::Raw channelID) const
{
    const auto it = m_channelProperties.constFind(TorvakId(channelID));
    // An unknown channel gets the decimal places of default-constructed properties, so the
    // formatting still has a number to work with.
    return it == m_channelProperties.cend() ? ChannelProperties().decPlaces() : it->decPlaces();
}

bool LogsDataPresenter::isEnumChannel(TorvakId::Raw channelID) const
{
    return m_enumChannels.contains(TorvakId(channelID));
}

QString LogsDataPresenter::enumChannelValue(TorvakId::Raw channelID, int value) const
{
    const auto texts = m_enumIntToText.constFind(TorvakId(channelID));
    // A value without a text of its own is shown as its number: 7 reads "7" if the channel has no
    // name for it.
    if (texts != m_enumIntToText.cend()) {
        const auto text = texts->constFind(value);
        if (text != texts->cend())
            return *text;
    }
    return QString::number(value);
}

// ---- Visible window ----

bool LogsDataPresenter::setNavigationValue(MonotonicDouble &member, double value,
                                           void (LogsDataPresenter::*notify)(double))
{
    // An unchanged value keeps its old stamp and sends no signal. NaN never equals itself, so
    // setting NaN announces it each time.
    if (!differs(member.value, value))
        return false;
    // Stamped with the present moment, so a window that the model stamped earlier is turned away
    // by updateIfNewer and cannot undo what the user has just done.
    member = {value, std::chrono::steady_clock::now()};
    Q_EMIT(this->*notify)(value);
    return true;
}

// Takes the value only if its stamp is strictly later than the one held; equal stamps leave the
// member alone. A later stamp is kept even when the value is the same, while the signal and the
// returned true mean that the value itself changed.
bool LogsDataPresenter::updateIfNewer(MonotonicDouble &member, const MonotonicDouble &value,
                                      void (LogsDataPresenter::*notify)(double))
{
    if (!(value.stamp > member.stamp))
        return false;
    const bool changed = differs(member.value, value.value);
    member = value;
    if (changed)
        Q_EMIT(this->*notify)(value.value);
    return changed;
}

bool LogsDataPresenter::set_navigationLeftX(double value)
{
    return setNavigationValue(m_navigationLeftX, value, &LogsDataPresenter::navigationLeftXChanged);
}

bool LogsDataPresenter::set_navigationRightX(double value)
{
    return setNavigationValue(m_navigationRightX, value,
                              &LogsDataPresenter::navigationRightXChanged);
}

bool LogsDataPresenter::set_navigationWidthX(double value)
{
    return setNavigationValue(m_navigationWidthX, value,
                              &LogsDataPresenter::navigationWidthXChanged);
}

bool LogsDataPresenter::update_if_newer_navigationLeftX(const MonotonicDouble &value)
{
    return updateIfNewer(m_navigationLeftX, value, &LogsDataPresenter::navigationLeftXChanged);
}

bool LogsDataPresenter::update_if_newer_navigationRightX(const MonotonicDouble &value)
{
    return updateIfNewer(m_navigationRightX, value, &LogsDataPresenter::navigationRightXChanged);
}

bool LogsDataPresenter::update_if_newer_navigationWidthX(const MonotonicDouble &value)
{
    return updateIfNewer(m_navigationWidthX, value, &LogsDataPresenter::navigationWidthXChanged);
}

// Fits a wanted window to the data and returns the bounds to show. A NaN bound stands for that end
// of the data. The steps follow a fixed order: first widen to the minimum, then test against the
// whole range, then shift inside it, so that the shift at the end always has room.
std::pair<LogXValue, LogXValue> LogsDataPresenter::clampVisibleWindow(LogXValue left,
                                                                      LogXValue right) const
{
    if (std::isnan(left))
        left = m_leftXBoundary;
    if (std::isnan(right))
        right = m_rightXBoundary;
    double w = right - left;
    // The narrowest window is a quarter of the axis scale factor. With a factor of 1, a window
    // from 10 to 10.1 is widened about its centre of 10.05 and becomes 9.925 to 10.175.
    const double m = m_xAxisScaleFactor * 0.25;
    if (m > w) {
        left = (left + right) * 0.5 - m * 0.5;
        right = left + m;
        w = m;
    }
    // A window at least as wide as the data shows exactly the data, wherever it started.
    if (w >= m_rightXBoundary - m_leftXBoundary)
        return {m_leftXBoundary, m_rightXBoundary};
    // A window over an edge is moved and not cut, so its width survives. For data from 0 to 100, a
    // window of -20 to 30 becomes 0 to 50, and 80 to 130 becomes 50 to 100.
    if (m_leftXBoundary > left) {
        left = m_leftXBoundary;
        right = m_leftXBoundary + w;
    }
    if (right > m_rightXBoundary) {
        right = m_rightXBoundary;
        left = m_rightXBoundary - w;
    }
    return {left, right};
}

void LogsDataPresenter::setNavigationWindow(LogXValue left, LogXValue right)
{
    // Each setter sends its own signal at once. A handler of the left edge's signal therefore
    // still reads the old right edge and the old width; one that needs all three in agreement
    // should follow the width, which is set last.
    set_navigationLeftX(left);
    set_navigationRightX(right);
    set_navigationWidthX(right - left);
}

// The common end of the zoom and pan methods: clamps the window, shows it at once and asks the
// model for its bars. While the throttle runs, only the newest window is kept, and the next tick
// sends it.
void LogsDataPresenter::applyVisibleWindow(LogXValue left, LogXValue right)
{
    std::tie(left, right) = clampVisibleWindow(left, right);
    setNavigationWindow(left, right);
    // Also read after sending: answersAnEarlierWindow takes these two as the window the user wants
    // now.
    m_pendingWindowLeft = left;
    m_pendingWindowRight = right;
    if (m_dataIntervalThrottle && m_dataIntervalThrottle->isActive()) {
        m_pendingDataInterval = true;
        return;
    }
    sendDataIntervalRequest();
    if (m_dataIntervalThrottle)
        m_dataIntervalThrottle->start();
}

void LogsDataPresenter::sendDataIntervalRequest()
{
    m_pendingDataInterval = false;
    // Bounded for a model that answers nothing (no log open); an answer that old is long
    // overtaken.
    if (m_unansweredWindows.size() >= maximumUnansweredWindows)
        m_unansweredWindows.removeFirst();
    // Remembered exactly as sent, because the answer is recognised by comparing its bounds with
    // these. Windows replaced while the throttle was running are never sent and so never enter the
    // list.
    m_unansweredWindows.append({m_pendingWindowLeft, m_pendingWindowRight});
    callModel("selectDataInterval", Q_ARG(LogXValue, m_pendingWindowLeft),
              Q_ARG(LogXValue, m_pendingWindowRight), Q_ARG(uint, dataIntervalBarQuantity));
}

void LogsDataPresenter::dataIntervalThrottleTick()
{
    // Sending clears the pending mark, so the timer runs for one more interval and stops at the
    // first tick without a new window.
    if (m_pendingDataInterval)
        sendDataIntervalRequest();
    else if (m_dataIntervalThrottle)
        m_dataIntervalThrottle->stop();
}

bool LogsDataPresenter::dataIntervalThrottleActive() const
{
    return m_dataIntervalThrottle && m_dataIntervalThrottle->isActive();
}

void LogsDataPresenter::setVisibleWindowLeftAndRight(LogXValue leftX, LogXValue rightX)
{
    applyVisibleWindow(leftX, rightX);
}

void LogsDataPresenter::setVisibleWindow(LogXValue centreX, LogXValue width)
{
    // A centre of 50 with a width of 20 asks for 40 to 60.
    applyVisibleWindow(centreX - width * 0.5, width * 0.5 + centreX);
}

void LogsDataPresenter::setVisibleWindowCentre(LogXValue centreX)
{
    // Keeps the present width. Near an edge of the data the clamp shifts the window, so the wanted
    // centre may end up off the middle.
    const double h = (navigationRightX() - navigationLeftX()) * 0.5;
    applyVisibleWindow(centreX - h, h + centreX);
}

void LogsDataPresenter::panVisibleWindow(LogXValue distance)
{
    // An infinite or NaN distance is dropped here. In the clamp a NaN edge would mean the end of
    // the data, and the view would jump there.
    if (!std::isfinite(distance))
        return;
    applyVisibleWindow(distance + navigationLeftX(), distance + navigationRightX());
}

void LogsDataPresenter::panVisibleWindowRelative(double fractionOfVisible)
{
    const double width = navigationRightX() - navigationLeftX();
    if (!std::isfinite(width) || width <= 0 || !std::isfinite(fractionOfVisible))
        return;
    // A positive fraction moves towards higher x: in a window from 0 to 200, 0.25 shifts by 50. At
    // the edge of the data the clamp stops the pan without changing the width.
    const double d = width * fractionOfVisible;
    applyVisibleWindow(d + navigationLeftX(), d + navigationRightX());
}

void LogsDataPresenter::zoomVisibleWindow(double factor)
{
    const double width = navigationRightX() - navigationLeftX();
    if (!std::isfinite(width) || width <= 0 || !std::isfinite(factor))
        return;
    // The factor multiplies the width about the centre: 0.5 turns 0 to 100 into 25 to 75, and 2
    // would ask for -50 to 150 before the clamp.
    setVisibleWindow((navigationRightX() + navigationLeftX()) * 0.5, width * factor);
}

void LogsDataPresenter::zoomVisibleWindowAboutDataX(double factor, double dataX)
{
    if (std::isnan(dataX) || !std::isfinite(factor) || factor <= 0)
        return;
    const double l = navigationLeftX();
    const double r = navigationRightX();
    const double w = r - l;
    if (!std::isfinite(w) || w <= 0)
        return;
    // A point outside the window cannot stay in place on screen, so the zoom goes about the centre
    // instead.
    if (dataX < l || dataX > r)
        dataX = (r + l) * 0.5;
    const double n = w * factor;
    // Keeps dataX at the same fraction of the window. For 0 to 100 with dataX at 25 and a factor
    // of 0.5, the new width is 50 and the left edge 25 - 0.25 * 50 = 12.5. The window becomes 12.5
    // to 62.5, with 25 still a quarter of the way in.
    const double newLeft = dataX - (dataX - l) / w * n;
    const double newRight = newLeft + n;
    // Written so that a NaN fails it too, as does a window so narrow that rounding makes both
    // edges equal.
    if (!(newLeft < newRight))
        return;
    applyVisibleWindow(newLeft, newRight);
}

void LogsDataPresenter::reportXValuePerPixel(LogXValue xPerPixel)
{
    if (std::isnan(xPerPixel) || xPerPixel <= 0)
        return;
    // Several plots report, and the smallest value wins: after 0.5, 0.2 and 0.4 a pixel step is
    // 0.2. The minimum can only fall, so it is reset to NaN when bars arrive or the axis changes,
    // and the plots then report afresh.
    if (std::isnan(m_smallestXPerPixel) || m_smallestXPerPixel > xPerPixel)
        m_smallestXPerPixel = xPerPixel;
    set_singlePixelXChangeApproximation(m_smallestXPerPixel);
}

void LogsDataPresenter::reportPlotDataAreaWidth(double plotDataAreaWidthPx)
{
    // Only a plot wider than any before it has an effect, so making a window smaller never lowers
    // the number of bars.
    if (std::isnan(plotDataAreaWidthPx) || plotDataAreaWidthPx <= 0 ||
        plotDataAreaWidthPx <= m_largestPlotWidthPx)
        return;
    m_largestPlotWidthPx = plotDataAreaWidthPx;
    // Clamped as a double first: a huge or infinite width must not reach an int conversion.
    const double bars = std::clamp(std::ceil(plotDataAreaWidthPx / 128.0) * 128.0, 512.0, 4096.0);
    const int n = int(bars);
    if (n == m_lastLinePlotBarsQuantity)
        return;
    m_lastLinePlotBarsQuantity = n;
    callModel("set_linePlotBarsQuantity", Q_ARG(int, n));
}

// ---- Playback ----

void LogsDataPresenter::setPlaybackClock(std::function<qint64()> clock)
{
    m_playbackClock = std::move(clock);
}

bool LogsDataPresenter::playbackActive() const
{
    return m_playbackTimer->isActive();
}

void LogsDataPresenter::onPlayingLogChanged(bool playing)
{
    if (playing)
        m_playbackTimer->start();
    else
        m_playbackTimer->stop();
    // Read at every start, so the time spent paused does not count in the first tick's step.
    m_lastPlaybackTickMs = m_playbackClock();
}

// Playback runs on a monotonic clock: a wall-clock step (a time sync, a manual change) must
// not make the cursor leap or run backwards.
void LogsDataPresenter::playbackTick()
{
    const qint64 now = m_playbackClock();
    // The elapsed milliseconds are multiplied by 1000 to make x units: a tick after 25 ms moves
    // the cursor by 25000.
    const double x = double((now - m_lastPlaybackTickMs) * 1000) + m_cursorPosition;
    // Playback ends when the next step would reach the right edge of the window. That step is not
    // taken, so the cursor stays inside the visible part, and stopping goes through the property,
    // whose signal also stops the timer.
    if (x < navigationRightX())
        moveCursor(x);
    else if (m_playingLog)
        set_playingLog(false);
    m_lastPlaybackTickMs = now;
}

// ---- Plot data ----

void LogsDataPresenter::applyStampedWindow(const MonotonicDouble &leftX,
                                           const MonotonicDouble &rightX)
{
    // The stamps are compared edge by edge, and the width goes by the stamp of the left edge. A
    // window older than the last user move leaves all three untouched.
    update_if_newer_navigationLeftX(leftX);
    update_if_newer_navigationRightX(rightX);
    updateIfNewer(m_navigationWidthX, {rightX.value - leftX.value, leftX.stamp},
                  &LogsDataPresenter::navigationWidthXChanged);
}

// A window the user asked for before the latest one: its answer was made before the user moved
// on. The latest one answered, or a window the model chose itself, ends the wait.
bool LogsDataPresenter::answersAnEarlierWindow(LogXValue leftX, LogXValue rightX)
{
    // The match is exact. With windows A, B and C sent and C the latest, an answer for A or B
    // returns true and its window is not applied; an answer for C, or for bounds never asked for,
    // empties the list and returns false.
    const std::pair<LogXValue, LogXValue> window{leftX, rightX};
    if (window != std::pair{m_pendingWindowLeft, m_pendingWindowRight} &&
        m_unansweredWindows.contains(window))
        return true;
    m_unansweredWindows.clear();
    return false;
}

void LogsDataPresenter::applyCursorList(const QList<LogXValue> &cursorPositions)
{
    if (cursorPositions.isEmpty())
        return;
    // Bars computed before the model took the presenter's last move carry the cursor from
    // before it: taking that would put the line where the model no longer measures.
    if (!std::isnan(m_unansweredCursorMove)) {
        // Only the primary cursor is held back. The other entries, such as the secondary cursor,
        // are taken from the model.
        QList<LogXValue> positions = cursorPositions;
        positions.first() = m_cursorPosition;
        set_cursorPositions(positions);
        return;
    }
    // The cursor goes before the list, as its signal rewrites the first entry of the list still
    // held.
    if (differs(cursorPositions.first(), m_cursorPosition))
        set_cursorPosition(cursorPositions.first());
    set_cursorPositions(cursorPositions);
}

// Takes in bars for whole logs, both sets replaced at once. A NaN bound means that the message has
// nothing to say about that end, so the old one stays. The window carries the model's own stamps
// and so needs no check against the windows asked for.
void LogsDataPresenter::barsUpdated(const ChannelIDToLapIDBars &normalFidelityBars,
                                    const ChannelIDToLapIDBars &fullFidelityBars,
                                    LogXValue leftXBoundary, LogXValue rightXBoundary,
                                    const MonotonicDouble &leftX, const MonotonicDouble &rightX,
                                    const QList<LogXValue> &cursorPositions)
{
    m_wholeLogNormalFidelityBars = normalFidelityBars;
    m_wholeLogFullFidelityBars = fullFidelityBars;
    if (!std::isnan(leftXBoundary))
        m_leftXBoundary = leftXBoundary;
    if (!std::isnan(rightXBoundary))
        m_rightXBoundary = rightXBoundary;
    applyStampedWindow(leftX, rightX);
    applyCursorList(cursorPositions);
    m_smallestXPerPixel = qQNaN();
    // Minus one means that no single section is meant, where updateLapsBars gives the number of
    // the section that changed.
    Q_EMIT normalFidelityBarsChanged(-1);
    Q_EMIT visibleAreaChanged(leftX.value, rightX.value, rightX.value - leftX.value);
}

// Takes in the bars of one lap. They are stored under the lap and not the section, so a lap
// without a section keeps its bars and can be shown as soon as it gets one. Bars made for an
// earlier window are stored too; only their window is not applied.
void LogsDataPresenter::updateLapsBars(const LapIdentifier &lapId,
                                       const ChannelIDToBars &normalFidelityBars,
                                       const ChannelIDToBars &fullFidelityBars,
                                       LogXValue leftXBoundary, LogXValue rightXBoundary,
                                       LogXValue leftX, LogXValue rightX,
                                       const QList<LogXValue> &cursorPositions)
{
    // Minus one marks a lap without a section. Its bars are kept, but no section is told to redraw
    // and its cursors are ignored.
    const int section = m_selectedLapMarkers.value(lapId, -1);
    // An empty delivery removes the lap's entry, so no key stays behind without bars.
    if (normalFidelityBars.isEmpty())
        m_normalFidelityLapBars.remove(lapId);
    else
        m_normalFidelityLapBars.insert(lapId, normalFidelityBars);
    if (fullFidelityBars.isEmpty())
        m_fullFidelityLapBars.remove(lapId);
    else
        m_fullFidelityLapBars.insert(lapId, fullFidelityBars);
    // Built anew from all laps instead of adding to it, because the lap just changed may have been
    // the last one to hold a channel.
    m_lapBarsChannelIdSet.clear();
    for (const ChannelIDToBars &bars : std::as_const(m_normalFidelityLapBars)) {
        for (auto it = bars.cbegin(); it != bars.cend(); ++it)
            m_lapBarsChannelIdSet.insert(it.key());
    }
    if (!std::isnan(leftXBoundary))
        m_leftXBoundary = leftXBoundary;
    if (!std::isnan(rightXBoundary))
        m_rightXBoundary = rightXBoundary;
    // These bounds come without stamps and get the time of arrival, which is later than any move
    // the user has made. The stamps alone could not turn away an old answer here, so it has to be
    // recognised by its window first.
    if (!answersAnEarlierWindow(leftX, rightX)) {
        const auto now = std::chrono::steady_clock::now();
        applyStampedWindow({leftX, now}, {rightX, now});
    }
    // Each lap's delivery carries cursors, but only the reference lap in section 0 may set them,
    // so the deliveries for one request do not move the cursor several times.
    if (section == 0)
        applyCursorList(cursorPositions);
    m_smallestXPerPixel = qQNaN();
    Q_EMIT visibleAreaChanged(leftX, rightX, rightX - leftX);
    if (section >= 0) {
        Q_EMIT normalFidelityBarsChanged(section);
        Q_EMIT fullFidelityBarsChanged(section);
    }
}

void LogsDataPresenter::previewsUpdated(const ChannelIDToLapIDBars &previews)
{
    m_previewBarsMap = previews;
    Q_EMIT previewBarsChanged();
}

Bars LogsDataPresenter::lapBarsForSection(TorvakId channel, int section) const
{
    // A section without a lap gives empty bars, as does a lap or channel without an entry in
    // lapBars.
    const auto lap = m_sectionLaps.constFind(section);
    if (lap == m_sectionLaps.cend())
        return {};
    return lapBars(channel, *lap);
}

Bars LogsDataPresenter::lapBars(TorvakId channel, const LapIdentifier &lapId) const
{
    return m_normalFidelityLapBars.value(lapId).value(channel);
}

// ---- Files ----

void LogsDataPresenter::openFile(const QString &pathOrUrl)
{
    const QUrl url(pathOrUrl);
    const QString path = url.isLocalFile() ? url.toLocalFile() : pathOrUrl;
    // Set before the call, so the interface shows progress at once instead of waiting for the
    // model's first report.
    set_loadingOrClosing(true);
    // A call the model cannot take never starts an open; the progress text must not stay.
    if (!callModel("openFile", Q_ARG(QString, path)))
        set_loadingOrClosing(false);
}

void LogsDataPresenter::closeFile()
{
    // Only the whole-log bars go at once. The bars and events of single laps are dropped when the
    // model next lists its logs, in forgetLapsOfClosedLogs.
    m_wholeLogNormalFidelityBars.clear();
    callModel("closeAll");
}

// ---- Results of the model ----

void LogsDataPresenter::makeResultConnections()
{
    // Known only as a QObject, so its signal is joined by name. If the name is not there the
    // presenter goes on without recomputation requests and logs a warning, with no assertion as in
    // connectModel.
    if (m_mathChannelsPresenter &&
        !connect(m_mathChannelsPresenter, SIGNAL(mathChannelsRequireRecomputation()), this,
                 SLOT(onMathChannelsRequireRecomputation()))) {
        qWarning() << "LogsDataPresenter: the math-channel presenter has no recomputation signal";
    }
    // After the setter's own connection, so that the value is stored first.
    connectModel(SIGNAL(loadingOrClosingChanged(bool)), SLOT(refreshSelectedSection()),
                 Qt::AutoConnection);
    connectModel(SIGNAL(circuitOrDragModeChanged(CircuitOrDragMode)),
                 SLOT(onCircuitOrDragModeChanged(CircuitOrDragMode)));
    connectModel(SIGNAL(referenceLapChanged(FileIdentifier, LapIdentifier)),
                 SLOT(onReferenceLapChanged(FileIdentifier, LapIdentifier)), Qt::AutoConnection);
    connectModel(SIGNAL(trackMapInformationChanged(TrackMapInformation)),
                 SLOT(onTrackMapInformationChanged(TrackMapInformation)));
    connectModel(SIGNAL(eventPointsChanged(LapIdentifier, QList<EventPoint>,
                                           QMap<TorvakId, ChannelProperties>)),
                 SLOT(updateLapEventPoints(LapIdentifier, QList<EventPoint>,
                                           QMap<TorvakId, ChannelProperties>)));
    connectModel(SIGNAL(trackMapSelectionShortlistRevised(QList<TrackFileSummaryInformation>, int)),
                 SLOT(onTrackMapShortlistRevised(QList<TrackFileSummaryInformation>, int)));
    connectModel(SIGNAL(carPathCoordinatesChanged(LapIDToCarPathTemporalCoordinates,
                                                  LapIDToCarPathSpatialCoordinates)),
                 SLOT(onCarPathCoordinatesChanged(LapIDToCarPathTemporalCoordinates,
                                                  LapIDToCarPathSpatialCoordinates)));
    connectModel(SIGNAL(carPathTemporalCoordinateSystemChanged(LapIDToCarPathTemporalCoordinates)),
                 SLOT(onCarPathTemporalCoordinateSystemChanged(LapIDToCarPathTemporalCoordinates)));
    connectModel(SIGNAL(raceMilestonesChanged(QList<RaceMilestoneInformation>)),
                 SLOT(onRaceMilestonesChanged(QList<RaceMilestoneInformation>)));
    connectModel(SIGNAL(fileRaceMilestonesChanged(FileIdentifier, QList<RaceMilestoneInformation>)),
                 SLOT(onFileRaceMilestonesChanged(FileIdentifier, QList<RaceMilestoneInformation>)),
                 Qt::AutoConnection);
    connectModel(SIGNAL(lapMatrixBarsReady(QList<TorvakId>, QList<LapIdentifier>,
                                           QList<QList<LapMatrixCellStats>>, int, quintptr)),
                 SLOT(onLapMatrixBarsReady(QList<TorvakId>, QList<LapIdentifier>,
                                           QList<QList<LapMatrixCellStats>>, int, quintptr)),
                 Qt::AutoConnection);
    connectModel(SIGNAL(sectorGroupsChanged(QList<SectorGroup>)),
                 SLOT(onSectorGroupsChanged(QList<SectorGroup>)));
    // Second handlers of signals handled above: they run after the first, in the same delivery.
    connectModel(
        SIGNAL(fileSummariesChanged(QList<LogFileSummary>, LapIDToInt, QSet<LapIdentifier>)),
        SLOT(onOpenLogsListed(QList<LogFileSummary>)));
    connectModel(SIGNAL(fileOpenFailed(QString)), SLOT(onFileOpenFailed(QString)));
    connectModel(SIGNAL(fileOpenWarning(QString)), SLOT(onFileOpenWarning(QString)));
    connectModel(
        SIGNAL(coordinateSystemChanged(LogXValue, LogXValue, LogXValue, LogXValue, QList<LogXValue>,
                                       double, QString, SettingsPresenter::XAxisMode, LogXValue)),
        SLOT(warnOfMissingDistanceData(LogXValue, LogXValue, LogXValue, LogXValue, QList<LogXValue>,
                                       double, QString, SettingsPresenter::XAxisMode)));
}

void LogsDataPresenter::onMathChannelsRequireRecomputation()
{
    callModel("informMathChannelsRequireRecomputation");
}

void LogsDataPresenter::onCircuitOrDragModeChanged(CircuitOrDragMode circuitOrDragMode)
{
    set_circuitOrDragMode(circuitOrDragMode);
}

void LogsDataPresenter::onReferenceLapChanged(const FileIdentifier &referenceFileID,
                                              const LapIdentifier &referenceLapID)
{
    // Two setters mean two signals: a handler of the file's change still reads the old lap. The
    // car path lookups use the lap only, so they are up to date after the second.
    set_referenceFileID(referenceFileID);
    set_referenceLapID(referenceLapID);
}

void LogsDataPresenter::onTrackMapInformationChanged(const TrackMapInformation &information)
{
    // A whole record: the track map redraws on every delivery.
    m_trackMapInformation = information;
    Q_EMIT trackMapInformationChanged(m_trackMapInformation);
    // Announced only when the name differs from the last one, since the same track may be
    // delivered many times.
    if (!information.name.isEmpty() && information.name != m_lastAnnouncedTrackName)
        showToast(tr("Track map: %1").arg(information.name), ToastManager::Info);
    // An empty name is remembered as well, so a track that goes away and comes back is announced
    // again.
    m_lastAnnouncedTrackName = information.name;
}

bool LogsDataPresenter::set_trackMapShortListIndex(int index)
{
    // A negative index picks the first candidate. Picking the one already chosen sends nothing, so
    // the model is not made to apply it twice.
    index = std::max(index, 0);
    if (index == m_trackMapShortListIndex)
        return false;
    m_trackMapShortListIndex = index;
    Q_EMIT trackMapShortListIndexChanged(index);
    callModel("pickFinalTrackMapFromTrackMapShortList", Q_ARG(int, index));
    return true;
}

// The candidate the model announces is shown, not sent back as a pick: the announcement may
// come from any open log, while a pick applies to the reference log, which would then take
// another log's index into its own list of candidates.
void LogsDataPresenter::onTrackMapShortlistRevised(
    const QList<TrackFileSummaryInformation> &trackMapShortList, int trackMapShortListIndex)
{
    QStringList names;
    names.reserve(trackMapShortList.size());
    for (const TrackFileSummaryInformation &candidate : trackMapShortList)
        names.append(candidate.name);
    // The names go first, so that a handler of the index signal finds the entry in the new list.
    set_trackMapShortList(names);
    if (trackMapShortListIndex != m_trackMapShortListIndex) {
        m_trackMapShortListIndex = trackMapShortListIndex;
        Q_EMIT trackMapShortListIndexChanged(trackMapShortListIndex);
    }
}

void LogsDataPresenter::onCarPathCoordinatesChanged(
    const LapIDToCarPathTemporalCoordinates &xValues,
    const LapIDToCarPathSpatialCoordinates &coordinates)
{
    // The two maps belong together: for a lap, x value i and coordinate i describe the same
    // sample. Both are stored before the signal, and the readers use the shorter length if the two
    // lists differ.
    m_lapCarPathXValues = xValues;
    m_lapCarPathCoordinates = coordinates;
    Q_EMIT carPathCoordinatesChanged();
}

// After an axis change the car's path is the same and only the x of each sample is new, so the
// coordinates stay as they are. The new x lists must keep the order and number of samples for the
// pairs to hold.
void LogsDataPresenter::onCarPathTemporalCoordinateSystemChanged(
    const LapIDToCarPathTemporalCoordinates &xValues)
{
    m_lapCarPathXValues = xValues;
    Q_EMIT carPathTemporalCoordinateSystemChanged();
}

void LogsDataPresenter::onRaceMilestonesChanged(
    const QList<RaceMilestoneInformation> &raceMilestones)
{
    set_raceMilestones(raceMilestones);
}

void LogsDataPresenter::onSectorGroupsChanged(const QList<SectorGroup> &sectorGroups)
{
    set_sectorGroups(sectorGroups);
}

void LogsDataPresenter::onFileRaceMilestonesChanged(
    const FileIdentifier &fileId, const QList<RaceMilestoneInformation> &milestones)
{
    qDebug() << "[LogsDataPresenter] fileRaceMilestonesChanged: file=" << fileId.path
             << "milestones=" << milestones.size();
    // The model sends an empty list for a log it closes; nothing is kept for it.
    if (milestones.isEmpty())
        m_fileMilestones.remove(fileId.path);
    else
        m_fileMilestones.insert(fileId.path, milestones);
    // The signal carries the path only. Listeners such as LogRaceMilestones read the list back
    // through fileRaceMilestones, so it has to be stored before this point.
    Q_EMIT fileRaceMilestonesChanged(fileId.path);
}

void LogsDataPresenter::onLapMatrixBarsReady(const QList<TorvakId> &channels,
                                             const QList<LapIdentifier> &lapIds,
                                             const QList<QList<LapMatrixCellStats>> &stats,
                                             int generation, quintptr requesterId)
{
    qDebug() << "[LogsDataPresenter] forwarding lapMatrixBarsReady gen=" << generation;
    // Nothing is kept here. The generation and requester id come back as they were given to
    // requestLapMatrixBars, so the asker can pick out its own answer and drop one that a later
    // request has overtaken.
    Q_EMIT lapMatrixBarsReady(channels, lapIds, stats, generation, requesterId);
}

// Announces each log that was not listed before, and forgets the milestones of logs that are
// no longer listed, so that a log opened again at the same path never shows the old ones.
void LogsDataPresenter::onOpenLogsListed(const QList<LogFileSummary> &fileSummaries)
{
    // A log is known by its path: loggers give the files of different sessions the same name.
    QSet<QString> paths;
    for (const LogFileSummary &summary : fileSummaries) {
        // A log counts as known under either of its two paths, and also if an earlier entry of
        // this same list had it, so it is announced once. Both paths are inserted only after this
        // test, or the entry would find itself.
        const bool known = paths.contains(summary.id.path) ||
                           m_listedPaths.contains(summary.id.path) ||
                           m_listedPaths.contains(summary.pathAndFilename);
        paths.insert(summary.id.path);
        paths.insert(summary.pathAndFilename);
        if (!known) {
            showToast(tr("Opened: %1").arg(summary.name), ToastManager::Success);
            // A new log may again lack distance data, so its warning is allowed once more.
            m_distanceWarningShown = false;
        }
    }
    // Walks the previous list, so it has to come before the assignment below, while
    // forgetLapsOfClosedLogs compares with the new list and has to come after it.
    for (const QString &path : std::as_const(m_listedPaths)) {
        if (!paths.contains(path))
            m_fileMilestones.remove(path);
    }
    m_listedPaths = paths;
    forgetLapsOfClosedLogs();
}

// The model says nothing more of a closed log's laps: their bars and events go with the log,
// or the plots would go on laying out axes for data no longer open, and a log opened again at
// the path would show them until its own arrive.
void LogsDataPresenter::forgetLapsOfClosedLogs()
{
    const auto closed = [this](const LapIdentifier &lap) {
        return !m_listedPaths.contains(lap.path);
    };
    const auto prune = [&](auto &map) {
        // Erasing returns the next valid iterator. Advancing an erased one would be undefined, so
        // each pass takes exactly one of the two ways forward.
        for (auto it = map.begin(); it != map.end();)
            it = closed(it.key()) ? map.erase(it) : std::next(it);
    };
    prune(m_normalFidelityLapBars);
    prune(m_fullFidelityLapBars);
    prune(m_lapEventPoints);
    prune(m_lapEventProperties);
    // The channel set is derived from the normal-fidelity bars, so it is rebuilt once laps have
    // gone; otherwise channels held only by closed logs would stay in it.
    m_lapBarsChannelIdSet.clear();
    for (const ChannelIDToBars &bars : std::as_const(m_normalFidelityLapBars)) {
        for (auto it = bars.cbegin(); it != bars.cend(); ++it)
            m_lapBarsChannelIdSet.insert(it.key());
    }
}

void LogsDataPresenter::onFileOpenFailed(const QString &message)
{
    showToast(message, ToastManager::Error);
}

void LogsDataPresenter::onFileOpenWarning(const QString &message)
{
    showToast(message, ToastManager::Warning);
}

// Shown once for a distance axis without usable data, and again only after a delivery with
// data, in time mode, or after a newly opened log.
void LogsDataPresenter::warnOfMissingDistanceData(LogXValue leftXBoundary, LogXValue rightXBoundary,
                                                  LogXValue, LogXValue, const QList<LogXValue> &,
                                                  double, const QString &,
                                                  SettingsPresenter::XAxisMode xAxisMode)
{
    // Data counts as missing when the right bound is NaN or the whole range is shorter than 1.0 on
    // the distance axis. A NaN on the left alone does not count, because the comparison is then
    // false.
    const bool noData = xAxisMode == SettingsPresenter::Distance &&
                        (std::isnan(rightXBoundary) || rightXBoundary - leftXBoundary < 1.0);
    if (!noData) {
        m_distanceWarningShown = false;
        return;
    }
    if (!m_distanceWarningShown) {
        showToast(tr("Distance mode: speed channel has no data in this log. Check the speed "
                     "channel setting in Settings."),
                  ToastManager::Error);
    }
    m_distanceWarningShown = true;
}

// ---- Sections ----

bool LogsDataPresenter::sectionIsBeingDisplayed(int sectionIndex) const
{
    return m_sectionLaps.contains(sectionIndex);
}

LapIdentifier LogsDataPresenter::lapIdOfSection(int sectionIndex) const
{
    // A section without a lap gives a default-constructed identifier, so a caller that must tell
    // the two apart asks sectionIsBeingDisplayed first.
    return m_sectionLaps.value(sectionIndex);
}

void LogsDataPresenter::selectSection(int section)
{
    // A request for a section that shows no lap is ignored, and the present selection stays.
    if (m_sectionLaps.contains(section))
        set_selectedSection(section);
}

void LogsDataPresenter::selectNextSection()
{
    // The keys come in ascending order, so the first one above the selection is the next. With
    // sections 0 and 2 shown, 0 leads to 2, and 2 finds nothing higher and wraps to 0.
    const QList<int> sections = m_sectionLaps.keys();
    if (sections.isEmpty())
        return;
    for (int section : sections) {
        if (section > m_selectedSection) {
            set_selectedSection(section);
            return;
        }
    }
    set_selectedSection(0);
}

void LogsDataPresenter::selectPreviousSection()
{
    const QList<int> sections = m_sectionLaps.keys();
    if (sections.isEmpty())
        return;
    // Walks the keys from the highest down, so the first one below the selection is its nearest
    // neighbour. Below the lowest it wraps to the highest section shown.
    for (auto it = sections.crbegin(); it != sections.crend(); ++it) {
        if (*it < m_selectedSection) {
            set_selectedSection(*it);
            return;
        }
    }
    set_selectedSection(sections.last());
}

void LogsDataPresenter::refreshSelectedSection()
{
    // Falls back to the reference section when the selected one has lost its lap. With no sections
    // at all, as after closing everything, the selection is left alone.
    if (!m_sectionLaps.isEmpty() && !m_sectionLaps.contains(m_selectedSection))
        set_selectedSection(0);
}

LapIdentifier LogsDataPresenter::lapOfSelectedSection() const
{
    return lapIdOfSection(m_selectedSection);
}

// ---- Car paths ----

CarPathSpatialCoordinates LogsDataPresenter::referenceCarPath() const
{
    return m_lapCarPathCoordinates.value(m_referenceLapID);
}

// Finds the part of a section's car path that lies in the visible window, as the points with a
// start index and a number of samples. Section 0 uses the reference lap as the model announced it,
// and the others go through the section map. The x values must be in ascending order for the
// binary searches.
CarPathWindow LogsDataPresenter::sectionCarPathInWindow(int section) const
{
    LapIdentifier lap = m_referenceLapID;
    if (section != 0) {
        const auto shown = m_sectionLaps.constFind(section);
        if (shown == m_sectionLaps.cend())
            return {};
        lap = *shown;
    }
    const CarPathTemporalCoordinates xs = m_lapCarPathXValues.value(lap);
    const CarPathSpatialCoordinates points = m_lapCarPathCoordinates.value(lap);
    const qsizetype n = std::min(xs.size(), points.size());
    const double left = navigationLeftX();
    const double right = navigationRightX();
    // A reversed or empty window, or one wholly outside the lap, shows none of it.
    if (n == 0 || !(left <= right) || right < xs.first() || left > xs.at(n - 1))
        return {};
    const auto begin = xs.cbegin();
    const auto end = begin + n;
    const qsizetype first = std::upper_bound(begin, end, left) - begin;
    const qsizetype last = std::upper_bound(begin, end, right) - begin;
    // Begins one sample before the first one inside, so the path is drawn from the window's left
    // edge. For x values 0, 10, 20, 30 and a window of 12 to 25 the searches give 2 and 3, so the
    // part starts at index 1 and has two samples, at 10 and 20.
    const qsizetype start = first > 0 ? first - 1 : 0;
    return {points, start, std::max<qsizetype>(last - start, 0)};
}

// Works out where the car is at x by interpolating between the samples on either side. Before the
// first sample it returns the first point; beyond the last, for NaN or for an empty path it
// returns a default coordinate. The x values must ascend.
CarPathCoordinate LogsDataPresenter::carPositionAtX(const CarPathTemporalCoordinates &xs,
                                                    const CarPathSpatialCoordinates &points,
                                                    LogXValue x)
{
    const qsizetype n = std::min(xs.size(), points.size());
    if (n == 0 || std::isnan(x))
        return {};
    const auto begin = xs.cbegin();
    // The index of the first sample strictly after x, so sample k - 1 is at or before it. An x
    // equal to the last sample gives k == n, which is why that case is treated apart.
    const qsizetype k = std::upper_bound(begin, begin + n, x) - begin;
    if (k == n) {
        // At the last sample the car is where that sample puts it; only beyond is unknown.
        return x == xs.at(n - 1) ? points.at(n - 1) : CarPathCoordinate{};
    }
    if (k == 0)
        return points.first();
    const double xa = xs.at(k - 1);
    const double xb = xs.at(k);
    const CarPathCoordinate &a = points.at(k - 1);
    const CarPathCoordinate &b = points.at(k);
    const double t = xb == xa ? 0.0 : (x - xa) / (xb - xa);
    const auto lerp = [t](double ya, double yb) {
        return ya + (yb - ya) * t;
    };
    double ha = a.heading;
    double hb = b.heading;
    // Goes the short way round through north. From 350 to 10 degrees the difference is 340, so 10
    // becomes 370; halfway gives 360, which fmod turns into 0, where plain interpolation would
    // give 180.
    if (std::abs(ha - hb) > 180.0) {
        if (ha < hb)
            ha += 360.0;
        else
            hb += 360.0;
    }
    CarPathCoordinate position;
    position.latitude = lerp(a.latitude, b.latitude);
    position.longitude = lerp(a.longitude, b.longitude);
    position.altitude = lerp(a.altitude, b.altitude);
    position.heading = std::fmod(lerp(ha, hb), 360.0);
    return position;
}

// Returns three lists, for sections 0 to 2, each with one position per cursor in cursor order.
QList<QList<CarPathCoordinate>> LogsDataPresenter::sectionCarPositionsAtCursors() const
{
    QList<QList<CarPathCoordinate>> positions;
    for (int section = 0; section < 3; ++section) {
        QList<CarPathCoordinate> atCursors;
        const auto lap = m_sectionLaps.constFind(section);
        if (lap != m_sectionLaps.cend()) {
            const CarPathTemporalCoordinates xs = m_lapCarPathXValues.value(*lap);
            const CarPathSpatialCoordinates points = m_lapCarPathCoordinates.value(*lap);
            for (LogXValue cursor : m_cursorPositions)
                atCursors.append(carPositionAtX(xs, points, cursor));
        }
        // A section without a lap, or a time without cursors, still gets one default coordinate,
        // so a caller may read the first entry of each list without testing for an empty one.
        if (atCursors.isEmpty())
            atCursors.append(CarPathCoordinate{});
        positions.append(atCursors);
    }
    return positions;
}

// ---- Event points ----

void LogsDataPresenter::updateLapEventPoints(
    const LapIdentifier &lapId, const QList<EventPoint> &eventPoints,
    const QMap<TorvakId, ChannelProperties> &eventProperties)
{
    // Events and the properties of their channels are stored and removed together, so one is never
    // left without the other.
    if (eventPoints.isEmpty()) {
        m_lapEventPoints.remove(lapId);
        m_lapEventProperties.remove(lapId);
    } else {
        m_lapEventPoints.insert(lapId, eventPoints);
        m_lapEventProperties.insert(lapId, eventProperties);
    }
    const auto marker = m_selectedLapMarkers.constFind(lapId);
    // Only a lap with a section has something on screen to redraw. The events of any other lap
    // wait in the maps until it is given a section.
    if (marker != m_selectedLapMarkers.cend())
        Q_EMIT eventPointsChanged(*marker);
}

QList<EventPoint> LogsDataPresenter::sectionEventPoints(int section) const
{
    const auto lap = m_sectionLaps.constFind(section);
    return lap == m_sectionLaps.cend() ? QList<EventPoint>() : m_lapEventPoints.value(*lap);
}

QMap<TorvakId, ChannelProperties> LogsDataPresenter::sectionEventProperties(int section) const
{
    const auto lap = m_sectionLaps.constFind(section);
    return lap == m_sectionLaps.cend() ? QMap<TorvakId, ChannelProperties>()
                                       : m_lapEventProperties.value(*lap);
}

// Uses the normal path through clamp and throttle, so several refreshes in quick succession end in
// few requests. Without a usable window the zoom returns early and nothing is asked for.
void LogsDataPresenter::refreshAllPlotData()
{
    // The same window again: the model answers the request with fresh bars.
    zoomVisibleWindow(1.0);
}

// ---- Race analysis ----

RaceMilestoneList LogsDataPresenter::fileRaceMilestones(const QString &path) const
{
    return m_fileMilestones.value(path);
}

void LogsDataPresenter::requestLapMatrixBars(const QList<TorvakId> &channels,
                                             const QList<LapIdentifier> &lapIds, int generation,
                                             quintptr requesterId)
{
    // Nothing is sent for an empty selection, so no answer comes either, and the asker must not
    // wait for one.
    if (channels.isEmpty() || lapIds.isEmpty())
        return;
    callModel("computeLapMatrixBars", Q_ARG(QList<TorvakId>, channels),
              Q_ARG(QList<LapIdentifier>, lapIds), Q_ARG(int, generation),
              Q_ARG(quintptr, requesterId));
}

// ---- Tracks and modes ----

void LogsDataPresenter::importTrackFile(const QUrl &filename)
{
    // The checks run in order and the first that fails gives the message; the copy is the last
    // step, reached only when the others have passed. A URL that is not a local file has an empty
    // path here and ends at the first check.
    const QString source = filename.toLocalFile();
    const QString folder = userTracksFolder();
    const QFileInfo sourceInfo(source);
    // The library lists "*.geojson" files only, and the dialog also offers "*.json": the copy
    // takes the suffix the library looks for, or it would sit in the folder unlisted.
    const QString name =
        sourceInfo.fileName().isEmpty() || sourceInfo.suffix() == QLatin1String("geojson")
            ? sourceInfo.fileName()
            : sourceInfo.completeBaseName() + QStringLiteral(".geojson");
    // Only the last suffix is replaced, so "oval.v2.json" is stored as "oval.v2.geojson". The
    // comparison is exact, so "oval.GEOJSON" also gets the suffix in lower case.
    const QString destination = folder + QLatin1Char('/') + name;
    QString failure;
    if (name.isEmpty() || !sourceInfo.isFile())
        failure = tr("Track file not imported: %1 is not a file.").arg(filename.toString());
    else if (!readTrackFile(source).valid)
        // Copied, a broken file would be left out of the library without a word, and would
        // take the name a mended copy of it needs.
        failure = tr("Track file not imported: %1 is not a track the program can read (a "
                     "GeoJSON feature collection with a track edge).")
                      .arg(sourceInfo.fileName());
    else if (!QDir().mkpath(folder))
        failure = tr("Track file not imported: the tracks folder %1 cannot be made.").arg(folder);
    else if (QFileInfo::exists(destination))
        // Never replaced unasked: the file there may be a track the user has edited.
        failure = tr("Track file not imported: a track file named %1 is already in %2.")
                      .arg(name, folder);
    else if (!QFile::copy(source, destination))
        failure = tr("Track file not imported: it cannot be copied to %1.").arg(folder);
    if (!failure.isEmpty()) {
        qCWarning(presenterLogDataCategory) << "Failed to copy track file to" << destination;
        showToast(failure, ToastManager::Error);
    }
    // Sent whether or not the copy worked, so the model's list of tracks follows the folder as it
    // now stands.
    callModel("refreshAvailableTracks");
}

void LogsDataPresenter::switchCircuitOrDragMode(LogsDataModel::CircuitOrDragMode circuitOrDragMode)
{
    // The mode in force changes when the model reports it.
    callModel("switchCircuitOrDragMode",
              Q_ARG(LogsDataModel::CircuitOrDragMode, circuitOrDragMode));
}

// The three drag calls differ only in the slot they name. The lap is the one in the selected
// section at this moment; if that section shows none, a default-constructed identifier is sent.
void LogsDataPresenter::sendDragRaceCall(const char *slot)
{
    callModel(slot, Q_ARG(LapIdentifier, lapOfSelectedSection()));
}

void LogsDataPresenter::generateDragRaceEventsAtCursor()
{
    sendDragRaceCall("generateDragRaceEventsAtCursor");
}

void LogsDataPresenter::generateDragRaceEventsFromTriggerChannel()
{
    sendDragRaceCall("generateDragRaceEventsFromTriggerChannel");
}

void LogsDataPresenter::clearDragRaceEventsFromSelectedSection()
{
    sendDragRaceCall("clearDragRaceEventsFromSelectedSection");
}

void registerLogsDataPresenter()
{
    // Scripts can name the type and its enumerations but cannot create one, because an instance
    // needs the settings and the model passed in from C++.
    qmlRegisterUncreatableType<LogsDataPresenter>("Torvak", 1, 0, "LogsDataPresenter", QString());
}

// ---- Channel lists and the log-file browser ----

void LogsDataPresenter::createChildModels()
{
    // One adapter serves both list models, so they read the same data and hear of changes through
    // the same relays.
    auto *channelData = new PresenterChannelData(this);
    set_channelValueListModel(new ChannelValueListModel(this, channelData));
    auto *channelList = new ChannelListModelOLD(this, channelData);
    // Both proxies stand on the same list model and differ only in the flag, so channels and
    // events are two views of one set of rows.
    set_channelListModel(new ChannelListProxy(channelList, false, this));
    set_eventListModel(new ChannelListProxy(channelList, true, this));
    m_fileBrowser = new FileSystemModel(this);
    m_sortedFileBrowser = new FileSystemModelFilter(this);
    m_sortedFileBrowser->setSourceModel(m_fileBrowser);
}

void LogsDataPresenter::connectFileBrowser()
{
    connect(this, &LogsDataPresenter::rootUrlChanged, this, [this](const QUrl &rootUrl) {
        // Only a local folder can root the browser. Anything else (an empty or remote URL, or
        // a folder that is not there, which the browser would not enter) leaves the browser
        // where it was and the saved log folder as the user chose it, so that the folder named
        // is always the folder listed.
        if (!rootUrl.isLocalFile())
            return;
        const QString path = QDir::cleanPath(rootUrl.toLocalFile());
        if (QFileInfo(path).isDir())
            applyRootFolder(path);
    });
    // Connected before the first applyRootFolder below, so the starting folder sets the index too.
    // The views show the sorting proxy, so the browser's index has to be mapped to it; an index of
    // the source model means nothing to the proxy.
    connect(m_fileBrowser, &QFileSystemModel::rootPathChanged, this, [this](const QString &path) {
        set_fileSystemRootIndex(m_sortedFileBrowser->mapFromSource(m_fileBrowser->index(path, 0)));
    });
    connect(m_fileBrowser, &QFileSystemModel::directoryLoaded, this,
            &LogsDataPresenter::sortFileBrowser);
    set_fileSystemModel(m_sortedFileBrowser);
    if (!m_settingsPresenter)
        return;
    // The saved folder may not be there (the default one before anything made it, or a drive
    // since removed). The browser cannot be rooted in a folder that is not there and would name
    // it over a list of the file system's top. It opens in the nearest folder above that is
    // there instead, and the saved folder stays the user's choice for the next start.
    const QString saved = m_settingsPresenter->rootPath();
    QString path = saved;
    // If only "/data" is there, "/data/logs/today" goes to "/data/logs" and then to "/data". The
    // loop ends at a folder that is its own parent, such as the root, where it could climb no
    // further.
    while (!path.isEmpty() && !QFileInfo(path).isDir()) {
        const QString above = QFileInfo(QDir::cleanPath(path)).path();
        if (above == path)
            break;
        path = above;
    }
    applyRootFolder(path, path == saved);
}

void LogsDataPresenter::connectChannelLists()
{
    // The model sends these four lists as ids, and the handlers below store them as raw numbers,
    // the form that the properties and the channel adapter use.
    connectModel(SIGNAL(allIdsChanged(QList<TorvakId>)), SLOT(onAllIdsChanged(QList<TorvakId>)));
    connectModel(SIGNAL(channelsWithAvailableDataInSelectedLogChanged(QList<TorvakId>)),
                 SLOT(onChannelsWithAvailableDataInSelectedLogChanged(QList<TorvakId>)));
    connectModel(SIGNAL(channelsWithAvailableDataInAtLeastOneLogChanged(QList<TorvakId>)),
                 SLOT(onChannelsWithAvailableDataInAtLeastOneLogChanged(QList<TorvakId>)));
    connectModel(SIGNAL(userIdsChanged(QList<TorvakId>)), SLOT(onUserIdsChanged(QList<TorvakId>)));
}

void LogsDataPresenter::onAllIdsChanged(const QList<TorvakId> &ids)
{
    set_allIds(rawIds(ids));
}

void LogsDataPresenter::onChannelsWithAvailableDataInSelectedLogChanged(const QList<TorvakId> &ids)
{
    set_channelsWithAvailableDataInSelectedLog(rawIds(ids));
}

void LogsDataPresenter::onChannelsWithAvailableDataInAtLeastOneLogChanged(
    const QList<TorvakId> &ids)
{
    set_channelsWithAvailableDataInAtLeastOneLog(rawIds(ids));
}

void LogsDataPresenter::onUserIdsChanged(const QList<TorvakId> &ids)
{
    set_userIds(rawIds(ids));
}

// Files that are not logs are hidden, not greyed out. Log names match in any case: a log
// copied from a device or another system may be named X.QLO. The folder is stored in the
// settings, unless `remember` is false, so that the next start opens the browser there.
void LogsDataPresenter::applyRootFolder(const QString &path, bool remember)
{
    // The filters are set before the root path, so the folder is listed with them from the start
    // and other files do not appear for a moment.
    m_fileBrowser->setFilter(m_fileBrowser->filter() & ~QDir::CaseSensitive);
    m_fileBrowser->setNameFilterDisables(false);
    m_fileBrowser->setNameFilters({QStringLiteral("*.qlo"), QStringLiteral("*.qlf")});
    m_fileBrowser->setRootPath(path);
    if (remember && m_settingsPresenter)
        m_settingsPresenter->set_rootPath(path);
    set_rootPath(path);
}

// The proxy does not sort by itself: a folder that has just been read is put in the order the
// user chose, read from the settings at that moment.
void LogsDataPresenter::sortFileBrowser()
{
    // The sort order lives in the settings, so without them the rows stay in the order the browser
    // gives.
    if (!m_settingsPresenter)
        return;
    m_sortedFileBrowser->sort(m_settingsPresenter->fileSortColumn(),
                              m_settingsPresenter->fileSortAscending() ? Qt::AscendingOrder
                                                                       : Qt::DescendingOrder);
}
