/*
 * Lets the open-logs model drive a LogLapAggregator through the abstract LapAggregator, so that a
 * factory can hand out another implementation in its place. The adapter holds no state but the
 * pointer to the wrapped object: calls and reads go down to it, its signals come back up, and
 * nothing is cached or converted in between. Settings are used during construction; later changes
 * travel through the forwarded calls. Since the relays are wired in the constructor, a caller has
 * to connect to the new object before openFile() to hear what the opening reports.
 */
#include "openlogs/lapaggregator.h"

namespace {

// A LogLapAggregator behind the interface: calls go straight through, and its signals are
// relayed as the interface's own, directly, so that they still arrive inside the call that
// caused them.
class LogLapAggregatorAdapter final : public LapAggregator
{
public:
    // The wrapped object takes `this` as its QObject parent, which works in the initialiser list
    // because the LapAggregator base is built first. The settings are not kept, and the channel
    // manager and evaluator pointers are passed on without being owned here. An unset startX or
    // endX goes through as NaN.
    LogLapAggregatorAdapter(QObject *parent, const Settings &s)
        : LapAggregator(parent),
          a(new LogLapAggregator(this, s.path, s.channelManager, s.mathChannels, s.xAxisMode,
                                 s.speedChannelId, s.dragEventTriggerChannelId, s.startX, s.endX))
    {
        using L = LogLapAggregator;
        using I = LapAggregator;
        // Signal-to-signal connections need no slot in between. A signal added to the interface
        // needs its own connect here: a forgotten override fails to compile, but a forgotten relay
        // just stays silent.
        connect(a, &L::fileOpenFractionChanged, this, &I::fileOpenFractionChanged);
        connect(a, &L::aggsFractionChanged, this, &I::aggsFractionChanged);
        connect(a, &L::eventPointsChanged, this, &I::eventPointsChanged);
        // Failure and warning carry the same argument type, so crossing the two relays would still
        // compile.
        connect(a, &L::fileOpenFailed, this, &I::fileOpenFailed);
        connect(a, &L::fileOpenWarning, this, &I::fileOpenWarning);
        connect(a, &L::logFileSummaryChanged, this, &I::logFileSummaryChanged);
        connect(a, &L::lapsBarsChanged, this, &I::lapsBarsChanged);
        connect(a, &L::previewsUpdated, this, &I::previewsUpdated);
        connect(a, &L::cursorMeasurementsUpdate, this, &I::cursorMeasurementsUpdate);
        connect(a, &L::coordinateSystemChanged, this, &I::coordinateSystemChanged);
        connect(a, &L::carPathCoordinatesChanged, this, &I::carPathCoordinatesChanged);
        connect(a, &L::carPathTemporalCoordinateSystemChanged, this,
                &I::carPathTemporalCoordinateSystemChanged);
        connect(a, &L::logLoaded, this, &I::logLoaded);
        connect(a, &L::lapRemoved, this, &I::lapRemoved);
        connect(a, &L::trackMapInformationChanged, this, &I::trackMapInformationChanged);
        connect(a, &L::trackMapSelectionShortlistRevised, this,
                &I::trackMapSelectionShortlistRevised);
        connect(a, &L::sectorGroupsChanged, this, &I::sectorGroupsChanged);
        // These two stay apart although both carry a milestone list: the first follows the
        // reference lap, the second the whole log.
        connect(a, &L::raceMilestonesChanged, this, &I::raceMilestonesChanged);
        connect(a, &L::fileRaceMilestonesChanged, this, &I::fileRaceMilestonesChanged);
        connect(a, &L::referenceDistanceToTimeChanged, this, &I::referenceDistanceToTimeChanged);
        connect(a, &L::busyChanged, this, &I::busyChanged);
        connect(a, &L::noDistanceDataChanged, this, &I::noDistanceDataChanged);
        // This has to come before openFile(), since the open builds these channels' pyramids along
        // with its own work. It also comes after the connects, so whatever it emitted would
        // already be relayed.
        a->setAggsToPrepare(s.normalFidelityIds);
    }

    // The aggregator goes first, while the relay it reports to is whole.
    ~LogLapAggregatorAdapter() override { delete a; }

    // Failure shows up through fileOpenFailed, not through a return value.
    void openFile() override { a->openFile(); }
    LogFileSummary logFileSummary() const override { return a->logFileSummary(); }
    bool busy() const override { return a->busy(); }
    bool noDistanceData() const override { return a->noDistanceData(); }
    // The names differ here: primaryMilestones() supplies the whole log's list, the counterpart of
    // fileRaceMilestonesChanged and not of raceMilestonesChanged.
    RaceMilestoneList raceMilestones() const override { return a->primaryMilestones(); }

