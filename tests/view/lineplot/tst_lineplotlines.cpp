/*
 * Checks one lines layer at a time by giving it channel settings, colours and lap bars, then
 * looking at what it paints. A fixture supplies the presenter with its laps, and a LinePlot works
 * out the layout, statistics and default colours; bind() hands these to the layer under test,
 * since no QML does it here. Painted output is judged in two ways: as recorded drawings, where
 * order and colour matter, and as images, where the position of pixels matters. Fixture and plot
 * are built afresh before each test row and torn down after it, so a test may change laps and bars
 * without affecting the next one.
 */
#include "lineplot/lineplot.h"
#include "lineplot/lineplotlines.h"
#include "lineplottestsupport.h"
#include "support/recordingpaintdevice.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace LinePlotTest;

namespace {

// A lines layer that counts its paints, so that a test sees which updates repaint it.
class CountingLines : public LinePlotLines
{
public:
    using LinePlotLines::LinePlotLines;
    void paint(QPainter *painter) override
    {
        // Counted before drawing, so a paint that finds nothing to draw counts too.
        ++paints;
        LinePlotLines::paint(painter);
    }
    // Whoever reads this resets it: render() in repaintFilter() sets it back to 0 after each
    // frame, so a count covers one frame only.
    int paints = 0;
};

} // namespace

// The lines layer of one section: what it draws, in which colours and order, and which
// presenter updates repaint it.
class TestLinePlotLines : public QObject
{
    Q_OBJECT

    enum Channel : TorvakId::Raw { A = 11, B = 12, C = 13, Held = 14 };

    // Declared before the plot, which holds a pointer to the fixture's presenter: members go in
    // reverse order, so the plot would be destroyed first even without cleanup().
    std::unique_ptr<PresenterFixture> fixture;
    std::unique_ptr<LinePlot> plot;

    // A rising line across the window for each channel, offset so that none overlaps.
    static Bars rising(double offset)
    {
        // With the offsets 0, 12 and 24 used in init(), the lines cover 0 to 10, 12 to 22 and 24
        // to 34. They stay apart, and all fit the -10 to 40 range that coloured() sets.
        return plottest::barPerPoint({{0, offset}, {50e6, offset + 5}, {100e6, offset + 10}});
    }

    // The layer bound as the view binds it to the container.
    void bind(LinePlotLines &lines, int overlayID, const PlotChannelSettingsList &settings)
    {
        // The plot gets the settings first, because the colours, statistics and drawing
        // information read from it below have to belong to the same channels as the layer's.
        plot->set_channelSettings(settings);
        lines.setSize(plot->size());
        lines.set_overlayID(overlayID);
        lines.set_channelSettings(settings);
        lines.set_defaultChannelColors(plot->defaultChannelColors());
        lines.set_channelStatistics(plot->channelStatistics());
        lines.set_plotDrawingInformation(plot->plotDrawingInformation());
        lines.set_dataSource(fixture->presenter.get());
    }

    static PlotChannelSettings coloured(TorvakId::Raw id, const char *colour, bool hidden = false,
                                        bool highlighted = false)
    {
        PlotChannelSettings s = setting(id, hidden, highlighted);
        s.colorOverride = true;
        s.plotColor = QString::fromLatin1(colour);
        // One common range, so that the lines sit where the test puts them.
        s.minMaxOverride = true;
        // The range spans 50 units. The py() helpers in steps() and pixels() undo this scaling
        // with (y + 10) / 50, so changing a limit here means changing them as well.
        s.minOverride = -10;
        s.maxOverride = 40;
        return s;
    }

