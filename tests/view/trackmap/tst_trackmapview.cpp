// The track map view drawn by OpenGL (Mesa's software renderer under the virtual X server):
// TrackMap.qml on the real logs presenter with a synthetic oval, grabbed and judged by coarse
// colour counts. Nothing is drawn without data; then the grey track, the three laps' colours,
// markers from afar and the car models close in.

#include "trackmap/trackmap.h"

#include "track3d/car3dpath.h"
#include "trackmaptestsupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QTest>

#include <atomic>
#include <cmath>
#include <dlfcn.h>
#include <functional>
#include <link.h>
#include <memory>

using namespace TrackMapTestSupport;

namespace {

// The laps' colours in the test: far apart in hue, so that each is told from the others and
// from the grey track through the ribbons' translucency and the lighting.
const QColor referenceColour(40, 220, 40);
const QColor firstOverlayColour(230, 40, 40);
const QColor secondOverlayColour(40, 80, 240);
const QColor background(0, 0, 0);

bool near(QRgb pixel, const QColor &colour, int tolerance)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
           std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// Pixels whose strongest channel is `channel` (0 red, 1 green, 2 blue) by a clear margin.
bool dominatedBy(QRgb pixel, int channel)
{
    const int c[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
    return c[channel] > 60 && c[channel] > c[(channel + 1) % 3] + 40 &&
           c[channel] > c[(channel + 2) % 3] + 40;
}

// Grey pixels lighter than the black background: the lit track.
bool trackGrey(QRgb pixel)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    return std::abs(r - g) <= 4 && std::abs(g - b) <= 4 && r >= 12 && r < 120;
}

// Mesa's driver leaks a little of what it allocates and is unloaded at exit, before the leak
// check, which then cannot tell whose the allocations were, and cannot take them for the
// third-party leaks they are. Kept loaded, the driver is named and its leaks suppressed.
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

// Qt 3D's renderer warns, from its own thread, each time it cannot upload a buffer that a draw
// needs, and drops that draw.
std::atomic<int> failedUploads{0};
QtMessageHandler forwardMessage = nullptr;

void countFailedUploads(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("Failed to upload buffers")))
        ++failedUploads;
    forwardMessage(type, context, message);
}

int count(const QImage &image, const QRect &area, const std::function<bool(QRgb)> &test)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(image.pixel(x, y)) ? 1 : 0;
    }
    return n;
}

} // namespace

class TestTrackMapView : public QObject
{
    Q_OBJECT

    std::unique_ptr<PresenterFixture> m_fixture;
    std::unique_ptr<QQuickView> m_view;
    const Circuit m_oval = SyntheticTracks::oval(47.2, 8.5);

    QQuickItem *map() const { return m_view->rootObject(); }

    // The window once the scene has had time to draw what changed.
    QImage settledImage()
    {
        QTest::qWait(400);
        return m_view->grabWindow().convertToFormat(QImage::Format_RGB32);
    }

