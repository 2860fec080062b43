/*
 * Checks the plain values and free functions a line plot is drawn from: tick choice, number texts,
 * text sizes, conversions between x values and pixels, equality, defaults and the names the types
 * are registered under. Most table-driven tests feed inputs through the functions and compare with
 * hand-computed results; the number texts and type ids are worked out while the table is built.
 * Meta types must be registered before their names are looked up, and the font must be installed
 * before text is measured, so both happen in the set-up slot. NaN runs through the tests as the
 * mark of an unset number, which is why many checks use isnan instead of a comparison.
 */
#include "logs/logsdatapresenter.h"
#include "plot/axisticks.h"
#include "plot/plotdrawingtypes.h"
#include "plottestsupport.h"

#include <QFontMetrics>
#include <QMetaType>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace LinePlotDrawing;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
// NaN differs from itself under ==, so results that should be NaN are tested with std::isnan, and
// a record holding one can't equal its own copy.
const double nanValue = qQNaN();

// The second argument is the expected value, and the tolerance follows it: 1e-9 absolute up to a
// magnitude of 1, relative beyond. An expected 1015 allows about 1e-6 of difference, an expected 0
// allows 1e-9. A NaN on either side makes the comparison false, so it fails the check.
bool near(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
}

// An axis record with a number in every field, so that equality depends on the one field a
// test changes.
AxisDrawingInformation finiteAxis()
{
    AxisDrawingInformation axis;
    axis.area = QRectF(1, 2, 3, 4);
    axis.visible = true;
    axis.pixelsPerUnit = 2;
    axis.min = 0;
    axis.max = 10;
    // The fields are, in order, the first tick's value, its offset in pixels from the start of the
    // range, the step, the step in pixels, and the exponent that sets the decimals of the labels.
    axis.majorTicks = AxisTicks{0, 0, 1, 2, 0};
    axis.minorTicks = AxisTicks{0, 0, 0.5, 1, -1};
    axis.zeroOffset = 0;
    axis.unitDivisor = 1;
    return axis;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase ahead of the
// others. A slot whose name ends in _data fills the table for the slot of the same stem, which
// then runs once per row and reads its columns with QFETCH under the exact names given to
// addColumn.
class TestPlotDrawingTypes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A failed check here makes Qt Test skip the remaining tests, so a missing font shows up as
    // one clear message and not as many wrong text sizes. The registration has to come before
    // metaTypeNames, which finds the types by name at run time.
    void initTestCase()
    {
        QVERIFY2(plottest::plotFontInstalled(), "the B612 font is missing: run scripts/setup");
        registerPlotDrawingTypes();
    }

    // Pixel columns follow from the values: the offset is (first - min) * pixelsPerUnit and the
    // pixel step is step * pixelsPerUnit. The wanted count is a target, not a promise: 1013..1027
    // asks for 5 and gets a step of 5, with ticks at 1015, 1020 and 1025.
    void axisTicks_data()
    {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("pixelsPerUnit");
        QTest::addColumn<int>("wanted");
        QTest::addColumn<AxisTicks>("expected");

        QTest::newRow("0..100") << 0.0 << 100.0 << 5.0 << 10 << AxisTicks{0, 0, 10, 50, 1};
        // The range of 2.4 over 5 wanted ticks is 0.48, and the step expected is 0.5. The first
        // multiple of it inside the range is 0.5, which lies (0.5 - 0.3) * 100 = 20 pixels from
        // the start.
        QTest::newRow("0.3..2.7") << 0.3 << 2.7 << 100.0 << 5 << AxisTicks{0.5, 20, 0.5, 50, -2};
        QTest::newRow("0..1") << 0.0 << 1.0 << 400.0 << 5 << AxisTicks{0, 0, 0.2, 80, -2};
        // Multiples of the step are taken upwards from a negative start too: the first at or above
        // -3.7 is -2, not -4, at (-2 + 3.7) * 10 = 17 pixels.
        QTest::newRow("-3.7..12.2") << -3.7 << 12.2 << 10.0 << 8 << AxisTicks{-2, 17, 2, 20, -1};
        QTest::newRow("1013..1027")
            << 1013.0 << 1027.0 << 20.0 << 5 << AxisTicks{1015, 40, 5, 100, -1};
        // Windows a rounding error off a tick keep it, as they do one a rounding error short of
        // their last.
        QTest::newRow("a rounding error past 0")
            << 1.5e-14 << 157.6 << 5.0 << 8 << AxisTicks{0, 0, 20, 100, 0};
        QTest::newRow("a rounding error below 0")
            << -8.4e-15 << 157.6 << 5.0 << 8 << AxisTicks{0, 0, 20, 100, 0};
        // Taking the next multiple strictly at or above the start would put the first tick at
        // 1020, 100 pixels in, and lose the label at 1000. The excess of 1e-12 is several times
        // the spacing of doubles near 1000, so it survives in the sum.
        QTest::newRow("a rounding error past 1000")
            << 1000 + 1e-12 << 1100.0 << 5.0 << 5 << AxisTicks{1000, 0, 20, 100, 0};

        // The result for input that can't be ticked. Its zero pixel step is what the layout tests
        // look for when an axis has no range.
        const AxisTicks empty{0, 0, 0, 0, -1};
        QTest::newRow("empty range") << 0.0 << 0.0 << 1.0 << 5 << empty;
        QTest::newRow("inverted range") << 5.0 << 1.0 << 1.0 << 5 << empty;
        QTest::newRow("no ticks wanted") << 0.0 << 1.0 << 1.0 << 0 << empty;
        QTest::newRow("negative count") << 0.0 << 1.0 << 1.0 << -3 << empty;
        QTest::newRow("101 ticks") << 0.0 << 1.0 << 1.0 << 101 << empty;
        QTest::newRow("zero scale") << 0.0 << 1.0 << 0.0 << 5 << empty;
        QTest::newRow("negative scale") << 0.0 << 1.0 << -2.0 << 5 << empty;
        // Non-numbers give no ticks instead of reaching floor() and an int.
        QTest::newRow("NaN min") << nanValue << 1.0 << 1.0 << 5 << empty;
        QTest::newRow("NaN max") << 0.0 << nanValue << 1.0 << 5 << empty;
        QTest::newRow("NaN scale") << 0.0 << 1.0 << nanValue << 5 << empty;
        QTest::newRow("infinite min") << -inf << 1.0 << 1.0 << 5 << empty;
        QTest::newRow("infinite max") << 0.0 << inf << 1.0 << 5 << empty;
        QTest::newRow("infinite scale") << 0.0 << 1.0 << inf << 5 << empty;
        // Both ends are finite, but their difference of 2e308 exceeds the largest double and
        // becomes infinite, so checking the ends alone would let it through.
        QTest::newRow("range overflows") << -1e308 << 1e308 << 1.0 << 5 << empty;
    }

    // Computed doubles are compared within a tolerance, and the value found is printed on failure.
    // The exponent is an integer and has to match exactly.
    void axisTicks()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, pixelsPerUnit);
        QFETCH(int, wanted);
        QFETCH(AxisTicks, expected);

        const AxisTicks ticks = computeAxisTicks(min, max, pixelsPerUnit, wanted);
        QVERIFY2(near(ticks.first, expected.first), qPrintable(QString::number(ticks.first)));
        QVERIFY2(near(ticks.firstOffset, expected.firstOffset),
                 qPrintable(QString::number(ticks.firstOffset)));
        QVERIFY2(near(ticks.step, expected.step), qPrintable(QString::number(ticks.step)));
        QVERIFY2(near(ticks.pixelStep, expected.pixelStep),
                 qPrintable(QString::number(ticks.pixelStep)));
        QCOMPARE(ticks.decimalsExponent, expected.decimalsExponent);
    }

    // The labels of a step read with the decimals the step needs, and the ticks cover the
    // range: every tick lies inside it, one step apart, the first within a step of its start.
    void tickLabels_data()
    {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("wanted");
        QTest::addColumn<QStringList>("labels");

        QTest::newRow("step 0.5") << 0.0 << 2.0 << 4
                                  << QStringList{"0.00", "0.50", "1.00", "1.50", "2.00"};
        // Step 2 carries the exponent -1, as in the -3.7..12.2 row of axisTicks, so its whole
        // numbers still show one decimal. A step of 20 has exponent 0 and would show none.
        QTest::newRow("step 2") << 0.0 << 8.0 << 4
                                << QStringList{"0.0", "2.0", "4.0", "6.0", "8.0"};
        QTest::newRow("step 10") << 0.0 << 40.0 << 4 << QStringList{"0", "10", "20", "30", "40"};
        QTest::newRow("step 1") << -2.0 << 2.0 << 4 << QStringList{"-2", "-1", "0", "1", "2"};
        // The range of 0.09 over 4 is 0.0225, and the step expected is 0.025, which needs three
        // decimals. The first tick is then 0.025, not the range's start of 0.01.
        QTest::newRow("step 0.025")
            << 0.01 << 0.1 << 4 << QStringList{"0.025", "0.050", "0.075", "0.100"};
        // The tick at zero is reached by adding steps to a first tick a rounding error below
        // its true value; it still reads as zero, not as "-0.000".
        QTest::newRow("crossing zero, step 0.02")
            << -0.02 << 0.05 << 4 << QStringList{"-0.020", "0.000", "0.020", "0.040"};
        // Six steps of 0.01 span the range, and with a tick on both ends that makes seven labels
        // for six wanted.
        QTest::newRow("crossing zero, step 0.01")
            << -0.01 << 0.05 << 6
            << QStringList{"-0.01", "0.00", "0.01", "0.02", "0.03", "0.04", "0.05"};
    }

    void tickLabels()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(int, wanted);
        QFETCH(QStringList, labels);

        const AxisTicks ticks = computeAxisTicks(min, max, 10, wanted);
        // The empty result, with first and step both 0, fails this check for each minimum in the
        // table. That matters for the loop below, which a zero step would never end.
        QVERIFY(ticks.first >= min - 1e-12 && ticks.first < min + ticks.step);
        QStringList shown;
        // Each tick is computed from the first one, so rounding errors don't add up along the
        // axis. The slack of 1e-12 keeps a last tick that rounds to just past the maximum.
        for (int i = 0; ticks.first + i * ticks.step <= max + 1e-12; ++i)
            shown.append(formatTickValue(ticks.first + i * ticks.step, ticks.decimalsExponent));
        QCOMPARE(shown, labels);
    }

    // The texts are produced here, while the table is built, and the test itself compares strings.
    // A negative exponent gives that many decimals, so -3 turns -0.25 into "-0.250", and a
    // positive one gives none.
    void numberTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("tick 2.5, exponent -1") << formatTickValue(2.5, -1) << "2.5";
        QTest::newRow("tick 20, exponent 1") << formatTickValue(20, 1) << "20";
        QTest::newRow("tick -0.25, exponent -3") << formatTickValue(-0.25, -3) << "-0.250";
        // A value that is not a number has an empty text, so "nan" is not shown to the user.
        QTest::newRow("value NaN") << formatValue(nanValue, 2) << "";
        QTest::newRow("value 1.234, 2 decimals") << formatValue(1.234, 2) << "1.23";
        // A negative count of decimals acts as zero decimals: 3.25 reads "3" and is not rounded to
        // hundreds.
        QTest::newRow("value, negative decimals") << formatValue(3.25, -2) << "3";
    }

    void numberTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // One line of text measures a line high, whatever its ink, and as wide as it advances.
    void textSizeIsALine()
    {
        for (int pixels : {12, 14}) {
            const QFont font = plottest::plotFont(pixels);
            const QFontMetrics metrics(font);
            // Texts with little ink or a leading space: a size taken from the inked pixels would
            // make "--" far lower than a line and drop the space before the bracket.
            for (const QString &text : {QStringLiteral("XyXy"), QStringLiteral("--"),
                                        QStringLiteral("88.88"), QStringLiteral(" ()")}) {
                const QSizeF size = textSize(font, text);
                QVERIFY2(size.height() >= metrics.height() &&
                             size.height() <= metrics.lineSpacing() + 1,
                         qPrintable(text));
                QVERIFY(size.width() >= metrics.horizontalAdvance(text) - 1);
            }
            QCOMPARE(textSize(font, QString()).width(), 0.0);
        }
    }

    // Sizes are remembered: asked in turn in more fonts than are remembered, and again, each
    // text measures as in its own font, never as in the font it was last asked in.
    void textSizeFollowsItsFont()
    {
        // The reference size, measured afresh with metrics of the given font. The first rectangle
        // serves as the frame in which the second call lays the text out, and the size of the
        // second is what textSize has to return.
        const auto measured = [](const QFont &font, const QString &text) {
            const QFontMetrics metrics(font);
            const QRect first = metrics.boundingRect(text);
            const QRect second = metrics.boundingRect(first, 0, text);
            return QSizeF(second.width(), second.height());
        };
        const QStringList texts{QStringLiteral("88.88"), QStringLiteral("-1250"),
                                QStringLiteral("XyXy")};
        // Sizes 8 to 30 in steps of 2 make 12 fonts, each asked for three texts. The second round
        // repeats them after the other fonts have been asked for the same texts, so a stored size
        // tied to the text alone would come back wrong.
        for (int round = 0; round < 2; ++round) {
            for (int pixels = 8; pixels <= 30; pixels += 2) {
                QFont font = plottest::plotFont(pixels);
                // Sizes divisible by 4 are bold, so neighbouring fonts differ in weight as well as
                // in size.
                font.setBold(pixels % 4 == 0);
                for (const QString &text : texts)
                    QCOMPARE(textSize(font, text), measured(font, text));
            }
        }
        // Guards against a font that ignores the requested size, with which the comparisons above
        // would pass without proving anything.
        QVERIFY(textSize(plottest::plotFont(10), texts[0]).width() <
                textSize(plottest::plotFont(30), texts[0]).width());
    }

    void conversions()
    {
        // 1000 units lie on 200 pixels, so a pixel is 5 units: 1500 is 500 units in, hence 50 +
        // 100 = 150. Positions are held to the area's edges, and distances leave out its offset:
        // 250 units are 50 pixels wherever they start.
        PlotDrawingInformation info;
        info.plotArea = QRect(50, 10, 200, 100);
        info.xMin = 1000;
        info.xMax = 2000;

        QCOMPARE(xToPixel(500, info), 50.0); // left of the window: the area's left edge
        QCOMPARE(xToPixel(1000, info), 50.0);
        QCOMPARE(xToPixel(1500, info), 150.0);
        // The right edge is left + width = 250. QRect::right() would give 249, one pixel less.
        QCOMPARE(xToPixel(2500, info), 250.0);
        QCOMPARE(pixelToX(10, info), 1000.0);
        QCOMPARE(pixelToX(150, info), 1500.0);
        QCOMPARE(pixelToX(400, info), 2000.0); // right of the area: xMax
        QCOMPARE(xDistanceToPixels(250, info), 50.0);
        QCOMPARE(pixelDistanceToX(20, info), 100.0);
        // NaN has to come through as NaN; holding it to an edge would draw a missing value as if
        // it were there.
        QVERIFY(std::isnan(xToPixel(nanValue, info)));
    }

    void navigationPixel()
    {
        LogsDataPresenter presenter(nullptr, nullptr, nullptr);
        // The last two numbers, 100 and 200, are the navigation window. It spans the 100 pixels
        // from x = 10, so one unit is one pixel and 150 lands on 10 + 50 = 60.
        presenter.applyCoordinateSystem(0, 1000, 100, 200, {});
        const QRect rect(10, 0, 100, 50);

        QCOMPARE(xToNavigationPixel(150, &presenter, rect), 60.0);
        QCOMPARE(xToNavigationPixel(100, &presenter, rect), 10.0);
        QCOMPARE(xToNavigationPixel(200, &presenter, rect), 110.0);
        // Unlike xToPixel, a value outside the window gives NaN and is not moved to the nearest
        // edge, so a caller has to test the result before drawing with it.
        QVERIFY(std::isnan(xToNavigationPixel(99, &presenter, rect)));
        QVERIFY(std::isnan(xToNavigationPixel(201, &presenter, rect)));
        QVERIFY(std::isnan(xToNavigationPixel(nanValue, &presenter, rect)));
        QVERIFY(std::isnan(xToNavigationPixel(150, nullptr, rect)));

        // A window without width places nothing at a number.
        presenter.set_navigationRightX(100);
        QVERIFY(!std::isfinite(xToNavigationPixel(100, &presenter, rect)));
    }

    // Doubles compare with ==: a NaN field never compares equal, and rectangles compare edge by
    // edge rather than QRectF's fuzzy way.
    void equality()
    {
        QVERIFY(!(PlotDrawingInformation() == PlotDrawingInformation()));
        QVERIFY(!(ChannelStatistics() == ChannelStatistics()));
        QVERIFY((ChannelStatistics{1, 2} == ChannelStatistics{1, 2}));

        const AxisDrawingInformation axis = finiteAxis();
        QVERIFY(axis == finiteAxis());
        AxisDrawingInformation moved = axis;
        // The shift of 1e-13 is within the tolerance of QRectF's own ==, which would report the
        // two areas as equal.
        moved.area.moveLeft(1 + 1e-13);
        QVERIFY(!(axis == moved));
        AxisDrawingInformation nanZero = axis;
        nanZero.zeroOffset = nanValue;
        QVERIFY(!(nanZero == nanZero));

        RaceMilestoneAreaInformation strip;
        RaceMilestonUIElement element;
        element.textLeft = 3;
        RaceMilestoneInformation &m = element.info;
        // A NaN left in one of these numbers would make the element differ from its own copy. The
        // reference points into the element, so they have to be set before the element is copied
        // into the list.
        m.startX = m.endX = m.startTime = m.endTime = m.duration = m.startDistance = m.endDistance =
            1;
        strip.elements = {element};
        const RaceMilestoneAreaInformation copy = strip;
        QVERIFY(strip == copy);
        // A list shared between two values still compares its elements.
        strip.elements.first().textLeft = nanValue;
        // Copying the strip shares the list's buffer, and QList's own == reports equality for a
        // shared buffer without looking at the elements. The NaN in textLeft is noticed only if
        // they are compared one by one.
        const RaceMilestoneAreaInformation sharing = strip;
        QVERIFY(!(strip == sharing));

        QVERIFY(!(RangeBox() == RangeBox()));
        QVERIFY((RangeBox{1, 2, 1.5, Qt::red, false} == RangeBox{1, 2, 1.5, Qt::red, false}));
    }

    // Unset ranges are NaN, so they can't be mistaken for a real 0, while scales, row height and
    // divisor start at 0. Default ticks have a NaN step, which sets them apart from the refused
    // result of computeAxisTicks with its step of 0.
    void defaults()
    {
        const PlotDrawingInformation info;
        QCOMPARE(info.plotArea, QRect());
        QCOMPARE(info.xPixelsPerUnit, 0.0);
        QVERIFY(std::isnan(info.xMin) && std::isnan(info.yMax));
        QCOMPARE(info.xAxis.unitDivisor, 0.0);
        QVERIFY(!info.xAxis.visible);
        QVERIFY(std::isnan(info.yAxis.majorTicks.step));
        QCOMPARE(info.yAxis.majorTicks.decimalsExponent, -1);
        QCOMPARE(info.raceMilestoneArea.rowHeight, 0.0);
        const RangeBox box;
        QVERIFY(box.visible && !box.colour.isValid() && std::isnan(box.centre));
    }

    void metaTypeNames_data()
    {
        using namespace LinePlotDrawing;
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("type");

        // These ids come from the C++ types, and the test looks the same types up by name. An
        // unknown name yields an invalid type with id 0, so a forgotten registration fails its
        // row.
        const int info = QMetaType::fromType<PlotDrawingInformation>().id();
        const int statistics = QMetaType::fromType<ChannelIDToStatistics>().id();
        const int elements = QMetaType::fromType<QList<RaceMilestonUIElement>>().id();
        QTest::newRow("short") << QByteArray("PlotDrawingInformation") << info;
        QTest::newRow("qualified") << QByteArray("LinePlotDrawing::PlotDrawingInformation") << info;
        QTest::newRow("statistics") << QByteArray("LinePlotDrawing::ChannelStatistics")
                                    << QMetaType::fromType<ChannelStatistics>().id();
        QTest::newRow("statistics map") << QByteArray("ChannelIDToStatistics") << statistics;
        QTest::newRow("statistics map, spelt out")
            << QByteArray("QMap<TorvakId,LinePlotDrawing::ChannelStatistics>") << statistics;
        QTest::newRow("element") << QByteArray("LinePlotDrawing::RaceMilestonUIElement")
                                 << QMetaType::fromType<RaceMilestonUIElement>().id();
        QTest::newRow("element list")
            << QByteArray("QList<LinePlotDrawing::RaceMilestonUIElement>") << elements;
        // QVector is an alias of QList in Qt 6, so both spellings have to lead to the same id.
        QTest::newRow("element vector")
            << QByteArray("QVector<LinePlotDrawing::RaceMilestonUIElement>") << elements;
    }

    void metaTypeNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, type);
        QCOMPARE(QMetaType::fromName(name).id(), type);
    }
};

Q_DECLARE_METATYPE(AxisTicks)

QTEST_MAIN(TestPlotDrawingTypes)
#include "tst_plotdrawingtypes.moc"
