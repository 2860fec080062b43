/*
 * Checks the functions that draw channel lines, cursors, event markers and legends. The drawing
 * tests paint small hand-made data either on a RecordingPaintDevice, whose recorded lines,
 * rectangles and texts are compared with positions worked out by hand, or into a QImage whose
 * pixels are read back. LineDrawing holds the arguments of a channel line with defaults, so a test
 * sets what it is about, and coveredPixels() turns a recording into a set of pixels, so a test
 * need not care whether a stretch was drawn as lines or as rectangles. Text positions are computed
 * from font metrics, which is why the font is checked before the tests run.
 */
#include "logs/logsdatapresenter.h"
#include "plot/channeldrawing.h"
#include "plot/plotlayout.h"
#include "plottestsupport.h"
#include "support/recordingpaintdevice.h"

#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTest>

#include <cfloat>
#include <cmath>

using namespace LinePlotDrawing;
using plottest::barPerPoint;
using plottest::barsOf;

namespace {

// Stands for a missing number, used as a sample, a range end, a cursor position and an event
// position. NaN compares unequal even to itself, so results are checked with std::isfinite or by
// what is drawn, not by equality with this value.
const double nanValue = qQNaN();
const QColor channelColour(60, 180, 75);
const QColor background(0x1e, 0x1e, 0x1e);

// A data area of 100 x 100 pixels at (10, 10) showing x 0..1.
PlotDrawingInformation smallArea()
{
    // With these numbers x lands on pixel 10 + 100x, so 0.2 is at 30 and 0.8 at 90. The bottom
    // edge is 10 + 100 = 110, though the last pixel row is 109. On the default statistics 0..4 a y
    // unit is 25 pixels: y = 1 is at 110 - 25 = 85. The 0..100 set here as yMin and yMax is the
    // common range that reference axis scaling uses.
    PlotDrawingInformation info;
    info.plotArea = QRect(10, 10, 100, 100);
    info.xMin = 0;
    info.xMax = 1;
    info.xPixelsPerUnit = 100;
    info.yMin = 0;
    info.yMax = 100;
    info.xAxis.unitDivisor = 1;
    return info;
}

// The pixels a recording covers: whole-pixel rectangles, and lines sampled along their length
// (their pen width left aside).
QSet<QPoint> coveredPixels(const RecordingPaintDevice &device)
{
    QSet<QPoint> pixels;
    for (const RecordedDrawing &d : device.drawings) {
        // Rectangles without a fill are left out, since they would not colour the pixels inside
        // them. QRect's right() and bottom() are the last pixels inside, so the loops below
        // include both.
        if (d.kind == RecordedDrawing::Rect && d.brush.style() != Qt::NoBrush) {
            const QRect r = d.rect.toRect();
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    pixels.insert(QPoint(x, y));
        }
    }
    for (const RecordingPaintDevice::Segment &s : device.segments()) {
        // About four samples to a pixel, so that no pixel the line crosses for more than a sliver
        // is missed. The added one keeps the step count above zero: a line of length 0 gets one
        // step, both samples fall on its single point, and the division below stays valid.
        const int steps = int(std::ceil(s.line.length() * 4)) + 1;
        for (int i = 0; i <= steps; ++i) {
            const QPointF p = s.line.pointAt(double(i) / steps);
            // Floor and not a plain cast, which would round towards zero and put a point at -0.5
            // into pixel 0 instead of -1.
            pixels.insert(QPoint(int(std::floor(p.x())), int(std::floor(p.y()))));
        }
    }
    return pixels;
}

// Looks at both the line and the rectangle of a recorded drawing whatever its kind, so a test can
// call it on a mixed recording. A single NaN or infinity in either gives false; an empty recording
// gives true, so tests that expect something drawn check that separately.
bool allFiniteGeometry(const RecordingPaintDevice &device)
{
    for (const RecordedDrawing &d : device.drawings) {
        for (double v : {d.line.x1(), d.line.y1(), d.line.x2(), d.line.y2(), d.rect.x(), d.rect.y(),
                         d.rect.width(), d.rect.height()}) {
            if (!std::isfinite(v))
                return false;
        }
    }
    return true;
}

// The arguments of one drawChannelLine() call, with defaults that draw a straight, visible line on
// 0..4 in smallArea(). The row and column numbers in the tests assume these defaults unless a test
// sets the field itself. The object is not changed by drawing, so one can be drawn several times
// with a field altered in between.
struct LineDrawing
{
    Bars bars;
    ChannelStatistics statistics{0, 4};
    PlotChannelSettings settings;
    PlotDrawingInformation info = smallArea();
    bool stepped = false;

