/*
 * Drives LogsDataPresenter from both sides without a real log: tests call its operations and read
 * the calls that reach RecordingOpenLogsModel, or emit that model's signals and read what the
 * presenter then shows. Calls to the model go through the event queue, as do many of its results,
 * so a test runs deliverQueuedCalls, directly or through sent, before it looks at the far side.
 * Throttle and playback ticks are called by hand, since a test does not wait for timers. Each test
 * row gets a fresh model and presenter, but the ToastManager and the tracks folder are shared.
 */
#include "../lapmatrix/fakelapmatrixsources.h"
#include "lapmatrix/lapmatrixpresenter.h"
#include "logs/logsdatapresenter.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"
#include "presenter/toastmanager.h"
#include "recordingopenlogsmodel.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <cmath>
#include <limits>
#include <memory>

namespace {

const QString pathA = QStringLiteral("/logs/a.qlo");
const QString pathB = QStringLiteral("/logs/b.qlo");
// Two ids that must differ: tests that deliver data for one of them ask for the other to see what
// a channel without data gives.
constexpr TorvakId::Raw speedId = 101;
constexpr TorvakId::Raw gearId = 102;

// Stands in for a turn of the event loop. A null receiver means every object living on this
// thread, so calls to the model and results to the presenter are both delivered. Only queued calls
// are taken; timers do not fire, which keeps the throttle and playback under the test's control.
void deliverQueuedCalls()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// Everything but the position keeps its default, so positionChanged and the neighbouring data
// points have to be set by the tests that depend on them.
CursorInformation record(LogXValue position)
{
    CursorInformation info;
    info.position = position;
    return info;
}

// A log listed with no laps, under its file name.
LogFileSummary listedLog(const QString &name)
{
    LogFileSummary summary;
    summary.name = name;
    summary.pathAndFilename = QStringLiteral("/logs/") + name;
    summary.id.path = summary.pathAndFilename;
    return summary;
}

// Sets just the type and the x range. Lap index and duration keep their defaults, and tests that
// read them fill them in. The lap matrix tests use the overload that takes a lap type first.
RaceMilestoneInformation lapStart(double startX, double endX)
{
    RaceMilestoneInformation milestone;
    milestone.type = RaceMilestoneType::lapStart;
    milestone.startX = startX;
    milestone.endX = endX;
    return milestone;
}

// Longitude mirrors latitude and altitude is constant, so a result shows whether each field was
// interpolated by itself: half-way between 0 and 10 the latitude must be 5, the longitude -5 and
// the altitude still 1.
CarPathCoordinate coordinate(double latitude, double heading = 0)
{
    CarPathCoordinate c;
    c.latitude = latitude;
    c.longitude = -latitude;
    c.altitude = 1;
    c.heading = heading;
    return c;
}

// NaN never equals itself, so an unknown position cannot be found by comparing it with another
// one. All four fields have to be NaN; a position with only some of them missing does not count as
// unknown.
bool isUnknown(const CarPathCoordinate &c)
{
    return std::isnan(c.latitude) && std::isnan(c.longitude) && std::isnan(c.altitude) &&
           std::isnan(c.heading);
}

// The first argument of toastRequested is the text. The tests read the second as the kind of
// toast, such as ToastManager::Error.
QStringList toastTexts(const QSignalSpy &toasts)
{
    QStringList texts;
    for (const QList<QVariant> &toast : toasts)
        texts.append(toast.at(0).toString());
    return texts;
}

// Stands in for the math-channel presenter: only its request for recomputation matters here.
class RecomputationRequester : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    // The presenter gets this class, local to this source, as a plain object, so the signal is
    // found by its name and signature. Renaming it here alone breaks the link to the model.
    void mathChannelsRequireRecomputation();
};

} // namespace

// QTest runs init before and cleanup after every test function and every data row, so no window,
// cursor or recorded call carries over from one row to the next.
class tst_LogsDataPresenter : public QObject
{
    Q_OBJECT

private:
    // The presenter keeps a plain pointer to the model, so the model has to outlive it. Members
    // are destroyed in reverse order of declaration, which makes this order matter as much as the
    // one in cleanup.
    std::unique_ptr<RecordingOpenLogsModel> m_model;
    std::unique_ptr<LogsDataPresenter> m_presenter;

    // A presenter over the recording model, showing data range 0..100 with window 0..100.
    void makePresenter(double xAxisScaleFactor = 1.0)
    {
        m_model = std::make_unique<RecordingOpenLogsModel>();
        m_presenter = std::make_unique<LogsDataPresenter>(nullptr, m_model.get(), nullptr);
        // The constructor queues a request for the enumeration channels. It is delivered here and
        // wiped from the record below, so that a test counts only the calls it causes itself.
        deliverQueuedCalls();
        m_presenter->set_xAxisScaleFactor(xAxisScaleFactor);
        // Sets range, window and cursors directly. It asks the model for no data, which the tests
        // that expect no selectDataInterval rely on. The empty list means that no cursor has been
        // reported yet.
        m_presenter->applyCoordinateSystem(0, 100, 0, 100, {});
        m_model->calls.clear();
    }

    QList<RecordingOpenLogsModel::Call> sent(const QString &slot)
    {
        // Queued calls have to be delivered first, or the record would miss the latest ones. The
        // record is not cleared, so counts add up over a test until calls.clear() is run.
        deliverQueuedCalls();
        return m_model->callsTo(slot);
    }

    // Two displayed laps: A's in section 0, B's in section `sectionOfB`.
    void showTwoLaps(int sectionOfB)
    {
        // The markers map a lap to the section that shows it. With B in section 2, section 1 stays
        // empty, which gives the tests a gap between two shown laps. The summaries are empty, so
        // no lap or log names come along.
        const LapIDToInt markers{{LapIdentifier{pathA, 1}, 0},
                                 {LapIdentifier{pathB, 2}, sectionOfB}};
        Q_EMIT m_model->fileSummariesChanged({}, markers, {});
        deliverQueuedCalls();
    }

    // Lap `i` of log A displayed in each of the given sections, lap 0 in section 0.
    void showSections(const QList<int> &sections)
    {
        LapIDToInt markers;
        // The lap index equals the section number, so a lap found in a wrong section is
        // recognisable. An empty list leaves no section on display.
        for (int section : sections)
            markers.insert(LapIdentifier{pathA, section}, section);
        Q_EMIT m_model->fileSummariesChanged({}, markers, {});
        deliverQueuedCalls();
    }

    void deliverFileSummaries(const QList<LogFileSummary> &summaries)
    {
        // The marker map is empty: the logs are listed, but none of their laps is shown in a
        // section.
        Q_EMIT m_model->fileSummariesChanged(summaries, {}, {});
        deliverQueuedCalls();
    }

    // Logs A and B with four laps each; A's lap `referenceLap` is the reference, B's lap
    // `overlayLap` the first overlay.
    void showReferenceAndOverlay(int referenceLap, int overlayLap)
    {
        LogFileSummary a = listedLog(QStringLiteral("a.qlo"));
        LogFileSummary b = listedLog(QStringLiteral("b.qlo"));
        for (int i = 0; i < 4; ++i) {
            LapSummary lap;
            lap.name = QStringLiteral("Lap %1").arg(i);
            lap.id = LapIdentifier{pathA, i};
            // The same lap object goes into both logs in turn, so the reference flag has to be
            // taken back before the lap is appended to B. The selection index is set after A has
            // its copy and so never reaches A's laps.
            lap.isReference = i == referenceLap;
            a.laps.append(lap);
            lap.id = LapIdentifier{pathB, i};
            lap.isReference = false;
            lap.selectionIndex = i == overlayLap ? 1 : 0;
            b.laps.append(lap);
        }
        // The markers have to agree with the flags set above: the section's lap is looked up
        // through the markers, its name through the flags. With referenceLap 1 and overlayLap 2,
        // A's lap 1 goes to section 0 and B's lap 2 to section 1.
        Q_EMIT m_model->fileSummariesChanged(
            {a, b},
            {{LapIdentifier{pathA, referenceLap}, 0}, {LapIdentifier{pathB, overlayLap}, 1}}, {});
        deliverQueuedCalls();
    }

    // The latest lap-matrix request answered, its cells without samples.
    void answerLapMatrix()
    {
        const auto requests = sent(QStringLiteral("computeLapMatrixBars"));
        QVERIFY(!requests.isEmpty());
        // The latest request counts, for an earlier one may have been overtaken by it. Its
        // generation and requester, arguments 2 and 3, go back unchanged so that the lap matrix
        // can tell the answer is meant for it.
        const QVariantList args = requests.last().args;
        const auto channels = args[0].value<QList<TorvakId>>();
        const auto lapIds = args[1].value<QList<LapIdentifier>>();
        // The answer has one row per lap and in it one cell per channel, in the order of the
        // request. Default cells are enough where a test looks at names and headers rather than at
        // values.
        Q_EMIT m_model->lapMatrixBarsReady(
            channels, lapIds,
            QList<QList<LapMatrixCellStats>>(lapIds.size(),
                                             QList<LapMatrixCellStats>(channels.size())),
            args[2].toInt(), args[3].value<quintptr>());
        deliverQueuedCalls();
    }

private Q_SLOTS:
    // The presenter starts with range and window 0 to 100 and no cursor. Expected windows and
    // positions in the tests below are worked out from that start.
    void init() { makePresenter(); }
    void cleanup()
    {
        // The presenter goes first, while the model it points to still exists.
        m_presenter.reset();
        m_model.reset();
    }

    // Every call by name must reach a slot of the open-logs model with exactly these argument
    // types, each registered for queued delivery; a mismatch would silently do nothing.
    void everyCallByNameExistsOnTheModel()
    {
        // QMetaType::fromName finds only types that are registered, so without this call the check
        // of the argument types below would fail for the program's own types.
        registerOpenLogsMetaTypes();
        const QMetaObject &meta = LogsDataModel::staticMetaObject;
        for (const LogsDataPresenter::ModelCall &call : LogsDataPresenter::modelCalls()) {
            const QByteArray signature =
                QByteArray(call.slot) + '(' + call.argumentTypes.join(',') + ')';
            // Moc stores signatures without needless spaces, const and references. Normalizing
            // brings the joined text into the same form; otherwise a mere difference in spelling
            // would look like a missing slot.
            const int index = meta.indexOfMethod(QMetaObject::normalizedSignature(signature));
            QVERIFY2(index >= 0, signature.constData());
            // indexOfMethod finds signals and other invokable methods too, so being found is not
            // yet proof of being a slot.
            QVERIFY2(meta.method(index).methodType() == QMetaMethod::Slot, signature.constData());
            for (const QByteArray &type : call.argumentTypes)
                QVERIFY2(QMetaType::fromName(type).isValid(), type.constData());
        }
    }

    // QML, the plot items and the model's queued results reach these operations by name.
    void operationsCallableByName_data()
    {
        QTest::addColumn<QByteArray>("signature");
        // Long signatures are split over adjacent literals, which the compiler joins into one
        // entry. The comma that ends such a literal is part of the signature, while the one after
        // the closing quote separates entries. Type names must be spelled as in the declarations,
        // for a type and its alias are different text to the meta-object.
        const char *operations[] = {
            "moveCursor(double)",
            "moveCursorAbsolutePanOnExtremeties(double)",
            "moveCursorRelativePanOnExtremeties(double)",
            "moveCursorToPreviousDataPoint()",
            "moveCursorToNextDataPoint()",
            "moveCursorPixelLeft()",
            "moveCursorPixelRight()",
            "toggleDualCursorMode()",
            "swapPrimaryAndSecondaryCursors()",
            "moveSecondaryCursorToPrimary()",
            "formattedCursorChannelValue(TorvakId::Raw,LogsDataPresenter::LapType)",
            "formattedCursorDeltaValue(TorvakId::Raw)",
            "cursorChannelValueForRef(int)",
            "getDecimalPlacesForChannelID(TorvakId::Raw)",
            "cursorMeasurementsUpdated(QList<CursorInformation>,"
            "ChannelIDToLapIDToMultipleCursorsLogYValues)",
            "refreshSelectedSection()",
            "barsUpdated(ChannelIDToLapIDBars,ChannelIDToLapIDBars,LogXValue,LogXValue,"
            "MonotonicDouble,MonotonicDouble,QList<LogXValue>)",
            "previewsUpdated(ChannelIDToLapIDBars)",
            "updateLapsBars(LapIdentifier,ChannelIDToBars,ChannelIDToBars,LogXValue,LogXValue,"
            "LogXValue,LogXValue,QList<LogXValue>)",
            "updateLapEventPoints(LapIdentifier,QList<EventPoint>,"
            "QMap<TorvakId,ChannelProperties>)"};
        for (const char *operation : operations)
            QTest::newRow(operation) << QByteArray(operation);
    }
    void operationsCallableByName()
    {
        QFETCH(QByteArray, signature);
        const QMetaObject &meta = LogsDataPresenter::staticMetaObject;
        // An index of -1 means that no method has exactly this name and these types, and a caller
        // by name would then find nothing to call.
        const int index = meta.indexOfMethod(QMetaObject::normalizedSignature(signature));
        QVERIFY2(index >= 0, signature.constData());
        const QMetaMethod method = meta.method(index);
        // A signal of the same name would be found as well, but calling it would only emit it, so
        // slots and invokable methods alone are accepted.
        QVERIFY(method.methodType() == QMetaMethod::Slot ||
                method.methodType() == QMetaMethod::Method);
        // A parameter type unknown to the meta-type system could not be packed into a QVariant or
        // copied for a queued call, though the method itself was found.
        for (int i = 0; i < method.parameterCount(); ++i)
            QVERIFY2(method.parameterMetaType(i).isValid(),
                     method.parameterTypeName(i).constData());
    }

