#include "settings/documentsfolders.h"
#include "support/testenvironment.h"
#include "tracks/tracklibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestTestEnvironment : public QObject
{
    Q_OBJECT

    static constexpr const char *standInHomeVariable = "QUINTREL_TEST_STAND_IN_HOME";

    static bool inside(const QString &path, const QString &folder)
    {
        return path == folder || path.startsWith(folder + QLatin1Char('/'));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The program's own names, so the folders are the ones it would use.
        QCoreApplication::setOrganizationName(QStringLiteral("Torvak"));
        QCoreApplication::setApplicationName(QStringLiteral("Quintrel"));
        QVERIFY(QDir(TestEnvironment::home()).exists());
    }

    void userFoldersArePrivate_data()
    {
        QTest::addColumn<QString>("path");
        const auto location = [](QStandardPaths::StandardLocation type) {
            return QStandardPaths::writableLocation(type);
        };
        QTest::newRow("home") << QDir::homePath();
        QTest::newRow("app data") << location(QStandardPaths::AppDataLocation);
        QTest::newRow("generic data") << location(QStandardPaths::GenericDataLocation);
        QTest::newRow("config") << location(QStandardPaths::GenericConfigLocation);
        QTest::newRow("settings file") << QSettings().fileName();
        QTest::newRow("cache") << location(QStandardPaths::GenericCacheLocation);
        QTest::newRow("runtime") << location(QStandardPaths::RuntimeLocation);
        QTest::newRow("documents") << location(QStandardPaths::DocumentsLocation);
        QTest::newRow("user tracks") << userTracksFolder();
        QTest::newRow("logs") << appLogsFolderPath();
        QTest::newRow("pages") << appPagesFolderPath();
    }

    void userFoldersArePrivate()
    {
        QFETCH(QString, path);
        QVERIFY2(inside(path, TestEnvironment::home()),
                 qPrintable(path + QStringLiteral(" is outside ") + TestEnvironment::home()));
    }

    // What a session test does to the user's folders: the track library made and read, a
    // setting stored and the logs folder made. Also run alone by startingHomeIsLeftAlone.
    void touchUserFolders()
    {
        // Nothing is written outside the private home, or the stand-in user home that
        // startingHomeIsLeftAlone gives this program, even when the private home is broken.
        const QString standIn = qEnvironmentVariable(standInHomeVariable, TestEnvironment::home());
        for (const QString &path :
             {userTracksFolder(), QSettings().fileName(), appLogsFolderPath()})
            QVERIFY2(inside(path, TestEnvironment::home()) || inside(path, standIn),
                     qPrintable(path));

        QVERIFY(availableTrackFiles().isEmpty());
        QVERIFY(QDir(userTracksFolder()).exists());
        QSettings settings;
        settings.setValue(QStringLiteral("settings/touched"), true);
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
        QVERIFY(QDir().mkpath(appLogsFolderPath()));
    }

    // A test program started from a user's home, with no XDG folders named, leaves that home
    // exactly as it found it.
    void startingHomeIsLeftAlone()
    {
        QTemporaryDir userHome;
        QVERIFY(userHome.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME",
                                 "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), userHome.path());
        environment.insert(QString::fromLatin1(standInHomeVariable), userHome.path());

        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("touchUserFolders")});
        QVERIFY2(child.waitForFinished(60000), qPrintable(child.errorString()));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAllStandardOutput().constData());

        const QStringList left =
            QDir(userHome.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral(", "))));
    }
};

QTEST_GUILESS_MAIN(TestTestEnvironment)
#include "tst_testenvironment.moc"
