/*
 * Checks how a window's position, size and state are written to the settings and turned back into
 * values a window can use. The table-driven test needs no window: each row feeds raw stored values
 * and an invented desktop to the static `restoredGeometry()`. The other tests change `QWindow`
 * objects and look at what reached `QSettings` or what a second window of the same name gets back.
 * They share one settings store, which `initTestCase()` moves into a temporary folder and `init()`
 * empties before each test function and data row.
 */
#include "service/windowsaver.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <climits>

using Stored = WindowSaver::StoredGeometry;
using Restored = WindowSaver::RestoredGeometry;

// The available geometries of the screens and the bounding box of the whole desktop, which
// includes panels.
struct Desktop
{
    // Decides whether a stored position is kept.
    QList<QRect> availableScreens;
    // Caps the stored size, so a window may span several screens but not exceed them together.
    QRect virtualGeometry;
};

// `QFETCH` carries the column values in a `QVariant`, which needs these types declared.
Q_DECLARE_METATYPE(Desktop)
Q_DECLARE_METATYPE(WindowSaver::StoredGeometry)
Q_DECLARE_METATYPE(WindowSaver::RestoredGeometry)

char *toString(const WindowSaver::RestoredGeometry &geometry)
{
    // An unset value prints as "-", so a failure message tells it apart from a stored 0.
    auto text = [](const auto &value) {
        return value ? QString::number(*value) : QStringLiteral("-");
    };
    const QString position =
        geometry.position
            ? QStringLiteral("(%1, %2)").arg(geometry.position->x()).arg(geometry.position->y())
            : QStringLiteral("-");
    // QTest frees the returned text with `delete[]`, so it must be a `qstrdup` copy.
    return qstrdup(qPrintable(QStringLiteral("position %1, width %2, height %3, state %4")
                                  .arg(position, text(geometry.width), text(geometry.height))
                                  .arg(int(geometry.state))));
}

class TestWindowSaver : public QObject
{
    Q_OBJECT

    QTemporaryDir storeFolder;

