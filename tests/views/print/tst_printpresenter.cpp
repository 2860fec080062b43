/*
 * Prints small QML items through PrintPresenter in a real window and judges the resulting PDFs
 * from outside, with the poppler tools: pdfinfo for page count and size, pdftoppm for the drawn
 * pixels. Each test, and each data row, gets its own window from init, while the QML engine and
 * the temporary folder are shared by the whole run. A request normally finishes only once the
 * event loop runs, so the tests attach a signal spy first, make the request, then wait. Other
 * tests destroy the presenter or the window in between, or make requests that must fail.
 */
#include "print/printpresenter.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <memory>

namespace {

// Page geometry of an A4 landscape page in PDF points.
constexpr double pointsPerMm = 72.0 / 25.4;
// 297 mm is about 841.89 points and 210 mm about 595.28.
constexpr double pageWidthPt = 297 * pointsPerMm;
constexpr double pageHeightPt = 210 * pointsPerMm;

// Returns the tool's standard output, or an empty string when it is not installed, takes longer
// than 60 seconds, crashes or exits with an error. Callers then fail on the empty text, and the
// warning logged here tells why.
QString runTool(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(tool), arguments);
    // The wait comes first because exit status and exit code mean something only after the process
    // has ended.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << tool << "failed:" << process.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Mesa unloads its GL driver when the application closes the display, before the leak check
// runs; leaks inside the driver then come from "<unknown module>", which no suppression can
// name. Keeping the driver mapped lets the checker see it (and tests/lsan.supp apply).
void keepGlDriverLoaded()
{
    // Walks the shared objects mapped at this moment, so it has to run while the driver is still
    // loaded. RTLD_NOLOAD finds a library without loading a new one, and RTLD_NODELETE keeps it
    // mapped through later dlclose calls, so the returned handle is not needed.
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // Zero means carry on with the next object; another value would end the walk.
            return 0;
        },
        nullptr);
}

} // namespace

class TestPrintPresenter : public QObject
{
    Q_OBJECT

    QQmlEngine engine;
    // Made anew by init and released by cleanup; a test may also reset it itself.
    std::unique_ptr<QQuickWindow> window;
    // Shared by the tests, so a file left by one row is still there for the next unless it is
    // removed.
    QTemporaryDir dir;

