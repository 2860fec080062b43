#include "../plot/plottestsupport.h"
#include "plot/plotlayout.h"
#include "scatterplot/scatterdrawing.h"
#include "support/recordingpaintdevice.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>

using namespace LinePlotDrawing;

namespace {

const double nanValue = qQNaN();

PlotColorPointList colourPoints(const QList<std::pair<double, QString>> &points)
{
    PlotColorPointList list;
    for (const auto &[value, colour] : points) {
        PlotColorPoint point;
        point.value = value;
        point.color = colour;
        list.append(point);
    }
    return list;
}

// A 200 x 100 data area at (10, 20) for x and y from 0 to 100: 2 pixels per x unit, 1 per y.
PlotDrawingInformation smallLayout()
{
    PlotDrawingInformation information;
    information.plotArea = QRect(10, 20, 200, 100);
    information.xAxis.min = 0;
    information.xAxis.pixelsPerUnit = 2;
    information.yAxis.min = 0;
    information.yAxis.pixelsPerUnit = 1;
    return information;
}

bool sameColour(const QColor &a, const QColor &b)
{
    return std::abs(a.redF() - b.redF()) < 0.01 && std::abs(a.greenF() - b.greenF()) < 0.01 &&
           std::abs(a.blueF() - b.blueF()) < 0.01 && std::abs(a.alphaF() - b.alphaF()) < 0.01;
}

} // namespace

