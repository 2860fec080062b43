#include "laps/aggregator/loglapaggregator.h"
#include "laps/racemilestones.h"
#include "laps/sectorgroup.h"
#include "logdata/fullfidelitybarsloader.h"
#include "logdata/logdatamodel.h"
#include "logdata/logdatatypes.h"
#include "logfile/logfile.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"
#include "support/modelworker.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

QList<int> keys(const LogLapAggregator *aggregator)
{
    return aggregator->models().keys();
}

} // namespace

// The lap aggregator of one generated session, with its data models on a model worker thread:
// the test thread drives it by blocking calls, as the open-logs model's thread would, and
// watches its signals.
class TestLogLapAggregator : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    SessionSummary m_session;
    ModelWorker m_worker;
    LVChannelManager *m_channels = nullptr;
    LogLapAggregator *m_aggregator = nullptr;

    void onWorker(const std::function<void()> &work) { m_worker.call(work); }

    LogLapAggregator *makeAggregator(const QString &path,
                                     SettingsPresenter::XAxisMode mode = SettingsPresenter::Time,
                                     TorvakId::Raw speedChannel = SessionChannels::DriveSpeed)
    {
        LogLapAggregator *aggregator = nullptr;
        onWorker([&] {
            aggregator = new LogLapAggregator(nullptr, path, m_channels, nullptr, mode,
                                              speedChannel, 0, qQNaN(), qQNaN());
            aggregator->set_normalFidelityIds(
                {SessionChannels::EngineSpeed, SessionChannels::DriveSpeed});
            aggregator->set_fullFidelityIds({SessionChannels::DriveSpeed});
        });
        return aggregator;
    }

    void open()
    {
        onWorker([this] { m_aggregator->openFile(); });
    }

    void configure(const LapOffsetList &laps, int reference, const LapIDToInt &markers = {})
    {
        onWorker([&] { m_aggregator->updateLapConfiguration(laps, reference, markers); });
    }

    LapIdentifier lap(int index) const { return {m_path, index}; }
    LogDataModel *model(int key) const { return m_aggregator->models().value(key); }

    // The driven time of a lap of the summary (0 is the out-lap), in µs.
    double drivenLapTime(int lapIndex) const
    {
        return m_session.lapTimesSeconds.at(lapIndex - 1) * 1e6;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerLogDataMetaTypes();
        registerLapsMetaTypes();
        registerTrackMetaTypes();
        registerLapAggregatorMetaTypes();
        SessionOptions options;
        options.durationSeconds = 900;
        options.baseRateHz = 20;
        m_path = m_dir.filePath(QStringLiteral("session.qlo"));
        QVERIFY(writeSessionLog(m_path, options, &m_session));
        QVERIFY2(m_session.laps >= 3, qPrintable(QString::number(m_session.laps)));
        m_worker.start();
    }

    void cleanupTestCase() { m_worker.stop(); }

    void init()
    {
        onWorker([this] { m_channels = new LVChannelManager; });
        m_aggregator = makeAggregator(m_path);
    }

    void cleanup()
    {
        onWorker([this] {
            delete m_aggregator;
            delete m_channels;
        });
    }

    // Opened with no lap overlaid: the base model has the whole file, but with no reference
    // lap there is no coordinate system, and no milestones or track are announced.
    void openWithoutLap()
    {
        QSignalSpy coordinates(m_aggregator, &LogLapAggregator::coordinateSystemChanged);
        QSignalSpy loaded(m_aggregator, &LogLapAggregator::logLoaded);
        QSignalSpy summaries(m_aggregator, &LogLapAggregator::logFileSummaryChanged);
        QSignalSpy fractions(m_aggregator, &LogLapAggregator::fileOpenFractionChanged);
        const QList<QSignalSpy *> silent = {
            new QSignalSpy(m_aggregator, &LogLapAggregator::raceMilestonesChanged),
            new QSignalSpy(m_aggregator, &LogLapAggregator::sectorGroupsChanged),
            new QSignalSpy(m_aggregator, &LogLapAggregator::trackMapInformationChanged),
            new QSignalSpy(m_aggregator, &LogLapAggregator::trackMapSelectionShortlistRevised),
            new QSignalSpy(m_aggregator, &LogLapAggregator::barsUpdated),
            new QSignalSpy(m_aggregator, &LogLapAggregator::lapsBarsChanged),
            new QSignalSpy(m_aggregator, &LogLapAggregator::loadingProgressChanged),
            new QSignalSpy(m_aggregator, &LogLapAggregator::busyChanged)};
        open();

        QCOMPARE(coordinates.size(), 1);
        const QList<QVariant> c = coordinates.constFirst();
        for (int i : {0, 1, 2, 3, 5, 8})
            QVERIFY2(std::isnan(c.at(i).toDouble()), qPrintable(QString::number(i)));
        QVERIFY(c.at(4).value<QList<LogXValue>>().isEmpty());
        QVERIFY(c.at(6).toString().isEmpty());
        QCOMPARE(c.at(7).value<SettingsPresenter::XAxisMode>(), SettingsPresenter::Time);
        for (QSignalSpy *spy : silent)
            QCOMPARE(spy->size(), 0);
        qDeleteAll(silent);

        // The whole file, in log time.
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.constFirst().at(0).toDouble(), m_session.firstTimeUs);
        QCOMPARE(loaded.constFirst().at(2).toDouble(), m_session.firstTimeUs);
        const double last = double(model(-1)->logFile()->lastRecordTimestamp());
        QCOMPARE(loaded.constFirst().at(1).toDouble(), last);
        QCOMPARE(loaded.constFirst().at(3).toDouble(), last);
        QVERIFY(!fractions.isEmpty());
        // Out-lap, the flying laps, in-lap.
        QVERIFY(!summaries.isEmpty());
        QCOMPARE(m_aggregator->logFileSummary().laps.size(), m_session.lapTimesSeconds.size() + 2);
        QCOMPARE(m_aggregator->primaryMilestones(), model(-1)->raceMilestones());
        QCOMPARE(keys(m_aggregator), QList<int>{-1});
        QVERIFY(m_aggregator->lapIdentifiers().isEmpty());
        QCOMPARE(m_aggregator->loadingProgress(), 0.0f);
        QVERIFY(!m_aggregator->busy());
        QVERIFY(!m_aggregator->noDistanceData());
        // No lap entry: no extent of the laps, rather than an infinite one.
        QVERIFY(std::isnan(m_aggregator->lapsLeftXBoundary()));
        QVERIFY(std::isnan(m_aggregator->lapsRightXBoundary()));
        QCOMPARE(m_aggregator->leftTimeBoundary(), m_session.firstTimeUs);
    }

    // A file that does not open: the base model's message reaches the owner, and the extent
    // the aggregator announces is NaN, not plus or minus the largest double.
    void failedOpen()
    {
        const QString path = m_dir.filePath(QStringLiteral("broken.qlo"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a log at all");
        file.close();
        LogLapAggregator *broken = makeAggregator(path);
        QSignalSpy failed(broken, &LogLapAggregator::fileOpenFailed);
        QSignalSpy loaded(broken, &LogLapAggregator::logLoaded);
        onWorker([broken] { broken->openFile(); });
        QCOMPARE(failed.size(), 1);
        QVERIFY(failed.constFirst().at(0).toString().contains(QStringLiteral("broken.qlo")));
        QCOMPARE(loaded.size(), 1);
        for (const QVariant &v : loaded.constFirst())
            QVERIFY(std::isnan(v.toDouble()));
        QCOMPARE(keys(broken), QList<int>{-1});
        onWorker([broken] { delete broken; });
    }

    // The first lap takes over the base model, whose file stays open; a second lap gets a
    // model of its own that shares the opened log. Removing a lap while no base entry exists
    // turns its model back into the base; removing the last lap then closes and deletes its
    // model. Each removal is announced.
    void adoptAddAndRemove()
    {
        open();
        LogDataModel *base = model(-1);
        const SharedLogFile log = base->logFile();
        QVERIFY(log);
        QSignalSpy baseLogs(base, &LogDataModel::logFileChanged);
        QSignalSpy removed(m_aggregator, &LogLapAggregator::lapRemoved);
        QSignalSpy lapsBars(m_aggregator, &LogLapAggregator::lapsBarsChanged);

        configure({{1, 0.0}}, 1);
        QCOMPARE(keys(m_aggregator), QList<int>{1});
        QCOMPARE(model(1), base);
        QCOMPARE(m_aggregator->primaryModel(), base);
        QCOMPARE(baseLogs.size(), 0);
        QCOMPARE(base->logFile(), log);
        QCOMPARE(base->selectedLapIndex(), 1);

        lapsBars.clear();
        configure({{1, 0.0}, {2, 0.0}}, 1);
        QCOMPARE(keys(m_aggregator), (QList<int>{1, 2}));
        LogDataModel *second = model(2);
        QVERIFY(second != base);
        // The same conversion and mapping: the file was not opened a second time.
        QVERIFY(second->logFile());
        QCOMPARE(second->logFile().get(), log.get());
        QCOMPARE(second->openPathAndFileName(), m_path);
        // Its own consumers, fed by its own sweep of the shared log, hold what the base's did.
        QCOMPARE(second->timeToDistanceConverter().table(),
                 base->timeToDistanceConverter().table());
        QCOMPARE(second->eventLoader().events().size(), base->eventLoader().events().size());
        QCOMPARE(second->fullFidelityBarsLoader()->fullFidelityData(),
                 base->fullFidelityBarsLoader()->fullFidelityData());
        QCOMPARE(second->carPathSpatialCoordinates(), base->carPathSpatialCoordinates());
        QCOMPARE(second->raceMilestones().size(), base->raceMilestones().size());
        QCOMPARE(second->selectedLapIndex(), 2);
        QCOMPARE(m_aggregator->lapIdentifiers(), (QSet<LapIdentifier>{lap(1), lap(2)}));
        bool secondBars = false;
        for (const QList<QVariant> &args : std::as_const(lapsBars))
            secondBars = secondBars || args.at(0).value<LapIdentifier>() == lap(2);
        QVERIFY(secondBars);
        QCOMPARE(removed.size(), 0);

        QSignalSpy closes(second, &LogDataModel::closeLogFile);
        const QPointer<LogDataModel> secondAlive(second);
        configure({{2, 0.0}}, 2);
        QCOMPARE(keys(m_aggregator), (QList<int>{-1, 2}));
        QCOMPARE(model(-1), base);
        QCOMPARE(m_aggregator->primaryModel(), base);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.constLast().at(0).value<LapIdentifier>(), lap(1));
        QCOMPARE(closes.size(), 0);

        configure({}, -1);
        QCOMPARE(closes.size(), 1);
        QVERIFY(!secondAlive);
        QCOMPARE(keys(m_aggregator), QList<int>{-1});
        QCOMPARE(m_aggregator->primaryModel(), base);
        QCOMPARE(removed.size(), 2);
        QCOMPARE(removed.constLast().at(0).value<LapIdentifier>(), lap(2));
        // The base keeps its file for the next lap.
        QCOMPARE(base->logFile(), log);
        QVERIFY(m_aggregator->lapIdentifiers().isEmpty());
    }

    // A new reference lap puts the data interval on that lap: from 0 to its length. The same
    // reference again leaves the interval where the user put it, and no reference stops the
    // milestones.
    void referenceInterval()
    {
        open();
        QSignalSpy coordinates(m_aggregator, &LogLapAggregator::coordinateSystemChanged);
        QSignalSpy milestones(m_aggregator, &LogLapAggregator::raceMilestonesChanged);
        QSignalSpy tracks(m_aggregator, &LogLapAggregator::trackMapInformationChanged);
        QSignalSpy shortLists(m_aggregator, &LogLapAggregator::trackMapSelectionShortlistRevised);
        configure({{2, 0.0}}, 2);
        // The reference lap's track and the tracks it was chosen from.
        QCOMPARE(tracks.size(), 1);
        QCOMPARE(tracks.constFirst().at(0).value<TrackMapInformation>(),
                 model(2)->trackMapInformation());
        QCOMPARE(shortLists.size(), 1);
        QCOMPARE(shortLists.constFirst().at(0).value<TrackFileSummaryList>(),
                 model(2)->trackMapShortList());
        QCOMPARE(shortLists.constFirst().at(1).toInt(), model(2)->trackMapShortListIndex());
        const auto [end, start] = m_aggregator->lapRange(2);
        QVERIFY2(
            std::abs(end - start - drivenLapTime(2)) <= 1000,
            qPrintable(QStringLiteral("%1 against %2").arg(end - start).arg(drivenLapTime(2))));
        QCOMPARE(m_aggregator->startX(), 0.0);
        QCOMPARE(m_aggregator->endX(), end - start);
        QVERIFY(!coordinates.isEmpty());
        QCOMPARE(coordinates.constLast().at(2).toDouble(), 0.0);
        QCOMPARE(coordinates.constLast().at(3).toDouble(), end - start);
        QCOMPARE(coordinates.constLast().at(6).toString(), QStringLiteral("Time (s)"));
        QVERIFY(!milestones.isEmpty());
        QVERIFY(!milestones.constLast().at(0).value<RaceMilestoneList>().isEmpty());
        // A lap outside the summary has no range.
        QVERIFY(std::isnan(m_aggregator->lapRange(99).first));
        QVERIFY(std::isnan(m_aggregator->lapRange(-1).second));

        onWorker([this] { m_aggregator->selectDataInterval(1e6, 5e6, 1000); });
        configure({{2, 3.0}}, 2);
        QCOMPARE(m_aggregator->startX(), 1e6);
        QCOMPARE(m_aggregator->endX(), 5e6);
        QCOMPARE(model(2)->selectedLapStartX(), 3.0);
        QCOMPARE(m_aggregator->logFileSummary().laps.at(2).offsetX, 3.0);

        milestones.clear();
        coordinates.clear();
        configure({{2, 3.0}}, -1);
        QCOMPARE(m_aggregator->referenceLapIndex(), -1);
        QCOMPARE(milestones.size(), 0);
        QVERIFY(!coordinates.isEmpty());
        QVERIFY(std::isnan(coordinates.constLast().at(2).toDouble()));
        QVERIFY(coordinates.constLast().at(6).toString().isEmpty());
    }

    // The offset limits of every lap are the data interval, in seconds or metres.
    void offsetLimits_data()
    {
        QTest::addColumn<SettingsPresenter::XAxisMode>("mode");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::newRow("time") << SettingsPresenter::Time << 2e6 << 62e6 << 2.0 << 62.0;
        QTest::newRow("distance") << SettingsPresenter::Distance << 100.0 << 900.0 << 100.0
                                  << 900.0;
    }

    void offsetLimits()
    {
        QFETCH(SettingsPresenter::XAxisMode, mode);
        QFETCH(double, from);
        QFETCH(double, to);
        onWorker([&] { m_aggregator->set_xAxisMode(mode); });
        open();
        configure({{1, 0.0}, {2, 0.0}}, 1);
        QSignalSpy summaries(m_aggregator, &LogLapAggregator::logFileSummaryChanged);
        onWorker([&] { m_aggregator->selectDataInterval(from, to, 1000); });
        QVERIFY(!summaries.isEmpty());
        const LogFileSummary summary = summaries.constLast().at(0).value<LogFileSummary>();
        QVERIFY(!summary.laps.isEmpty());
        for (const LapSummary &l : summary.laps) {
            QTEST(l.minimumOffsetX, "minimum");
            QTEST(l.maximumOffsetX, "maximum");
        }
        QCOMPARE(model(2)->visibleLeftX(), from);
        QCOMPARE(model(2)->visibleRightX(), to);
    }

    // A model without boundaries (its file closed) moves none of the merged ones.
    void mergedBoundariesSkipNaN()
    {
        open();
        configure({{1, 0.0}, {2, 0.0}}, 2);
        LogDataModel *first = model(1);
        LogDataModel *second = model(2);
        onWorker([first] { Q_EMIT first->closeLogFile(); });
        QVERIFY(std::isnan(first->leftXBoundary()));
        QCOMPARE(m_aggregator->lapsLeftXBoundary(), second->leftXBoundary());
        QCOMPARE(m_aggregator->lapsRightXBoundary(), second->rightXBoundary());

        QSignalSpy coordinates(m_aggregator, &LogLapAggregator::coordinateSystemChanged);
        QSignalSpy loaded(m_aggregator, &LogLapAggregator::logLoaded);
        onWorker([this] { m_aggregator->switchXAxisMode(SettingsPresenter::Time); });
        QCOMPARE(coordinates.size(), 1);
        QCOMPARE(coordinates.constFirst().at(0).toDouble(), second->leftXBoundary());
        QCOMPARE(coordinates.constFirst().at(1).toDouble(), second->rightXBoundary());
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.constFirst().at(0).toDouble(), second->leftXBoundary());
        QCOMPARE(loaded.constFirst().at(3).toDouble(), second->rightTimeBoundary());
    }

    // Previews are the models' own bar lists, keyed by lap; none at all is an empty map.
    void previewsShareTheirLists()
    {
        QSignalSpy previews(m_aggregator, &LogLapAggregator::previewsUpdated);
        onWorker([this] { m_aggregator->set_normalFidelityIds({SessionChannels::GpsSpeed}); });
        QCOMPARE(previews.size(), 1);
        QVERIFY(previews.constFirst().at(0).value<ChannelIDToMultipleSharedBars>().isEmpty());

        open();
        configure({{1, 0.0}, {2, 0.0}}, 1);
        previews.clear();
        onWorker([this] { m_aggregator->set_normalFidelityIds({SessionChannels::EngineSpeed}); });
        QVERIFY(!previews.isEmpty());
        const ChannelIDToMultipleSharedBars merged =
            previews.constLast().at(0).value<ChannelIDToMultipleSharedBars>();
        const QMap<int, SharedBars> engine = merged.value(TorvakId(SessionChannels::EngineSpeed));
        QCOMPARE(engine.keys(), (QList<int>{1, 2}));
        for (int key : {1, 2}) {
            const SharedBars own =
                model(key)->previewBars().value(TorvakId(SessionChannels::EngineSpeed));
            QVERIFY(own);
            QCOMPARE(engine.value(key).get(), own.get());
        }
    }

    // A channel without a value at one cursor has no number there, rather than a plausible 0.
    void cursorWithoutValueIsNaN()
    {
        open();
        configure({{1, 0.0}}, 1);
        QSignalSpy measurements(m_aggregator, &LogLapAggregator::cursorMeasurementsUpdate);
        onWorker([this] {
            m_aggregator->setNewCursorPosition(0, 10e6);
            // Long before the log starts: no log channel has a value there.
            m_aggregator->setNewCursorPosition(1, -1e12);
        });
        QCOMPARE(measurements.size(), 2);
        const QList<CursorInformation> reference =
            measurements.constLast().at(0).value<QList<CursorInformation>>();
        QCOMPARE(reference.size(), 2);
        QCOMPARE(reference.at(0).position, 10e6);
        const auto merged =
            measurements.constLast().at(1).value<ChannelIDToMultipleLapLogMultipleCursorYValues>();
        const QList<double> engine = merged.value(TorvakId(SessionChannels::EngineSpeed)).value(1);
        QCOMPARE(engine.size(), 2);
        QVERIFY(std::isfinite(engine.at(0)));
        QVERIFY(std::isnan(engine.at(1)));
        // The flags of the reference's cursors were cleared once passed on.
        QVERIFY(!model(1)->cursors().at(0).positionChanged);
    }

    // Lap identifiers of another file, or of laps without an entry, reach no model.
    void otherFilesAndMissingLaps()
    {
        open();
        const LapIdentifier elsewhere{QStringLiteral("/elsewhere/session.qlo"), 1};
        QSignalSpy table(m_aggregator, &LogLapAggregator::referenceDistanceToTimeChanged);
        configure({{1, 0.0}}, 1, {{elsewhere, 0}});
        QCOMPARE(table.size(), 0);

        double missing = 0;
        double foreign = 0;
        QList<TorvakId> own, other, absent;
        onWorker([&] {
            missing = m_aggregator->generateDragRaceEventsFromTriggerChannel(lap(5));
            foreign = m_aggregator->generateDragRaceEventsFromTriggerChannel(elsewhere);
            m_aggregator->generateDragRaceEventsAtCursor(elsewhere);
            m_aggregator->clearDragRaceEventsFromSelectedSection(lap(7));
            own = m_aggregator->channelsWithLogMessages(lap(1));
            other = m_aggregator->channelsWithLogMessages(elsewhere);
            absent = m_aggregator->channelsWithLogMessages(lap(3));
        });
        QVERIFY(std::isnan(missing));
        QVERIFY(std::isnan(foreign));
        QVERIFY(own.contains(TorvakId(SessionChannels::EngineSpeed)));
        QVERIFY(other.isEmpty());
        QVERIFY(absent.isEmpty());
    }

    // The lap marked 0 gives the reference table, announced whenever it is placed; a lap
    // marked 1 is compared with it through the first built-in variance channel.
    void markersAndTheReferenceTable()
    {
        open();
        QSignalSpy tables(m_aggregator, &LogLapAggregator::referenceDistanceToTimeChanged);
        configure({{2, 0.0}, {3, 0.0}}, 2, {{lap(2), 0}, {lap(3), 1}});
        QCOMPARE(tables.size(), 1);
        const auto table = tables.constFirst().at(0).value<QList<DistanceTimePair>>();
        QVERIFY(!table.isEmpty());
        QCOMPARE(m_aggregator->referenceDistanceToTime(), table);
        QCOMPARE(tables.constFirst().at(1).value<QList<int>>(),
                 m_aggregator->referenceVarianceResetIndicies());
        // In the reference lap's offset coordinates: its lap starts at 0.
        QCOMPARE(std::get<0>(model(2)->getOffsetTimeDistanceData()), table);
        QCOMPARE(model(2)->varianceChannelID(), TorvakId(0));
        QCOMPARE(model(3)->varianceChannelID(), LVChannelManager::getPredefinedChannelId(1));
        QCOMPARE(model(3)->referenceDistanceToTime(), table);
        QVERIFY(!model(3)->timeVariance().isEmpty());

        // Moving the reference lap announces its table again.
        configure({{2, 5.0}, {3, 0.0}}, 2, {{lap(2), 0}, {lap(3), 1}});
        QCOMPARE(tables.size(), 2);

        // A table from another file's reference reaches the compared laps only.
        const QList<DistanceTimePair> other{{0, 0}, {100, 2e6}};
        onWorker([&] { m_aggregator->updateReferenceDistanceToTime(other, {0}); });
        QCOMPARE(model(3)->referenceDistanceToTime(), other);
        QVERIFY(model(2)->referenceDistanceToTime().isEmpty());
    }

    // Another speed channel measures every lap anew: the reference table is announced again
    // and the compared lap's variance is that of the new tables, not of the old channel's.
    void speedChannelSwitchRemeasuresTheVariance()
    {
        open();
        configure({{2, 0.0}, {3, 0.0}}, 2, {{lap(2), 0}, {lap(3), 1}});
        const TorvakId channel = LVChannelManager::getPredefinedChannelId(1);
        QSignalSpy tables(m_aggregator, &LogLapAggregator::referenceDistanceToTimeChanged);
        onWorker([this] { m_aggregator->switchSpeedChannel(SessionChannels::GpsSpeed); });
        onWorker([&] {
            const auto [table, resets] = model(2)->getOffsetTimeDistanceData();
            const QList<DistanceTimePair> shown = model(3)->timeVariance();
            // What the compared lap gives when it is handed the new table afresh.
            model(3)->setVarianceInputs(channel, table, resets);
            QVERIFY(!shown.isEmpty());
            QCOMPARE(shown, model(3)->timeVariance());
            QCOMPARE(m_aggregator->referenceDistanceToTime(), table);
        });
        QCOMPARE(tables.size(), 1);
    }

    // A reference without a distance table leaves the compared lap neither ahead nor behind:
    // no variance of the earlier reference stays in its lists or at its cursor.
    void emptyReferenceTableClearsTheVariance()
    {
        open();
        configure({{2, 0.0}, {3, 0.0}}, 2, {{lap(2), 0}, {lap(3), 1}});
        const TorvakId channel = LVChannelManager::getPredefinedChannelId(1);
        onWorker([&] {
            LogDataModel *compared = model(3);
            QVERIFY(compared->normalFidelityBars().contains(channel));
            m_aggregator->updateReferenceDistanceToTime({}, {});
            QVERIFY(compared->timeVariance().isEmpty());
            QVERIFY(!compared->normalFidelityBars().contains(channel));
            QVERIFY(!compared->fullFidelityBars().contains(channel));
            QVERIFY(!compared->previewBars().contains(channel));
            compared->setNewCursorPosition(0, 50e6);
            QVERIFY(std::isnan(compared->cursors().at(0).values.value(channel, qQNaN())));
        });
    }

    // Every flying lap overlaid on the best one: at its finish line each lap is behind the best
    // lap by what the generator says it lost over the lap.
    void varianceAtTheFinishLine()
    {
        // The drive speed is a wheel speed, which slips under throttle: laps driven harder run
        // up more distance on it. The GPS speed is the car's own; logged often enough, its
        // distance puts the finish line within a few centimetres of the same place on every lap.
        SessionOptions options;
        options.durationSeconds = 900;
        options.baseRateHz = 500;
        const QString path = m_dir.filePath(QStringLiteral("fast-gps.qlo"));
        SessionSummary session;
        QVERIFY(writeSessionLog(path, options, &session));
        const QList<double> &times = session.lapTimesSeconds;
        QVERIFY2(times.size() >= 3, qPrintable(QString::number(times.size())));
        LogLapAggregator *aggregator =
            makeAggregator(path, SettingsPresenter::Time, SessionChannels::GpsSpeed);
        onWorker([aggregator] { aggregator->openFile(); });

        const int best = int(std::min_element(times.cbegin(), times.cend()) - times.cbegin()) + 1;
        LapOffsetList laps{{best, 0.0}};
        LapIDToInt markers{{LapIdentifier{path, best}, 0}};
        for (int i = 1; i <= times.size(); ++i) {
            if (i != best) {
                laps.append({i, 0.0});
                markers.insert(LapIdentifier{path, i}, 1);
            }
        }
        onWorker([&] { aggregator->updateLapConfiguration(laps, best, markers); });
        QCOMPARE(aggregator->models().size(), times.size());
        for (int i = 1; i <= times.size(); ++i) {
            if (i == best)
                continue;
            // Just before the line: on it the variance starts again for the next lap.
            const double finish = times.at(i - 1) * 1e6 - 1000;
            double variance = qQNaN();
            onWorker([&] { variance = aggregator->models().value(i)->varianceAt(finish); });
            const double expected = times.at(i - 1) - times.at(best - 1);
            QVERIFY2(std::abs(variance - expected) <= 0.005,
                     qPrintable(QStringLiteral("lap %1: %2 s, expected %3 s")
                                    .arg(i)
                                    .arg(variance)
                                    .arg(expected)));
        }
        onWorker([aggregator] { delete aggregator; });
    }

    // A handler of the aggregator's bars that selects another interval takes over the loop
    // that is under way: every model ends on the newer interval.
    void nestedIntervalTakesOver()
    {
        open();
        configure({{1, 0.0}, {2, 0.0}}, 1);
        int calls = 0;
        const QMetaObject::Connection nested = connect(
            m_aggregator, &LogLapAggregator::lapsBarsChanged, m_aggregator,
            [&] {
                if (calls++ == 0)
                    m_aggregator->selectDataInterval(3e6, 9e6, 1000);
            },
            Qt::DirectConnection);
        onWorker([this] { m_aggregator->selectDataInterval(1e6, 20e6, 1000); });
        disconnect(nested);
        QVERIFY(calls > 1);
        QCOMPARE(m_aggregator->startX(), 3e6);
        for (int key : {1, 2}) {
            QCOMPARE(model(key)->visibleLeftX(), 3e6);
            QCOMPARE(model(key)->visibleRightX(), 9e6);
        }
    }

    // Laps lined up at 0 against a reference stay lined up when the axis changes, and the view
    // keeps the reference lap's span: its driven time on the time axis, one circuit on the
    // distance axis. The out-lap starts from standstill, at 0 m.
    void axisSwitchKeepsTheLapsInLine_data()
    {
        QTest::addColumn<SettingsPresenter::XAxisMode>("from");
        QTest::addColumn<SettingsPresenter::XAxisMode>("to");
        QTest::newRow("time to distance") << SettingsPresenter::Time << SettingsPresenter::Distance;
        QTest::newRow("distance to time") << SettingsPresenter::Distance << SettingsPresenter::Time;
    }

    void axisSwitchKeepsTheLapsInLine()
    {
        QFETCH(SettingsPresenter::XAxisMode, from);
        QFETCH(SettingsPresenter::XAxisMode, to);
        onWorker([&] { m_aggregator->set_xAxisMode(from); });
        open();
        const QList<int> laps = {2, 0, 1, 3};
        configure({{2, 0.0}, {0, 0.0}, {1, 0.0}, {3, 0.0}}, 2);
        QSignalSpy coordinates(m_aggregator, &LogLapAggregator::coordinateSystemChanged);
        onWorker([&] { m_aggregator->switchXAxisMode(to); });
        QCOMPARE(model(2)->effectiveXAxisMode(), int(to));
        QVERIFY(!coordinates.isEmpty());
        const QVariantList shown = coordinates.constLast();
        const bool time = to == SettingsPresenter::Time;
        const double span = time ? drivenLapTime(2) : m_session.circuitLengthMetres;
        const double tolerance = time ? 0.05e6 : 0.02 * span;
        QVERIFY2(std::abs(shown.at(2).toDouble()) <= tolerance,
                 qPrintable(QString::number(shown.at(2).toDouble())));
        QVERIFY2(std::abs(shown.at(3).toDouble() - span) <= tolerance,
                 qPrintable(QStringLiteral("%1 against %2").arg(shown.at(3).toDouble()).arg(span)));
        // Every lap still starts at 0, as the models draw them and as the summary reports them.
        const double unitTolerance = time ? 0.05 : 0.02 * span;
        for (int l : laps) {
            QVERIFY2(std::abs(model(l)->selectedLapStartX()) <= unitTolerance,
                     qPrintable(
                         QStringLiteral("lap %1 at %2").arg(l).arg(model(l)->selectedLapStartX())));
            QVERIFY2(std::abs(m_aggregator->logFileSummary().laps.at(l).offsetX) <= unitTolerance,
                     qPrintable(QStringLiteral("lap %1 offset %2")
                                    .arg(l)
                                    .arg(m_aggregator->logFileSummary().laps.at(l).offsetX)));
            // The lap's time offset takes the lap's start to time 0.
            const double startTime = model(l)->logFileSummary().laps.at(l).startTime;
            QVERIFY2(std::abs(model(l)->timeOffsetUS() + startTime) <= 0.05e6,
                     qPrintable(QStringLiteral("lap %1 time offset %2, start %3")
                                    .arg(l)
                                    .arg(model(l)->timeOffsetUS())
                                    .arg(startTime)));
        }
    }

    // A lap of another log overlaid at an offset, on either axis: its start is drawn where the
    // user put it, and its milestones and the file's summary say so.
    void lapOfAnotherLogAtAnOffset_data()
    {
        QTest::addColumn<SettingsPresenter::XAxisMode>("mode");
        QTest::addColumn<double>("offset"); // s or m
        QTest::addColumn<double>("scale");  // X units per offset unit
        QTest::newRow("time") << SettingsPresenter::Time << 3.0 << 1e6;
        QTest::newRow("distance") << SettingsPresenter::Distance << 150.0 << 1.0;
    }
    void lapOfAnotherLogAtAnOffset()
    {
        QFETCH(SettingsPresenter::XAxisMode, mode);
        QFETCH(double, offset);
        QFETCH(double, scale);
        SessionOptions options;
        options.durationSeconds = 600;
        options.baseRateHz = 20;
        options.seed = 7;
        const QString otherPath = m_dir.filePath(QStringLiteral("other.qlo"));
        QVERIFY(writeSessionLog(otherPath, options));
        onWorker([&] { m_aggregator->set_xAxisMode(mode); });
        open();
        configure({{1, 0.0}}, 1);
        LogLapAggregator *other = makeAggregator(otherPath, mode);
        const auto release = qScopeGuard([&] { onWorker([&] { delete other; }); });
        onWorker([&] {
            other->openFile();
            other->updateLapConfiguration({{2, 0.0}, {1, offset}}, -1, {});
        });
        for (int l : {2, 1}) {
            const double want = l == 1 ? offset : 0.0;
            LogDataModel *m = other->models().value(l);
            QVERIFY(m);
            const auto start = lapStartMilestone(m->raceMilestones(), l);
            QVERIFY(start);
            QVERIFY2(std::abs(start->startX - want * scale) <= 1e-6 * scale,
                     qPrintable(QStringLiteral("lap %1 starts at %2").arg(l).arg(start->startX)));
            QVERIFY(std::abs(m->selectedLapStartX() - want) <= 1e-6);
            QCOMPARE(other->logFileSummary().laps.at(l).offsetX, want);
        }
    }

    // A handler that removes the lap whose bars it is handling: the model, still inside its
    // own signal, is deleted once that is over, not under its own feet.
    // The file's summary is the laps of the model that holds them, through every recompute
    // after the base model became a lap (drag marks, another speed channel) and after that
    // lap was taken away, and the offsets of later laps are limited by the laps found now.
    void summaryFollowsTheLaps()
    {
        const auto sameLaps = [this](LogDataModel *holder) {
            const QList<LapSummary> mine = m_aggregator->logFileSummary().laps;
            const QList<LapSummary> theirs = holder->logFileSummary().laps;
            if (mine.size() != theirs.size())
                return false;
            for (qsizetype i = 0; i < mine.size(); ++i) {
                const auto same = [](double a, double b) {
                    return a == b || (std::isnan(a) && std::isnan(b));
                };
                if (mine[i].name != theirs[i].name || !same(mine[i].time, theirs[i].time) ||
                    !same(mine[i].startDistance, theirs[i].startDistance) ||
                    mine[i].best != theirs[i].best)
                    return false;
            }
            return true;
        };
        open();
        configure({{1, 0.0}}, 1, {{lap(1), 0}});
        LogDataModel *holder = model(1);
        QVERIFY(sameLaps(holder));
        const QList<LapSummary> beaconLaps = m_aggregator->logFileSummary().laps;

        // Another speed channel: the same laps at other distances.
        onWorker([this] { m_aggregator->switchSpeedChannel(SessionChannels::GpsSpeed); });
        QVERIFY(sameLaps(holder));
        QCOMPARE(m_aggregator->logFileSummary().laps.size(), beaconLaps.size());
        QVERIFY(m_aggregator->logFileSummary().laps.at(2).startDistance !=
                beaconLaps.at(2).startDistance);

        // Drag marks at a cursor in lap 1: the laps are the marks' now.
        QSignalSpy fileMilestones(m_aggregator, &LogLapAggregator::fileRaceMilestonesChanged);
        onWorker([this] {
            m_aggregator->setNewCursorPosition(0, 5e6);
            m_aggregator->generateDragRaceEventsAtCursor(lap(1));
        });
        QVERIFY(sameLaps(holder));
        QVERIFY(m_aggregator->logFileSummary().laps.size() != beaconLaps.size());
        QVERIFY(!fileMilestones.isEmpty());
        QVERIFY(sameMilestones(fileMilestones.constLast().at(0).value<RaceMilestoneList>(),
                               holder->raceMilestones()));

        // The marks cleared: the beacon laps again, and a lap beyond the drag laps can be
        // overlaid.
        onWorker([this] { m_aggregator->clearDragRaceEventsFromSelectedSection(lap(1)); });
        QVERIFY(sameLaps(holder));
        QCOMPARE(m_aggregator->logFileSummary().laps.size(), beaconLaps.size());
        const int last = int(beaconLaps.size()) - 1;
        configure({{1, 0.0}, {last, 0.0}}, 1, {{lap(1), 0}, {lap(last), 1}});
        QCOMPARE(keys(m_aggregator), (QList<int>{1, last}));

        // The lap that held the laps goes back to being the base entry, and still holds them.
        configure({{last, 0.0}}, last, {{lap(last), 0}});
        QCOMPARE(m_aggregator->primaryModel(), model(-1));
        onWorker([this] { m_aggregator->switchSpeedChannel(SessionChannels::DriveSpeed); });
        QVERIFY(sameLaps(model(-1)));
        QCOMPARE(m_aggregator->logFileSummary().laps.at(2).startDistance,
                 beaconLaps.at(2).startDistance);
    }

    // Another speed channel makes another distance table: the log's events stay at their
    // times and take the new table's distances, and are announced again.
    void eventsFollowTheDistanceTable()
    {
        open();
        configure({{1, 0.0}}, 1, {{lap(1), 0}});
        LogDataModel *shown = model(1);
        const QList<EventPoint> before = shown->eventLoader().events();
        QVERIFY(before.size() > 2);
        QSignalSpy events(m_aggregator, &LogLapAggregator::eventPointsChanged);
        onWorker([this] { m_aggregator->switchSpeedChannel(SessionChannels::GpsSpeed); });
        QVERIFY(!events.isEmpty());
        const QList<EventPoint> after = shown->eventLoader().events();
        QCOMPARE(after.size(), before.size());
        // The lap's distance offset is the same for every event.
        const TimeToDistanceConverter &table = shown->timeToDistanceConverter();
        const double offset = after[0].distance - table.timeToDistance(after[0].rawTime);
        bool moved = false;
        for (qsizetype i = 0; i < after.size(); ++i) {
            QCOMPARE(after[i].rawTime, before[i].rawTime);
            QVERIFY(std::abs(after[i].distance - table.timeToDistance(after[i].rawTime) - offset) <
                    1e-6);
            moved = moved || std::abs(after[i].distance - before[i].distance) > 1;
        }
        QVERIFY(moved);
    }

    void lapRemovedInsideItsOwnSignal()
    {
        open();
        configure({{1, 0.0}, {2, 0.0}}, 1);
        configure({{2, 0.0}}, 2);
        QCOMPARE(keys(m_aggregator), (QList<int>{-1, 2}));
        const QPointer<LogDataModel> second(model(2));
        QSignalSpy removed(m_aggregator, &LogLapAggregator::lapRemoved);
        const QMetaObject::Connection removal = connect(
            m_aggregator, &LogLapAggregator::lapsBarsChanged, m_aggregator,
            [this](const LapIdentifier &id) {
                if (id.lapIndex == 2)
                    m_aggregator->updateLapConfiguration({}, -1, {});
            },
            Qt::DirectConnection);
        onWorker([this] { m_aggregator->selectDataInterval(2e6, 8e6, 1000); });
        disconnect(removal);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(keys(m_aggregator), QList<int>{-1});
        onWorker([] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); });
        QVERIFY(!second);
    }
};

QTEST_GUILESS_MAIN(TestLogLapAggregator)
#include "tst_loglapaggregator.moc"
