// The track map in a pane of the application's window, drawn by OpenGL (Mesa's software
// renderer under the virtual X server) on a generated session with its circuit in the track
// library. The 3D scene must show the circuit and the car at the cursor, and survive every way
// a pane leaves: the pane removed, its plot type changed, its tab switched and closed, its
// window closed and the application ended with it on screen. The sanitizers see any use of
// the scene's window after it is gone.

#include "logs/logsdatapresenter.h"
#include "panetestsupport.h"
#include "presenter/toastmanager.h"
#include "service/startup.h"
#include "settings/settingspresenter.h"
#include "windowtestmain.h"

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>
#include <link.h>
#include <memory>

using namespace PaneTestSupport;

namespace {

// Mesa's driver leaks a little of what it allocates and is unloaded at exit, before the leak
// check, which then cannot tell whose the allocations were. Kept loaded, the driver is named
// and its leaks suppressed as a third party's.
void keepGraphicsDriversLoaded()
{
    QList<QByteArray> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *found) {
            const QByteArray name(info->dlpi_name);
            if (name.endsWith("_dri.so"))
                static_cast<QList<QByteArray> *>(found)->append(name);
            return 0;
        },
        &drivers);
    for (const QByteArray &driver : drivers)
        dlopen(driver.constData(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// The lit track surface: the grey of its material under the light from above, well apart
// from the plot background (18, 18, 18) and from the toasts' and the buttons' greys, which may
// lie over the pane.
bool trackGrey(QRgb pixel)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    return std::abs(r - g) <= 3 && std::abs(g - b) <= 3 && r >= 58 && r <= 74;
}

// The track surface's pixels in the middle of the track map, away from its buttons along the
// edges and from the toasts in the window's corner.
int trackPixels(QQuickWindow *window, QQuickItem *item)
{
    if (!item)
        return 0;
    const QImage image = window->grabWindow().convertToFormat(QImage::Format_RGB32);
    const QRect pane = item->mapRectToScene(item->boundingRect()).toRect();
    const QRect area =
        pane.adjusted(pane.width() / 6, pane.height() / 6, -pane.width() / 6, -pane.height() / 6) &
        image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += trackGrey(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// The track surface's pixels in the middle half of `image`.
int trackPixels(const QImage &image)
{
    int n = 0;
    for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
        for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x)
            n += trackGrey(image.pixel(x, y)) ? 1 : 0;
    return n;
}

QList<QQuickItem *> trackMaps(QQuickWindow *window)
{
    return itemsNamed(window, QStringLiteral("trackMap"));
}

} // namespace

class TestTrackMapPane : public QObject
{
    Q_OBJECT

    QTemporaryDir m_sessions;
    QString m_session;
    std::unique_ptr<Application> m_app;

    QQuickWindow *window() const { return m_app->window(0); }
    LayoutPresenter *layout() const { return m_app->layoutPresenter(0); }

    // A new page whose one pane is a track map, shown with the scene drawn. Its camera chases
    // the reference car closely, so that the track surface fills much of the pane (a new pane's
    // camera, fully zoomed out, shows the circuit as a thin line).
    PlotPresenter *trackMapPage(LayoutPresenter *layout, QQuickWindow *window)
    {
        PlotPresenter *pane = newPage(layout);
        if (!pane)
            return nullptr;
        pane->set_trackMapCameraZoom(2.0);
        pane->set_plotType(PlotPresenter::TrackMap);
        if (!QTest::qWaitFor([window] { return trackMaps(window).size() == 1; }, 10000))
            return nullptr;
        return pane;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QSettings().clear();
        m_session = writeSessionWithTrack(m_sessions.path(), 300);
        QVERIFY(!m_session.isEmpty());
        m_app = std::make_unique<Application>(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), m_session);
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        QCOMPARE(window()->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
        QVERIFY(waitForLaps(window()));
        keepGraphicsDriversLoaded();
    }

    // Each case starts from a window without pages, so that only its own track maps show.
    void init()
    {
        layout()->closeAllPages();
        QTRY_COMPARE(trackMaps(window()).size(), 0);
        settle();
    }

    // The circuit in grey and the reference car at the cursor, which follows it; the pane's
    // camera is the one the pane keeps.
    void showsTheTrackAndTheCar()
    {
        PlotPresenter *pane = trackMapPage(layout(), window());
        QVERIFY(pane);
        QQuickItem *map = trackMaps(window()).value(0);
        QCOMPARE(map->property("trackMapSettingsPresenter").value<PlotPresenter *>(), pane);
        LogsDataPresenter *logs = m_app->logsDataPresenter();
        QTRY_VERIFY_WITH_TIMEOUT(!logs->lapCarPathXValues().value(logs->referenceLapID()).isEmpty(),
                                 30000);
        const CarPathTemporalCoordinates xs =
            logs->lapCarPathXValues().value(logs->referenceLapID());
        logs->moveCursor(xs.first() + (xs.last() - xs.first()) / 3);
        QTRY_VERIFY_WITH_TIMEOUT(map->property("carReferenceValid").toBool(), 20000);
        const QVector3D first = map->property("carPositionReference").value<QVector3D>();
        logs->moveCursor(xs.first() + (xs.last() - xs.first()) * 2 / 3);
        QTRY_VERIFY(map->property("carPositionReference").value<QVector3D>() != first);
        QTRY_VERIFY_WITH_TIMEOUT(trackPixels(window(), map) > 500, 30000);
    }

    // A page of one track map exported to PDF shows the circuit as the window does.
    void exportedPageShowsTheTrack()
    {
        QVERIFY(trackMapPage(layout(), window()));
        QTRY_VERIFY_WITH_TIMEOUT(trackPixels(window(), trackMaps(window()).value(0)) > 500, 30000);
        settle(300);

        const QString path = m_sessions.filePath(QStringLiteral("trackmap.pdf"));
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        QVERIFY(QMetaObject::invokeMethod(m_app->window(0)->rootObject(), "exportPageToPdf",
                                          Q_ARG(QVariant, QUrl::fromLocalFile(path))));
        QTRY_VERIFY_WITH_TIMEOUT(!toasts.isEmpty(), 30000);
        QCOMPARE(toasts.first().at(1).toInt(), int(ToastManager::Success));

        QProcess render;
        const QString prefix = m_sessions.filePath(QStringLiteral("trackmap"));
        render.start(QStandardPaths::findExecutable(QStringLiteral("pdftoppm")),
                     {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("72"),
                      QStringLiteral("-singlefile"), path, prefix});
        QVERIFY(render.waitForFinished(60000));
        const QImage page =
            QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!page.isNull());
        const int shown = trackPixels(page);
        QVERIFY2(shown > 500, qPrintable(QString::number(shown)));
    }

    // Removing one of two track maps: the other, promoted to the page's root, stays, on its pane.
    void paneRemoved()
    {
        PlotPresenter *pane = trackMapPage(layout(), window());
        QVERIFY(pane);
        // The pane keeps its track map on the left; the new pane beside it gets one too.
        pane->addRight();
        pane->secondChild()->set_plotType(PlotPresenter::TrackMap);
        QTRY_COMPARE(trackMaps(window()).size(), 2);
        settle(500);
        PlotPresenter *kept = pane->secondChild();
        pane->firstChild()->remove();
        settle(500);
        QTRY_COMPARE(trackMaps(window()).size(), 1);
        QQuickItem *map = trackMaps(window()).value(0);
        QCOMPARE(map->property("trackMapSettingsPresenter").value<PlotPresenter *>(), kept);
    }

    // Another plot type takes the pane, and the track map comes back in it.
    void plotTypeChanged()
    {
        PlotPresenter *pane = trackMapPage(layout(), window());
        QVERIFY(pane);
        settle(300);
        pane->set_plotType(PlotPresenter::LinePlot);
        settle(300);
        QTRY_COMPARE(trackMaps(window()).size(), 0);
        pane->set_plotType(PlotPresenter::TrackMap);
        QTRY_COMPARE(trackMaps(window()).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(trackPixels(window(), trackMaps(window()).value(0)) > 500, 30000);
    }

    // Switching to another tab and back, then closing the tab.
    void tabSwitchedAndClosed()
    {
        QVERIFY(newPage(layout()));
        PlotPresenter *pane = trackMapPage(layout(), window());
        QVERIFY(pane);
        PagesPresenter *pages =
            layout()->pagesPresenters().value(layout()->selectedSubWindowIndex());
        const int tab = pages->selectedPageIndex();
        settle(300);
        pages->set_selectedPageIndex(0);
        settle(300);
        QTRY_COMPARE(trackMaps(window()).size(), 0);
        pages->set_selectedPageIndex(tab);
        QTRY_COMPARE(trackMaps(window()).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(trackPixels(window(), trackMaps(window()).value(0)) > 500, 30000);
        settle(300);
        pages->closePage(tab);
        settle(300);
        QTRY_COMPARE(trackMaps(window()).size(), 0);
    }

    // A second window with a track map on screen, closed as the window manager closes it.
    void windowClosed()
    {
        m_app->settingsPresenter()->set_windowCount(2);
        QTRY_COMPARE(m_app->windowCount(), 2);
        QQuickWindow *second = m_app->window(1);
        QVERIFY(QTest::qWaitForWindowExposed(second));
        QVERIFY(trackMapPage(m_app->layoutPresenter(1), second));
        QTRY_VERIFY_WITH_TIMEOUT(trackPixels(second, trackMaps(second).value(0)) > 500, 30000);
        second->close();
        QTRY_COMPARE(m_app->windowCount(), 1);
        settle(500);
    }

    // The application ends with a track map drawn on screen: its window goes with the rest, and
    // the event loop that runs on afterwards (a tool's, a test's) has nothing of the scene left
    // to delete.
    void applicationEnds()
    {
        QVERIFY(trackMapPage(layout(), window()));
        QTRY_VERIFY_WITH_TIMEOUT(trackPixels(window(), trackMaps(window()).value(0)) > 500, 30000);
        settle(500);
        m_app.reset();
        settle(500);
    }
};

int main(int argc, char **argv)
{
    return runWindowTest<TestTrackMapPane>(argc, argv, [] {
        // OpenGL and the threaded render loop, as the application's start-up arranges them.
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
        Startup::setSceneGraphEnvironment();
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    });
}

#include "tst_trackmappane.moc"
