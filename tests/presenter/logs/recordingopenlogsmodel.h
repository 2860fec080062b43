/*
 * Offers the signals and slots of a log model without any log behind them. Calls arriving at the
 * slots go through record() into one list, which a test reads whole or filtered by slot name. Data
 * flows the other way only when a test emits a signal, with one exception: a request for units is
 * answered at once with a preset list, and the thread it ran in is noted.
 */
#pragma once

#include "channels/channeldatabase.h"
#include "channels/channelproperties.h"
#include "logdata/cursormeasurements.h"
#include "logdata/logfilesummary.h"
#include "openlogs/logsdatamodel.h"
#include "openlogs/openlogstypes.h"
#include "settings/settingspresenter.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QVariant>

// Stands in for the open-logs model where only the calls the logs presenter makes matter: each
// slot records its name and arguments, and the signals are those the presenter listens to.
class RecordingOpenLogsModel : public QObject
{
    Q_OBJECT

public:
    // Spelt as the model spells its mode signal, so that it is found by the same name.
    using CircuitOrDragMode = LogsDataModel::CircuitOrDragMode;

    // Arguments are kept in the order of the slot's parameters, so args.at(0) is the first one;
    // slots without parameters leave the list empty.
    struct Call
    {
        QString slot;
        QVariantList args;
    };
    // Entries are added in the thread that runs the slot and there is no lock, so a test that puts
    // this object in another thread reads the list only once that thread has finished its calls.
    QList<Call> calls;
    // Stays null until provideUnitsUpdate runs, then holds the thread of its latest run, so a test
    // can check where the request was carried out.
    QThread *unitsThread = nullptr;
    // The answer sent by provideUnitsUpdate; a test can replace it before the request to have
    // other units delivered.
    QStringList unitNames{QStringLiteral("km/h"), QStringLiteral("rpm")};

    // Matches the whole name, case included, and keeps the order of the calls. The result is a
    // copy: calls made later do not appear in it, and a name never called gives an empty list.
    QList<Call> callsTo(const QString &slot) const
    {
        QList<Call> found;
        for (const Call &call : calls) {
            if (call.slot == slot)
                found.append(call);
        }
        return found;
    }

Q_SIGNALS:
    // Apart from unitsChanged, none of the signals is emitted by this class; a test emits them to
    // play the model's part.
    void loadingProgressChanged(float);
    void loadingOrClosingChanged(bool);
    void fileSummariesChanged(const QList<LogFileSummary> &fileSummaries,
                              const LapIDToInt &selectedLapMarkers,
                              const QSet<LapIdentifier> &invisibleLaps);
    void noDistanceDataChanged(bool);
    void logOpenChanged(bool);
    void busyChanged(bool);
    void logLoaded(LogXValue leftXBoundary, LogXValue rightXBoundary, LogXValue visibleLeftX,
                   LogXValue visibleRightX, const QList<LogXValue> &cursorPositions,
                   LogXValue leftTimeBoundary, LogXValue rightTimeBoundary);
    void coordinateSystemChanged(LogXValue leftXBoundary, LogXValue rightXBoundary,
                                 LogXValue visibleLeftX, LogXValue visibleRightX,
                                 const QList<LogXValue> &cursorPositions, double xAxisScaleFactor,
                                 const QString &xAxisTitle, SettingsPresenter::XAxisMode xAxisMode,
                                 LogXValue XOffset);
    void cursorMeasurementsUpdate(
        const QList<CursorInformation> &referenceCursorsInformation,
        const ChannelIDToLapIDToMultipleCursorsLogYValues &allCursorMeasurements);
    void barsUpdated(const ChannelIDToLapIDBars &normalFidelityBars,
                     const ChannelIDToLapIDBars &fullFidelityBars, LogXValue leftXBoundary,
                     LogXValue rightXBoundary, const MonotonicDouble &leftX,
                     const MonotonicDouble &rightX, const QList<LogXValue> &cursorPositions);
    void previewsUpdated(const ChannelIDToLapIDBars &previews);
    void lapsBarsChanged(const LapIdentifier &lapId, const ChannelIDToBars &normalFidelityBars,
                         const ChannelIDToBars &fullFidelityBars, LogXValue leftXBoundary,
                         LogXValue rightXBoundary, LogXValue leftX, LogXValue rightX,
                         const QList<LogXValue> &cursorPositions);
    void enumChannelsChanged(const QSet<TorvakId> &enumChannels);
    void enumIntToTextChanged(const EnumIntToText &enumIntToText);
    void channelPropertiesChanged(const ChannelIdToProperties &);
    void unitsChanged(const QStringList &);
    void referenceLapChanged(const FileIdentifier &referenceFileID,
                             const LapIdentifier &referenceLapID);
    void circuitOrDragModeChanged(CircuitOrDragMode circuitOrDragMode);
    void trackMapInformationChanged(const TrackMapInformation &);
    void eventPointsChanged(const LapIdentifier &lapId, const QList<EventPoint> &eventPoints,
                            const QMap<TorvakId, ChannelProperties> &eventProperties);
    void
    trackMapSelectionShortlistRevised(const QList<TrackFileSummaryInformation> &trackMapShortList,
                                      int trackMapShortListIndex);
    void
    carPathCoordinatesChanged(const LapIDToCarPathTemporalCoordinates &carPathTemporalCoordinates,
                              const LapIDToCarPathSpatialCoordinates &carPathSpatialCoordinates);
    void carPathTemporalCoordinateSystemChanged(
        const LapIDToCarPathTemporalCoordinates &carPathTemporalCoordinates);
    void raceMilestonesChanged(const QList<RaceMilestoneInformation> &raceMilestones);
    void fileRaceMilestonesChanged(const FileIdentifier &fileId,
                                   const QList<RaceMilestoneInformation> &milestones);
    // Carries the same generation and requesterId parameters as computeLapMatrixBars. Nothing here
    // links the two, so a test that answers a request copies both values from the recorded call.
    void lapMatrixBarsReady(const QList<TorvakId> &channels, const QList<LapIdentifier> &lapIds,
                            const QList<QList<LapMatrixCellStats>> &stats, int generation,
                            quintptr requesterId);
    void sectorGroupsChanged(const QList<SectorGroup> &sectorGroups);
    void fileOpenFailed(const QString &message);
    void fileOpenWarning(const QString &message);
    // The channel lists of the open logs.
    void allIdsChanged(const QList<TorvakId> &);
    void channelsWithAvailableDataInSelectedLogChanged(const QList<TorvakId> &);
    void channelsWithAvailableDataInAtLeastOneLogChanged(const QList<TorvakId> &);
    void userIdsChanged(const QList<TorvakId> &);

public Q_SLOTS:
    void openFile(const QString &path) { record("openFile", {path}); }
    void closeAll() { record("closeAll", {}); }
    void selectDataInterval(LogXValue startX, LogXValue endX, uint barQty)
    {
        record("selectDataInterval", {startX, endX, barQty});
    }
    void setNewCursorPosition(int cursorIndex, LogXValue cursorPosition)
    {
        record("setNewCursorPosition", {cursorIndex, cursorPosition});
    }
    void swapCursorWithPrimary(int cursorIndex) { record("swapCursorWithPrimary", {cursorIndex}); }
    void set_linePlotBarsQuantity(int n) { record("set_linePlotBarsQuantity", {n}); }
    void set_selectedSection(int section) { record("set_selectedSection", {section}); }
    // The list is wrapped as a single value, so args has one entry however many ids are passed,
    // and an empty list is still recorded as an argument.
    void set_normalFidelityIds(const QList<TorvakId> &ids)
    {
        record("set_normalFidelityIds", {QVariant::fromValue(ids)});
    }
    void set_fullFidelityIds(const QList<TorvakId> &ids)
    {
        record("set_fullFidelityIds", {QVariant::fromValue(ids)});
    }
    // The raw id is recorded, not a TorvakId, so a test compares args.at(0) with a raw value.
    void switchCircuitSpeedChannel(TorvakId::Raw id) { record("switchCircuitSpeedChannel", {id}); }
    void switchDragSpeedChannel(TorvakId::Raw id) { record("switchDragSpeedChannel", {id}); }
    void set_dragEventTriggerChannelId(TorvakId::Raw id)
    {
        record("set_dragEventTriggerChannelId", {id});
    }
    // Stored as a plain int, so a test compares it with int(mode) and not with the enum value
    // itself.
    void set_xAxisMode(SettingsPresenter::XAxisMode mode) { record("set_xAxisMode", {int(mode)}); }
    void requestEnumChannels() { record("requestEnumChannels", {}); }
    // The call and the thread are stored before the signal goes out, so a receiver connected
    // directly already finds both in place.
    void provideUnitsUpdate()
    {
        record("provideUnitsUpdate", {});
        unitsThread = QThread::currentThread();
        // Emitted in the thread that runs the slot; with a default connection, a receiver living
        // in another thread gets the units later, through its event loop.
        Q_EMIT unitsChanged(unitNames);
    }

