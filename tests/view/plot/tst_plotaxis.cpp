/*
 * Checks how a plot axis is scaled, measured and painted. Most tests build an axis with makeYAxis
 * or makeXAxis, compare its range, band size and ticks with hand-computed pixels, or paint it with
 * drawAxis into a recording device and search the recorded lines and texts. Recorded lines carry
 * no role, so the alpha of their pen tells ticks and grid lines apart. The painting tests share
 * one fixed geometry in which the axis bands touch the plot area, and the expected coordinates are
 * built from those numbers.
 */
#include "plot/plotaxis.h"
#include "plottestsupport.h"
#include "support/recordingpaintdevice.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTest>

#include <cmath>

using namespace LinePlotDrawing;

namespace {

const double nanValue = qQNaN();
// Opaque, so a text drawn in it falls into the default branch of penKind. The colour itself is
// arbitrary, but the label check in verticalAxis expects it unchanged.
const QColor axisColour(200, 210, 220);

// A plot of 400 x 300 pixels: y band 60 wide left of the data area, x band 40 high below it.
PlotDrawingInformation plot()
{
    PlotDrawingInformation info;
    // QRect::right() and bottom() would give 464 and 304 here. The expected lines end at left +
    // width = 465 and top + height = 305, so the tests write those sums out.
    info.plotArea = QRect(65, 5, 400, 300);
    return info;
}

QRectF yBand()
{
    // The right edge, 5 + 60 = 65, is the left edge of the plot area, where the vertical base line
    // is expected.
    return QRectF(5, 5, 60, 300);
}

QRectF xBand()
{
    // The top edge, 305, is the bottom of the plot area, 5 + 300.
    return QRectF(65, 305, 400, 40);
}

enum class Pen { Tick, MajorGrid, MinorGrid, Text };

// The alphas must stay equal to those drawAxis paints with. A line with another alpha counts as
// Text, so after a change there the searches for ticks or grid lines come back empty.
Pen penKind(const RecordedDrawing &d)
{
    switch (d.pen.color().alpha()) {
    case 128:
        return Pen::Tick;
    case 22:
        return Pen::MajorGrid;
    case 16:
        return Pen::MinorGrid;
    default:
        return Pen::Text;
    }
}

QList<QLineF> linesOf(const RecordingPaintDevice &device, Pen kind)
{
    QList<QLineF> lines;
    for (const RecordedDrawing &d : device.ofKind(RecordedDrawing::Line)) {
        if (penKind(d) == kind)
            lines.append(d.line);
    }
    return lines;
}

struct DrawnAxis
{
    // Initialised before the constructor body runs and destroyed after it, so the device outlives
    // the painter opened on it.
    RecordingPaintDevice device{QSize(600, 400)};

    // One flag switches both the major and the minor grid.
    DrawnAxis(const AxisDrawingInformation &axis, bool vertical, const QString &title,
              bool grid = true)
    {
        // Local to the constructor, so painting has ended by the time a test reads the device.
        QPainter painter(&device);
        drawAxis(&painter, vertical ? yBand() : xBand(), axis, vertical, grid, grid, title, plot(),
                 axisColour);
    }
};

} // namespace