    void drawOn(RecordingPaintDevice &device) const
    {
        // The painter lives as long as this call, so painting on the device has ended when
        // drawOn() returns and the same device can be drawn on again, as noRangeDrawsNothing()
        // does.
        QPainter painter(&device);
        // Tests that need the line without antialiasing call drawChannelLine() with a painter of
        // their own instead of going through here.
        painter.setRenderHint(QPainter::Antialiasing);
        drawChannelLine(&painter, bars, statistics, settings, info, channelColour, stepped);
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table of
// rows for the test of the same name. QVERIFY and QCOMPARE leave the function they stand in on
// failure, so the checks after a failed one in the same row do not run.
class TestChannelDrawing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this slot first, and when it fails the other tests are not run. That gives one
    // clear message in place of many wrong text positions.
    void initTestCase()
    {
        QVERIFY2(plottest::plotFontInstalled(), "the B612 font is missing: run scripts/setup");
    }

    // (0.2, 1) to (0.8, 2) on 0..4 over 100 x 100 pixels: from pixel (30, 85) to (90, 60).
    void steppedAndStraight()
    {
        LineDrawing line;
        line.bars = barPerPoint({{0.2, 1}, {0.8, 2}});

        // Stepped means holding the first value, row 85, until the next point's column 90, then
        // going straight up to row 60.
        line.stepped = true;
        RecordingPaintDevice stepped;
        line.drawOn(stepped);
        const QSet<QPoint> steps = coveredPixels(stepped);
        // The end columns 30 and 90 are left out, so the check does not hang on how the ends of
        // the run are rounded.
        for (int x = 31; x <= 89; ++x)
            QVERIFY2(steps.contains(QPoint(x, 85)), qPrintable(QString::number(x)));
        for (int y = 60; y <= 85; ++y)
            QVERIFY2(steps.contains(QPoint(90, y)), qPrintable(QString::number(y)));
        // Halfway between the points the straight line is at x = 60, y = (85 + 60) / 2 = 72.5,
        // which is pixel row 72. The stepped line must miss that pixel, and the straight one below
        // must hit it.
        QVERIFY(!steps.contains(QPoint(60, 72))); // the diagonal is not drawn
        QVERIFY(!steps.contains(QPoint(30, 70)));

        line.stepped = false;
        RecordingPaintDevice straight;
        line.drawOn(straight);
        const QSet<QPoint> diagonal = coveredPixels(straight);
        QVERIFY(diagonal.contains(QPoint(60, 72)));
        // These two pixels lie on the stepped path, one on its level part and one on its upright
        // part.
        QVERIFY(!diagonal.contains(QPoint(60, 85)));
        QVERIFY(!diagonal.contains(QPoint(90, 75)));

        for (const RecordedDrawing &d : straight.drawings) {
            // Filled rectangles take their colour from the brush and lines from the pen, so the
            // check has to pick by kind.
            const QColor c = d.kind == RecordedDrawing::Rect ? d.brush.color() : d.pen.color();
            QCOMPARE(c, channelColour);
            // Clipped to the data area, one pixel higher.
            QVERIFY(d.clipEnabled);
            // The top moves from 10 to 9 and the height grows to 101, so the bottom edge stays at
            // 9 + 101 = 110. The sides are those of the plot area.
            QCOMPARE(d.clipRect, QRectF(10, 9, 100, 101));
        }
    }

    // Which y range a channel is drawn with: a flat line at y = 2 lands on the row that range
    // puts it on.
    void scaling_data()
    {
        QTest::addColumn<int>("scalingMode");
        QTest::addColumn<bool>("override");
        QTest::addColumn<double>("minOverride");
        QTest::addColumn<double>("maxOverride");
        QTest::addColumn<int>("row");

        // Held as int because the table column is one; scaling() casts it back to the enum.
        const int fit = PlotChannelSettings::ScaleToFit;
        const int reference = PlotChannelSettings::ScaleToReferenceAxis;
        // Statistics 0..4, the common range 0..100, the override 0..8; bottom edge 110.
        QTest::newRow("fit") << fit << false << 0.0 << 8.0 << 60;
        // The rows follow from 110 - 2 * 100 / range. Fit: 100 / 4 = 25 pixels a unit gives 60.
        // Reference axis: 1 pixel a unit gives 108. Override 0..8: 12.5 pixels a unit gives 85.
        QTest::newRow("reference axis") << reference << false << 0.0 << 8.0 << 108;
        QTest::newRow("override, fit") << fit << true << 0.0 << 8.0 << 85;
        QTest::newRow("override beats the reference axis") << reference << true << 0.0 << 8.0 << 85;
        // A fixed range with its ends swapped or equal is no range: the axis and the channel's
        // statistics already ignore it, and the line has to sit where they say, not upside down
        // or off the area. (0, 0) is what ticking "Fixed range" on a new channel stores.
        QTest::newRow("swapped override, fit") << fit << true << 8.0 << 0.0 << 60;
        // An ignored override falls back to the range the scaling mode would have used by itself:
        // the common range here, hence 108, and the statistics in the fit rows, hence 60.
        QTest::newRow("swapped override, reference axis") << reference << true << 8.0 << 0.0 << 108;
        QTest::newRow("equal ends, fit") << fit << true << 4.0 << 4.0 << 60;
        QTest::newRow("new channel's (0, 0), fit") << fit << true << 0.0 << 0.0 << 60;
    }

    void scaling()
    {
        QFETCH(int, scalingMode);
        QFETCH(bool, override);
        QFETCH(double, minOverride);
        QFETCH(double, maxOverride);
        QFETCH(int, row);

        LineDrawing line;
        line.bars = barPerPoint({{0.2, 2}, {0.8, 2}});
        line.settings.scalingMode = PlotChannelSettings::ScalingMode(scalingMode);
        line.settings.minMaxOverride = override;
        line.settings.minOverride = minOverride;
        line.settings.maxOverride = maxOverride;
        RecordingPaintDevice device;
        line.drawOn(device);
        const QSet<QPoint> pixels = coveredPixels(device);
        // Needed besides the loop below, which an empty set of pixels would pass. The loop then
        // makes sure that nothing lies elsewhere; its tolerance of one row leaves room for
        // rectangles, which coveredPixels() counts with their full height.
        QVERIFY(pixels.contains(QPoint(60, row)));
        for (const QPoint &p : pixels)
            QVERIFY2(std::abs(p.y() - row) <= 1, qPrintable(QString::number(p.y())));
    }

    // Highlighted: a 4-pixel halo in the lighter colour under a 2-pixel line; hidden: both
    // faint.
    void highlightedAndHidden()
    {
        LineDrawing line;
        // The points at 0.5 and 0.51 are one pixel apart, at 60 and 61, while the outer ones are
        // about 30 pixels away, so the line has both close and distant neighbours.
        line.bars = barPerPoint({{0.2, 1}, {0.5, 3}, {0.51, 1}, {0.8, 2}});
        line.settings.highlighted = true;
        line.settings.hidden = true;
        RecordingPaintDevice device;
        line.drawOn(device);
        QVERIFY(!device.drawings.isEmpty());

        QColor faint = channelColour;
        faint.setAlphaF(0.2);
        // lighter() keeps the alpha, so the halo of a hidden channel is expected to be as faint as
        // its line, and the alpha check in the loop holds for both.
        const QColor halo = faint.lighter(150);
        bool lineStarted = false;
        int haloDrawings = 0, lineDrawings = 0;
        for (const RecordedDrawing &d : device.drawings) {
            const bool rect = d.kind == RecordedDrawing::Rect;
            const QColor c = rect ? d.brush.color() : d.pen.color();
            // For a rectangle the line's thickness is its horizontal extent; for a line it is the
            // pen's width.
            const double width = rect ? d.rect.width() : d.pen.widthF();
            QCOMPARE(c.alpha(), faint.alpha());
            if (c == halo) {
                // Order matters here: a wider halo painted after the line would cover it. Once a
                // drawing in the line's colour has been seen, a further halo drawing fails the
                // test.
                QVERIFY2(!lineStarted, "the halo is drawn first");
                QCOMPARE(width, 4.0);
                ++haloDrawings;
            } else {
                QCOMPARE(c, faint);
                QCOMPARE(width, 2.0);
                lineStarted = true;
                ++lineDrawings;
            }
        }
        QVERIFY(haloDrawings > 0);
        // Equal counts mean that the halo is built from as many pieces as the line, with none of
        // the stretches left without one.
        QCOMPARE(lineDrawings, haloDrawings);
    }

    // Ranges with nothing to scale by draw nothing, in particular not a line along the bottom
    // edge for a channel without data.
    void noRangeDrawsNothing_data()
    {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        // The pair that barsValueRange() gives for bars without numbers, as valueRange_data()
        // shows: the smallest starts at DBL_MAX, the largest at -DBL_MAX, and no sample has moved
        // them.
        QTest::newRow("no data (inverted start range)") << DBL_MAX << -DBL_MAX;
        QTest::newRow("NaN ends") << nanValue << nanValue;
        // One NaN end is enough to make the range unusable, even when the other is a plain number.
        QTest::newRow("NaN min") << nanValue << 4.0;
        QTest::newRow("infinite ends") << -qInf() << qInf();
    }

    void noRangeDrawsNothing()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        LineDrawing line;
        line.bars = barPerPoint({{0.2, 1}, {0.5, 3}, {0.8, 2}});
        // The bars hold good points, so an empty recording can only come from the range.
        line.statistics = {min, max};
        RecordingPaintDevice device;
        line.drawOn(device);
        QVERIFY(device.drawings.isEmpty());

        // The reverse case: a good range but no bars. The device can be used again because the
        // check above has shown that it is still empty.
        line.bars.clear();
        line.statistics = {0, 4};
        line.drawOn(device);
        QVERIFY(device.drawings.isEmpty());
    }

