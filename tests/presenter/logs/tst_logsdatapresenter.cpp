#include "logs/logsdatapresenter.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"
#include "recordingopenlogsmodel.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cmath>
#include <limits>
#include <memory>

namespace {

const QString pathA = QStringLiteral("/logs/a.qlo");
const QString pathB = QStringLiteral("/logs/b.qlo");
constexpr TorvakId::Raw speedId = 101;
constexpr TorvakId::Raw gearId = 102;

void deliverQueuedCalls()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

CursorInformation record(LogXValue position)
{
    CursorInformation info;
    info.position = position;
    return info;
}

} // namespace

class tst_LogsDataPresenter : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RecordingOpenLogsModel> m_model;
    std::unique_ptr<LogsDataPresenter> m_presenter;

    // A presenter over the recording model, showing data range 0..100 with window 0..100.
    void makePresenter(double xAxisScaleFactor = 1.0)
    {
        m_model = std::make_unique<RecordingOpenLogsModel>();
        m_presenter = std::make_unique<LogsDataPresenter>(nullptr, m_model.get(), nullptr);
        deliverQueuedCalls();
        m_presenter->set_xAxisScaleFactor(xAxisScaleFactor);
        m_presenter->applyCoordinateSystem(0, 100, 0, 100, {});
        m_model->calls.clear();
    }

    QList<RecordingOpenLogsModel::Call> sent(const QString &slot)
    {
        deliverQueuedCalls();
        return m_model->callsTo(slot);
    }

    // Two displayed laps: A's in section 0, B's in section `sectionOfB`.
    void showTwoLaps(int sectionOfB)
    {
        const LapIDToInt markers{{LapIdentifier{pathA, 1}, 0},
                                 {LapIdentifier{pathB, 2}, sectionOfB}};
        Q_EMIT m_model->fileSummariesChanged({}, markers, {});
        deliverQueuedCalls();
    }

