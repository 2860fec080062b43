#include "laps/racemilestones.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"

#include "support/fullsortstatistics.h"
#include "support/logfixtures.h"
#include "support/modelworker.h"
#include <QTemporaryDir>
#include <QTest>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>

#include <cmath>
#include <optional>

// A failed check of the lap state ends the test there: what follows builds on that state.
#define CHECK_LAP_STATE(...)                                                                       \
    do {                                                                                           \
        checkLapState(__VA_ARGS__);                                                                \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

// What a presenter sees of the open-logs model: every signal it would receive, kept as it
// arrives. It runs inside the worker's calls; the test reads it once a call has returned.
class Presenter : public QObject
{
    Q_OBJECT

public:
    explicit Presenter(LogsDataModel *model)
    {
        const auto q = Qt::DirectConnection;
        using M = LogsDataModel;
        connect(
            model, &M::fileSummariesChanged, this,
            [this](const QList<LogFileSummary> &s, const LapIDToInt &m,
                   const QSet<LapIdentifier> &) {
                summaries = s;
                markers = m;
                ++summaryCount;
            },
            q);
        connect(
            model, &M::referenceLapChanged, this,
            [this](const FileIdentifier &, const LapIdentifier &lap) { reference = lap; }, q);
        connect(
            model, &M::loadingOrClosingChanged, this, [this](bool b) { busy = b; }, q);
        connect(
            model, &M::logOpenChanged, this, [this](bool b) { logOpen = b; }, q);
        connect(
            model, &M::loadingProgressChanged, this, [this](float p) { progress.append(p); }, q);
        connect(
            model, &M::circuitSpeedChannelIdChanged, this,
            [this](TorvakId::Raw id) { circuitSpeed = id; }, q);
        connect(
            model, &M::speedChannelIdChanged, this, [this](TorvakId::Raw id) { speed = id; }, q);
        connect(
            model, &M::dragSpeedChannelIdChanged, this,
            [this](TorvakId::Raw id) { dragSpeed = id; }, q);
        connect(
            model, &M::dragEventTriggerChannelIdChanged, this,
            [this](TorvakId::Raw id) { trigger = id; }, q);
        connect(
            model, &M::xAxisModeChanged, this,
            [this](SettingsPresenter::XAxisMode mode) { axis = mode; }, q);
        connect(
            model, &M::fileRaceMilestonesChanged, this,
            [this](const FileIdentifier &file, const RaceMilestoneList &m) {
                milestones.insert(file.path, m);
            },
            q);
        connect(
            model, &M::raceMilestonesChanged, this,
            [this](const RaceMilestoneList &m) { lapTiming = m; }, q);
        connect(
            model, &M::lapsBarsChanged, this,
            [this](const LapIdentifier &lap, const ChannelIDToBars &normal, const ChannelIDToBars &,
                   LogXValue, LogXValue, LogXValue left, LogXValue right) {
                ++lapBars;
                barsOfLap.insert(lap, normal);
                visibleLeft = left;
                visibleRight = right;
            },
            q);
        connect(
            model, &M::cursorMeasurementsUpdate, this,
            [this](const QList<CursorInformation> &,
                   const ChannelIDToLapIDToMultipleCursorsLogYValues &values) {
                atCursors = values;
            },
            q);
        connect(
            model, &M::channelsWithAvailableDataInAtLeastOneLogChanged, this,
            [this](const QList<TorvakId> &ids) { loggedChannels = ids; }, q);
        connect(
            model, &M::unitsChanged, this, [this] { order.append(QStringLiteral("units")); }, q);
        connect(
            model, &M::enumChannelsChanged, this,
            [this] { order.append(QStringLiteral("enumChannels")); }, q);
        connect(
            model, &M::enumIntToTextChanged, this,
            [this] { order.append(QStringLiteral("enumIntToText")); }, q);
        connect(
            model, &M::allIdsChanged, this, [this] { order.append(QStringLiteral("allIds")); }, q);
        connect(
            model, &M::channelPropertiesChanged, this,
            [this] { order.append(QStringLiteral("channelProperties")); }, q);
        connect(
            model, &M::coordinateSystemChanged, this,
            [this](LogXValue, LogXValue, LogXValue left, LogXValue right, const QList<LogXValue> &,
                   double scale) {
                visibleLeft = left;
                visibleRight = right;
                xScale = scale;
            },
            q);
        connect(
            model, &M::lapMatrixBarsReady, this,
            [this](const QList<TorvakId> &, const QList<LapIdentifier> &,
                   const LapMatrixStats &stats) {
                lapMatrix = stats;
                ++lapMatrixAnswers;
            },
            q);
    }

    const LogFileSummary *summary(const QString &path) const
    {
        for (const LogFileSummary &s : summaries) {
            if (s.id.path == path)
                return &s;
        }
        return nullptr;
    }

    QList<LogFileSummary> summaries;
    LapIDToInt markers;
    int summaryCount = 0;
    LapIdentifier reference;
    bool busy = false;
    bool logOpen = false;
    QList<float> progress;
    TorvakId::Raw circuitSpeed = 0;
    TorvakId::Raw speed = 0;
    TorvakId::Raw dragSpeed = 0;
    TorvakId::Raw trigger = 0;
    SettingsPresenter::XAxisMode axis = SettingsPresenter::Time;
    QMap<QString, RaceMilestoneList> milestones;
    // What Lap Timing shows: the milestones without a log named.
    RaceMilestoneList lapTiming;
    int lapBars = 0;
    // What the plots draw of each lap, and what the cursor read-outs show.
    QMap<LapIdentifier, ChannelIDToBars> barsOfLap;
    ChannelIDToLapIDToMultipleCursorsLogYValues atCursors;
    QList<TorvakId> loggedChannels;
    QStringList order;
    LapMatrixStats lapMatrix;
    int lapMatrixAnswers = 0;
    // The window the plots show, in X units, and the X units of one offset unit.
    LogXValue visibleLeft = qQNaN();
    LogXValue visibleRight = qQNaN();
    double xScale = qQNaN();
};

// The open-logs model as the application runs it: on a model worker thread with the channel
// manager and the real lap aggregators, on two generated sessions. The test thread hands each
// call over and waits for it, as the entry point's blocking queued calls do, and the calls
// reach the model by slot name with the argument types the presenters queue. The hand-over
// goes through std:: primitives, which ThreadSanitizer sees; Qt's event queue it cannot.
class TestOpenLogsSessions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_paths[2];
    SessionSummary m_sessions[2];
    ModelWorker m_worker;
    LVChannelManager *m_channels = nullptr;
    LogsDataModel *m_model = nullptr;
    Presenter *m_presenter = nullptr;
    // Each log's aggregator, touched on the worker only.
    QMap<QString, QPointer<LapAggregator>> m_aggregators;

    // Runs the slot on the worker and then lets its timers and posted calls run there, so that
    // coalesced cursor moves and deferred work are done before the test looks.
    template <typename... Args> void call(const char *slot, Args... args)
    {
        bool invoked = false;
        m_worker.call([&] {
            invoked = QMetaObject::invokeMethod(m_model, slot, Qt::DirectConnection, args...);
            const QDeadlineTimer deadline(80);
            while (!deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        });
        QVERIFY2(invoked, slot);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerOpenLogsMetaTypes();
        QVERIFY(LogFixtures::writeSessions(m_dir.path(), 11, 900, 2, m_paths, m_sessions));
        m_worker.start();
        m_worker.call([this] {
            m_channels = new LVChannelManager;
            m_model = new LogsDataModel(nullptr, m_channels, nullptr);
            m_model->setAggregatorFactory(
                [this](QObject *parent, const LapAggregator::Settings &settings) {
                    LapAggregator *aggregator = makeLogLapAggregator(parent, settings);
                    m_aggregators.insert(settings.path, aggregator);
                    return aggregator;
                });
            m_presenter = new Presenter(m_model);
        });
    }

    void cleanupTestCase()
    {
        m_worker.call([this] {
            delete m_presenter;
            delete m_model;
            delete m_channels;
        });
        m_worker.stop();
    }

    // The settings reach the model before anything else, each call waiting for the last.
    void startUpCalls()
    {
        const TorvakId::Raw circuit = SessionChannels::DriveSpeed;
        const TorvakId::Raw drag = SessionChannels::GpsSpeed;
        call("switchCircuitSpeedChannel", Q_ARG(TorvakId::Raw, circuit));
        call("switchDragSpeedChannel", Q_ARG(TorvakId::Raw, drag));
        call("switchDragEventTriggerChannel", Q_ARG(TorvakId::Raw, TorvakId::Raw(0x01000123)));
        call("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, SettingsPresenter::Distance));
        QCOMPARE(m_presenter->axis, SettingsPresenter::Distance);
        call("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, SettingsPresenter::Time));
        QCOMPARE(m_presenter->circuitSpeed, circuit);
        QCOMPARE(m_presenter->dragSpeed, drag);
        QCOMPARE(m_presenter->trigger, TorvakId::Raw(0x01000123));
        // No log open: only the user channels count, and there are none, so circuit.
        QCOMPARE(m_presenter->speed, circuit);
        QCOMPARE(m_presenter->axis, SettingsPresenter::Time);
    }

    // The catalogue reaches the presenter by queued requests, in order.
    void catalogueRequests()
    {
        m_presenter->order.clear();
        call("requestEnumChannels");
        call("provideUnitsUpdate");
        QCOMPARE(m_presenter->order, (QStringList{"enumChannels", "enumIntToText", "allIds",
                                                  "channelProperties", "units"}));
    }

    // Both sessions open; each lists its laps with the times the generator drove.
    void openBoth()
    {
        call("set_normalFidelityIds",
             Q_ARG(QList<TorvakId>, (QList<TorvakId>{TorvakId(SessionChannels::DriveSpeed)})));
        for (const QString &path : m_paths)
            call("openFile", Q_ARG(QString, path));
        QVERIFY(m_presenter->logOpen);
        QVERIFY(!m_presenter->busy);
        QCOMPARE(m_presenter->summaries.size(), 2);
        // Each open rises from 0 to 1: the only fall is the second open's start.
        const QList<float> &progress = m_presenter->progress;
        int falls = 0;
        for (qsizetype i = 1; i < progress.size(); ++i) {
            if (progress[i] < progress[i - 1]) {
                ++falls;
                QCOMPARE(progress[i - 1], 1.0f);
                QCOMPARE(progress[i], 0.0f);
            }
        }
        QCOMPARE(falls, 1);
        QCOMPARE(m_presenter->progress.constLast(), 1.0f);
        for (int i = 0; i < 2; ++i) {
            const LogFileSummary *s = m_presenter->summary(m_paths[i]);
            QVERIFY(s);
            QCOMPARE(s->laps.size(), m_sessions[i].lapTimesSeconds.size() + 2);
            QCOMPARE(s->laps.constFirst().name, QStringLiteral("Out"));
            QCOMPARE(s->laps.constLast().name, QStringLiteral("In"));
            for (qsizetype k = 0; k < m_sessions[i].lapTimesSeconds.size(); ++k) {
                QCOMPARE(s->laps[k + 1].id, (LapIdentifier{m_paths[i], int(k + 1)}));
                QVERIFY2(std::abs(s->laps[k + 1].time - m_sessions[i].lapTimesSeconds[k]) < 0.01,
                         qPrintable(QString::number(s->laps[k + 1].time)));
            }
        }
        const LapIdentifier first{m_paths[0], 1};
        QCOMPARE(m_presenter->reference, first);
        QVERIFY(m_presenter->summary(m_paths[0])->laps[1].isReference);
        QCOMPARE(m_presenter->markers, (LapIDToInt{{first, 0}}));
        QVERIFY(m_presenter->lapBars > 0);
        QVERIFY(!m_presenter->milestones.value(m_paths[0]).isEmpty());
        QVERIFY(m_presenter->loggedChannels.contains(TorvakId(SessionChannels::DriveSpeed)));
    }

    // The reference moves to a lap of the second log; a lap of the first is overlaid and
    // shifted.
    void referenceAndOffsets()
    {
        const LapIdentifier second{m_paths[1], 2};
        const LapIdentifier overlay{m_paths[0], 1};
        call("changeLapReference", Q_ARG(LapIdentifier, second));
        call("changeLapSelection", Q_ARG(LapIdentifier, overlay), Q_ARG(int, 1));
        call("changeLapOffset", Q_ARG(LapIdentifier, overlay), Q_ARG(double, 2.5));
        QCOMPARE(m_presenter->reference, second);
        const LogFileSummary *a = m_presenter->summary(m_paths[0]);
        const LogFileSummary *b = m_presenter->summary(m_paths[1]);
        QVERIFY(b->laps[2].isReference);
        QVERIFY(!a->laps[1].isReference);
        QCOMPARE(a->laps[1].selectionIndex, 1);
        QCOMPARE(a->laps[1].offsetX, 2.5);
        QCOMPARE(m_presenter->markers, (LapIDToInt{{second, 0}, {overlay, 1}}));
    }

    // The lap matrix over every lap of both logs, lap offsets in play: each cell's statistics are
    // those of the lap's samples as the answer used to copy them out (every full-fidelity sample
    // from the last one at or before the lap's start to its end), less that leading sample, which
    // lies before the lap. A channel not held at full fidelity has none.
    void lapMatrixAgainstTheCopiedSamples()
    {
        using namespace SessionChannels;
        const QList<TorvakId> held{TorvakId(DriveSpeed), TorvakId(EngineSpeed), TorvakId(GpsSpeed),
                                   TorvakId(CoolantTemperature)};
        call("set_fullFidelityIds", Q_ARG(QList<TorvakId>, held));
        const QList<TorvakId> channels = held + QList<TorvakId>{TorvakId(SteeringAngle)};
        QList<LapIdentifier> laps;
        for (const QString &path : m_paths) {
            for (const LapSummary &lap : m_presenter->summary(path)->laps)
                laps.append(lap.id);
        }
        call("computeLapMatrixBars", Q_ARG(QList<TorvakId>, channels),
             Q_ARG(QList<LapIdentifier>, laps), Q_ARG(int, 1),
             Q_ARG(quintptr, LapMatrixRequests::newRequester()));
        QCOMPARE(m_presenter->lapMatrixAnswers, 1);
        const LapMatrixStats got = m_presenter->lapMatrix;
        QCOMPARE(got.size(), laps.size());

        // Laps whose start and end are known, copied out of each log's aggregator.
        QList<qsizetype> compared;
        LapMatrixStats copied;
        m_worker.call([&] {
            for (qsizetype i = 0; i < laps.size(); ++i) {
                const LapAggregator *aggregator = m_aggregators.value(laps[i].path);
                const std::optional<RaceMilestoneInformation> lap =
                    lapStartMilestone(aggregator->raceMilestones(), laps[i].lapIndex);
                if (!lap || std::isnan(lap->startTime) || std::isnan(lap->endTime))
                    continue;
                QList<LapMatrixCellStats> row;
                for (TorvakId channel : channels) {
                    const double offset = aggregator->channelSamples(channel).timeOffsetUS;
                    QList<double> values;
                    const Bars bars =
                        aggregator->channelValuesInRange(channel, lap->startTime, lap->endTime);
                    for (const LogBar &bar : bars) {
                        for (const SimpleResult &point : bar.points) {
                            if (point.x >= lap->startTime - offset)
                                values.append(point.y);
                        }
                    }
                    row.append(fullSortStatistics(values));
                }
                compared.append(i);
                copied.append(row);
            }
        });
        QVERIFY(compared.size() > 10);
        for (qsizetype k = 0; k < compared.size(); ++k) {
            const QList<LapMatrixCellStats> &row = got[compared[k]];
            QCOMPARE(row.size(), channels.size());
            for (qsizetype j = 0; j < channels.size(); ++j) {
                const LapMatrixCellStats &a = row[j];
                const LapMatrixCellStats &b = copied[k][j];
                QCOMPARE(a.population, b.population);
                QCOMPARE(a.min, b.min);
                QCOMPARE(a.max, b.max);
                QCOMPARE(a.median, b.median);
                QCOMPARE(a.q1, b.q1);
                QCOMPARE(a.q3, b.q3);
                QCOMPARE(a.mean, b.mean);
                QCOMPARE(a.stddev, b.stddev);
                QCOMPARE(a.population > 0, j < held.size());
            }
        }
    }

    // The lap shifted off the reference keeps its place across an axis switch: the explorer
    // shows where the lap is drawn, an unrelated change leaves it there, and the way back
    // restores the offset the user gave.
    void offsetAcrossAxisSwitch()
    {
        const auto shown = [this] {
            return m_presenter->summary(m_paths[0])->laps[1].offsetX;
        };
        const auto drawn = [this] {
            double x = qQNaN();
            m_worker.call(
                [&] { x = m_aggregators.value(m_paths[0])->logFileSummary().laps[1].offsetX; });
            return x;
        };
        QCOMPARE(shown(), 2.5);
        call("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, SettingsPresenter::Distance));
        const double metres = drawn();
        // 2.5 s at racing speed is far more than 2.5 m.
        QVERIFY2(metres > 25, qPrintable(QString::number(metres)));
        QCOMPARE(shown(), metres);
        const LapIdentifier other{m_paths[0], 2};
        call("changeLapSelection", Q_ARG(LapIdentifier, other), Q_ARG(int, 2));
        QCOMPARE(drawn(), metres);
        QCOMPARE(shown(), metres);
        call("changeLapSelection", Q_ARG(LapIdentifier, other), Q_ARG(int, 0));
        call("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, SettingsPresenter::Time));
        QCOMPARE(drawn(), 2.5);
        QCOMPARE(shown(), 2.5);
    }

    // The lap matrix against the laps as the session drove them: a lap runs from one lap
    // beacon to the next, and its cell holds the samples logged from the one to the other,
    // whatever the lap offsets (a lap of each log is shifted here) and the axis.
    void lapMatrixAgainstTheBeacons_data()
    {
        QTest::addColumn<SettingsPresenter::XAxisMode>("axis");
        QTest::newRow("time") << SettingsPresenter::Time;
        QTest::newRow("distance") << SettingsPresenter::Distance;
    }
    void lapMatrixAgainstTheBeacons()
    {
        QFETCH(SettingsPresenter::XAxisMode, axis);
        using namespace SessionChannels;
        const QList<TorvakId> channels{TorvakId(DriveSpeed), TorvakId(CoolantTemperature)};
        call("set_fullFidelityIds", Q_ARG(QList<TorvakId>, channels));
        call("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, axis));
        const auto timeAxis = qScopeGuard([this] {
            call("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, SettingsPresenter::Time));
        });
        QList<LapIdentifier> laps;
        QList<std::pair<double, double>> spans;
        for (int i = 0; i < 2; ++i) {
            QList<double> beacons;
            for (const LogMessage &m : std::as_const(m_sessions[i].beacons)) {
                if (m.id() == LapBeacon)
                    beacons.append(m.time());
            }
            for (qsizetype k = 1; k < beacons.size(); ++k) {
                laps.append({m_paths[i], int(k)});
                spans.append({beacons[k - 1], beacons[k]});
            }
        }
        QVERIFY(laps.size() > 4);
        const int answers = m_presenter->lapMatrixAnswers;
        call("computeLapMatrixBars", Q_ARG(QList<TorvakId>, channels),
             Q_ARG(QList<LapIdentifier>, laps), Q_ARG(int, 1),
             Q_ARG(quintptr, LapMatrixRequests::newRequester()));
        QCOMPARE(m_presenter->lapMatrixAnswers, answers + 1);
        const LapMatrixStats got = m_presenter->lapMatrix;
        QCOMPARE(got.size(), laps.size());

        LapMatrixStats expected;
        m_worker.call([&] {
            for (qsizetype i = 0; i < laps.size(); ++i) {
                const LapAggregator *aggregator = m_aggregators.value(laps[i].path);
                QList<LapMatrixCellStats> row;
                for (TorvakId channel : channels) {
                    QList<double> values;
                    for (const SimpleResult &s : aggregator->channelSamples(channel).samples) {
                        if (s.x >= spans[i].first && s.x <= spans[i].second)
                            values.append(s.y);
                    }
                    row.append(fullSortStatistics(values));
                }
                expected.append(row);
            }
        });
        const auto close = [](double a, double b) {
            return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
        };
        for (qsizetype i = 0; i < laps.size(); ++i) {
            for (qsizetype j = 0; j < channels.size(); ++j) {
                const LapMatrixCellStats &a = got[i][j];
                const LapMatrixCellStats &b = expected[i][j];
                const QByteArray where = QStringLiteral("%1 lap %2 channel %3: %4 samples, not %5")
                                             .arg(QFileInfo(laps[i].path).fileName())
                                             .arg(laps[i].lapIndex)
                                             .arg(j)
                                             .arg(a.population)
                                             .arg(b.population)
                                             .toUtf8();
                QVERIFY2(b.population > 0, where.constData());
                QVERIFY2(a.population == b.population, where.constData());
                QCOMPARE(a.min, b.min);
                QCOMPARE(a.max, b.max);
                QCOMPARE(a.median, b.median);
                QCOMPARE(a.q1, b.q1);
                QCOMPARE(a.q3, b.q3);
                QVERIFY(close(a.mean, b.mean));
                QVERIFY(close(a.stddev, b.stddev));
            }
        }
    }

    // Closing the first log keeps the second as it was.
    void closeOne()
    {
        const LogFileSummary before = *m_presenter->summary(m_paths[1]);
        call("closeFile", Q_ARG(QString, m_paths[0]));
        QCOMPARE(m_presenter->summaries.size(), 1);
        const LogFileSummary *b = m_presenter->summary(m_paths[1]);
        QVERIFY(b);
        QCOMPARE(b->laps.size(), before.laps.size());
        for (qsizetype k = 0; k < b->laps.size(); ++k) {
            QCOMPARE(b->laps[k].id, before.laps[k].id);
            QCOMPARE(b->laps[k].isReference, before.laps[k].isReference);
        }
        QCOMPARE(m_presenter->reference, (LapIdentifier{m_paths[1], 2}));
        QCOMPARE(m_presenter->markers, (LapIDToInt{{LapIdentifier{m_paths[1], 2}, 0}}));
        QVERIFY(m_presenter->milestones.value(m_paths[0]).isEmpty());
        QVERIFY(m_presenter->logOpen);

        call("closeAll");
        QVERIFY(m_presenter->summaries.isEmpty());
        QVERIFY(!m_presenter->logOpen);
        // The catalogue forgets the channels of every log closed.
        QVERIFY(!m_presenter->loggedChannels.contains(TorvakId(SessionChannels::DriveSpeed)));
    }

    // Lap Timing shows the reference log's laps, whichever log opened first, and follows the
    // reference to a lap of the other log; the other log's reports never replace them.
    void lapTimingFollowsTheReference_data()
    {
        QTest::addColumn<int>("first");
        QTest::newRow("first session opened first") << 0;
        QTest::newRow("second session opened first") << 1;
    }
    void lapTimingFollowsTheReference()
    {
        QFETCH(int, first);
        const int second = 1 - first;
        const auto lapTimes = [](const RaceMilestoneList &milestones) {
            QList<double> times;
            for (const RaceMilestoneInformation &m : milestones) {
                if (m.type == RaceMilestoneType::lapStart)
                    times.append(m.endTime - m.startTime);
            }
            return times;
        };
        call("closeAll");
        call("openFile", Q_ARG(QString, m_paths[first]));
        call("openFile", Q_ARG(QString, m_paths[second]));
        const auto closeAll = qScopeGuard([this] { call("closeAll"); });
        QCOMPARE(m_presenter->reference.path, m_paths[first]);
        const QList<double> ofFirst = lapTimes(m_presenter->milestones.value(m_paths[first]));
        QVERIFY(!ofFirst.isEmpty());
        QCOMPARE(lapTimes(m_presenter->lapTiming), ofFirst);

        // Work that runs over every log (a speed channel switch) finds laps in both again.
        const auto switchSpeedChannels = [this] {
            call("switchCircuitSpeedChannel", Q_ARG(TorvakId::Raw, SessionChannels::GpsSpeed));
            call("switchCircuitSpeedChannel", Q_ARG(TorvakId::Raw, SessionChannels::DriveSpeed));
        };
        switchSpeedChannels();
        QCOMPARE(lapTimes(m_presenter->lapTiming), ofFirst);

        call("changeLapReference", Q_ARG(LapIdentifier, (LapIdentifier{m_paths[second], 1})));
        const QList<double> ofSecond = lapTimes(m_presenter->milestones.value(m_paths[second]));
        QVERIFY(!ofSecond.isEmpty());
        QVERIFY(ofFirst != ofSecond);
        QCOMPARE(lapTimes(m_presenter->lapTiming), ofSecond);
        switchSpeedChannels();
        QCOMPARE(lapTimes(m_presenter->lapTiming), ofSecond);

        // Closing the reference log hands the reference, and Lap Timing, to the other.
        call("closeFile", Q_ARG(QString, m_paths[second]));
        QCOMPARE(m_presenter->reference.path, m_paths[first]);
        QCOMPARE(lapTimes(m_presenter->lapTiming), ofFirst);
    }

    // Closing the reference log while the log left open has no laps: nothing of the closed
    // log stays on Lap Timing.
    void lapTimingAfterTheReferenceCloses()
    {
        SessionOptions options;
        options.seed = 5;
        options.durationSeconds = 20;
        options.baseRateHz = 20;
        SessionSummary summary;
        const QString lapless = m_dir.filePath(QStringLiteral("lapless.qlo"));
        QVERIFY(writeSessionLog(lapless, options, &summary));
        QCOMPARE(summary.laps, 0);
        call("closeAll");
        call("openFile", Q_ARG(QString, m_paths[0]));
        call("openFile", Q_ARG(QString, lapless));
        const auto closeAll = qScopeGuard([this] { call("closeAll"); });
        QCOMPARE(m_presenter->reference.path, m_paths[0]);
        QVERIFY(!m_presenter->lapTiming.isEmpty());
        call("closeFile", Q_ARG(QString, m_paths[0]));
        QCOMPARE(m_presenter->summaries.size(), 1);
        // Its whole-session lap is the reference now, a lap without milestones.
        QCOMPARE(m_presenter->reference, (LapIdentifier{lapless, 0}));
        QVERIFY(m_presenter->lapTiming.isEmpty());
    }

    // The time variance of laps of both logs against the reference lap, as the cursor read-out
    // shows it: just before a lap's finish line the lap has lost or gained its whole lap time
    // difference. It follows the reference to the other log, an axis switch, and a speed
    // channel switch, after which the tables it compares are the new channel's.
    void timeVarianceAcrossLogs_data()
    {
        QTest::addColumn<SettingsPresenter::XAxisMode>("axis");
        QTest::newRow("time") << SettingsPresenter::Time;
        QTest::newRow("distance") << SettingsPresenter::Distance;
    }
    void timeVarianceAcrossLogs()
    {
        QFETCH(SettingsPresenter::XAxisMode, axis);
        call("closeAll");
        call("switchCircuitSpeedChannel", Q_ARG(TorvakId::Raw, SessionChannels::GpsSpeed));
        call("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, axis));
        for (const QString &path : m_paths)
            call("openFile", Q_ARG(QString, path));
        const auto closeAll = qScopeGuard([this] {
            call("closeAll");
            call("switchCircuitSpeedChannel", Q_ARG(TorvakId::Raw, SessionChannels::DriveSpeed));
            call("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, SettingsPresenter::Time));
        });
        const TorvakId first = LVChannelManager::getPredefinedChannelId(1);
        const TorvakId second = LVChannelManager::getPredefinedChannelId(2);
        const LapIdentifier a2{m_paths[0], 2}, b2{m_paths[1], 2}, b3{m_paths[1], 3};
        call("changeLapSelection", Q_ARG(LapIdentifier, a2), Q_ARG(int, 1));
        call("changeLapSelection", Q_ARG(LapIdentifier, b2), Q_ARG(int, 2));
        // The speed at the finish line, where a lap measured a little shorter than another
        // reaches the other's length that much later.
        const double lineSpeed = SessionSimulator(SessionOptions{}).speedProfile().constFirst();
        const auto length = [this](const LapIdentifier &id) {
            const QList<LapSummary> &laps = m_presenter->summary(id.path)->laps;
            return laps[id.lapIndex + 1].startDistance - laps[id.lapIndex].startDistance;
        };
        const auto shownAt = [this](const LapIdentifier &lap, TorvakId channel, double x) {
            call("setNewCursorPosition", Q_ARG(int, 0), Q_ARG(LogXValue, x));
            const QList<double> values = m_presenter->atCursors.value(channel).value(lap);
            return values.isEmpty() ? qQNaN() : values.constFirst();
        };
        const auto nearFinish = [&](const LapIdentifier &lap) {
            const bool time = m_presenter->axis == SettingsPresenter::Time;
            return time ? m_presenter->summary(lap.path)->laps[lap.lapIndex].time * 1e6 - 50000
                        : length(lap) - 3;
        };
        const auto check = [&](const LapIdentifier &lap, TorvakId channel, const char *what) {
            const LapIdentifier reference = m_presenter->reference;
            const double lapTime = m_presenter->summary(lap.path)->laps[lap.lapIndex].time;
            const double referenceTime =
                m_presenter->summary(reference.path)->laps[reference.lapIndex].time;
            const double shortfall = length(reference) - length(lap);
            const double expected = lapTime - referenceTime + shortfall / lineSpeed;
            const double shown = shownAt(lap, channel, nearFinish(lap));
            QVERIFY2(std::abs(shown - expected) < 0.03,
                     qPrintable(QStringLiteral("%1: lap %2 of %3 against lap %4 of %5: %6 s, "
                                               "expected %7 s")
                                    .arg(QLatin1String(what))
                                    .arg(lap.lapIndex)
                                    .arg(QFileInfo(lap.path).fileName())
                                    .arg(reference.lapIndex)
                                    .arg(QFileInfo(reference.path).fileName())
                                    .arg(shown)
                                    .arg(expected)));
        };
        check(a2, first, "first reference");
        check(b2, second, "first reference");
        // The plot draws the curve through the value the read-out shows.
        const double middle = nearFinish(a2) / 2;
        const double atMiddle = shownAt(a2, first, middle);
        QVERIFY(!std::isnan(atMiddle));
        double drawn = qQNaN();
        for (const LogBar &bar : m_presenter->barsOfLap.value(a2).value(first)) {
            for (qsizetype i = 1; i < bar.points.size(); ++i) {
                const SimpleResult &p = bar.points[i - 1], &q = bar.points[i];
                if (p.x <= middle && middle <= q.x && p.x < q.x)
                    drawn = p.y + (q.y - p.y) * (middle - p.x) / (q.x - p.x);
            }
        }
        QVERIFY2(std::abs(drawn - atMiddle) < 1e-3,
                 qPrintable(QStringLiteral("%1 drawn, %2 shown").arg(drawn).arg(atMiddle)));
        call("changeLapReference", Q_ARG(LapIdentifier, b3));
        QCOMPARE(m_presenter->reference, b3);
        check(a2, first, "reference in the other log");
        check(b2, second, "reference in the same log");
        const SettingsPresenter::XAxisMode other =
            axis == SettingsPresenter::Time ? SettingsPresenter::Distance : SettingsPresenter::Time;
        call("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, other));
        check(a2, first, "axis switched");
        check(b2, second, "axis switched");
        call("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, axis));
        const double before = shownAt(a2, first, nearFinish(a2));
        // Distances of another speed channel: the wheel speed reads high under throttle, so
        // the laps measure longer.
        const double gpsLength = length(a2);
        call("switchCircuitSpeedChannel", Q_ARG(TorvakId::Raw, SessionChannels::DriveSpeed));
        QVERIFY2(length(a2) > gpsLength + 5, qPrintable(QString::number(length(a2) - gpsLength)));
        check(a2, first, "drive speed");
        check(b2, second, "drive speed");
        // And back: what the cursor showed before.
        call("switchCircuitSpeedChannel", Q_ARG(TorvakId::Raw, SessionChannels::GpsSpeed));
        QCOMPARE(shownAt(a2, first, nearFinish(a2)), before);
        check(a2, first, "GPS speed again");
        check(b2, second, "GPS speed again");
    }

private:
    // Both sessions opened afresh, the first one first: its lap 1 is the reference.
    void openBothAfresh()
    {
        call("closeAll");
        for (const QString &path : m_paths)
            call("openFile", Q_ARG(QString, path));
        QCOMPARE(m_presenter->summaries.size(), 2);
        QCOMPARE(m_presenter->reference, (LapIdentifier{m_paths[0], 1}));
    }

    // What the explorer was last told agrees lap by lap with the reference and the markers
    // expected: the flags of each entry, and the marker map sent with them.
    void checkLapState(const LapIdentifier &reference, const LapIDToInt &overlays, const char *step)
    {
        LapIDToInt expected = overlays;
        expected.insert(reference, 0);
        QVERIFY2(m_presenter->markers == expected, step);
        QCOMPARE(m_presenter->reference, reference);
        for (const LogFileSummary &log : std::as_const(m_presenter->summaries)) {
            for (const LapSummary &lap : log.laps) {
                const QByteArray where = QByteArray(step) + ": " + lap.id.path.toUtf8() + " lap " +
                                         QByteArray::number(lap.id.lapIndex);
                QVERIFY2(lap.isReference == (lap.id == reference), where);
                QVERIFY2(lap.selectionIndex == overlays.value(lap.id, 0), where);
            }
        }
    }

private Q_SLOTS:
    // Every lap of each log as the generator drove it: its name, its time, whether it is an
    // out- or in-lap, and the best mark on the fastest full lap, the earlier of equal ones.
    void lapSummariesAgainstTheSessions()
    {
        openBothAfresh();
        const auto closeAll = qScopeGuard([this] { call("closeAll"); });
        for (int i = 0; i < 2; ++i) {
            const LogFileSummary *s = m_presenter->summary(m_paths[i]);
            QVERIFY(s);
            QCOMPARE(s->pathAndFilename, m_paths[i]);
            QCOMPARE(s->name, QFileInfo(m_paths[i]).fileName());
            const QList<double> &times = m_sessions[i].lapTimesSeconds;
            QCOMPARE(s->laps.size(), times.size() + 2);
            const qsizetype fastest =
                std::min_element(times.cbegin(), times.cend()) - times.cbegin() + 1;
            for (qsizetype k = 0; k < s->laps.size(); ++k) {
                const LapSummary &lap = s->laps[k];
                const bool out = k == 0;
                const bool in = k == s->laps.size() - 1;
                QCOMPARE(lap.id, (LapIdentifier{m_paths[i], int(k)}));
                QCOMPARE(lap.outLap, out);
                QCOMPARE(lap.inLap, in);
                QCOMPARE(lap.name, out  ? QStringLiteral("Out")
                                   : in ? QStringLiteral("In")
                                        : QStringLiteral("Lap %1").arg(k));
                QCOMPARE(std::isnan(lap.time), out || in);
                QCOMPARE(lap.best, k == fastest);
                QCOMPARE(lap.offsetX, 0.0);
            }
        }
        CHECK_LAP_STATE({m_paths[0], 1}, {}, "opened");
    }

    // Markers move between laps and logs as the explorer asks, one lap per marker, never on
    // the reference lap; each change reaches the explorer at once, and a lap of a closed log
    // takes nothing.
    void lapSelectionAcrossLogs()
    {
        openBothAfresh();
        const auto closeAll = qScopeGuard([this] { call("closeAll"); });
        const LapIdentifier a1{m_paths[0], 1}, a2{m_paths[0], 2}, a3{m_paths[0], 3};
        const LapIdentifier b1{m_paths[1], 1}, b2{m_paths[1], 2}, b3{m_paths[1], 3};
        const auto select = [this](const LapIdentifier &lap, int marker) {
            const int before = m_presenter->summaryCount;
            call("changeLapSelection", Q_ARG(LapIdentifier, lap), Q_ARG(int, marker));
            return m_presenter->summaryCount > before;
        };
        QVERIFY(select(a2, 1));
        CHECK_LAP_STATE(a1, {{a2, 1}}, "overlay 1 in the reference's log");
        QVERIFY(select(b3, 1));
        CHECK_LAP_STATE(a1, {{b3, 1}}, "overlay 1 taken by the other log");
        QVERIFY(select(b3, 1));
        CHECK_LAP_STATE(a1, {{b3, 1}}, "the same lap again");
        QVERIFY(select(a3, 2));
        CHECK_LAP_STATE(a1, {{b3, 1}, {a3, 2}}, "overlay 2");
        select(a1, 2);
        CHECK_LAP_STATE(a1, {{b3, 1}, {a3, 2}}, "the reference lap into section 2");
        QVERIFY(select(b3, 2));
        CHECK_LAP_STATE(a1, {{b3, 2}}, "overlay 1 moved to section 2");
        select(b2, 0);
        CHECK_LAP_STATE(a1, {{b3, 2}}, "a lap not overlaid taken off");
        QVERIFY(select(b1, 1));
        CHECK_LAP_STATE(a1, {{b1, 1}, {b3, 2}}, "both overlays in one log");

        call("changeLapReference", Q_ARG(LapIdentifier, b3));
        CHECK_LAP_STATE(b3, {{b1, 1}}, "an overlaid lap made the reference");
        const int before = m_presenter->summaryCount;
        call("changeLapReference", Q_ARG(LapIdentifier, b3));
        QCOMPARE(m_presenter->summaryCount, before);
        CHECK_LAP_STATE(b3, {{b1, 1}}, "the reference chosen again");
        QVERIFY(select(a2, 2));
        CHECK_LAP_STATE(b3, {{b1, 1}, {a2, 2}}, "overlay in the other log");

        // The log holding the reference and overlay 1 closes: the other log's first full lap
        // is the reference, and its overlay stays.
        call("closeFile", Q_ARG(QString, m_paths[1]));
        QCOMPARE(m_presenter->summaries.size(), 1);
        CHECK_LAP_STATE(a1, {{a2, 2}}, "the reference's log closed");
        QVERIFY(!select(b2, 1));
        CHECK_LAP_STATE(a1, {{a2, 2}}, "a lap of the closed log");
        call("changeLapReference", Q_ARG(LapIdentifier, b2));
        CHECK_LAP_STATE(a1, {{a2, 2}}, "a lap of the closed log as the reference");
        QVERIFY(select(a3, 1));
        CHECK_LAP_STATE(a1, {{a3, 1}, {a2, 2}}, "overlay 1 free again");

        // Opened again, its laps come back without the markers they had.
        call("openFile", Q_ARG(QString, m_paths[1]));
        QCOMPARE(m_presenter->summaries.size(), 2);
        CHECK_LAP_STATE(a1, {{a3, 1}, {a2, 2}}, "the closed log opened again");
        // A log that held overlays closes: the markers are free, the reference untouched.
        QVERIFY(select(b2, 1));
        CHECK_LAP_STATE(a1, {{b2, 1}, {a2, 2}}, "overlay 1 in the reopened log");
        call("closeFile", Q_ARG(QString, m_paths[1]));
        CHECK_LAP_STATE(a1, {{a2, 2}}, "the overlay's log closed");
    }

    // A lap's offset is the one the user gave it, as the explorer shows it and as its log's
    // aggregator places it: moved, moved by a step, reset, and kept while the reference moves
    // to another lap or log, the lap is taken off and overlaid again, and the axis switches.
    void lapOffsetsKept()
    {
        openBothAfresh();
        const auto closeAll = qScopeGuard([this] { call("closeAll"); });
        const LapIdentifier a1{m_paths[0], 1}, a2{m_paths[0], 2}, b2{m_paths[1], 2};
        const auto shown = [this](const LapIdentifier &lap) {
            return m_presenter->summary(lap.path)->laps[lap.lapIndex].offsetX;
        };
        const auto drawn = [this](const LapIdentifier &lap) {
            double x = qQNaN();
            m_worker.call([&] {
                x = m_aggregators.value(lap.path)->logFileSummary().laps[lap.lapIndex].offsetX;
            });
            return x;
        };
        const auto check = [&](const LapIdentifier &lap, double offset, const char *step) {
            QVERIFY2(shown(lap) == offset,
                     qPrintable(QStringLiteral("%1: shown %2").arg(step).arg(shown(lap))));
            QVERIFY2(drawn(lap) == offset,
                     qPrintable(QStringLiteral("%1: drawn %2").arg(step).arg(drawn(lap))));
        };
        call("changeLapSelection", Q_ARG(LapIdentifier, a2), Q_ARG(int, 1));
        call("changeLapSelection", Q_ARG(LapIdentifier, b2), Q_ARG(int, 2));
        call("changeLapOffset", Q_ARG(LapIdentifier, a2), Q_ARG(double, 3.0));
        check(a2, 3.0, "moved");
        call("changeLapOffsetByDelta", Q_ARG(LapIdentifier, a2), Q_ARG(double, 1.5));
        check(a2, 4.5, "moved by a step");
        call("changeLapOffset", Q_ARG(LapIdentifier, a2), Q_ARG(double, 0.0));
        check(a2, 0.0, "reset");
        call("changeLapOffset", Q_ARG(LapIdentifier, a2), Q_ARG(double, 2.0));
        call("changeLapOffset", Q_ARG(LapIdentifier, b2), Q_ARG(double, -1.25));
        call("changeLapOffset", Q_ARG(LapIdentifier, a1), Q_ARG(double, 0.75));
        check(a2, 2.0, "moved again");
        check(b2, -1.25, "the other log's overlay moved");
        check(a1, 0.75, "the reference moved");

        call("changeLapReference", Q_ARG(LapIdentifier, b2));
        check(a2, 2.0, "reference in the other log");
        check(b2, -1.25, "made the reference");
        QCOMPARE(shown(a1), 0.75);
        call("changeLapReference", Q_ARG(LapIdentifier, a1));
        check(a1, 0.75, "the reference again");
        check(a2, 2.0, "reference back in its log");
        QCOMPARE(shown(b2), -1.25);

        call("changeLapSelection", Q_ARG(LapIdentifier, a2), Q_ARG(int, 0));
        QCOMPARE(shown(a2), 2.0);
        call("changeLapSelection", Q_ARG(LapIdentifier, a2), Q_ARG(int, 1));
        check(a2, 2.0, "overlaid again");

        call("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, SettingsPresenter::Distance));
        call("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, SettingsPresenter::Time));
        check(a2, 2.0, "axis switched and back");
        check(a1, 0.75, "axis switched and back");

        // Taken off, the axis switched, and overlaid again there: back on time it is where the
        // user put it.
        call("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, SettingsPresenter::Distance));
        const double metres = shown(a2);
        call("changeLapSelection", Q_ARG(LapIdentifier, a2), Q_ARG(int, 0));
        call("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, SettingsPresenter::Time));
        QCOMPARE(shown(a2), 2.0);
        call("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, SettingsPresenter::Distance));
        call("changeLapSelection", Q_ARG(LapIdentifier, a2), Q_ARG(int, 1));
        check(a2, metres, "overlaid again on distance");
        call("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, SettingsPresenter::Time));
        check(a2, 2.0, "back on time");
    }

    // Laps found anew over both logs (another speed channel) keep the reference, the markers
    // and the offsets the user gave them; a marker taken off frees its lap.
    void lapStateAcrossRecomputedLaps()
    {
        openBothAfresh();
        const auto closeAll = qScopeGuard([this] { call("closeAll"); });
        const LapIdentifier a1{m_paths[0], 1}, a2{m_paths[0], 2}, b3{m_paths[1], 3};
        call("changeLapSelection", Q_ARG(LapIdentifier, a2), Q_ARG(int, 1));
        call("changeLapSelection", Q_ARG(LapIdentifier, b3), Q_ARG(int, 2));
        call("changeLapOffset", Q_ARG(LapIdentifier, b3), Q_ARG(double, 1.5));
        call("switchCircuitSpeedChannel", Q_ARG(TorvakId::Raw, SessionChannels::GpsSpeed));
        call("switchCircuitSpeedChannel", Q_ARG(TorvakId::Raw, SessionChannels::DriveSpeed));
        CHECK_LAP_STATE(a1, {{a2, 1}, {b3, 2}}, "speed channel switched");
        QCOMPARE(m_presenter->summary(b3.path)->laps[b3.lapIndex].offsetX, 1.5);
        call("changeLapSelection", Q_ARG(LapIdentifier, a2), Q_ARG(int, 0));
        CHECK_LAP_STATE(a1, {{b3, 2}}, "overlay 1 taken off");
    }

    // The offset editor's range is the window the plots show, in the offset's unit, in either
    // axis; and a lap moved with the window takes the window along by as much.
    void offsetRangeAndScroll_data()
    {
        QTest::addColumn<SettingsPresenter::XAxisMode>("axis");
        QTest::newRow("time") << SettingsPresenter::Time;
        QTest::newRow("distance") << SettingsPresenter::Distance;
    }
    void offsetRangeAndScroll()
    {
        QFETCH(SettingsPresenter::XAxisMode, axis);
        openBothAfresh();
        const auto closeAll = qScopeGuard([this] {
            call("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, SettingsPresenter::Time));
            call("closeAll");
        });
        call("switchXAxisMode", Q_ARG(SettingsPresenter::XAxisMode, axis));
        const LapIdentifier a1{m_paths[0], 1}, b2{m_paths[1], 2};
        call("changeLapSelection", Q_ARG(LapIdentifier, b2), Q_ARG(int, 1));
        // A part of the lap, so that the window has room to move either way.
        const double whole = m_presenter->visibleRight - m_presenter->visibleLeft;
        call("selectDataInterval", Q_ARG(LogXValue, m_presenter->visibleLeft + whole * 0.25),
             Q_ARG(LogXValue, m_presenter->visibleLeft + whole * 0.5), Q_ARG(uint, 400u));
        const double scale = m_presenter->xScale;
        const double left = m_presenter->visibleLeft, right = m_presenter->visibleRight;
        QVERIFY2(std::abs(right - left - whole * 0.25) < whole * 1e-6,
                 qPrintable(QStringLiteral("%1 .. %2").arg(left).arg(right)));
        QVERIFY2(std::isfinite(scale) && scale > 0, qPrintable(QString::number(scale)));
        QVERIFY2(left < right, qPrintable(QStringLiteral("%1 .. %2").arg(left).arg(right)));
        for (const LapIdentifier &lap : {a1, b2}) {
            const LapSummary &entry = m_presenter->summary(lap.path)->laps[lap.lapIndex];
            QVERIFY2(std::abs(entry.minimumOffsetX - left / scale) < 1e-6 &&
                         std::abs(entry.maximumOffsetX - right / scale) < 1e-6,
                     qPrintable(QStringLiteral("%1 .. %2 offered for a window of %3 .. %4")
                                    .arg(entry.minimumOffsetX)
                                    .arg(entry.maximumOffsetX)
                                    .arg(left / scale)
                                    .arg(right / scale)));
        }
        const double step = axis == SettingsPresenter::Time ? 0.5 : 20.0;
        call("changeLapOffsetByDeltaAndScroll", Q_ARG(LapIdentifier, b2), Q_ARG(double, step));
        QCOMPARE(m_presenter->summary(b2.path)->laps[b2.lapIndex].offsetX, step);
        QVERIFY2(std::abs(m_presenter->visibleLeft - (left + step * scale)) < 1e-6 * scale &&
                     std::abs(m_presenter->visibleRight - (right + step * scale)) < 1e-6 * scale,
                 qPrintable(QStringLiteral("%1 .. %2 after %3 .. %4")
                                .arg(m_presenter->visibleLeft)
                                .arg(m_presenter->visibleRight)
                                .arg(left)
                                .arg(right)));
    }
};

QTEST_GUILESS_MAIN(TestOpenLogsSessions)
#include "tst_openlogssessions.moc"