    void constructionOverTheRealModel()
    {
        // The order of these three matters: each takes a pointer to the one before, and locals are
        // destroyed in reverse, so the presenter goes first and the channel manager last.
        LVChannelManager channels;
        LogsDataModel model(nullptr, &channels, nullptr);
        LogsDataPresenter presenter(nullptr, &model, nullptr);
        // Filled before the constructor returned, from the model's own channel manager.
        QCOMPARE(presenter.units()->stringList(), channels.units());
        // Neither the throttle nor playback may run before something asks for it. The throttle
        // starts with a window change, playback with set_playingLog.
        QVERIFY(!presenter.dataIntervalThrottleActive());
        QVERIFY(!presenter.playbackActive());
        // Being a child of the presenter, the units list is deleted along with it.
        QCOMPARE(presenter.units()->parent(), &presenter);
    }

    void constructionQueuesTheEnumRequestOnce()
    {
        // A local model is used because the constructor's request to the shared one has already
        // been delivered and wiped by makePresenter.
        auto model = std::make_unique<RecordingOpenLogsModel>();
        LogsDataPresenter presenter(nullptr, model.get(), nullptr);
        // Checked before the queue is delivered: the units are there as soon as the constructor
        // returns, while the enumeration channels are merely asked for at that point.
        QCOMPARE(presenter.units()->stringList(), model->unitNames);
        deliverQueuedCalls();
        QCOMPARE(model->callsTo("requestEnumChannels").size(), 1);
        // Until a coordinate system arrives the window is 0 to 0, not NaN, so readers of the
        // window get finite numbers from the start.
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
        // The model has to be moved before the presenter is built, and the thread must be running
        // by then: the constructor waits for units that are read on that thread, and nobody would
        // answer on a stopped one.
        model->moveToThread(&thread);
        thread.start();
        {
            // The inner scope ends the presenter while the thread is still running. The thread is
            // stopped after that, and only then is the model destroyed, when nothing can run on it
            // any more.
            LogsDataPresenter presenter(nullptr, model.get(), nullptr);
            QCOMPARE(presenter.units()->stringList(), model->unitNames);
        }
        thread.quit();
        thread.wait();
        // The model notes which thread its units were read on. Equality with the worker proves
        // that the call crossed over instead of reading the model's data from the test thread.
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
        // Each new value differs from the one held, by adding 1 or by taking the other x-axis
        // mode. A setter that skips equal values therefore still emits, and the result does not
        // depend on stored settings.
        settings.set_circuitSpeedChannelId(circuit);
        settings.set_dragSpeedChannelId(drag);
        settings.set_dragEventTriggerChannelId(trigger);
        settings.set_xAxisMode(mode);
        deliverQueuedCalls();
        // value(0) gives an empty call when none was recorded, so a missing call shows up as a
        // failed comparison and not as a read past the end of the list.
        QCOMPARE(model->callsTo("switchCircuitSpeedChannel").value(0).args, QVariantList{circuit});
        QCOMPARE(model->callsTo("switchDragSpeedChannel").value(0).args, QVariantList{drag});
        QCOMPARE(model->callsTo("set_dragEventTriggerChannelId").value(0).args,
                 QVariantList{trigger});
        // The mode travels as an int, so the expected argument has to be converted too; the
        // enumeration itself would be a different QVariant.
        QCOMPARE(model->callsTo("set_xAxisMode").value(0).args, QVariantList{int(mode)});
    }

    void selectedSectionReachesTheModelOnce()
    {
        m_presenter->set_selectedSection(2);
        // The second write has the same value and must not cause a second call; the count of one
        // below covers both.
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
        // A window that sticks out is moved, not cut: -10 to 20 is 30 wide and becomes 0 to 30. In
        // the same way 90 to 120 moves back to 70 to 100.
        QTest::newRow("before the data") << true << -10.0 << 20.0 << 0.0 << 30.0;
        QTest::newRow("after the data") << true << 90.0 << 120.0 << 70.0 << 100.0;
        // A window wider than the data cannot be moved inside it. 10 to 200 is 190 wide against a
        // range of 100, so it becomes the whole range, wherever it started.
        QTest::newRow("wider, starting inside") << true << 10.0 << 200.0 << 0.0 << 100.0;
        QTest::newRow("wider, starting before") << true << -10.0 << 200.0 << 0.0 << 100.0;
        // The window already is 0 to 100, yet the test expects a request to the model for this row
        // too: setting a window asks for its data even when the ends stay the same.
        QTest::newRow("exactly the data") << true << 0.0 << 100.0 << 0.0 << 100.0;
        // The least width is 0.25, kept about the centre: 50 to 50.1 has its centre at 50.05, and
        // half the least width on each side gives 49.925 to 50.175.
        QTest::newRow("narrower than a quarter unit") << true << 50.0 << 50.1 << 49.925 << 50.175;
        QTest::newRow("no ends") << true << nan << nan << 0.0 << 100.0;
        // Right before left counts as too narrow and is widened about the middle: the centre of 20
        // and 10 is 15, and 0.125 on each side gives 14.875 to 15.125. Without a data range no
        // limit moves it afterwards.
        QTest::newRow("reversed without a range") << false << 20.0 << 10.0 << 14.875 << 15.125;
    }
    void windowClamp()
    {
        QFETCH(bool, withRange);
        QFETCH(double, left);
        QFETCH(double, right);
        QFETCH(double, expectedLeft);
        QFETCH(double, expectedRight);
        // NaN for both ends means that there is no data range, so the window is not held within
        // anything.
        if (!withRange)
            m_presenter->applyCoordinateSystem(qQNaN(), qQNaN(), 0, 0, {});
        m_presenter->setVisibleWindowLeftAndRight(left, right);
        // qFuzzyCompare is relative and fails to match tiny errors against 0. Adding 1 to both
        // sides keeps rows with an expected end of 0 usable.
        QVERIFY(qFuzzyCompare(1 + m_presenter->navigationLeftX(), 1 + expectedLeft));
        QVERIFY(qFuzzyCompare(1 + m_presenter->navigationRightX(), 1 + expectedRight));
        QVERIFY(
            qFuzzyCompare(1 + m_presenter->navigationWidthX(), 1 + expectedRight - expectedLeft));
        const auto calls = sent("selectDataInterval");
        QCOMPARE(calls.size(), 1);
        // The model must be asked for the corrected window, not for the one passed in; otherwise
        // it would send data that does not fit what is shown.
        QVERIFY(qFuzzyCompare(1 + calls.first().args.at(0).toDouble(), 1 + expectedLeft));
        QVERIFY(qFuzzyCompare(1 + calls.first().args.at(1).toDouble(), 1 + expectedRight));
        QCOMPARE(calls.first().args.at(2).toUInt(), 1000u);
    }

