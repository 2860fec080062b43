// The line-plot pane's milestone strip end to end, on a generated session whose laps and sectors
// come from the lines of the generator's circuit, installed as a default track: the open-logs
// model on a model worker thread, the real logs presenter and the pane's view in a window, as
// the application shows them. The reference lap's boxes stand where the generator's beacons say
// the car crossed the lines, their labels can be read in the window's picture, and the window's
// lap switch hides them.

#include "layouts/layoutpresenter.h"
#include "lineplot/lineplot.h"
#include "logs/logsdatapresenter.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"
#include "openlogs/openlogstypes.h"
#include "plot/plotchannelsettings.h"
#include "plot/plotpresenter.h"
#include "qtutil/bossmodelfilter.h"
#include "sessiongen/circuit.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionsimulator.h"
#include "sessiongen/sessionwriter.h"
#include "sessiongen/trackfilewriter.h"
#include "support/modelthreadsession.h"
#include "tracks/tracklibrary.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <optional>

namespace {

using Element = LinePlotDrawing::RaceMilestonUIElement;

// The reference lap: the first flying lap.
constexpr int referenceLap = 1;

// Where a line is crossed may lie this far from where the generator put it: GPS fixes at 10 Hz
// with a little noise, crossings interpolated between two of them (µs, m).
constexpr double timeTolerance = 20'000;
constexpr double distanceTolerance = 10;

std::optional<Element> elementOf(const QList<Element> &elements, RaceMilestoneType type,
                                 int lapIndex, int groupIndex)
{
    for (const Element &e : elements) {
        if (e.info.type == type && e.info.lapIndex == lapIndex &&
            (type == RaceMilestoneType::lapStart || e.info.groupIndex == groupIndex))
            return e;
    }
    return std::nullopt;
}

} // namespace

class TestLinePlotMilestones : public QObject
{
    Q_OBJECT

    QTemporaryDir m_defaults;
    QTemporaryDir m_dir;
    QString m_path;
    SessionSummary m_summary;
    ModelThreadSession m_session{3, 150, ModelThreadSession::WithEvents};
    LayoutPresenter *m_layout = nullptr;
    PlotPresenter *m_pane = nullptr;
    QQuickView *m_view = nullptr;
    LinePlot *m_plot = nullptr;

    // Log times of the reference lap's start and of its sector beacons, then of the next lap's
    // start, from the generator's beacons.
    QList<double> referenceLapLines() const
    {
        QList<double> lines;
        int laps = 0;
        for (const LogMessage &beacon : std::as_const(m_summary.beacons)) {
            if (beacon.id() == SessionChannels::LapBeacon) {
                ++laps;
                if (laps == referenceLap + 1) {
                    lines.append(beacon.time());
                    break;
                }
            }
            if (laps == referenceLap)
                lines.append(beacon.time());
        }
        return lines;
    }