private Q_SLOTS:
    void init() { makePresenter(); }
    void cleanup()
    {
        m_presenter.reset();
        m_model.reset();
    }

    // Every call by name must reach a slot of the open-logs model with exactly these argument
    // types, each registered for queued delivery; a mismatch would silently do nothing.
    void everyCallByNameExistsOnTheModel()
    {
        registerOpenLogsMetaTypes();
        const QMetaObject &meta = LogsDataModel::staticMetaObject;
        for (const LogsDataPresenter::ModelCall &call : LogsDataPresenter::modelCalls()) {
            const QByteArray signature =
                QByteArray(call.slot) + '(' + call.argumentTypes.join(',') + ')';
            const int index = meta.indexOfMethod(QMetaObject::normalizedSignature(signature));
            QVERIFY2(index >= 0, signature.constData());
            QVERIFY2(meta.method(index).methodType() == QMetaMethod::Slot, signature.constData());
            for (const QByteArray &type : call.argumentTypes)
                QVERIFY2(QMetaType::fromName(type).isValid(), type.constData());
        }
    }

    void constructionOverTheRealModel()
    {
        LVChannelManager channels;
        LogsDataModel model(nullptr, &channels, nullptr);
        LogsDataPresenter presenter(nullptr, &model, nullptr);
        // Filled before the constructor returned, from the model's own channel manager.
        QCOMPARE(presenter.units()->stringList(), channels.units());
        QVERIFY(!presenter.dataIntervalThrottleActive());
        QVERIFY(!presenter.playbackActive());
        QCOMPARE(presenter.units()->parent(), &presenter);
    }

    void constructionQueuesTheEnumRequestOnce()
    {
        auto model = std::make_unique<RecordingOpenLogsModel>();
        LogsDataPresenter presenter(nullptr, model.get(), nullptr);
        QCOMPARE(presenter.units()->stringList(), model->unitNames);
        deliverQueuedCalls();
        QCOMPARE(model->callsTo("requestEnumChannels").size(), 1);
        QVERIFY(presenter.navigationLeftX() == 0.0 && presenter.navigationRightX() == 0.0);
    }

    // With the model on its own thread, the units are read there and still arrive before the
    // constructor returns.
    void unitsFromAModelOnAnotherThread()
    {
#if defined(__SANITIZE_THREAD__)
        QSKIP("The units cross through Qt's own uninstrumented event queue, which "
              "ThreadSanitizer cannot see; tst_logsdatapresenterthreads covers the threads");
#endif
        QThread thread;
        auto model = std::make_unique<RecordingOpenLogsModel>();
        model->moveToThread(&thread);
        thread.start();
        {
            LogsDataPresenter presenter(nullptr, model.get(), nullptr);
            QCOMPARE(presenter.units()->stringList(), model->unitNames);
        }
        thread.quit();
        thread.wait();
        QCOMPARE(model->unitsThread, &thread);
    }

    void settingsReachTheModel()
    {
        SettingsPresenter settings;
        auto model = std::make_unique<RecordingOpenLogsModel>();
        LogsDataPresenter presenter(&settings, model.get(), nullptr);
        // New values, whatever the settings held before.
        const quint32 circuit = settings.circuitSpeedChannelId() + 1;
        const quint32 drag = settings.dragSpeedChannelId() + 1;
        const quint32 trigger = settings.dragEventTriggerChannelId() + 1;
        const auto mode = settings.xAxisMode() == SettingsPresenter::Time
                              ? SettingsPresenter::Distance
                              : SettingsPresenter::Time;
        settings.set_circuitSpeedChannelId(circuit);
        settings.set_dragSpeedChannelId(drag);
        settings.set_dragEventTriggerChannelId(trigger);
        settings.set_xAxisMode(mode);
        deliverQueuedCalls();
        QCOMPARE(model->callsTo("switchCircuitSpeedChannel").value(0).args, QVariantList{circuit});
        QCOMPARE(model->callsTo("switchDragSpeedChannel").value(0).args, QVariantList{drag});
        QCOMPARE(model->callsTo("set_dragEventTriggerChannelId").value(0).args,
                 QVariantList{trigger});
        QCOMPARE(model->callsTo("set_xAxisMode").value(0).args, QVariantList{int(mode)});
    }

    void selectedSectionReachesTheModelOnce()
    {
        m_presenter->set_selectedSection(2);
        m_presenter->set_selectedSection(2);
        const auto calls = sent("set_selectedSection");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().args.first().toInt(), 2);
    }

    void windowClamp_data()
    {
        QTest::addColumn<bool>("withRange");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        QTest::addColumn<double>("expectedLeft");
        QTest::addColumn<double>("expectedRight");
        const double nan = qQNaN();
        QTest::newRow("before the data") << true << -10.0 << 20.0 << 0.0 << 30.0;
        QTest::newRow("after the data") << true << 90.0 << 120.0 << 70.0 << 100.0;
        QTest::newRow("wider, starting inside") << true << 10.0 << 200.0 << 0.0 << 100.0;
        QTest::newRow("wider, starting before") << true << -10.0 << 200.0 << 0.0 << 100.0;
        QTest::newRow("exactly the data") << true << 0.0 << 100.0 << 0.0 << 100.0;
        QTest::newRow("narrower than a quarter unit") << true << 50.0 << 50.1 << 49.925 << 50.175;
        QTest::newRow("no ends") << true << nan << nan << 0.0 << 100.0;
        QTest::newRow("reversed without a range") << false << 20.0 << 10.0 << 14.875 << 15.125;
    }
    void windowClamp()
    {
        QFETCH(bool, withRange);
        QFETCH(double, left);
        QFETCH(double, right);
        QFETCH(double, expectedLeft);
        QFETCH(double, expectedRight);
        if (!withRange)
            m_presenter->applyCoordinateSystem(qQNaN(), qQNaN(), 0, 0, {});
        m_presenter->setVisibleWindowLeftAndRight(left, right);
        QVERIFY(qFuzzyCompare(1 + m_presenter->navigationLeftX(), 1 + expectedLeft));
        QVERIFY(qFuzzyCompare(1 + m_presenter->navigationRightX(), 1 + expectedRight));
        QVERIFY(
            qFuzzyCompare(1 + m_presenter->navigationWidthX(), 1 + expectedRight - expectedLeft));
        const auto calls = sent("selectDataInterval");
        QCOMPARE(calls.size(), 1);
        QVERIFY(qFuzzyCompare(1 + calls.first().args.at(0).toDouble(), 1 + expectedLeft));
        QVERIFY(qFuzzyCompare(1 + calls.first().args.at(1).toDouble(), 1 + expectedRight));
        QCOMPARE(calls.first().args.at(2).toUInt(), 1000u);
    }

    // The first change of a burst goes at once, the latest at the next tick; the ones between
    // are never sent, and the throttle stops one idle tick after the burst.
    void windowRequestsAreThrottled()
    {
        m_presenter->setVisibleWindowLeftAndRight(10, 20);
        m_presenter->setVisibleWindowLeftAndRight(20, 30);
        m_presenter->setVisibleWindowLeftAndRight(30, 40);
        QCOMPARE(sent("selectDataInterval").size(), 1);
        QVERIFY(m_presenter->dataIntervalThrottleActive());
        m_presenter->dataIntervalThrottleTick();
        const auto calls = sent("selectDataInterval");
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.last().args.at(0).toDouble(), 30.0);
        m_presenter->dataIntervalThrottleTick();
        QVERIFY(!m_presenter->dataIntervalThrottleActive());
        QCOMPARE(sent("selectDataInterval").size(), 2);
    }

    void zoomAboutAPoint_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("dataX");
        QTest::addColumn<double>("expectedLeft");
        QTest::addColumn<double>("expectedRight");
        QTest::newRow("about 25") << 0.5 << 25.0 << 12.5 << 62.5;
        QTest::newRow("outside: about the centre") << 0.5 << 150.0 << 25.0 << 75.0;
    }
    void zoomAboutAPoint()
    {
        QFETCH(double, factor);
        QFETCH(double, dataX);
        QFETCH(double, expectedLeft);
        QFETCH(double, expectedRight);
        m_presenter->zoomVisibleWindowAboutDataX(factor, dataX);
        QCOMPARE(m_presenter->navigationLeftX(), expectedLeft);
        QCOMPARE(m_presenter->navigationRightX(), expectedRight);
    }

    // Nothing to scale or move: the window and the model are left alone.
    void zoomAndPanThatDoNothing_data()
    {
        QTest::addColumn<double>("windowLeft");
        QTest::addColumn<double>("windowRight");
        QTest::addColumn<int>("operation");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("zoom factor 0") << 0.0 << 100.0 << 0;
        QTest::newRow("zoom about NaN") << 0.0 << 100.0 << 1;
        QTest::newRow("zoom by infinity") << 0.0 << 100.0 << 2;
        QTest::newRow("zoom a zero-width window") << 50.0 << 50.0 << 3;
        QTest::newRow("zoom about a point of a zero-width window") << 50.0 << 50.0 << 4;
        QTest::newRow("pan a zero-width window") << 50.0 << 50.0 << 5;
        QTest::newRow("pan a window with no finite width") << 0.0 << inf << 5;
        QTest::newRow("pan by NaN") << 0.0 << 100.0 << 6;
    }
    void zoomAndPanThatDoNothing()
    {
        QFETCH(double, windowLeft);
        QFETCH(double, windowRight);
        QFETCH(int, operation);
        m_presenter->applyCoordinateSystem(0, 100, windowLeft, windowRight, {});
        QSignalSpy left(m_presenter.get(), &LogsDataPresenter::navigationLeftXChanged);
        switch (operation) {
        case 0:
            m_presenter->zoomVisibleWindowAboutDataX(0, 50);
            break;
        case 1:
            m_presenter->zoomVisibleWindowAboutDataX(0.5, qQNaN());
            break;
        case 2:
            m_presenter->zoomVisibleWindow(std::numeric_limits<double>::infinity());
            break;
        case 3:
            m_presenter->zoomVisibleWindow(0.5);
            break;
        case 4:
            m_presenter->zoomVisibleWindowAboutDataX(0.5, 50);
            break;
        case 5:
            m_presenter->panVisibleWindowRelative(0.1);
            break;
        case 6:
            m_presenter->panVisibleWindow(qQNaN());
            break;
        }
        QCOMPARE(left.size(), 0);
        QVERIFY(sent("selectDataInterval").isEmpty());
    }

    void panKeepsTheWindowInsideTheData()
    {
        m_presenter->setVisibleWindowLeftAndRight(40, 60);
        m_presenter->panVisibleWindowRelative(0.5);
        QCOMPARE(m_presenter->navigationLeftX(), 50.0);
        m_presenter->panVisibleWindow(1000);
        QCOMPARE(m_presenter->navigationLeftX(), 80.0);
        QCOMPARE(m_presenter->navigationRightX(), 100.0);
        m_presenter->panVisibleWindowRelative(-100);
        QCOMPARE(m_presenter->navigationLeftX(), 0.0);
        QCOMPARE(m_presenter->navigationRightX(), 20.0);
    }

    void barQuantityFromPlotWidth_data()
    {
        QTest::addColumn<QList<double>>("widths");
        QTest::addColumn<QList<int>>("sentCounts");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("narrow") << QList<double>{300} << QList<int>{512};
        QTest::newRow("wider only grows")
            << QList<double>{1000, 800, 1100} << QList<int>{1024, 1152};
        QTest::newRow("rounded up") << QList<double>{1921} << QList<int>{2048};
        QTest::newRow("very wide") << QList<double>{5000} << QList<int>{4096};
        QTest::newRow("infinite") << QList<double>{inf} << QList<int>{4096};
        QTest::newRow("beyond int") << QList<double>{1e300} << QList<int>{4096};
        QTest::newRow("ignored") << QList<double>{qQNaN(), 0, -5} << QList<int>{};
    }
    void barQuantityFromPlotWidth()
    {
        QFETCH(QList<double>, widths);
        QFETCH(QList<int>, sentCounts);
        for (double width : widths)
            m_presenter->reportPlotDataAreaWidth(width);
        QList<int> counts;
        for (const auto &call : sent("set_linePlotBarsQuantity"))
            counts.append(call.args.first().toInt());
        QCOMPARE(counts, sentCounts);
    }

    void finestPixelSpanWins()
    {
        m_presenter->reportXValuePerPixel(0.5);
        m_presenter->reportXValuePerPixel(0.8);
        m_presenter->reportXValuePerPixel(0);
        m_presenter->reportXValuePerPixel(qQNaN());
        QCOMPARE(m_presenter->singlePixelXChangeApproximation(), 0.5);
        // A new coordinate system starts the search afresh.
        Q_EMIT m_model->coordinateSystemChanged(0, 100, 0, 100, {}, 1, QString(),
                                                SettingsPresenter::Time, 0);
        deliverQueuedCalls();
        m_presenter->reportXValuePerPixel(0.8);
        QCOMPARE(m_presenter->singlePixelXChangeApproximation(), 0.8);
    }

    void onlyNewerWindowValuesReplace()
    {
        const MonotonicDouble shown = m_presenter->navigationLeftXStamped();
        QVERIFY(!m_presenter->update_if_newer_navigationLeftX({42.0, shown.stamp}));
        QVERIFY(!m_presenter->update_if_newer_navigationLeftX(
            {42.0, shown.stamp - std::chrono::milliseconds(1)}));
        QCOMPARE(m_presenter->navigationLeftX(), 0.0);
        QVERIFY(m_presenter->update_if_newer_navigationLeftX(
            {42.0, shown.stamp + std::chrono::milliseconds(1)}));
        QCOMPARE(m_presenter->navigationLeftX(), 42.0);
    }

    // Playback advances in real time on a monotonic clock and stops before the window's edge.
    void playbackStopsAtTheRightEdge()
    {
        qint64 clock = 1000;
        m_presenter->setPlaybackClock([&clock] { return clock; });
        m_presenter->applyCoordinateSystem(0, 100000, 0, 100000, {});
        m_presenter->moveCursor(50000);
        m_presenter->set_playingLog(true);
        QVERIFY(m_presenter->playbackActive());
        clock += 5;
        m_presenter->playbackTick();
        QCOMPARE(m_presenter->cursorPosition(), 55000.0);
        m_presenter->moveCursor(99990);
        clock += 20;
        m_presenter->playbackTick();
        QCOMPARE(m_presenter->cursorPosition(), 99990.0);
        QVERIFY(!m_presenter->playingLog());
        QVERIFY(!m_presenter->playbackActive());
    }

    void moveCursor()
    {
        QSignalSpy moved(m_presenter.get(), &LogsDataPresenter::cursorPositionChanged);
        m_presenter->moveCursor(qQNaN());
        QCOMPARE(moved.size(), 0);
        QCOMPARE(m_presenter->cursorPosition(), 0.0);
        m_presenter->moveCursor(12);
        QCOMPARE(moved.size(), 1);
        const auto calls = sent("setNewCursorPosition");
        QCOMPARE(calls.size(), 2);
        QVERIFY(std::isnan(calls.at(0).args.at(1).toDouble()));
        QCOMPARE(calls.at(1).args, (QVariantList{0, 12.0}));
    }

    void moveCursorPansOnlyBeyondTheWindow()
    {
        m_presenter->setVisibleWindowLeftAndRight(20, 40);
        m_presenter->moveCursor(30);
        m_presenter->moveCursorAbsolutePanOnExtremeties(40);
        QCOMPARE(m_presenter->navigationLeftX(), 20.0);
        m_presenter->moveCursorAbsolutePanOnExtremeties(45);
        QCOMPARE(m_presenter->navigationLeftX(), 25.0);
        QCOMPARE(m_presenter->navigationRightX(), 45.0);
        QCOMPARE(m_presenter->cursorPosition(), 45.0);
    }

    // Before the model has reported any cursor, the moves that start from its report have
    // nothing to start from and do nothing; dual mode starts the secondary on the primary.
    void cursorOperationsBeforeTheFirstDelivery_data()
    {
        QTest::addColumn<QList<double>>("positions");
        QTest::newRow("no positions") << QList<double>{};
        QTest::newRow("one position") << QList<double>{7};
    }
    void cursorOperationsBeforeTheFirstDelivery()
    {
        QFETCH(QList<double>, positions);
        m_presenter->applyCoordinateSystem(0, 100, 0, 100, positions);
        m_presenter->reportXValuePerPixel(0.5);
        m_presenter->moveCursorPixelRight();
        m_presenter->moveCursorPixelLeft();
        m_presenter->moveCursorToNextDataPoint();
        m_presenter->moveCursorToPreviousDataPoint();
        QVERIFY(sent("setNewCursorPosition").isEmpty());
        m_presenter->toggleDualCursorMode();
        m_presenter->moveSecondaryCursorToPrimary();
        const double primary = positions.isEmpty() ? 0.0 : positions.first();
        const auto calls = sent("setNewCursorPosition");
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(0).args, (QVariantList{1, primary}));
        QCOMPARE(calls.at(1).args, (QVariantList{1, primary}));
        QCOMPARE(m_presenter->cursorPositions(), (QList<double>{primary, primary}));
    }

    void dualCursorMode()
    {
        m_presenter->applyCoordinateSystem(0, 100, 0, 100, {5, 9});
        m_presenter->swapPrimaryAndSecondaryCursors();
        m_presenter->moveSecondaryCursorToPrimary();
        QVERIFY(sent("swapCursorWithPrimary").isEmpty());
        QVERIFY(sent("setNewCursorPosition").isEmpty());
        QSignalSpy positions(m_presenter.get(), &LogsDataPresenter::cursorPositionsChanged);
        QSignalSpy dual(m_presenter.get(), &LogsDataPresenter::dualCursorModeChanged);
        m_presenter->toggleDualCursorMode();
        QCOMPARE(m_presenter->cursorPositions(), (QList<double>{5, 5}));
        QCOMPARE(positions.size(), 0);
        QCOMPARE(dual.size(), 1);
        m_presenter->swapPrimaryAndSecondaryCursors();
        QCOMPARE(sent("swapCursorWithPrimary").size(), 1);
        m_presenter->toggleDualCursorMode();
        QCOMPARE(sent("setNewCursorPosition").size(), 1);
        QVERIFY(!m_presenter->dualCursorMode());
    }

    void measurementsDelivered()
    {
        CursorInformation primary = record(20);
        primary.lapName = QStringLiteral("Lap 2");
        primary.lapTime = 1.5e6;
        primary.nextPointX = 21;
        CursorInformation secondary = record(30);
        secondary.deltas.insert(TorvakId(speedId), -4.25);
        QSignalSpy moved(m_presenter.get(), &LogsDataPresenter::cursorPositionChanged);
        QSignalSpy positions(m_presenter.get(), &LogsDataPresenter::cursorPositionsChanged);
        Q_EMIT m_model->cursorMeasurementsUpdate({primary, secondary}, {});
        deliverQueuedCalls();
        QCOMPARE(m_presenter->cursorPositionLapName(), QStringLiteral("Lap 2"));
        QCOMPARE(m_presenter->cursorPositionLapTime(), 1.5e6);
        QCOMPARE(m_presenter->cursorPositions(), (QList<double>{20, 30}));
        QCOMPARE(positions.size(), 1);
        QCOMPARE(moved.size(), 0);
        QCOMPARE(m_presenter->cursorDeltaValue(TorvakId(speedId)), 0.0);
        m_presenter->toggleDualCursorMode();
        QCOMPARE(m_presenter->cursorDeltaValue(TorvakId(speedId)), -4.25);
        QCOMPARE(m_presenter->formattedCursorDeltaValue(speedId), QStringLiteral("-4.250"));

        // One record keeps the deltas; an adopted position is emitted even when unchanged.
        primary.positionChanged = true;
        m_presenter->moveCursor(20);
        moved.clear();
        Q_EMIT m_model->cursorMeasurementsUpdate({primary}, {});
        deliverQueuedCalls();
        QCOMPARE(moved.size(), 1);
        QCOMPARE(m_presenter->cursorDeltaValue(TorvakId(speedId)), -4.25);

        // The next data point is the model's answer for the last cursor it applied.
        m_model->calls.clear();
        m_presenter->moveCursorToNextDataPoint();
        m_presenter->moveCursorToNextDataPoint();
        const auto calls = sent("setNewCursorPosition");
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(1).args, (QVariantList{0, 21.0}));
    }

    void formattedValues_data()
    {
        QTest::addColumn<bool>("isEnum");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("lapType");
        QTest::addColumn<QString>("expected");
        const double nan = qQNaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("two decimals") << false << 2 << 12.3456 << 0 << "12.35";
        QTest::newRow("default decimals") << false << -1 << 12.3456 << 0 << "12.346";
        QTest::newRow("no lap in the section") << false << 2 << 12.3456 << 1 << "N/A";
        QTest::newRow("missing value") << false << 2 << nan << 0 << "N/A";
        QTest::newRow("infinite value") << false << 2 << inf << 0 << "N/A";
        QTest::newRow("enumeration") << true << 0 << 2.9 << 0 << "Third";
        QTest::newRow("enumeration without text") << true << 0 << 7.0 << 0 << "7";
        QTest::newRow("enumeration, missing value") << true << 0 << nan << 0 << "N/A";
        QTest::newRow("enumeration beyond int") << true << 0 << 1e12 << 0 << "N/A";
    }
    void formattedValues()
    {
        QFETCH(bool, isEnum);
        QFETCH(int, decimals);
        QFETCH(double, value);
        QFETCH(int, lapType);
        QFETCH(QString, expected);
        ChannelIdToProperties properties;
        if (decimals >= 0) {
            ChannelProperties p;
            p.set_decPlaces(decimals);
            properties.insert(TorvakId(gearId), p);
        }
        Q_EMIT m_model->channelPropertiesChanged(properties);
        if (isEnum) {
            Q_EMIT m_model->enumChannelsChanged({TorvakId(gearId)});
            Q_EMIT m_model->enumIntToTextChanged(
                {{TorvakId(gearId),
                  {{1, QStringLiteral("Second")}, {2, QStringLiteral("Third")}}}});
        }
        showTwoLaps(2);
        ChannelIDToLapIDToMultipleCursorsLogYValues measurements;
        measurements[TorvakId(gearId)][LapIdentifier{pathA, 1}] = {value};
        Q_EMIT m_model->cursorMeasurementsUpdate({record(0)}, measurements);
        deliverQueuedCalls();
        QCOMPARE(
            m_presenter->formattedCursorChannelValue(gearId, LogsDataPresenter::LapType(lapType)),
            expected);
        QCOMPARE(m_presenter->formattedCursorChannelValue(speedId, LogsDataPresenter::ReferenceLap),
                 QString());
    }

    void cursorValuesPerSection()
    {
        showTwoLaps(2);
        ChannelIDToLapIDToMultipleCursorsLogYValues measurements;
        measurements[TorvakId(speedId)][LapIdentifier{pathB, 2}] = {88.0, 90.0};
        Q_EMIT m_model->cursorMeasurementsUpdate({record(0)}, measurements);
        deliverQueuedCalls();
        const QList<QVariant> values = m_presenter->cursorChannelValues(TorvakId(speedId));
        QCOMPARE(values.size(), 3);
        QVERIFY(std::isnan(values.at(0).toDouble()));
        QVERIFY(std::isnan(values.at(1).toDouble()));
        QCOMPARE(values.at(2).toDouble(), 88.0);
        QVERIFY(std::isnan(m_presenter->cursorChannelValueForRef(int(speedId))));
        QVERIFY(m_presenter->cursorChannelValues(TorvakId(gearId)).isEmpty());
    }

    // Whole-log bars bring the model's window only when it is newer than the one shown.
    void wholeLogBarsApplyOnlyNewerWindows()
    {
        const auto before = m_presenter->navigationLeftXStamped().stamp;
        m_presenter->setVisibleWindowLeftAndRight(40, 60);
        ChannelIDToLapIDBars bars;
        bars[TorvakId(speedId)][LapIdentifier{pathA, -1}] = Bars(3);
        QSignalSpy changed(m_presenter.get(), &LogsDataPresenter::normalFidelityBarsChanged);
        Q_EMIT m_model->barsUpdated(bars, {}, qQNaN(), 200, {10, before}, {20, before}, {15, 16});
        deliverQueuedCalls();
        QCOMPARE(m_presenter->navigationLeftX(), 40.0);
        QCOMPARE(m_presenter->navigationRightX(), 60.0);
        QCOMPARE(m_presenter->leftXBoundary(), 0.0);
        QCOMPARE(m_presenter->rightXBoundary(), 200.0);
        QCOMPARE(m_presenter->cursorPositions(), (QList<double>{15, 16}));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toInt(), -1);
        QCOMPARE(m_presenter->normalFidelityBarsForChannel(TorvakId(speedId)).size(), 1);

        const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        Q_EMIT m_model->barsUpdated(bars, {}, qQNaN(), qQNaN(), {10, later}, {20, later}, {});
        deliverQueuedCalls();
        QCOMPARE(m_presenter->navigationLeftX(), 10.0);
        QCOMPARE(m_presenter->navigationRightX(), 20.0);
        QCOMPARE(m_presenter->navigationWidthX(), 10.0);
    }

    // Lap bars reach the section of their lap; what a plot took keeps its bars after the next
    // delivery replaced them.
    void lapBarsBySection()
    {
        showTwoLaps(2);
        QSignalSpy normal(m_presenter.get(), &LogsDataPresenter::normalFidelityBarsChanged);
        const LapIdentifier lapB{pathB, 2};
        Q_EMIT m_model->lapsBarsChanged(lapB, {{TorvakId(speedId), Bars(4)}}, {}, 0, 100, 10, 90,
                                        {55});
        deliverQueuedCalls();
        QCOMPARE(normal.size(), 1);
        QCOMPARE(normal.first().first().toInt(), 2);
        // Only the reference lap's delivery moves the cursor.
        QCOMPARE(m_presenter->cursorPosition(), 0.0);
        const Bars taken = m_presenter->lapBarsForSection(TorvakId(speedId), 2);
        QCOMPARE(taken.size(), 4);
        QCOMPARE(m_presenter->lapsBarsChannelIds(), QList<TorvakId>{TorvakId(speedId)});
        QVERIFY(m_presenter->lapBarsForSection(TorvakId(speedId), 1).isEmpty());

        Q_EMIT m_model->lapsBarsChanged(lapB, {}, {}, 0, 100, 10, 90, {55});
        deliverQueuedCalls();
        QVERIFY(m_presenter->lapBarsForSection(TorvakId(speedId), 2).isEmpty());
        QVERIFY(m_presenter->lapsBarsChannelIds().isEmpty());
        QCOMPARE(taken.size(), 4);

        const LapIdentifier lapA{pathA, 1};
        Q_EMIT m_model->lapsBarsChanged(lapA, {{TorvakId(speedId), Bars(2)}}, {}, 0, 100, 10, 90,
                                        {55});
        deliverQueuedCalls();
        QCOMPARE(m_presenter->cursorPosition(), 55.0);
        QCOMPARE(m_presenter->navigationLeftX(), 10.0);
    }

    void sectionNames_data()
    {
        QTest::addColumn<QList<int>>("roles"); // per lap of log A: -1 reference, else selection
        QTest::addColumn<int>("sectionCount");
        QTest::addColumn<QStringList>("names"); // reference, first and second overlay
        QTest::newRow("no laps") << QList<int>{} << 0 << QStringList{"", "", ""};
        QTest::newRow("all three")
            << QList<int>{-1, 1, 2} << 3 << QStringList{"Lap 1", "Lap 2", "Lap 3"};
        QTest::newRow("unselected and out of range")
            << QList<int>{-1, 0, 3} << 1 << QStringList{"Lap 1", "", ""};
        QTest::newRow("two references") << QList<int>{-1, -1} << 1 << QStringList{"Lap 2", "", ""};
    }
    void sectionNames()
    {
        QFETCH(QList<int>, roles);
        QFETCH(int, sectionCount);
        QFETCH(QStringList, names);
        // A previous delivery whose names must not survive.
        LogFileSummary old;
        old.name = QStringLiteral("old.qlo");
        LapSummary oldLap;
        oldLap.isReference = true;
        oldLap.name = QStringLiteral("Old");
        old.laps = {oldLap, oldLap};
        old.laps[1].isReference = false;
        old.laps[1].selectionIndex = 2;
        Q_EMIT m_model->fileSummariesChanged({old}, {}, {});
        deliverQueuedCalls();
        LogFileSummary summary;
        summary.name = QStringLiteral("a.qlo");
        for (qsizetype i = 0; i < roles.size(); ++i) {
            LapSummary lap;
            lap.name = QStringLiteral("Lap %1").arg(i + 1);
            lap.isReference = roles[i] < 0;
            lap.selectionIndex = std::max(roles[i], 0);
            summary.laps.append(lap);
        }
        Q_EMIT m_model->fileSummariesChanged({summary}, {}, {});
        deliverQueuedCalls();
        QCOMPARE(m_presenter->sectionCount(), sectionCount);
        QCOMPARE(
            (QStringList{m_presenter->referenceSectorName(), m_presenter->firstOverlaySectorName(),
                         m_presenter->secondOverlaySectorName()}),
            names);
        const QString file = names.first().isEmpty() ? QString() : QStringLiteral("a.qlo");
        QCOMPARE(m_presenter->referenceFileName(), file);
        QCOMPARE(m_presenter->secondOverlayFileName(), names.last().isEmpty() ? QString() : file);
    }

    void openFileTakesALocalUrl()
    {
        m_presenter->openFile(QStringLiteral("file:///logs/a.qlo"));
        QVERIFY(m_presenter->loadingOrClosing());
        const auto calls = sent("openFile");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().args.first().toString(), QStringLiteral("/logs/a.qlo"));
    }
};

QTEST_GUILESS_MAIN(tst_LogsDataPresenter)
#include "tst_logsdatapresenter.moc"
