/*
 * Stands in for a real lap aggregator in tests of the open-logs model, with no file read and no
 * thread of its own. The test's script fixes what is answered, and the constructor builds the lap
 * summary from it. No lap is shown until updateLapConfiguration names some; that call sets the
 * shown laps and the reference, on which the later bars, boundaries and lap identifiers depend.
 * Signals are emitted from inside the calls, so state has to be up to date before each emission,
 * because a handler may call straight back.
 */
#pragma once

#include "openlogs/lapaggregator.h"

#include <QStringList>

#include <memory>

// A scripted lap aggregator: it logs every call it gets, and reports from inside the calls
// the way the real one does (synchronously, so that the model's handlers run within them).
class FakeLapAggregator : public LapAggregator
{
public:
    struct Script
    {
        int laps = 3;
        bool failOpen = false;
        // NaN stands for no trigger found, on which the model leaves the lap's offset alone.
        LogXValue triggerOffset = qQNaN();
        double leftXBoundary = 0;
        double rightXBoundary = 100e6;
        double leftTime = 0;
        double rightTime = 100e6;
        QList<TorvakId> channels;
        RaceMilestoneList milestones;
        // Reported with every coordinate system; NaN leaves the window to the model.
        LogXValue visibleLeftX = 10e6;
        LogXValue visibleRightX = 20e6;
        // Lies inside the default window of 10e6 to 20e6. Moving a lap's origin to this cursor
        // takes 12 from its offset and shifts the window to -2e6 to 8e6.
        QList<LogXValue> cursors = {12e6};
        // The full-fidelity samples held per channel, in log time, and the log's time offset.
        QMap<TorvakId, QList<SimpleResult>> samples;
        double timeOffsetUS = 0;
    };

    // The script is copied, so a later change to the test's own script does not reach this object.
    // The call log is shared between aggregators, which keeps the order of calls across logs, and
    // it must not be null.
    FakeLapAggregator(QObject *parent, const Settings &givenSettings, const Script &givenScript,
                      std::shared_ptr<QStringList> callLog)
        : LapAggregator(parent), settings(givenSettings), script(givenScript),
          calls(std::move(callLog))
    {
        summary.name = settings.path.section(QLatin1Char('/'), -1);
        summary.pathAndFilename = settings.path;
        for (int k = 0; k < script.laps; ++k) {
            LapSummary lap;
            lap.id = {settings.path, k};
            lap.name = k == 0 ? QStringLiteral("Out") : QStringLiteral("Lap %1").arg(k);
            lap.outLap = k == 0;
            // The default three laps get NaN, 91 and 92. The NaN makes a plain == between two
            // equal summaries fail, so the model has to compare times with that in mind.
            lap.time = k == 0 ? qQNaN() : 90.0 + k;
            lap.offsetUnits = QStringLiteral("s");
            summary.laps.append(lap);
        }
    }

    // Tests cut an entry at its first colon to get the call back, so the path must not contain
    // one.
    void log(const QString &call) { calls->append(settings.path + QLatin1Char(':') + call); }

    void openFile() override
    {
        log(QStringLiteral("openFile"));
        // The model maps these onto its own stages: 0.5 shows up as 0.35, halfway from 0.1 to 0.6.
        for (float f : {0.0f, 0.5f, 1.0f})
            Q_EMIT fileOpenFractionChanged(f);
        if (script.failOpen) {
            // Cleared before the signal, so a handler asking for the summary finds no laps.
            summary.laps.clear();
            Q_EMIT fileOpenFailed(QStringLiteral("Cannot read %1").arg(settings.path));
        }
    }
    LogFileSummary logFileSummary() const override { return summary; }
    bool busy() const override { return isBusy; }
    bool noDistanceData() const override { return false; }
    RaceMilestoneList raceMilestones() const override { return script.milestones; }