    // The channels in the order their drawings were made, named by their colours.
    static QString drawingOrder(const RecordingPaintDevice &device, const QMap<QRgb, QChar> &names)
    {
        // A run of drawings in one colour adds a single letter, however many pieces the line is
        // made of. A letter comes back only if another channel was drawn in between, which is how
        // "ABA" shows a channel painted in two passes.
        QString order;
        for (const RecordedDrawing &d : device.drawings) {
            // A filled rectangle carries its colour in the brush, other drawings in the pen.
            const QColor colour = d.kind == RecordedDrawing::Rect ? d.brush.color() : d.pen.color();
            // rgb() reports full opacity whatever the colour's alpha, so a translucent line still
            // matches its name. Colours not in the map give a null QChar and are skipped without
            // ending a run.
            const QChar name = names.value(colour.rgb(), QChar());
            if (name.isNull())
                continue;
            if (order.isEmpty() || order.back() != name)
                order.append(name);
        }
        return order;
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerPlotDrawingTypes();
        // Qt requires the graphics API to be chosen before the first QQuickWindow exists, and
        // repaintFilter() creates one.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    void init()
    {
        fixture = std::make_unique<PresenterFixture>();
        // The number counts overlay laps and leaves out the reference lap:
        // contentFollowsSections() passes 0 and still finds content in the reference layer.
        fixture->showLaps(2);
        // C is left out on purpose, as steps() needs a channel the catalogue does not hold. The
        // last argument, false, marks Held as not interpolated.
        fixture->setChannelProperties({{TorvakId(Held), properties("Gear", "", QColor(), false)},
                                       {TorvakId(A), properties("A", "")},
                                       {TorvakId(B), properties("B", "")}});
        // Held runs along the same line as A, so the two rows of steps() that use them differ only
        // in how the channel is drawn.
        const ChannelIDToBars bars{{TorvakId(A), rising(0)},
                                   {TorvakId(B), rising(12)},
                                   {TorvakId(C), rising(24)},
                                   {TorvakId(Held), rising(0)}};
        ChannelIDToLapIDBars previews;
        for (auto it = bars.cbegin(); it != bars.cend(); ++it)
            previews.insert(it.key(), {{referenceLap, it.value()}});
        fixture->setPreviews(previews);
        fixture->setLapBars(referenceLap, bars);
        fixture->setLapBars(firstOverlayLap, bars);
        fixture->setLapBars(secondOverlayLap, bars);
        plot = std::make_unique<LinePlot>();
        plot->setSize(QSizeF(800, 400));
        plot->set_responsiveShowXAxis(true);
        plot->set_responsiveShowYAxis(true);
        plot->set_defaultChannelColors({Qt::red, Qt::green, Qt::blue});
        plot->set_dataSource(fixture->presenter.get());
    }

    void cleanup()
    {
        // The plot goes first because its data source is the presenter that the fixture owns.
        plot.reset();
        fixture.reset();
    }

    void drawingOrder_data()
    {
        QTest::addColumn<PlotChannelSettingsList>("settings");
        QTest::addColumn<QString>("order");
        // The expected string reads from the bottom up: the letter drawn last lies on top. Here
        // the hidden channel comes first, then the plain one, then the highlighted one.
        QTest::newRow("hidden, plain, highlighted")
            << PlotChannelSettingsList{coloured(A, "#ff0000", true), coloured(B, "#00ff00"),
                                       coloured(C, "#0000ff", false, true)}
            << QStringLiteral("ABC");
        QTest::newRow("highlighted first still on top")
            << PlotChannelSettingsList{coloured(A, "#ff0000", false, true), coloured(B, "#00ff00"),
                                       coloured(C, "#0000ff", true)}
            << QStringLiteral("CBA");
        // Among channels of equal rank the list is painted from its end, so A, first in the
        // settings, is drawn last.
        QTest::newRow("two plain: the first on top")
            << PlotChannelSettingsList{coloured(A, "#ff0000"), coloured(B, "#00ff00")}
            << QStringLiteral("BA");
        // A is painted once with the hidden channels below B and again with the highlighted ones
        // above it.
        QTest::newRow("hidden and highlighted: twice")
            << PlotChannelSettingsList{coloured(A, "#ff0000", true, true), coloured(B, "#00ff00")}
            << QStringLiteral("ABA");
    }

    void drawingOrder()
    {
        QFETCH(PlotChannelSettingsList, settings);
        QFETCH(QString, order);
        LinePlotLines lines;
        bind(lines, 0, settings);
        RecordingPaintDevice device(QSize(800, 400));
        QPainter painter(&device);
        lines.paint(&painter);
        painter.end();
        const QMap<QRgb, QChar> names{
            {qRgb(255, 0, 0), u'A'}, {qRgb(0, 255, 0), u'B'}, {qRgb(0, 0, 255), u'C'}};
        QCOMPARE(drawingOrder(device, names), order);
    }

    void colours_data()
    {
        QTest::addColumn<int>("overlayID");
        QTest::addColumn<QList<QColor>>("overlayColors");
        QTest::addColumn<QList<QColor>>("expected");
        // The overlay ID is the index into this list: 1 gives magenta and 2 gives cyan. White at
        // index 0 must not show up, as the reference layer ignores the list.
        const QList<QColor> three{Qt::white, Qt::magenta, Qt::cyan};
        QTest::newRow("reference keeps channel colours")
            << 0 << three << QList<QColor>{Qt::red, Qt::green};
        QTest::newRow("overlay 1 in its colour")
            << 1 << three << QList<QColor>{Qt::magenta, Qt::magenta};
        QTest::newRow("overlay 2 in its colour") << 2 << three << QList<QColor>{Qt::cyan, Qt::cyan};
        // A list of one entry has no index 1, so the layer falls back to the channel colours.
        QTest::newRow("overlay 1 without its colour")
            << 1 << QList<QColor>{Qt::white} << QList<QColor>{Qt::red, Qt::green};
    }

    void colours()
    {
        QFETCH(int, overlayID);
        QFETCH(QList<QColor>, overlayColors);
        QFETCH(QList<QColor>, expected);
        LinePlotLines lines;
        lines.set_overlayColors(overlayColors);
        bind(lines, overlayID, {setting(A), setting(B)});
        // Neither setting names a colour, so the channel's position picks the plot's default: red
        // for 0, green for 1.
        QCOMPARE(lines.layerColour(0, TorvakId(A)), expected.at(0));
        QCOMPARE(lines.layerColour(1, TorvakId(B)), expected.at(1));

        // And in what is painted: each channel's line shows in its layer colour.
        RecordingPaintDevice device(QSize(800, 400));
        QPainter painter(&device);
        lines.paint(&painter);
        painter.end();
        // A set shows only that a colour occurs somewhere. When both channels are expected in
        // magenta, one magenta line would satisfy it, so the layerColour() checks above are what
        // cover each channel.
        QSet<QRgb> painted;
        for (const RecordedDrawing &d : device.drawings)
            painted.insert(
                (d.kind == RecordedDrawing::Rect ? d.brush.color() : d.pen.color()).rgb());
        for (const QColor &colour : expected)
            QVERIFY(painted.contains(colour.rgb()));
    }

    // Held values are drawn as steps, interpolated ones as straight segments; a channel the
    // catalogue does not hold counts as interpolated.
    void steps_data()
    {
        QTest::addColumn<TorvakId::Raw>("channel");
        QTest::addColumn<double>("offset");
        QTest::addColumn<bool>("stepped");
        QTest::newRow("held") << TorvakId::Raw(Held) << 0.0 << true;
        QTest::newRow("interpolated") << TorvakId::Raw(A) << 0.0 << false;
        QTest::newRow("not in the catalogue") << TorvakId::Raw(C) << 24.0 << false;
    }

    void steps()
    {
        QFETCH(TorvakId::Raw, channel);
        QFETCH(double, offset);
        QFETCH(bool, stepped);
        LinePlotLines lines;
        bind(lines, 0, {coloured(channel, "#ff0000")});
        const QImage image = paintedImage(lines);
        const LinePlotDrawing::PlotDrawingInformation info = lines.plotDrawingInformation();
        const auto px = [&](double x) {
            return LinePlotDrawing::xToPixel(x, info);
        };
        const auto py = [&](double y) {
            return info.plotArea.top() + info.plotArea.height() -
                   (y + 10) * info.plotArea.height() / 50.0;
        };
        // Three quarters of the way to the second point: a step is still at the first value,
        // a straight segment is three quarters of the way up.
        const int x = int(px(37.5e6));
        // The two candidate rows lie 3.75 of 50 units apart, 7.5% of the plot's height, so the
        // one-row tolerance below cannot confuse them.
        const int held = int(std::lround(py(offset)));
        const int straight = int(std::lround(py(offset + 3.75)));
        const auto redNear = [&](int y) {
            for (int dy = -1; dy <= 1; ++dy) {
                // The neighbouring rows allow for rounding and the thresholds for smoothed edges.
                // The clamp keeps the row inside the image, where pixel() is valid.
                const QRgb p = image.pixel(x, std::clamp(y + dy, 0, image.height() - 1));
                if (qRed(p) > 200 && qGreen(p) < 60 && qAlpha(p) > 200)
                    return true;
            }
            return false;
        };
        QCOMPARE(redNear(held), stepped);
        // Both rows are checked, so a layer that draws nothing, or draws both shapes, fails as
        // well.
        QCOMPARE(redNear(straight), !stepped);
    }

    // The reference and the first overlay lap, each layer painted over the other into one
    // image: each lap's line in its colour where the layout puts it, background between.
    void pixels()
    {
        // On the range from -10 to 40 the value 10 lies 40% of the way up and 30 lies 80% up. The
        // value 20, at 60%, falls in the gap where nothing may be painted.
        const Bars low = plottest::barPerPoint({{0, 10}, {100e6, 10}});
        const Bars high = plottest::barPerPoint({{0, 30}, {100e6, 30}});
        fixture->setLapBars(referenceLap, {{TorvakId(A), low}});
        fixture->setLapBars(firstOverlayLap, {{TorvakId(A), high}});
        LinePlotLines reference, overlay;
        overlay.set_overlayColors({Qt::white, Qt::magenta, Qt::cyan});
        bind(reference, 0, {coloured(A, "#ff0000")});
        // The settings ask for red here too, yet magenta is expected below: in an overlay layer
        // the overlay colour wins over the channel's own override.
        bind(overlay, 1, {coloured(A, "#ff0000")});
        QImage image(800, 400, QImage::Format_ARGB32_Premultiplied);
        // Starting from transparent makes an alpha of 0 proof that neither layer painted there,
        // not even a background.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        reference.paint(&painter);
        overlay.paint(&painter);
        painter.end();
        const LinePlotDrawing::PlotDrawingInformation info = reference.plotDrawingInformation();
        const QRect area = info.plotArea;
        const auto py = [&](double y) {
            return int(std::lround(area.top() + area.height() - (y + 10) * area.height() / 50.0));
        };
        for (const int x : {area.left() + 10, area.center().x(), area.right() - 10}) {
            const auto near = [&](int y, QRgb colour) {
                for (int dy = -1; dy <= 1; ++dy) {
                    // Colour and opacity are tested separately, so a half-covered edge pixel of
                    // the right hue does not pass.
                    if ((image.pixel(x, y + dy) & 0xffffff) == (colour & 0xffffff) &&
                        qAlpha(image.pixel(x, y + dy)) == 255)
                        return true;
                }
                return false;
            };
            QVERIFY(near(py(10), qRgb(255, 0, 0)));
            QVERIFY(near(py(30), QColor(Qt::magenta).rgb()));
            QCOMPARE(qAlpha(image.pixel(x, py(20))), 0);
            QCOMPARE(qAlpha(image.pixel(x, area.top() + 2)), 0);
        }
    }

    void emptyLayer_data()
    {
        QTest::addColumn<bool>("withSettings");
        QTest::addColumn<bool>("withBars");
        QTest::newRow("no settings") << false << true;
        QTest::newRow("no lap bars") << true << false;
    }

    // Nothing to draw: the layer takes the whole item less the margin, worked out on the GUI
    // thread when the inputs change, never in paint.
    void emptyLayer()
    {
        QFETCH(bool, withSettings);
        QFETCH(bool, withBars);
        if (!withBars) {
            // Every lap is emptied, while the channel stays in the settings.
            fixture->setLapBars(referenceLap, {});
            fixture->setLapBars(firstOverlayLap, {});
            fixture->setLapBars(secondOverlayLap, {});
        }
        LinePlotLines lines;
        lines.setSize(QSizeF(640, 300));
        QCOMPARE(lines.plotDrawArea(), QRect(5, 5, 640, 300));
        QSignalSpy area(&lines, &LinePlotLines::plotDrawAreaChanged);
        lines.set_channelSettings(withSettings ? PlotChannelSettingsList{setting(A)}
                                               : PlotChannelSettingsList{});
        lines.set_dataSource(fixture->presenter.get());
        lines.setWidth(700);
        QCOMPARE(lines.plotDrawArea(), QRect(5, 5, 700, 300));
        // Taken after the last input change, so that any notification sent during the paint shows
        // up as a higher count.
        const int notified = int(area.count());
        const QImage image = paintedImage(lines);
        QCOMPARE(area.count(), notified);
        QCOMPARE(image, [&] {
            // Size and format are copied from the painted image because QImage's comparison takes
            // them into account as well as the pixels.
            QImage blank(image.size(), image.format());
            blank.fill(Qt::transparent);
            return blank;
        }());
    }

    // A layer has content while a plotted channel has bars in its section's lap: a lap coming
    // into a section with the bars it has, a lap's bars going, the settings emptied.
    void contentFollowsSections()
    {
        fixture->showLaps(0);
        LinePlotLines layers[3];
        for (int i = 0; i < 3; ++i)
            bind(layers[i], i, {setting(A), setting(B)});
        QCOMPARE(layerContent(layers), (QList<bool>{true, false, false}));
        // The lap's bars were set in init(), so the layer has to pick them up from the lap
        // entering its section, without any change to the bars.
        fixture->showLaps(1);
        QCOMPARE(layerContent(layers), (QList<bool>{true, true, false}));
        // The lap still has bars, but only for C, which is not plotted, so the layer counts as
        // empty. With B below, one plotted channel is enough.
        fixture->setLapBars(referenceLap, {{TorvakId(C), rising(0)}});
        QCOMPARE(layerContent(layers), (QList<bool>{false, true, false}));
        fixture->setLapBars(referenceLap, {{TorvakId(B), rising(0)}});
        QCOMPARE(layerContent(layers), (QList<bool>{true, true, false}));
        for (LinePlotLines &layer : layers)
            layer.set_channelSettings({});
        QCOMPARE(layerContent(layers), (QList<bool>{false, false, false}));
    }

    void withoutPresenterDrawsNothing()
    {
        LinePlotLines lines;
        bind(lines, 0, {setting(A)});
        QObject other;
        // The layer was bound to a working presenter first, so this also shows that it lets go of
        // the old source when the new one is not a presenter.
        lines.set_dataSource(&other);
        RecordingPaintDevice device(QSize(800, 400));
        QPainter painter(&device);
        lines.paint(&painter);
        painter.end();
        QVERIFY(device.drawings.isEmpty());
    }

    // Only the layer of the section whose bars changed repaints (-1: every layer); settings,
    // palette and layout changes repaint, the overlay palette alone does not, and a layout that
    // did not move is no change.
    void repaintFilter()
    {
        QQuickWindow window;
        window.resize(800, 400);
        CountingLines *layers[3];
        for (int i = 0; i < 3; ++i) {
            layers[i] = new CountingLines(window.contentItem());
            bind(*layers[i], i, {setting(A)});
        }
        // Grabbing the window renders a frame, in which only layers marked for update paint.
        // Resetting the counters makes each result cover just the changes since the previous call.
        const auto render = [&] {
            window.grabWindow();
            QList<int> counts;
            for (CountingLines *layer : layers) {
                counts.append(layer->paints);
                layer->paints = 0;
            }
            return counts;
        };
        // The first frame paints the new layers and its counts are dropped. The second, with
        // nothing changed, must paint none, otherwise the later counts would mean nothing.
        render();
        QCOMPARE(render(), (QList<int>{0, 0, 0}));

        // The bars themselves stay as they are; only the section number in the signal decides
        // which layer repaints.
        Q_EMIT fixture->presenter->normalFidelityBarsChanged(1);
        QCOMPARE(render(), (QList<int>{0, 1, 0}));
        Q_EMIT fixture->presenter->normalFidelityBarsChanged(-1);
        QCOMPARE(render(), (QList<int>{1, 1, 1}));

        layers[2]->set_overlayColors({Qt::white, Qt::white, Qt::white});
        // Setting the same statistics again must not count as a change either.
        layers[0]->set_channelStatistics(layers[0]->channelStatistics());
        QCOMPARE(render(), (QList<int>{0, 0, 0}));

        // The container's layout again, unchanged: NaN fields and all, it is the same.
        Q_EMIT fixture->presenter->visibleAreaChanged(0, 100e6, 100e6);
        for (CountingLines *layer : layers)
            layer->set_plotDrawingInformation(plot->plotDrawingInformation());
        QCOMPARE(render(), (QList<int>{0, 0, 0}));

        // The visible window really moves this time, so the plot's layout differs from the one the
        // layers hold. It is passed on by hand, as the view's binding would do.
        fixture->showWindow(20e6, 70e6);
        for (CountingLines *layer : layers)
            layer->set_plotDrawingInformation(plot->plotDrawingInformation());
        QCOMPARE(render(), (QList<int>{1, 1, 1}));

        // Each change goes to a single layer, and layer 0, left alone, must stay at 0.
        layers[1]->set_channelSettings({setting(A), setting(B)});
        layers[2]->set_defaultChannelColors({Qt::yellow});
        QCOMPARE(render(), (QList<int>{0, 1, 1}));
    }
};

// Supplies main() with the application object that the window needs. The moc output is included
// after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestLinePlotLines)
#include "tst_lineplotlines.moc"
