/*
 * Checks what the stacked layers of a line plot draw, when they repaint and what state they
 * report. Before a test runs, a new fixture and a container plot are built on the same data; the
 * tests then copy geometry, settings and colours from the plot into the layer under test and give
 * it the fixture's presenter as data source. Drawing is judged in two ways: a layer is painted
 * straight into a recording device and its drawings are searched, or it sits in a
 * software-rendered window whose image is read pixel by pixel. Repaint tests use the window too,
 * but count paint calls between two renders.
 */
#include "lineplot/lineplot.h"
#include "lineplot/lineplotaxes.h"
#include "lineplot/lineplotcursorpane.h"
#include "lineplot/lineplotevents.h"
#include "lineplottestsupport.h"
#include "support/recordingpaintdevice.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace LinePlotTest;

namespace {

// A layer that counts its paints, so that a test sees which updates repaint it.
template <typename Layer> class Counting : public Layer
{
public:
    using Layer::Layer;
    // Sits between the scene graph's virtual call and the layer's own paint, so the layer draws as
    // usual and is merely counted.
    void paint(QPainter *painter) override
    {
        ++paints;
        Layer::paint(painter);
    }
    // Public because render() reads it and sets it back to zero.
    int paints = 0;
};

// Calls paint() directly, so no window is needed and update() requests play no part: the result
// shows what the layer would draw now, not whether it would have been repainted. Width and height
// are truncated to whole pixels, and a layer has to be given its size first.
std::unique_ptr<RecordingPaintDevice> recorded(QQuickPaintedItem &item)
{
    auto device =
        std::make_unique<RecordingPaintDevice>(QSize(int(item.width()), int(item.height())));
    QPainter painter(device.get());
    item.paint(&painter);
    // Ends painting before the device is handed over, so that no painter is still active on it
    // while the caller reads the recorded drawings.
    painter.end();
    return device;
}

} // namespace

// The axes, cursor-pane and events layers of a line-plot pane, bound to a real container and
// the real logs presenter.
class TestLinePlotLayers : public QObject
{
    Q_OBJECT

    enum Channel : TorvakId::Raw { Speed = 1 };
    // The ids stay below 2^31, so the int(...) casts that feed set_drawnEventIds keep their value.
    enum Event : quint32 { Beacon = 0x40000001, Pit = 0x40000002, Flag = 0x40000003 };

    // Declared before the plot, so it is destroyed after it: the plot has this fixture's presenter
    // as its data source.
    std::unique_ptr<PresenterFixture> fixture;
    std::unique_ptr<LinePlot> plot;

    // Repaints per layer, one render of the window later.
    template <typename Layer>
    static QList<int> render(QQuickWindow &window, Layer *const *layers, int count)
    {
        // Grabbing renders the window synchronously. Several updates requested since the last grab
        // merge into one paint, which is why the tests expect 1 and not the number of signals
        // sent.
        window.grabWindow();
        QList<int> counts;
        for (int i = 0; i < count; ++i) {
            counts.append(layers[i]->paints);
            // Zeroed after reading, so the next call reports just the repaints requested in
            // between.
            layers[i]->paints = 0;
        }
        return counts;
    }

    // Builds a drawing window without a plot, for tests that need exact x limits. The scale
    // follows from the fixed width of 500 pixels: limits of 15 and 25 give 500 / 10 = 50 pixels
    // per unit. xMax has to be greater than xMin, or the division yields no usable scale.
    static LinePlotDrawing::PlotDrawingInformation window(double xMin, double xMax)
    {
        LinePlotDrawing::PlotDrawingInformation information;
        information.plotArea = QRect(50, 10, 500, 300);
        information.xMin = xMin;
        information.xMax = xMax;
        information.xPixelsPerUnit = 500 / (xMax - xMin);
        return information;
    }