    bool set_normalFidelityIds(const QList<TorvakId> &ids) override
    {
        return a->set_normalFidelityIds(ids);
    }
    bool set_fullFidelityIds(const QList<TorvakId> &ids) override
    {
        return a->set_fullFidelityIds(ids);
    }
    // The set_, initialise and switch calls for the X axis mode are separate entry points of the
    // aggregator, and each is forwarded to its namesake; don't fold them into one.
    bool set_xAxisMode(SettingsPresenter::XAxisMode mode) override
    {
        return a->set_xAxisMode(mode);
    }
    bool set_dragEventTriggerChannelId(TorvakId::Raw id) override
    {
        return a->set_dragEventTriggerChannelId(id);
    }
    bool set_linePlotBarsQuantity(int quantity) override
    {
        return a->set_linePlotBarsQuantity(quantity);
    }
    bool set_speedChannelId(TorvakId::Raw id) override { return a->set_speedChannelId(id); }

    void selectDataInterval(LogXValue startX, LogXValue endX, uint barQty) override
    {
        a->selectDataInterval(startX, endX, barQty);
    }
    void setNewCursorPosition(int cursorIndex, LogXValue position) override
    {
        a->setNewCursorPosition(cursorIndex, position);
    }
    void swapCursorWithPrimary(int cursorIndex) override { a->swapCursorWithPrimary(cursorIndex); }
    void initialiseXAxisMode(int mode) override { a->initialiseXAxisMode(mode); }
    void switchXAxisMode(SettingsPresenter::XAxisMode mode) override { a->switchXAxisMode(mode); }
    void switchSpeedChannel(TorvakId::Raw id) override { a->switchSpeedChannel(id); }
    void switchDragEventTriggerChannel(TorvakId::Raw id) override
    {
        a->switchDragEventTriggerChannel(id);
    }
    void pickFinalTrackMapFromTrackMapShortList(int index) override
    {
        a->pickFinalTrackMapFromTrackMapShortList(index);
    }
    void channelsRefreshedFromFile() override { a->channelsRefreshedFromFile(); }
    void informMathChannelsRequireRecomputation() override
    {
        a->informMathChannelsRequireRecomputation();
    }
    void refreshAvailableTracks() override { a->refreshAvailableTracks(); }
    void updateReferenceDistanceToTime(const QList<DistanceTimePair> &table,
                                       const QList<int> &resetIndicies) override
    {
        a->updateReferenceDistanceToTime(table, resetIndicies);
    }
    void updateLapConfiguration(const LapOffsetList &laps, int referenceLapIndex,
                                const LapIDToInt &markers) override
    {
        a->updateLapConfiguration(laps, referenceLapIndex, markers);
    }
    void generateDragRaceEventsAtCursor(const LapIdentifier &lapId) override
    {
        a->generateDragRaceEventsAtCursor(lapId);
    }
    // Unlike the variant at the cursor, this one hands an X value back to the caller.
    LogXValue generateDragRaceEventsFromTriggerChannel(const LapIdentifier &lapId) override
    {
        return a->generateDragRaceEventsFromTriggerChannel(lapId);
    }
    void clearDragRaceEventsFromSelectedSection(const LapIdentifier &lapId) override
    {
        a->clearDragRaceEventsFromSelectedSection(lapId);
    }

    QSet<LapIdentifier> lapIdentifiers() const override { return a->lapIdentifiers(); }
    QList<TorvakId> channelsWithLogMessages(const LapIdentifier &lapId) const override
    {
        return a->channelsWithLogMessages(lapId);
    }
    Bars channelValuesInRange(TorvakId channel, double from, double to) const override
    {
        return a->channelValuesInRange(channel, from, to);
    }
    LogLapAggregator::ChannelSamples channelSamples(TorvakId channel) const override
    {
        return a->channelSamples(channel);
    }
    // The interface's minimum and maximum are the aggregator's laps boundaries. With no bounded
    // lap they are NaN, which compares false with everything, so callers have to test with qIsNaN.
    double minimumLeftXBoundary() const override { return a->lapsLeftXBoundary(); }
    double maximumRightXBoundary() const override { return a->lapsRightXBoundary(); }
    double leftTimeBoundary() const override { return a->leftTimeBoundary(); }
    double rightTimeBoundary() const override { return a->rightTimeBoundary(); }

private:
    // Set once in the constructor and owned by this object. The const methods can call anything on
    // it, because their constness covers the pointer and not the aggregator behind it.
    LogLapAggregator *a;
};

} // namespace

// The signature matches LapAggregatorFactory, so the function can be used as the factory directly.
// A non-null parent deletes the result with itself; with a null parent the caller has to.
LapAggregator *makeLogLapAggregator(QObject *parent, const LapAggregator::Settings &settings)
{
    return new LogLapAggregatorAdapter(parent, settings);
}