class TestScatterDrawing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void colourForValue_data()
    {
        QTest::addColumn<PlotColorPointList>("points");
        QTest::addColumn<double>("value");
        QTest::addColumn<QColor>("expected");
        const PlotColorPointList blueRed = colourPoints({{0, "#0000ff"}, {100, "#ff0000"}});
        QTest::newRow("halfway") << blueRed << 50.0 << QColor::fromRgbF(0.5f, 0, 0.5f);
        QTest::newRow("below the first") << blueRed << -5.0 << QColor(Qt::blue);
        QTest::newRow("above the last") << blueRed << 150.0 << QColor(Qt::red);
        QTest::newRow("on the last") << blueRed << 100.0 << QColor(Qt::red);
        const PlotColorPointList equalPair =
            colourPoints({{0, "#000000"}, {50, "#00ff00"}, {50, "#0000ff"}, {100, "#ff0000"}});
        QTest::newRow("past an equal pair") << equalPair << 75.0 << QColor(Qt::white);
        QTest::newRow("before an equal pair") << equalPair << 25.0 << QColor::fromRgbF(0, 0.5f, 0);
        QTest::newRow("no points") << PlotColorPointList() << 5.0 << QColor(Qt::white);
        QTest::newRow("one point")
            << colourPoints({{3, "#123456"}}) << 99.0 << QColor(QStringLiteral("#123456"));
        QTest::newRow("not a number") << blueRed << nanValue << QColor(Qt::white);
    }
    void colourForValue()
    {
        QFETCH(PlotColorPointList, points);
        QFETCH(double, value);
        QFETCH(QColor, expected);
        const QColor colour = LinePlotDrawing::colourForValue(points, value);
        QVERIFY2(sameColour(colour, expected), qPrintable(colour.name(QColor::HexArgb)));
    }

    void interpolateColourClampsT()
    {
        QVERIFY(sameColour(interpolateColour(Qt::black, Qt::white, -1), Qt::black));
        QVERIFY(sameColour(interpolateColour(Qt::black, Qt::white, 2), Qt::white));
        QColor clear(Qt::white);
        clear.setAlpha(0);
        QVERIFY(std::abs(interpolateColour(clear, Qt::white, 0.5).alphaF() - 0.5f) < 0.01f);
    }

    void gradientStops_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<QList<double>>("positions");
        QTest::addColumn<QStringList>("colours");
        QTest::newRow("the points' own span") << 0.0 << 100.0 << QList<double>{0, 0.5, 1}
                                              << QStringList{"#0000ff", "#00ff00", "#ff0000"};
        QTest::newRow("reversed ends") << 100.0 << 0.0 << QList<double>{0, 0.5, 1}
                                       << QStringList{"#0000ff", "#00ff00", "#ff0000"};
        // The last point sits a third of the way up; above it the map holds its colour.
        QTest::newRow("beyond the last point") << 50.0 << 200.0 << QList<double>{0, 1.0 / 3, 1}
                                               << QStringList{"#00ff00", "#ff0000", "#ff0000"};
    }
    void gradientStops()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(QList<double>, positions);
        QFETCH(QStringList, colours);
        const QGradientStops stops =
            makeColourGuideGradient(
                colourPoints({{0, "#0000ff"}, {50, "#00ff00"}, {100, "#ff0000"}}), from, to)
                .stops();
        QCOMPARE(stops.size(), positions.size());
        for (qsizetype i = 0; i < stops.size(); ++i) {
            QVERIFY(qFuzzyCompare(stops[i].first + 1, positions[i] + 1));
            QVERIFY2(sameColour(stops[i].second, QColor::fromString(colours[i])),
                     qPrintable(stops[i].second.name()));
        }
    }

    // Boxes from centres 10 and 20 make a guide from 5 to 25: one box from 5 to 15, one from
    // 15 to 25, labelled with their centres; the returned bar is the hit area.
    void guideOfRangeBoxes()
    {
        RangeBox low{-1.7976931348623157e308, 15, 10, QColor(Qt::blue), true};
        RangeBox high{15, 1.7976931348623157e308, 20, QColor(Qt::red), false};
        RecordingPaintDevice device;
        QPainter painter(&device);
        const QFont font = plottest::plotFont();
        const QRectF area(500, 0, 80, 270);
        const ColourGuideGeometry guide = drawColourGuide(
            &painter, area, {}, font, Qt::white, QStringLiteral("Speed (km/h)"), {low, high});
        painter.end();
        QCOMPARE(guide.bottomValue, 5.0);
        QCOMPARE(guide.topValue, 25.0);
        QCOMPARE(guide.bar.top(), 35);
        QCOMPARE(guide.bar.height(), 200);
        QCOMPARE(guide.bar.width(), 20);
        const QList<RecordedDrawing> rects = device.ofKind(RecordedDrawing::Rect);
        QCOMPARE(rects.size(), 2);
        // 10 pixels per unit: 15 to 25 is the upper half of the bar, 5 to 15 the lower.
        QCOMPARE(rects[0].rect.top(), 135.0);
        QCOMPARE(rects[1].rect.top(), 35.0);
        QCOMPARE(rects[0].brush.color(), QColor(Qt::blue));
        QCOMPARE(rects[1].brush.color().alpha(), 30); // hidden
        QCOMPARE(device.textsEqualTo(QStringLiteral("10")).size(), 1);
        QCOMPARE(device.textsEqualTo(QStringLiteral("20")).size(), 1);
        QCOMPARE(device.textsEqualTo(QStringLiteral("20")).first().penAlpha(), 30);
        const QList<RecordedDrawing> titles = device.textsEqualTo(QStringLiteral("Speed (km/h)"));
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles.first().rotation(), -90.0);
        // The geometry the item publishes from the GUI thread is the one drawn.
        const ColourGuideGeometry computed =
            colourGuideGeometry(area, {}, font, QStringLiteral("Speed (km/h)"), {low, high});
        QCOMPARE(computed.bar, guide.bar);
    }

    // Painted, the gradient guide shows each colour point's colour at the row of its label:
    // the low end of the map at the bottom of the bar, the high end at the top.
    void gradientGuidePixels_data()
    {
        QTest::addColumn<PlotColorPointList>("points");
        QTest::newRow("blue to red") << colourPoints({{0, "#0000ff"}, {100, "#ff0000"}});
        QTest::newRow("three, above zero")
            << colourPoints({{50, "#0000ff"}, {125, "#00ff00"}, {200, "#ff0000"}});
        QTest::newRow("across zero") << colourPoints({{-3, "#ff0000"}, {1, "#0000ff"}});
    }
    void gradientGuidePixels()
    {
        QFETCH(PlotColorPointList, points);
        QImage image(100, 300, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        const ColourGuideGeometry guide =
            drawColourGuide(&painter, QRectF(0, 0, 80, 270), points, plottest::plotFont(),
                            Qt::white, QStringLiteral("Z ()"), {});
        painter.end();
        const int x = guide.bar.left() + 10;
        for (const PlotColorPoint &point : points) {
            // A pixel inside the bar, just off the label's row towards the middle.
            int y = int(guide.yOf(point.value));
            y = std::clamp(y, guide.bar.top() + 2, guide.bar.bottom() - 2);
            const QColor got = image.pixelColor(x, y);
            const QColor want = QColor::fromString(point.color);
            QVERIFY2(std::abs(got.red() - want.red()) < 20 &&
                         std::abs(got.green() - want.green()) < 20 &&
                         std::abs(got.blue() - want.blue()) < 20,
                     qPrintable(QStringLiteral("%1 at row %2: %3 instead of %4")
                                    .arg(point.value)
                                    .arg(y)
                                    .arg(got.name(), want.name())));
        }
    }

    // A guide of a single colour point spans no values: no label can be placed, and none is
    // drawn at a row that is not a number.
    void guideOfOnePointDrawsNoLabel()
    {
        RecordingPaintDevice device;
        QPainter painter(&device);
        drawColourGuide(&painter, QRectF(0, 0, 80, 270), colourPoints({{5, "#ff0000"}}),
                        plottest::plotFont(), Qt::white, QStringLiteral("Z ()"), {});
        painter.end();
        QCOMPARE(device.textsEqualTo(QStringLiteral("5")).size(), 0);
    }

    void markerShapes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("ellipses");
        QTest::addColumn<int>("rects");
        QTest::addColumn<int>("points");
        QTest::newRow("cross") << int(PlotPresenter::crossMarker) << 2 << 0 << 0 << 0;
        QTest::newRow("plus") << int(PlotPresenter::plusMarker) << 2 << 0 << 0 << 0;
        QTest::newRow("triangle") << int(PlotPresenter::triangleMarker) << 3 << 0 << 0 << 0;
        QTest::newRow("circle") << int(PlotPresenter::circleMarker) << 0 << 1 << 0 << 0;
        QTest::newRow("square") << int(PlotPresenter::squareMarker) << 0 << 0 << 1 << 0;
        QTest::newRow("small dot") << int(PlotPresenter::dotSmallMarker) << 0 << 0 << 0 << 1;
        QTest::newRow("big dot") << int(PlotPresenter::dotBigMarker) << 0 << 1 << 0 << 1;
        QTest::newRow("none") << int(PlotPresenter::noMarker) << 0 << 0 << 0 << 0;
        QTest::newRow("out of range") << 42 << 2 << 0 << 0 << 0;
    }
    void markerShapes()
    {
        QFETCH(int, type);
        QFETCH(int, lines);
        QFETCH(int, ellipses);
        QFETCH(int, rects);
        QFETCH(int, points);
        RecordingPaintDevice device;
        QPainter painter(&device);
        drawMarker(&painter, 50, 50, 6, 6, type);
        painter.end();
        QCOMPARE(device.ofKind(RecordedDrawing::Line).size(), lines);
        QCOMPARE(device.ofKind(RecordedDrawing::Ellipse).size(), ellipses);
        QCOMPARE(device.ofKind(RecordedDrawing::Rect).size(), rects);
        QCOMPARE(device.ofKind(RecordedDrawing::Point).size(), points);
        // Every shape lies inside the marker's box.
        for (const RecordingPaintDevice::Segment &segment : device.segments()) {
            QVERIFY(QRectF(47, 47, 6, 6).contains(segment.line.p1()));
            QVERIFY(QRectF(47, 47, 6, 6).contains(segment.line.p2()));
        }
    }

    void crossAndTriangleCorners()
    {
        RecordingPaintDevice device;
        QPainter painter(&device);
        drawMarker(&painter, 50, 50, 6, 6, PlotPresenter::crossMarker);
        drawMarker(&painter, 20, 20, 6, 6, PlotPresenter::triangleMarker);
        painter.end();
        const QList<RecordedDrawing> lines = device.ofKind(RecordedDrawing::Line);
        QCOMPARE(lines[0].line, QLineF(47, 47, 53, 53));
        QCOMPARE(lines[1].line, QLineF(47, 53, 53, 47));
        QCOMPARE(lines[2].line, QLineF(20, 17, 23, 23)); // apex at the top
        QCOMPARE(lines[3].line, QLineF(23, 23, 17, 23));
        QCOMPARE(lines[4].line, QLineF(17, 23, 20, 17));
    }

    // Points land where the axes place them, in the colour the map gives their Z.
    void pointsIntoAnImage()
    {
        QImage image(300, 200, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        const QList<ScatterPoint> points{{0, 0, 0, 0}, {50, 50, 100, 1}, {100, 100, 50, 2}};
        drawScatterPoints(&painter, points, {0, 100},
                          colourPoints({{0, "#0000ff"}, {100, "#ff0000"}}), Qt::yellow, -1, -1,
                          false, true, PlotPresenter::squareMarker, smallLayout(), Qt::white, {});
        painter.end();
        // x 50 -> 10 + 100, y 50 -> 120 - 50; the square's left edge is 3 pixels left of it.
        QCOMPARE(image.pixelColor(107, 70), QColor(Qt::red));
        // The point at (100, 100) is the area's top right corner; its blend is halfway.
        const QColor corner = image.pixelColor(207, 20);
        QVERIFY2(sameColour(corner, QColor::fromRgbF(0.5f, 0, 0.5f)), qPrintable(corner.name()));
        // The point at the range's left edge is at the area's left edge; what lies left of it is
        // clipped.
        QCOMPARE(image.pixelColor(7, 120), QColor(Qt::black));
        QCOMPARE(image.pixelColor(10, 117), QColor(Qt::blue));
    }

    // A constant colour channel (or one whose range is unknown) used to hide every point; they
    // are now drawn, in the foreground colour.
    void degenerateZRangeStillDrawsPoints_data()
    {
        QTest::addColumn<double>("zMin");
        QTest::addColumn<double>("zMax");
        QTest::newRow("constant") << 7.0 << 7.0;
        QTest::newRow("unknown") << nanValue << nanValue;
    }
    void degenerateZRangeStillDrawsPoints()
    {
        QFETCH(double, zMin);
        QFETCH(double, zMax);
        RecordingPaintDevice device;
        QPainter painter(&device);
        drawScatterPoints(&painter, {{10, 10, 7, 0}, {20, 20, 7, 1}}, {zMin, zMax},
                          colourPoints({{0, "#0000ff"}, {100, "#ff0000"}}), Qt::yellow, -1, -1,
                          false, true, PlotPresenter::crossMarker, smallLayout(), Qt::green, {});
        painter.end();
        const QList<RecordedDrawing> lines = device.ofKind(RecordedDrawing::Line);
        QCOMPARE(lines.size(), 4);
        for (const RecordedDrawing &line : lines)
            QCOMPARE(line.penColour(), QColor(Qt::green));
    }

    // Holes (NaN coordinates) and points the axes cannot place are neither marked nor joined;
    // the line resumes after them.
    void holesAreSkipped()
    {
        RecordingPaintDevice device;
        QPainter painter(&device);
        const QList<ScatterPoint> points{
            {10, 10, 0, 0}, {nanValue, 20, 0, 1}, {30, 30, 0, 2}, {40, 40, 0, 3}};
        drawScatterPoints(&painter, points, {0, 0}, {}, Qt::yellow, 1, -1, true, false,
                          PlotPresenter::plusMarker, smallLayout(), Qt::white, {});
        painter.end();
        // Three markers of two lines, one joining line (between the last two points), and no
        // cursor marker for the hole the cursor is on.
        const QList<RecordedDrawing> lines = device.ofKind(RecordedDrawing::Line);
        QCOMPARE(lines.size(), 7);
        int joining = 0;
        for (const RecordedDrawing &line : lines) {
            QVERIFY(std::isfinite(line.line.x1()) && std::isfinite(line.line.y1()));
            if (line.penAlpha() < 255) {
                ++joining;
                QCOMPARE(line.line, QLineF(70, 90, 90, 80));
            }
        }
        QCOMPARE(joining, 1);
    }

    // Joining lines at a third of the foreground's alpha, markers at full: the markers stay
    // readable where the path piles up.
    void linesAndCursors()
    {
        RecordingPaintDevice device;
        QPainter painter(&device);
        const QList<ScatterPoint> points{{10, 10, 0, 0}, {20, 20, 0, 1}, {30, 30, 0, 2}};
        drawScatterPoints(&painter, points, {0, 0}, {}, Qt::yellow, 2, 0, true, false,
                          PlotPresenter::noMarker, smallLayout(), Qt::white, {});
        painter.end();
        const QList<RecordedDrawing> lines = device.ofKind(RecordedDrawing::Line);
        // Two joining lines, then the second cursor's cross, then the first's on top.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0].penAlpha(), int(0.333 * 255));
        QCOMPARE(lines[2].penColour().rgb(), QColor(Qt::yellow).rgb());
        QCOMPARE(lines[2].penAlpha(), int(std::lround(0.35 * 255)));
        QCOMPARE(lines[2].pen.widthF(), 3.0);
        QCOMPARE(lines[4].penAlpha(), 255);
        QCOMPARE(lines[4].line, QLineF(65, 85, 75, 95)); // (30, 30) -> (70, 90), 10 x 10
        QVERIFY(lines[4].clipEnabled);
    }

    // With two range boxes or more, a point takes the colour of the first box its Z lies in.
    void boxColours()
    {
        RecordingPaintDevice device;
        QPainter painter(&device);
        const QList<RangeBox> boxes{{-1e308, 15, 10, QColor(Qt::blue), true},
                                    {15, 1e308, 20, QColor(Qt::red), true}};
        drawScatterPoints(&painter, {{10, 10, 12, 0}, {20, 20, 15, 1}, {30, 30, 19, 2}}, {0, 30},
                          colourPoints({{0, "#00ff00"}}), Qt::yellow, -1, -1, false, true,
                          PlotPresenter::dotSmallMarker, smallLayout(), Qt::white, boxes);
        painter.end();
        const QList<RecordedDrawing> dots = device.ofKind(RecordedDrawing::Point);
        QCOMPARE(dots.size(), 3);
        QCOMPARE(dots[0].penColour(), QColor(Qt::blue));
        QCOMPARE(dots[1].penColour(), QColor(Qt::blue)); // on the shared bound: the lower box
        QCOMPARE(dots[2].penColour(), QColor(Qt::red));
    }
};

QTEST_MAIN(TestScatterDrawing)
#include "tst_scatterdrawing.moc"