    // The scene without the tool buttons along the top and bottom edges.
    QRect sceneArea() const { return QRect(0, 48, m_view->width(), m_view->height() - 96); }

private Q_SLOTS:
    void initTestCase()
    {
        forwardMessage = qInstallMessageHandler(countFailedUploads);
        registerTrack3DTypes();
        registerTrackMapTypes();
        TrackTriangulation::registerTrackTriangulationMetaTypes();
        m_fixture = std::make_unique<PresenterFixture>();
        m_view = std::make_unique<QQuickView>();
        m_view->rootContext()->setContextProperty(QStringLiteral("logsDataPresenter"),
                                                  m_fixture->presenter.get());
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->resize(640, 400);
        m_view->setSource(QUrl(QStringLiteral("qrc:/qml/plots/TrackMap.qml")));
        QVERIFY2(m_view->status() == QQuickView::Ready,
                 qPrintable(m_view->errors().isEmpty() ? QString()
                                                       : m_view->errors().first().toString()));
        map()->setProperty("backgroundColor", background);
        map()->setProperty("colorOverlay1", referenceColour);
        map()->setProperty("colorOverlay2", firstOverlayColour);
        map()->setProperty("colorOverlay3", secondOverlayColour);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QCOMPARE(m_view->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
        keepGraphicsDriversLoaded();
    }

    void cleanupTestCase()
    {
        m_view.reset();
        m_fixture.reset();
        qInstallMessageHandler(forwardMessage);
    }

    void backgroundWithoutData()
    {
        const QImage image = settledImage();
        QCOMPARE(count(image, sceneArea(), [](QRgb p) { return !near(p, background, 3); }), 0);
        QCOMPARE(failedUploads.load(), 0);
    }

    // The track alone: the camera, which has never followed a car, frames it from afar. The
    // laps' ribbons, empty, are left out rather than drawn from buffers without data.
    void trackGrey()
    {
        m_fixture->showTrack(SyntheticTracks::trackFile(m_oval).trackMapInformation);
        const QImage image = settledImage();
        const int grey = count(image, sceneArea(), ::trackGrey);
        QVERIFY2(grey > 500, qPrintable(QString::number(grey)));
        QCOMPARE(failedUploads.load(), 0);
    }

    // The reference lap and two overlays, side by side on the track, the cars apart: zoomed
    // out, the ribbons and the markers show the three colours, and no car model is shown.
    void threeLapsZoomedOut()
    {
        m_fixture->showLaps(sampledLap(m_oval, 5, 0, 0), sampledLap(m_oval, 5, 60, 4),
                            sampledLap(m_oval, 5, 120, -4));
        m_fixture->showWindow(0, 10000);
        m_fixture->setCursors({300});
        map()->setProperty("cameraZoom", 0.0);
        QMetaObject::invokeMethod(map(), "maintainCamera");
        QVERIFY(map()->property("carReferenceValid").toBool());
        QVERIFY(!map()->property("carVisible").toBool());
        const QImage image = settledImage();
        image.save(QDir::temp().filePath(QStringLiteral("trackmap-zoomed-out.png")));
        for (int channel = 0; channel < 3; ++channel) {
            const int n =
                count(image, sceneArea(), [channel](QRgb p) { return dominatedBy(p, channel); });
            QVERIFY2(n > 30, qPrintable(QStringLiteral("channel %1: %2").arg(channel).arg(n)));
        }
        QVERIFY(count(image, sceneArea(), ::trackGrey) > 150);
    }

    // Zoomed in behind the reference car: its model stands in the middle of the picture,
    // above the point the camera looks at (the car rides on its ribbon), opaque and brighter
    // than the translucent ribbons, where a marker would have radius 0.
    void carModelZoomedIn()
    {
        map()->setProperty("cameraZoom", 2.0);
        QMetaObject::invokeMethod(map(), "maintainCamera");
        QVERIFY(map()->property("carVisible").toBool());
        const QImage image = settledImage();
        image.save(QDir::temp().filePath(QStringLiteral("trackmap-chase.png")));
        const auto opaqueReference = [](QRgb p) {
            return dominatedBy(p, 1) && qGreen(p) > 120;
        };
        const int w = m_view->width(), h = m_view->height();
        const QRect middle(w / 2 - 60, h / 5, 120, h * 2 / 5);
        const int car = count(image, middle, opaqueReference);
        QVERIFY2(car > 100, qPrintable(QString::number(car)));
        const int elsewhere = count(image, sceneArea(), opaqueReference) - car;
        QVERIFY2(elsewhere < car / 4, qPrintable(QString::number(elsewhere)));
    }

    // Close in, the three ribbons cover much of the picture, each its lap's colour laid half
    // over the lit track: clearly that colour, brighter than the track beside it. A ribbon that
    // also let the background through would come out at a quarter of its colour, too dark to
    // tell.
    void ribbonsInTheirColoursZoomedIn()
    {
        QVERIFY(map()->property("carVisible").toBool());
        const QImage image = settledImage();
        for (int channel = 0; channel < 3; ++channel) {
            const int n =
                count(image, sceneArea(), [channel](QRgb p) { return dominatedBy(p, channel); });
            QVERIFY2(n > 3000, qPrintable(QStringLiteral("channel %1: %2").arg(channel).arg(n)));
        }
    }
};

int main(int argc, char **argv)
{
    // Scene3D draws through OpenGL only.
    qputenv("QSG_RHI_BACKEND", "opengl");
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    TestTrackMapView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_trackmapview.moc"
