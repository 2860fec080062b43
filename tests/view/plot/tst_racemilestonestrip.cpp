/*
 * Checks the strip of milestones above a plot from its rows to its drawing. The rows are laid out
 * first, from the group types present; the strip is then placed, the boxes and labels are computed
 * from it and the x window, and last the boxes are painted on a device that records the calls. The
 * helpers build laps, sectors and markers, and place the strip so that one x unit is one pixel and
 * x = 0 falls on pixel 50. Expected positions can therefore be read off the milestones by adding
 * 50.
 */
#include "plot/racemilestonestrip.h"
#include "plottestsupport.h"
#include "support/recordingpaintdevice.h"

#include <QPainter>
#include <QTest>

#include <cmath>

using namespace LinePlotDrawing;

namespace {

const double nanValue = qQNaN();

// Laps go into the row of trackExtremeties. Their label is made from the lap type and index, so no
// name is set.
RaceMilestoneInformation lap(int index, double startX, double endX,
                             MilestoneLapType lapType = MilestoneLapType::normal)
{
    RaceMilestoneInformation m;
    m.type = RaceMilestoneType::lapStart;
    m.lapType = lapType;
    m.lapIndex = index;
    m.groupType = MilestoneGroupType::trackExtremeties;
    m.startX = startX;
    m.endX = endX;
    return m;
}

// The index counts from 0 and selects a name in the group of the same type; the milestone has no
// name of its own.
RaceMilestoneInformation sector(MilestoneGroupType group, int index, double startX, double endX)
{
    RaceMilestoneInformation m;
    m.type = RaceMilestoneType::sectorStart;
    m.groupType = group;
    m.groupIndex = index;
    m.startX = startX;
    m.endX = endX;
    return m;
}

// A marker brings its own label. Its end is left unset, and the markers test fills it in where a
// span matters.
RaceMilestoneInformation marker(const QString &name, double startX)
{
    RaceMilestoneInformation m;
    m.type = RaceMilestoneType::dragDistance;
    m.groupType = MilestoneGroupType::distances;
    m.startX = startX;
    m.name = name;
    return m;
}

// The order of the names matters, as a milestone refers to them by position.
SectorGroup group(MilestoneGroupType type, const QStringList &names)
{
    SectorGroup g;
    g.groupType = type;
    for (const QString &name : names) {
        TrackSector s;
        s.name = name;
        g.sectors.append(s);
    }
    return g;
}

// There is deliberately no entry for trackExtremeties, which gives labels() a group that can't be
// found.
const QList<SectorGroup> groups{
    group(MilestoneGroupType::sectors, {"Sector one", "Sector two", "Sector three"}),
    group(MilestoneGroupType::cornersAndStraights, {"Hairpin", "Back straight"}),
};

// The strip of `milestones` over x 0..1000 on 1000 pixels starting at x = 50, y = 5.
PlotDrawingInformation stripFor(const QList<RaceMilestoneInformation> &milestones, int maxRows = -1,
                                bool cornersAndStraights = true)
{
    // Rows come first, because their number fixes the strip's height. The area then gets its place
    // and width. setTop moves the upper edge alone, so the lower edge stays where the rows end.
    PlotDrawingInformation info;
    info.xMin = 0;
    info.xMax = 1000;
    info.xPixelsPerUnit = 1;
    info.raceMilestoneArea = layoutRaceMilestoneRows(milestones, groups, plottest::plotFont(),
                                                     maxRows, true, cornersAndStraights);
    info.raceMilestoneArea.area.moveLeft(50);
    info.raceMilestoneArea.area.setWidth(1000);
    info.raceMilestoneArea.area.setTop(5);
    return info;
}

// Labels in layout order, with an empty string for each box that has none, so the comparisons
// check the number of boxes too.
QStringList labelsOf(const QList<RaceMilestonUIElement> &elements)
{
    QStringList labels;
    for (const RaceMilestonUIElement &e : elements)
        labels.append(e.label);
    return labels;
}

// The distance from one row to the next, fractional. Row tops are cut to whole pixels after adding
// it.
double rowPitch()
{
    return 1.05 * textSize(plottest::plotFont(), QStringLiteral("XyXy")).height();
}

} // namespace

using RowMap = QMap<int, int>;