    // A missing key gives an invalid variant, which `toInt()` turns into 0; use `contains()` where
    // absence matters.
    static QVariant stored(const QString &key) { return QSettings().value(key); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(storeFolder.isValid());
        QStandardPaths::setTestModeEnabled(true);
        // A default-constructed `QSettings` takes its file from these names, so they and the path
        // below must be set before the first one is created.
        QCoreApplication::setOrganizationName(QStringLiteral("Torvak"));
        QCoreApplication::setApplicationName(QStringLiteral("Quintrel"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, storeFolder.path());
        // `init()` clears whatever store is in effect. If the redirection did not take hold,
        // failing here keeps the test functions, and that clearing, from running.
        QVERIFY(QSettings().fileName().startsWith(storeFolder.path()));
    }

    void init() { QSettings().clear(); }

    void restoredGeometry_data()
    {
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<Desktop>("desktop");
        QTest::addColumn<Restored>("expected");

        const QRect fullHdScreen(0, 0, 1920, 1080);
        const Desktop fullHd{{fullHdScreen}, fullHdScreen};
        const Desktop twoFullHd{{fullHdScreen, QRect(1920, 0, 1920, 1080)},
                                QRect(0, 0, 3840, 1080)};
        // A tall screen on the left and a lower one on the right: the bounding box has a gap
        // under the right screen.
        const Desktop tallAndLow{{QRect(0, 0, 2560, 1440), QRect(2560, 0, 1920, 1080)},
                                 QRect(0, 0, 4480, 1440)};
        // The panel takes the top 48 rows, leaving 1080 - 48 = 1032 available, while the bounding
        // box still covers them.
        const Desktop topPanel{{QRect(0, 48, 1920, 1032)}, fullHdScreen};

        // Missing coordinates count as 0, but a missing size stays unset.
        QTest::newRow("first start") << Stored{} << fullHd << Restored{.position = QPoint(0, 0)};
        QTest::newRow("normal window")
            << Stored{.x = 200, .y = 100, .width = 1400, .height = 800, .state = 0} << fullHd
            << Restored{.position = QPoint(200, 100), .width = 1400, .height = 800};
        QTest::newRow("larger than the desktop")
            << Stored{.x = 0, .y = 0, .width = 5000, .height = 3000} << twoFullHd
            << Restored{.position = QPoint(0, 0), .width = 3840, .height = 1080};
        // The window would span x -1800 to -401, left of the only screen: the position is dropped
        // and the size kept.
        QTest::newRow("on a screen no longer connected")
            << Stored{.x = -1800, .y = 100, .width = 1400, .height = 800} << fullHd
            << Restored{.width = 1400, .height = 800};
        // The point (3000, 1200) lies inside the bounding box, but the right screen ends at y 1079
        // and the left one at x 2559.
        QTest::newRow("in the gap under the lower screen")
            << Stored{.x = 3000, .y = 1200, .width = 1250, .height = 720} << tallAndLow
            << Restored{.width = 1250, .height = 720};
        // Of x 2000 to 3249, the part up to 2559 is on the left screen, which reaches down to y
        // 1439.
        QTest::newRow("title bar partly on the taller screen")
            << Stored{.x = 2000, .y = 1200, .width = 1250, .height = 720} << tallAndLow
            << Restored{.position = QPoint(2000, 1200), .width = 1250, .height = 720};
        // Most of the window would be in the available area, yet only its top edge counts.
        QTest::newRow("title bar under a top panel")
            << Stored{.x = 100, .y = 0, .width = 1250, .height = 720} << topPanel
            << Restored{.width = 1250, .height = 720};
        QTest::newRow("title bar just below a top panel")
            << Stored{.x = 100, .y = 48, .width = 1250, .height = 720} << topPanel
            << Restored{.position = QPoint(100, 48), .width = 1250, .height = 720};
        QTest::newRow("title bar just below the bottom edge")
            << Stored{.x = 100, .y = 1080} << fullHd << Restored{};
        QTest::newRow("title bar on the bottom edge")
            << Stored{.x = 100, .y = 1079} << fullHd << Restored{.position = QPoint(100, 1079)};
        // With the stored width the window ends at x 99, on the screen. With the 1250 passed by
        // the test function it would end at -51 and lose its position.
        QTest::newRow("stored size decides whether the title bar reaches a screen")
            << Stored{.x = -1300, .y = 100, .width = 1400} << fullHd
            << Restored{.position = QPoint(-1300, 100), .width = 1400};
        QTest::newRow("minimised starts normal")
            << Stored{.x = 10, .y = 10, .state = int(Qt::WindowMinimized)} << fullHd
            << Restored{.position = QPoint(10, 10)};
        QTest::newRow("maximised")
            << Stored{.x = 10, .y = 10, .state = int(Qt::WindowMaximized)} << fullHd
            << Restored{.position = QPoint(10, 10), .state = Qt::WindowMaximized};
        QTest::newRow("full screen")
            << Stored{.x = 10, .y = 10, .state = int(Qt::WindowFullScreen)} << fullHd
            << Restored{.position = QPoint(10, 10), .state = Qt::WindowFullScreen};
        QTest::newRow("state as text, as the settings file holds it")
            << Stored{.x = "10", .y = "10", .width = "1300", .height = "750", .state = "2"}
            << fullHd
            << Restored{.position = QPoint(10, 10),
                        .width = 1300,
                        .height = 750,
                        .state = Qt::WindowMaximized};
        // Unreadable coordinates count as 0, whereas an unreadable or negative size is left unset.
        QTest::newRow("garbage")
            << Stored{.x = "left", .y = "top", .width = "wide", .height = -5, .state = "max"}
            << fullHd << Restored{.position = QPoint(0, 0)};
        // 3 combines the minimised and maximised bits and is no single `Qt::WindowState`, so it is
        // not restored.
        QTest::newRow("no size") << Stored{.x = 10, .y = 10, .width = 0, .height = "", .state = 3}
                                 << fullHd << Restored{.position = QPoint(10, 10)};
        // Adding x and width as `int` would overflow here.
        QTest::newRow("far end of the number range")
            << Stored{.x = INT_MAX, .y = INT_MAX, .width = INT_MAX, .height = INT_MAX} << fullHd
            << Restored{.width = 1920, .height = 1080};
        QTest::newRow("far start of the number range")
            << Stored{.x = INT_MIN, .y = INT_MIN} << fullHd << Restored{};
        // The empty bounding box must not cap the width to 0, and without a screen no position is
        // kept.
        QTest::newRow("no screens")
            << Stored{.x = 10, .y = 10, .width = 5000} << Desktop{} << Restored{.width = 5000};
    }

    void restoredGeometry()
    {
        QFETCH(Stored, stored);
        QFETCH(Desktop, desktop);
        QFETCH(Restored, expected);

        // The 1250 by 720 size never shows up in the result for a row that stores no size; those
        // fields stay unset.
        QCOMPARE(WindowSaver::restoredGeometry(stored, QSize(1250, 720), desktop.availableScreens,
                                               desktop.virtualGeometry),
                 expected);
    }

    void storesOnlyNormalGeometry_data()
    {
        QTest::addColumn<Qt::WindowState>("state");
        QTest::newRow("maximised") << Qt::WindowMaximized;
        QTest::newRow("minimised") << Qt::WindowMinimized;
        QTest::newRow("full screen") << Qt::WindowFullScreen;
    }

    void storesOnlyNormalGeometry()
    {
        QFETCH(Qt::WindowState, state);

        QWindow window;
        new WindowSaver(QStringLiteral("window0"), &window, &window);
        // The state has to change first, so that the move and resize happen while the window is
        // not normal.
        window.setWindowState(state);
        window.setPosition(100, 200);
        window.resize(900, 700);
        // No event loop runs in between, so the saver has to write during the change itself.
        QCOMPARE(stored("window0/state").toInt(), int(state));
        const QStringList geometryKeys{"window0/x", "window0/y", "window0/width", "window0/height"};
        for (const QString &key : geometryKeys)
            QVERIFY2(!QSettings().contains(key), qPrintable(key));

        window.setWindowState(Qt::WindowNoState);
        QCOMPARE(stored("window0/state").toInt(), int(Qt::WindowNoState));
        // These values differ from the earlier ones because `QWindow` signals only real changes.
        window.setPosition(300, 400);
        window.resize(1000, 800);
        QCOMPARE(stored("window0/x").toInt(), 300);
        QCOMPARE(stored("window0/y").toInt(), 400);
        QCOMPARE(stored("window0/width").toInt(), 1000);
        QCOMPARE(stored("window0/height").toInt(), 800);
    }

    // What one run stores under a name, the next run's window of that name gets back.
    void namesKeepTheirOwnGeometry()
    {
        const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
        // On a smaller screen the first window's size would be capped on restoring and the
        // comparison would fail.
        QVERIFY(desktop.width() >= 400 && desktop.height() >= 300);
        const QRect first(desktop.topLeft() + QPoint(10, 20), QSize(400, 300));
        const QRect second(desktop.topLeft() + QPoint(50, 60), QSize(300, 200));
        {
            // Both windows are destroyed at the end of this block, so the later pair can get its
            // geometry only from the settings.
            QWindow window0;
            // Nothing else here attaches a saver, so `restore()` must also start the recording of
            // later changes.
            WindowSaver::restore(&window0, QStringLiteral("window0"));
            QWindow window1;
            WindowSaver::restore(&window1, QStringLiteral("window1"));
            window0.setGeometry(first);
            window1.setGeometry(second);
            // Maximising comes after the geometry is set; the other way round, the normal geometry
            // would not be stored.
            window1.setWindowState(Qt::WindowMaximized);
        }

        QWindow window0;
        WindowSaver::restore(&window0, QStringLiteral("window0"));
        QWindow window1;
        WindowSaver::restore(&window1, QStringLiteral("window1"));
        QCOMPARE(window0.geometry(), first);
        QCOMPARE(window0.windowState(), Qt::WindowNoState);
        QCOMPARE(window1.geometry(), second);
        QCOMPARE(window1.windowState(), Qt::WindowMaximized);
    }
};

// Creates the application object that `QWindow` and `primaryScreen()` depend on, then runs the
// slots.
QTEST_MAIN(TestWindowSaver)
#include "tst_windowsaver.moc"