    bool set_normalFidelityIds(const QList<TorvakId> &ids) override
    {
        log(QStringLiteral("set_normalFidelityIds"));
        // Starts out empty and is not filled from the settings, so no bars are reported until this
        // call brings some channels.
        plotted = ids;
        reportBars();
        return true;
    }
    // Leaves no entry in the call log, so a test cannot count these calls.
    bool set_fullFidelityIds(const QList<TorvakId> &) override { return true; }
    bool set_xAxisMode(SettingsPresenter::XAxisMode mode) override
    {
        log(QStringLiteral("set_xAxisMode %1").arg(int(mode)));
        return true;
    }
    bool set_dragEventTriggerChannelId(TorvakId::Raw) override { return true; }
    bool set_linePlotBarsQuantity(int) override { return true; }
    bool set_speedChannelId(TorvakId::Raw) override { return true; }

    void selectDataInterval(LogXValue startX, LogXValue endX, uint barQty) override
    {
        log(QStringLiteral("selectDataInterval %1 %2 %3").arg(startX).arg(endX).arg(barQty));
        // Sends the summary again unchanged; a model that took this for a change would announce
        // its laps at every scroll.
        Q_EMIT logFileSummaryChanged(summary);
        reportBars(startX, endX);
    }
    // The reference lap's bars over the interval last selected: one bar per plotted channel.
    void reportBars(LogXValue startX = qQNaN(), LogXValue endX = qQNaN())
    {
        // NaN, the default, keeps the interval last selected. It is stored before the early return
        // below, so an interval chosen while there is no reference is still used later.
        if (!std::isnan(startX))
            selected = {startX, endX};
        if (reference < 0 || plotted.isEmpty())
            return;
        ChannelIDToSharedBars bars;
        for (TorvakId id : std::as_const(plotted))
            bars.insert(id, std::make_shared<const Bars>(Bars{LogBar()}));
        Q_EMIT lapsBarsChanged({settings.path, reference}, bars, {}, selected.first,
                               selected.second, selected.first, selected.second, {});
    }
    void setNewCursorPosition(int cursorIndex, LogXValue position) override
    {
        log(QStringLiteral("setNewCursorPosition %1 %2").arg(cursorIndex).arg(position));
    }
    void swapCursorWithPrimary(int cursorIndex) override
    {
        log(QStringLiteral("swapCursorWithPrimary %1").arg(cursorIndex));
    }
    void initialiseXAxisMode(int mode) override
    {
        log(QStringLiteral("initialiseXAxisMode %1").arg(mode));
    }
    void switchXAxisMode(SettingsPresenter::XAxisMode mode) override
    {
        log(QStringLiteral("switchXAxisMode %1").arg(int(mode)));
        // The coordinates go out within the switch itself, once per log, and still name the Time
        // axis whatever mode was asked for.
        reportCoordinates();
    }
    void switchSpeedChannel(TorvakId::Raw id) override
    {
        log(QStringLiteral("switchSpeedChannel %1").arg(id));
    }
    void switchDragEventTriggerChannel(TorvakId::Raw) override {}
    void pickFinalTrackMapFromTrackMapShortList(int index) override
    {
        log(QStringLiteral("pickFinalTrackMapFromTrackMapShortList %1").arg(index));
    }
    void channelsRefreshedFromFile() override {}
    void informMathChannelsRequireRecomputation() override
    {
        log(QStringLiteral("informMathChannelsRequireRecomputation"));
    }
    void refreshAvailableTracks() override { log(QStringLiteral("refreshAvailableTracks")); }
    void updateReferenceDistanceToTime(const QList<DistanceTimePair> &, const QList<int> &) override
    {
        for (float f : {0.0f, 1.0f})
            Q_EMIT aggsFractionChanged(f);
    }
    void updateLapConfiguration(const LapOffsetList &laps, int referenceLapIndex,
                                const LapIDToInt &) override
    {
        log(QStringLiteral("updateLapConfiguration"));
        QSet<int> listed;
        for (const auto &[lap, offset] : laps) {
            listed.insert(lap);
            offsets[lap] = offset;
        }
        // Set before any lapRemoved, so handlers already see the new reference.
        reference = referenceLapIndex;
        // Walks a copy because the loop removes from the set. With laps 1 and 2 shown and only 1
        // listed, lap 2 is removed and then announced.
        for (int lap : QSet<int>(shown)) {
            if (!listed.contains(lap)) {
                shown.remove(lap);
                Q_EMIT lapRemoved({settings.path, lap});
            }
        }
        shown = listed;
        reportResults();
    }
    void reportResults()
    {
        ChannelIDToMultipleSharedBars previews;
        LapIndexToCarPathTemporalCoordinates temporal;
        LapIndexToCarPathSpatialCoordinates spatial;
        for (int lap : shown) {
            // Previews are filed under channel 1 whatever is plotted, and tests look them up
            // there.
            previews[TorvakId(1)].insert(lap, std::make_shared<const Bars>(Bars{LogBar{}}));
            temporal.insert(lap, {double(lap)});
            spatial.insert(lap, {});
        }
        Q_EMIT previewsUpdated(previews);
        Q_EMIT carPathCoordinatesChanged(temporal, spatial);
        reportCoordinates();
        Q_EMIT logLoaded(script.leftXBoundary, script.rightXBoundary, script.leftTime,
                         script.rightTime);
    }
    void reportCoordinates()
    {
        Q_EMIT coordinateSystemChanged(script.leftXBoundary, script.rightXBoundary,
                                       script.visibleLeftX, script.visibleRightX, script.cursors,
                                       1e6, QStringLiteral("Time"), SettingsPresenter::Time, 0);
    }
    void generateDragRaceEventsAtCursor(const LapIdentifier &) override {}
    LogXValue generateDragRaceEventsFromTriggerChannel(const LapIdentifier &) override
    {
        return script.triggerOffset;
    }
    void clearDragRaceEventsFromSelectedSection(const LapIdentifier &) override {}