// Tests that need boxes go through layoutRaceMilestoneElements with the strip from stripFor and
// the same milestones. The cursor is an x value, with NaN for no cursor, and a row limit of -1
// means no limit.
class TestRaceMilestoneStrip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(plottest::plotFontInstalled(), "the B612 font is missing: run scripts/setup");
    }

    void rows_data()
    {
        QTest::addColumn<QList<RaceMilestoneInformation>>("milestones");
        QTest::addColumn<int>("maxRows");
        QTest::addColumn<bool>("cornersAndStraights");
        // The map goes from a group type's number to its row: 3 is trackExtremeties, 1 sectors, 2
        // cornersAndStraights and 4 distances. The alias is needed because the comma in QMap<int,
        // int> would split the arguments of QFETCH.
        QTest::addColumn<RowMap>("rows");

        // Given in the reverse of the expected row order, so the rows can't simply follow the
        // order of the milestones.
        const QList<RaceMilestoneInformation> all{
            sector(MilestoneGroupType::cornersAndStraights, 0, 0, 100),
            sector(MilestoneGroupType::sectors, 0, 0, 300), lap(1, 0, 900)};
        QTest::newRow("all three, extremes first")
            << all << -1 << true << RowMap{{3, 0}, {1, 1}, {2, 2}};
        QTest::newRow("corners and straights off") << all << -1 << false << RowMap{{3, 0}, {1, 1}};
        QTest::newRow("one row kept for the preview") << all << 1 << true << RowMap{{3, 0}};
        QTest::newRow("no rows allowed") << all << 0 << true << RowMap{};
        // Rows are numbered without gaps: with no laps, the sectors move up to row 0.
        QTest::newRow("sectors only")
            << QList<RaceMilestoneInformation>{sector(MilestoneGroupType::sectors, 0, 0, 300)} << -1
            << true << RowMap{{1, 0}};
        // With a marker at the front the lap after it gets no row, so the first milestone decides
        // which kind of strip this is.
        QTest::newRow("a marker first: its row only")
            << QList<RaceMilestoneInformation>{marker("100 m", 10), lap(1, 0, 900)} << -1 << true
            << RowMap{{4, 0}};
        QTest::newRow("no milestones")
            << QList<RaceMilestoneInformation>{} << -1 << true << RowMap{};
    }

    void rows()
    {
        QFETCH(QList<RaceMilestoneInformation>, milestones);
        QFETCH(int, maxRows);
        QFETCH(bool, cornersAndStraights);
        QFETCH(RowMap, rows);

        const QFont font = plottest::plotFont();
        const RaceMilestoneAreaInformation strip =
            layoutRaceMilestoneRows(milestones, groups, font, maxRows, true, cornersAndStraights);
        QCOMPARE(strip.rowOfGroupType, rows);
        // Set even when no row is allowed, whereas a hidden strip has a row height of 0.
        QCOMPARE(strip.rowHeight, rowPitch());
        // The width is 0 because the strip has no place yet; the caller sets it. The height is the
        // sum of the rows, cut once.
        QCOMPARE(strip.area, QRect(0, 0, 0, int(rows.size() * rowPitch())));
        QCOMPARE(strip.font, font);
        // The rows are laid out without boxes, which take the x window and a separate call.
        QVERIFY(strip.elements.isEmpty());

        const RaceMilestoneAreaInformation hidden =
            layoutRaceMilestoneRows(milestones, groups, font, maxRows, false, cornersAndStraights);
        QVERIFY(hidden.rowOfGroupType.isEmpty());
        QCOMPARE(hidden.rowHeight, 0.0);
        QCOMPARE(hidden.area, QRect());
    }

    // The short form is used when boxes are crowded. Laps and sectors have one, while corners and
    // markers keep their name in both forms.
    void labels_data()
    {
        QTest::addColumn<RaceMilestoneInformation>("milestone");
        QTest::addColumn<QString>("longLabel");
        QTest::addColumn<QString>("shortLabel");

        QTest::newRow("lap") << lap(12, 0, 1) << "Lap 12"
                             << "L12";
        // In and out laps show no number, whatever their index.
        QTest::newRow("in lap") << lap(3, 0, 1, MilestoneLapType::in) << "In"
                                << "I";
        QTest::newRow("out lap") << lap(0, 0, 1, MilestoneLapType::out) << "Out"
                                 << "O";
        // Index 1 is the second sector, so the short form adds one and reads "S2".
        QTest::newRow("sector") << sector(MilestoneGroupType::sectors, 1, 0, 1) << "Sector two"
                                << "S2";
        QTest::newRow("corner") << sector(MilestoneGroupType::cornersAndStraights, 0, 0, 1)
                                << "Hairpin"
                                << "Hairpin";
        // The group has three names, so 3 is the first index past its end. It has to give an empty
        // label and not read beyond the list.
        QTest::newRow("index past the group") << sector(MilestoneGroupType::sectors, 3, 0, 1) << ""
                                              << "";
        QTest::newRow("negative index") << sector(MilestoneGroupType::sectors, -1, 0, 1) << ""
                                        << "";
        QTest::newRow("no such group")
            << sector(MilestoneGroupType::trackExtremeties, 0, 0, 1) << ""
            << "";
        QTest::newRow("marker") << marker("201 m", 5) << "201 m"
                                << "201 m";
    }

    // The last argument asks for the short form.
    void labels()
    {
        QFETCH(RaceMilestoneInformation, milestone);
        QFETCH(QString, longLabel);
        QFETCH(QString, shortLabel);
        QCOMPARE(raceMilestoneLabel(milestone, groups, false), longLabel);
        QCOMPARE(raceMilestoneLabel(milestone, groups, true), shortLabel);
    }

    // Boxes: the span in its row, clipped to the window and inset; labels placed in the
    // unclipped span.
    void boxes()
    {
        // One lap begins left of the window, one has no end, a sector lies inside the window and a
        // lap starts beyond x = 1000.
        const QList<RaceMilestoneInformation> milestones{
            lap(1, -200, 400), lap(2, 400, nanValue),
            sector(MilestoneGroupType::sectors, 0, 100, 250), lap(9, 1200, 1500)};
        const PlotDrawingInformation info = stripFor(milestones);
        const QList<RaceMilestonUIElement> elements =
            layoutRaceMilestoneElements(info, groups, milestones, 300, -1);
        QCOMPARE(elements.size(), 3); // lap 9 lies right of the window

        const double F = rowPitch();
        const RaceMilestonUIElement &first = elements[0];
        // The full span isn't clipped: x = -200 lies at 50 - 200 = -150, and the lap is 600 units,
        // so 600 pixels wide. The row's height loses one pixel.
        QCOMPARE(first.fullRect, QRect(50 - 200, 5, 600, int(F - 1)));
        // The visible box starts at the window's edge, 50, and covers the 400 units inside it,
        // less 2 pixels. It also begins one pixel lower than the full span.
        QCOMPARE(first.rect, QRect(50, 5 + 1, 400 - 2, int(F - 2)));
        QCOMPARE(first.textLeft, 51.0);
        QCOMPARE(first.label, QStringLiteral("Lap 1"));
        QVERIFY(first.highlighted); // the cursor at 300 is inside it
        QCOMPARE(first.info.lapIndex, 1);
        QCOMPARE(first.info.startX, -200.0);

        // An open end runs to the window's end.
        const RaceMilestonUIElement &second = elements[1];
        // The span starts at 50 + 400 and ends with the window at x = 1000, which makes it 600
        // wide.
        QCOMPARE(second.fullRect, QRect(450, 5, 600, int(F - 1)));
        QVERIFY(!second.highlighted);

        const RaceMilestonUIElement &sectorBox = elements[2];
        // The sectors are in the second row, one pitch below the top at 5. The sum is cut after
        // adding, as 5 + int(F) could differ from it if the start were fractional.
        QCOMPARE(sectorBox.fullRect, QRect(150, int(5 + F), 150, int(F - 1)));
        QCOMPARE(sectorBox.rect, QRect(150, int(5 + F + 1), 148, int(F - 2)));
        // The sector ends at 250 and the cursor is at 300, so it isn't highlighted although the
        // lap above it is.
        QVERIFY(!sectorBox.highlighted);

        // The lowest edge among the boxes, here that of the second row; an empty list gives 0.
        QCOMPARE(raceMilestoneElementsBottom(elements), sectorBox.rect.bottom());
        QCOMPARE(raceMilestoneElementsBottom({}), 0);
    }

    // One box too narrow for its label shortens (or hides) the labels of its whole group;
    // boxes reaching past the window keep their long labels.
    void crowdedGroups()
    {
        const double shortWidth = textSize(plottest::plotFont(), QStringLiteral("S2")).width();
        const double longWidth =
            textSize(plottest::plotFont(), QStringLiteral("Sector two")).width();
        // Room for "S2" but not "Sector two" in the middle box.
        const double middle = (shortWidth + longWidth) / 2;
        // The middle sector alone is too narrow, and the other two have room to spare. Lap 12 has
        // 10 of its 30 pixels inside the window; it reaches past the edge and is in another group,
        // so it keeps its long label.
        const QList<RaceMilestoneInformation> shortened{
            sector(MilestoneGroupType::sectors, 0, 10, 300),
            sector(MilestoneGroupType::sectors, 1, 300, 300 + middle),
            sector(MilestoneGroupType::sectors, 2, 600, 900), lap(12, -20, 10)};
        QList<RaceMilestonUIElement> elements =
            layoutRaceMilestoneElements(stripFor(shortened), groups, shortened, nanValue, -1);
        QCOMPARE(labelsOf(elements), (QStringList{"S1", "S2", "S3", "Lap 12"}));
        for (const RaceMilestonUIElement &e : elements)
            QVERIFY2(!e.highlighted, "no cursor, no highlight");

        // Not even "S2" fits: the group goes without labels.
        QList<RaceMilestoneInformation> hidden = shortened;
        // Half the width of "S2" leaves no room for the short form either.
        hidden[1].endX = 300 + shortWidth / 2;
        elements = layoutRaceMilestoneElements(stripFor(hidden), groups, hidden, nanValue, -1);
        QCOMPARE(labelsOf(elements), (QStringList{"", "", "", "Lap 12"}));

        // A crowded in lap reads "I".
        const QList<RaceMilestoneInformation> inLap{lap(4, 100, 105, MilestoneLapType::in),
                                                    lap(5, 105, 900)};
        elements = layoutRaceMilestoneElements(stripFor(inLap), groups, inLap, nanValue, -1);
        // The first label is compared alone: this is the in lap, 5 pixels wide, which can't show
        // even one letter.
        QCOMPARE(labelsOf(elements).first(), QStringLiteral("")); // even "I" needs 5+ pixels
        // Two pixels more than the letter, the same amount by which boxes() finds a box narrower
        // than its span.
        const QList<RaceMilestoneInformation> roomForI{
            lap(4, 100, 100 + textSize(plottest::plotFont(), QStringLiteral("I")).width() + 2,
                MilestoneLapType::in)};
        elements = layoutRaceMilestoneElements(stripFor(roomForI), groups, roomForI, nanValue, -1);
        QCOMPARE(labelsOf(elements), QStringList{QStringLiteral("I")});
    }

    // Corners and straights switched off have no row, so no boxes; with a row limit only the
    // rows below it are laid out.
    void rowsLimitBoxes()
    {
        // Three groups at the same start, each with a row of its own, so the number of boxes
        // equals the number of rows laid out.
        const QList<RaceMilestoneInformation> milestones{
            lap(1, 0, 900), sector(MilestoneGroupType::sectors, 0, 0, 300),
            sector(MilestoneGroupType::cornersAndStraights, 0, 0, 100)};
        QList<RaceMilestonUIElement> elements = layoutRaceMilestoneElements(
            stripFor(milestones, -1, false), groups, milestones, 50, -1);
        QCOMPARE(elements.size(), 2);
        for (const RaceMilestonUIElement &e : elements)
            QVERIFY(e.info.groupType != MilestoneGroupType::cornersAndStraights);

        const PlotDrawingInformation all = stripFor(milestones);
        // The strip has three rows, but the limit of 2 lets rows 0 and 1 through, and the corner
        // in row 2 gets no box.
        elements = layoutRaceMilestoneElements(all, groups, milestones, 50, 2);
        QCOMPARE(elements.size(), 2);
        elements = layoutRaceMilestoneElements(all, groups, milestones, 50, -1);
        QCOMPARE(elements.size(), 3);
        // The last argument switches the milestones on: false gives an empty list, true the same
        // boxes as the layout function.
        QVERIFY(makeRaceMilestoneElements(all, groups, milestones, 50, -1, false).isEmpty());
        QCOMPARE(labelsOf(makeRaceMilestoneElements(all, groups, milestones, 50, -1, true)),
                 labelsOf(elements));
    }

    // A click on a lap or sector box sets the window to exactly its span. The neighbours then
    // only touch the window's edges: they have nothing in it to show, so they get no box (no
    // sliver drawn beyond the strip's ends, none highlighted by a cursor on the edge) and a click
    // on the shown box's right border is not taken by the next one.
    void neighboursTouchingTheWindow_data()
    {
        // The middle milestone fills the window 0..1000 exactly, and its neighbours end at 0 and
        // start at 1000, sharing one point each with it.
        QTest::addColumn<QList<RaceMilestoneInformation>>("milestones");
        QTest::addColumn<QString>("shown");
        QTest::newRow("laps") << QList<RaceMilestoneInformation>{lap(1, -400, 0), lap(2, 0, 1000),
                                                                 lap(3, 1000, 1400)}
                              << "Lap 2";
        QTest::newRow("sectors")
            << QList<RaceMilestoneInformation>{sector(MilestoneGroupType::sectors, 0, -300, 0),
                                               sector(MilestoneGroupType::sectors, 1, 0, 1000),
                                               sector(MilestoneGroupType::sectors, 2, 1000, 1200)}
            << "Sector two";
    }

    void neighboursTouchingTheWindow()
    {
        QFETCH(QList<RaceMilestoneInformation>, milestones);
        QFETCH(QString, shown);
        const PlotDrawingInformation info = stripFor(milestones);
        const QRect &strip = info.raceMilestoneArea.area;
        // At 0 and 1000 the cursor is on a border shared by two milestones, and the box shown has
        // to be the one highlighted.
        for (const double cursor : {0.0, 500.0, 1000.0}) {
            const QList<RaceMilestonUIElement> elements =
                layoutRaceMilestoneElements(info, groups, milestones, cursor, -1);
            QCOMPARE(labelsOf(elements), QStringList{shown});
            QVERIFY(elements.first().highlighted);
        }
        const QList<RaceMilestonUIElement> elements =
            layoutRaceMilestoneElements(info, groups, milestones, 500, -1);

        RecordingPaintDevice device(QSize(1200, 100));
        {
            // The painter lives in its own scope so that painting has ended before the recorded
            // drawings are read.
            QPainter painter(&device);
            drawRaceMilestones(&painter, elements, plottest::plotFont(), Qt::gray, Qt::white,
                               Qt::lightGray, Qt::yellow);
        }
        const QList<RecordedDrawing> boxes = device.ofKind(RecordedDrawing::Rect);
        QCOMPARE(boxes.size(), 1);
        QVERIFY(strip.left() <= boxes.first().rect.left());
        // The limit is left + width, 1050 here. QRect::right() would give 1049, as it names the
        // last pixel inside.
        QVERIFY(boxes.first().rect.right() <= strip.left() + strip.width());

        // The shown box's right border, where the strip ends: a click there keeps this box.
        const RaceMilestonUIElement &box = elements.first();
        // The box covers 998 pixels from 50, so its right border is drawn at 1048. QRect::contains
        // ends at 1047, and the loop tries 1048 to 1050, where a neighbour's box could have begun.
        const int border = box.rect.left() + box.rect.width();
        for (int x = border; x <= strip.left() + strip.width(); ++x) {
            for (const RaceMilestonUIElement &e : elements)
                QVERIFY2(e.label == shown || !e.rect.contains(QPoint(x, box.rect.center().y())),
                         qPrintable(QStringLiteral("%1 takes a click at %2").arg(e.label).arg(x)));
        }
    }

    // Markers: the one nearest the cursor is highlighted; none without a cursor.
    void markers()
    {
        QList<RaceMilestoneInformation> milestones{marker("100 m", 100), marker("200 m", 200),
                                                   marker("300 m", 300)};
        // Spans of 50 leave the cursor at 260 between 200..250 and 300..350, inside neither. The
        // highlight therefore can't come from a box that holds the cursor. The start decides: 300
        // is 40 away and 200 is 60 away, although the span from 200 ends just 10 away.
        for (RaceMilestoneInformation &m : milestones)
            m.endX = m.startX + 50;
        const PlotDrawingInformation info = stripFor(milestones);
        QList<RaceMilestonUIElement> elements =
            layoutRaceMilestoneElements(info, groups, milestones, 260, -1);
        QCOMPARE(elements.size(), 3);
        QVERIFY(!elements[0].highlighted && !elements[1].highlighted && elements[2].highlighted);
        elements = layoutRaceMilestoneElements(info, groups, milestones, nanValue, -1);
        for (const RaceMilestonUIElement &e : elements)
            QVERIFY(!e.highlighted);
    }

    // A milestone without a position has no box (and no int made of a NaN).
    void milestoneWithoutPosition()
    {
        // A missing start drops the milestone, while a missing end, as in boxes(), runs on to the
        // end of the window.
        const QList<RaceMilestoneInformation> milestones{lap(1, nanValue, 300), lap(2, 300, 600)};
        const QList<RaceMilestonUIElement> elements =
            layoutRaceMilestoneElements(stripFor(milestones), groups, milestones, 400, -1);
        QCOMPARE(elements.size(), 1);
        QCOMPARE(elements.first().label, QStringLiteral("Lap 2"));
    }

    void drawing()
    {
        const QFont font = plottest::plotFont();
        // The cursor at 410 falls in lap 2, which is 30 pixels wide. Lap 1 begins left of the
        // window, so its full span and its clipped box have different centres.
        const QList<RaceMilestoneInformation> laps{lap(1, -300, 400), lap(2, 400, 430)};
        QList<RaceMilestonUIElement> elements =
            layoutRaceMilestoneElements(stripFor(laps), groups, laps, 410, -1);
        // Markers have a strip of their own.
        const QList<RaceMilestoneInformation> markers{marker("150 m", 600)};
        // Laid out on its own because a strip that starts with laps or a marker holds rows of its
        // own kind. The elements are joined afterwards and drawn in one call.
        elements += layoutRaceMilestoneElements(stripFor(markers), groups, markers, 410, -1);
        QCOMPARE(elements.size(), 3);
        elements[1].label = QStringLiteral("Lap 2"); // wider than its span: not drawn

        RecordingPaintDevice device(QSize(1200, 200));
        {
            QPainter painter(&device);
            // The colours are, in order, the box outline, the outline when highlighted, the text
            // and the text when highlighted.
            drawRaceMilestones(&painter, elements, font, Qt::gray, Qt::white, Qt::lightGray,
                               Qt::yellow);
        }
        const QList<RecordedDrawing> boxes = device.ofKind(RecordedDrawing::Rect);
        // Two laps, two boxes: the marker is drawn as a line and adds no rectangle.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].rect, QRectF(elements[0].rect));
        QCOMPARE(boxes[0].pen.color(), QColor(Qt::gray));
        QCOMPARE(boxes[1].pen.color(), QColor(Qt::white)); // the cursor is in lap 2
        // A transparent brush: the boxes are outlines, and what lies beneath them stays visible.
        QCOMPARE(boxes[0].brush.color().alpha(), 0);
        // Clipping is switched off after each element.
        QVERIFY(!boxes[1].clipEnabled);

        // Lap 1's label (short, as lap 2 is crowded) is centred in its whole span, clipped to
        // its box.
        QCOMPARE(elements[0].label, QStringLiteral("L1"));
        const QList<RecordedDrawing> lap1 = device.textsEqualTo(QStringLiteral("L1"));
        QCOMPARE(lap1.size(), 1);
        // The full span runs from -250 to 450 in pixels, so the text is centred near 100, not in
        // the middle of the visible part. The tolerance of 1 covers the whole-pixel centre of a
        // QRect.
        QVERIFY(std::abs(lap1.first().rect.center().x() - elements[0].fullRect.center().x()) <= 1);
        QVERIFY(lap1.first().clipEnabled);
        // The clip keeps a label that is centred in the unclipped span from being drawn outside
        // the visible box.
        QCOMPARE(lap1.first().clipRect, QRectF(elements[0].rect));
        QCOMPARE(lap1.first().pen.color(), QColor(Qt::lightGray));
        QVERIFY(device.textsEqualTo(QStringLiteral("Lap 2")).isEmpty());

        // A marker: a line along its box's left edge, its name left-aligned 5 pixels in, in
        // the highlight colours as the only marker.
        const QList<RecordedDrawing> lines = device.ofKind(RecordedDrawing::Line);
        QCOMPARE(lines.size(), 1);
        QVERIFY(!lines.first().clipEnabled);
        QCOMPARE(lines.first().line,
                 QLineF(elements[2].rect.topLeft(), elements[2].rect.bottomLeft()));
        QCOMPARE(lines.first().pen.color(), QColor(Qt::white));
        const QList<RecordedDrawing> name = device.textsEqualTo(QStringLiteral("150 m"));
        QCOMPARE(name.size(), 1);
        // The marker at x = 600 lies at pixel 650, so its name starts at 655.
        QCOMPARE(name.first().textOrigin.x(), double(elements[2].fullRect.left() + 5));
        QCOMPARE(name.first().pen.color(), QColor(Qt::yellow));
    }
};

QTEST_MAIN(TestRaceMilestoneStrip)
#include "tst_racemilestonestrip.moc"