    // Does by hand what a view's bindings would do, reading the plot's values once, at the time of
    // the call. A test that changes the plot afterwards has to pass the new value on itself.
    // Cursor and foreground get different colours so that tests can tell cursor lines from other
    // drawings by colour alone.
    void bindCursorPane(LinePlotCursorPane &pane)
    {
        pane.setSize(plot->size());
        pane.set_channelSettings(plot->channelSettings());
        pane.set_configuredChannelColors(plot->configuredChannelColors());
        pane.set_plotDataArea(plot->plotDrawArea());
        pane.set_cursorColor(QColor(Qt::yellow));
        pane.set_foregroundColor(QColor(Qt::white));
        pane.set_plotDrawingInformation(plot->plotDrawingInformation());
        pane.set_dataSource(fixture->presenter.get());
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerPlotDrawingTypes();
        // Has to come before the first QQuickWindow is created, since the graphics API can't be
        // changed once the scene graph runs. The software renderer lets grabWindow() work without
        // a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    // Runs before each test function and again for each data row, so toggled modes and cursors
    // don't leak from one row into the next.
    void init()
    {
        fixture = std::make_unique<PresenterFixture>();
        fixture->showLaps(2);
        fixture->setChannelProperties({{TorvakId(Speed), properties("Speed", "km/h")}});
        // The data runs from 0 to 100e6, which the cursor tests rely on: a cursor at 50e6 falls
        // halfway across the plot area and one at 20e6 at a fifth of it.
        const Bars bars = plottest::barPerPoint({{0, 10}, {50e6, 30}, {100e6, 20}});
        fixture->setPreviews({{TorvakId(Speed), {{referenceLap, bars}}}});
        fixture->setLapBars(referenceLap, {{TorvakId(Speed), bars}});
        plot = std::make_unique<LinePlot>();
        plot->setSize(QSizeF(800, 400));
        plot->set_responsiveShowXAxis(true);
        plot->set_responsiveShowYAxis(true);
        plot->set_defaultChannelColors({Qt::red});
        plot->set_channelSettings({setting(Speed)});
        plot->set_dataSource(fixture->presenter.get());
    }

    // The plot goes first, while the presenter it is bound to still exists.
    void cleanup()
    {
        plot.reset();
        fixture.reset();
    }

    // The wrappers the view stacks, and the events layer it uses directly, come from QML.
    void qmlTypes_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("className");
        QTest::newRow("lines") << QStringLiteral("import \"qrc:/qml/plots\"\nLinePlotLines {}")
                               << QStringLiteral("LinePlotLines");
        QTest::newRow("axes") << QStringLiteral("import \"qrc:/qml/plots\"\nLinePlotAxes {}")
                              << QStringLiteral("LinePlotAxes");
        QTest::newRow("cursor pane")
            << QStringLiteral("import \"qrc:/qml/plots\"\nLinePlotCursorPane {}")
            << QStringLiteral("LinePlotCursorPane");
        QTest::newRow("events") << QStringLiteral("import Torvak 1.0\nLinePlotEvents {}")
                                << QStringLiteral("LinePlotEvents");
        // The QML name and the C++ class name differ here, which is why the expected class is a
        // column of its own.
        QTest::newRow("container")
            << QStringLiteral("import Torvak 1.0\nLinePlotCpp {}") << QStringLiteral("LinePlot");
    }

    void qmlTypes()
    {
        QFETCH(QString, source);
        QFETCH(QString, className);
        // The types have to be registered before the component is compiled, or the import of the
        // Torvak module can't be resolved.
        registerLinePlotTypes();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/test.qml")));
        std::unique_ptr<QObject> item(component.create());
        QVERIFY2(item, qPrintable(component.errorString()));
        // inherits() walks up the base classes, so a type defined in a QML file passes when the
        // C++ layer is its root. Comparing the exact class name would fail for such wrappers.
        QVERIFY(item->inherits(className.toLatin1().constData()));
        item->setProperty("dataSource", QVariant::fromValue<QObject *>(fixture->presenter.get()));
        QCOMPARE(item->property("dataSource").value<QObject *>(), fixture->presenter.get());
    }

