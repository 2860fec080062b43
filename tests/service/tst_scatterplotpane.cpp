// The scatter plot in a pane of the application's window on a generated session: lateral
// against longitudinal acceleration of the reference lap, coloured by speed, with one marker
// per point of the driving series inside the window; the setup opened from the pane's pencil;
// the colour guide's clicks acting on the pane's range boxes.

#include "logs/logsdatapresenter.h"
#include "panetestsupport.h"
#include "presenter/toastmanager.h"
#include "scatterplot/scatterplot.h"
#include "sessiongen/sessionchannels.h"
#include "support/recordingpaintdevice.h"
#include "windowtestmain.h"

#include <QApplication>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

using namespace PaneTestSupport;

namespace {

// The cross markers drawn in `colour`s other than the cursor's: two 6-pixel diagonals each,
// centred inside the data area.
int crossMarkers(const RecordingPaintDevice &device, const QRect &area, const QColor &cursor)
{
    int lines = 0;
    const QRectF inside = QRectF(area).adjusted(-1, -1, 1, 1);
    for (const RecordedDrawing &line : device.ofKind(RecordedDrawing::Line)) {
        if (line.pen.color() == cursor || line.pen.widthF() > 1)
            continue;
        if (std::abs(std::abs(line.line.dx()) - 6) < 0.5 &&
            std::abs(std::abs(line.line.dy()) - 6) < 0.5 && inside.contains(line.line.center()))
            ++lines;
    }
    return lines / 2;
}

// The positions of the first and the last point of `bars`.
std::pair<double, double> extent(const Bars &bars)
{
    BarPointCursor cursor;
    const SimpleResult *point = nextBarPoint(bars, cursor);
    if (!point)
        return {qQNaN(), qQNaN()};
    const double first = point->x;
    double last = first;
    while ((point = nextBarPoint(bars, cursor)))
        last = point->x;
    return {first, last};
}

// The points of `bars` at positions inside [left, right].
int pointsInside(const Bars &bars, double left, double right)
{
    int n = 0;
    BarPointCursor cursor;
    while (const SimpleResult *point = nextBarPoint(bars, cursor))
        n += point->x >= left && point->x <= right ? 1 : 0;
    return n;
}

} // namespace

class TestScatterPlotPane : public QObject
{
    Q_OBJECT

    QTemporaryDir m_sessions;
    std::unique_ptr<Application> m_app;
    PlotPresenter *m_pane = nullptr;

    QQuickWindow *window() const { return m_app->window(0); }

    ScatterPlot *plot() const
    {
        return qobject_cast<ScatterPlot *>(
            itemsNamed(window(), QStringLiteral("scatterPlotPane")).value(0));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QSettings().clear();
        const QString session = writeSessionWithTrack(m_sessions.path(), 300);
        QVERIFY(!session.isEmpty());
        m_app = std::make_unique<Application>(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), session);
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        QVERIFY(waitForLaps(window()));

