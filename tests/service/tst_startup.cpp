/*
 * Checks what the application arranges at start-up: the scene graph's environment variables, the
 * file to open, the identity and fonts, and the style under which the QML views load. Qt Test runs
 * the slots in one process in the order they are declared, after initTestCase(), so what one case
 * sets globally still holds in the next. The cases on the environment and on the file take their
 * rows from the slot of the same name ending in _data. The last two build real QML, and the final
 * one judges the controls by the pixels drawn.
 */
#include "presenter/toastmanager.h"
#include "service/startup.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <cmath>

namespace {

// The contrast of two colours as the accessibility guidelines define it: 1 for equal colours,
// 21 for black on white; 3 is their least for the parts of a control one must see to use it.
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        // Undoes the sRGB curve for a channel from 0 to 1: a straight line near black, a power
        // above it. The grey 0x1e is 30 / 255 = 0.118 and comes out as about 0.013.
        const auto channel = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        // The weights add up to 1, so a grey's luminance is that of its single channel value, and
        // white gives 1.
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter and the result
    // is at least 1. The 0.05 keeps the divisor above zero for black.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The style must be chosen before the first engine imports the controls.
    void initTestCase() { Startup::setApplicationPalette(); }

    void sceneGraphEnvironment_data()
    {
        QTest::addColumn<QByteArray>("backend");
        QTest::addColumn<QByteArray>("loop");
        QTest::addColumn<QByteArray>("expectedBackend");
        QTest::addColumn<QByteArray>("expectedLoop");
        // A null value stands for a variable that is not set; here both defaults must be filled
        // in.
        QTest::newRow("unset") << QByteArray() << QByteArray() << QByteArray("opengl")
                               << QByteArray("threaded");
        // Both values differ from the defaults, so overwriting either one would show.
        QTest::newRow("user's choice wins") << QByteArray("software") << QByteArray("basic")
                                            << QByteArray("software") << QByteArray("basic");
    }

    void sceneGraphEnvironment()
    {
        QFETCH(QByteArray, backend);
        QFETCH(QByteArray, loop);
        QFETCH(QByteArray, expectedBackend);
        QFETCH(QByteArray, expectedLoop);
        // The variables belong to the whole process, and the cases below that draw would see them,
        // so the old values are put back at the end.
        const QByteArray oldBackend = qgetenv("QSG_RHI_BACKEND"),
                         oldLoop = qgetenv("QSG_RENDER_LOOP");
        // Null removes the variable instead of setting it to an empty text. The restoring calls
        // turn an empty old value into null, so a variable that was unset before is unset again.
        auto set = [](const char *name, const QByteArray &value) {
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
        };
        set("QSG_RHI_BACKEND", backend);
        set("QSG_RENDER_LOOP", loop);
        Startup::setSceneGraphEnvironment();
        QCOMPARE(qgetenv("QSG_RHI_BACKEND"), expectedBackend);
        QCOMPARE(qgetenv("QSG_RENDER_LOOP"), expectedLoop);
        set("QSG_RHI_BACKEND", oldBackend.isEmpty() ? QByteArray() : oldBackend);
        set("QSG_RENDER_LOOP", oldLoop.isEmpty() ? QByteArray() : oldLoop);
    }