    void informMathChannelsRequireRecomputation()
    {
        record("informMathChannelsRequireRecomputation", {});
    }
    void pickFinalTrackMapFromTrackMapShortList(int index)
    {
        record("pickFinalTrackMapFromTrackMapShortList", {index});
    }
    // The type is written in its qualified form, unlike in circuitOrDragModeChanged. Moc keeps
    // parameter types as they are spelt, so a lookup by signature text has to use the same
    // spelling.
    void switchCircuitOrDragMode(LogsDataModel::CircuitOrDragMode mode)
    {
        record("switchCircuitOrDragMode", {int(mode)});
    }
    // This slot and the two below take only a lap and record it alike, so the slot name is what
    // tells them apart.
    void generateDragRaceEventsAtCursor(const LapIdentifier &lapId)
    {
        record("generateDragRaceEventsAtCursor", {QVariant::fromValue(lapId)});
    }
    void generateDragRaceEventsFromTriggerChannel(const LapIdentifier &lapId)
    {
        record("generateDragRaceEventsFromTriggerChannel", {QVariant::fromValue(lapId)});
    }
    void clearDragRaceEventsFromSelectedSection(const LapIdentifier &lapId)
    {
        record("clearDragRaceEventsFromSelectedSection", {QVariant::fromValue(lapId)});
    }
    void refreshAvailableTracks() { record("refreshAvailableTracks", {}); }
    // Only records the request and computes no bars, so a caller waiting for lapMatrixBarsReady
    // gets nothing until a test emits it.
    void computeLapMatrixBars(const QList<TorvakId> &channels, const QList<LapIdentifier> &lapIds,
                              int generation, quintptr requesterId)
    {
        // A test finds the channels at 0, the laps at 1, the generation at 2 and the requester at
        // 3. The width of quintptr depends on the platform, and fromValue keeps exactly that type.
        record("computeLapMatrixBars", {QVariant::fromValue(channels), QVariant::fromValue(lapIds),
                                        generation, QVariant::fromValue(requesterId)});
    }

private:
    // The single place that adds to calls; slots go through it first, so the list shows the order
    // in which they were entered.
    void record(const QString &slot, const QVariantList &args) { calls.append({slot, args}); }
};
