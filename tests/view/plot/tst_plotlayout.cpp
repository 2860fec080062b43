/*
 * Checks how makePlotDrawingInformation divides a widget of 800 by 500 pixels among the data area,
 * the axis bands, the milestone strip and the colour guide. A test changes a few options in a
 * struct of defaults, builds the layout and compares its rectangles with sums made from the same
 * text sizes and band heights. Bands have fractional sizes, and the data area is cut to whole
 * pixels only at the end, so the expected values must be cut at the same point.
 */
#include "plot/plotaxis.h"
#include "plot/plotlayout.h"
#include "plottestsupport.h"

#include <QTest>

#include <cmath>

using namespace LinePlotDrawing;

namespace {

const double nanValue = qQNaN();

// The indices are the same for each milestone because these tests count rows and boxes and don't
// look at labels. The group type is what decides the row.
RaceMilestoneInformation milestone(RaceMilestoneType type, MilestoneGroupType group, double startX,
                                   double endX)
{
    RaceMilestoneInformation m;
    m.type = type;
    m.lapType = MilestoneLapType::normal;
    m.lapIndex = 1;
    m.groupType = group;
    m.groupIndex = 0;
    m.startX = startX;
    m.endX = endX;
    return m;
}

// A lap, a sector and a corner: three rows.
QList<RaceMilestoneInformation> threeRows()
{
    return {
        milestone(RaceMilestoneType::lapStart, MilestoneGroupType::trackExtremeties, 0, 90),
        milestone(RaceMilestoneType::sectorStart, MilestoneGroupType::sectors, 0, 30),
        milestone(RaceMilestoneType::sectorStart, MilestoneGroupType::cornersAndStraights, 0, 10)};
}

// The options of one layout, with the line plot's choices as defaults.
struct Layout
{
    // The y range holds zero 10 units above its lower end, which stored() uses to check the zero
    // offset.
    double xMin = 0, xMax = 100, divisor = 1, yMin = -10, yMax = 30;
    QSizeF size{800, 500};
    QFont axisFont = plottest::plotFont(12);
    QFont legendFont = plottest::plotFont(14);
    bool fixedXAxisHeight = false, noYAxis = false, showColourGuide = false;
    PlotColorPointList colourPoints;
    QList<RangeBox> rangeBoxes;
    bool showRaceMilestones = true;
    QList<SectorGroup> groups;
    QList<RaceMilestoneInformation> milestones;
    bool milestonesOverPlot = false;
    double cursorX = 50;
    // -1 sets no limit on the milestone rows.
    int maxRows = -1;
    bool cornersAndStraights = true, showXAxis = true, showYAxis = true;
    double density = 1;

    // Passes the options by position. Neighbouring arguments often share a type, such as the two
    // fonts and the runs of booleans, so a swapped pair would still compile and has to be watched
    // for when the signature changes.
    PlotDrawingInformation make() const
    {
        return makePlotDrawingInformation(xMin, xMax, divisor, yMin, yMax, size, axisFont,
                                          legendFont, fixedXAxisHeight, noYAxis, showColourGuide,
                                          colourPoints, rangeBoxes, showRaceMilestones, groups,
                                          milestones, milestonesOverPlot, cursorX, maxRows,
                                          cornersAndStraights, showXAxis, showYAxis, density);
    }
};

// The height of one milestone row, a line of text and 5 percent. It stays fractional, and callers
// cut it to whole pixels after multiplying by the number of rows.
double rowHeight(const QFont &font)
{
    return 1.05 * textSize(font, QStringLiteral("XyXy")).height();
}

} // namespace

class TestPlotLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Expected and actual positions both depend on text sizes, so without the font the whole run
    // stops here.
    void initTestCase()
    {
        QVERIFY2(plottest::plotFontInstalled(), "the B612 font is missing: run scripts/setup");
    }

    // The data area starts 5 pixels down unless a strip of milestones sits above it.
    void topOfTheDataArea_data()
    {
        // The last column is the number of rows expected in the result, not an option of the
        // layout. Milestones drawn over the plot keep their three rows but take no height from the
        // data area.
        QTest::addColumn<bool>("withMilestones");
        QTest::addColumn<bool>("show");
        QTest::addColumn<bool>("overPlot");
        QTest::addColumn<int>("rows");
        QTest::newRow("no milestones") << false << true << false << 0;
        QTest::newRow("milestones hidden") << true << false << false << 0;
        QTest::newRow("milestones over the plot") << true << true << true << 3;
        QTest::newRow("three rows above the plot") << true << true << false << 3;
    }

    void topOfTheDataArea()
    {
        QFETCH(bool, withMilestones);
        QFETCH(bool, show);
        QFETCH(bool, overPlot);
        QFETCH(int, rows);

        Layout layout;
        if (withMilestones)
            layout.milestones = threeRows();
        layout.showRaceMilestones = show;
        layout.milestonesOverPlot = overPlot;
        const PlotDrawingInformation info = layout.make();

        // The cut comes after the multiplication: three rows of 18.9 pixels give 56, where cutting
        // each row first would give 54.
        const int stripHeight = int(rows * rowHeight(layout.axisFont));
        // With a strip above, its height is followed by 10 pixels, so a strip of 56 puts the data
        // area at 66.
        const int top = rows && !overPlot ? stripHeight + 10 : 5;
        QCOMPARE(info.plotArea.top(), top);
        QCOMPARE(info.raceMilestoneArea.rowOfGroupType.size(), rows);
        if (rows) {
            // The strip runs from 5 pixels below the top to where its rows end.
            QCOMPARE(info.raceMilestoneArea.area.top(), 5);
            // QRect::bottom() is top + height - 1, so rows that take 56 pixels from 0 end at 55.
            // Moving the top to 5 leaves that edge where it is.
            QCOMPARE(info.raceMilestoneArea.area.bottom(), stripHeight - 1);
            QCOMPARE(info.raceMilestoneArea.area.left(), info.plotArea.left());
            QCOMPARE(info.raceMilestoneArea.area.width(), info.plotArea.width());
            QCOMPARE(info.raceMilestoneArea.elements.size(), 3);
        } else {
            QVERIFY(info.raceMilestoneArea.elements.isEmpty());
        }
        // Below the data area: the x-axis band and 5 pixels.
        const double band = xAxisBandHeight(layout.axisFont, false, true);
        // The sum is formed with the fractional band and cut once. The x band's area is a QRectF,
        // whose bottom is exactly y + height, hence 495 and not 494.
        QCOMPARE(info.plotArea.height(), int(500 - (top + band + 5)));
        QCOMPARE(info.xAxis.area.bottom(), 495.0);
        QCOMPARE(info.xAxis.area.height(), band);
    }

    // Left of the data area: 5 pixels without a y axis, a 7-pixel band for a hidden one, the
    // labels' band for a shown one.
    void leftOfTheDataArea_data()
    {
        // The first row also asks for a visible y axis, which shows that noYAxis takes precedence.
        QTest::addColumn<bool>("noYAxis");
        QTest::addColumn<bool>("showYAxis");
        QTest::newRow("no y axis") << true << true;
        QTest::newRow("hidden y axis") << false << false;
        QTest::newRow("y axis") << false << true;
    }

    void leftOfTheDataArea()
    {
        QFETCH(bool, noYAxis);
        QFETCH(bool, showYAxis);

        Layout layout;
        layout.noYAxis = noYAxis;
        layout.showYAxis = showYAxis;
        const PlotDrawingInformation info = layout.make();
        // The space left of the data area: the margin of 5 pixels and, if there is a y axis, the
        // width of its band. It is kept fractional for the sums below, while the data area starts
        // at its whole part.
        double yBand = 5;
        if (!noYAxis) {
            yBand = info.yAxis.area.width() + 5;
            QCOMPARE(info.yAxis.area.left(), 5.0);
            QCOMPARE(info.yAxis.area.top(), double(info.plotArea.top()));
            // Both axes span the data area before it is cut to whole pixels.
            const double plotHeight = 500 - (5 + xAxisBandHeight(layout.axisFont, false, true) + 5);
            QCOMPARE(info.yAxis.area.height(), plotHeight);
            QCOMPARE(info.plotArea.height(), int(plotHeight));
            QCOMPARE(info.yAxis.visible, showYAxis);
        } else {
            // Without a y axis its record stays as constructed, with a NaN minimum.
            QVERIFY(std::isnan(info.yAxis.min));
        }
        if (noYAxis)
            QCOMPARE(info.plotArea.left(), 5);
        else if (!showYAxis)
            QCOMPARE(info.plotArea.left(), 12);
        else
            QVERIFY(info.plotArea.left() > 12);
        QCOMPARE(info.plotArea.left(), int(yBand));
        const double plotWidth = 800 - (yBand + 5);
        QCOMPARE(info.plotArea.width(), int(plotWidth));
        // The scale comes from the width before it is cut. Without a y axis that is 800 - 10 = 790
        // pixels over 100 units, or 7.9 per unit; with a fractional band the cut width would give
        // a slightly different scale from the one the ticks use.
        QCOMPARE(info.xPixelsPerUnit, plotWidth / 100);
        QCOMPARE(info.xAxis.area, QRectF(yBand, 495 - info.xAxis.area.height(), plotWidth,
                                         info.xAxis.area.height()));
        QCOMPARE(info.colourGuideArea, QRectF());
    }

    void stored()
    {
        Layout layout;
        layout.xMin = 1000;
        layout.xMax = 61000;
        // The axis shows x divided by this, so the window 1000..61000 reads 1..61, while xMin and
        // xMax are stored undivided.
        layout.divisor = 1000;
        const PlotDrawingInformation info = layout.make();
        QCOMPARE(info.xMin, 1000.0);
        QCOMPARE(info.xMax, 61000.0);
        QCOMPARE(info.yMin, -10.0);
        QCOMPARE(info.yMax, 30.0);
        QCOMPARE(info.legendFont, layout.legendFont);
        QCOMPARE(info.xAxis.unitDivisor, 1000.0);
        // Holds if the first tick is a whole number, as it should be for ticks chosen in divided
        // units over a range of 60.
        QCOMPARE(info.xAxis.majorTicks.first, 1.0 * std::ceil(info.xAxis.majorTicks.first));
        // The lower end is -10, so zero lies 10 units above it.
        QCOMPARE(info.yAxis.zeroOffset, 10 * info.yAxis.pixelsPerUnit);
        QVERIFY(std::isnan(info.xAxis.zeroOffset));

        // The preview strip's fixed x band.
        layout.fixedXAxisHeight = true;
        QCOMPARE(layout.make().xAxis.area.height(), 25.0);
    }

    // The colour guide sits right of the data area, as wide as its widest label and 50
    // pixels.
    void colourGuide()
    {
        Layout layout;
        layout.showColourGuide = true;
        layout.milestones.clear();
        layout.colourPoints = {{0, QStringLiteral("#0000ff")}, {1234.5, QStringLiteral("#ff0000")}};
        const PlotDrawingInformation info = layout.make();
        // The label "1234.5" is wider than "0", so it sets the width.
        const double width = 50 + textSize(layout.axisFont, QStringLiteral("1234.5")).width();
        const double yBand = info.yAxis.area.width() + 5;
        const double plotWidth = 800 - (width + yBand + 5);
        QCOMPARE(info.plotArea.width(), int(plotWidth));
        // The guide starts 5 pixels right of the data area. As plotWidth already leaves out the
        // guide, the y band and those 5 pixels, its right edge falls on the widget's edge at 800.
        // Its height is that of the y axis, before cutting.
        QCOMPARE(info.colourGuideArea, QRectF(plotWidth + yBand + 5, info.plotArea.top(), width,
                                              info.yAxis.area.height()));
    }

    // When range boxes are given, their centres are the labels and the colour points are ignored.
    // Without labels, or with nothing to label, the fixed 50 pixels remain.
    void colourGuideSize_data()
    {
        QTest::addColumn<PlotColorPointList>("points");
        QTest::addColumn<QList<RangeBox>>("boxes");
        QTest::addColumn<bool>("showLabels");
        QTest::addColumn<QString>("widest"); // the label that sets the width

        const PlotColorPointList points{{-5, "#000000"}, {12.75, "#ffffff"}};
        RangeBox box;
        box.centre = 1e7; // six significant digits: "1e+07"
        RangeBox small;
        small.centre = 0.5;
        QTest::newRow("colour points") << points << QList<RangeBox>{} << true << "12.75";
        QTest::newRow("range boxes win")
            << points << QList<RangeBox>{small, box} << true << "1e+07";
        QTest::newRow("no labels") << points << QList<RangeBox>{box} << false << "";
        QTest::newRow("nothing") << PlotColorPointList{} << QList<RangeBox>{} << true << "";
    }

    void colourGuideSize()
    {
        QFETCH(PlotColorPointList, points);
        QFETCH(QList<RangeBox>, boxes);
        QFETCH(bool, showLabels);
        QFETCH(QString, widest);
        const QFont font = plottest::plotFont();
        // An empty text in the table means that no label adds to the width.
        const double expected = 50 + (widest.isEmpty() ? 0 : textSize(font, widest).width());
        QCOMPARE(LinePlotDrawing::colourGuideSize(points, boxes, font, showLabels), expected);
    }

    // Without an x range the layout still holds numbers where it places things, and no ticks.
    void noRange()
    {
        // NaN ranges stand for a plot without data. The tick functions refuse them and return a
        // pixel step of 0, and the three milestones get no boxes, having no window to lie in.
        Layout layout;
        layout.xMin = nanValue;
        layout.xMax = nanValue;
        layout.yMin = nanValue;
        layout.yMax = nanValue;
        layout.milestones = threeRows();
        const PlotDrawingInformation info = layout.make();
        QCOMPARE(info.xAxis.majorTicks.pixelStep, 0.0);
        QCOMPARE(info.yAxis.majorTicks.pixelStep, 0.0);
        QVERIFY(info.raceMilestoneArea.elements.isEmpty());
        QCOMPARE(info.plotArea.left(), 5); // a visible y axis without labels has no band
    }
};

// Creates the application object, which fonts need, and runs the slots. The test class is defined
// in a source file, so the moc output has to be included after it.
QTEST_MAIN(TestPlotLayout)
#include "tst_plotlayout.moc"