    QSet<LapIdentifier> lapIdentifiers() const override
    {
        QSet<LapIdentifier> ids;
        for (int lap : shown)
            ids.insert({settings.path, lap});
        return ids;
    }
    QList<TorvakId> channelsWithLogMessages(const LapIdentifier &) const override
    {
        return script.channels;
    }
    Bars channelValuesInRange(TorvakId channel, double from, double to) const override
    {
        // A flat line at the channel's raw id: channel 7 from 10 to 20 gives the points (10, 7)
        // and (20, 7).
        LogBar bar;
        bar.addPoint({from, double(channel.raw())});
        bar.addPoint({to, double(channel.raw())});
        return {bar};
    }
    LogLapAggregator::ChannelSamples channelSamples(TorvakId channel) const override
    {
        // The offset is handed over beside the samples, not added to them. With an offset of 100,
        // a lap from 1050 to 5000 covers log times 950 to 4900. A channel without scripted samples
        // gives an empty list.
        return {script.samples.value(channel), script.timeOffsetUS};
    }
    double minimumLeftXBoundary() const override
    {
        // Without a shown lap the log has no X range, hence NaN; the time boundaries below are
        // given regardless.
        return shown.isEmpty() ? qQNaN() : script.leftXBoundary;
    }
    double maximumRightXBoundary() const override
    {
        return shown.isEmpty() ? qQNaN() : script.rightXBoundary;
    }
    double leftTimeBoundary() const override { return script.leftTime; }
    double rightTimeBoundary() const override { return script.rightTime; }

    Settings settings;
    // Tests may alter it on a live object, and later calls follow; the lap count, though, is read
    // only in the constructor.
    Script script;
    std::shared_ptr<QStringList> calls;
    LogFileSummary summary;
    QSet<int> shown;
    // Keeps the last offset of laps that are no longer shown.
    QMap<int, double> offsets;
    int reference = -1;
    QList<TorvakId> plotted;
    std::pair<LogXValue, LogXValue> selected{0, 100};
    bool isBusy = false;
};
