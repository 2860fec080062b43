/*
 * Drives the line plot's items in one window under the threaded render loop and checks which
 * thread their property notifications come from. A watcher hooks the notify signals of the plot
 * and its axes, cursor, event and line layers before these are configured, so setup is counted as
 * well as the later cursor moves and panning. The plot computes the drawing information, and a
 * lambda copies it to the other layers. The verdict rests on two counters read after the last
 * step.
 */
#include "lineplot/lineplot.h"
#include "lineplot/lineplotaxes.h"
#include "lineplot/lineplotcursorpane.h"
#include "lineplot/lineplotevents.h"
#include "lineplot/lineplotlines.h"
#include "lineplottestsupport.h"

#include <QAtomicInt>
#include <QMetaMethod>
#include <QQuickWindow>
#include <QTest>

using namespace LinePlotTest;

namespace {

// Counts notifications that arrive on a thread other than the GUI thread: with the threaded
// render loop, a property written from paint would notify from the render thread.
class ThreadWatch : public QObject
{
    Q_OBJECT
public:
    // Atomic because notified() may run on a render thread while the GUI thread is counting too.
    // Only the totals matter, so relaxed ordering is enough.
    QAtomicInt foreign;
    QAtomicInt seen;
    // Taken at construction, so the watcher has to be created on the GUI thread.
    Qt::HANDLE gui = QThread::currentThreadId();

    void watch(QObject *object)
    {
        const QMetaObject *meta = object->metaObject();
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("notified()"));
        for (int i = 0; i < meta->propertyCount(); ++i) {
            // The direct connection runs the slot in the emitting thread, which is what makes the
            // thread comparison in notified() meaningful. A queued one would run it on the
            // watcher's own thread and hide a foreign emission. The slot takes no arguments, so it
            // fits notify signals with or without a parameter.
            const QMetaProperty property = meta->property(i);
            if (property.hasNotifySignal())
                connect(object, property.notifySignal(), this, slot, Qt::DirectConnection);
        }
    }

public Q_SLOTS:
    void notified()
    {
        seen.fetchAndAddRelaxed(1);
        if (QThread::currentThreadId() != gui)
            foreign.fetchAndAddRelaxed(1);
    }
};

} // namespace

// A whole pane in a window drawn by OpenGL with the threaded render loop, while the cursor
// moves and the window pans: every property notification stays on the GUI thread.
class TestLinePlotThreaded : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void notificationsStayOnTheGuiThread()
    {
        registerPlotDrawingTypes();
        PresenterFixture fixture;
        fixture.showLaps(2);
        const Bars bars = plottest::barPerPoint({{0, 10}, {50e6, 30}, {100e6, 20}});
        fixture.setPreviews({{TorvakId(1), {{referenceLap, bars}}}});
        for (const LapIdentifier &lap : {referenceLap, firstOverlayLap, secondOverlayLap})
            fixture.setLapBars(lap, {{TorvakId(1), bars}});
        fixture.setMilestones({lapMilestone(1, 0, 50e6), lapMilestone(2, 50e6, 100e6)});

        QQuickWindow window;
        window.resize(800, 400);
        auto *plot = new LinePlot(window.contentItem());
        auto *axes = new LinePlotAxes(window.contentItem());
        auto *cursor = new LinePlotCursorPane(window.contentItem());
        auto *events = new LinePlotEvents(window.contentItem());
        QList<LinePlotLines *> lines;
        for (int i = 0; i < 3; ++i)
            lines.append(new LinePlotLines(window.contentItem()));
        // The view's bindings, as connections.
        const auto bind = [&] {
            for (LinePlotLines *layer : lines) {
                layer->set_channelSettings(plot->channelSettings());
                layer->set_channelStatistics(plot->channelStatistics());
                layer->set_plotDrawingInformation(plot->plotDrawingInformation());
            }
            axes->set_plotDrawingInformation(plot->plotDrawingInformation());
            cursor->set_plotDrawingInformation(plot->plotDrawingInformation());
            cursor->set_plotDataArea(plot->plotDrawArea());
            cursor->set_configuredChannelColors(plot->configuredChannelColors());
            cursor->set_channelSettings(plot->channelSettings());
            cursor->set_milestoneUIElements(plot->milestoneUIElements());
            events->set_plotDrawingInformation(plot->plotDrawingInformation());
        };
        connect(plot, &LinePlot::plotDrawingInformationChanged, this, bind);
        connect(plot, &LinePlot::milestoneUIElementsChanged, this, bind);
        ThreadWatch watch;
        for (QQuickItem *item : window.contentItem()->childItems()) {
            item->setSize(QSizeF(800, 400));
            watch.watch(item);
        }
        for (int i = 0; i < 3; ++i)
            lines[i]->set_overlayID(i);
        plot->set_showRaceMilestones(true);
        plot->set_responsiveShowXAxis(true);
        plot->set_responsiveShowYAxis(true);
        plot->set_defaultChannelColors({Qt::red});
        plot->set_channelSettings({setting(1)});
        for (QQuickItem *item : window.contentItem()->childItems())
            item->setProperty("dataSource",
                              QVariant::fromValue<QObject *>(fixture.presenter.get()));
        // Copies the current values once by hand, since the lambda otherwise runs only on the two
        // connected signals, while it also carries settings, colours and statistics.
        bind();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The cursor goes from 10e6 to 49e6. Every fourth step moves a window 60e6 wide, from [0,
        // 60e6] to [36e6, 96e6] at step 36, so the cursor stays in view.
        for (int step = 0; step < 40; ++step) {
            fixture.presenter->moveCursor(10e6 + step * 1e6);
            if (step % 4 == 0)
                fixture.showWindow(step * 1e6, 60e6 + step * 1e6);
            // Runs the event loop, so that frames can be synchronised and painted between steps.
            QTest::qWait(10);
        }
        // Without this, a watcher that connected to nothing would pass the next check.
        QVERIFY(watch.seen.loadRelaxed() > 0);
        QCOMPARE(watch.foreign.loadRelaxed(), 0);
    }
};

int main(int argc, char **argv)
{
    // Set before the application and window exist, because Qt Quick reads these when it sets up
    // its scene graph.
    qputenv("QSG_RENDER_LOOP", "threaded");
    qputenv("QSG_RHI_BACKEND", "opengl");
    QGuiApplication application(argc, argv);
    TestLinePlotThreaded test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_lineplotthreaded.moc"
