#include "../plot/plottestsupport.h"
#include "logs/logsdatapresenter.h"
#include "scatterplot/scatterplot.h"
#include "support/recordingpaintdevice.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

using plottest::barPerPoint;

namespace {

const TorvakId xId(11), yId(12), zId(13), constantId(14), otherId(15);
const LapIdentifier lap{QStringLiteral("/log.qlo"), 2};

ChannelProperties named(const QString &name, const QString &units)
{
    ChannelProperties properties;
    properties.set_name(name);
    properties.set_units(units);
    return properties;
}

PlotChannelSettings settingOf(TorvakId id)
{
    PlotChannelSettings setting;
    setting.channelID = id;
    return setting;
}

// Ten samples of the reference lap at positions 0 to 9: x = position, y = 2 x position,
// z = 10 x position, and a constant channel; the preview bars hold the same values. The
// window shows positions 2 to 7.
struct Session
{
    LogsDataPresenter presenter{nullptr, nullptr, nullptr};

    Session()
    {
        ChannelIDToBars lapBars;
        ChannelIDToLapIDBars previews;
        QList<std::pair<double, double>> xs, ys, zs, cs;
        for (int i = 0; i < 10; ++i) {
            xs.append({i, i});
            ys.append({i, 2.0 * i});
            zs.append({i, 10.0 * i});
            cs.append({i, 7});
        }
        lapBars[xId] = barPerPoint(xs);
        lapBars[yId] = barPerPoint(ys);
        lapBars[zId] = barPerPoint(zs);
        lapBars[constantId] = barPerPoint(cs);
        for (auto it = lapBars.cbegin(); it != lapBars.cend(); ++it)
            previews[it.key()][lap] = it.value();
        // What the model announces reaches the presenter through these slots.
        QMetaObject::invokeMethod(&presenter, "onReferenceLapChanged",
                                  Q_ARG(FileIdentifier, (FileIdentifier{lap.path, 0})),
                                  Q_ARG(LapIdentifier, lap));
        QMetaObject::invokeMethod(&presenter, "onLogOpenChanged", Q_ARG(bool, true));
        const ChannelIdToProperties properties{
            {xId, named(QStringLiteral("Lateral"), QStringLiteral("g"))},
            {yId, named(QStringLiteral("Longitudinal"), QStringLiteral("g"))},
            {zId, named(QStringLiteral("Speed"), QStringLiteral("km/h"))},
            {constantId, named(QStringLiteral("Gear"), QString())}};
        QMetaObject::invokeMethod(&presenter, "onChannelPropertiesChanged",
                                  Q_ARG(ChannelIdToProperties, properties));
        presenter.previewsUpdated(previews);
        presenter.updateLapsBars(lap, lapBars, {}, 0, 9, 2, 7, {});
        presenter.applyCoordinateSystem(0, 9, 2, 7, {4.2});
    }
};

std::unique_ptr<ScatterPlot> plotOn(Session &session, const QList<TorvakId> &channels)
{
    auto plot = std::make_unique<ScatterPlot>();
    plot->setSize(QSizeF(600, 400));
    PlotColorPointList colours;
    colours.append({0, QStringLiteral("#0000ff")});
    colours.append({90, QStringLiteral("#ff0000")});
    plot->set_colorPoints(colours);
    PlotChannelSettingsList settings;
    for (TorvakId id : channels)
        settings.append(settingOf(id));
    plot->set_channelSettings(settings);
    plot->set_dataSource(&session.presenter);
    return plot;
}

std::unique_ptr<RecordingPaintDevice> recordPaint(ScatterPlot &plot)
{
    auto device = std::make_unique<RecordingPaintDevice>(QSize(600, 400));
    QPainter painter(device.get());
    plot.paint(&painter);
    return device;
}

// Markers of the default cross are two lines of 6 pixels each way inside the data area.
int crossMarkers(const RecordingPaintDevice &device, const QRect &area)
{
    int lines = 0;
    for (const RecordedDrawing &line : device.ofKind(RecordedDrawing::Line)) {
        if (line.pen.widthF() <= 1 && std::abs(std::abs(line.line.dx()) - 6) < 0.5 &&
            std::abs(std::abs(line.line.dy()) - 6) < 0.5 && area.contains(line.line.p1().toPoint()))
            ++lines;
    }
    return lines / 2;
}

} // namespace

