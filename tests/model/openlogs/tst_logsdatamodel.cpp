#include "fakelapaggregator.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cmath>
#include <limits>
#include <memory>

namespace {

QString pathOf(const QString &name)
{
    return QStringLiteral("/logs/") + name;
}

// A lap start from `startUs` to `endUs` on the log's time axis.
RaceMilestoneInformation lapSpan(double startUs, double endUs)
{
    RaceMilestoneInformation milestone;
    milestone.type = RaceMilestoneType::lapStart;
    milestone.startTime = startUs;
    milestone.endTime = endUs;
    return milestone;
}

} // namespace

// The open-logs model over scripted aggregators, on the test thread: what it emits when logs
// open and close, how it keeps the reference lap, markers and offsets, how it merges and
// coalesces, and the faults it does not repeat.
class TestLogsDataModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<LVChannelManager> m_channels;
    std::unique_ptr<LogsDataModel> m_model;
    std::shared_ptr<QStringList> m_calls;
    QMap<QString, FakeLapAggregator::Script> m_scripts;
    QMap<QString, FakeLapAggregator *> m_fakes;

    FakeLapAggregator *fake(const QString &name) const { return m_fakes.value(pathOf(name)); }
    void open(const QString &name) { m_model->openFile(pathOf(name)); }
    LapIdentifier lap(const QString &name, int index) const { return {pathOf(name), index}; }
    QStringList callsOf(const QString &name, const QString &prefix) const
    {
        QStringList found;
        for (const QString &call : *m_calls) {
            if (call.startsWith(pathOf(name) + QLatin1Char(':') + prefix))
                found.append(call.section(QLatin1Char(':'), 1));
        }
        return found;
    }

    // The model's invariants: one reference while any log has a lap, one holder per marker,
    // rows in step with the summaries, and nothing of a log that is not open in any map.
    void checkInvariants()
    {
        const QList<LogFileSummary> summaries = m_model->fileSummaries();
        QSet<QString> open;
        int references = 0;
        int laps = 0;
        QMap<int, int> holders;
        for (const LogFileSummary &s : summaries) {
            open.insert(s.id.path);
            for (const LapSummary &l : s.laps) {
                ++laps;
                references += l.isReference ? 1 : 0;
                if (l.selectionIndex > 0)
                    ++holders[l.selectionIndex];
                if (l.isReference) {
                    QCOMPARE(m_model->referenceLapID(), l.id);
                    QCOMPARE(l.selectionIndex, 0);
                }
            }
        }
        QCOMPARE(references, laps > 0 ? 1 : 0);
        for (int count : holders)
            QCOMPARE(count, 1);
        QCOMPARE(open.size(), m_model->openFiles().size());
        for (const LapIdentifier &id : m_model->selectedLapMarkers().keys())
            QVERIFY(open.contains(id.path));
        for (const auto &channel : m_model->previews()) {
            for (const LapIdentifier &id : channel.keys())
                QVERIFY(open.contains(id.path));
        }
        for (const LapIdentifier &id : m_model->carPathTemporalCoordinates().keys())
            QVERIFY(open.contains(id.path));
        for (const LapIdentifier &id : m_model->carPathSpatialCoordinates().keys())
            QVERIFY(open.contains(id.path));
        QVERIFY(!m_model->hasPendingResults());
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerOpenLogsMetaTypes();
    }

    void init()
    {
        m_calls = std::make_shared<QStringList>();
        m_scripts.clear();
        m_fakes.clear();
        m_channels = std::make_unique<LVChannelManager>();
        m_model = std::make_unique<LogsDataModel>(nullptr, m_channels.get(), nullptr);
        m_model->setAggregatorFactory([this](QObject *parent, const LapAggregator::Settings &s) {
            auto *a = new FakeLapAggregator(parent, s, m_scripts.value(s.path), m_calls);
            m_fakes.insert(s.path, a);
            connect(a, &QObject::destroyed, this, [this, path = s.path] { m_fakes.remove(path); });
            return a;
        });
    }

    void cleanup()
    {
        m_model.reset();
        m_channels.reset();
    }

    // The entry point's four start-up calls: blocking queued calls by slot name into the model
    // on its worker thread, each complete when it returns, in the order made.
    void blockingStartUpCalls()
    {
#if defined(__SANITIZE_THREAD__)
        QSKIP("Qt's blocking queued calls hand over through its own uninstrumented code, which "
              "ThreadSanitizer cannot see; tst_openlogssessions covers the model across threads");
#endif
        m_model.reset();
        QThread worker;
        auto *model = new LogsDataModel(nullptr, m_channels.get(), nullptr);
        model->moveToThread(&worker);
        worker.start();
        const auto cleanup = qScopeGuard([&] {
            QMetaObject::invokeMethod(
                model, [model] { delete model; }, Qt::BlockingQueuedConnection);
            worker.quit();
            worker.wait();
        });
        QVERIFY(QMetaObject::invokeMethod(model, "switchCircuitSpeedChannel",
                                          Qt::BlockingQueuedConnection,
                                          Q_ARG(TorvakId::Raw, TorvakId::Raw(0x01000500))));
        QVERIFY(QMetaObject::invokeMethod(model, "switchDragSpeedChannel",
                                          Qt::BlockingQueuedConnection,
                                          Q_ARG(TorvakId::Raw, TorvakId::Raw(0x01000501))));
        QVERIFY(QMetaObject::invokeMethod(model, "switchDragEventTriggerChannel",
                                          Qt::BlockingQueuedConnection,
                                          Q_ARG(TorvakId::Raw, TorvakId::Raw(0x01000502))));
        QVERIFY(QMetaObject::invokeMethod(
            model, "switchXAxisMode", Qt::BlockingQueuedConnection,
            Q_ARG(SettingsPresenter::XAxisMode, SettingsPresenter::Distance)));
        QCOMPARE(model->circuitSpeedChannelId(), TorvakId::Raw(0x01000500));
        QCOMPARE(model->dragSpeedChannelId(), TorvakId::Raw(0x01000501));
        QCOMPARE(model->dragEventTriggerChannelId(), TorvakId::Raw(0x01000502));
        QCOMPARE(model->xAxisMode(), SettingsPresenter::Distance);
        QCOMPARE(model->thread(), &worker);
    }

    // Presenters call the slots by name and connect the signals by signature: the names and
    // argument types are part of the interface.
    void interfaceNames_data()
    {
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<bool>("isSignal");
        const char *slots[] = {
            "set_normalFidelityIds(QList<TorvakId>)",
            "set_fullFidelityIds(QList<TorvakId>)",
            "set_xAxisMode(SettingsPresenter::XAxisMode)",
            "set_dragEventTriggerChannelId(TorvakId::Raw)",
            "set_linePlotBarsQuantity(int)",
            "set_selectedSection(int)",
            "openFile(QString)",
            "closeFile(FileIdentifier)",
            "closeFile(QString)",
            "closeAll()",
            "changeLapSelection(LapIdentifier,int)",
            "changeLapReference(LapIdentifier,bool)",
            "changeLapReference(LapIdentifier)",
            "changeLapOffset(LapIdentifier,double)",
            "changeLapOffsetByDelta(LapIdentifier,double)",
            "changeLapOffsetByDeltaAndScroll(LapIdentifier,double)",
            "changeLapVisibility(LapIdentifier,bool)",
            "selectDataInterval(LogXValue,LogXValue,uint)",
            "selectDataIntervalByDelta(LogXValue,uint)",
            "selectDataIntervalThrottled()",
            "swapCursorWithPrimary(int)",
            "setNewCursorPosition(int,LogXValue)",
            "setNewCursorPositionThrottled()",
            "initialiseXAxisMode(int)",
            "switchXAxisMode(SettingsPresenter::XAxisMode)",
            "switchCircuitSpeedChannel(TorvakId::Raw)",
            "switchDragSpeedChannel(TorvakId::Raw)",
            "switchDragEventTriggerChannel(TorvakId::Raw)",
            "pickFinalTrackMapFromTrackMapShortList(int)",
            "pickFinalTrackMapFromTrackMapShortList(FileIdentifier,int)",
            "informMathChannelsRequireRecomputation()",
            "provideUnitsUpdate()",
            "generateDragRaceEventsAtCursor(LapIdentifier)",
            "generateDragRaceEventsFromTriggerChannel(LapIdentifier)",
            "clearDragRaceEventsFromSelectedSection(LapIdentifier)",
            "switchCircuitOrDragMode(LogsDataModel::CircuitOrDragMode)",
            "requestEnumChannels()",
            "computeLapMatrixBars(QList<TorvakId>,QList<LapIdentifier>,int,quintptr)",
            "refreshAvailableTracks()"};
        for (const char *slot : slots)
            QTest::newRow(slot) << QByteArray(slot) << false;
        const char *signals[] = {
            "fileSummariesChanged(QList<LogFileSummary>,LapIDToInt,QSet<LapIdentifier>)",
            "referenceLapChanged(FileIdentifier,LapIdentifier)",
            "previewsUpdated(ChannelIDToLapIDBars)",
            "cursorMeasurementsUpdate(QList<CursorInformation>,"
            "ChannelIDToLapIDToMultipleCursorsLogYValues)",
            "coordinateSystemChanged(LogXValue,LogXValue,LogXValue,LogXValue,QList<LogXValue>,"
            "double,QString,SettingsPresenter::XAxisMode,LogXValue)",
            "carPathCoordinatesChanged(LapIDToCarPathTemporalCoordinates,"
            "LapIDToCarPathSpatialCoordinates)",
            "eventPointsChanged(LapIdentifier,QList<EventPoint>,QMap<TorvakId,ChannelProperties>)",
            "lapsBarsChanged(LapIdentifier,ChannelIDToBars,ChannelIDToBars,LogXValue,LogXValue,"
            "LogXValue,LogXValue,QList<LogXValue>)",
            "enumChannelsChanged(QSet<TorvakId>)",
            "fileOpenFailed(QString)",
            "trackMapSelectionShortlistRevised(QList<TrackFileSummaryInformation>,int)",
            "fileRaceMilestonesChanged(FileIdentifier,QList<RaceMilestoneInformation>)",
            "lapMatrixBarsReady(QList<TorvakId>,QList<LapIdentifier>,"
            "QList<QList<LapMatrixCellStats>>,int,quintptr)",
            "logLoaded(LogXValue,LogXValue,LogXValue,LogXValue,QList<LogXValue>,LogXValue,"
            "LogXValue)",
            "openPathAndFilenamesChanged(QSet<QString>)",
            "loadingProgressChanged(float)",
            "loadingOrClosingChanged(bool)",
            "circuitOrDragModeChanged(CircuitOrDragMode)",
            "noDistanceDataChanged(bool)",
            "trackMapInformationChanged(TrackMapInformation)",
            "logOpenChanged(bool)",
            "busyChanged(bool)",
            "barsUpdated(ChannelIDToLapIDBars,ChannelIDToLapIDBars,LogXValue,LogXValue,"
            "MonotonicDouble,MonotonicDouble,QList<LogXValue>)",
            "allIdsChanged(QList<TorvakId>)",
            "channelsWithAvailableDataInSelectedLogChanged(QList<TorvakId>)",
            "channelsWithAvailableDataInAtLeastOneLogChanged(QList<TorvakId>)",
            "userIdsChanged(QList<TorvakId>)",
            "enumIntToTextChanged(EnumIntToText)",
            "channelPropertiesChanged(ChannelIdToProperties)",
            "unitsChanged(QStringList)",
            "carPathTemporalCoordinateSystemChanged(LapIDToCarPathTemporalCoordinates)",
            "raceMilestonesChanged(QList<RaceMilestoneInformation>)",
            "sectorGroupsChanged(QList<SectorGroup>)"};
        for (const char *signal : signals)
            QTest::newRow(signal) << QByteArray(signal) << true;
    }
    void interfaceNames()
    {
        QFETCH(QByteArray, signature);
        QFETCH(bool, isSignal);
        const QMetaObject &meta = LogsDataModel::staticMetaObject;
        const int index = meta.indexOfMethod(QMetaObject::normalizedSignature(signature));
        QVERIFY2(index >= 0, signature.constData());
        QCOMPARE(meta.method(index).methodType() == QMetaMethod::Signal, isSignal);
        for (const QByteArray &type : meta.method(index).parameterTypes())
            QVERIFY2(QMetaType::fromName(type).isValid(), type.constData());
    }

    // The plotted channels reach the new log before it opens, and the views hear of its laps,
    // that it is open and of the plots' bars once each, in that order, as they stand at the
    // end of the open, however often they changed meanwhile.
    void openTellsItsResultsOnce()
    {
        const QList<TorvakId> plotted{TorvakId(7), TorvakId(9)};
        m_model->set_normalFidelityIds(plotted);
        QStringList order;
        connect(m_model.get(), &LogsDataModel::fileSummariesChanged, this,
                [&] { order.append(QStringLiteral("summaries")); });
        connect(m_model.get(), &LogsDataModel::logOpenChanged, this,
                [&] { order.append(QStringLiteral("logOpen")); });
        connect(m_model.get(), &LogsDataModel::lapsBarsChanged, this,
                [&](const LapIdentifier &lapId, const ChannelIDToBars &bars) {
                    order.append(QStringLiteral("bars %1 %2").arg(lapId.lapIndex).arg(bars.size()));
                });
        open(QStringLiteral("a.qlo"));
        QCOMPARE(fake(QStringLiteral("a.qlo"))->settings.normalFidelityIds, plotted);
        QCOMPARE(order, (QStringList{"summaries", "logOpen", "bars 1 2"}));

        // Outside an open every change is told as it comes.
        order.clear();
        m_model->selectDataInterval(1, 2, 10);
        QTRY_VERIFY(order.contains(QStringLiteral("bars 1 2")));
    }

    // The first log: progress rises by stage to 1, the second lap entry becomes the
    // reference, and the announcements come in order, each once. A further log changes no
    // reference.
    void openOrder()
    {
        QStringList order;
        QList<float> progress;
        connect(m_model.get(), &LogsDataModel::loadingProgressChanged, this,
                [&](float p) { progress.append(p); });
        const auto note = [&](const char *name) {
            return [&order, name] {
                order.append(name);
            };
        };
        connect(m_model.get(), &LogsDataModel::loadingOrClosingChanged, this,
                [&](bool on) { order.append(on ? "busy" : "idle"); });
        connect(m_model.get(), &LogsDataModel::referenceLapChanged, this, note("reference"));
        connect(m_model.get(), &LogsDataModel::fileSummariesChanged, this, note("summaries"));
        connect(m_model.get(), &LogsDataModel::logOpenChanged, this, note("logOpen"));
        connect(m_model.get(), &LogsDataModel::openPathAndFilenamesChanged, this, note("paths"));
        connect(m_model.get(), &LogsDataModel::selectedSectionChanged, this, note("section"));
        open(QStringLiteral("a.qlo"));

        QCOMPARE(m_model->referenceLapID(), lap(QStringLiteral("a.qlo"), 1));
        QCOMPARE(m_model->referenceFileID().path, pathOf(QStringLiteral("a.qlo")));
        QCOMPARE(m_model->referenceFileID().index, -1);
        // Each once: the laps as they stand at the end, and the log no longer loading only
        // once they are told.
        QCOMPARE(order, (QStringList{"busy", "reference", "summaries", "logOpen", "paths", "idle",
                                     "section"}));
        QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
        for (float fixed : {0.02f, 0.1f, 0.6f, 0.8f, 0.9f, 1.0f})
            QVERIFY2(progress.contains(fixed), qPrintable(QString::number(fixed)));
        QCOMPARE(progress.count(0.35f), 1); // halfway through the file
        QCOMPARE(m_model->loadingProgress(), 1.0f);
        QVERIFY(!m_model->loadingOrClosing());

        // Fractions after the open change nothing.
        Q_EMIT fake(QStringLiteral("a.qlo"))->fileOpenFractionChanged(0.2f);
        QCOMPARE(m_model->loadingProgress(), 1.0f);

        order.clear();
        progress.clear();
        m_model->openFile(QStringLiteral("/logs/../logs/b.qlo"));
        QCOMPARE(m_model->referenceLapID(), lap(QStringLiteral("a.qlo"), 1));
        QVERIFY(!order.contains(QStringLiteral("reference")));
        QVERIFY(!order.contains(QStringLiteral("section")));
        QCOMPARE(progress.first(), 0.0f);
        QVERIFY(std::is_sorted(progress.cbegin() + 1, progress.cend()));
        QCOMPARE(m_model->openPathAndFilenames(),
                 (QSet<QString>{pathOf(QStringLiteral("a.qlo")), pathOf(QStringLiteral("b.qlo"))}));

        // The same file again: one log.
        order.clear();
        open(QStringLiteral("b.qlo"));
        QCOMPARE(order, (QStringList{"busy", "idle"}));
        QCOMPARE(m_model->fileSummaries().size(), 2);
        checkInvariants();
    }

    // A log that cannot be read is reported and not listed; the open still finishes, and the
    // logs already open stay as they were.
    void failedOpen()
    {
        open(QStringLiteral("a.qlo"));
        m_scripts[pathOf(QStringLiteral("bad.qlo"))].failOpen = true;
        QSignalSpy failed(m_model.get(), &LogsDataModel::fileOpenFailed);
        QSignalSpy summaries(m_model.get(), &LogsDataModel::fileSummariesChanged);
        open(QStringLiteral("bad.qlo"));
        QCOMPARE(failed.size(), 1);
        QVERIFY(failed.constFirst().at(0).toString().contains(QStringLiteral("bad.qlo")));
        QCOMPARE(summaries.size(), 0);
        QCOMPARE(m_model->fileSummaries().size(), 1);
        QCOMPARE(m_model->openFiles().size(), 1);
        QVERIFY(!fake(QStringLiteral("bad.qlo")));
        QCOMPARE(m_model->loadingProgress(), 1.0f);
        QVERIFY(!m_model->loadingOrClosing());
        QVERIFY(m_model->logOpen());
        QCOMPARE(m_model->referenceLapID(), lap(QStringLiteral("a.qlo"), 1));

        // As the only log: nothing is open afterwards.
        m_model->closeAll();
        open(QStringLiteral("bad.qlo"));
        QCOMPARE(failed.size(), 2);
        QVERIFY(!m_model->logOpen());
        QVERIFY(m_model->fileSummaries().isEmpty());
        checkInvariants();
    }

    // A log without lap entries never makes the other logs close: the first log with a lap
    // gives the reference.
    void logWithoutLaps()
    {
        m_scripts[pathOf(QStringLiteral("a.qlo"))].laps = 0;
        open(QStringLiteral("a.qlo"));
        QVERIFY(m_model->logOpen());
        QVERIFY(m_model->referenceLapID().path.isEmpty());
        open(QStringLiteral("b.qlo"));
        QCOMPARE(m_model->referenceLapID(), lap(QStringLiteral("b.qlo"), 1));
        open(QStringLiteral("c.qlo"));
        checkInvariants();

        // Closing the reference log: the next log with a lap takes over, the lapless one stays.
        m_model->closeFile(pathOf(QStringLiteral("b.qlo")));
        QCOMPARE(m_model->openFiles().size(), 2);
        QCOMPARE(m_model->referenceLapID(), lap(QStringLiteral("c.qlo"), 1));
        checkInvariants();
    }

    // Closing a log that is not the reference: rows move up, one summary emission, the
    // reference stays, and listeners drop the closed log's milestones.
    void closeBookkeeping()
    {
        for (const char *name : {"a.qlo", "b.qlo", "c.qlo"})
            open(QLatin1String(name));
        m_model->changeLapSelection(lap(QStringLiteral("b.qlo"), 2), 1);
        QSignalSpy summaries(m_model.get(), &LogsDataModel::fileSummariesChanged);
        QSignalSpy milestones(m_model.get(), &LogsDataModel::fileRaceMilestonesChanged);
        m_model->closeFile(pathOf(QStringLiteral("b.qlo")));
        QCOMPARE(summaries.size(), 1);
        const auto list = summaries.constFirst().at(0).value<QList<LogFileSummary>>();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(1).id.path, pathOf(QStringLiteral("c.qlo")));
        QCOMPARE(m_model->referenceLapID(), lap(QStringLiteral("a.qlo"), 1));
        QCOMPARE(milestones.size(), 1);
        QCOMPARE(milestones.constFirst().at(0).value<FileIdentifier>().path,
                 pathOf(QStringLiteral("b.qlo")));
        QVERIFY(milestones.constFirst().at(1).value<RaceMilestoneList>().isEmpty());
        checkInvariants();

        // Closing what is not open emits nothing.
        QSignalSpy any(m_model.get(), &LogsDataModel::loadingOrClosingChanged);
        m_model->closeFile(pathOf(QStringLiteral("b.qlo")));
        QCOMPARE(any.size(), 0);

        // closeAll: empty lists out, nothing of the closed logs kept.
        summaries.clear();
        m_model->closeAll();
        QCOMPARE(summaries.size(), 1);
        QVERIFY(summaries.constFirst().at(0).value<QList<LogFileSummary>>().isEmpty());
        QVERIFY(m_model->previews().isEmpty());
        QVERIFY(m_model->carPathTemporalCoordinates().isEmpty());
        QVERIFY(m_model->selectedLapMarkers().isEmpty());
        QVERIFY(!m_model->logOpen());
        checkInvariants();
    }

    // The reference milestones feed the lap-timing table and the milestone marks of the plots.
    // Once no log is open, nothing of the closed logs' laps may stay on display there.
    void closingEveryLogClearsTheReferenceMilestones_data()
    {
        QTest::addColumn<bool>("oneByOne");
        QTest::newRow("close all") << false;
        QTest::newRow("close the logs one by one") << true;
    }
    void closingEveryLogClearsTheReferenceMilestones()
    {
        QFETCH(bool, oneByOne);
        for (const char *name : {"a.qlo", "b.qlo"}) {
            m_scripts[pathOf(QLatin1String(name))].milestones = {lapSpan(0, 60e6),
                                                                 lapSpan(60e6, 121e6)};
            open(QLatin1String(name));
        }
        QSignalSpy milestones(m_model.get(), &LogsDataModel::raceMilestonesChanged);
        QSignalSpy groups(m_model.get(), &LogsDataModel::sectorGroupsChanged);
        if (oneByOne) {
            m_model->closeFile(pathOf(QStringLiteral("a.qlo")));
            m_model->closeFile(pathOf(QStringLiteral("b.qlo")));
        } else {
            m_model->closeAll();
        }
        QVERIFY(!m_model->logOpen());
        QVERIFY(!milestones.isEmpty());
        QVERIFY(milestones.constLast().at(0).value<RaceMilestoneList>().isEmpty());
        QVERIFY(!groups.isEmpty());
        QVERIFY(groups.constLast().at(0).value<QList<SectorGroup>>().isEmpty());
    }

    // Laps found anew (another speed channel, math channels, an axis switch) reach the
    // explorer; what the model owns stays by position, and an unchanged summary holding NaN
    // times is no change.
    void summaryRefresh()
    {
        open(QStringLiteral("a.qlo"));
        m_model->changeLapSelection(lap(QStringLiteral("a.qlo"), 2), 1);
        m_model->changeLapOffset(lap(QStringLiteral("a.qlo"), 2), 4.5);
        FakeLapAggregator *a = fake(QStringLiteral("a.qlo"));
        QSignalSpy summaries(m_model.get(), &LogsDataModel::fileSummariesChanged);
        Q_EMIT a->logFileSummaryChanged(a->summary);
        QCOMPARE(summaries.size(), 0);

        LogFileSummary changed = a->summary;
        changed.laps[2].time = 77.0;
        changed.laps[2].name = QStringLiteral("Lap X");
        changed.laps[2].offsetX = -3;
        LapSummary extra = changed.laps[1];
        changed.laps.append(extra);
        Q_EMIT a->logFileSummaryChanged(changed);
        QCOMPARE(summaries.size(), 1);
        const LogFileSummary stored = m_model->fileSummaries().constFirst();
        QCOMPARE(stored.laps.size(), 4);
        QCOMPARE(stored.laps[2].time, 77.0);
        QCOMPARE(stored.laps[2].name, QStringLiteral("Lap X"));
        QCOMPARE(stored.laps[2].offsetX, 4.5);
        QCOMPARE(stored.laps[2].selectionIndex, 1);
        QVERIFY(stored.laps[1].isReference);
        QCOMPARE(stored.laps[3].id, lap(QStringLiteral("a.qlo"), 3));
        QVERIFY(!stored.laps[3].isReference);
        QCOMPARE(stored.laps[3].selectionIndex, 0);

        // Fewer laps, the reference among those gone: a new reference once the report is over.
        changed.laps.resize(1);
        Q_EMIT a->logFileSummaryChanged(changed);
        QTRY_COMPARE(m_model->referenceLapID(), lap(QStringLiteral("a.qlo"), 0));
        checkInvariants();
    }

    // Calls queued before the laps changed name laps that are gone: nothing happens. A lap is
    // never placed at a non-finite offset.
    void staleAndNonFinite()
    {
        open(QStringLiteral("a.qlo"));
        const QList<LogFileSummary> before = m_model->fileSummaries();
        QSignalSpy summaries(m_model.get(), &LogsDataModel::fileSummariesChanged);
        QSignalSpy reference(m_model.get(), &LogsDataModel::referenceLapChanged);
        m_model->changeLapSelection(lap(QStringLiteral("a.qlo"), 99), 1);
        m_model->changeLapSelection(lap(QStringLiteral("a.qlo"), -5), 1);
        m_model->changeLapReference(lap(QStringLiteral("a.qlo"), 99), true);
        m_model->changeLapReference(lap(QStringLiteral("gone.qlo"), 0), true);
        m_model->changeLapOffset(lap(QStringLiteral("a.qlo"), 1), qQNaN());
        m_model->changeLapOffset(lap(QStringLiteral("a.qlo"), 1),
                                 std::numeric_limits<double>::infinity());
        m_model->changeLapOffsetByDelta(lap(QStringLiteral("a.qlo"), 1), qQNaN());
        m_model->changeLapOffset(lap(QStringLiteral("a.qlo"), 7), 1.0);
        // No trigger found: the lap stays where it is.
        m_model->generateDragRaceEventsFromTriggerChannel(lap(QStringLiteral("a.qlo"), 1));
        QCOMPARE(summaries.size(), 0);
        QCOMPARE(reference.size(), 0);
        QCOMPARE(m_model->fileSummaries().constFirst().laps.size(),
                 before.constFirst().laps.size());
        for (const LapSummary &l : m_model->fileSummaries().constFirst().laps)
            QCOMPARE(l.offsetX, 0.0);

        fake(QStringLiteral("a.qlo"))->script.triggerOffset = -2.5;
        m_model->generateDragRaceEventsFromTriggerChannel(lap(QStringLiteral("a.qlo"), 1));
        QCOMPARE(m_model->fileSummaries().constFirst().laps[1].offsetX, -2.5);
        QCOMPARE(fake(QStringLiteral("a.qlo"))->offsets.value(1), -2.5);
    }

    // Boundaries merge from the lowest double up, so logs that lie left of 0 keep their
    // right boundary; a NaN window in time mode becomes the reference log's time range and is
    // what the aggregators get, never NaN.
    void mergedBoundaries()
    {
        FakeLapAggregator::Script &s = m_scripts[pathOf(QStringLiteral("a.qlo"))];
        s.leftXBoundary = -50e6;
        s.rightXBoundary = -10e6;
        s.visibleLeftX = qQNaN();
        s.visibleRightX = qQNaN();
        s.leftTime = -50e6;
        s.rightTime = -10e6;
        QSignalSpy coordinates(m_model.get(), &LogsDataModel::coordinateSystemChanged);
        QSignalSpy loaded(m_model.get(), &LogsDataModel::logLoaded);
        open(QStringLiteral("a.qlo"));
        QVERIFY(!coordinates.isEmpty());
        QCOMPARE(coordinates.constLast().at(0).toDouble(), -50e6);
        QCOMPARE(coordinates.constLast().at(1).toDouble(), -10e6);
        QCOMPARE(loaded.constLast().at(1).toDouble(), -10e6);
        QCOMPARE(loaded.constLast().at(6).toDouble(), -10e6);
        QCOMPARE(m_model->leftX().value, -50e6);
        QCOMPARE(m_model->rightX().value, -10e6);
        const QStringList intervals =
            callsOf(QStringLiteral("a.qlo"), QStringLiteral("selectDataInterval"));
        QVERIFY(!intervals.isEmpty());
        for (const QString &call : intervals)
            QVERIFY2(!call.contains(QStringLiteral("nan")), qPrintable(call));
        QCOMPARE(intervals.constLast(), QStringLiteral("selectDataInterval -5e+07 -1e+07 1000"));
    }

    // One fan-out over several logs: each merged signal once, keyed by lap, with only the
    // logs that show a lap in the previews.
    void oneMergePerTransaction()
    {
        open(QStringLiteral("a.qlo"));
        open(QStringLiteral("b.qlo"));
        m_model->set_normalFidelityIds({TorvakId(1)});
        m_model->changeLapSelection(lap(QStringLiteral("b.qlo"), 2), 1);
        QSignalSpy previews(m_model.get(), &LogsDataModel::previewsUpdated);
        QSignalSpy carPaths(m_model.get(), &LogsDataModel::carPathCoordinatesChanged);
        QSignalSpy loaded(m_model.get(), &LogsDataModel::logLoaded);
        m_model->changeLapOffset(lap(QStringLiteral("b.qlo"), 2), 1.0);
        QCOMPARE(previews.size(), 1);
        QCOMPARE(carPaths.size(), 1);
        QCOMPARE(loaded.size(), 1);
        const auto merged = previews.constFirst().at(0).value<ChannelIDToLapIDBars>();
        QCOMPARE(merged.value(TorvakId(1)).keys(),
                 (QList<LapIdentifier>{lap(QStringLiteral("a.qlo"), 1),
                                       lap(QStringLiteral("b.qlo"), 2)}));
        // A hidden lap gets no new previews entry.
        m_model->changeLapVisibility(lap(QStringLiteral("b.qlo"), 2), false);
        m_model->closeFile(pathOf(QStringLiteral("b.qlo")));
        open(QStringLiteral("b.qlo"));
        QVERIFY(m_model->invisibleLaps().contains(lap(QStringLiteral("b.qlo"), 2)));
        checkInvariants();
    }

    // Three requests inside one window reach every log once, with the last values; moves of
    // two cursors inside one window are both applied; bad intervals are dropped, the bar
    // count is kept sane, and an axis switch drops what waits.
    void coalescing()
    {
        open(QStringLiteral("a.qlo"));
        open(QStringLiteral("b.qlo"));
        QTest::qWait(80);
        m_calls->clear();
        m_model->selectDataInterval(1, 2, 10);
        m_model->selectDataInterval(qQNaN(), 2, 10);
        m_model->selectDataInterval(5, 4, 10);
        m_model->selectDataInterval(3, 4, 20);
        m_model->selectDataInterval(5, 6, 4000000000u);
        QTRY_COMPARE(callsOf(QStringLiteral("a.qlo"), QStringLiteral("selectDataInterval")).size(),
                     1);
        QCOMPARE(callsOf(QStringLiteral("b.qlo"), QStringLiteral("selectDataInterval")),
                 QStringList{QStringLiteral("selectDataInterval 5 6 100000")});

        m_calls->clear();
        m_model->setNewCursorPosition(0, 1.0);
        m_model->setNewCursorPosition(1, 2.0);
        m_model->setNewCursorPosition(0, 1.5);
        QTRY_COMPARE(
            callsOf(QStringLiteral("a.qlo"), QStringLiteral("setNewCursorPosition")).size(), 2);
        QCOMPARE(callsOf(QStringLiteral("a.qlo"), QStringLiteral("setNewCursorPosition")),
                 (QStringList{QStringLiteral("setNewCursorPosition 0 1.5"),
                              QStringLiteral("setNewCursorPosition 1 2")}));
        m_calls->clear();
        m_model->setNewCursorPosition(3, qQNaN());
        QTRY_COMPARE(callsOf(QStringLiteral("a.qlo"), QStringLiteral("setNewCursorPosition")),
                     QStringList{QStringLiteral("setNewCursorPosition -1 nan")});

        m_calls->clear();
        m_model->selectDataInterval(7, 8, 10);
        m_model->setNewCursorPosition(0, 7.5);
        m_model->switchXAxisMode(SettingsPresenter::Distance);
        QTest::qWait(80);
        QVERIFY(callsOf(QStringLiteral("a.qlo"), QStringLiteral("selectDataInterval 7")).isEmpty());
        QVERIFY(callsOf(QStringLiteral("a.qlo"), QStringLiteral("setNewCursorPosition 0 7.5"))
                    .isEmpty());
        // A swap is passed on at once.
        m_calls->clear();
        m_model->swapCursorWithPrimary(1);
        QCOMPARE(callsOf(QStringLiteral("b.qlo"), QStringLiteral("swap")),
                 QStringList{QStringLiteral("swapCursorWithPrimary 1")});
    }

    // A real axis change: the property's transaction on every log, then the switch's; the same
    // mode again changes nothing.
    void axisSwitch()
    {
        open(QStringLiteral("a.qlo"));
        open(QStringLiteral("b.qlo"));
        m_calls->clear();
        QSignalSpy changed(m_model.get(), &LogsDataModel::xAxisModeChanged);
        QSignalSpy coordinates(m_model.get(), &LogsDataModel::coordinateSystemChanged);
        m_model->switchXAxisMode(SettingsPresenter::Distance);
        QCOMPARE(changed.size(), 1);
        QStringList axisCalls;
        for (const QString &call : std::as_const(*m_calls)) {
            if (call.contains(QStringLiteral("AxisMode")))
                axisCalls.append(call.section(QLatin1Char('/'), 2));
        }
        QCOMPARE(axisCalls, (QStringList{"a.qlo:set_xAxisMode 1", "b.qlo:set_xAxisMode 1",
                                         "a.qlo:switchXAxisMode 1", "b.qlo:switchXAxisMode 1"}));
        QCOMPARE(coordinates.size(), 1);
        m_calls->clear();
        m_model->switchXAxisMode(SettingsPresenter::Distance);
        QCOMPARE(changed.size(), 1);
        QVERIFY(m_calls->isEmpty());
    }

    // Random sequences of the lap calls, stale ids among them, keep the invariants.
    void invariantsUnderRandomCalls()
    {
        QRandomGenerator random(7);
        const QStringList names = {"a.qlo", "b.qlo", "c.qlo"};
        for (const QString &name : names)
            m_scripts[pathOf(name)].laps = random.bounded(1, 5);
        for (const QString &name : names)
            open(name);
        for (int step = 0; step < 400; ++step) {
            const QString name = names.at(random.bounded(int(names.size())));
            const LapIdentifier id = lap(name, random.bounded(-1, 6));
            switch (random.bounded(7)) {
            case 0:
                m_model->changeLapSelection(id, random.bounded(0, 3));
                break;
            case 1:
                m_model->changeLapReference(id, random.bounded(2) == 1);
                break;
            case 2:
                m_model->changeLapOffset(id,
                                         random.bounded(3) == 0 ? qQNaN() : random.bounded(10.0));
                break;
            case 3:
                m_model->changeLapVisibility(id, random.bounded(2) == 1);
                break;
            case 4:
                m_model->closeFile(pathOf(name));
                break;
            case 5:
                m_scripts[pathOf(name)].laps = random.bounded(0, 5);
                open(name);
                break;
            default:
                m_model->changeLapOffsetByDelta(id, random.bounded(2.0) - 1.0);
                break;
            }
            checkInvariants();
            if (QTest::currentTestFailed()) {
                qWarning() << "step" << step;
                return;
            }
        }
    }

    // Drag-race events at the cursor: the lap's origin moves to cursor 0, the window moves
    // with it and cursor 0 goes to X = 0. Without a known cursor nothing happens.
    void dragRaceAtCursor()
    {
        open(QStringLiteral("a.qlo"));
        const LapIdentifier reference = lap(QStringLiteral("a.qlo"), 1);
        m_model->changeLapOffset(reference, 3.0);
        m_calls->clear();
        m_model->generateDragRaceEventsAtCursor(reference);
        QCOMPARE(m_model->fileSummaries().constFirst().laps[1].offsetX, 3.0 - 12.0);
        QVERIFY(callsOf(QStringLiteral("a.qlo"), QStringLiteral("selectDataInterval"))
                    .contains(QStringLiteral("selectDataInterval -2e+06 8e+06 1000")));
        QCOMPARE(
            callsOf(QStringLiteral("a.qlo"), QStringLiteral("setNewCursorPosition")).constLast(),
            QStringLiteral("setNewCursorPosition 0 0"));

        m_model->closeAll();
        m_scripts[pathOf(QStringLiteral("a.qlo"))].cursors.clear();
        open(QStringLiteral("a.qlo"));
        QSignalSpy summaries(m_model.get(), &LogsDataModel::fileSummariesChanged);
        m_model->generateDragRaceEventsAtCursor(reference);
        QCOMPARE(summaries.size(), 0);
    }

    // The lap matrix: one row per lap and one cell per channel, in request order. A cell holds
    // the lap's own samples, from its start to its end both included: not the sample before the
    // start, whose value would be the cell's minimum here. A lap without a start time starts where
    // the lap before ended, the first lap at the log's beginning. A lap of a log that is not
    // open, or without a lap start or a known span, gives a row without data, as does a channel
    // that is not held at full fidelity.
    void lapMatrixStatistics()
    {
        // a.qlo: one sample every 100 us of log time, worth its index; times on the laps' axis
        // are 100 us later. A NaN sample every fifth one on channel 4.
        FakeLapAggregator::Script &a = m_scripts[pathOf(QStringLiteral("a.qlo"))];
        a.timeOffsetUS = 100;
        for (int i = 0; i <= 130; ++i) {
            a.samples[TorvakId(3)].append({i * 100.0, double(i)});
            a.samples[TorvakId(4)].append({i * 100.0, i % 5 == 0 ? qQNaN() : double(i)});
        }
        a.milestones = {lapSpan(1050, 5000), lapSpan(5000, 9000), lapSpan(qQNaN(), 12050),
                        lapSpan(13000, 12000)};
        // b.qlo: its first lap's start is not known, nor the end of the lap before its third.
        FakeLapAggregator::Script &b = m_scripts[pathOf(QStringLiteral("b.qlo"))];
        for (int i = 0; i <= 60; ++i)
            b.samples[TorvakId(3)].append({i * 100.0 - 500, double(i)});
        b.milestones = {lapSpan(qQNaN(), 3000), lapSpan(qQNaN(), qQNaN()), lapSpan(qQNaN(), 5000)};
        open(QStringLiteral("a.qlo"));
        open(QStringLiteral("b.qlo"));
        QSignalSpy ready(m_model.get(), &LogsDataModel::lapMatrixBarsReady);
        const QList<TorvakId> channels{TorvakId(3), TorvakId(4), TorvakId(5)};
        const QList<LapIdentifier> laps = {
            lap(QStringLiteral("a.qlo"), 0), lap(QStringLiteral("gone.qlo"), 0),
            lap(QStringLiteral("a.qlo"), 1), lap(QStringLiteral("a.qlo"), 2),
            lap(QStringLiteral("a.qlo"), 3), lap(QStringLiteral("a.qlo"), 9),
            lap(QStringLiteral("b.qlo"), 0), lap(QStringLiteral("b.qlo"), 2)};
        m_model->computeLapMatrixBars(channels, laps, 17, 0xfeed);
        QCOMPARE(ready.size(), 1);
        const QList<QVariant> answer = ready.constFirst();
        QCOMPARE(answer.at(0).value<QList<TorvakId>>(), channels);
        QCOMPARE(answer.at(1).value<QList<LapIdentifier>>(), laps);
        QCOMPARE(answer.at(3).toInt(), 17);
        QCOMPARE(answer.at(4).value<quintptr>(), quintptr(0xfeed));
        const auto stats = answer.at(2).value<LapMatrixStats>();
        QCOMPARE(stats.size(), laps.size());
        for (const QList<LapMatrixCellStats> &row : stats)
            QCOMPARE(row.size(), channels.size());

        // Lap 0 of a.qlo: log times 950 to 4900, so samples 10 to 49, not 9.
        const LapMatrixCellStats &first = stats[0][0];
        QCOMPARE(first.population, 40);
        QCOMPARE(first.min, 10.0);
        QCOMPARE(first.max, 49.0);
        QCOMPARE(first.median, 29.5);
        QCOMPARE(first.q1, 20.0);
        QCOMPARE(first.q3, 40.0);
        QCOMPARE(first.mean, 29.5);
        QVERIFY(std::abs(first.stddev - std::sqrt((40.0 * 40.0 - 1) / 12)) < 1e-12);
        // Its NaN samples (10, 15, ... 45) are left out.
        QCOMPARE(stats[0][1].population, 32);
        QCOMPARE(stats[0][1].min, 11.0);
        // Lap 1 shares the sample at the boundary with lap 0; lap 2 begins where lap 1 ended.
        QCOMPARE(stats[2][0].min, 49.0);
        QCOMPARE(stats[2][0].population, 41);
        QCOMPARE(stats[3][0].min, 89.0);
        QCOMPARE(stats[3][0].max, 119.0);
        QCOMPARE(stats[3][0].population, 31);
        // b.qlo's first lap runs from the log's first sample to 3000.
        QCOMPARE(stats[6][0].min, 0.0);
        QCOMPARE(stats[6][0].max, 35.0);

        for (int row : {1, 4, 5, 7}) {
            for (const LapMatrixCellStats &cell : stats[row]) {
                QCOMPARE(cell.population, 0);
                QVERIFY(std::isnan(cell.median));
            }
        }
        for (int row : {0, 2, 3, 6})
            QCOMPARE(stats[row][2].population, 0);
    }

    // A request older than the last generation its requester noted is left out, unanswered;
    // so is every request of a requester that has retired. A requester that notes nothing is
    // always answered.
    void lapMatrixSupersededRequests()
    {
        FakeLapAggregator::Script &a = m_scripts[pathOf(QStringLiteral("a.qlo"))];
        a.samples[TorvakId(3)] = {{0, 1}, {1000, 2}, {2000, 3}};
        a.milestones = {lapSpan(0, 2000)};
        open(QStringLiteral("a.qlo"));
        QSignalSpy ready(m_model.get(), &LogsDataModel::lapMatrixBarsReady);
        const QList<TorvakId> channels{TorvakId(3)};
        const QList<LapIdentifier> laps{lap(QStringLiteral("a.qlo"), 0)};

        const quintptr requester = LapMatrixRequests::newRequester();
        LapMatrixRequests::note(requester, 1);
        LapMatrixRequests::note(requester, 2);
        m_model->computeLapMatrixBars(channels, laps, 1, requester);
        QCOMPARE(ready.size(), 0);
        m_model->computeLapMatrixBars(channels, laps, 2, requester);
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.constLast().at(3).toInt(), 2);
        QCOMPARE(ready.constLast().at(2).value<LapMatrixStats>()[0][0].median, 2.0);
        // A generation that was never sent cancels the one before it.
        LapMatrixRequests::note(requester, 3);
        m_model->computeLapMatrixBars(channels, laps, 2, requester);
        QCOMPARE(ready.size(), 1);

        const quintptr other = LapMatrixRequests::newRequester();
        QVERIFY(other != requester);
        m_model->computeLapMatrixBars(channels, laps, 1, other);
        QCOMPARE(ready.size(), 2);
        LapMatrixRequests::retire(other);
        m_model->computeLapMatrixBars(channels, laps, 1, other);
        QCOMPARE(ready.size(), 2);
    }

    // A track pick is for one log: the index alone goes to the reference log only.
    void trackPickForOneLog()
    {
        open(QStringLiteral("a.qlo"));
        open(QStringLiteral("b.qlo"));
        m_calls->clear();
        m_model->pickFinalTrackMapFromTrackMapShortList(1);
        QCOMPARE(callsOf(QStringLiteral("a.qlo"), QStringLiteral("pick")).size(), 1);
        QVERIFY(callsOf(QStringLiteral("b.qlo"), QStringLiteral("pick")).isEmpty());
        m_model->pickFinalTrackMapFromTrackMapShortList(
            FileIdentifier{pathOf(QStringLiteral("b.qlo")), -1}, 2);
        QCOMPARE(callsOf(QStringLiteral("b.qlo"), QStringLiteral("pick")),
                 QStringList{QStringLiteral("pickFinalTrackMapFromTrackMapShortList 2")});
        QCOMPARE(callsOf(QStringLiteral("a.qlo"), QStringLiteral("pick")).size(), 1);
    }

    // The automatic mode follows the channels the reference lap logged.
    void automaticSpeedChannel_data()
    {
        QTest::addColumn<QList<TorvakId>>("logged");
        QTest::addColumn<int>("mode");
        QTest::addColumn<uint>("speed");
        QTest::newRow("drag only")
            << QList<TorvakId>{TorvakId(20)} << int(LogsDataModel::AutoDrag) << 20u;
        QTest::newRow("both") << QList<TorvakId>{TorvakId(20), TorvakId(10)}
                              << int(LogsDataModel::AutoCircuit) << 10u;
        QTest::newRow("neither") << QList<TorvakId>{} << int(LogsDataModel::AutoCircuit) << 10u;
    }
    void automaticSpeedChannel()
    {
        QFETCH(QList<TorvakId>, logged);
        m_scripts[pathOf(QStringLiteral("a.qlo"))].channels = logged;
        m_model->switchCircuitSpeedChannel(10);
        m_model->switchDragSpeedChannel(20);
        open(QStringLiteral("a.qlo"));
        m_model->switchCircuitOrDragMode(LogsDataModel::AutoNone);
        QTEST(int(m_model->circuitOrDragMode()), "mode");
        QTEST(m_model->speedChannelId(), "speed");
        m_model->switchCircuitOrDragMode(LogsDataModel::ForcedCircuit);
        QCOMPARE(m_model->speedChannelId(), 10u);
        QCOMPARE(callsOf(QStringLiteral("a.qlo"), QStringLiteral("switchSpeedChannel")).constLast(),
                 QStringLiteral("switchSpeedChannel 10"));
    }
};

QTEST_GUILESS_MAIN(TestLogsDataModel)
#include "tst_logsdatamodel.moc"