    // By default a plain red item: its print is a red rectangle on a white page.
    std::unique_ptr<QQuickItem> makeItem(int width, int height, QQuickItem *parent,
                                         const QByteArray &qml = "Rectangle { color: 'red' }")
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\n" + qml, QUrl());
        // Null when the QML does not compile or its root is not a QQuickItem; the caller gets the
        // empty pointer.
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem *>(component.create()));
        if (!item)
            return item;
        item->setSize(QSizeF(width, height));
        // This sets the visual parent only: the returned pointer still owns the item. With a null
        // parent the item belongs to no window.
        item->setParentItem(parent);
        return item;
    }

    QUrl pdfUrl(const QString &name) const { return QUrl::fromLocalFile(dir.filePath(name)); }

    // The PDF's first page at one pixel per point.
    QImage renderPage(const QString &path) const
    {
        const QString prefix = dir.filePath(QStringLiteral("page"));
        // Without this, a failed pdftoppm run would return the page of an earlier call instead of
        // a null image.
        QFile::remove(prefix + QStringLiteral(".png"));
        // At 72 dpi one pixel is one point, so pixel positions compare directly with the page
        // geometry above. With -singlefile the output is named page.png, without a page number.
        runTool(QStringLiteral("pdftoppm"),
                {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("72"),
                 QStringLiteral("-singlefile"), path, prefix});
        return QImage(prefix + QStringLiteral(".png"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty(),
                 "pdfinfo (poppler-utils) is needed");
        QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty());
    }

    // Runs while the application still exists, thus before the display closes and the driver could
    // be unloaded.
    void cleanupTestCase() { keepGlDriverLoaded(); }

    void init()
    {
        window = std::make_unique<QQuickWindow>();
        window->resize(640, 480);
        window->show();
        // Items are grabbed by rendering their window, so the tests start only when it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        window.reset();
        // Requests release their grab results later; let them go before leak checking.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The printable area is about 785.2 x 538.6 points. The first two items are limited by its
    // height, at scales of about 1.795 and 1.197, and the wide one by its width, at about 1.309,
    // so both sides of the fit are covered.
    void pdfIsOneA4LandscapePageWithTheItemFittedAndCentred_data()
    {
        QTest::addColumn<QSize>("itemSize");
        QTest::newRow("landscape item") << QSize(400, 300);
        QTest::newRow("portrait item") << QSize(150, 450);
        QTest::newRow("wide item") << QSize(600, 60);
    }

    void pdfIsOneA4LandscapePageWithTheItemFittedAndCentred()
    {
        QFETCH(QSize, itemSize);
        auto item = makeItem(itemSize.width(), itemSize.height(), window->contentItem());
        QVERIFY(item);
        const QString path = dir.filePath(QStringLiteral("print.pdf"));
        // Every row writes the same name; an old file must not pass for this row's output.
        QFile::remove(path);

        PrintPresenter presenter;
        QSignalSpy spy(&presenter, &PrintPresenter::printComplete);
        presenter.printToPdf(item.get(), QUrl::fromLocalFile(path));
        QCOMPARE(spy.count(), 0); // the grab finishes later
        QVERIFY(spy.wait(30000));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);

        const QString info = runTool(QStringLiteral("pdfinfo"), {path});
        // pdfinfo prints one property per line, so the multiline option lets ^ and $ match at each
        // line instead of at the ends of the whole text.
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("^Pages:\\s+1$"),
                                                  QRegularExpression::MultilineOption)),
                 qPrintable(info));
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("^Page size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                               QRegularExpression::MultilineOption)
                .match(info);
        QVERIFY2(size.hasMatch(), qPrintable(info));
        // Width is compared with the long side, so a portrait page fails. Half a point allows for
        // the rounding in pdfinfo's output.
        QVERIFY(qAbs(size.captured(1).toDouble() - pageWidthPt) < 0.5);
        QVERIFY(qAbs(size.captured(2).toDouble() - pageHeightPt) < 0.5);

        // Find the red rectangle: the item keeps its shape, fitted into the 277 x 190 mm
        // printable area between the 10 mm margins and centred.
        const QImage page = renderPage(path);
        QVERIFY(!page.isNull());
        // Grows to the bounding box of the red pixels. It starts null, and uniting a null
        // rectangle with a pixel gives that pixel. If nothing is red its edges stay at 0, which
        // fails below because the item never starts nearer to the page edge than the margin of
        // about 28 points.
        QRect red;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                // The thresholds accept slightly blended reds but leave out the white paper.
                if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                    red |= QRect(x, y, 1, 1);
            }
        }
        const double margin = 10 * pointsPerMm;
        const double areaWidth = pageWidthPt - 2 * margin;
        const double areaHeight = pageHeightPt - 2 * margin;
        // The smaller ratio is the largest scale at which both sides fit. For 400 x 300 that is
        // 538.58 / 300, about 1.795, which draws 718.1 x 538.6 points with the left edge at 61.9
        // and the top at 28.3.
        const double scale = std::min(areaWidth / itemSize.width(), areaHeight / itemSize.height());
        const double drawnWidth = itemSize.width() * scale;
        const double drawnHeight = itemSize.height() * scale;
        const QRectF expected((pageWidthPt - drawnWidth) / 2, (pageHeightPt - drawnHeight) / 2,
                              drawnWidth, drawnHeight);
        const auto near = [](double a, double b) {
            return qAbs(a - b) <= 2.0;
        };
        // QRect::right() and bottom() give the last pixel inside, one less than the edge that
        // QRectF reports, hence the + 1. A box from 62 with width 718 has right() 779, and its
        // edge is at 780.
        QVERIFY2(near(red.left(), expected.left()) && near(red.right() + 1, expected.right()) &&
                     near(red.top(), expected.top()) && near(red.bottom() + 1, expected.bottom()),
                 qPrintable(QStringLiteral("red area %1,%2 %3x%4")
                                .arg(red.x())
                                .arg(red.y())
                                .arg(red.width())
                                .arg(red.height())));
    }

    // Where the item draws nothing the print shows the window's colour, as the screen does,
    // not the paper's white: a page of panes whose plots have no log yet looked half blank.
    void partsWithNothingDrawnPrintInTheWindowColour()
    {
        // A colour unlike both the red item and the white paper, so each sample below can have
        // only one source.
        window->setColor(QColor(0, 0, 160));
        // Only the left half of the item is painted; its right half is transparent.
        auto item = makeItem(400, 280, window->contentItem(),
                             "Item { Rectangle { color: 'red'; width: parent.width / 2;"
                             " height: parent.height } }");
        QVERIFY(item);
        const QString path = dir.filePath(QStringLiteral("backdrop.pdf"));
        PrintPresenter presenter;
        QSignalSpy spy(&presenter, &PrintPresenter::printComplete);
        presenter.printToPdf(item.get(), QUrl::fromLocalFile(path));
        QVERIFY(spy.wait(30000));
        QCOMPARE(spy.at(0).at(0).toBool(), true);

        const QImage page = renderPage(path);
        QVERIFY(!page.isNull());
        // Takes positions as shares of the page, so the samples do not depend on its exact pixel
        // size.
        const auto colourAt = [&](double xShare, double yShare) {
            return page.pixelColor(int(page.width() * xShare), int(page.height() * yShare));
        };
        // Allows each colour channel to be off by 24, far less than the distance between red, the
        // window's blue and white.
        const auto near = [](const QColor &a, const QColor &b) {
            return qAbs(a.red() - b.red()) <= 24 && qAbs(a.green() - b.green()) <= 24 &&
                   qAbs(a.blue() - b.blue()) <= 24;
        };
        // The item fills the printable area's height; its halves lie either side of the middle.
        QVERIFY2(near(colourAt(0.4, 0.5), Qt::red), qPrintable(colourAt(0.4, 0.5).name()));
        // At 1.92 times its size the item spans roughly x = 36 to 806 on the page, so 0.6 of the
        // width, about 505, is in the unpainted half.
        QVERIFY2(near(colourAt(0.6, 0.5), QColor(0, 0, 160)),
                 qPrintable(colourAt(0.6, 0.5).name()));
        // The margins stay paper.
        QVERIFY2(near(colourAt(0.5, 0.01), Qt::white), qPrintable(colourAt(0.5, 0.01).name()));
    }

    // The second request is made before the event loop has run, while the first is still pending;
    // neither may replace the other.
    void pendingRequestsCompleteEachWithItsOwnSignal()
    {
        auto item = makeItem(200, 100, window->contentItem());
        PrintPresenter presenter;
        QSignalSpy spy(&presenter, &PrintPresenter::printComplete);
        presenter.printToPdf(item.get(), pdfUrl(QStringLiteral("first.pdf")));
        presenter.printToPdf(item.get(), pdfUrl(QStringLiteral("second.pdf")));
        // Polls for the total, since QSignalSpy::wait() would return as soon as the first signal
        // arrived.
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 30000);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(spy.at(1).at(0).toBool(), true);
        // The size of a missing file is 0, so these checks also prove that each request wrote to
        // its own path.
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("first.pdf"))).size() > 0);
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("second.pdf"))).size() > 0);
    }

    // The view that owned the presenter may be gone by the time the grab is rendered.
    void presenterDestroyedBeforeTheGrabIsReady()
    {
        auto item = makeItem(200, 100, window->contentItem());
        const QString orphanPath = dir.filePath(QStringLiteral("orphan.pdf"));
        auto doomed = std::make_unique<PrintPresenter>();
        doomed->printToPdf(item.get(), QUrl::fromLocalFile(orphanPath));
        // No event has been processed since the request, so its grab cannot have completed yet.
        doomed.reset();

        // A later request of another presenter completes after the orphaned one's grab.
        PrintPresenter witness;
        QSignalSpy spy(&witness, &PrintPresenter::printComplete);
        witness.printToPdf(item.get(), pdfUrl(QStringLiteral("witness.pdf")));
        QVERIFY(spy.wait(30000));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        // The witness has finished, so the orphaned request had its chance to write; it must have
        // been dropped along with its presenter.
        QVERIFY(!QFile::exists(orphanPath));
    }

    // Closing the window before it renders the grab leaves nothing behind (no leak at exit).
    void windowDestroyedBeforeTheGrabIsReady()
    {
        auto item = makeItem(200, 100, window->contentItem());
        PrintPresenter presenter;
        QSignalSpy spy(&presenter, &PrintPresenter::printComplete);
        presenter.printToPdf(item.get(), pdfUrl(QStringLiteral("closed.pdf")));
        // The item goes before the window whose content item is its visual parent.
        item.reset();
        window.reset();
        // Objects released with deleteLater() are deleted here, then the remaining events run, so
        // a late completion would show up in the spy.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 0);
    }

    // The expected list holds the arguments of the one signal, printComplete(false), or nothing.
    void requestsThatCannotStart_data()
    {
        QTest::addColumn<bool>("toPdf");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QUrl>("url");
        // Empty when no signal is expected at all.
        QTest::addColumn<QVariantList>("expected");
        // A well-formed local address, so in the rows that use it the item alone decides the
        // outcome. The print rows ignore it.
        const QUrl fine = QUrl::fromLocalFile(QStringLiteral("/nonexistent/never.pdf"));
        const QVariantList failed{QVariant(false)};
        QTest::newRow("pdf of no item") << true << "null" << fine << QVariantList();
        QTest::newRow("print of no item") << false << "null" << fine << QVariantList();
        QTest::newRow("pdf of an item in no window") << true << "unwindowed" << fine << failed;
        QTest::newRow("print of an item in no window") << false << "unwindowed" << fine << failed;
        QTest::newRow("pdf to a web address")
            << true << "shown" << QUrl(QStringLiteral("https://example.com/a.pdf")) << failed;
        QTest::newRow("pdf to no address") << true << "shown" << QUrl() << failed;
    }

    // These fail (or do nothing) at once, before any grab.
    void requestsThatCannotStart()
    {
        QFETCH(bool, toPdf);
        QFETCH(QString, what);
        QFETCH(QUrl, url);
        QFETCH(QVariantList, expected);
        // Stays null for the "null" rows, so the presenter is handed a null item.
        std::unique_ptr<QQuickItem> item;
        if (what == QLatin1String("unwindowed"))
            item = makeItem(200, 100, nullptr);
        else if (what == QLatin1String("shown"))
            item = makeItem(200, 100, window->contentItem());
        // Qt warns when an item without a window is grabbed. Announcing the message keeps it out
        // of the log and also makes the test fail if it does not come.
        if (what == QLatin1String("unwindowed"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("grabToImage"));

        PrintPresenter presenter;
        QSignalSpy spy(&presenter, &PrintPresenter::printComplete);
        toPdf ? presenter.printToPdf(item.get(), url) : presenter.print(item.get());
        // The signal has one argument, so the length of the expected list, 0 or 1, is also the
        // number of signals. The count is taken without running the event loop: a failure has to
        // be reported before the call returns.
        QCOMPARE(spy.count(), expected.size());
        if (!expected.isEmpty())
            QCOMPARE(spy.at(0), expected);
    }

    // These addresses are local and the item is in a window, so the request starts and fails only
    // when the file is written.
    void unwritablePdfPathFails_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing folder")
            << dir.filePath(QStringLiteral("missing-folder/cannot.pdf"));
        // The path is that of an existing folder, which cannot be opened as a file.
        QTest::newRow("a folder") << dir.path();
        // A disk that fills up while the file is written.
        QTest::newRow("full disk") << QStringLiteral("/dev/full");
    }

    void unwritablePdfPathFails()
    {
        QFETCH(QString, path);
        auto item = makeItem(200, 100, window->contentItem());
        PrintPresenter presenter;
        QSignalSpy spy(&presenter, &PrintPresenter::printComplete);
        presenter.printToPdf(item.get(), QUrl::fromLocalFile(path));
        // The failure has to arrive after printToPdf has returned: a signal sent during the call
        // would not end this wait.
        QVERIFY(spy.wait(30000));
        QCOMPARE(spy.at(0).at(0).toBool(), false);
    }
};

QTEST_MAIN(TestPrintPresenter)
#include "tst_printpresenter.moc"