class TestScatterPlot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults()
    {
        ScatterPlot plot;
        QCOMPARE(plot.gridlineDensity(), 1.0);
        QCOMPARE(plot.markerType(), PlotPresenter::crossMarker);
        QCOMPARE(plot.colorGuideDrawArea(), QRect());
        QCOMPARE(plot.axisLabelFontSizePx(), 0);
        QVERIFY(!plot.showXAxis());
        QCOMPARE(plot.renderTarget(), QQuickPaintedItem::FramebufferObject);
        QCOMPARE(plot.indexOfRangeBoxThatWasDoubleClicked(0, 0), -1);
    }

    // Two settings: no Z, the third series is X, no guide, a legend of two rows; the points of
    // the window are drawn.
    void twoSettings()
    {
        Session session;
        auto plot = plotOn(session, {xId, yId});
        QCOMPARE(plot->zChannelId(), 0u);
        QVERIFY(!plot->hasZ());
        QCOMPARE(plot->colorGuideDrawArea(), QRect());
        QCOMPARE(plot->configuredChannelDecimalPlaces().size(), 2);
        const auto device = recordPaint(*plot);
        QCOMPARE(crossMarkers(*device, plot->layout().plotArea), 6); // positions 2 to 7
        QVERIFY(device->textsEqualTo(QStringLiteral("Speed (km/h)")).isEmpty());
        QStringList legend;
        for (const QString &text : device->textStrings()) {
            if (text.startsWith(QStringLiteral("Lateral")) ||
                text.startsWith(QStringLiteral("Longitudinal")))
                legend.append(text);
        }
        QVERIFY2(legend.size() >= 2, qPrintable(legend.join(u'|')));
    }

    // A constant Z channel used to hide every point; they show now, with the guide of the map.
    void constantZShowsPoints()
    {
        Session session;
        auto plot = plotOn(session, {xId, yId, constantId});
        QVERIFY(plot->hasZ());
        QCOMPARE(plot->ranges().value(constantId).min, 7.0);
        QCOMPARE(plot->ranges().value(constantId).max, 7.0);
        const auto device = recordPaint(*plot);
        QCOMPARE(crossMarkers(*device, plot->layout().plotArea), 6);
        QVERIFY(!plot->colorGuideDrawArea().isNull());
    }

    // An override replaces the X or the Y range; on the Z setting it changes nothing.
    void overrides()
    {
        Session session;
        auto plot = plotOn(session, {xId, yId, zId});
        QCOMPARE(plot->ranges().value(xId).max, 9.0);
        PlotChannelSettingsList settings = plot->channelSettings();
        for (int i : {0, 2}) {
            settings[i].minMaxOverride = true;
            settings[i].minOverride = -50;
            settings[i].maxOverride = 50;
        }
        plot->set_channelSettings(settings);
        QCOMPARE(plot->ranges().value(xId).min, -50.0);
        QCOMPARE(plot->ranges().value(xId).max, 50.0);
        QCOMPARE(plot->ranges().value(yId).max, 18.0);
        QCOMPARE(plot->ranges().value(zId).min, 0.0);
        QCOMPARE(plot->ranges().value(zId).max, 90.0);
        QCOMPARE(plot->layout().xAxis.min, -50.0);
    }

    // An override with its ends swapped or equal is no range: the axis keeps the channel's
    // own range, with its ticks, and the points are not mirrored, as on the line plot.
    void overrideOutOfOrder_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<double>("minOverride");
        QTest::addColumn<double>("maxOverride");

        QTest::newRow("x swapped") << 0 << 9.0 << 0.0;
        QTest::newRow("y swapped") << 1 << 18.0 << 0.0;
        QTest::newRow("x equal") << 0 << 4.0 << 4.0;
        QTest::newRow("x fresh (0, 0)") << 0 << 0.0 << 0.0;
    }

    void overrideOutOfOrder()
    {
        QFETCH(int, axis);
        QFETCH(double, minOverride);
        QFETCH(double, maxOverride);

        Session session;
        auto plot = plotOn(session, {xId, yId, zId});
        const ChannelIDToStatistics own = plot->ranges();
        PlotChannelSettingsList settings = plot->channelSettings();
        settings[axis].minMaxOverride = true;
        settings[axis].minOverride = minOverride;
        settings[axis].maxOverride = maxOverride;
        plot->set_channelSettings(settings);

        const TorvakId id = settings[axis].channelID;
        QCOMPARE(plot->ranges().value(id).min, own.value(id).min);
        QCOMPARE(plot->ranges().value(id).max, own.value(id).max);
        const AxisDrawingInformation &drawn =
            axis == 0 ? plot->layout().xAxis : plot->layout().yAxis;
        QCOMPARE(drawn.min, own.value(id).min);
        QVERIFY(drawn.pixelsPerUnit > 0);
        QVERIFY(drawn.majorTicks.pixelStep > 0);
    }

    // The ranges walk every lap's preview bars; a cursor move or a pan reuses them until the
    // next delivery, which is walked again.
    void rangesFollowPreviewDeliveries()
    {
        Session session;
        auto plot = plotOn(session, {xId, yId, zId});
        const int walks = plot->rangeComputationCount();
        Q_EMIT session.presenter.cursorMeasurementsChanged();
        session.presenter.applyCoordinateSystem(0, 9, 3, 6, {5});
        plot->set_markerType(PlotPresenter::plusMarker);
        QCOMPARE(plot->rangeComputationCount(), walks);

        ChannelIDToLapIDBars previews;
        previews[xId][lap] = barPerPoint({{0, -4}, {1, 12}});
        previews[yId][lap] = barPerPoint({{0, 1}, {1, 2}});
        session.presenter.previewsUpdated(previews);
        QCOMPARE(plot->rangeComputationCount(), walks + 1);
        QCOMPARE(plot->ranges().value(xId).min, -4.0);
        QCOMPARE(plot->ranges().value(xId).max, 12.0);
        QVERIFY(std::isnan(plot->ranges().value(zId).min)); // no preview bars any more

        // A channel added later is walked on its own.
        PlotChannelSettingsList settings = plot->channelSettings();
        settings[2].channelID = constantId;
        plot->set_channelSettings(settings);
        QCOMPARE(plot->rangeComputationCount(), walks + 2);
    }

    // The guide's hit area is computed where QML reads it, on the GUI thread, as soon as the
    // settings say; painting (on the render thread) neither changes nor announces it.
    void guideAreaOutsidePaint()
    {
        Session session;
        auto plot = plotOn(session, {xId, yId});
        QSignalSpy area(plot.get(), &ScatterPlot::colorGuideDrawAreaChanged);
        PlotChannelSettingsList settings = plot->channelSettings();
        settings.append(settingOf(zId));
        plot->set_channelSettings(settings);
        QCOMPARE(area.count(), 1);
        const QRect bar = plot->colorGuideDrawArea();
        QVERIFY(bar.width() == 20 && bar.height() > 0);
        QVERIFY(bar.left() >= plot->layout().plotArea.right());
        recordPaint(*plot);
        QCOMPARE(area.count(), 1);
        QCOMPARE(plot->colorGuideDrawArea(), bar);
        // A Z channel without data in the lap has no guide.
        settings[2].channelID = otherId;
        plot->set_channelSettings(settings);
        QCOMPARE(plot->colorGuideDrawArea(), QRect());
    }

    void hitTest_data()
    {
        QTest::addColumn<QList<double>>("centres");
        QTest::addColumn<double>("fraction"); // 0 the bar's top, 1 its bottom
        QTest::addColumn<int>("expected");
        QTest::newRow("no boxes") << QList<double>() << 0.5 << -1;
        QTest::newRow("one centre, no boxes") << QList<double>{10} << 0.5 << -1;
        QTest::newRow("top edge") << QList<double>{10, 20} << 0.0 << 1;
        QTest::newRow("bottom edge") << QList<double>{10, 20} << 1.0 << 0;
        // 5 to 25 over the bar; 15 is the shared bound in the middle: the lower index.
        QTest::newRow("shared bound") << QList<double>{10, 20} << 0.5 << 0;
        QTest::newRow("above the bar") << QList<double>{10, 20} << -0.5 << 1;
    }
    void hitTest()
    {
        QFETCH(QList<double>, centres);
        QFETCH(double, fraction);
        QFETCH(int, expected);
        Session session;
        auto plot = plotOn(session, {xId, yId, zId});
        PlotChannelSettingsList settings = plot->channelSettings();
        settings[2].rangeMode = true;
        for (double centre : centres)
            settings[2].rangeCentres.append({centre, true});
        plot->set_channelSettings(settings);
        const QRect bar = plot->colorGuideDrawArea();
        QVERIFY(!bar.isNull());
        const double y = bar.y() + fraction * bar.height();
        QCOMPARE(plot->indexOfRangeBoxThatWasDoubleClicked(bar.x() + 5, y), expected);
    }

    // A colour channel with no data in the reference lap (a log of a car without it) is no
    // colour channel: its hidden range boxes must not sieve the points, which would otherwise be
    // judged by their X values standing in for the missing Z.
    void hiddenBoxesOfAMissingZ()
    {
        Session session;
        auto plot = plotOn(session, {xId, yId, otherId});
        PlotChannelSettingsList settings = plot->channelSettings();
        settings[2].rangeMode = true;
        // x runs 0 to 9; the lower box, [lowest, 50], would take every one of them.
        settings[2].rangeCentres = {{0, false}, {100, true}};
        plot->set_channelSettings(settings);
        QCOMPARE(plot->rangeBoxes().size(), 2);
        QVERIFY(!plot->hasZ());
        const auto device = recordPaint(*plot);
        QCOMPARE(crossMarkers(*device, plot->layout().plotArea), 6); // positions 2 to 7
    }

    // The legend gives the values of the point under the first cursor (at 4.2, the point at
    // 4): x 4, y 8 and, with a Z channel, z 40; without one, no third value.
    void legendAtTheCursor_data()
    {
        QTest::addColumn<QList<TorvakId>>("channels");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("x, y, z") << QList<TorvakId>{xId, yId, zId}
                                 << QStringList{QStringLiteral("4.000"), QStringLiteral("8.000"),
                                                QStringLiteral("40.000")};
        QTest::newRow("x, y") << QList<TorvakId>{xId, yId}
                              << QStringList{QStringLiteral("4.000"), QStringLiteral("8.000")};
    }
    void legendAtTheCursor()
    {
        QFETCH(QList<TorvakId>, channels);
        QFETCH(QStringList, values);
        Session session;
        auto plot = plotOn(session, channels);
        const auto device = recordPaint(*plot);
        QStringList numbers;
        for (const QString &text : device->textStrings()) {
            if (text.contains(u'.'))
                numbers.append(text);
        }
        for (const QString &value : values)
            QVERIFY2(numbers.contains(value), qPrintable(numbers.join(u'|')));
        if (values.size() == 2)
            QVERIFY2(!numbers.contains(QStringLiteral("40.000")), qPrintable(numbers.join(u'|')));
    }

    // Another presenter: the old one's signals no longer reach the plot.
    void replacingTheDataSource()
    {
        Session first, second;
        auto plot = plotOn(first, {xId, yId});
        plot->set_dataSource(&second.presenter);
        const int walks = plot->rangeComputationCount();
        first.presenter.previewsUpdated({});
        QCOMPARE(plot->rangeComputationCount(), walks);
        second.presenter.previewsUpdated({});
        QCOMPARE(plot->rangeComputationCount(), walks + 1);
        // Another kind of object leaves the plot unconnected and painting only the background.
        QObject other;
        plot->set_dataSource(&other);
        second.presenter.previewsUpdated({});
        QCOMPARE(plot->rangeComputationCount(), walks + 1);
        QVERIFY(recordPaint(*plot)->ofKind(RecordedDrawing::Line).isEmpty());
    }

    // Painted into an image, each point of the window lands on the pixel the layout gives it,
    // in the colour the map gives its Z; the cursor's point carries the cursor marker.
    void pixels()
    {
        Session session;
        auto plot = plotOn(session, {xId, yId, zId});
        plot->set_markerType(PlotPresenter::squareMarker);
        plot->set_cursorColor(Qt::yellow);
        QImage image(600, 400, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        plot->paint(&painter);
        painter.end();
        const LinePlotDrawing::PlotDrawingInformation &layout = plot->layout();
        for (int i = 2; i <= 7; ++i) {
            const double px =
                layout.plotArea.x() + (i - layout.xAxis.min) * layout.xAxis.pixelsPerUnit;
            const double py = layout.plotArea.y() + layout.plotArea.height() -
                              (2.0 * i - layout.yAxis.min) * layout.yAxis.pixelsPerUnit;
            const QColor want =
                i == 4 ? QColor(Qt::yellow)
                       : LinePlotDrawing::colourForValue(plot->colorPoints(), 10.0 * i);
            // The square's left edge, 3 pixels left of the point (5 for the cursor's larger
            // square, filled with the background over the point's own); the grid drawn over the
            // points may cross it, so one of the rows around the centre is enough.
            const int edge = i == 4 ? 5 : 3;
            bool found = false;
            QStringList seen;
            for (int dy = -2; dy <= 2 && !found; ++dy) {
                const QColor got = image.pixelColor(int(px - edge), int(py) + dy);
                seen.append(got.name());
                found = std::abs(got.red() - want.red()) <= 2 &&
                        std::abs(got.green() - want.green()) <= 2 &&
                        std::abs(got.blue() - want.blue()) <= 2;
            }
            QVERIFY2(found, qPrintable(QStringLiteral("point %1: %2 instead of %3")
                                           .arg(i)
                                           .arg(seen.join(u' '), want.name())));
        }
    }
};

QTEST_MAIN(TestScatterPlot)
#include "tst_scatterplot.moc"