    void switchAxis(SettingsPresenter::XAxisMode mode)
    {
        m_session.worker.call([this, mode] { m_session.model->set_xAxisMode(mode); });
        m_session.exchange();
        m_session.exchange();
        QCOMPARE(m_session.presenter->xAxisMode(), mode);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        registerOpenLogsMetaTypes();
        registerPlotChannelSettingsMetaTypes();
        registerLinePlotTypes();
        registerLogsDataPresenter();
        registerPlotPresenter();
        qmlRegisterType<BossModelFilter>("Torvak", 1, 0, "BossModelFilter");

        QString error;
        QVERIFY2(writeTrackFile(m_defaults.filePath(QString::fromLatin1(TrackFileLayout::fileName)),
                                Circuit::standard(), &error),
                 qPrintable(error));
        setDefaultTracksFolder(m_defaults.path());
        invalidateAvailableTrackFiles();

        SessionOptions options;
        options.seed = 7;
        options.durationSeconds = 500;
        m_path = m_dir.filePath(QStringLiteral("session.qlo"));
        QVERIFY2(writeSessionLog(m_path, options, &m_summary, &error), qPrintable(error));
        QVERIFY(m_summary.laps >= referenceLap);
        QCOMPARE(referenceLapLines().size(), 4);

        m_session.start();

        m_layout = new LayoutPresenter(nullptr);
        m_layout->set_showLaps(true);
        m_pane = new PlotPresenter;
        m_pane->addChannel(int(SessionChannels::GpsSpeed));
        m_pane->set_showRaceMilestones(true);
        m_session.presenter->set_normalFidelityIds({TorvakId(SessionChannels::GpsSpeed)});

        m_view = new QQuickView;
        m_view->engine()->addImportPath(QStringLiteral("qrc:/modules"));
        // As the application gives every window its layout.
        m_view->rootContext()->setContextProperty(QStringLiteral("layoutPresenter"), m_layout);
        m_view->setInitialProperties(
            {{QStringLiteral("pane"), QVariant::fromValue(m_pane)},
             {QStringLiteral("logs"), QVariant::fromValue(m_session.presenter)}});
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->resize(900, 520);
        m_view->setSource(
            QUrl::fromLocalFile(QStringLiteral(QUINTREL_QML_DIR "/view/panes/LinePlotPane.qml")));
        QVERIFY2(m_view->status() == QQuickView::Ready,
                 qPrintable(QDebug::toString(m_view->errors())));
        m_plot = qobject_cast<LinePlot *>(m_view->rootObject());
        QVERIFY(m_plot);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view));

        m_session.presenter->openFile(m_path);
        const TorvakId speed(SessionChannels::GpsSpeed);
        QDeadlineTimer deadline(60000);
        do {
            m_session.exchange();
        } while ((!m_session.presenter->logOpen() ||
                  m_session.presenter->lapBarsForSection(speed, 0).isEmpty() ||
                  m_session.presenter->raceMilestones().isEmpty()) &&
                 !deadline.hasExpired());
        QVERIFY(m_session.presenter->logOpen());

        // The reference lap, with the in lap laid over it.
        m_session.worker.call([this] {
            m_session.model->changeLapReference(LapIdentifier{m_path, referenceLap});
            m_session.model->changeLapSelection(LapIdentifier{m_path, referenceLap + 1}, 1);
        });
        m_session.exchange();
        m_session.exchange();
        QCOMPARE(m_session.presenter->referenceLapID(), (LapIdentifier{m_path, referenceLap}));
        QCOMPARE(m_session.presenter->lapIdOfSection(1), (LapIdentifier{m_path, referenceLap + 1}));
    }

    void cleanupTestCase()
    {
        delete m_view;
        m_session.stop();
        delete m_pane;
        delete m_layout;
        setDefaultTracksFolder({});
        invalidateAvailableTrackFiles();
    }

    // The reference lap's box and its three sector boxes start and end where the car crossed
    // the start and sector lines, on a time axis at the times of the generator's beacons from
    // the lap's start, on a distance axis at the lines' distances along the circuit, and are
    // drawn at those places of the window.
    void boxesWhereTheCarCrossedTheLines_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("time") << int(SettingsPresenter::Time);
        QTest::newRow("distance") << int(SettingsPresenter::Distance);
    }

    void boxesWhereTheCarCrossedTheLines()
    {
        QFETCH(int, mode);
        switchAxis(SettingsPresenter::XAxisMode(mode));
        QList<double> expected;
        double tolerance = timeTolerance;
        if (mode == SettingsPresenter::Time) {
            const QList<double> lines = referenceLapLines();
            for (const double t : lines)
                expected.append(t - lines.constFirst());
        } else {
            const double length = Circuit::standard().length();
            expected = {0, length / 3, 2 * length / 3, length};
            tolerance = distanceTolerance;
        }
        m_session.presenter->setVisibleWindowLeftAndRight(
            expected.constFirst() - expected.constLast() / 10, expected.constLast() * 1.1);
        m_session.exchange();

        const LinePlotDrawing::PlotDrawingInformation info = m_plot->plotDrawingInformation();
        const QList<Element> elements = m_plot->milestoneUIElements();
        const auto near = [&](double shown, double wanted, const char *what) {
            QVERIFY2(std::abs(shown - wanted) <= tolerance,
                     qPrintable(QStringLiteral("%1 at %2, the car crossed at %3")
                                    .arg(QLatin1String(what))
                                    .arg(shown)
                                    .arg(wanted)));
        };
        // A box spans its milestone's pixels, inset by a pixel or two and cut to whole ones.
        const auto drawnAt = [&](const Element &e, double from, double to) {
            const double left = LinePlotDrawing::xToPixel(from, info);
            const double right = LinePlotDrawing::xToPixel(to, info);
            const double slack = tolerance * info.xPixelsPerUnit + 4;
            QVERIFY2(std::abs(e.rect.left() - left) <= slack &&
                         std::abs(e.rect.left() + e.rect.width() - right) <= slack,
                     qPrintable(QStringLiteral("%1 drawn over %2..%3, the lines at %4..%5")
                                    .arg(e.label)
                                    .arg(e.rect.left())
                                    .arg(e.rect.left() + e.rect.width())
                                    .arg(left)
                                    .arg(right)));
        };

        const std::optional<Element> lap =
            elementOf(elements, RaceMilestoneType::lapStart, referenceLap, -1);
        QVERIFY(lap);
        QCOMPARE(lap->label, QStringLiteral("Lap %1").arg(referenceLap));
        near(lap->info.startX, expected.constFirst(), "lap start");
        near(lap->info.endX, expected.constLast(), "lap end");
        drawnAt(*lap, expected.constFirst(), expected.constLast());
        for (int s = 0; s < 3; ++s) {
            const std::optional<Element> sector =
                elementOf(elements, RaceMilestoneType::sectorStart, referenceLap, s);
            QVERIFY2(sector, qPrintable(QString::number(s)));
            QCOMPARE(sector->label, QStringLiteral("sector%1").arg(s + 1));
            near(sector->info.startX, expected.at(s), "sector start");
            near(sector->info.endX, expected.at(s + 1), "sector end");
            drawnAt(*sector, expected.at(s), expected.at(s + 1));
            QVERIFY(sector->rect.top() > lap->rect.bottom());
        }
        switchAxis(SettingsPresenter::Time);
    }

    // Every box that shows a label shows it in the window's picture, the boxes away from the
    // cursor as well as the one under it, in a wide and in a narrow pane.
    void labelsCanBeRead_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 900;
        QTest::newRow("narrow") << 320;
    }

    void labelsCanBeRead()
    {
        QFETCH(int, width);
        m_view->resize(width, 520);
        const QList<double> lines = referenceLapLines();
        m_session.presenter->setVisibleWindowLeftAndRight(0,
                                                          lines.constLast() - lines.constFirst());
        m_session.presenter->moveCursor((lines.at(1) - lines.constFirst()) / 2);
        m_session.exchange();
        QTest::qWait(200);

        const QImage picture = m_view->grabWindow().convertToFormat(QImage::Format_RGB32);
        const QColor background = m_plot->backgroundColor();
        const auto ink = [&](const QRect &box) {
            int pixels = 0;
            for (int y = box.top() + 2; y <= box.bottom() - 2; ++y) {
                for (int x = box.left() + 2; x <= box.right() - 2; ++x) {
                    const QColor c = picture.pixelColor(x, y);
                    pixels += std::abs(c.red() - background.red()) +
                                  std::abs(c.green() - background.green()) +
                                  std::abs(c.blue() - background.blue()) >
                              60;
                }
            }
            return pixels;
        };
        int labelled = 0, highlighted = 0;
        const QList<Element> elements = m_plot->milestoneUIElements();
        for (const Element &e : elements) {
            // A box cut by the window's edge shows only a part of its label, or none.
            if (e.label.isEmpty() || e.rect.width() < e.fullRect.width() - 2)
                continue;
            ++labelled;
            highlighted += e.highlighted;
            QVERIFY2(ink(e.rect) > 10,
                     qPrintable(QStringLiteral("\"%1\" (%2) cannot be seen")
                                    .arg(e.label)
                                    .arg(e.highlighted ? "under the cursor" : "not under it")));
        }
        QVERIFY2(labelled >= 4 && highlighted < labelled, qPrintable(QString::number(labelled)));
        m_view->resize(900, 520);
        m_session.exchange();
    }

    // A click on the reference lap's box shows that lap: the strip holds its box and its
    // sectors' boxes only, none of the out lap's or in lap's that merely touch the window's
    // edges, and only the boxes the cursor (at the lap's start) is in are highlighted.
    void clickOnALapShowsItsBoxesOnly()
    {
        m_session.exchange();
        const std::optional<Element> lap =
            elementOf(m_plot->milestoneUIElements(), RaceMilestoneType::lapStart, referenceLap, -1);
        QVERIFY(lap);
        m_plot->raceMilestoneSelect(lap->rect.center().x(), lap->rect.center().y());
        m_session.exchange();
        m_session.exchange();
        QCOMPARE(m_session.presenter->navigationLeftX(), lap->info.startX);
        QCOMPARE(m_session.presenter->navigationRightX(), lap->info.endX);

        const QRect strip = m_plot->raceMilestoneDrawArea();
        QStringList labels, highlighted;
        const QList<Element> elements = m_plot->milestoneUIElements();
        for (const Element &e : elements) {
            labels.append(e.label);
            if (e.highlighted)
                highlighted.append(e.label);
            QVERIFY2(e.rect.width() > 0 && strip.left() <= e.rect.left() &&
                         e.rect.left() + e.rect.width() <= strip.left() + strip.width(),
                     qPrintable(e.label));
        }
        QCOMPARE(labels,
                 (QStringList{QStringLiteral("Lap %1").arg(referenceLap), QStringLiteral("sector1"),
                              QStringLiteral("sector2"), QStringLiteral("sector3")}));
        QCOMPARE(highlighted, (QStringList{QStringLiteral("Lap %1").arg(referenceLap),
                                           QStringLiteral("sector1")}));
    }

    // The window's lap switch takes the strip away, even where the pane shows milestones; and
    // gives it back.
    void lapSwitchOfTheWindow()
    {
        QVERIFY(!m_plot->milestoneUIElements().isEmpty());
        const int plotTop = m_plot->plotDrawArea().top();
        m_layout->set_showLaps(false);
        m_session.exchange();
        QVERIFY(m_plot->milestoneUIElements().isEmpty());
        QVERIFY(m_plot->raceMilestoneDrawArea().isEmpty());
        QVERIFY(m_plot->plotDrawArea().top() < plotTop);
        m_layout->set_showLaps(true);
        m_session.exchange();
        QVERIFY(!m_plot->milestoneUIElements().isEmpty());
        QCOMPARE(m_plot->plotDrawArea().top(), plotTop);
    }
};

int main(int argc, char **argv)
{
    // The software scene graph in the GUI thread: the picture is what the items painted.
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    TestLinePlotMilestones test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lineplotmilestones.moc"