    // The first change of a burst goes at once, the latest at the next tick; the ones between
    // are never sent, and the throttle stops one idle tick after the burst.
    void windowRequestsAreThrottled()
    {
        // The window 10 to 20 is sent at once and starts the throttle. 20 to 30 is overwritten by
        // 30 to 40 while it waits, so the first tick sends just the last one.
        m_presenter->setVisibleWindowLeftAndRight(10, 20);
        m_presenter->setVisibleWindowLeftAndRight(20, 30);
        m_presenter->setVisibleWindowLeftAndRight(30, 40);
        QCOMPARE(sent("selectDataInterval").size(), 1);
        QVERIFY(m_presenter->dataIntervalThrottleActive());
        m_presenter->dataIntervalThrottleTick();
        const auto calls = sent("selectDataInterval");
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.last().args.at(0).toDouble(), 30.0);
        // This tick finds nothing waiting. It sends nothing and stops the throttle, so the next
        // change would again go out at once.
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
        // The point keeps its relative place in the window: 25 lies 25 from the left and 75 from
        // the right end. Halved, these are 12.5 and 37.5, which gives 12.5 to 62.5.
        QTest::newRow("about 25") << 0.5 << 25.0 << 12.5 << 62.5;
        // 150 is outside the window 0 to 100 and cannot keep its place in it, so the centre, 50,
        // is used: 25 on each side gives 25 to 75.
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
        // The last column picks a case of the switch in the test below, so its numbers and the
        // case labels have to be kept in step.
        QTest::newRow("zoom factor 0") << 0.0 << 100.0 << 0;
        QTest::newRow("zoom about NaN") << 0.0 << 100.0 << 1;
        QTest::newRow("zoom by infinity") << 0.0 << 100.0 << 2;
        // Scaling or shifting by a share of the width gives nothing to do when the width is 0.
        // Such a window must not be widened to the least width on the way either, as setting a
        // window would do.
        QTest::newRow("zoom a zero-width window") << 50.0 << 50.0 << 3;
        QTest::newRow("zoom about a point of a zero-width window") << 50.0 << 50.0 << 4;
        QTest::newRow("pan a zero-width window") << 50.0 << 50.0 << 5;
        // A relative pan moves by a share of the width. With an infinite width the shift would be
        // infinite too and leave no usable window ends.
        QTest::newRow("pan a window with no finite width") << 0.0 << inf << 5;
        QTest::newRow("pan by NaN") << 0.0 << 100.0 << 6;
    }
    void zoomAndPanThatDoNothing()
    {
        QFETCH(double, windowLeft);
        QFETCH(double, windowRight);
        QFETCH(int, operation);
        // The window is taken here as it is given, without the correction of
        // setVisibleWindowLeftAndRight. That is how a zero-width or endless window can be set up
        // at all.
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
        // Both sides are checked: no change signal for the window and no request to the model. A
        // window written again with equal ends would send a request and fail the second check.
        QCOMPARE(left.size(), 0);
        QVERIFY(sent("selectDataInterval").isEmpty());
    }

    void panKeepsTheWindowInsideTheData()
    {
        // The window is 20 wide, so a relative pan of 0.5 moves it by 10 to 50. A pan by 1000
        // stops at the end of the data, at 80 to 100. A relative -100, a shift of -2000, stops at
        // 0 to 20. The width stays 20 throughout.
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
        // The counts fit steps of 128, rounded up, between 512 and 4096. 300 would round to 384
        // and is lifted to 512; 1921 is one more than 15 × 128 and becomes 16 × 128 = 2048.
        QTest::newRow("narrow") << QList<double>{300} << QList<int>{512};
        // The count never shrinks: 1000 gives 1024, 800 is covered by that and sends nothing, and
        // 1100 needs 9 × 128 = 1152.
        QTest::newRow("wider only grows")
            << QList<double>{1000, 800, 1100} << QList<int>{1024, 1152};
        QTest::newRow("rounded up") << QList<double>{1921} << QList<int>{2048};
        QTest::newRow("very wide") << QList<double>{5000} << QList<int>{4096};
        // Converting infinity or 1e300 to int is undefined in C++, so the upper limit has to be
        // applied while the width is still a double.
        QTest::newRow("infinite") << QList<double>{inf} << QList<int>{4096};
        QTest::newRow("beyond int") << QList<double>{1e300} << QList<int>{4096};
        // None of these is a width. Letting NaN, 0 or a negative number through would send the
        // least count for a plot that has no area yet.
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
        // The smallest positive span is kept, so 0.8 does not replace 0.5. Zero has to be refused
        // explicitly, since it would otherwise win as the smallest, and so has NaN.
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
        // An equal stamp counts as not newer, just like an older one. In both cases the function
        // returns false and the shown value stays, so a late answer of the model cannot undo a
        // newer window.
        QVERIFY(!m_presenter->update_if_newer_navigationLeftX({42.0, shown.stamp}));
        QVERIFY(!m_presenter->update_if_newer_navigationLeftX(
            {42.0, shown.stamp - std::chrono::milliseconds(1)}));
        QCOMPARE(m_presenter->navigationLeftX(), 0.0);
        // One millisecond later is enough. The return value tells the caller that the value was
        // taken.
        QVERIFY(m_presenter->update_if_newer_navigationLeftX(
            {42.0, shown.stamp + std::chrono::milliseconds(1)}));
        QCOMPARE(m_presenter->navigationLeftX(), 42.0);
    }

    // Playback advances in real time on a monotonic clock and stops before the window's edge.
    void playbackStopsAtTheRightEdge()
    {
        qint64 clock = 1000;
        // The clock is captured by reference, so adding to the variable moves the time. It has to
        // be in place before playback starts, because the first tick advances by the time passed
        // since then.
        m_presenter->setPlaybackClock([&clock] { return clock; });
        m_presenter->applyCoordinateSystem(0, 100000, 0, 100000, {});
        m_presenter->moveCursor(50000);
        m_presenter->set_playingLog(true);
        QVERIFY(m_presenter->playbackActive());
        // The clock counts milliseconds and the x-axis microseconds: 5 ms are 5000 units, and the
        // cursor goes from 50 000 to 55 000.
        clock += 5;
        m_presenter->playbackTick();
        QCOMPARE(m_presenter->cursorPosition(), 55000.0);
        // Moving the cursor while playing sets the place playback goes on from. 20 ms would take
        // it from 99 990 to 119 990, beyond the window's end at 100 000. Playback then stops
        // without a last move to the edge, so the cursor stays at 99 990.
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
        // NaN leaves the shown cursor alone and emits nothing, yet the request still goes to the
        // model, which is why two calls are counted below.
        m_presenter->moveCursor(qQNaN());
        QCOMPARE(moved.size(), 0);
        QCOMPARE(m_presenter->cursorPosition(), 0.0);
        m_presenter->moveCursor(12);
        QCOMPARE(moved.size(), 1);
        const auto calls = sent("setNewCursorPosition");
        QCOMPARE(calls.size(), 2);
        QVERIFY(std::isnan(calls.at(0).args.at(1).toDouble()));
        // The arguments are the cursor's index and its position: 0 is the primary cursor, 1 the
        // secondary.
        QCOMPARE(calls.at(1).args, (QVariantList{0, 12.0}));
    }

    // A move takes the cursor list with it at once, before the model answers: the car
    // positions on the track map and the secondary cursor of dual mode start from the cursor
    // where it is now, not where the model last reported it.
    void cursorListFollowsAMove_data()
    {
        QTest::addColumn<QList<double>>("reported");
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<QList<double>>("expected");
        // With no list reported the move creates one with a single entry. With two cursors
        // reported only the first is replaced, and the secondary stays at 9.
        QTest::newRow("nothing reported") << QList<double>{} << false << QList<double>{30};
        QTest::newRow("two cursors") << QList<double>{5, 9} << false << QList<double>{30, 9};
        QTest::newRow("two cursors, panning move")
            << QList<double>{5, 9} << true << QList<double>{30, 9};
    }
    void cursorListFollowsAMove()
    {
        QFETCH(QList<double>, reported);
        QFETCH(bool, absolute);
        QFETCH(QList<double>, expected);
        // A lap has to be shown in section 0 and have a path, or there would be no car position to
        // follow the cursor. Each point's latitude equals its x, so the latitude reads as the
        // position used.
        showSections({0});
        const LapIdentifier lap{pathA, 0};
        Q_EMIT m_model->carPathCoordinatesChanged(
            {{lap, {0, 10, 20, 30, 40}}},
            {{lap,
              {coordinate(0), coordinate(10), coordinate(20), coordinate(30), coordinate(40)}}});
        deliverQueuedCalls();
        m_presenter->applyCoordinateSystem(0, 100, 0, 100, reported);
        QSignalSpy positions(m_presenter.get(), &LogsDataPresenter::cursorPositionsChanged);
        if (absolute)
            m_presenter->moveCursorAbsolutePanOnExtremeties(30);
        else
            m_presenter->moveCursor(30);
        QCOMPARE(m_presenter->cursorPositions(), expected);
        // One move gives one signal, with the finished list as its argument. The panning move must
        // not add a second one when 30 lies within the window.
        QCOMPARE(positions.size(), 1);
        QCOMPARE(positions.constFirst().at(0).value<QList<LogXValue>>(), expected);
        QCOMPARE(m_presenter->sectionCarPositionsAtCursors().at(0).at(0).latitude, 30.0);

        QCOMPARE(sent("setNewCursorPosition").size(), 1);
        // Wipes the primary cursor's request, so that the first recorded call below is the one
        // from switching to dual mode.
        m_model->calls.clear();
        m_presenter->toggleDualCursorMode();
        // The secondary cursor starts at 30, where the primary has just been put. Starting from
        // the model's last report would place it at 5, and its own old place at 9 is dropped as
        // well.
        QCOMPARE(sent("setNewCursorPosition").value(0).args, (QVariantList{1, 30.0}));
        QCOMPARE(m_presenter->cursorPositions(), (QList<double>{30, 30}));
    }

    // The window and the plots follow a new coordinate system or a newly loaded log at once,
    // before any bars of it arrive.
    void coordinateChangesRedrawThePlots_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::newRow("coordinate system") << false;
        QTest::newRow("log loaded") << true;
    }
    void coordinateChangesRedrawThePlots()
    {
        QFETCH(bool, loaded);
        // The spies stand in for the plots, which redraw on these signals. No bars are emitted in
        // this test, so any signal comes from the change of coordinates alone.
        QSignalSpy normal(m_presenter.get(), &LogsDataPresenter::normalFidelityBarsChanged);
        QSignalSpy area(m_presenter.get(), &LogsDataPresenter::visibleAreaChanged);
        QSignalSpy previews(m_presenter.get(), &LogsDataPresenter::previewBarsChanged);
        if (loaded)
            Q_EMIT m_model->logLoaded(-50, 250, 10, 60, {20, 30}, 0, 300);
        else
            Q_EMIT m_model->coordinateSystemChanged(-50, 250, 10, 60, {20, 30}, 1, QString(),
                                                    SettingsPresenter::Distance, 0);
        deliverQueuedCalls();
        QCOMPARE(m_presenter->navigationLeftX(), 10.0);
        QCOMPARE(m_presenter->navigationRightX(), 60.0);
        QCOMPARE(m_presenter->cursorPositions(), (QList<double>{20, 30}));
        QCOMPARE(previews.size(), 1);
        // Only the coordinate system's row checks these two signals. Bars are announced with -1,
        // as for whole-log bars, where lap bars give a section number. The visible area carries
        // left end, right end and width.
        if (!loaded) {
            QCOMPARE(normal.size(), 1);
            QCOMPARE(normal.constFirst().at(0).toInt(), -1);
            QCOMPARE(area.size(), 1);
            QCOMPARE(area.constFirst(), (QVariantList{10.0, 60.0, 50.0}));
        }
    }

    void moveCursorPansOnlyBeyondTheWindow()
    {
        m_presenter->setVisibleWindowLeftAndRight(20, 40);
        m_presenter->moveCursor(30);
        // 40 is the window's right end and still counts as inside, so nothing pans.
        m_presenter->moveCursorAbsolutePanOnExtremeties(40);
        QCOMPARE(m_presenter->navigationLeftX(), 20.0);
        // 45 is 5 beyond the end. The window follows by just that much, to 25 to 45, keeping its
        // width of 20 and placing the cursor on its edge.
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
        // The pixel moves get a step size, so they hold still for want of a reported cursor and
        // not because the size of a pixel is unknown.
        m_presenter->reportXValuePerPixel(0.5);
        m_presenter->moveCursorPixelRight();
        m_presenter->moveCursorPixelLeft();
        m_presenter->moveCursorToNextDataPoint();
        m_presenter->moveCursorToPreviousDataPoint();
        // The positions handed to applyCoordinateSystem are not measurements. Even with one
        // position known, pixel and data-point moves wait for the first cursorMeasurementsUpdate.
        QVERIFY(sent("setNewCursorPosition").isEmpty());
        m_presenter->toggleDualCursorMode();
        m_presenter->moveSecondaryCursorToPrimary();
        // With no position at all the primary cursor counts as being at 0, its value at the start.
        const double primary = positions.isEmpty() ? 0.0 : positions.first();
        const auto calls = sent("setNewCursorPosition");
        // One call comes from entering dual mode and one from moving the secondary cursor. Both
        // send cursor 1 to the primary's place.
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(0).args, (QVariantList{1, primary}));
        QCOMPARE(calls.at(1).args, (QVariantList{1, primary}));
        QCOMPARE(m_presenter->cursorPositions(), (QList<double>{primary, primary}));
    }

    void dualCursorMode()
    {
        m_presenter->applyCoordinateSystem(0, 100, 0, 100, {5, 9});
        // Outside dual mode there is no secondary cursor to act on, so both operations must do
        // nothing, although the model has reported a second position.
        m_presenter->swapPrimaryAndSecondaryCursors();
        m_presenter->moveSecondaryCursorToPrimary();
        QVERIFY(sent("swapCursorWithPrimary").isEmpty());
        QVERIFY(sent("setNewCursorPosition").isEmpty());
        QSignalSpy positions(m_presenter.get(), &LogsDataPresenter::cursorPositionsChanged);
        QSignalSpy dual(m_presenter.get(), &LogsDataPresenter::dualCursorModeChanged);
        m_presenter->toggleDualCursorMode();
        QCOMPARE(m_presenter->cursorPositions(), (QList<double>{5, 5}));
        // The list turns from 5 and 9 into 5 and 5 without cursorPositionsChanged. Of the two
        // signals watched here, dualCursorModeChanged is the one that tells views to look again.
        QCOMPARE(positions.size(), 0);
        QCOMPARE(dual.size(), 1);
        m_presenter->swapPrimaryAndSecondaryCursors();
        QCOMPARE(sent("swapCursorWithPrimary").size(), 1);
        m_presenter->toggleDualCursorMode();
        // The single call is the one from entering dual mode; leaving it moves no cursor.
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
        // The difference between the cursors is carried by the secondary's record. The primary's
        // record has none here, so a value read from the wrong record would be noticed.
        secondary.deltas.insert(TorvakId(speedId), -4.25);
        QSignalSpy moved(m_presenter.get(), &LogsDataPresenter::cursorPositionChanged);
        QSignalSpy positions(m_presenter.get(), &LogsDataPresenter::cursorPositionsChanged);
        Q_EMIT m_model->cursorMeasurementsUpdate({primary, secondary}, {});
        deliverQueuedCalls();
        QCOMPARE(m_presenter->cursorPositionLapName(), QStringLiteral("Lap 2"));
        QCOMPARE(m_presenter->cursorPositionLapTime(), 1.5e6);
        QCOMPARE(m_presenter->cursorPositions(), (QList<double>{20, 30}));
        QCOMPARE(positions.size(), 1);
        // The list takes over 20 and 30, but the primary cursor itself is not moved: a record
        // without positionChanged reports what was measured and does not ask for a move.
        QCOMPARE(moved.size(), 0);
        // The difference has been delivered already, yet it reads as 0 until dual mode is on,
        // because there is no second cursor on display to compare with.
        QCOMPARE(m_presenter->cursorDeltaValue(TorvakId(speedId)), 0.0);
        m_presenter->toggleDualCursorMode();
        QCOMPARE(m_presenter->cursorDeltaValue(TorvakId(speedId)), -4.25);
        QCOMPARE(m_presenter->formattedCursorDeltaValue(speedId), QStringLiteral("-4.250"));

        // One record keeps the deltas; an adopted position is emitted even when unchanged.
        primary.positionChanged = true;
        // Puts the cursor at 20 beforehand, so the delivery below brings the position already
        // shown. The spy is cleared after this move, which leaves just the signal of the adopted
        // position to count.
        m_presenter->moveCursor(20);
        moved.clear();
        Q_EMIT m_model->cursorMeasurementsUpdate({primary}, {});
        deliverQueuedCalls();
        QCOMPARE(moved.size(), 1);
        QCOMPARE(m_presenter->cursorDeltaValue(TorvakId(speedId)), -4.25);

        // The next data point is the model's answer for the last cursor it applied.
        m_model->calls.clear();
        // Both steps aim at 21, since the neighbour comes from the last measurement and not from
        // the cursor's new place. Until the model answers again, a repeated key press cannot run
        // ahead of the data.
        m_presenter->moveCursorToNextDataPoint();
        m_presenter->moveCursorToNextDataPoint();
        const auto calls = sent("setNewCursorPosition");
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(1).args, (QVariantList{0, 21.0}));
    }

    // At the first or last data point there is none further: the cursor stays where it is
    // rather than being sent nowhere (it would vanish from every plot).
    void noDataPointToStepTo_data()
    {
        QTest::addColumn<bool>("next");
        QTest::newRow("previous") << false;
        QTest::newRow("next") << true;
    }
    void noDataPointToStepTo()
    {
        QFETCH(bool, next);
        CursorInformation primary = record(20);
        // The other direction gets a real neighbour, 19 or 21. A step that looked at the wrong
        // field would find it and move the cursor.
        primary.previousPointX = next ? 19 : qQNaN();
        primary.nextPointX = next ? qQNaN() : 21;
        // The cursor is put where the record says it was measured, so the final check for 20 means
        // that it has not moved since.
        m_presenter->moveCursor(20);
        Q_EMIT m_model->cursorMeasurementsUpdate({primary}, {});
        deliverQueuedCalls();
        m_model->calls.clear();
        if (next)
            m_presenter->moveCursorToNextDataPoint();
        else
            m_presenter->moveCursorToPreviousDataPoint();
        QCOMPARE(m_presenter->cursorPosition(), 20.0);
        QVERIFY(sent("setNewCursorPosition").isEmpty());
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
        // -1 means that no properties are delivered for the channel, and three decimals are used:
        // 12.3456 shows as 12.346.
        QTest::newRow("default decimals") << false << -1 << 12.3456 << 0 << "12.346";
        // The lap type is a section number. The laps sit in sections 0 and 2, so type 1 asks for a
        // section without a lap.
        QTest::newRow("no lap in the section") << false << 2 << 12.3456 << 1 << "N/A";
        QTest::newRow("missing value") << false << 2 << nan << 0 << "N/A";
        QTest::newRow("infinite value") << false << 2 << inf << 0 << "N/A";
        // The value is cut to an integer before the text is looked up: 2.9 becomes 2, whose text
        // is Third. Rounding to 3 would find no text.
        QTest::newRow("enumeration") << true << 0 << 2.9 << 0 << "Third";
        // A value without a text falls back to the number itself, so an unknown state stays
        // visible.
        QTest::newRow("enumeration without text") << true << 0 << 7.0 << 0 << "7";
        QTest::newRow("enumeration, missing value") << true << 0 << nan << 0 << "N/A";
        // 1e12 does not fit an int. It has to be turned away before the conversion, which would be
        // undefined for it.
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
        // Puts lap 1 of log A in section 0. The measurements are keyed by lap, so without this
        // marker the value could not be assigned to any section.
        showTwoLaps(2);
        ChannelIDToLapIDToMultipleCursorsLogYValues measurements;
        measurements[TorvakId(gearId)][LapIdentifier{pathA, 1}] = {value};
        Q_EMIT m_model->cursorMeasurementsUpdate({record(0)}, measurements);
        deliverQueuedCalls();
        QCOMPARE(
            m_presenter->formattedCursorChannelValue(gearId, LogsDataPresenter::LapType(lapType)),
            expected);
        // A channel without any measurements gives an empty text, while N/A is kept for a measured
        // channel that has no value for this lap.
        QCOMPARE(m_presenter->formattedCursorChannelValue(speedId, LogsDataPresenter::ReferenceLap),
                 QString());
    }

    void cursorValuesPerSection()
    {
        showTwoLaps(2);
        ChannelIDToLapIDToMultipleCursorsLogYValues measurements;
        // Two values are one for each cursor. The list per section takes the first, so 88 is
        // expected and not 90.
        measurements[TorvakId(speedId)][LapIdentifier{pathB, 2}] = {88.0, 90.0};
        Q_EMIT m_model->cursorMeasurementsUpdate({record(0)}, measurements);
        deliverQueuedCalls();
        const QList<QVariant> values = m_presenter->cursorChannelValues(TorvakId(speedId));
        // There is one entry for each section up to 2, including those with nothing to show. NaN
        // fills the reference, which has no measurement, and section 1, which has no lap, so the
        // position in the list always tells the section.
        QCOMPARE(values.size(), 3);
        QVERIFY(std::isnan(values.at(0).toDouble()));
        QVERIFY(std::isnan(values.at(1).toDouble()));
        QCOMPARE(values.at(2).toDouble(), 88.0);
        QVERIFY(std::isnan(m_presenter->cursorChannelValueForRef(int(speedId))));
        // For a channel that was not measured at all the list is empty instead of being full of
        // NaN.
        QVERIFY(m_presenter->cursorChannelValues(TorvakId(gearId)).isEmpty());
    }

    // Whole-log bars bring the model's window only when it is newer than the one shown.
    void wholeLogBarsApplyOnlyNewerWindows()
    {
        // This stamp is taken before the window is set to 40 to 60, so the bars that carry it are
        // older than what is shown.
        const auto before = m_presenter->navigationLeftXStamped().stamp;
        m_presenter->setVisibleWindowLeftAndRight(40, 60);
        ChannelIDToLapIDBars bars;
        // Whole-log bars are filed under lap index -1, which keeps them apart from the bars of any
        // single lap.
        bars[TorvakId(speedId)][LapIdentifier{pathA, -1}] = Bars(3);
        QSignalSpy changed(m_presenter.get(), &LogsDataPresenter::normalFidelityBarsChanged);
        // The parts of one delivery are judged separately. The window of 10 to 20 is too old and
        // dropped. The NaN left end leaves the boundary at 0, while the right one becomes 200. The
        // cursor list and the bars are taken in any case.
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

        // A second ahead is certain to be newer than the stamp that setVisibleWindowLeftAndRight
        // took, however coarse the clock is.
        const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        Q_EMIT m_model->barsUpdated(bars, {}, qQNaN(), qQNaN(), {10, later}, {20, later}, {});
        deliverQueuedCalls();
        QCOMPARE(m_presenter->navigationLeftX(), 10.0);
        QCOMPARE(m_presenter->navigationRightX(), 20.0);
        // The two ends are replaced one at a time by stamp, so the width has to be worked out
        // again after both.
        QCOMPARE(m_presenter->navigationWidthX(), 10.0);
    }

    // Lap bars reach the section of their lap; what a plot took keeps its bars after the next
    // delivery replaced them.
    void lapBarsBySection()
    {
        showTwoLaps(2);
        QSignalSpy normal(m_presenter.get(), &LogsDataPresenter::normalFidelityBarsChanged);
        const LapIdentifier lapB{pathB, 2};
        // B's lap is an overlay in section 2. The range, window and cursor of 55 come along with
        // its bars, but the cursor is not taken from an overlay.
        Q_EMIT m_model->lapsBarsChanged(lapB, {{TorvakId(speedId), Bars(4)}}, {}, 0, 100, 10, 90,
                                        {55});
        deliverQueuedCalls();
        QCOMPARE(normal.size(), 1);
        QCOMPARE(normal.first().first().toInt(), 2);
        // Only the reference lap's delivery moves the cursor.
        QCOMPARE(m_presenter->cursorPosition(), 0.0);
        // The copy is what a plot would hold while it draws. It is compared again after the
        // presenter has dropped these bars.
        const Bars taken = m_presenter->lapBarsForSection(TorvakId(speedId), 2);
        QCOMPARE(taken.size(), 4);
        QCOMPARE(m_presenter->lapsBarsChannelIds(), QList<TorvakId>{TorvakId(speedId)});
        QVERIFY(m_presenter->lapBarsForSection(TorvakId(speedId), 1).isEmpty());

        // A delivery without bars replaces the earlier one completely, so the channel disappears
        // from the list of channels too, instead of staying there with nothing behind it.
        Q_EMIT m_model->lapsBarsChanged(lapB, {}, {}, 0, 100, 10, 90, {55});
        deliverQueuedCalls();
        QVERIFY(m_presenter->lapBarsForSection(TorvakId(speedId), 2).isEmpty());
        QVERIFY(m_presenter->lapsBarsChannelIds().isEmpty());
        QCOMPARE(taken.size(), 4);

        // Log A's lap is in section 0, the reference, so its delivery does set the cursor to 55
        // and the window's left end to 10.
        const LapIdentifier lapA{pathA, 1};
        Q_EMIT m_model->lapsBarsChanged(lapA, {{TorvakId(speedId), Bars(2)}}, {}, 0, 100, 10, 90,
                                        {55});
        deliverQueuedCalls();
        QCOMPARE(m_presenter->cursorPosition(), 55.0);
        QCOMPARE(m_presenter->navigationLeftX(), 10.0);
    }

    // Bars the model computed before it took a cursor move carry the cursor from before the
    // move: until the model has measured the move, they leave the primary cursor where the user
    // put it, so the line stays where the measurements will be. Its answer, or a cursor the
    // model moved itself, lets the bars' cursor list count again.
    void staleBarsLeaveAMovedCursor_data()
    {
        QTest::addColumn<bool>("wholeLog");
        QTest::addColumn<bool>("adopted"); // the answer is a cursor the model moved itself
        QTest::newRow("whole-log bars") << true << false;
        QTest::newRow("reference lap bars") << false << false;
        QTest::newRow("whole-log bars, model moved") << true << true;
    }
    void staleBarsLeaveAMovedCursor()
    {
        QFETCH(bool, wholeLog);
        QFETCH(bool, adopted);
        showTwoLaps(2);
        m_presenter->applyCoordinateSystem(0, 100, 0, 100, {50, 60});
        // Range and window are the same in both kinds of delivery, so the cursor list is the only
        // thing that differs from call to call. The lap bars are sent for section 0, as an
        // overlay's would never move the cursor.
        const auto deliverBars = [&](const QList<LogXValue> &cursors) {
            if (wholeLog) {
                const auto now = std::chrono::steady_clock::now();
                Q_EMIT m_model->barsUpdated({}, {}, 0, 100, {0, now}, {100, now}, cursors);
            } else {
                Q_EMIT m_model->lapsBarsChanged(LapIdentifier{pathA, 1},
                                                {{TorvakId(speedId), Bars(2)}}, {}, 0, 100, 0, 100,
                                                cursors);
            }
            deliverQueuedCalls();
        };

        // The move to 30 is now waiting for its answer. The bars still say 50 and 60: the 50 is
        // ignored, while the 60 is taken, because only the primary cursor was moved.
        m_presenter->moveCursor(30);
        deliverBars({50, 60});
        QCOMPARE(m_presenter->cursorPosition(), 30.0);
        QCOMPARE(m_presenter->cursorPositions(), (QList<double>{30, 60}));

        // The answer to an earlier move is not the answer to this one.
        Q_EMIT m_model->cursorMeasurementsUpdate({record(20)}, {});
        deliverQueuedCalls();
        deliverBars({20, 60});
        QCOMPARE(m_presenter->cursorPosition(), 30.0);

        // Two answers end the wait: a record at 30, the place asked for, or a record with
        // positionChanged set, here at 70, where the model has chosen the place itself.
        CursorInformation answer = record(adopted ? 70 : 30);
        answer.positionChanged = adopted;
        Q_EMIT m_model->cursorMeasurementsUpdate({answer, record(60)}, {});
        deliverQueuedCalls();
        QCOMPARE(m_presenter->cursorPosition(), adopted ? 70.0 : 30.0);
        // With nothing waiting any more, the primary cursor follows the bars' list again, to 40.
        deliverBars({40, 60});
        QCOMPARE(m_presenter->cursorPosition(), 40.0);
        QCOMPARE(m_presenter->cursorPositions(), (QList<double>{40, 60}));
    }

    void sectionNames_data()
    {
        QTest::addColumn<QList<int>>("roles"); // per lap of log A: -1 reference, else selection
        QTest::addColumn<int>("sectionCount");
        QTest::addColumn<QStringList>("names"); // reference, first and second overlay
        QTest::newRow("no laps") << QList<int>{} << 0 << QStringList{"", "", ""};
        QTest::newRow("all three")
            << QList<int>{-1, 1, 2} << 3 << QStringList{"Lap 1", "Lap 2", "Lap 3"};
        // Selection 0 means not selected, and 3 is beyond the two overlays. Neither may count as a
        // section or lend its name to one, so the reference alone is left.
        QTest::newRow("unselected and out of range")
            << QList<int>{-1, 0, 3} << 1 << QStringList{"Lap 1", "", ""};
        // With two laps marked as reference the later one in the list wins, and they still make
        // one section.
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
        // The same lap goes in twice and the second is turned into the second overlay. Names for
        // sections 0 and 2 are then present before the delivery under test.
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
            // A negative role marks the reference. Its selection index must not become -1, so it
            // is raised to 0, the value for not selected.
            lap.isReference = roles[i] < 0;
            lap.selectionIndex = std::max(roles[i], 0);
            summary.laps.append(lap);
        }
        Q_EMIT m_model->fileSummariesChanged({summary}, {}, {});
        deliverQueuedCalls();
        // The markers are empty in this test, so the number of sections comes from the flags in
        // the summaries.
        QCOMPARE(m_presenter->sectionCount(), sectionCount);
        QCOMPARE(
            (QStringList{m_presenter->referenceSectorName(), m_presenter->firstOverlaySectorName(),
                         m_presenter->secondOverlaySectorName()}),
            names);
        // A file name is expected exactly where a lap name is. A section without a lap must not
        // show the name of the file either.
        const QString file = names.first().isEmpty() ? QString() : QStringLiteral("a.qlo");
        QCOMPARE(m_presenter->referenceFileName(), file);
        QCOMPARE(m_presenter->secondOverlayFileName(), names.last().isEmpty() ? QString() : file);
    }

    void openFileTakesALocalUrl()
    {
        m_presenter->openFile(QStringLiteral("file:///logs/a.qlo"));
        // Checked before the queue is delivered: the presenter says it is busy as soon as it has
        // been asked, not once the model gets to work.
        QVERIFY(m_presenter->loadingOrClosing());
        const auto calls = sent("openFile");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().args.first().toString(), QStringLiteral("/logs/a.qlo"));
    }

    // ---- Results of the model ----

    void initTestCase()
    {
        // The tracks folder and everything else the presenter writes stay out of the user's.
        QStandardPaths::setTestModeEnabled(true);
    }

    // Each delivery of summaries lists log names; every newly listed name is announced once.
    void openedLogsAnnounced_data()
    {
        QTest::addColumn<QList<QStringList>>("deliveries");
        QTest::addColumn<QStringList>("announced");
        const QString a = QStringLiteral("a.qlo");
        const QString b = QStringLiteral("b.qlo");
        QTest::newRow("first delivery")
            << QList<QStringList>{{a, b}} << QStringList{"Opened: a.qlo", "Opened: b.qlo"};
        QTest::newRow("the same again")
            << QList<QStringList>{{a, b}, {a, b}} << QStringList{"Opened: a.qlo", "Opened: b.qlo"};
        QTest::newRow("closed and opened again")
            << QList<QStringList>{{a, b}, {a}, {a, b}}
            << QStringList{"Opened: a.qlo", "Opened: b.qlo", "Opened: b.qlo"};
        // Both entries have the same path as well as the same name, so they are one log and give
        // one message.
        QTest::newRow("two logs of one name")
            << QList<QStringList>{{a, a}} << QStringList{"Opened: a.qlo"};
        QTest::newRow("all closed") << QList<QStringList>{{}} << QStringList{};
        // Loggers name their files alike; a log of another folder is another log.
        QTest::newRow("a log of the same name from another folder")
            << QList<QStringList>{{a}, {a, QStringLiteral("day2/a.qlo")}}
            << QStringList{"Opened: a.qlo", "Opened: a.qlo"};
    }
    void openedLogsAnnounced()
    {
        QFETCH(QList<QStringList>, deliveries);
        QFETCH(QStringList, announced);
        // The ToastManager is shared by the whole process. The spy is created right before the
        // deliveries, so toasts of earlier tests are not counted.
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        for (const QStringList &names : deliveries) {
            QList<LogFileSummary> summaries;
            for (const QString &name : names) {
                // An entry may name a sub-folder of the logs' folder before the log's name.
                LogFileSummary summary = listedLog(name.section(QLatin1Char('/'), -1));
                summary.pathAndFilename = QStringLiteral("/logs/") + name;
                summary.id.path = summary.pathAndFilename;
                summaries.append(summary);
            }
            // Each delivery is handled completely before the next one, because an announcement
            // depends on what the previous delivery listed.
            deliverFileSummaries(summaries);
        }
        QCOMPARE(toastTexts(toasts), announced);
        for (const QList<QVariant> &toast : toasts) {
            QCOMPARE(toast.at(1).toInt(), int(ToastManager::Success));
            QCOMPARE(toast.at(2).toInt(), 4000);
        }
    }

    void trackAnnounced_data()
    {
        QTest::addColumn<QStringList>("tracks");
        QTest::addColumn<int>("messages");
        QTest::newRow("the same track twice") << QStringList{"Ring", "Ring"} << 1;
        // A delivery without a name clears what was announced last, so the same track is announced
        // again after it. That makes two messages for three deliveries.
        QTest::newRow("a track, none, the same again") << QStringList{"Ring", "", "Ring"} << 2;
        QTest::newRow("two tracks") << QStringList{"Ring", "Oval"} << 2;
        QTest::newRow("no track") << QStringList{""} << 0;
    }
    void trackAnnounced()
    {
        QFETCH(QStringList, tracks);
        QFETCH(int, messages);
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        QSignalSpy changed(m_presenter.get(), &LogsDataPresenter::trackMapInformationChanged);
        for (const QString &name : tracks) {
            TrackMapInformation information;
            information.name = name;
            Q_EMIT m_model->trackMapInformationChanged(information);
        }
        // All emits are queued by now and are delivered in order. The last one decides what is
        // shown.
        deliverQueuedCalls();
        // The whole record is republished on every delivery, equal or not.
        QCOMPARE(changed.size(), tracks.size());
        QCOMPARE(m_presenter->trackMapInformation().name, tracks.last());
        QCOMPARE(toasts.size(), messages);
        if (messages > 0) {
            QCOMPARE(toasts.first().at(0).toString(), QStringLiteral("Track map: Ring"));
            QCOMPARE(toasts.first().at(1).toInt(), int(ToastManager::Info));
        }
    }

    // Deliveries of the coordinate system: (x-axis mode, left, right), or a mode of -1 for a
    // newly opened log.
    void distanceWarning_data()
    {
        QTest::addColumn<QList<QList<double>>>("deliveries");
        QTest::addColumn<int>("warnings");
        const double nan = qQNaN();
        // The rows are lists of double, so the modes are stored as double too and converted back
        // to the enumeration in the test.
        const double d = SettingsPresenter::Distance;
        const double t = SettingsPresenter::Time;
        // A NaN right end or a range shorter than 1 counts as having no distance data. The second
        // row repeats the delivery to check that the user is warned once and not at each one.
        QTest::newRow("no distance data") << QList<QList<double>>{{d, 0, nan}} << 1;
        QTest::newRow("twice") << QList<QList<double>>{{d, 0, nan}, {d, 0, nan}} << 1;
        QTest::newRow("re-armed by time mode")
            << QList<QList<double>>{{d, 0, nan}, {t, 0, 100}, {d, 0, nan}} << 2;
        // 0 to 0.5 is too short and warns. 0 to 800 is real data and allows a new warning, which 5
        // to 5, with a length of 0, then causes: two in all.
        QTest::newRow("re-armed by data")
            << QList<QList<double>>{{d, 0, 0.5}, {d, 0, 800}, {d, 5, 5}} << 2;
        QTest::newRow("re-armed by a newly opened log")
            << QList<QList<double>>{{d, 0, nan}, {-1, 0, 0}, {d, 0, nan}} << 2;
        QTest::newRow("exactly one metre") << QList<QList<double>>{{d, 10, 11}} << 0;
        QTest::newRow("just under a metre") << QList<QList<double>>{{d, 10, 10.999}} << 1;
        // Without a left end there is no length to judge, so no warning is given. A missing right
        // end, in contrast, does warn.
        QTest::newRow("no left end") << QList<QList<double>>{{d, nan, 10}} << 0;
        QTest::newRow("time mode without data") << QList<QList<double>>{{t, 0, nan}} << 0;
    }
    void distanceWarning()
    {
        QFETCH(QList<QList<double>>, deliveries);
        QFETCH(int, warnings);
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        int opened = 0;
        for (const QList<double> &delivery : deliveries) {
            if (delivery.at(0) < 0) {
                // Each new log gets a name not used before in the row, or it would count as
                // already listed and not allow another warning.
                deliverFileSummaries({listedLog(QStringLiteral("log%1.qlo").arg(++opened))});
                continue;
            }
            const auto mode = SettingsPresenter::XAxisMode(int(delivery.at(0)));
            Q_EMIT m_model->coordinateSystemChanged(delivery.at(1), delivery.at(2), 0, 10, {}, 1,
                                                    QString(), mode, 0);
            deliverQueuedCalls();
            // The range, mode and window are applied all the same.
            QCOMPARE(m_presenter->xAxisMode(), mode);
        }
        const QString warning = QStringLiteral("Distance mode: speed channel has no data in this "
                                               "log. Check the speed channel setting in Settings.");
        // Opening a log causes a toast of its own, so the warnings are counted by their text and
        // not by the number of toasts.
        QCOMPARE(toastTexts(toasts).count(warning), warnings);
        for (const QList<QVariant> &toast : toasts) {
            if (toast.at(0).toString() == warning) {
                QCOMPARE(toast.at(1).toInt(), int(ToastManager::Error));
                QCOMPARE(toast.at(2).toInt(), 8000);
            }
        }
    }

    void failedOpenShowsTheModelsMessage()
    {
        m_presenter->openFile(pathA);
        // The spy starts after openFile, so the single toast counted is the one for the failure.
        // The text is shown exactly as the model sent it.
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        Q_EMIT m_model->fileOpenFailed(QStringLiteral("a.qlo: not a log file"));
        deliverQueuedCalls();
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first(), (QList<QVariant>{QStringLiteral("a.qlo: not a log file"),
                                                  int(ToastManager::Error), 8000}));
    }

    void referenceLap()
    {
        QSignalSpy file(m_presenter.get(), &LogsDataPresenter::referenceFileIDChanged);
        QSignalSpy lap(m_presenter.get(), &LogsDataPresenter::referenceLapIDChanged);
        // Each of the three deliveries changes just part of the pair. The first sets both, the
        // second only the lap, the third only the file, so each signal is due twice. The checks
        // follow without deliverQueuedCalls, so the presenter has to take these in during the
        // emit.
        Q_EMIT m_model->referenceLapChanged({pathA, 0}, {pathA, 2});
        Q_EMIT m_model->referenceLapChanged({pathA, 0}, {pathA, 3});
        Q_EMIT m_model->referenceLapChanged({pathA, 1}, {pathA, 3});
        QCOMPARE(file.size(), 2);
        QCOMPARE(lap.size(), 2);
        QCOMPARE(m_presenter->referenceFileID(), (FileIdentifier{pathA, 1}));
        QCOMPARE(m_presenter->referenceLapID(), (LapIdentifier{pathA, 3}));
    }

    // The model's candidates and the one it uses are shown; only the user's pick goes back.
    void trackShortList()
    {
        QSignalSpy index(m_presenter.get(), &LogsDataPresenter::trackMapShortListIndexChanged);
        TrackFileSummaryInformation ring;
        ring.name = QStringLiteral("Ring");
        TrackFileSummaryInformation oval;
        oval.name = QStringLiteral("Oval");
        Q_EMIT m_model->trackMapSelectionShortlistRevised({ring, oval}, 1);
        deliverQueuedCalls();
        QCOMPARE(m_presenter->trackMapShortList(), (QStringList{"Ring", "Oval"}));
        QCOMPARE(m_presenter->trackMapShortListIndex(), 1);
        QCOMPARE(index.size(), 1);
        // An index that comes from the model must not be sent back as if the user had picked it,
        // for the model would then act on its own choice.
        QVERIFY(sent("pickFinalTrackMapFromTrackMapShortList").isEmpty());

        // -1 is what a combo box gives with nothing selected. It is corrected to 0, and since 1
        // was shown before, that is a change and returns true.
        QVERIFY(m_presenter->set_trackMapShortListIndex(-1));
        QCOMPARE(m_presenter->trackMapShortListIndex(), 0);
        // The corrected 0 is already in place, so this write returns false and sends no pick. The
        // list of picks below therefore has just two entries, with the corrected 0 as the first.
        QVERIFY(!m_presenter->set_trackMapShortListIndex(0));
        QVERIFY(m_presenter->set_trackMapShortListIndex(1));
        QList<int> picks;
        for (const auto &call : sent("pickFinalTrackMapFromTrackMapShortList"))
            picks.append(call.args.first().toInt());
        QCOMPARE(picks, (QList<int>{0, 1}));
    }

    void carPathsReplacedOnEveryDelivery()
    {
        const LapIdentifier lap{pathA, 1};
        QSignalSpy both(m_presenter.get(), &LogsDataPresenter::carPathCoordinatesChanged);
        QSignalSpy temporal(m_presenter.get(),
                            &LogsDataPresenter::carPathTemporalCoordinateSystemChanged);
        const LapIDToCarPathTemporalCoordinates xs{{lap, {0, 10}}};
        const LapIDToCarPathSpatialCoordinates points{{lap, {coordinate(1), coordinate(2)}}};
        // The same paths are sent twice. Both deliveries are passed on without comparing, so two
        // signals are expected.
        Q_EMIT m_model->carPathCoordinatesChanged(xs, points);
        Q_EMIT m_model->carPathCoordinatesChanged(xs, points);
        deliverQueuedCalls();
        QCOMPARE(both.size(), 2);
        QCOMPARE(m_presenter->lapCarPathCoordinates(), points);
        // A change of the x-axis brings new x values only. The points must stay, for they are
        // matched with the x values by index.
        Q_EMIT m_model->carPathTemporalCoordinateSystemChanged({{lap, {5, 15}}});
        deliverQueuedCalls();
        QCOMPARE(temporal.size(), 1);
        QCOMPARE(m_presenter->lapCarPathXValues().value(lap), (QList<double>{5, 15}));
        QCOMPARE(m_presenter->lapCarPathCoordinates(), points);
    }

    // The milestones of a log are kept while it is listed, and forgotten once it is closed.
    void fileMilestonesFollowTheOpenLogs()
    {
        const RaceMilestoneList milestonesA{lapStart(0, 60), lapStart(60, 120)};
        const RaceMilestoneList milestonesB{lapStart(0, 70)};
        // The milestones arrive before the summaries that list the logs. They must be kept
        // although neither path is known as an open log yet.
        Q_EMIT m_model->fileRaceMilestonesChanged({pathA, -1}, milestonesA);
        Q_EMIT m_model->fileRaceMilestonesChanged({pathB, -1}, milestonesB);
        deliverFileSummaries(
            {listedLog(QStringLiteral("a.qlo")), listedLog(QStringLiteral("b.qlo"))});
        QCOMPARE(m_presenter->fileRaceMilestones(pathA).size(), 2);
        QCOMPARE(m_presenter->fileRaceMilestones(pathB).size(), 1);
        QVERIFY(m_presenter->fileRaceMilestones(QStringLiteral("/logs/c.qlo")).isEmpty());

        // B closed: the summaries no longer list it, then the model sends it no milestones.
        deliverFileSummaries({listedLog(QStringLiteral("a.qlo"))});
        QVERIFY(m_presenter->fileRaceMilestones(pathB).isEmpty());
        // The late, empty list for the closed log must not bring its entry back or touch log A.
        Q_EMIT m_model->fileRaceMilestonesChanged({pathB, -1}, {});
        QVERIFY(m_presenter->fileRaceMilestones(pathB).isEmpty());
        QCOMPARE(m_presenter->fileRaceMilestones(pathA).size(), 2);

        // Opened again: its milestones arrive before the summaries that list it.
        Q_EMIT m_model->fileRaceMilestonesChanged({pathB, -1}, {lapStart(0, 75)});
        deliverFileSummaries(
            {listedLog(QStringLiteral("a.qlo")), listedLog(QStringLiteral("b.qlo"))});
        QCOMPARE(m_presenter->fileRaceMilestones(pathB).size(), 1);
        // The end of 75 belongs to the new milestones; 70 would mean that the old ones had
        // outlived the closing.
        QCOMPARE(m_presenter->fileRaceMilestones(pathB).first().endX, 75.0);
    }

    void raceMilestonesFeedTheSplitTimes()
    {
        SplitTimesTableModel *table = m_presenter->splitTimesTableModel();
        QVERIFY(table);
        QCOMPARE(table->parent(), m_presenter.get());
        // The tester checks the table each time it signals a change, so the reset below is
        // verified for consistency as well as counted.
        QAbstractItemModelTester tester(table);
        QSignalSpy reset(table, &QAbstractItemModel::modelReset);
        QSignalSpy milestones(m_presenter.get(), &LogsDataPresenter::raceMilestonesChanged);
        RaceMilestoneInformation lap = lapStart(0, 60);
        lap.lapIndex = 1;
        lap.duration = 60e6;
        Q_EMIT m_model->raceMilestonesChanged({lap});
        deliverQueuedCalls();
        QCOMPARE(m_presenter->raceMilestones().size(), 1);
        QCOMPARE(m_presenter->raceMilestones().first().duration, 60e6);
        QCOMPARE(milestones.size(), 1);
        // At least one reset is required and no exact number: what matters is that views are told
        // to read the table again.
        QVERIFY(reset.size() >= 1);
        SectorGroup group;
        group.groupType = MilestoneGroupType::sectors;
        group.groupID = 4;
        // Both emits are still in the queue when the spy is created below. The first delivery
        // changes the groups, the second is equal to it and stays silent, so one signal is
        // counted.
        Q_EMIT m_model->sectorGroupsChanged({group});
        Q_EMIT m_model->sectorGroupsChanged({group});
        QSignalSpy groups(m_presenter.get(), &LogsDataPresenter::sectorGroupsChanged);
        deliverQueuedCalls();
        QCOMPARE(groups.size(), 1);
        QCOMPARE(m_presenter->sectorGroups(), SectorGroupList{group});
    }

    // The model's answer reaches the lap matrix unchanged, generation and requester included,
    // through the presenter and through the face it shows the lap matrix.
    void lapMatrixRequestsAndAnswers()
    {
        LapMatrixDataSource *source = m_presenter->lapMatrixDataSource();
        QVERIFY(source);
        const QList<TorvakId> channels{TorvakId(speedId)};
        const QList<LapIdentifier> laps{{pathA, 1}, {pathB, 2}};
        // A request without channels or without laps has nothing to compute and is dropped before
        // it reaches the model. So the request with both is the single call found later.
        source->requestLapMatrixBars({}, laps, 1, 7);
        source->requestLapMatrixBars(channels, {}, 2, 7);
        QVERIFY(sent("computeLapMatrixBars").isEmpty());
        source->requestLapMatrixBars(channels, laps, 3, 7);
        const auto calls = sent("computeLapMatrixBars");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().args.at(1).value<QList<LapIdentifier>>(), laps);
        QCOMPARE(calls.first().args.at(2).toInt(), 3);
        QCOMPARE(calls.first().args.at(3).value<quintptr>(), quintptr(7));

        QSignalSpy fromPresenter(m_presenter.get(), &LogsDataPresenter::lapMatrixBarsReady);
        QSignalSpy fromSource(source, &LapMatrixDataSource::lapMatrixBarsReady);
        LapMatrixCellStats cell;
        cell.median = 4.5;
        cell.population = 12;
        // The rows have one and three cells although one channel was asked for. Uneven rows show
        // that the answer is passed through as it is, neither checked nor padded.
        const LapMatrixStats stats{{cell}, {LapMatrixCellStats(), cell, cell}};
        Q_EMIT m_model->lapMatrixBarsReady(channels, laps, stats, 3, 7);
        // An answer nobody waits for is handed on all the same.
        Q_EMIT m_model->lapMatrixBarsReady(channels, laps, stats, 99, 8);
        // Counted without delivering the queue: the answer has to pass from the model through the
        // presenter to the source during the emit.
        QCOMPARE(fromPresenter.size(), 2);
        QCOMPARE(fromSource.size(), 2);
        const auto delivered = fromSource.first().at(2).value<LapMatrixStats>();
        QCOMPARE(delivered.size(), 2);
        QCOMPARE(delivered.at(1).size(), 3);
        QCOMPARE(delivered.at(1).at(2).median, 4.5);
        QCOMPARE(delivered.at(1).at(2).population, 12);
        QCOMPARE(fromSource.first().at(3).toInt(), 3);
        QCOMPARE(fromSource.last().at(3).toInt(), 99);
        QCOMPARE(fromSource.last().at(4).value<quintptr>(), quintptr(8));
    }

    void lapMatrixSeesTheSections()
    {
        LapMatrixDataSource *source = m_presenter->lapMatrixDataSource();
        QSignalSpy sections(source, &LapMatrixDataSource::sectionCountChanged);
        QSignalSpy markers(source, &LapMatrixDataSource::selectedLapMarkersChanged);
        QSignalSpy milestones(source, &LapMatrixDataSource::raceMilestonesChanged);
        LogFileSummary a = listedLog(QStringLiteral("a.qlo"));
        LapSummary reference;
        reference.name = QStringLiteral("Lap 1");
        reference.isReference = true;
        LapSummary overlay;
        overlay.name = QStringLiteral("Lap 2");
        overlay.selectionIndex = 1;
        a.laps = {reference, overlay};
        // The flags in the summaries give the sections their names, and the markers give them
        // their laps. Both are set for laps 1 and 2, so the count, the lap lookup and the name can
        // be checked together.
        Q_EMIT m_model->fileSummariesChanged(
            {a}, {{LapIdentifier{pathA, 1}, 0}, {LapIdentifier{pathA, 2}, 1}}, {});
        Q_EMIT m_model->fileRaceMilestonesChanged({pathA, -1}, {lapStart(0, 60)});
        Q_EMIT m_model->raceMilestonesChanged({lapStart(0, 60)});
        deliverQueuedCalls();
        // One delivery changes both the section count and the markers, but each is signalled once,
        // so the lap matrix does not start over for every single field.
        QCOMPARE(sections.size(), 1);
        QCOMPARE(markers.size(), 1);
        // The log's own list and the reference list: every shown log's laps are rows.
        QCOMPARE(milestones.size(), 2);
        QCOMPARE(source->sectionCount(), 2);
        QVERIFY(source->hasSection(1));
        QVERIFY(!source->hasSection(2));
        // Section 1 leads to lap 2 of log A through the markers, while the name read below comes
        // from the overlay flag.
        QCOMPARE(source->lapIdOfSection(1), (LapIdentifier{pathA, 2}));
        QCOMPARE(source->firstOverlaySectorName(), QStringLiteral("Lap 2"));
        QCOMPARE(source->fileRaceMilestones(pathA).size(), 1);
    }

    // The lap matrix names each log's rows after the lap that log shows in its section. When the
    // engineer moves the reference or an overlay to another lap, the rows must carry the new
    // lap's name, not the one shown before.
    void lapMatrixRowsNameTheLapsNowShown_data()
    {
        QTest::addColumn<int>("referenceLap");
        QTest::addColumn<int>("overlayLap");
        QTest::newRow("reference moved within its log") << 3 << 2;
        QTest::newRow("overlay moved within its log") << 1 << 0;
        QTest::newRow("both moved") << 2 << 3;
    }
    void lapMatrixRowsNameTheLapsNowShown()
    {
        QFETCH(int, referenceLap);
        QFETCH(int, overlayLap);
        // Four laps, to match the four that showReferenceAndOverlay lists for each log. Both logs
        // get the same milestones, so their rows differ by log and name alone.
        const RaceMilestoneList laps{::lapStart(MilestoneLapType::normal, 0, 60),
                                     ::lapStart(MilestoneLapType::normal, 60, 121),
                                     ::lapStart(MilestoneLapType::normal, 121, 181),
                                     ::lapStart(MilestoneLapType::normal, 181, 242)};
        Q_EMIT m_model->fileRaceMilestonesChanged({pathA, -1}, laps);
        Q_EMIT m_model->fileRaceMilestonesChanged({pathB, -1}, laps);
        deliverQueuedCalls();
        FakeLapMatrixPane pane;
        PlotChannelSettings speed;
        speed.channelID = TorvakId(speedId);
        pane.settings = {speed};
        LapMatrixPresenter matrix(&pane);
        matrix.setDataSource(m_presenter->lapMatrixDataSource());

        // Lap 1 of A and lap 2 of B are shown first. Each data row then moves one or both of them
        // to another lap.
        showReferenceAndOverlay(1, 2);
        answerLapMatrix();
        const LapMatrixModel *table = matrix.tableModel();
        // Two logs of four laps give eight rows: A's from row 0 and B's from row 4. The name in
        // brackets is that of the lap which the row's log shows in its section.
        QCOMPARE(table->rowCount(), 8);
        QCOMPARE(table->index(0, 0).data().toString(), QStringLiteral("Lap 0 (Lap 1)"));
        QCOMPARE(table->index(4, 0).data().toString(), QStringLiteral("Lap 0 (Lap 2)"));

        showReferenceAndOverlay(referenceLap, overlayLap);
        answerLapMatrix();
        // The matrix is no longer waiting, so the answer belonged to its latest request and the
        // rows checked below are the new ones.
        QVERIFY(!matrix.isLoading());
        QCOMPARE(table->rowCount(), 8);
        QCOMPARE(table->index(0, 0).data().toString(),
                 QStringLiteral("Lap 0 (Lap %1)").arg(referenceLap));
        QCOMPARE(table->index(4, 0).data().toString(),
                 QStringLiteral("Lap 0 (Lap %1)").arg(overlayLap));
    }

    // A channel's name that changes after the matrix was filled (a math channel renamed, names
    // that arrive after the laps) reaches the column header, as it reaches every other view.
    void lapMatrixHeaderFollowsChannelNames()
    {
        Q_EMIT m_model->fileRaceMilestonesChanged({pathA, -1},
                                                  {::lapStart(MilestoneLapType::normal, 0, 60),
                                                   ::lapStart(MilestoneLapType::normal, 60, 121)});
        deliverQueuedCalls();
        FakeLapMatrixPane pane;
        PlotChannelSettings speed;
        speed.channelID = TorvakId(speedId);
        pane.settings = {speed};
        LapMatrixPresenter matrix(&pane);
        matrix.setDataSource(m_presenter->lapMatrixDataSource());
        showReferenceAndOverlay(1, 2);
        answerLapMatrix();
        // Column 3 is the first channel column. Without a delivered name the channel's id stands
        // in for it, here 101.
        QCOMPARE(matrix.tableModel()->headerData(3, Qt::Horizontal).toString(),
                 QStringLiteral("%1 [Median]").arg(speedId));

        ChannelIdToProperties properties;
        ChannelProperties named;
        named.set_name(QStringLiteral("Speed"));
        properties.insert(TorvakId(speedId), named);
        Q_EMIT m_model->channelPropertiesChanged(properties);
        deliverQueuedCalls();
        // The latest recorded request is answered once more, so the check of the header does not
        // depend on whether a new name makes the matrix ask for its cells again.
        if (!sent(QStringLiteral("computeLapMatrixBars")).isEmpty())
            answerLapMatrix();
        QCOMPARE(matrix.tableModel()->headerData(3, Qt::Horizontal).toString(),
                 QStringLiteral("Speed [Median]"));
    }

    void circuitOrDragModeFollowsTheModel()
    {
        QSignalSpy mode(m_presenter.get(), &LogsDataPresenter::circuitOrDragModeChanged);
        // This is a request only. The presenter keeps showing AutoCircuit, without a signal, until
        // the model confirms the change, so the view never shows a mode that the model is not in.
        m_presenter->switchCircuitOrDragMode(LogsDataModel::ForcedDrag);
        const auto calls = sent("switchCircuitOrDragMode");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().args.first().toInt(), int(LogsDataModel::ForcedDrag));
        QCOMPARE(m_presenter->circuitOrDragMode(), LogsDataModel::AutoCircuit);
        QCOMPARE(mode.size(), 0);
        Q_EMIT m_model->circuitOrDragModeChanged(LogsDataModel::ForcedDrag);
        deliverQueuedCalls();
        QCOMPARE(m_presenter->circuitOrDragMode(), LogsDataModel::ForcedDrag);
        QCOMPARE(mode.size(), 1);
    }

    void mathChannelRecomputationReachesTheModel()
    {
        RecomputationRequester requester;
        // A second presenter on the same model, as the one from init has no requester. The
        // requester is declared first, so it is still there when this presenter is destroyed.
        LogsDataPresenter presenter(nullptr, m_model.get(), &requester);
        deliverQueuedCalls();
        m_model->calls.clear();
        Q_EMIT requester.mathChannelsRequireRecomputation();
        QCOMPARE(sent("informMathChannelsRequireRecomputation").size(), 1);
    }

    // ---- Sections ----

    void sectionSelection_data()
    {
        QTest::addColumn<QList<int>>("sections");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("expected");
        QTest::newRow("next wraps to 0") << QList<int>{0, 1, 2} << 2 << "next" << 0;
        QTest::newRow("previous wraps to the last") << QList<int>{0, 1, 2} << 0 << "previous" << 2;
        // Sections that show nothing are passed over in both directions, so with laps in 0 and 2
        // the step from 0 leads to 2 and never to the empty 1.
        QTest::newRow("next skips a gap") << QList<int>{0, 2} << 0 << "next" << 2;
        QTest::newRow("previous over a gap") << QList<int>{0, 2} << 0 << "previous" << 2;
        QTest::newRow("next in order") << QList<int>{0, 1, 2} << 0 << "next" << 1;
        // With no section on display there is nowhere to go. The selection stays, and the search
        // has to end instead of circling for ever.
        QTest::newRow("next with nothing shown") << QList<int>{} << 1 << "next" << 1;
        QTest::newRow("select a shown section") << QList<int>{0, 1} << 0 << "select 1" << 1;
        // selectSection refuses a section without a lap, while the property setter in the next row
        // takes the number as it is. The setter is what allows a selection to be made before the
        // laps arrive.
        QTest::newRow("select a section not shown") << QList<int>{0} << 0 << "select 1" << 0;
        QTest::newRow("write a section not shown") << QList<int>{0} << 0 << "write 1" << 1;
        // Section 2 is no longer shown, so the selection falls back to 0, the reference. With
        // nothing shown at all, as in the last row of this table, it stays where it was.
        QTest::newRow("refresh after the overlay left") << QList<int>{0, 1} << 2 << "refresh" << 0;
        QTest::newRow("refresh of a shown section") << QList<int>{0, 1} << 1 << "refresh" << 1;
        QTest::newRow("refresh with nothing shown") << QList<int>{} << 2 << "refresh" << 2;
    }
    void sectionSelection()
    {
        QFETCH(QList<int>, sections);
        QFETCH(int, selected);
        QFETCH(QString, operation);
        QFETCH(int, expected);
        // The selection is made before any section is shown, which works because the setter does
        // not check it. The call it causes is cleared below, before the operation under test.
        m_presenter->set_selectedSection(selected);
        showSections(sections);
        deliverQueuedCalls();
        m_model->calls.clear();
        QSignalSpy changed(m_presenter.get(), &LogsDataPresenter::selectedSectionChanged);
        if (operation == QLatin1String("next"))
            m_presenter->selectNextSection();
        else if (operation == QLatin1String("previous"))
            m_presenter->selectPreviousSection();
        else if (operation == QLatin1String("select 1"))
            m_presenter->selectSection(1);
        else if (operation == QLatin1String("write 1"))
            m_presenter->set_selectedSection(1);
        else
            m_presenter->refreshSelectedSection();
        QCOMPARE(m_presenter->selectedSection(), expected);
        // A change must be signalled once and sent once. When the operation leaves the selection
        // as it was, both have to stay silent.
        const int changes = expected == selected ? 0 : 1;
        QCOMPARE(changed.size(), changes);
        // Every change, and only a change, reaches the model.
        QCOMPARE(sent("set_selectedSection").size(), changes);
    }

    // The model's loading flag going either way brings the selection back to a shown section.
    void sectionRefreshedWhenLoadingChanges()
    {
        showSections({0, 1, 2});
        m_presenter->set_selectedSection(2);
        showSections({0});
        // The new markers alone leave the selection on section 2, though nothing is shown there
        // any more; its lap reads as a default identifier. Only the loading flag puts it right,
        // and here the flag merely repeats false.
        QCOMPARE(m_presenter->selectedSection(), 2);
        QVERIFY(!m_presenter->sectionIsBeingDisplayed(2));
        QCOMPARE(m_presenter->lapIdOfSection(2), LapIdentifier());
        Q_EMIT m_model->loadingOrClosingChanged(false);
        deliverQueuedCalls();
        QCOMPARE(m_presenter->selectedSection(), 0);
    }

    void carPosition_data()
    {
        QTest::addColumn<QList<double>>("headings");
        QTest::addColumn<double>("x");
        QTest::addColumn<QList<double>>("expected"); // latitude and heading; empty: unknown
        // Before the first sample the car stands at that sample, whereas beyond the last one its
        // position is unknown. The two ends are not treated alike.
        QTest::newRow("before the first sample")
            << QList<double>{0, 90, 90} << -5.0 << QList<double>{0, 0};
        QTest::newRow("at the first sample")
            << QList<double>{0, 90, 90} << 0.0 << QList<double>{0, 0};
        QTest::newRow("between") << QList<double>{0, 90, 90} << 5.0 << QList<double>{5, 45};
        // From 350 to 10 degrees is 20 the short way, so half-way is 0. A plain average would give
        // 180 and turn the car round.
        QTest::newRow("heading the short way across north")
            << QList<double>{350, 10, 10} << 5.0 << QList<double>{5, 0};
        // From 10 to 350 is -20 the short way. Three quarters of it, -15, leads to -5, which is
        // brought back into the circle as 355.
        QTest::newRow("heading the short way back")
            << QList<double>{10, 350, 350} << 7.5 << QList<double>{7.5, 355};
        QTest::newRow("at the last sample")
            << QList<double>{0, 90, 180} << 20.0 << QList<double>{20, 180};
        QTest::newRow("beyond the last sample")
            << QList<double>{0, 90, 180} << 20.5 << QList<double>{};
        QTest::newRow("no x") << QList<double>{0, 90, 180} << qQNaN() << QList<double>{};
    }
    void carPosition()
    {
        QFETCH(QList<double>, headings);
        QFETCH(double, x);
        QFETCH(QList<double>, expected);
        // Latitude equals x at each of the three samples, so the expected latitude can be read
        // straight from the x of the row.
        const CarPathSpatialCoordinates points{
            coordinate(0, headings[0]), coordinate(10, headings[1]), coordinate(20, headings[2])};
        const CarPathCoordinate position =
            LogsDataPresenter::carPositionAtX({0, 10, 20}, points, x);
        if (expected.isEmpty()) {
            QVERIFY(isUnknown(position));
            return;
        }
        QCOMPARE(position.latitude, expected[0]);
        QCOMPARE(position.longitude, -expected[0]);
        QCOMPARE(position.altitude, 1.0);
        QCOMPARE(position.heading, expected[1]);
        // Without x values the points cannot be placed, so the result is unknown even though
        // points are there. An empty list must not be searched for a first sample.
        QVERIFY(isUnknown(LogsDataPresenter::carPositionAtX({}, points, x)));
    }

    void carPositionsAtCursors()
    {
        showSections({0});
        const LapIdentifier lap{pathA, 0};
        Q_EMIT m_model->carPathCoordinatesChanged(
            {{lap, {0, 10, 20}}}, {{lap, {coordinate(0), coordinate(10), coordinate(20)}}});
        deliverQueuedCalls();
        // With no cursor reported yet, a shown section still gives one entry, so a map has a car
        // to draw from the start.
        QVERIFY(m_presenter->sectionCarPositionsAtCursors().at(0).size() == 1);
        m_presenter->applyCoordinateSystem(0, 100, 0, 100, {5, 15});
        const QList<QList<CarPathCoordinate>> positions =
            m_presenter->sectionCarPositionsAtCursors();
        // There are always three sections in the answer. Section 0 has one entry per cursor, at 5
        // and 15. The others have no lap and give a single unknown entry instead of one per
        // cursor.
        QCOMPARE(positions.size(), 3);
        QCOMPARE(positions[0].size(), 2);
        QCOMPARE(positions[0][0].latitude, 5.0);
        QCOMPARE(positions[0][1].latitude, 15.0);
        QCOMPARE(positions[1].size(), 1);
        QVERIFY(isUnknown(positions[1][0]));
        QCOMPARE(positions[2].size(), 1);
        QVERIFY(isUnknown(positions[2][0]));
    }

    // A lap sampled at x = 0, 10, ... 90; the window's samples with the one at or just left of
    // its left edge, as (start, count).
    void carPathInWindow_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        // The samples inside 25 to 55 are at 30, 40 and 50. The one at 20 is added so that the
        // line enters the window from its edge, which makes four from index 2.
        QTest::newRow("inside") << 0 << 25.0 << 55.0 << 2 << 4;
        // The left edge falls on the sample at 30, so no earlier one is needed: 30, 40 and 50 make
        // three from index 3.
        QTest::newRow("from a sample") << 0 << 30.0 << 55.0 << 3 << 3;
        QTest::newRow("the whole lap") << 0 << 0.0 << 90.0 << 0 << 10;
        QTest::newRow("wider than the lap") << 0 << -10.0 << 200.0 << 0 << 10;
        QTest::newRow("at the last sample") << 0 << 90.0 << 100.0 << 9 << 1;
        QTest::newRow("reversed") << 0 << 60.0 << 30.0 << 0 << 0;
        // The sample at 90 is left of the window, but no sample follows it, so there is no line to
        // draw into the window and the result is empty.
        QTest::newRow("after the lap") << 0 << 95.0 << 120.0 << 0 << 0;
        QTest::newRow("before the lap") << 0 << -20.0 << -5.0 << 0 << 0;
        QTest::newRow("an overlay") << 1 << 25.0 << 55.0 << 2 << 4;
        QTest::newRow("a section not shown") << 2 << 25.0 << 55.0 << 0 << 0;
    }
    void carPathInWindow()
    {
        QFETCH(int, section);
        QFETCH(double, left);
        QFETCH(double, right);
        QFETCH(int, start);
        QFETCH(int, count);
        const LapIdentifier reference{pathA, 1};
        const LapIdentifier overlay{pathB, 3};
        // The overlay comes from another log and another lap index, so a path looked up by section
        // number or by the reference's log would not be found.
        Q_EMIT m_model->fileSummariesChanged({}, {{reference, 0}, {overlay, 1}}, {});
        Q_EMIT m_model->referenceLapChanged({pathA, -1}, reference);
        CarPathTemporalCoordinates xs;
        CarPathSpatialCoordinates points;
        // The latitude is the sample's index. The first and last latitude of the window then give
        // its start and its count directly.
        for (int i = 0; i < 10; ++i) {
            xs.append(i * 10);
            points.append(coordinate(i));
        }
        Q_EMIT m_model->carPathCoordinatesChanged({{reference, xs}, {overlay, xs}},
                                                  {{reference, points}, {overlay, points}});
        deliverQueuedCalls();
        // The range is wide enough for every row's window, and the window is applied as given, so
        // the reversed one gets through unchanged as well.
        m_presenter->applyCoordinateSystem(-100, 300, left, right, {});
        const CarPathWindow window = m_presenter->sectionCarPathInWindow(section);
        QCOMPARE(window.size(), qsizetype(count));
        if (count == 0)
            return;
        QCOMPARE(window.at(0).latitude, double(start));
        QCOMPARE(window.begin()->latitude, double(start));
        // The end is one past the last sample, as with standard iterators, so the last sample is
        // found one step before it.
        QCOMPARE((window.end() - 1)->latitude, double(start + count - 1));
        // A newer path leaves the window taken from the old one as it was.
        Q_EMIT m_model->carPathCoordinatesChanged({}, {});
        deliverQueuedCalls();
        // The window taken earlier still reads its old samples after the presenter has replaced
        // the path. A painter may therefore hold on to it while new data arrives.
        QCOMPARE(window.at(0).latitude, double(start));
        QVERIFY(m_presenter->sectionCarPathInWindow(section).isEmpty());
    }

    // ---- Event points and plot data ----

    void eventPointsBySection()
    {
        showTwoLaps(2);
        QSignalSpy changed(m_presenter.get(), &LogsDataPresenter::eventPointsChanged);
        EventPoint point;
        point.id = 300;
        point.rawTime = 12e6;
        point.time = 12e6;
        point.distance = 250;
        point.x = 12e6;
        point.value = 1;
        const QMap<TorvakId, ChannelProperties> properties{{TorvakId(300), ChannelProperties()}};
        // The lap is B's lap 2, shown in section 2, so the signal has to carry 2 and the other
        // sections must stay without points.
        Q_EMIT m_model->eventPointsChanged({pathB, 2}, {point}, properties);
        deliverQueuedCalls();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toInt(), 2);
        QCOMPARE(m_presenter->sectionEventPoints(2), QList<EventPoint>{point});
        QCOMPARE(m_presenter->sectionEventProperties(2).keys(), QList<TorvakId>{TorvakId(300)});
        QVERIFY(m_presenter->sectionEventPoints(0).isEmpty());
        QVERIFY(m_presenter->sectionEventPoints(1).isEmpty());

        // A lap without a marker keeps its points quietly; no points remove them, and notify.
        Q_EMIT m_model->eventPointsChanged({pathB, 9}, {point}, properties);
        // This is the second of two queued deliveries. The first, for lap 9, has no section to
        // notify, so of the two only this one adds to the count.
        Q_EMIT m_model->eventPointsChanged({pathB, 2}, {}, {});
        deliverQueuedCalls();
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.last().first().toInt(), 2);
        QVERIFY(m_presenter->sectionEventPoints(2).isEmpty());
        QVERIFY(m_presenter->sectionEventProperties(2).isEmpty());
    }

    void refreshAllPlotDataAsksForTheWindowAgain()
    {
        m_presenter->applyCoordinateSystem(0, 100, 20, 60, {});
        m_presenter->refreshAllPlotData();
        // The window has not changed, so the request comes from the refresh alone. It asks for 20
        // to 60 as shown and not for the whole range.
        const auto calls = sent("selectDataInterval");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().args.at(0).toDouble(), 20.0);
        QCOMPARE(calls.first().args.at(1).toDouble(), 60.0);
        QCOMPARE(m_presenter->navigationLeftX(), 20.0);
        QCOMPARE(m_presenter->navigationRightX(), 60.0);
    }

    void closeFileDropsTheWholeLogBarsAtOnce()
    {
        ChannelIDToLapIDBars bars;
        bars[TorvakId(speedId)][LapIdentifier{pathA, -1}] = Bars(3);
        Q_EMIT m_model->barsUpdated(bars, {}, 0, 100, {0}, {100}, {});
        deliverQueuedCalls();
        QCOMPARE(m_presenter->normalFidelityBarsForChannel(TorvakId(speedId)).size(), 1);
        m_presenter->closeFile();
        // Checked before the queue is delivered: the bars are gone while the model has not yet
        // heard of the closing. Plots then cannot go on drawing a log that is being closed.
        QVERIFY(m_presenter->normalFidelityBarsForChannel(TorvakId(speedId)).isEmpty());
        QCOMPARE(sent("closeAll").size(), 1);
    }

    // ---- Files, tracks and modes ----

    void importTrackFile_data()
    {
        // A track the reader takes, and what a half-written or hand-broken one looks like.
        const QByteArray track =
            R"({"type": "FeatureCollection", "name": "Ring", "features": [
                {"properties": {"name": "trackouter"}, "geometry": {"type": "LineString",
                 "coordinates": [[-1.0, 52.0], [-1.001, 52.0], [-1.001, 52.001]]}}]})";
        // Half of the text ends in the middle of the JSON, so it cannot be parsed at all. The row
        // with valid JSON and no track needs a different check to be refused.
        const QByteArray cutShort = track.left(track.size() / 2);
        QTest::addColumn<QString>("sourceName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<bool>("nameTaken");
        // The name of the copy in the tracks folder; empty when nothing is imported.
        QTest::addColumn<QString>("importedAs");
        QTest::newRow("first import of a fresh install")
            << "ring.geojson" << track << false << false << "ring.geojson";
        QTest::newRow("into the folder")
            << "ring.geojson" << track << true << false << "ring.geojson";
        QTest::newRow("name already taken") << "ring.geojson" << track << true << true << "";
        // Empty content means that the source is not created, so this row tests a missing file and
        // not an empty one.
        QTest::newRow("no such file") << "ring.geojson" << QByteArray() << true << false << "";
        // A broken file would sit in the folder unlisted, and block the mended file's import.
        QTest::newRow("cut short") << "ring.geojson" << cutShort << true << false << "";
        QTest::newRow("JSON but no track")
            << "ring.geojson" << QByteArray(R"({"new": true})") << true << false << "";
        // The dialog offers "*.json"; the library lists "*.geojson" only.
        QTest::newRow("a .json track") << "ring.json" << track << true << false << "ring.geojson";
        // The copy gets the suffix in lower case. Where file names are case-sensitive, the library
        // would not find it otherwise.
        QTest::newRow("upper-case suffix")
            << "ring.GEOJSON" << track << true << false << "ring.geojson";
    }
    void importTrackFile()
    {
        QFETCH(QString, sourceName);
        QFETCH(QByteArray, content);
        QFETCH(bool, folderExists);
        QFETCH(bool, nameTaken);
        QFETCH(QString, importedAs);
        const bool imported = !importedAs.isEmpty();
        const QString folder = userTracksFolder();
        // Deletes the whole folder, which is harmless only because initTestCase has switched the
        // standard paths to their test locations. It is also needed at the start, since a failed
        // check ends a row before the clean-up at its end.
        QDir(folder).removeRecursively();
        if (folderExists)
            QVERIFY(QDir().mkpath(folder));
        QTemporaryDir dir;
        const QString source = dir.filePath(sourceName);
        const QString destination = folder + QStringLiteral("/ring.geojson");
        if (!content.isEmpty()) {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        if (nameTaken) {
            QFile file(destination);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"mine\": true}");
        }
        if (!imported) {
            // Must come before the import. A message announced here is kept out of the output, and
            // the test fails if it does not appear, so each refused import has to log its reason.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Failed to copy track file to "
                                                                   "\".*/ring.*\"$")));
        }
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        m_presenter->importTrackFile(QUrl::fromLocalFile(source));
        QCOMPARE(toasts.size(), imported ? 0 : 1);
        if (!imported)
            QCOMPARE(toasts.first().at(1).toInt(), int(ToastManager::Error));
        if (nameTaken) {
            // The file that was there must survive with its content unchanged. A name that is
            // taken makes the import fail; it never replaces the user's own file.
            QFile kept(destination);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), QByteArray("{\"mine\": true}"));
        }
        // Nothing but the imported track (or the file that was there) is left in the folder,
        // and what is imported is listed by the library as it was written.
        const QStringList files = QDir(folder).entryList(QDir::Files);
        if (imported) {
            QCOMPARE(files, QStringList{importedAs});
            QFile copied(folder + QLatin1Char('/') + importedAs);
            QVERIFY(copied.open(QIODevice::ReadOnly));
            QCOMPARE(copied.readAll(), content);
            const QList<TrackFileSummaryInformation> listed = loadTrackFileSummaries(folder);
            QCOMPARE(listed.size(), 1);
            QCOMPARE(listed.first().name, QStringLiteral("Ring"));
        } else {
            // After a refused import the folder has to be as it was, so a half-copied or rejected
            // file may not stay behind.
            QCOMPARE(files,
                     nameTaken ? QStringList{QStringLiteral("ring.geojson")} : QStringList{});
        }
        // The model looks at the tracks again in every case.
        QCOMPARE(sent("refreshAvailableTracks").size(), 1);
        QDir(folder).removeRecursively();
    }

    void dragRaceCommands_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<LapIdentifier>("lap");
        // The commands act on the lap of the selected section, so with section 2 selected they
        // must name B's lap and not the reference.
        QTest::newRow("the lap of the selected section") << 2 << LapIdentifier{pathB, 2};
        QTest::newRow("a section without a lap") << 1 << LapIdentifier();
    }
    void dragRaceCommands()
    {
        QFETCH(int, selected);
        QFETCH(LapIdentifier, lap);
        showTwoLaps(2);
        // The setter takes section 1 although it shows nothing. The commands are then still sent,
        // with a default identifier in place of a lap.
        m_presenter->set_selectedSection(selected);
        m_presenter->generateDragRaceEventsAtCursor();
        m_presenter->generateDragRaceEventsFromTriggerChannel();
        m_presenter->clearDragRaceEventsFromSelectedSection();
        for (const char *slot :
             {"generateDragRaceEventsAtCursor", "generateDragRaceEventsFromTriggerChannel",
              "clearDragRaceEventsFromSelectedSection"}) {
            // Each command has its own slot in the model but the same argument, so one loop checks
            // all three for a single call with the expected lap.
            const auto calls = sent(QLatin1String(slot));
            QCOMPARE(calls.size(), 1);
            QCOMPARE(calls.first().args.first().value<LapIdentifier>(), lap);
        }
        QCOMPARE(m_presenter->sectionIsBeingDisplayed(1), false);
    }

    void qmlNamesTheLapTypes()
    {
        // The type has to be registered before a component that imports it is compiled, or the
        // names below would be unknown.
        registerLogsDataPresenter();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport Torvak 1.0\nQtObject {\n"
                          "    property int reference: LogsDataPresenter.ReferenceLap\n"
                          "    property int second: LogsDataPresenter.OverlayLap2\n}",
                          QUrl());
        // create() returns null when the QML has an error. The component's own message is printed
        // then, and the test ends before the null object is used.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        // The enumeration values are also the section numbers, 0 for the reference and 2 for the
        // second overlay, and formattedValues passes them as plain integers. Renumbering them
        // would make QML read the wrong section.
        QCOMPARE(object->property("reference").toInt(), 0);
        QCOMPARE(object->property("second").toInt(), 2);
        QQmlComponent creation(&engine);
        creation.setData("import Torvak 1.0\nLogsDataPresenter {}", QUrl());
        // QML may use the type for its enumeration but not create one. A presenter made by QML
        // would have no model behind it.
        QVERIFY(creation.isError());
    }
};

// Runs with a QCoreApplication, so no display is needed, not even for the QML engine with plain
// objects. The moc output below covers both the test class and the small requester class, since
// both are defined in this source.
QTEST_GUILESS_MAIN(tst_LogsDataPresenter)
#include "tst_logsdatapresenter.moc"
