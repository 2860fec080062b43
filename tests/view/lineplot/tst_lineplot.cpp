/*
 * Drives a line plot pane with a real presenter and known data, then checks what the pane works
 * out: value ranges, colours, decimals, the layout and the clickable milestones. Data enters
 * through signals of a recording model, passes through the presenter as queued calls and reaches
 * the pane through its data source; requests the other way are read from the model's call list. A
 * fresh fixture and pane are built before each test and data row, so the tests depend only on that
 * common setup. Two tests pass the pane's results on to a line layer by hand and look at the
 * pixels.
 */
#include "lineplot/lineplot.h"
#include "lineplot/lineplotlines.h"
#include "lineplottestsupport.h"

#include <QSignalSpy>
#include <QTest>

#include <cfloat>
#include <cmath>

using namespace LinePlotTest;
using LinePlotDrawing::ChannelStatistics;

// The container of a line-plot pane: per-channel ranges, colours and decimals from the real
// logs presenter, the layout it hands to the layers, the bar count it asks for, and milestone
// clicks.
class TestLinePlot : public QObject
{
    Q_OBJECT

    enum Channel : TorvakId::Raw {
        // The ids tie the previews, lap bars, properties and settings together. What sets the
        // channels apart is which of these init() delivers for them.
        Speed = 1,
        ConstantFour = 2,
        ConstantMinusFour = 3,
        ConstantZero = 4,
        // Gets lap bars and catalogue limits but deliberately no preview, which is where a fitted
        // range would come from.
        NoPreview = 5,
        Throttle = 6,
        Ratio = 7,
    };

    // The pane reads from the fixture's presenter, so the fixture is declared first and outlives
    // the pane when members are destroyed in reverse order.
    std::unique_ptr<PresenterFixture> fixture;
    std::unique_ptr<LinePlot> plot;