    // A channel of one value is drawn where its axis (0..10 for 5) shows it.
    void constantChannel()
    {
        LineDrawing line;
        line.bars = barPerPoint({{0.2, 5}, {0.8, 5}});
        // Both ends equal leave a range of width 0, which cannot be divided by. On 0..10 a unit is
        // 10 pixels, so 5 belongs on row 110 - 50 = 60. Column 50 lies between the two points, at
        // 30 and 90.
        line.statistics = {5, 5};
        RecordingPaintDevice device;
        line.drawOn(device);
        const QSet<QPoint> pixels = coveredPixels(device);
        QVERIFY(pixels.contains(QPoint(50, 60)));
    }

    // A NaN is a hole: the line stops before it and starts again after it.
    void nanIsAHole()
    {
        LineDrawing line;
        QList<std::pair<double, double>> points;
        // The points fall on columns 20, 30 and so on up to 100, and the NaN at 0.5 on column 60.
        // Its neighbours are at 50 and 70, so the columns 51 to 69 between them must stay empty on
        // row 60, where y = 2 lies.
        for (int i = 1; i <= 9; ++i)
            points.append({i / 10.0, i == 5 ? nanValue : 2.0});
        line.bars = barPerPoint(points);
        RecordingPaintDevice device;
        line.drawOn(device);
        const QSet<QPoint> pixels = coveredPixels(device);
        for (int x = 51; x <= 69; ++x)
            QVERIFY2(!pixels.contains(QPoint(x, 60)), qPrintable(QString::number(x)));
        QVERIFY(pixels.contains(QPoint(40, 60)));
        QVERIFY(pixels.contains(QPoint(80, 60)));
        QVERIFY(allFiniteGeometry(device));
    }

    // A lap whose first bar is empty is drawn, with the range of its bars: the walk over the
    // bars does not end at an empty first bar.
    void firstBarEmpty()
    {
        LineDrawing line;
        line.bars = barsOf({{}, {}, {{0.2, 1}, {0.5, 3}}, {}, {{0.8, 2}}});
        // barsValueRange() returns the largest value first, while ChannelStatistics takes the
        // minimum first. Keep the swap when handing one to the other, as below.
        const auto [largest, smallest] = barsValueRange(line.bars);
        QCOMPARE(largest, 3.0);
        QCOMPARE(smallest, 1.0);
        line.statistics = {smallest, largest};
        RecordingPaintDevice device;
        line.drawOn(device);
        const QSet<QPoint> pixels = coveredPixels(device);
        // On the range 1..3 a unit is 50 pixels. The value 1 maps to the bottom edge at 110, which
        // has to show on the last row inside, 109; 3 is on row 10 and 2 on row 60.
        QVERIFY(pixels.contains(QPoint(30, 109)));
        QVERIFY(pixels.contains(QPoint(60, 10)));
        QVERIFY(pixels.contains(QPoint(90, 60)));
    }

    // Points far outside the window are joined into it without coordinates the rasteriser
    // cannot take.
    void farPoints()
    {
        LineDrawing line;
        // In pixels the outer points lie about 1e14 away, far beyond what an int holds. The last
        // one is still finite, but the product of two such values would overflow a double to
        // infinity.
        line.bars = barPerPoint({{-1e12, 2}, {0.5, 2}, {1e12, 2}, {1e300, 1e300}});
        RecordingPaintDevice device;
        line.drawOn(device);
        QVERIFY(allFiniteGeometry(device));
        const QSet<QPoint> pixels = coveredPixels(device);
        // Columns 11 and 108 lie just inside the two sides of the area, so the joins to the far
        // points must reach the edges and not merely start at the middle point.
        QVERIFY(pixels.contains(QPoint(11, 60)));
        QVERIFY(pixels.contains(QPoint(108, 60)));
        for (const RecordedDrawing &d : device.drawings) {
            // Being finite is not enough: coordinates also have to stay near the area, which ends
            // at 110. The bound of 1000 is loose on purpose, so it does not depend on how far past
            // the edge a line is cut.
            for (const QPointF &p : {d.line.p1(), d.line.p2(), d.rect.topLeft()})
                QVERIFY(std::abs(p.x()) < 1000 && std::abs(p.y()) < 1000);
        }
    }

    // A line that leaves the window and comes back into the column it left is drawn there
    // again, not taken for part of what lies outside.
    void backIntoTheSameColumn()
    {
        LineDrawing line;
        // On pixels the path goes from 60 out to 10 - 500 = -490 and back to 60.5, which is column
        // 60 again. The last value, 3, belongs on row 110 - 75 = 35, so that pixel shows the
        // return was drawn.
        line.bars = barPerPoint({{0.5, 2}, {-5, 2}, {0.505, 3}});
        RecordingPaintDevice device;
        line.drawOn(device);
        const QSet<QPoint> pixels = coveredPixels(device);
        QVERIFY(pixels.contains(QPoint(60, 60)));
        QVERIFY(pixels.contains(QPoint(60, 35)));
    }

    // Thousands of points in a few columns become a few column runs.
    void onePerColumn()
    {
        LineDrawing line;
        QList<std::pair<double, double>> points;
        // The 4000 points run over x 0.2 to just under 0.3, that is columns 30 to 39, which makes
        // about 400 points a column. The limit of 12 drawings below allows two more than there are
        // columns.
        for (int i = 0; i < 4000; ++i)
            points.append({0.2 + i * 0.1 / 4000, 2 + std::sin(i * 0.37)});
        line.bars = barPerPoint(points);
        RecordingPaintDevice device;
        line.drawOn(device);
        QVERIFY(!device.drawings.isEmpty());
        QVERIFY2(device.drawings.size() <= 12, qPrintable(QString::number(device.drawings.size())));
        // The runs cover the whole swing: 1 to 3 is rows 85 to 35.
        const QSet<QPoint> pixels = coveredPixels(device);
        // Column 35 alone sees the sine go round many times (400 steps of 0.37), so its run must
        // span nearly the full swing. The rows checked are one inside the exact ends at 35 and 85.
        QVERIFY(pixels.contains(QPoint(35, 36)) && pixels.contains(QPoint(35, 84)));
    }

    // Painted into an image as the plot item does: a sine's bars show in the channel colour
    // where the layout puts them, background elsewhere, and a NaN stretch stays background.
    void sineInAnImage_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("stepped");
        QTest::addColumn<QImage::Format>("format");
        const QImage::Format argb = QImage::Format_ARGB32_Premultiplied;
        // The format Qt Quick paints items into.
        const QImage::Format rgba = QImage::Format_RGBA8888_Premultiplied;
        QTest::newRow("plain") << false << false << argb;
        QTest::newRow("stepped") << false << true << argb;
        QTest::newRow("hidden") << true << false << argb;
        QTest::newRow("plain, RGBA") << false << false << rgba;
        QTest::newRow("hidden, RGBA") << true << false << rgba;
        // This format has no alpha channel in the target. The faint line must still blend with the
        // background to the same colour as in the formats that have one.
        QTest::newRow("hidden, RGB32") << true << false << QImage::Format_RGB32;
    }