    void startUpFile_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("replace");
        QTest::addColumn<QStringList>("positional");
        QTest::addColumn<QString>("expected");
        // The rows add one source at a time and keep the weaker ones filled, so the expected name
        // tells which source won: open, then replace, then the first positional argument.
        QTest::newRow("none") << QString() << QString() << QStringList() << QString();
        // Of several positional arguments only the first counts.
        QTest::newRow("positional")
            << QString() << QString() << QStringList{"a.qlo", "b.qlo"} << "a.qlo";
        QTest::newRow("replace over positional")
            << QString() << "r.qlo" << QStringList{"a.qlo"} << "r.qlo";
        QTest::newRow("open over replace") << "o.qlo"
                                           << "r.qlo" << QStringList{"a.qlo"} << "o.qlo";
    }

    void startUpFile()
    {
        QFETCH(QString, open);
        QFETCH(QString, replace);
        QFETCH(QStringList, positional);
        QFETCH(QString, expected);
        QCOMPARE(Startup::startUpFile(open, replace, positional), expected);
    }

    void identityAndFont()
    {
        Startup::setApplicationIdentity();
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Torvak"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Quintrel"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0.6"));
        Startup::loadApplicationFonts();
        QCOMPARE(QGuiApplication::font().family(), QStringLiteral("Inter"));
        QCOMPARE(QGuiApplication::font().pixelSize(), 13);
        // QFont::substitute() returns the name it was given when there is no substitute, so a
        // missing one shows as "monospace". Lower case makes the spelling of the registered family
        // irrelevant.
        QCOMPARE(QFont::substitute(QStringLiteral("monospace")).toLower(),
                 QStringLiteral("inconsolata"));
    }

    // The installed QML modules must be enough for the main view to load.
    void mainViewLoads()
    {
        ToastManager::registerQmlSingleton();
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/modules"));
        QQmlComponent component(&engine,
                                QUrl::fromLocalFile(QStringLiteral(QUINTREL_QML_DIR "/Main.qml")));
        // Declared after the engine, so it is destroyed first: the objects must not outlive the
        // engine that runs their bindings.
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        // property() returns an invalid value for a name the object does not have, so this fails
        // if the root lacks styleObject.
        QVERIFY(root->property("styleObject").isValid());
    }

    // A check box must be seen ticked or not on the dark window, and every other control must
    // still come from the style the application's one falls back to.
    void controlsStayVisibleOnTheWindow()
    {
        QCOMPARE(QQuickStyle::name(), QStringLiteral("Torvak.Theme"));
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/modules"));
        QQmlComponent component(&engine);
        // Only the check boxes are measured and need names. The other controls are there to be
        // created: a type that no style supplies makes create() return null.
        component.setData(R"(
            import QtQuick
            import QtQuick.Controls
            Item {
                // The dark colours the application's views give their controls.
                palette.window: "#1e1e1e"
                palette.windowText: "#e6e6e6"
                palette.base: "#161616"
                palette.text: "#e6e6e6"
                palette.highlight: "#2e7dd7"
                palette.highlightedText: "#ffffff"
                CheckBox { objectName: "unticked"; x: 10; y: 10 }
                CheckBox { objectName: "ticked"; x: 60; y: 10; checked: true }
                CheckBox { objectName: "labelled"; x: 110; y: 10; text: "Ascending" }
                Button { y: 60; text: "Reset" }
                ComboBox { y: 100; model: ["Time", "Distance"] }
                TextField { y: 140; text: "1.93" }
                SpinBox { y: 180 }
            })",
                          QUrl());
        QQuickWindow window;
        window.resize(300, 240);
        window.setColor(QColor(0x1e, 0x1e, 0x1e));
        // The pointer owns the item, as setParentItem() only places it in the scene. It is
        // declared after the window and so goes before it.
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(root, qPrintable(component.errorString()));
        root->setParentItem(window.contentItem());
        // The window is not shown; grabWindow() renders the scene for the picture.
        const QImage picture = window.grabWindow();
        QVERIFY(!picture.isNull());
        const QColor background = window.color();

        for (const char *name : {"unticked", "ticked", "labelled"}) {
            auto *box = root->findChild<QQuickItem *>(QLatin1String(name));
            QVERIFY(box);
            auto *indicator = box->property("indicator").value<QQuickItem *>();
            QVERIFY(indicator);
            const QRectF r =
                indicator->mapRectToScene(QRectF(0, 0, indicator->width(), indicator->height()));
            // The picture is in device pixels and the scene in logical ones: at a ratio of 2, an
            // edge at x = 16 is read from column 32.
            const qreal scale = picture.devicePixelRatio();
            // The box's left edge, halfway down: what tells the box from the window.
            const QColor edge =
                picture.pixelColor(int(r.left() * scale), int(r.center().y() * scale));
            // The window's luminance is about 0.013, so the edge needs about 3 * 0.063 - 0.05 =
            // 0.139 to pass.
            QVERIFY2(contrast(edge, background) >= 3.0,
                     qPrintable(QStringLiteral("%1: edge %2 on %3, contrast %4")
                                    .arg(QLatin1String(name), edge.name(), background.name())
                                    .arg(contrast(edge, background))));
        }
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