    // Three points across the 100-second window, with x in microseconds: line(10, 50) gives 10, 30
    // and 50.
    static Bars line(double from, double to)
    {
        return plottest::barPerPoint({{0, from}, {50e6, (from + to) / 2}, {100e6, to}});
    }
    // Smallest and largest value coincide, so a range fitted as it stands would have no height.
    static Bars constant(double value)
    {
        return plottest::barPerPoint({{0, value}, {50e6, value}, {100e6, value}});
    }
    // A ratio channel that divides by zero now and then between stretches of numbers.
    static Bars withInfinity(double from, double to)
    {
        // One infinity of each sign, so that both ends of a fitted range would be spoilt if they
        // were counted. The finite values still reach both arguments: withInfinity(2, 6) spans 2
        // to 6.
        return plottest::barPerPoint({{0, from},
                                      {20e6, to},
                                      {40e6, qInf()},
                                      {60e6, to},
                                      {80e6, from},
                                      {90e6, -qInf()},
                                      {100e6, from}});
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. The data goes in before the
    // pane is connected, so the pane has to pick up what the presenter already holds.
    void init()
    {
        registerPlotDrawingTypes();
        fixture = std::make_unique<PresenterFixture>();
        // The laps come before their data, because the presenter forgets laps whose logs are not
        // open. By default one overlay lap is shown next to the reference.
        fixture->showLaps();
        // The other channels have no properties on purpose; their colours and decimals show the
        // defaults. The numbers are the catalogue minimum and maximum, then the decimals.
        fixture->setChannelProperties(
            {{TorvakId(Speed), properties("Speed", "km/h", QColor(), true, 0, 300, 1)},
             {TorvakId(NoPreview), properties("Gear", "", QColor(), false, -10, 10, 0)}});
        // NoPreview is missing here while the lap bars below include it.
        fixture->setPreviews({{TorvakId(Speed), {{referenceLap, line(10, 50)}}},
                              {TorvakId(ConstantFour), {{referenceLap, constant(4)}}},
                              {TorvakId(ConstantMinusFour), {{referenceLap, constant(-4)}}},
                              {TorvakId(ConstantZero), {{referenceLap, constant(0)}}},
                              {TorvakId(Throttle), {{referenceLap, line(0, 100)}}},
                              {TorvakId(Ratio), {{referenceLap, withInfinity(2, 6)}}}});
        fixture->setLapBars(referenceLap, {{TorvakId(Speed), line(10, 50)},
                                           {TorvakId(NoPreview), line(1, 6)},
                                           {TorvakId(Ratio), withInfinity(2, 6)}});
        plot = std::make_unique<LinePlot>();
        // Expected rectangles in the tests are built from this size, 1000 by 400.
        plot->setSize(QSizeF(1000, 400));
        plot->set_responsiveShowXAxis(true);
        plot->set_responsiveShowYAxis(true);
        plot->set_dataSource(fixture->presenter.get());
    }

    void cleanup()
    {
        // The pane goes first, while the presenter it is connected to still exists.
        plot.reset();
        fixture.reset();
    }

    void statistics_data()
    {
        QTest::addColumn<PlotChannelSettingsList>("settings");
        QTest::addColumn<TorvakId::Raw>("channel");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");

        const auto s = [](TorvakId::Raw id) {
            return setting(id);
        };
        // Sets the limits without checking them, so rows can also pass a minimum above the
        // maximum.
        auto overridden = [](TorvakId::Raw id, double min, double max) {
            PlotChannelSettings o = setting(id);
            o.minMaxOverride = true;
            o.minOverride = min;
            o.maxOverride = max;
            return o;
        };
        auto scaled = [](TorvakId::Raw id, PlotChannelSettings::ScalingMode mode) {
            PlotChannelSettings o = setting(id);
            o.scalingMode = mode;
            return o;
        };
        const double nan = qQNaN();

        QTest::newRow("fit") << PlotChannelSettingsList{s(Speed)} << TorvakId::Raw(Speed) << 10.0
                             << 50.0;
        // A constant channel gets a range from zero to twice its value, which puts the line at
        // mid-height: 4 gives 0 to 8, -4 gives -8 to 0. For 0 that would be empty, so -1 to 1 is
        // used.
        QTest::newRow("constant 4") << PlotChannelSettingsList{s(Speed), s(ConstantFour)}
                                    << TorvakId::Raw(ConstantFour) << 0.0 << 8.0;
        QTest::newRow("constant -4") << PlotChannelSettingsList{s(Speed), s(ConstantMinusFour)}
                                     << TorvakId::Raw(ConstantMinusFour) << -8.0 << 0.0;
        QTest::newRow("constant 0") << PlotChannelSettingsList{s(Speed), s(ConstantZero)}
                                    << TorvakId::Raw(ConstantZero) << -1.0 << 1.0;
        // Throttle's own data runs from 0 to 100, so 20 to 80 can come from nowhere but the
        // override.
        QTest::newRow("override") << PlotChannelSettingsList{s(Speed), overridden(Throttle, 20, 80)}
                                  << TorvakId::Raw(Throttle) << 20.0 << 80.0;
        QTest::newRow("inverted override follows the scaling")
            << PlotChannelSettingsList{overridden(Speed, 5, 1)} << TorvakId::Raw(Speed) << 10.0
            << 50.0;
        QTest::newRow("catalogue limits")
            << PlotChannelSettingsList{s(Speed),
                                       scaled(NoPreview,
                                              PlotChannelSettings::ScaleFromDatabaseMinMax)}
            << TorvakId::Raw(NoPreview) << -10.0 << 10.0;
        // Throttle takes the range of the first channel in the list, 10 to 50, in place of its own
        // 0 to 100.
        QTest::newRow("reference axis")
            << PlotChannelSettingsList{s(Speed),
                                       scaled(Throttle, PlotChannelSettings::ScaleToReferenceAxis)}
            << TorvakId::Raw(Throttle) << 10.0 << 50.0;
        // The reference channel is the axis a channel in this mode would follow: set to it
        // itself (or moved to the top of the list in it), it still fits its own data.
        QTest::newRow("reference axis on the reference itself")
            << PlotChannelSettingsList{scaled(Speed, PlotChannelSettings::ScaleToReferenceAxis),
                                       scaled(Throttle, PlotChannelSettings::ScaleToReferenceAxis)}
            << TorvakId::Raw(Speed) << 10.0 << 50.0;
        // The override from 2 to 3 is well formed, yet it does not appear in the statistics entry
        // of a reference channel without preview.
        QTest::newRow("reference without preview takes the catalogue limits")
            << PlotChannelSettingsList{overridden(NoPreview, 2, 3)} << TorvakId::Raw(NoPreview)
            << -10.0 << 10.0;
        // Lap bars but no preview: no range to draw with, never the inverted extremes that
        // would lay the line flat on the bottom edge.
        QTest::newRow("no preview, fit") << PlotChannelSettingsList{s(Speed), s(NoPreview)}
                                         << TorvakId::Raw(NoPreview) << nan << nan;
        // A division by zero in a math channel gives an infinity at a sample or two: the axis
        // still fits the channel's numbers, or no tick could be labelled and no line drawn.
        QTest::newRow("infinite samples left out")
            << PlotChannelSettingsList{s(Speed), s(Ratio)} << TorvakId::Raw(Ratio) << 2.0 << 6.0;
        // The ranges are stored by id, so the second Throttle entry replaces the first: 0 to 100
        // from its data, not the overridden 1 to 2.
        QTest::newRow("one id twice, the later wins")
            << PlotChannelSettingsList{s(Speed), overridden(Throttle, 1, 2), s(Throttle)}
            << TorvakId::Raw(Throttle) << 0.0 << 100.0;
    }

    void statistics()
    {
        QFETCH(PlotChannelSettingsList, settings);
        QFETCH(TorvakId::Raw, channel);
        QFETCH(double, min);
        QFETCH(double, max);
        QSignalSpy spy(plot.get(), &LinePlot::channelStatisticsChanged);
        plot->set_channelSettings(settings);
        // One change of the settings must give one signal, however many channels it concerns.
        QCOMPARE(spy.count(), 1);
        const ChannelStatistics range = plot->channelStatistics().value(TorvakId(channel));
        // NaN is not equal to itself, so the rows that expect no range need their own test.
        const auto same = [](double a, double b) {
            return a == b || (std::isnan(a) && std::isnan(b));
        };
        QVERIFY2(same(range.min, min) && same(range.max, max),
                 qPrintable(QStringLiteral("(%1, %2)").arg(range.min).arg(range.max)));
        // Colours and decimals are kept by position in the settings, not by id: the row with
        // Throttle twice has three entries here but two ranges.
        QCOMPARE(plot->configuredChannelColors().size(), settings.size());
        QCOMPARE(plot->configuredChannelDecimalPlaces().size(), settings.size());
        // The first channel in the list is the reference, which other channels can take their axis
        // from.
        QCOMPARE(plot->referenceChannel(), settings.first().channelID.raw());
    }

    // A non-reference channel without preview points has no range: its lap bars draw nothing
    // rather than a flat line along the bottom of the data area.
    void channelWithoutPreviewDrawsNoFalseLine()
    {
        // Speed has to come first. As the reference, NoPreview would be given the catalogue limits
        // and so have a range to draw with.
        plot->set_channelSettings({setting(Speed), setting(NoPreview)});
        LinePlotLines lines;
        lines.setSize(plot->size());
        lines.set_defaultChannelColors({QColor(Qt::red)});
        lines.set_channelSettings({setting(NoPreview)});
        // Hands over the ranges and the layout the pane computed, so the layer draws as it would
        // inside the pane.
        lines.set_channelStatistics(plot->channelStatistics());
        lines.set_plotDrawingInformation(plot->plotDrawingInformation());
        lines.set_dataSource(fixture->presenter.get());
        const QImage image = paintedImage(lines);
        // The image starts fully transparent, so a pixel with any opacity at all was painted by
        // the layer.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(qAlpha(image.pixel(x, y)), 0);
        }
    }