    void sineInAnImage()
    {
        QFETCH(bool, hidden);
        QFETCH(bool, stepped);
        QFETCH(QImage::Format, format);

        const QSizeF size(480, 320);
        // The layout decides where the plot area lies, depending on the font. The expected pixels
        // below are therefore computed from info and not written as fixed numbers.
        const PlotDrawingInformation info = makePlotDrawingInformation(
            0, 1000, 1, -1, 1, size, plottest::plotFont(), plottest::plotFont(), false, false,
            false, {}, {}, false, {}, {}, false, nanValue, -1, true, true, true, 1);
        const QRect area = info.plotArea;
        // Four points per bar, two bars per pixel or so; x 400..500 has no numbers.
        QList<QList<std::pair<double, double>>> perBar;
        // 3200 points over 1000 units lie 0.3125 apart. Point 1280 is exactly at 400 and is the
        // first NaN, point 1599 at 499.6875 is the last, and the point at 500 is a number again.
        for (int b = 0; b < 800; ++b) {
            QList<std::pair<double, double>> points;
            for (int k = 0; k < 4; ++k) {
                const double x = (b * 4 + k) * 1000.0 / 3200;
                points.append({x, x >= 400 && x < 500 ? nanValue : std::sin(x / 80)});
            }
            perBar.append(points);
        }
        PlotChannelSettings settings;
        settings.hidden = hidden;

        QImage image(size.toSize(), format);
        image.fill(background);
        {
            // The inner scope ends the painter before the image's pixels are read.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            drawChannelLine(&painter, barsOf(perBar), {-1, 1}, settings, info, channelColour,
                            stepped);
        }