    // ---- Axes ----

    void axesTitles_data()
    {
        QTest::addColumn<TorvakId::Raw>("channel");
        QTest::addColumn<QString>("title");
        QTest::newRow("named") << TorvakId::Raw(Speed) << QStringLiteral("Speed (km/h)");
        // Id 0 and an id without properties give the same result: name and unit are both empty,
        // and what remains of the "name (unit)" pattern is " ()".
        QTest::newRow("none") << TorvakId::Raw(0) << QStringLiteral(" ()");
        QTest::newRow("unknown") << TorvakId::Raw(99) << QStringLiteral(" ()");
    }

    // Checks the title twice, as the value the layer reports and as text it paints, because one
    // could be right while the other is stale. The count of 1 also catches a title drawn twice.
    void axesTitles()
    {
        QFETCH(TorvakId::Raw, channel);
        QFETCH(QString, title);
        LinePlotAxes axes;
        axes.setSize(plot->size());
        axes.set_foregroundColor(QColor(Qt::white));
        axes.set_plotDrawingInformation(plot->plotDrawingInformation());
        axes.set_referenceChannel(channel);
        axes.set_dataSource(fixture->presenter.get());
        QCOMPARE(axes.yAxisTitle(), title);
        const auto device = recorded(axes);
        QCOMPARE(device->textsEqualTo(title).size(), 1);
        QCOMPARE(device->textsEqualTo(QStringLiteral("Time (s)")).size(), 1);

        // The switches are the layout's: the layer's own change nothing it paints.
        axes.set_showXAxis(true);
        axes.set_showYAxis(true);
        QCOMPARE(recorded(axes)->textStrings(), device->textStrings());
    }

    // Geometry alone must not make the layer draw. Going from null to a presenter and back to null
    // shows that nothing painted earlier is kept once the source is gone.
    void axesWithoutPresenterDrawNothing()
    {
        LinePlotAxes axes;
        axes.setSize(plot->size());
        axes.set_plotDrawingInformation(plot->plotDrawingInformation());
        QVERIFY(recorded(axes)->drawings.isEmpty());
        axes.set_dataSource(fixture->presenter.get());
        QVERIFY(!recorded(axes)->drawings.isEmpty());
        axes.set_dataSource(nullptr);
        QVERIFY(recorded(axes)->drawings.isEmpty());
    }

    void axesRepaints()
    {
        QQuickWindow w;
        w.resize(800, 400);
        // Parented to the window's content item, because a layer outside the scene would not be
        // rendered and its count would stay 0.
        auto *axes = new Counting<LinePlotAxes>(w.contentItem());
        axes->setSize(plot->size());
        axes->set_plotDrawingInformation(plot->plotDrawingInformation());
        axes->set_dataSource(fixture->presenter.get());
        Counting<LinePlotAxes> *layers[] = {axes};
        // Takes up the paint that a new item gets in any case; its result is dropped so that the
        // counts below start from zero.
        render(w, layers, 1);
        // The axes follow the reference lap, index 0. Signals for overlays 1 and 2 must leave them
        // alone, while 0 and -1, which addresses all laps, cause one repaint each.
        for (int overlay : {1, 2})
            Q_EMIT fixture->presenter->normalFidelityBarsChanged(overlay);
        QCOMPARE(render(w, layers, 1), QList<int>{0});
        Q_EMIT fixture->presenter->normalFidelityBarsChanged(0);
        QCOMPARE(render(w, layers, 1), QList<int>{1});
        Q_EMIT fixture->presenter->normalFidelityBarsChanged(-1);
        QCOMPARE(render(w, layers, 1), QList<int>{1});
        // None of these three calls may cost a repaint, not even the new foreground colour. The
        // switch to the Speed channel below must, since the y axis then shows something else.
        axes->set_referenceChannel(0);
        axes->set_showXAxis(true);
        axes->set_foregroundColor(Qt::red);
        QCOMPARE(render(w, layers, 1), QList<int>{0});
        axes->set_referenceChannel(Speed);
        QCOMPARE(render(w, layers, 1), QList<int>{1});
        QSignalSpy spy(axes, &LinePlotAxes::dataSourceChanged);
        // After unbinding, a signal from the old presenter must no longer reach the layer, so the
        // count stays 0. The change of source itself is reported once.
        axes->set_dataSource(nullptr);
        Q_EMIT fixture->presenter->normalFidelityBarsChanged(0);
        QCOMPARE(render(w, layers, 1), QList<int>{0});
        QCOMPARE(spy.count(), 1);
    }

