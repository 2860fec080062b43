#include "presenter/toastmanager.h"
#include "service/startup.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sceneGraphEnvironment_data()
    {
        QTest::addColumn<QByteArray>("backend");
        QTest::addColumn<QByteArray>("loop");
        QTest::addColumn<QByteArray>("expectedBackend");
        QTest::addColumn<QByteArray>("expectedLoop");
        QTest::newRow("unset") << QByteArray() << QByteArray() << QByteArray("opengl")
                               << QByteArray("threaded");
        QTest::newRow("user's choice wins") << QByteArray("software") << QByteArray("basic")
                                            << QByteArray("software") << QByteArray("basic");
    }

    void sceneGraphEnvironment()
    {
        QFETCH(QByteArray, backend);
        QFETCH(QByteArray, loop);
        QFETCH(QByteArray, expectedBackend);
        QFETCH(QByteArray, expectedLoop);
        const QByteArray oldBackend = qgetenv("QSG_RHI_BACKEND"),
                         oldLoop = qgetenv("QSG_RENDER_LOOP");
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
        QTest::newRow("none") << QString() << QString() << QStringList() << QString();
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
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QVERIFY(root->property("styleObject").isValid());
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