        QColor expected = channelColour;
        if (hidden) {
            // Blending by hand: a fifth of the channel colour over four fifths of the background,
            // whose parts are 30 each. Red gives 12 + 24 = 36, green 36 + 24 = 60, blue 15 + 24 =
            // 39.
            const double a = 0.2;
            expected = QColor(qRound(a * 60 + (1 - a) * 0x1e), qRound(a * 180 + (1 - a) * 0x1e),
                              qRound(a * 75 + (1 - a) * 0x1e));
        }
        // Two steps of tolerance per colour part absorb the rounding of 8-bit blending and are far
        // less than the gap between the line's colour and the background in green.
        auto near = [&](QRgb pixel, const QColor &c) {
            return std::abs(qRed(pixel) - c.red()) <= 2 &&
                   std::abs(qGreen(pixel) - c.green()) <= 2 &&
                   std::abs(qBlue(pixel) - c.blue()) <= 2;
        };
        const double scale = area.height() / 2.0;
        // Top plus height, because QRect::bottom() is one less than the lower edge. With this, -1
        // maps to the edge itself and 1 to area.top().
        const double bottom = area.top() + area.height();
        auto rowAt = [&](double x) {
            return bottom - (std::sin(x / 80) + 1) * scale;
        };
        for (int column = area.left() + 1; column < area.left() + area.width() - 1; ++column) {
            // The x value at the middle of the column. The first and last columns are skipped,
            // where the line is cut off or begins.
            const double x = (column + 0.5 - area.left()) / info.xPixelsPerUnit;
            // Here the hole is taken one unit smaller at each end, while the check that a line was
            // found leaves out 396 to 504. The columns between the two limits may show the line or
            // not, since a pixel is more than two units wide and can hold both kinds of point.
            const bool hole = x > 401 && x < 499;
            // The rows the sine passes through from the column before to the one after.
            double low = qInf(), high = -qInf();
            // 21 samples a tenth of a pixel apart, from one pixel before to one after. The two
            // ends alone would miss the top of a crest lying between them.
            for (int k = -10; k <= 10; ++k) {
                const double y = rowAt(x + k / (10 * info.xPixelsPerUnit));
                low = std::min(low, y);
                high = std::max(high, y);
            }
            bool found = false;
            // Starts one row above the area, because the clip reaches one pixel higher than it.
            for (int y = area.top() - 1; y <= area.bottom(); ++y) {
                const QRgb pixel = image.pixel(column, y);
                const bool onLine = y >= std::floor(low) - 1 && y <= std::floor(high) + 1;
                if (onLine && near(pixel, expected))
                    found = true;
                // Away from the sine the pixel has to be background; in the hole that holds on the
                // rows where the sine would have been, too.
                if (!onLine || hole) {
                    QVERIFY2(near(pixel, background),
                             qPrintable(QStringLiteral("(%1, %2)").arg(column).arg(y)));
                }
            }
            if (!(x > 396 && x < 504))
                QVERIFY2(found, qPrintable(QStringLiteral("column %1").arg(column)));
        }
        // Outside the data area nothing is painted.
        for (int y = 0; y < image.height(); ++y) {
            // The columns directly beside the area, over the whole image height, catch a line that
            // runs out at the left or right.
            QVERIFY(near(image.pixel(area.left() - 1, y), background));
            QVERIFY(near(image.pixel(area.left() + area.width(), y), background));
        }
    }

    // Many samples to a pixel column reduce to the column's extent: a single sample far off
    // the rest, anywhere in the lap, still reaches its row, straight or stepped, up or down.
    void oneSampleSpike_data()
    {
        QTest::addColumn<int>("at");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("stepped");
        // The indexes in the middle are not multiples of four, so the spike sits inside its bar
        // and not at the bar's first sample: 17001 = 4 * 4250 + 1. The last index is 31999, as
        // there are 32000 samples.
        QTest::newRow("up, middle") << 17001 << 1.0 << false;
        QTest::newRow("down, middle") << 9003 << -1.0 << false;
        QTest::newRow("up, stepped") << 17001 << 1.0 << true;
        QTest::newRow("down, stepped") << 23335 << -1.0 << true;
        QTest::newRow("first sample") << 0 << 1.0 << false;
        QTest::newRow("last sample") << 31999 << -1.0 << false;
        QTest::newRow("last sample, stepped") << 31999 << 1.0 << true;
    }

    void oneSampleSpike()
    {
        QFETCH(int, at);
        QFETCH(double, value);
        QFETCH(bool, stepped);

        const QSizeF size(480, 320);
        const PlotDrawingInformation info = makePlotDrawingInformation(
            0, 1000, 1, -1, 1, size, plottest::plotFont(), plottest::plotFont(), false, false,
            false, {}, {}, false, {}, {}, false, nanValue, -1, true, true, true, 1);
        const QRect area = info.plotArea;
        // Some seventy samples a column, in bars of four.
        constexpr int samples = 32000;
        QList<QList<std::pair<double, double>>> perBar;
        for (int i = 0; i < samples; i += 4) {
            QList<std::pair<double, double>> points;
            for (int k = i; k < i + 4; ++k)
                points.append({k * 1000.0 / samples, k == at ? value : 0.0});
            perBar.append(points);
        }
        // Wider than the spike's 1 or -1, so that its row is clear of the area's edges: 1 lies (1
        // + 1.2) / 2.4 = 11/12 of the height above the bottom.
        const ChannelStatistics range{-1.2, 1.2};
        const double x = at * 1000.0 / samples;
        // Position of the spike by the same mapping as elsewhere in these tests, rounded down to
        // the pixel that contains it.
        const int column = int(std::floor((x - info.xMin) * info.xPixelsPerUnit + area.left()));
        const double scale = area.height() / (range.max - range.min);
        const int row = int(std::floor(area.top() + area.height() - (value - range.min) * scale));

        QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(background);
        {
            // Without antialiasing a covered pixel takes the channel colour unmixed, so the
            // comparison below can be exact.
            QPainter painter(&image);
            drawChannelLine(&painter, barsOf(perBar), range, PlotChannelSettings(), info,
                            channelColour, stepped);
        }
        QCOMPARE(QColor(image.pixel(column, row)), channelColour);

        // The same drawing once more as geometry: the recorded lines or rectangles have to cover
        // the pixel themselves, whatever the raster engine makes of their edges.
        RecordingPaintDevice device(size.toSize());
        {
            QPainter painter(&device);
            drawChannelLine(&painter, barsOf(perBar), range, PlotChannelSettings(), info,
                            channelColour, stepped);
        }
        QVERIFY(coveredPixels(device).contains(QPoint(column, row)));
    }

    // A channel sitting at an end of its range (a throttle closed at 0 % of 0..100, a brake off)
    // shows along the data area's edge row, as the item paints it (without antialiasing), both
    // where samples are dense enough to share columns and where they lie columns apart.
    void lineAtTheRangeEnds_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("spacing"); // x between samples
        QTest::addColumn<bool>("stepped");
        QTest::addColumn<bool>("highlighted");
        QTest::addColumn<int>("row");

        // Statistics 0..4 over rows 10 to 109.
        for (const bool stepped : {false, true}) {
            const char *kind = stepped ? "stepped" : "straight";
            // A spacing of 0.002 is a fifth of a pixel, five samples to a column; 0.1 puts the
            // samples 10 pixels apart. The minimum maps to the bottom edge at 110, just past the
            // last row, and must still show on row 109.
            QTest::addRow("minimum, dense, %s", kind) << 0.0 << 0.002 << stepped << false << 109;
            QTest::addRow("minimum, sparse, %s", kind) << 0.0 << 0.1 << stepped << false << 109;
            QTest::addRow("maximum, dense, %s", kind) << 4.0 << 0.002 << stepped << false << 10;
            QTest::addRow("maximum, sparse, %s", kind) << 4.0 << 0.1 << stepped << false << 10;
        }
        QTest::newRow("minimum, dense, highlighted") << 0.0 << 0.002 << false << true << 109;
        QTest::newRow("minimum, sparse, highlighted") << 0.0 << 0.1 << false << true << 109;
    }

    void lineAtTheRangeEnds()
    {
        QFETCH(double, value);
        QFETCH(double, spacing);
        QFETCH(bool, stepped);
        QFETCH(bool, highlighted);
        QFETCH(int, row);

        LineDrawing line;
        QList<std::pair<double, double>> points;
        // Half a spacing is added to the limit because x gathers rounding errors: with 0.1 the
        // limit is 0.85, which takes in the point at 0.8 even if it comes out slightly larger, and
        // leaves out 0.9.
        for (double x = 0.2; x < 0.8 + spacing / 2; x += spacing)
            points.append({x, value});
        line.bars = barPerPoint(points);
        line.stepped = stepped;
        line.settings.highlighted = highlighted;

        QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(background);
        {
            // A painter of its own and not drawOn(), which would switch antialiasing on and mix
            // the edge row's colour with the background.
            QPainter painter(&image);
            drawChannelLine(&painter, line.bars, line.statistics, line.settings, line.info,
                            channelColour, line.stepped);
        }
        // Two pixels inside the first and last point, at 30 and 90, so the shape of the line's
        // ends does not matter.
        for (int column = 32; column <= 88; ++column) {
            QVERIFY2(QColor(image.pixel(column, row)) == channelColour,
                     qPrintable(QStringLiteral("(%1, %2)").arg(column).arg(row)));
        }
    }

    void valueRange_data()
    {
        QTest::addColumn<Bars>("bars");
        QTest::addColumn<double>("largest");
        QTest::addColumn<double>("smallest");

        // Without any number the starting values come back, largest below smallest. Callers can
        // tell from that order that there is no range, and noRangeDrawsNothing() covers drawing
        // with it.
        QTest::newRow("no bars") << Bars() << -DBL_MAX << DBL_MAX;
        QTest::newRow("empty bars") << barsOf({{}, {}}) << -DBL_MAX << DBL_MAX;
        QTest::newRow("NaN left out")
            << barsOf({{{0, nanValue}, {1, 4}}, {{2, -1}}}) << 4.0 << -1.0;
        QTest::newRow("empty first bar") << barsOf({{}, {{0, 2}, {1, 7}}}) << 7.0 << 2.0;
        // A division by zero in a math channel: the range is that of its numbers.
        QTest::newRow("infinities left out")
            << barsOf({{{0, qInf()}, {1, 4}}, {{2, -1}, {3, -qInf()}}}) << 4.0 << -1.0;
    }

    void valueRange()
    {
        QFETCH(Bars, bars);
        QFETCH(double, largest);
        QFETCH(double, smallest);
        // The first of the pair is the largest value, the second the smallest.
        const auto range = barsValueRange(bars);
        QCOMPARE(range.first, largest);
        QCOMPARE(range.second, smallest);
    }

    // Cursors in a rectangle spanning the visible window 0..100.
    void cursors_data()
    {
        QTest::addColumn<QList<double>>("positions");
        QTest::addColumn<int>("secondIndex");
        QTest::addColumn<QList<int>>("solidColumns");  // full-height solid lines
        QTest::addColumn<QList<int>>("dashedColumns"); // full-height dashed lines
        QTest::addColumn<QLineF>("distanceLine");      // empty when none
        QTest::addColumn<QString>("distanceText");

        // A default QLineF has both points equal, so isNull() is true for it, and a test that
        // draws no distance line compares equal to it.
        const QLineF none;
        QTest::newRow("one cursor")
            << QList<double>{50} << -1 << QList<int>{100} << QList<int>{} << none << QString();
        // 100 units over 200 pixels put position 50 at pixel 100 and 25 at pixel 50. The text is
        // the distance 50 - 25 divided by the scale factor 1000.
        QTest::newRow("two cursors") << QList<double>{50, 25} << 1 << QList<int>{100}
                                     << QList<int>{50} << QLineF(100, 179, 50, 179) << "0.025";
        // The second cursor is left of the window: pinned to the left edge, the text still
        // from the real positions.
        QTest::newRow("second cursor left of the window")
            << QList<double>{50, -10} << 1 << QList<int>{100} << QList<int>{}
            << QLineF(100, 179, 0, 179) << "0.060";
        // A cursor outside gets no full-height line, but the distance line still ends at the
        // nearest edge: column 199, the last one inside, on this side and 0 on the other. The text
        // is (150 - 25) / 1000.
        QTest::newRow("primary right of the window")
            << QList<double>{150, 25} << 1 << QList<int>{} << QList<int>{50}
            << QLineF(199, 179, 50, 179) << "0.125";
        QTest::newRow("no cursors")
            << QList<double>{} << -1 << QList<int>{} << QList<int>{} << none << QString();
        // An index with no cursor behind it means nothing is drawn, not even the solid line for
        // the position that does exist.
        QTest::newRow("index past the cursors")
            << QList<double>{50} << 1 << QList<int>{} << QList<int>{} << none << QString();
        QTest::newRow("NaN primary") << QList<double>{nanValue, 25} << 1 << QList<int>{}
                                     << QList<int>{50} << none << QString();
    }

    void cursors()
    {
        QFETCH(QList<double>, positions);
        QFETCH(int, secondIndex);
        QFETCH(QList<int>, solidColumns);
        QFETCH(QList<int>, dashedColumns);
        QFETCH(QLineF, distanceLine);
        QFETCH(QString, distanceText);

        LogsDataPresenter presenter(nullptr, nullptr, nullptr);
        presenter.applyCoordinateSystem(-1000, 1000, 0, 100, positions);
        // The primary cursor's position is set separately from the list. Without cursors it is 0,
        // which lies inside the window, and still no line may appear there.
        presenter.set_cursorPosition(positions.value(0, 0.0));
        presenter.set_xAxisScaleFactor(1000);
        const QRect rect(0, 0, 200, 200);
        RecordingPaintDevice device(QSize(300, 300));
        {
            QPainter painter(&device);
            painter.setFont(plottest::plotFont());
            drawCursors(&painter, &presenter, rect, Qt::yellow, secondIndex);
        }
        QVERIFY(allFiniteGeometry(device));

        QList<int> solid, dashed;
        QLineF distance;
        for (const RecordedDrawing &d : device.ofKind(RecordedDrawing::Line)) {
            QCOMPARE(d.pen.color(), QColor(Qt::yellow));
            // An upright line over the full height is a cursor. Whatever else was drawn as a line
            // has to be the distance line, and the null check below lets just one through.
            if (d.line.dx() == 0 && d.line.y1() == 0 && d.line.y2() == 200) {
                if (d.dashed()) {
                    QCOMPARE(d.pen.dashPattern(), (QList<qreal>{5, 5}));
                    QCOMPARE(d.pen.capStyle(), Qt::RoundCap);
                    dashed.append(int(d.line.x1()));
                } else {
                    solid.append(int(d.line.x1()));
                }
            } else {
                QVERIFY2(distance.isNull(), "one distance line");
                QVERIFY(!d.dashed());
                distance = d.line;
            }
        }
        // The lists are compared in the order of drawing; no row here expects more than one line
        // of a kind.
        QCOMPARE(solid, solidColumns);
        QCOMPARE(dashed, dashedColumns);
        QCOMPARE(distance, distanceLine);

        const QList<RecordedDrawing> texts = device.texts();
        if (distanceText.isEmpty()) {
            QVERIFY(texts.isEmpty());
            return;
        }
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts.first().text, distanceText);
        // Centred above the distance line.
        const QRectF ink = texts.first().rect;
        // The text's box may be off centre by rounding and by uneven space around the digits,
        // hence 1.5 pixels. Its bottom may touch the distance line at 179, with one pixel to
        // spare.
        QVERIFY(std::abs(ink.center().x() - distance.center().x()) <= 1.5);
        QVERIFY(ink.bottom() <= 179 + 1);
    }

    // A window without width or without ends places no cursor.
    void cursorsWithoutAWindow()
    {
        LogsDataPresenter presenter(nullptr, nullptr, nullptr);
        presenter.applyCoordinateSystem(-1000, 1000, 0, 100, {50, 50});
        // Both ends and both cursors are at 50, so working out a position as a share of the window
        // would be 0 / 0, a NaN. The second drawing below has a NaN end instead, and both must
        // leave no distance text and no unusable coordinate.
        presenter.set_navigationLeftX(50);
        presenter.set_navigationRightX(50);
        RecordingPaintDevice device;
        {
            QPainter painter(&device);
            drawCursors(&painter, &presenter, QRect(0, 0, 200, 200), Qt::yellow, 1);
            presenter.set_navigationLeftX(nanValue);
            drawCursors(&painter, &presenter, QRect(0, 0, 200, 200), Qt::yellow, 1);
        }
        QVERIFY(allFiniteGeometry(device));
        QVERIFY(device.texts().isEmpty());
    }

    void cursorBand()
    {
        RecordingPaintDevice device;
        {
            QPainter painter(&device);
            // A position of -1 at either end means there is no band. The presenter is null in
            // these calls, as the positions are pixels already.
            drawCursorBand(&painter, nullptr, QRect(0, 10, 200, 50), Qt::blue, -1, 40);
            drawCursorBand(&painter, nullptr, QRect(0, 10, 200, 50), Qt::blue, 40, -1);
            QVERIFY(device.drawings.isEmpty());
            drawCursorBand(&painter, nullptr, QRect(0, 10, 200, 50), Qt::blue, 40, 90);
        }
        const QList<RecordedDrawing> rects = device.ofKind(RecordedDrawing::Rect);
        QCOMPARE(rects.size(), 1);
        // From 40 to 90 is a width of 50, and the top and height come from the rectangle passed
        // in.
        QCOMPARE(rects.first().rect, QRectF(40, 10, 50, 50));
        QCOMPARE(rects.first().brush.color(), QColor(Qt::blue));
        QCOMPARE(rects.first().brush.style(), Qt::SolidPattern);
    }

    // Events drawn right to left, as the events layer does, each against its neighbours.
    void eventMarkers_data()
    {
        QTest::addColumn<QList<double>>("eventXs");
        QTest::addColumn<QList<bool>>("named");      // per event, left to right
        QTest::addColumn<QList<bool>>("positioned"); // per event

        // Measured at the family's default size and not at plotFont()'s 12 pixels; eventMarkers()
        // does not set a font on its painter either.
        const QFontMetrics metrics(QFont(QStringLiteral("B612")));
        const double nameHeight = metrics.height();
        // The window 0..200 spans 400 pixels: an x unit is 2 pixels.
        QTest::newRow("far apart")
            << QList<double>{20, 120} << QList<bool>{true, true} << QList<bool>{true, true};
        // A quarter of the name's height in x units is half of it in pixels, too close for two
        // names side by side. The right event keeps its name, the left one loses it, and neither
        // has room for its position.
        QTest::newRow("closer than a name's height")
            << QList<double>{50, 50 + nameHeight / 4} << QList<bool>{false, true}
            << QList<bool>{false, false};
        QTest::newRow("outside the window")
            << QList<double>{-5, 250} << QList<bool>{false, false} << QList<bool>{false, false};
        QTest::newRow("no position")
            << QList<double>{nanValue} << QList<bool>{false} << QList<bool>{false};
        // The last lap's beacon at the end of the window: its position stays whole.
        QTest::newRow("at either end")
            << QList<double>{0.5, 199.5} << QList<bool>{true, true} << QList<bool>{true, true};
    }

    void eventMarkers()
    {
        QFETCH(QList<double>, eventXs);
        QFETCH(QList<bool>, named);
        QFETCH(QList<bool>, positioned);

        LogsDataPresenter presenter(nullptr, nullptr, nullptr);
        presenter.applyCoordinateSystem(-1000, 1000, 0, 200, {});
        PlotDrawingInformation info;
        info.xAxis.unitDivisor = 10;
        info.xAxis.majorTicks.decimalsExponent = 0;
        const QRect rect(0, 20, 400, 100);
        QList<EventPoint> events;
        for (double x : eventXs) {
            EventPoint e;
            e.x = x;
            events.append(e);
        }
        RecordingPaintDevice device(QSize(500, 300));
        {
            QPainter painter(&device);
            // At the ends of the list there is no neighbour, and a default EventPoint is passed in
            // its place.
            for (qsizetype i = events.size() - 1; i >= 0; --i) {
                const EventPoint right = i + 1 < events.size() ? events[i + 1] : EventPoint();
                const EventPoint left = i > 0 ? events[i - 1] : EventPoint();
                drawEventMarker(&painter, info, &presenter, rect, events[i], right, left, Qt::cyan,
                                QStringLiteral("Beacon %1").arg(i));
            }
        }
        QVERIFY(allFiniteGeometry(device));
        for (qsizetype i = 0; i < events.size(); ++i) {
            // The index makes each name unique, so the number of matching texts tells whether this
            // one event's name was drawn.
            const QString name = QStringLiteral("Beacon %1").arg(i);
            const QList<RecordedDrawing> names = device.textsEqualTo(name);
            QCOMPARE(names.size(), named[i] ? 1 : 0);
            if (named[i]) {
                // Reads upwards along the right side of the line, from 9 pixels above the
                // bottom of the rectangle.
                QCOMPARE(names.first().rotation(), -90.0);
                // The name is drawn through a moved and turned coordinate system. Mapping its
                // origin gives the place on the device where the text begins: for x = 20 that is
                // (40, 111).
                const QPointF start = names.first().transform.map(QPointF(0, 0));
                QCOMPARE(start, QPointF(eventXs[i] * 2, 20 + 100 - 9));
                QVERIFY(names.first().rect.left() >= start.x() - 0.5);
            }
            // Two more decimals than the axis labels, of x over the divisor.
            const QString position = formatTickValue(eventXs[i] / 10, -2);
            const QList<RecordedDrawing> positions = device.textsEqualTo(position);
            QCOMPARE(positions.size(), positioned[i] ? 1 : 0);
            if (positioned[i]) {
                // However near the event is to an end of the window, the whole text has to stay
                // inside the rectangle.
                QVERIFY(positions.first().rect.left() >= rect.left());
                QVERIFY(positions.first().rect.right() <= rect.right());
            }
        }

        const QList<RecordedDrawing> lines = device.ofKind(RecordedDrawing::Line);
        int drawnEvents = 0;
        for (const RecordedDrawing &d : lines) {
            QCOMPARE(d.pen.dashPattern(), (QList<qreal>{2, 2}));
            // Upright lines are the events themselves, reaching 27 pixels below the rectangle,
            // from 20 to 147. The pennant's sides are not upright, which is what lets the total be
            // checked as three lines per event.
            if (d.line.dx() == 0) {
                ++drawnEvents;
                QCOMPARE(d.line.y1(), 20.0);
                QCOMPARE(d.line.y2(), 20.0 + 100 + 27);
            }
        }
        QCOMPARE(lines.size(), drawnEvents * 3); // the line and the pennant's two sides
    }

    void legendText_data()
    {
        QTest::addColumn<bool>("dimmed");
        QTest::addColumn<bool>("highlighted");
        QTest::newRow("plain") << false << false;
        QTest::newRow("dimmed") << true << false;
        QTest::newRow("highlighted") << false << true;
        QTest::newRow("dimmed and highlighted") << true << true;
    }

    void legendText()
    {
        QFETCH(bool, dimmed);
        QFETCH(bool, highlighted);
        RecordingPaintDevice device;
        const QRect rect(20, 30, 200, 20);
        {
            QPainter painter(&device);
            painter.setFont(plottest::plotFont());
            drawLegendText(&painter, dimmed, highlighted, channelColour, rect,
                           QStringLiteral("Speed (km/h)"));
        }
        const QList<RecordedDrawing> texts = device.texts();
        // Highlighting draws the text four times in the lighter colour, shifted one pixel to each
        // side, and then once in its own colour. The offsets below are in that order, with the
        // unshifted text last so that it lies on top.
        QCOMPARE(texts.size(), highlighted ? 5 : 1);
        QColor colour = channelColour;
        if (dimmed)
            colour.setAlphaF(0.2);
        const QList<QPoint> offsets = highlighted
                                          ? QList<QPoint>{{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {0, 0}}
                                          : QList<QPoint>{{0, 0}};
        // textOrigin is on the baseline, so for text aligned to the top it is expected one ascent
        // below the rectangle's top edge.
        const double ascent = QFontMetricsF(plottest::plotFont()).ascent();
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const bool main = i == texts.size() - 1;
            QCOMPARE(texts[i].pen.color(), main ? colour : colour.lighter(150));
            // Left and top aligned in the (moved) rectangle.
            QCOMPARE(texts[i].textOrigin.x(), double(rect.left() + offsets[i].x()));
            QVERIFY(std::abs(texts[i].textOrigin.y() - (rect.top() + offsets[i].y() + ascent)) <=
                    1);
        }
    }

    // The value legend lists as many channels as fit, one value per lap column, with lists of
    // colours and decimals shorter than the rows.
    void valueLegend_data()
    {
        QTest::addColumn<int>("fittingRows");
        QTest::addColumn<bool>("keepHiddenUndimmed");
        QTest::newRow("all three rows") << 3 << false;
        QTest::newRow("two rows fit") << 2 << false;
        QTest::newRow("hidden kept undimmed") << 3 << true;
    }

    void valueLegend()
    {
        QFETCH(int, fittingRows);
        QFETCH(bool, keepHiddenUndimmed);

        const QFont font = plottest::plotFont();
        const LapKey lapA{QStringLiteral("/a.qlo"), 1}, lapB{QStringLiteral("/b.qlo"), 2};
        QList<PlotChannelSettings> rows(3);
        rows[0].channelID = TorvakId(1);
        rows[1].channelID = TorvakId(2);
        rows[1].hidden = true;
        rows[2].channelID = TorvakId(3); // no properties: its title reads " ()"
        ChannelProperties speed, rpm;
        speed.set_name(QStringLiteral("Speed"));
        speed.set_units(QStringLiteral("km/h"));
        rpm.set_name(QStringLiteral("RPM"));
        rpm.set_units(QStringLiteral("rpm"));
        const QMap<TorvakId, ChannelProperties> properties{{TorvakId(1), speed},
                                                           {TorvakId(2), rpm}};
        // Lists of values per channel and lap. The first value of a list is the one shown, so the
        // 7 must not appear; a NaN reads "No Data"; an empty list or a lap that is not there
        // leaves the cell blank.
        const QMap<TorvakId, QMap<LapKey, QList<double>>> values{
            {TorvakId(1), {{lapA, {123.456, 7}}, {lapB, {nanValue}}}},
            {TorvakId(2), {{lapA, {}}}}, // an empty list shows nothing
            {TorvakId(3), {{lapB, {2.5}}}}};
        const QMap<LapKey, int> lapColumns{{lapA, 0}, {lapB, 1}};
        const QMap<int, LapKey> columnLaps{{0, lapA}, {1, lapB}};
        const QList<QColor> columnColours{Qt::red, Qt::blue};

        const QStringList titles{QStringLiteral("Speed (km/h)"), QStringLiteral("RPM (rpm)"),
                                 QStringLiteral(" ()")};
        // The pitch comes from the last row's title.
        const double h = textSize(font, titles.last()).height();
        const double pitch = h + 5;
        // Exactly high enough for the wanted rows: 10 pixels above and below plus one pitch a row.
        // The extra pixel makes up for the cut to int, which could otherwise cost the last row.
        const QRect anchor(30, 40, 600, int(20 + fittingRows * pitch + 1));
        RecordingPaintDevice device(QSize(800, 400));
        ValueLegendLayout layout;
        {
            QPainter painter(&device);
            // The lists of colours and decimals have one entry for three rows. The rows past their
            // end are expected in white and with three decimals, as 2.500 shows against 123.5 with
            // one.
            layout = drawValueLegend(&painter, rows, {Qt::green}, {1}, properties, values,
                                     lapColumns, columnColours, keepHiddenUndimmed, anchor, font,
                                     columnLaps, true, {{TorvakId(1), 1.5}});
        }

        // The widest of the three titles counts even when just two rows fit, so the box does not
        // change its width with the number of rows shown.
        double m = 0;
        for (const QString &title : titles)
            m = std::max(m, textSize(font, title).width());
        // With m = 80 the box is 80 + 3 + 15 + 3 + 120 + 90 + 3 = 314 wide and the values start at
        // 30 + 10 + 80 + 15 = 135. The cells to the right follow 63 pixels apart, at 198 and 261.
        const double width = m + 3 + 15 + 3 + 2 * 60 + 90 + 3;
        const double valuesLeft = anchor.left() + 10 + m + 15;
        QCOMPARE(layout.box, QRect(37, 47, int(width), int(fittingRows * pitch)));
        QCOMPARE(layout.rowRects.size(), fittingRows);
        for (int i = 0; i < fittingRows; ++i) {
            const double top = anchor.top() + 10 + pitch * i;
            // A row's rectangle reaches 3 pixels beyond the title at top and bottom. With h + 6 on
            // a pitch of h + 5, neighbouring rows overlap by about a pixel and leave no gap
            // between them.
            QCOMPARE(layout.rowRects.value(rows[i].channelID),
                     QRect(37, int(top - 3), int(width), int(h + 6)));
        }
        const QList<RecordedDrawing> backgrounds = device.ofKind(RecordedDrawing::Rect);
        QCOMPARE(backgrounds.size(), fittingRows);
        QCOMPARE(backgrounds.first().brush.color(), QColor(QStringLiteral("#88000000")));

        // One text the legend must show. The row counts from the top; left is kept unrounded and
        // cut to int when compared.
        struct Cell
        {
            QString text;
            int row;
            double left;
            QColor colour;
        };
        QColor dimmedWhite(Qt::white);
        if (!keepHiddenUndimmed)
            dimmedWhite.setAlphaF(0.2);
        // The first lap column takes the channel's colour, green, and not the red in
        // columnColours; the second takes that list's blue. The difference stands after the lap
        // columns in the channel's colour. The RPM row has a title and no values.
        QList<Cell> expected{
            {titles[0], 0, anchor.left() + 10.0, Qt::green},
            {QStringLiteral("123.5"), 0, valuesLeft, Qt::green},
            {QStringLiteral("No Data"), 0, valuesLeft + 63, Qt::blue},
            {QStringLiteral("(Δ1.5)"), 0, valuesLeft + 2 * 63, Qt::green},
            {titles[1], 1, anchor.left() + 10.0, dimmedWhite},
        };
        if (fittingRows == 3) {
            expected.append({titles[2], 2, anchor.left() + 10.0, Qt::white});
            expected.append({QStringLiteral("2.500"), 2, valuesLeft + 63, Qt::blue});
        }
        const QString warning =
            QStringLiteral("WARNING : One or more laps has no speed channel data");
        // Taking the warning out first lets the count show that nothing beyond the expected cells
        // was drawn.
        QStringList drawn = device.textStrings();
        drawn.removeAll(warning);
        QCOMPARE(drawn.size(), expected.size());
        for (const Cell &cell : expected) {
            const QList<RecordedDrawing> found = device.textsEqualTo(cell.text);
            QVERIFY2(found.size() == 1, qPrintable(cell.text));
            QCOMPARE(found.first().textOrigin.x(), double(int(cell.left)));
            QVERIFY(std::abs(found.first().rect.top() - (anchor.top() + 10 + pitch * cell.row)) <=
                    1);
            QCOMPARE(found.first().pen.color(), cell.colour);
        }
        const QList<RecordedDrawing> warnings = device.textsEqualTo(warning);
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.first().pen.color(), QColor(Qt::red));
        QCOMPARE(warnings.first().textOrigin.x(), anchor.left() + 10.0);
    }

    // An anchor too low for one row draws nothing.
    void valueLegendWithoutRoom()
    {
        // A row needs its pitch in addition to the 20 pixels of margin, so a height of 20 leaves
        // nothing for it. The warning flag is true here as well, and yet not even the warning may
        // be drawn.
        QList<PlotChannelSettings> rows(1);
        RecordingPaintDevice device;
        ValueLegendLayout layout;
        {
            QPainter painter(&device);
            layout = drawValueLegend(&painter, rows, {}, {}, {}, {}, {}, {}, false,
                                     QRect(0, 0, 300, 20), plottest::plotFont(), {}, true, {});
        }
        QVERIFY(layout.box.isNull());
        QVERIFY(layout.rowRects.isEmpty());
        QVERIFY(device.drawings.isEmpty());
    }

    void channelTitles()
    {
        ChannelProperties properties;
        QCOMPARE(channelTitle(properties), QStringLiteral(" ()"));
        // The name contains a placeholder on purpose. Filling "%1 (%2)" by one arg() call after
        // another would first give "Oil %1 (%2)" and then put the units into the name: "Oil bar
        // (%2)". The title must keep the name as it is.
        properties.set_name(QStringLiteral("Oil %1"));
        properties.set_units(QStringLiteral("bar"));
        QCOMPARE(channelTitle(properties), QStringLiteral("Oil %1 (bar)"));
    }
};

// Provides main() with the application object that fonts need. As the class with Q_OBJECT is
// defined in this source file, its moc file has to be included after it, or the program would not
// link.
QTEST_MAIN(TestChannelDrawing)
#include "tst_channeldrawing.moc"