    // The finite stretches of a channel with infinite samples are drawn on its axis.
    void channelWithInfiniteSamplesIsDrawn()
    {
        plot->set_channelSettings({setting(Speed), setting(Ratio)});
        LinePlotLines lines;
        lines.setSize(plot->size());
        lines.set_defaultChannelColors({QColor(Qt::red)});
        lines.set_channelSettings({setting(Ratio)});
        lines.set_channelStatistics(plot->channelStatistics());
        lines.set_plotDrawingInformation(plot->plotDrawingInformation());
        lines.set_dataSource(fixture->presenter.get());
        const QImage image = paintedImage(lines);
        int painted = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                painted += qAlpha(image.pixel(x, y)) != 0;
        }
        // It is enough that something appears; with an infinite range no point would have a usable
        // position.
        QVERIFY(painted > 0);
    }

    void colours()
    {
        // Three colours for five channels: the fourth and fifth start again at the front, index 3
        // taking red and index 4 green.
        const QList<QColor> palette{Qt::red, Qt::green, Qt::blue};
        plot->set_defaultChannelColors(palette);
        plot->set_channelSettings({setting(Speed), setting(ConstantFour), setting(ConstantZero),
                                   setting(Throttle), setting(NoPreview)});
        QCOMPARE(plot->configuredChannelColors(),
                 (QList<QColor>{Qt::red, Qt::green, Qt::blue, Qt::red, Qt::green}));
        // Speed and NoPreview use the decimals from their properties, 1 and 0; the three channels
        // without properties fall back to 3.
        QCOMPARE(plot->configuredChannelDecimalPlaces(), (QList<int>{1, 3, 3, 3, 0}));

        // The catalogue's colour over the palette, the setting's own over both.
        fixture->setChannelProperties(
            {{TorvakId(Speed), properties("Speed", "km/h", QColor(Qt::yellow))}});
        PlotChannelSettings own = setting(Speed);
        own.colorOverride = true;
        own.plotColor = QStringLiteral("#123456");
        // A colour name that cannot be parsed is passed over, and the channel keeps the
        // catalogue's yellow instead of turning black or taking a palette colour.
        PlotChannelSettings invalid = setting(Speed);
        invalid.colorOverride = true;
        invalid.plotColor = QStringLiteral("no colour");
        // One id in three entries, which works because colours go by position.
        plot->set_channelSettings({setting(Speed), own, invalid});
        QCOMPARE(plot->configuredChannelColors(),
                 (QList<QColor>{Qt::yellow, QColor(0x12, 0x34, 0x56), Qt::yellow}));

        // Without a palette every entry turns black, even those with a catalogue colour or an
        // override of their own.
        plot->set_defaultChannelColors({});
        QCOMPARE(plot->configuredChannelColors(),
                 (QList<QColor>{QColor(0, 0, 0), QColor(0, 0, 0), QColor(0, 0, 0)}));
    }

    void layoutRange_data()
    {
        QTest::addColumn<bool>("override");
        QTest::addColumn<double>("minOverride");
        QTest::addColumn<double>("maxOverride");
        QTest::addColumn<double>("yMin");
        QTest::addColumn<double>("yMax");
        QTest::addColumn<PlotChannelSettings::ScalingMode>("mode");
        const auto fit = PlotChannelSettings::ScaleToFit;
        QTest::newRow("statistics") << false << 0.0 << 0.0 << 10.0 << 50.0 << fit;
        QTest::newRow("override") << true << 1.0 << 5.0 << 1.0 << 5.0 << fit;
        // Inverted or empty, the override would give an axis without ticks and lines drawn
        // upside down: the statistics entry stands instead.
        QTest::newRow("inverted override") << true << 5.0 << 1.0 << 10.0 << 50.0 << fit;
        QTest::newRow("empty override") << true << 3.0 << 3.0 << 10.0 << 50.0 << fit;
        // The reference channel has no other axis to follow: it lays out its own.
        QTest::newRow("reference axis")
            << false << 0.0 << 0.0 << 10.0 << 50.0 << PlotChannelSettings::ScaleToReferenceAxis;
    }

    // Looks at the axis of the laid-out pane, not at the statistics. Here a valid override of the
    // reference channel does count: 1 to 5 replaces the fitted 10 to 50.
    void layoutRange()
    {
        QFETCH(bool, override);
        QFETCH(double, minOverride);
        QFETCH(double, maxOverride);
        QFETCH(double, yMin);
        QFETCH(double, yMax);
        QFETCH(PlotChannelSettings::ScalingMode, mode);
        PlotChannelSettings first = setting(Speed);
        first.scalingMode = mode;
        first.minMaxOverride = override;
        first.minOverride = minOverride;
        first.maxOverride = maxOverride;
        plot->set_channelSettings({first});
        const LinePlotDrawing::PlotDrawingInformation information = plot->plotDrawingInformation();
        QCOMPARE(information.yMin, yMin);
        QCOMPARE(information.yMax, yMax);
        // A positive step shows that the range could be divided into ticks.
        QVERIFY(information.yAxis.majorTicks.step > 0);
    }

    void noDataTakesTheWholeItem()
    {
        plot->set_channelSettings({setting(Speed)});
        const LinePlotDrawing::PlotDrawingInformation before = plot->plotDrawingInformation();
        // With data present, the axes take their share of the item and the draw area is smaller
        // than the whole.
        QVERIFY(plot->plotDrawArea() != QRect(0, 0, 1000, 400));

        LinePlot empty;
        empty.setSize(QSizeF(640, 300));
        QCOMPARE(empty.plotDrawArea(), QRect(0, 0, 640, 300));

        QSignalSpy spy(plot.get(), &LinePlot::plotDrawingInformationChanged);
        // Removing the bars gives the draw area the whole item, but no new layout is sent out: the
        // last one stays in place, as the comparison of the plot areas shows.
        fixture->setLapBars(referenceLap, {});
        QCOMPARE(plot->plotDrawArea(), QRect(0, 0, 1000, 400));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(plot->plotDrawingInformation().plotArea, before.plotArea);

        // Drawn events alone are data: the layout goes ahead without channels.
        plot->set_channelSettings({});
        plot->set_drawnEventIds({7});
        // Clearing the channel settings just before sent nothing, as there was nothing to lay out;
        // the single signal comes from the event ids.
        QCOMPARE(spy.count(), 1);
        plot->setWidth(990);
        QCOMPARE(spy.count(), 2);
        QVERIFY(plot->plotDrawArea() != QRect(0, 0, 990, 400));
    }

    // Choosing events to draw, or dropping the last of them, lays the pane out at once: it
    // does not wait for the next resize or window change.
    void drawnEventsLayOutAtOnce()
    {
        fixture->setLapBars(referenceLap, {});
        QCOMPARE(plot->plotDrawArea(), QRect(0, 0, 1000, 400));
        // No event points were delivered for this id. Choosing it is enough to count as data.
        plot->set_drawnEventIds({7});
        QVERIFY(plot->plotDrawArea() != QRect(0, 0, 1000, 400));
        plot->set_drawnEventIds({});
        QCOMPARE(plot->plotDrawArea(), QRect(0, 0, 1000, 400));
    }

    void fontSizes()
    {
        plot->set_channelSettings({setting(Speed)});
        QCOMPARE(plot->plotDrawingInformation().yAxis.font.pixelSize(), 12);
        // A negative size must not reach the axis font, which stays at the default of 12.
        plot->set_axisLabelFontSizePx(-3);
        plot->set_legendFontSizePx(15);
        QCOMPARE(plot->plotDrawingInformation().yAxis.font.pixelSize(), 12);
        // One more pixel of height forces a new layout, so both font sizes are read afresh before
        // they are checked.
        plot->setHeight(401);
        QCOMPARE(plot->plotDrawingInformation().yAxis.font.pixelSize(), 12);
        QCOMPARE(plot->plotDrawingInformation().legendFont.pixelSize(), 15);
    }

    // The layout is handed on only when it moved: an unchanged one repaints no layer.
    void unchangedLayoutIsNotHandedOn()
    {
        plot->set_channelSettings({setting(Speed)});
        QSignalSpy spy(plot.get(), &LinePlot::plotDrawingInformationChanged);
        // Sent straight from the presenter with the window it already has. The layout may be
        // computed again, but the result equals the old one and is held back.
        Q_EMIT fixture->presenter->visibleAreaChanged(0, 100e6, 100e6);
        plot->set_showXAxis(true);
        QCOMPARE(spy.count(), 0);
        // A window that really differs gets through, and exactly once.
        fixture->showWindow(10e6, 60e6);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(plot->plotDrawingInformation().xMin, 10e6);
    }

    void reportsWidthAndPixelValue()
    {
        plot->set_channelSettings({setting(Speed)});
        // The request for bars reaches the model through a queued call, so it is not in the list
        // until the queue has run.
        deliverQueuedCalls();
        const auto calls = fixture->model->callsTo(QStringLiteral("set_linePlotBarsQuantity"));
        QVERIFY(!calls.isEmpty());
        // The last request is the one that matters, as earlier layouts may have sent their own.
        // For a pane 1000 pixels wide it asks for 1024 bars, not for the width itself.
        QCOMPARE(calls.last().args.first().toInt(), 1024);
        // A new window starts the presenter's smallest pixel value afresh.
        fixture->showWindow(0, 100e6);
        const LinePlotDrawing::PlotDrawingInformation information = plot->plotDrawingInformation();
        // The two values are reciprocals. If 100e6 microseconds filled 800 pixels, there would be
        // 8e-6 pixels per unit and 125000 microseconds per pixel.
        QCOMPARE(fixture->presenter->singlePixelXChangeApproximation(),
                 1.0 / information.xPixelsPerUnit);
        QCOMPARE(plot->dataAreaScreenXMin(), information.plotArea.x());
        QCOMPARE(plot->dataAreaScreenXMax(),
                 information.plotArea.x() + information.plotArea.width());
    }

    void milestoneClickSetsWindowAndCursor()
    {
        // The three laps fill the 100-second window without gaps, so each of them gets a box.
        fixture->setMilestones(
            {lapMilestone(1, 0, 20e6), lapMilestone(2, 20e6, 55e6), lapMilestone(3, 55e6, 100e6)});
        plot->set_showRaceMilestones(true);
        plot->set_channelSettings({setting(Speed)});
        const QList<LinePlotDrawing::RaceMilestonUIElement> elements = plot->milestoneUIElements();
        QCOMPARE(elements.size(), 3);
        QVERIFY(!plot->raceMilestoneDrawArea().isEmpty());
        // The box of the second lap. A click on it must set the window to 20e6 to 55e6 and the
        // cursor to the start of that lap.
        const QPoint centre = elements.at(1).rect.center();
        plot->raceMilestoneSelect(centre.x(), centre.y());
        QCOMPARE(fixture->presenter->navigationLeftX(), 20e6);
        QCOMPARE(fixture->presenter->navigationRightX(), 55e6);
        QCOMPARE(fixture->presenter->cursorPosition(), 20e6);

        // Outside every box nothing moves.
        plot->raceMilestoneSelect(-5, -5);
        QCOMPARE(fixture->presenter->navigationLeftX(), 20e6);
    }

    void cursorMoveUpdatesMilestonesWithoutLayout()
    {
        fixture->setMilestones({lapMilestone(1, 0, 20e6), lapMilestone(2, 20e6, 55e6)});
        plot->set_showRaceMilestones(true);
        plot->set_channelSettings({setting(Speed)});
        // The spies are created after the setup, so they count only what the cursor move causes.
        QSignalSpy layout(plot.get(), &LinePlot::plotDrawingInformationChanged);
        QSignalSpy elements(plot.get(), &LinePlot::milestoneUIElementsChanged);
        // 10e6 lies inside the first lap, 0 to 20e6, and outside the second, so the highlight must
        // be on the first box alone.
        fixture->presenter->moveCursor(10e6);
        QCOMPARE(layout.count(), 0);
        QCOMPARE(elements.count(), 1);
        QVERIFY(plot->milestoneUIElements().at(0).highlighted);
        QVERIFY(!plot->milestoneUIElements().at(1).highlighted);
    }

    void openingAnotherLogReappliesTheCursor()
    {
        plot->set_channelSettings({setting(Speed)});
        // Drops the calls recorded during setup; the count below is meant for the newly opened log
        // alone.
        fixture->model->calls.clear();
        LogFileSummary other;
        other.name = QStringLiteral("other.qlo");
        LapSummary lap;
        lap.isReference = true;
        other.laps.append(lap);
        Q_EMIT fixture->model->fileSummariesChanged({other}, {{referenceLap, 0}}, {});
        // Delivered twice, so that a call queued by work done in the first round is carried out as
        // well.
        deliverQueuedCalls();
        deliverQueuedCalls();
        const auto calls = fixture->model->callsTo(QStringLiteral("setNewCursorPosition"));
        QCOMPARE(calls.size(), 1);
        // The second argument is NaN and not a position, while the presenter's cursor stays at
        // 50e6, the middle of the window, where the fixture put it.
        QVERIFY(std::isnan(calls.first().args.at(1).toDouble()));
        QCOMPARE(fixture->presenter->cursorPosition(), 50e6);
    }

    void otherDataSourceDisconnects()
    {
        plot->set_channelSettings({setting(Speed)});
        // A plain QObject is accepted as a source but is no presenter, so it supplies no data.
        QObject other;
        plot->set_dataSource(&other);
        // Created after the switch, so signals from the switch itself do not count. The window
        // change below happens in the old presenter and must no longer arrive.
        QSignalSpy spy(plot.get(), &LinePlot::plotDrawingInformationChanged);
        fixture->showWindow(10e6, 60e6);
        QCOMPARE(spy.count(), 0);
        // With no presenter there is nothing to lay out, and after the resize the draw area is the
        // whole item again.
        plot->setWidth(800);
        QCOMPARE(plot->plotDrawArea(), QRect(0, 0, 800, 400));
    }
};

// Fonts and painting need a GUI application object, which a guiless main would not create.
QTEST_MAIN(TestLinePlot)
#include "tst_lineplot.moc"
