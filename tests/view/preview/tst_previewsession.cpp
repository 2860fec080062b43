// The preview strip end to end on a generated session: the open-logs model on a model worker
// thread opens it, the logs presenter hands its speed preview and laps to the strip in a Qt
// Quick window, and a click on a lap in the strip shows that lap as the generator drove it.
#include "preview/previewplot.h"

#include "logs/logsdatapresenter.h"
#include "lvchannelmanager/lvchannelmanager.h"
#include "openlogs/logsdatamodel.h"
#include "plot/channeldrawing.h"
#include "sessiongen/sessionchannels.h"
#include "sessiongen/sessionwriter.h"
#include "support/modelthreadsession.h"

#include "previewstripview.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

class TestPreviewSession : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    SessionSummary m_summary;
    QList<double> m_lapStarts; // the lap beacons, µs
    ModelThreadSession m_session{3, 100};
    std::unique_ptr<QQmlPropertyMap> m_layout;
    std::unique_ptr<QQuickView> m_view;

    // The x of log time `t`: the logs' x axis starts at the reference lap's start, the beacon
    // that opened it (lap k starts at the k-th beacon; the out lap, 0, before the first).
    double xOf(double t) const
    {
        const int reference = m_session.presenter->referenceLapID().lapIndex;
        return t - m_lapStarts.value(reference - 1, qQNaN());
    }

    PreviewPlot *strip() const { return qobject_cast<PreviewPlot *>(m_view->rootObject()); }

    int lapStartMilestones() const
    {
        int count = 0;
        const RaceMilestoneList milestones = m_session.presenter->raceMilestones();
        for (const RaceMilestoneInformation &m : milestones)
            count += m.type == RaceMilestoneType::lapStart;
        return count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TORVAK_ONLY_FILE_CHANNELS", "1");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        registerOpenLogsMetaTypes();
        registerPreviewPlotTypes();
        SessionOptions options;
        options.seed = 11;
        options.durationSeconds = 600;
        options.baseRateHz = 20;
        const QString session = m_dir.filePath(QStringLiteral("session.qlo"));
        QString error;
        QVERIFY2(writeSessionLog(session, options, &m_summary, &error), qPrintable(error));
        for (const LogMessage &beacon : std::as_const(m_summary.beacons)) {
            if (beacon.id() == SessionChannels::LapBeacon)
                m_lapStarts.append(beacon.time());
        }
        QVERIFY2(m_lapStarts.size() >= 3, qPrintable(QString::number(m_lapStarts.size())));

        m_session.start();
        const QString shown = showPreviewStrip(m_session.presenter, m_layout, m_view);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        QVERIFY(strip());

        m_session.presenter->openFile(session);
        QDeadlineTimer deadline(60000);
        do {
            m_session.exchange();
        } while (
            (!m_session.presenter->logOpen() ||
             m_session.presenter->previewBars(TorvakId(SessionChannels::DriveSpeed)).isEmpty() ||
             lapStartMilestones() < m_lapStarts.size()) &&
            !deadline.hasExpired());
        QVERIFY(m_session.presenter->logOpen());
        QVERIFY(!m_session.presenter->previewBars(TorvakId(SessionChannels::DriveSpeed)).isEmpty());
    }

    void cleanupTestCase()
    {
        m_view.reset();
        if (!m_session.worker.isRunning())
            return;
        m_session.stop();
    }

    // A click on the second lap, away from the bar, shows that lap from the beacon that
    // started it to the one that ended it, each within what one pixel of the strip is worth.
    void clickOnTheSecondLap()
    {
        PreviewPlot *preview = strip();
        QVERIFY(m_session.presenter->referenceLapID().lapIndex >= 1);
        const double start = xOf(m_lapStarts[1]), end = xOf(m_lapStarts[2]);
        // The bar over the first lap, away from the second.
        m_session.presenter->setVisibleWindowLeftAndRight(xOf(m_lapStarts[0]), start);
        m_session.exchange();
        const double barRight = preview->selectionBarX() + preview->selectionBarWidth();
        const double lapLeft = preview->dataXToMouseX(start);
        const double lapRight = preview->dataXToMouseX(end);
        QVERIFY2(barRight + 10 < (lapLeft + lapRight) / 2,
                 qPrintable(QStringLiteral("bar ends at %1, lap at %2..%3")
                                .arg(barRight)
                                .arg(lapLeft)
                                .arg(lapRight)));
        const QRect strip = preview->raceMilestoneDrawArea();
        QVERIFY(strip.height() > 0);

        QTest::mouseClick(m_view.get(), Qt::LeftButton, {},
                          QPoint(int((lapLeft + lapRight) / 2), strip.center().y()));
        m_session.exchange();

        const LinePlotDrawing::PlotDrawingInformation information =
            preview->plotDrawingInformation();
        const double pixel = (information.xMax - information.xMin) / information.plotArea.width();
        QVERIFY2(std::abs(m_session.presenter->navigationLeftX() - start) <= pixel,
                 qPrintable(QStringLiteral("left %1, lap starts at %2, a pixel is %3")
                                .arg(m_session.presenter->navigationLeftX(), 0, 'f', 0)
                                .arg(start, 0, 'f', 0)
                                .arg(pixel)));
        QVERIFY2(std::abs(m_session.presenter->navigationRightX() - end) <= pixel,
                 qPrintable(QStringLiteral("right %1, lap ends at %2, a pixel is %3")
                                .arg(m_session.presenter->navigationRightX(), 0, 'f', 0)
                                .arg(end, 0, 'f', 0)
                                .arg(pixel)));
        // The bar shows the new window.
        QVERIFY(std::abs(preview->selectionBarX() - lapLeft) <= 1);
        QVERIFY(std::abs(preview->selectionBarX() + preview->selectionBarWidth() - lapRight) <= 1);
    }

    // The strip draws the session's speed in the reference colour, under the lap boxes.
    void drawsTheSession()
    {
        const QImage image = m_view->grabWindow();
        QVERIFY(!image.isNull());
        const QRect area = strip()->plotDrawingInformation().plotArea;
        QVERIFY(std::isfinite(strip()->yMin()) && strip()->yMin() < strip()->yMax());
        int line = 0;
        for (int y = strip()->raceMilestoneDrawArea().bottom() + 1; y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                line += c.red() > 200 && c.green() > 200 && c.blue() > 200;
            }
        }
        QVERIFY2(line > area.width() / 2, qPrintable(QString::number(line)));
    }

    // An overlaid lap is drawn in its colour as soon as it is shown, and goes when it is taken
    // away: the strip draws the laps shown now, not those shown before the choice.
    void followsTheOverlaidLaps()
    {
        const LapIdentifier reference = m_session.presenter->referenceLapID();
        QVERIFY(reference.lapIndex >= 1);
        const QColor overlayColour = strip()->overlayPreviewColors().value(1);
        QVERIFY(overlayColour.isValid());
        const auto overlayPixels = [this, overlayColour] {
            const QImage image = m_view->grabWindow();
            const QRect area = strip()->plotDrawingInformation().plotArea;
            int count = 0;
            for (int y = strip()->raceMilestoneDrawArea().bottom() + 1; y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    count += std::abs(c.red() - overlayColour.red()) < 8 &&
                             std::abs(c.green() - overlayColour.green()) < 8 &&
                             std::abs(c.blue() - overlayColour.blue()) < 8;
                }
            }
            return count;
        };
        QCOMPARE(overlayPixels(), 0);

        const LapIdentifier overlay{reference.path, reference.lapIndex == 1 ? 2 : 1};
        m_session.worker.call([this, overlay] { m_session.model->changeLapSelection(overlay, 1); });
        m_session.exchange();
        QVERIFY(m_session.presenter->sectionIsBeingDisplayed(1));
        QVERIFY(!m_session.presenter->previewBars(TorvakId(SessionChannels::DriveSpeed))
                     .value(overlay)
                     .isEmpty());
        const int shown = overlayPixels();
        QVERIFY2(shown > strip()->plotDrawingInformation().plotArea.width() / 4,
                 qPrintable(QString::number(shown)));

        m_session.worker.call([this, overlay] { m_session.model->changeLapSelection(overlay, 0); });
        m_session.exchange();
        QVERIFY(!m_session.presenter->sectionIsBeingDisplayed(1));
        QCOMPARE(overlayPixels(), 0);
    }
};

QTEST_MAIN(TestPreviewSession)
#include "tst_previewsession.moc"