class TestPlotAxis : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Label widths and heights depend on the font. A failure here makes Qt Test skip the test
        // functions, instead of letting each fail on sizes from a substitute font.
        QVERIFY2(plottest::plotFontInstalled(), "the B612 font is missing: run scripts/setup");
    }

    // Minor ticks divide a major step into about five and start back at the range start.
    void minorTicks()
    {
        // At 5 pixels per unit the major step of 10 is split into minor steps of 10 / 5 = 2, which
        // is 10 pixels. Going back from the major tick at 10 gives 8, 6, 4 and 2; 0 would lie
        // below the range start of 1. The first minor tick is thus 2, at offset (2 - 1) * 5 = 5.
        const auto [minor, major] = computeAxisTicksWithMinor(1, 99, 5, 10);
        QCOMPARE(major.first, 10.0);
        QCOMPARE(major.step, 10.0);
        QCOMPARE(minor.step, 2.0);
        QCOMPARE(minor.pixelStep, 10.0);
        QCOMPARE(minor.first, 2.0);
        QCOMPARE(minor.firstOffset, 5.0);

        // No major ticks, no minor ones, and no NaN from dividing by their step.
        const auto [noMinor, noMajor] = computeAxisTicksWithMinor(nanValue, 1, 5, 10);
        // A pixelStep of 0 is the mark for "no ticks".
        QCOMPARE(noMajor.pixelStep, 0.0);
        QCOMPARE(noMinor.pixelStep, 0.0);
        QCOMPARE(noMinor.firstOffset, 0.0);
    }

    // A range without width is widened by the size of its value to both sides, so 3 becomes 0..6
    // and -5 becomes -10..0. Zero has no size to use and gets -1..1.
    void degenerateRanges_data()
    {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("axisMin");
        QTest::addColumn<double>("axisMax");
        QTest::newRow("3 to 3") << 3.0 << 3.0 << 0.0 << 6.0;
        QTest::newRow("0 to 0") << 0.0 << 0.0 << -1.0 << 1.0;
        QTest::newRow("-5 to -5") << -5.0 << -5.0 << -10.0 << 0.0;
        QTest::newRow("a range") << -2.0 << 7.0 << -2.0 << 7.0;
        // The ends differ by a few rounding steps, which must count as equal; otherwise the scale
        // would be some 1e17 pixels per unit. QCOMPARE is relative, so the expected 0 is met by an
        // exact 0 alone.
        QTest::newRow("rounding about 1") << 1 - 2.2e-16 << 1 + 4.4e-16 << 0.0 << 2.0;
        QTest::newRow("rounding about -250") << -250.00000000000003 << -250.0 << -500.0 << 0.0;
        // A width of 1e-3 at 1e6 is a billionth of the value, yet far above rounding error, so the
        // range must stay as it is.
        QTest::newRow("a narrow range far out") << 1e6 << 1e6 + 1e-3 << 1e6 << 1e6 + 1e-3;
    }

    void degenerateRanges()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, axisMin);
        QFETCH(double, axisMax);
        const QFont font = plottest::plotFont();
        const AxisDrawingInformation y = makeYAxis(min, max, 5, 5, 300, font, true, 1);
        QCOMPARE(y.min, axisMin);
        QCOMPARE(y.max, axisMax);
        // The scale has to follow the widened range: 3 to 3 gives 300 / 6 = 50 pixels per unit.
        QCOMPARE(y.pixelsPerUnit, 300 / (axisMax - axisMin));
        const AxisDrawingInformation x =
            makeXAxis(min, max, 65, 345, 400, 40, 1, font, -1, true, 1);
        QCOMPARE(x.min, axisMin);
        QCOMPARE(x.max, axisMax);
        // NaN means no zero line, here even for -2..7, which contains zero. A y axis over such a
        // range does get an offset, see verticalAxis.
        QVERIFY(std::isnan(x.zeroOffset));
    }

    void bandSizes()
    {
        const QFont font = plottest::plotFont();
        const QFontMetrics metrics(font);
        // The first two heights are fixed numbers; the third grows with the font.
        QCOMPARE(xAxisBandHeight(font, false, false), 7.0);
        QCOMPARE(xAxisBandHeight(font, true, true), 25.0);
        const double xyHeight = textSize(font, QStringLiteral("XyXy")).height();
        QVERIFY(std::abs(xyHeight - metrics.height()) <= 2);
        QCOMPARE(xAxisBandHeight(font, false, true), 2.2 * xyHeight + 12);

        // A visible y axis is as wide as the rotated title, its widest label and the ticks.
        const AxisDrawingInformation y = makeYAxis(-10, 30, 5, 5, 300, font, true, 1);
        double widest = 0;
        const AxisTicks &t = y.majorTicks;
        // Walks the ticks the axis itself chose. The factor 1.001 keeps the tick at 30, whose
        // offset of 300 may come out slightly larger through rounding. The loop ends because
        // pixelStep is above zero for this range.
        for (int i = 0; t.firstOffset + i * t.pixelStep <= 300 * 1.001; ++i)
            widest = std::max(widest, double(metrics
                                                 .boundingRect(formatTickValue(t.first + i * t.step,
                                                                               t.decimalsExponent))
                                                 .width()));
        // Title height, a gap of 2, the widest label, two more gaps of 2 and 7 for the ticks.
        // Those 7 pixels are all that is left when the axis is hidden.
        QVERIFY(std::abs(y.area.width() - (xyHeight + 2 + widest + 2 + 2 + 7)) <= 1);
        QCOMPARE(y.area, QRectF(5, 5, y.area.width(), 300));
        QCOMPARE(makeYAxis(-10, 30, 5, 5, 300, font, false, 1).area.width(), 7.0);
        // Without a range there are no labels to make room for.
        QCOMPARE(makeYAxis(nanValue, nanValue, 5, 5, 300, font, true, 1).area.width(), 0.0);

        // The fourth argument is the bottom edge: the band starts at 345 - 40 = 305, and a hidden
        // one at 345 - 7 = 338.
        const AxisDrawingInformation x = makeXAxis(0, 100, 65, 345, 400, 40, 1, font, -1, true, 1);
        QCOMPARE(x.area, QRectF(65, 305, 400, 40));
        QCOMPARE(makeXAxis(0, 100, 65, 345, 400, 40, 1, font, -1, false, 1).area,
                 QRectF(65, 338, 400, 7));
    }

    void maxLabelSize()
    {
        const QFont font = plottest::plotFont();
        AxisDrawingInformation axis;
        // An axis left at its defaults has no ticks, and NaN reports that there is no label to
        // measure.
        QVERIFY(std::isnan(maxTickLabelSize(axis, font, 100).width()));
        // One tick per pixel over 150 pixels makes 151 labels.
        axis.majorTicks = AxisTicks{0, 0, 1, 1, 0};
        QVERIFY2(std::isnan(maxTickLabelSize(axis, font, 150).width()), "more than 100 labels");
        // Ticks at -100, -50 and 0, of which the first has the widest text.
        axis.majorTicks = AxisTicks{-100, 0, 50, 50, 0};
        const QSizeF size = maxTickLabelSize(axis, font, 100);
        QCOMPARE(size.width(), textSize(font, QStringLiteral("-100")).width());
        // With a step of 0 a walk along the axis would not advance, so this too must give NaN.
        axis.majorTicks = AxisTicks{0, 0, 0, 0, -1};
        QVERIFY(std::isnan(maxTickLabelSize(axis, font, 100).height()));
    }

    // -10..30 draws the zero line a quarter of the way up; no grid line sits on the base line.
    void verticalAxis()
    {
        const AxisDrawingInformation axis =
            makeYAxis(-10, 30, 5, 5, 300, plottest::plotFont(), true, 1);
        // 300 pixels over 40 units are 7.5 per unit, and zero lies 10 units above the lower end:
        // 10 * 7.5 = 75.
        QCOMPARE(axis.zeroOffset, 75.0);
        DrawnAxis drawn(axis, true, QStringLiteral("Speed (km/h)"));

        const QList<QLineF> ticks = linesOf(drawn.device, Pen::Tick);
        const QLineF zero(65, 305 - 75, 65 + 400, 305 - 75);
        QVERIFY(ticks.contains(zero));
        // QLineF compares start and end point separately, so the base line has to be drawn from
        // bottom to top to match.
        QVERIFY(ticks.contains(QLineF(65, 305, 65, 5)));
        for (Pen grid : {Pen::MajorGrid, Pen::MinorGrid}) {
            const QList<QLineF> lines = linesOf(drawn.device, grid);
            QVERIFY(!lines.isEmpty());
            for (const QLineF &line : lines) {
                // The tick at -10 has offset 0, so its grid line would fall on y = 305 and has to
                // be left out.
                QVERIFY2(line.y1() <= 305 - 1, "a grid line on the base line");
                QCOMPARE(line.dx(), 400.0);
                QCOMPARE(line.dy(), 0.0);
            }
        }

        // Labels right-aligned 9 pixels left of the axis; -10 at the bottom, 30 at the top.
        const QStringList labels = drawn.device.textStrings();
        const int exponent = axis.majorTicks.decimalsExponent;
        // The list holds the title as well, so this also requires that a label is drawn before it.
        QCOMPARE(labels.first(), formatTickValue(-10, exponent));
        QVERIFY(labels.contains(formatTickValue(30, exponent)));
        for (const RecordedDrawing &label : drawn.device.texts()) {
            if (label.text == QStringLiteral("Speed (km/h)"))
                continue;
            QVERIFY2(std::abs(label.rect.right() - (65 - 9)) <= 1.5, qPrintable(label.text));
            QCOMPARE(label.pen.color(), axisColour);
        }

        // The title reads upwards, centred along the axis, left of the labels.
        const QList<RecordedDrawing> titles =
            drawn.device.textsEqualTo(QStringLiteral("Speed (km/h)"));
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles.first().rotation(), -90.0);
        // 155 is the middle of the axis, 5 + 300 / 2. The recorded rectangle is thus compared in
        // device coordinates, after the rotation.
        QVERIFY(std::abs(titles.first().rect.center().y() - 155) <= 1.5);
        QVERIFY(titles.first().rect.right() <= 65 - 9 - 1);
    }

    // A hidden axis keeps its ticks and grid lines but shows no labels and no title.
    void hiddenAxis()
    {
        const AxisDrawingInformation axis =
            makeXAxis(0, 100, 65, 345, 400, 40, 1, plottest::plotFont(), -1, false, 1);
        DrawnAxis drawn(axis, false, QStringLiteral("Time (s)"));
        QVERIFY(drawn.device.texts().isEmpty());
        QVERIFY(!linesOf(drawn.device, Pen::Tick).isEmpty());
        QVERIFY(!linesOf(drawn.device, Pen::MajorGrid).isEmpty());
    }

    // Labels of the x axis are in divided units: 0..60000 by 1000 reads 0..60.
    void dividedLabels()
    {
        const AxisDrawingInformation axis =
            makeXAxis(0, 60000, 65, 345, 400, 40, 1000, plottest::plotFont(), -1, true, 1);
        QCOMPARE(axis.unitDivisor, 1000.0);
        DrawnAxis drawn(axis, false, QStringLiteral("Time (s)"));
        const QStringList texts = drawn.device.textStrings();
        QCOMPARE(texts.first(), QStringLiteral("0"));
        QVERIFY(texts.contains(QStringLiteral("60")));
        QVERIFY(!texts.contains(QStringLiteral("60000")));
        // Horizontally centred on their ticks, 9 pixels below the axis.
        for (const RecordedDrawing &label : drawn.device.texts()) {
            // The check above made sure that this label exists, so the loop can't pass for want of
            // it. As the range end it sits at 65 + 400 = 465.
            if (label.text == QStringLiteral("60"))
                QVERIFY(std::abs(label.rect.center().x() - 465) <= 1.5);
        }
        const QList<RecordedDrawing> titles = drawn.device.textsEqualTo(QStringLiteral("Time (s)"));
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles.first().rotation(), 0.0);
        QVERIFY(std::abs(titles.first().rect.center().x() - 265) <= 1.5);
    }

    // An axis whose range has no usable ticks draws nothing at all; an axis without a range
    // (a channel without data) draws its base line and title only.
    void emptyAxes_data()
    {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("length");
        QTest::addColumn<bool>("baseLineAndTitle");
        QTest::newRow("inverted range") << 5.0 << 1.0 << 300.0 << false;
        QTest::newRow("no length") << 0.0 << 10.0 << 0.0 << false;
        QTest::newRow("NaN range") << nanValue << nanValue << 300.0 << true;
        QTest::newRow("NaN end") << 0.0 << nanValue << 300.0 << true;
    }

    void emptyAxes()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, length);
        QFETCH(bool, baseLineAndTitle);
        const AxisDrawingInformation axis =
            makeYAxis(min, max, 5, 5, length, plottest::plotFont(), true, 1);
        RecordingPaintDevice device;
        {
            // The block ends the painter before the recording is read.
            QPainter painter(&device);
            drawAxis(&painter, QRectF(5, 5, 60, length), axis, true, true, true,
                     QStringLiteral("Oil"), plot(), axisColour);
        }
        if (!baseLineAndTitle) {
            QVERIFY(device.drawings.isEmpty());
            return;
        }
        // Both grids are switched on, so a single line proves that neither they nor the ticks were
        // drawn.
        QCOMPARE(device.ofKind(RecordedDrawing::Line).size(), 1);
        QCOMPARE(device.textStrings(), QStringList{QStringLiteral("Oil")});
    }

    // A long axis with short labels, or the densest grid setting, asks for more ticks than one
    // tick computation gives: the axis must still be labelled, not vanish with its grid.
    void longAxisKeepsLabels_data()
    {
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        // Used by the x rows alone; the vertical rows pass 0 as a filler.
        QTest::addColumn<double>("divisor");
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("density");
        // x values in microseconds shown in seconds: the first seconds of a lap.
        QTest::newRow("1440p width, densest grid") << false << 0.0 << 8e6 << 1e6 << 2400.0 << 2.0;
        QTest::newRow("4K width, denser grid") << false << 0.0 << 8e6 << 1e6 << 3750.0 << 1.5;
        QTest::newRow("4K width, a minute") << false << 0.0 << 60e6 << 1e6 << 3750.0 << 2.0;
        QTest::newRow("4K width, default grid") << false << 0.0 << 8e6 << 1e6 << 3750.0 << 1.0;
        QTest::newRow("4K height, densest grid") << true << -2.0 << 2.0 << 0.0 << 2000.0 << 2.0;
        QTest::newRow("4K height, rpm") << true << 0.0 << 8000.0 << 0.0 << 2000.0 << 2.0;
    }

    void longAxisKeepsLabels()
    {
        QFETCH(bool, vertical);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, divisor);
        QFETCH(double, length);
        QFETCH(double, density);
        const QFont font = plottest::plotFont();
        const AxisDrawingInformation axis =
            vertical ? makeYAxis(min, max, 5, 5, length, font, true, density)
                     : makeXAxis(min, max, 65, 45 + length, length, 40, divisor, font, -1, true,
                                 density);
        QVERIFY(axis.majorTicks.pixelStep > 0);
        QVERIFY(axis.minorTicks.pixelStep > 0);
        // 7 is the width of a hidden axis, so a larger one has made room for labels.
        if (vertical)
            QVERIFY(axis.area.width() > 7);

        PlotDrawingInformation info;
        info.plotArea = vertical ? QRect(65, 5, 400, int(length)) : QRect(65, 5, int(length), 400);
        // Large enough for the longest cases, which end at 65 + 3750 = 3815 across and 5 + 2000 =
        // 2005 down.
        RecordingPaintDevice device(QSize(4000, 2100));
        {
            QPainter painter(&device);
            drawAxis(&painter, vertical ? QRectF(5, 5, 60, length) : QRectF(65, 405, length, 40),
                     axis, vertical, true, true, QStringLiteral("Title"), info, axisColour);
        }
        const QStringList texts = device.textStrings();
        QVERIFY(texts.contains(QStringLiteral("Title")));
        const int exponent = axis.majorTicks.decimalsExponent;
        // Labels show divided values, so 8e6 by 1e6 is looked up as 8. The lower end needs no
        // division, being 0 in the x rows.
        const double last = vertical ? max : max / divisor;
        QVERIFY2(texts.contains(formatTickValue(min, exponent)), qPrintable(texts.join(' ')));
        QVERIFY2(texts.contains(formatTickValue(last, exponent)), qPrintable(texts.join(' ')));
        QVERIFY(!linesOf(device, Pen::MajorGrid).isEmpty());
    }

    // 150 labels' worth of axis: the labels stop after 101 and the minor ticks after 501, but
    // the zero line, base line and title are still drawn.
    void denseAxis()
    {
        AxisDrawingInformation axis;
        axis.visible = true;
        axis.font = plottest::plotFont();
        axis.min = -300;
        axis.max = 300;
        axis.pixelsPerUnit = 1;
        axis.zeroOffset = 300;
        // A label every 4 pixels over 600 pixels would make 151 of them, and a minor tick on each
        // pixel 601, so both limits are exceeded.
        axis.majorTicks = AxisTicks{-300, 0, 4, 4, 0};
        axis.minorTicks = AxisTicks{-300, 0, 1, 1, 0};
        RecordingPaintDevice device(QSize(800, 800));
        {
            QPainter painter(&device);
            PlotDrawingInformation info;
            info.plotArea = QRect(65, 5, 400, 600);
            drawAxis(&painter, QRectF(5, 5, 60, 600), axis, true, false, false,
                     QStringLiteral("Dense"), info, axisColour);
        }
        QStringList labels = device.textStrings();
        // Taking the title out leaves the labels to count, and the result of 1 shows that it was
        // drawn once.
        QVERIFY(labels.removeAll(QStringLiteral("Dense")) == 1);
        QCOMPARE(labels.size(), 101);
        const QList<QLineF> ticks = linesOf(device, Pen::Tick);
        int minorTicks = 0;
        for (const QLineF &line : ticks) {
            // Major ticks, base line and zero line share the pen alpha of the minor ticks, so
            // length has to tell them apart: a minor tick is a third of 7 pixels long.
            if (std::abs(line.length() - 7.0 / 3) < 1e-9)
                ++minorTicks;
        }
        QCOMPARE(minorTicks, 501);
        QVERIFY(ticks.contains(QLineF(65, 605, 65, 5)));                // base line
        QVERIFY(ticks.contains(QLineF(65, 605 - 300, 465, 605 - 300))); // zero line
    }
};

QTEST_MAIN(TestPlotAxis)
#include "tst_plotaxis.moc"