    // ---- Cursor pane ----

    // While a zoom selection is dragged out, the band from the smaller to the larger end in
    // the foreground colour at alpha 0.3, and no cursor; with the first end unset, the cursor.
    void cursorPaneBand_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("band");
        // The first end is the larger one, as in a drag from right to left, so the pane has to
        // sort the two ends itself.
        QTest::newRow("band") << 300 << 120 << true;
        // -1 stands for an unset end; the valid second end of 200 must not be enough to show a
        // band.
        QTest::newRow("first end unset") << -1 << 200 << false;
    }

    void cursorPaneBand()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, band);
        LinePlotCursorPane pane;
        bindCursorPane(pane);
        pane.set_xZoomFirstX(first);
        pane.set_xZoomSecondX(second);
        const auto device = recorded(pane);
        const QRect area = plot->plotDrawArea();
        bool bandFound = false, cursorFound = false;
        for (const RecordedDrawing &d : device->drawings) {
            // The band is recognised by colour and opacity together. Alpha is compared with a
            // tolerance because QColor stores it rounded, so 0.3 doesn't come back exactly.
            if (d.kind == RecordedDrawing::Rect && d.brush.color().rgb() == qRgb(255, 255, 255) &&
                std::abs(d.brush.color().alphaF() - 0.3f) < 0.01f) {
                QCOMPARE(d.rect.left(), 120.0);
                // The recorded rectangle uses floating-point edges, where right is left plus
                // width: 120 + 180 = 300. An integer QRect would report 299 for the same band.
                QCOMPARE(d.rect.right(), 300.0);
                QCOMPARE(d.rect.top(), double(area.top()));
                QCOMPARE(d.rect.height(), double(area.height()));
                bandFound = true;
            }
            if (d.kind == RecordedDrawing::Line && d.pen.color() == QColor(Qt::yellow))
                cursorFound = true;
        }
        // Band and cursor exclude each other: a run with both, or with neither, fails one of these
        // two lines.
        QCOMPARE(bandFound, band);
        QCOMPARE(cursorFound, !band);
    }

    // Sets the same two positions in both modes. In single mode the second one must leave no
    // trace, neither a dashed line nor a distance; in dual mode the distance 50e6 - 20e6 = 30e6 is
    // labelled 30.000.
    void cursorPaneDualCursor()
    {
        LinePlotCursorPane pane;
        bindCursorPane(pane);
        fixture->setCursors({50e6, 20e6});
        auto device = recorded(pane);
        QVERIFY(device->textsEqualTo(QStringLiteral("30.000")).isEmpty());
        bool dashed = false;
        for (const RecordedDrawing &d : device->drawings)
            dashed = dashed || d.dashed();
        QVERIFY(!dashed);

        fixture->presenter->toggleDualCursorMode();
        fixture->setCursors({50e6, 20e6});
        device = recorded(pane);
        QCOMPARE(device->textsEqualTo(QStringLiteral("30.000")).size(), 1);
        // The flag can be reused without a reset, because the check above has already ended the
        // test if it was true.
        for (const RecordedDrawing &d : device->drawings)
            dashed = dashed || (d.dashed() && d.pen.color() == QColor(Qt::yellow));
        QVERIFY(dashed);
    }

    // As the scene graph renders the pane (antialiased, as the item is): each cursor is one
    // column of full cursor colour at the cursor's pixel, not a faint two-column smear, and the
    // distance line is one full row.
    void cursorPaneRenderedLines_data()
    {
        QTest::addColumn<bool>("dual");
        QTest::newRow("single") << false;
        QTest::newRow("dual") << true;
    }

    void cursorPaneRenderedLines()
    {
        QFETCH(bool, dual);
        QQuickWindow w;
        // On black, a red component above 0 marks a pixel that something was drawn on, and a
        // half-covered antialiased pixel shows up as a darker yellow.
        w.setColor(Qt::black);
        w.resize(plot->size().toSize());
        auto *pane = new LinePlotCursorPane(w.contentItem());
        bindCursorPane(*pane);
        QVERIFY(pane->antialiasing());
        if (dual)
            fixture->presenter->toggleDualCursorMode();
        fixture->setCursors({50e6, 20e6});
        const QImage image = w.grabWindow().convertToFormat(QImage::Format_RGB32);
        const QRect area = plot->plotDrawArea();

        // The cursors' columns along a row halfway down the data area, which no text crosses.
        const int row = area.top() + area.height() / 2;
        QList<int> columns;
        for (int x = 0; x < image.width(); ++x) {
            if (qRed(image.pixel(x, row)) > 0) {
                // Checked for each lit pixel, so a line smeared over two columns fails here by its
                // faint colour, before the columns are compared.
                QCOMPARE(QColor(image.pixel(x, row)), QColor(Qt::yellow));
                columns.append(x);
            }
        }
        // The expected columns follow from the fixture's data range: 50e6 of 100e6 is 0.5 of the
        // width, 20e6 is 0.2. Both are cut to whole pixels.
        const int primary = int(area.left() + 0.5 * area.width());
        const int second = int(area.left() + 0.2 * area.width());
        if (!dual) {
            QCOMPARE(columns, QList<int>{primary});
            return;
        }
        // The second cursor is dashed: its dashes lie in its one column, above the distance
        // line and its label.
        QVERIFY(columns.contains(primary));
        // The chosen row may hit a dash or a gap of the second cursor, so its column is allowed
        // but not required here; the loop below looks for the dashes.
        columns.removeAll(second);
        QCOMPARE(columns, QList<int>{primary});
        bool dashes = false;
        // Stops 40 pixels short of the end, because the distance line and its label would light
        // the neighbouring columns, which have to stay black.
        for (int y = area.top(); y < area.top() + area.height() - 40; ++y) {
            dashes = dashes || QColor(image.pixel(second, y)) == QColor(Qt::yellow);
            QCOMPARE(qRed(image.pixel(second - 1, y)), 0);
            QCOMPARE(qRed(image.pixel(second + 1, y)), 0);
        }
        QVERIFY(dashes);
        // The distance line 20 pixels above the area's bottom edge, between the cursors.
        const int lineRow = area.bottom() - 20;
        // Sampled 40 pixels right of the midpoint. The cursors lie 0.3 of the width apart, so the
        // sample stays between them as long as the area is wider than about 267 pixels.
        const int middle = (primary + second) / 2 + 40;
        QCOMPARE(QColor(image.pixel(middle, lineRow)), QColor(Qt::yellow));
        QCOMPARE(qRed(image.pixel(middle, lineRow - 1)), 0);
        QCOMPARE(qRed(image.pixel(middle, lineRow + 1)), 0);
    }

    void cursorPaneChannelCount()
    {
        LinePlotCursorPane pane;
        QSignalSpy count(&pane, &LinePlotCursorPane::axisLegendChannelQtyChanged);
        // Channel 2 has neither properties nor bars in the fixture, yet it counts as soon as there
        // are colours: the quantity follows settings and colours, not data.
        pane.set_channelSettings({setting(Speed), setting(2)});
        pane.set_dataSource(fixture->presenter.get());
        // No channel colours: the pane shows no channel, paints nothing, counts nothing.
        QCOMPARE(pane.axisLegendChannelQty(), 0);
        pane.setSize(plot->size());
        QVERIFY(recorded(pane)->drawings.isEmpty());
        pane.set_configuredChannelColors({Qt::red, Qt::green});
        QCOMPARE(pane.axisLegendChannelQty(), 2);
        pane.set_channelSettings({setting(Speed)});
        QCOMPARE(pane.axisLegendChannelQty(), 1);
        // Two signals for the two changes, 0 to 2 and 2 to 1. Setting the channels while there
        // were no colours left the count at 0 and must not have sent one.
        QCOMPARE(count.count(), 2);
        // Painting reads it and writes nothing.
        recorded(pane);
        QCOMPARE(count.count(), 2);
        QCOMPARE(pane.getLegendItemIDAtMousePosition(10, 10), TorvakId::Raw(0));
    }

    void cursorPaneMilestoneFont_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("pixels");
        // Zero and negative sizes fall back to 12 pixels, since a font can't be given a pixel size
        // of 0 or less; a positive size is used as it is.
        QTest::newRow("0") << 0 << 12;
        QTest::newRow("-5") << -5 << 12;
        QTest::newRow("15") << 15 << 15;
    }

    void cursorPaneMilestoneFont()
    {
        QFETCH(int, size);
        QFETCH(int, pixels);
        fixture->setMilestones({lapMilestone(1, 0, 40e6), lapMilestone(2, 40e6, 100e6)});
        // Has to be switched on before the plot's milestone elements are read below.
        // bindCursorPane() doesn't pass them on, so the test does.
        plot->set_showRaceMilestones(true);
        LinePlotCursorPane pane;
        bindCursorPane(pane);
        pane.set_milestoneUIElements(plot->milestoneUIElements());
        pane.set_raceMilestoneNormalTextColor(Qt::white);
        pane.set_legendFontSizePx(size);
        QCOMPARE(pane.milestoneFontPixelSize(), pixels);
        const auto device = recorded(pane);
        int labels = 0;
        for (const RecordedDrawing &text : device->texts()) {
            if (text.text.startsWith(u'L')) {
                QCOMPARE(text.font.pixelSize(), pixels);
                ++labels;
            }
        }
        // Without this check the test would pass if no label were painted, as the loop would then
        // compare nothing.
        QVERIFY(labels > 0);
    }

    void cursorPaneReappliesCursorOnNewFile()
    {
        LinePlotCursorPane pane;
        bindCursorPane(pane);
        // The container re-applies it too; only the pane's call is counted here.
        plot->set_dataSource(nullptr);
        fixture->model->calls.clear();
        LogFileSummary other;
        other.name = QStringLiteral("other.qlo");
        LapSummary lap;
        lap.isReference = true;
        other.laps.append(lap);
        Q_EMIT fixture->model->fileSummariesChanged({other}, {{referenceLap, 0}}, {});
        deliverQueuedCalls();
        // A second round, so that a call queued while the first one was being delivered also
        // arrives before the count.
        deliverQueuedCalls();
        const auto calls = fixture->model->callsTo(QStringLiteral("setNewCursorPosition"));
        QCOMPARE(calls.size(), 1);
        // The second argument has to be NaN, meaning no position, and is tested with isnan()
        // because NaN is unequal even to itself.
        QVERIFY(std::isnan(calls.first().args.at(1).toDouble()));
    }

    // ---- Events ----

    void eventMarkers_data()
    {
        QTest::addColumn<double>("xMin");
        QTest::addColumn<double>("xMax");
        QTest::addColumn<QList<int>>("drawn");
        // Per marker handed over, right to left: its x, its right and left neighbours' x (0
        // for none).
        QTest::addColumn<QList<QList<double>>>("markers");
        const QList<int> all{int(Beacon)};
        // Of the beacons at 10, 20 and 30, just the one at 20 lies within 15 to 25. The other two
        // are outside and don't count as its neighbours either, hence 0 on both sides.
        QTest::newRow("one inside") << 15.0 << 25.0 << all << QList<QList<double>>{{20, 0, 0}};
        QTest::newRow("all, right to left")
            << 5.0 << 100.0 << all << QList<QList<double>>{{30, 0, 20}, {20, 30, 10}, {10, 20, 0}};
        // The limits fall exactly on the outer beacons, which still count as visible.
        QTest::newRow("ends included")
            << 10.0 << 30.0 << all << QList<QList<double>>{{30, 0, 20}, {20, 30, 10}, {10, 20, 0}};
        QTest::newRow("right of the window") << 31.0 << 40.0 << all << QList<QList<double>>{};
        QTest::newRow("left of the window") << 0.0 << 5.0 << all << QList<QList<double>>{};
        QTest::newRow("none drawn") << 5.0 << 100.0 << QList<int>{} << QList<QList<double>>{};
    }

    void eventMarkers()
    {
        QFETCH(double, xMin);
        QFETCH(double, xMax);
        QFETCH(QList<int>, drawn);
        QFETCH(QList<QList<double>>, markers);
        // The pit event is not drawn: never a marker, never a neighbour.
        const QList<EventPoint> events{
            LinePlotTest::event(Beacon, 10), LinePlotTest::event(Pit, 15),
            LinePlotTest::event(Beacon, 20), LinePlotTest::event(Pit, 25),
            LinePlotTest::event(Beacon, 30)};
        // No data source is needed: visibleMarkers() takes the events as an argument and the
        // limits from the drawing information.
        LinePlotEvents layer;
        layer.set_drawnEventIds(drawn);
        layer.set_plotDrawingInformation(window(xMin, xMax));
        const QList<LinePlotEvents::Marker> found = layer.visibleMarkers(events);
        // Compared before the loop, because a mismatch ends the test here and keeps markers.at(i)
        // within range.
        QCOMPARE(found.size(), markers.size());
        // An absent neighbour has NaN as its x. It is mapped to 0, which the data rows use for
        // none; this is unambiguous because no event in the list lies at 0.
        const auto x = [](const EventPoint &e) {
            return std::isnan(e.x) ? 0.0 : e.x;
        };
        for (qsizetype i = 0; i < found.size(); ++i) {
            QCOMPARE(found.at(i).event.x, markers.at(i).at(0));
            QCOMPARE(x(found.at(i).right), markers.at(i).at(1));
            QCOMPARE(x(found.at(i).left), markers.at(i).at(2));
        }
    }

    // The overlay id is an index into the colour list: 1 picks green, while 2 is past the end of
    // the two colours and falls back to white.
    void eventColours()
    {
        LinePlotEvents layer;
        layer.set_overlayColors({Qt::red, Qt::green});
        layer.set_overlayID(1);
        QCOMPARE(layer.markerColour(), QColor(Qt::green));
        layer.set_overlayID(2);
        QCOMPARE(layer.markerColour(), QColor(Qt::white));
    }

    // Follows events from the presenter to the painted label and marker. Pit is switched on as
    // well but has no properties here, so just Beacon's name is checked.
    void eventsPainted()
    {
        fixture->setEvents(referenceLap,
                           {LinePlotTest::event(Beacon, 30e6), LinePlotTest::event(Pit, 60e6)},
                           {{TorvakId(Beacon), properties("Beacon", "")}});
        LinePlotEvents layer;
        layer.setSize(plot->size());
        layer.set_plotDataArea(plot->plotDrawArea());
        layer.set_plotDrawingInformation(plot->plotDrawingInformation());
        layer.set_overlayColors({Qt::cyan});
        layer.set_drawnEventIds({int(Beacon), int(Pit)});
        // Without a presenter there is no window to place markers in.
        QVERIFY(recorded(layer)->drawings.isEmpty());
        layer.set_dataSource(fixture->presenter.get());
        const auto device = recorded(layer);
        QCOMPARE(device->textsEqualTo(QStringLiteral("Beacon")).size(), 1);
        bool cyan = false;
        for (const RecordedDrawing &d : device->drawings)
            cyan = cyan || d.pen.color() == QColor(Qt::cyan);
        QVERIFY(cyan);
    }

    // A layer has content while its section's lap has an event of a kind drawn.
    void eventContentFollowsSections()
    {
        // The argument is the number of overlay laps beside the reference lap, so this undoes the
        // two laps from init(): layer 0 keeps its lap, layers 1 and 2 have none.
        fixture->showLaps(0);
        LinePlotEvents layers[3];
        for (int i = 0; i < 3; ++i) {
            layers[i].set_overlayID(i);
            layers[i].set_drawnEventIds({int(Beacon)});
            layers[i].set_dataSource(fixture->presenter.get());
        }
        QCOMPARE(layerContent(layers), (QList<bool>{false, false, false}));
        const QMap<TorvakId, ChannelProperties> names{{TorvakId(Beacon), properties("Beacon", "")},
                                                      {TorvakId(Pit), properties("Pit", "")}};
        fixture->setEvents(referenceLap, {LinePlotTest::event(Beacon, 30e6)}, names);
        // Layer 1 is empty for two reasons at this point: its lap isn't shown, and the lap's one
        // event is of a kind not drawn. The next steps remove these one at a time, and content
        // appears after the second.
        fixture->setEvents(firstOverlayLap, {LinePlotTest::event(Pit, 40e6)}, names);
        QCOMPARE(layerContent(layers), (QList<bool>{true, false, false}));
        fixture->showLaps(1);
        QCOMPARE(layerContent(layers), (QList<bool>{true, false, false}));
        layers[1].set_drawnEventIds({int(Beacon), int(Pit)});
        QCOMPARE(layerContent(layers), (QList<bool>{true, true, false}));
        fixture->setEvents(referenceLap, {}, names);
        QCOMPARE(layerContent(layers), (QList<bool>{false, true, false}));
        // The overlay lap still has its event, but its section is gone, so layer 1 loses its
        // content again.
        fixture->showLaps(0);
        QCOMPARE(layerContent(layers), (QList<bool>{false, false, false}));
    }

    // The signal's index selects the layer with the same overlay id, and -1 reaches all three. A
    // layer that ignored the index would repaint for events of other laps.
    void eventRepaints()
    {
        QQuickWindow w;
        w.resize(800, 400);
        Counting<LinePlotEvents> *layers[3];
        for (int i = 0; i < 3; ++i) {
            layers[i] = new Counting<LinePlotEvents>(w.contentItem());
            layers[i]->setSize(plot->size());
            layers[i]->set_overlayID(i);
            layers[i]->set_plotDrawingInformation(plot->plotDrawingInformation());
            layers[i]->set_dataSource(fixture->presenter.get());
        }
        render(w, layers, 3);
        Q_EMIT fixture->presenter->eventPointsChanged(2);
        QCOMPARE(render(w, layers, 3), (QList<int>{0, 0, 1}));
        Q_EMIT fixture->presenter->eventPointsChanged(-1);
        QCOMPARE(render(w, layers, 3), (QList<int>{1, 1, 1}));
        // New colours, a new data area and drawing information equal to what the layer already has
        // must not trigger a repaint by themselves. A change of the kinds drawn does, and only in
        // the layer it was made on.
        layers[0]->set_overlayColors({Qt::red});
        layers[1]->set_plotDataArea(QRect(1, 2, 3, 4));
        layers[1]->set_plotDrawingInformation(plot->plotDrawingInformation());
        QCOMPARE(render(w, layers, 3), (QList<int>{0, 0, 0}));
        layers[2]->set_drawnEventIds({int(Beacon)});
        QCOMPARE(render(w, layers, 3), (QList<int>{0, 0, 1}));
    }
};

// Supplies main() and runs the private slots as tests. As the Q_OBJECT class is defined in this
// source file, its moc output has to be included after the class.
QTEST_MAIN(TestLinePlotLayers)
#include "tst_lineplotlayers.moc"