        // A page of one scatter-plot pane: X lateral, Y longitudinal, Z speed from blue to red.
        m_pane = newPage(m_app->layoutPresenter(0));
        QVERIFY(m_pane);
        m_pane->set_plotType(PlotPresenter::ScatterPlot);
        m_pane->clearChannelSettings();
        m_pane->appendChannelSettings(int(SessionChannels::AccelerationLateral));
        m_pane->appendChannelSettings(int(SessionChannels::AccelerationLongitudinal));
        m_pane->appendChannelSettings(int(SessionChannels::DriveSpeed));
        m_pane->setColorPointCount(2, 3);
        m_pane->setColorPoint(2, 0, 50, QStringLiteral("#3333ff"));
        m_pane->setColorPoint(2, 1, 125, QStringLiteral("#ffff00"));
        m_pane->setColorPoint(2, 2, 200, QStringLiteral("#ff2200"));
        QTRY_VERIFY(plot());
    }

    // The pane's settings reach the plot by position, and it draws one marker per point of the
    // driving series (all three channels are logged together, X drives) inside the window.
    void pointsOfTheReferenceLap()
    {
        ScatterPlot *scatter = plot();
        QCOMPARE(scatter->xChannelId(), SessionChannels::AccelerationLateral);
        QCOMPARE(scatter->yChannelId(), SessionChannels::AccelerationLongitudinal);
        QCOMPARE(scatter->zChannelId(), SessionChannels::DriveSpeed);
        QCOMPARE(scatter->colorPoints().size(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(scatter->hasZ(), 30000);
        QTRY_VERIFY(!scatter->colorGuideDrawArea().isNull());

        LogsDataPresenter *logs = m_app->logsDataPresenter();
        const LapIdentifier lap = logs->referenceLapID();
        const Bars lateral = logs->lapBars(TorvakId(SessionChannels::AccelerationLateral), lap);
        QVERIFY(totalBarPointCount(lateral) > 100);
        // The middle half of the lap, so that the window, not the lap, bounds the points.
        const auto [first, last] = extent(lateral);
        logs->set_navigationLeftX(first + (last - first) / 4);
        logs->set_navigationRightX(first + (last - first) * 3 / 4);
        // The series with the most points drives (X on a tie, then Y); the others are sampled
        // at its positions, which must lie within their own first and last samples.
        const Bars longitudinal =
            logs->lapBars(TorvakId(SessionChannels::AccelerationLongitudinal), lap);
        const Bars speed = logs->lapBars(TorvakId(SessionChannels::DriveSpeed), lap);
        std::array<const Bars *, 3> series{&lateral, &longitudinal, &speed};
        std::stable_sort(series.begin(), series.end(), [](const Bars *a, const Bars *b) {
            return totalBarPointCount(*a) > totalBarPointCount(*b);
        });
        double left = logs->navigationLeftX(), right = logs->navigationRightX();
        for (const Bars *other : {series[1], series[2]}) {
            const auto [from, to] = extent(*other);
            left = std::max(left, from);
            right = std::min(right, to);
        }
        const int expected = pointsInside(*series[0], left, right);
        QVERIFY(expected > 50);

        RecordingPaintDevice device(scatter->size().toSize());
        QPainter painter(&device);
        scatter->paint(&painter);
        painter.end();
        QCOMPARE(crossMarkers(device, scatter->layout().plotArea, scatter->cursorColor()),
                 expected);
    }

    // The pencil opens the setup on this pane, centred in the window.
    void setupFromThePencil()
    {
        QQuickItem *pencil = itemsNamed(window(), QStringLiteral("configureButton")).value(0);
        QVERIFY(pencil);
        QTest::mouseClick(window(), Qt::LeftButton, {},
                          pencil->mapToScene(pencil->boundingRect().center()).toPoint());
        QObject *setup =
            plot()->parentItem()->findChild<QObject *>(QStringLiteral("scatterPlotSetup"));
        QVERIFY(setup);
        QTRY_VERIFY(setup->property("opened").toBool());
        QCOMPARE(setup->property("presenter").value<QObject *>(), m_pane);
        // The channel lists show the pane's channels by position.
        const std::array<std::pair<const char *, quint32>, 3> boxes{
            {{"xChannel", SessionChannels::AccelerationLateral},
             {"yChannel", SessionChannels::AccelerationLongitudinal},
             {"zChannel", SessionChannels::DriveSpeed}}};
        for (const auto &[name, id] : boxes) {
            QObject *box = setup->property(name).value<QObject *>();
            QVERIFY(box);
            QCOMPARE(box->property("currentValue").toUInt(), id);
        }
        QMetaObject::invokeMethod(setup, "close");
        QTRY_VERIFY(!setup->property("visible").toBool());
        QCOMPARE(setup->property("presenter").value<QObject *>(), nullptr);
    }

    // With range mode on, a click on the guide hides the box under it in the pane, a drag over
    // the guide gives the boxes passed the same state, and Shift with a click ends range mode.
    void guideActsOnThePane()
    {
        m_pane->setChannelSetting(2, "rangeMode", true);
        m_pane->fillRangeInterpolate(2, 50, 200, 4);
        ScatterPlot *scatter = plot();
        QTRY_COMPARE(scatter->rangeBoxes().size(), 4);
        const QRect guide = scatter->colorGuideDrawArea();
        QVERIFY(!guide.isNull());
        const auto visibility = [this] {
            QList<bool> visible;
            for (const PlotRangeCenter &centre : m_pane->channelSettings().at(2).rangeCentres)
                visible.append(centre.visible);
            return visible;
        };
        QCOMPARE(visibility(), (QList<bool>{true, true, true, true}));
        const auto at = [scatter](int x, int y) {
            return scatter->mapToScene(QPointF(x, y)).toPoint();
        };
        const int x = guide.center().x();
        // The top of the bar holds the highest values: the last box.
        QTest::mousePress(window(), Qt::LeftButton, {}, at(x, guide.top() + 2));
        QCOMPARE(visibility(), (QList<bool>{true, true, true, false}));
        for (int y = guide.top() + 4; y < guide.bottom(); y += 4)
            QTest::mouseMove(window(), at(x, y));
        QTest::mouseRelease(window(), Qt::LeftButton, {}, at(x, guide.bottom() - 2));
        QCOMPARE(visibility(), (QList<bool>{false, false, false, false}));
        QTest::qWait(500); // no double click with what follows
        QTest::mouseClick(window(), Qt::LeftButton, Qt::ShiftModifier, at(x, guide.center().y()));
        QCOMPARE(m_pane->getChannelSetting(2, QStringLiteral("rangeMode")).toBool(), false);
        QCOMPARE(m_pane->channelSettings().at(2).rangeCentres.size(), 4);
    }

    void cleanupTestCase() { m_app.reset(); }
};

int main(int argc, char **argv)
{
    return runWindowTest<TestScatterPlotPane>(argc, argv);
}

#include "tst_scatterplotpane.moc"
