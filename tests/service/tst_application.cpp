#include "layouts/layoutpresenter.h"
#include "logs/lapmodel.h"
#include "logs/logsdatapresenter.h"
#include "openlogs/logsdatamodel.h"
#include "presenter/toastmanager.h"
#include "service/application.h"
#include "service/entrypoint.h"
#include "service/tvquickview.h"
#include "settings/settingspresenter.h"
#include "windowtestmain.h"
#include "workspaces/layoutworkspacepresenter.h"
#include "workspaces/workspacemanager.h"

#include "support/logfixtures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

namespace {

// The visible items named `objectName` under `item`, through the item tree (the rows of views
// have no QObject parent).
void collectItems(QQuickItem *item, const QString &objectName, QList<QQuickItem *> &found)
{
    if (!item || !item->isVisible())
        return;
    if (item->objectName() == objectName)
        found.append(item);
    const auto children = item->childItems();
    for (QQuickItem *child : children)
        collectItems(child, objectName, found);
}

QList<QQuickItem *> itemsNamed(QQuickView *window, const QString &objectName)
{
    QList<QQuickItem *> found;
    collectItems(window->contentItem(), objectName, found);
    return found;
}

// The lap rows the log explorer of `window` shows.
QList<QQuickItem *> lapRows(QQuickView *window)
{
    return itemsNamed(window, QStringLiteral("lapDelegate"));
}

// "mm:ss.zzz" or "h:mm:ss.zzz" back to seconds.
double secondsOf(const QString &text)
{
    double seconds = 0;
    for (const QString &part : text.split(QLatin1Char(':')))
        seconds = seconds * 60 + part.toDouble();
    return seconds;
}

// Runs JavaScript in the window's own QML, as a button of the window would.
QVariant runInWindow(QQuickView *window, const QString &script)
{
    QQmlExpression expression(window->rootContext(), window->rootObject(), script);
    const QVariant result = expression.evaluate();
    if (expression.hasError())
        qWarning() << expression.error().toString();
    return result;
}

} // namespace

// The running application in this process: its windows over the shared presenters, the models
// on their thread, and a generated session opened the way the user opens one.
class TestApplication : public QObject
{
    Q_OBJECT

    QTemporaryDir m_sessions;
    QString m_paths[2];
    SessionSummary m_summaries[2];

    std::unique_ptr<Application> start(const QString &startUpFile = {})
    {
        return std::make_unique<Application>(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), startUpFile);
    }

    void waitForLapRows(QQuickView *window, int count)
    {
        // The explorer lists a log's laps once its row is expanded.
        QTRY_VERIFY_WITH_TIMEOUT(!itemsNamed(window, QStringLiteral("logDelegate")).isEmpty(),
                                 60000);
        QTRY_VERIFY_WITH_TIMEOUT(lapRows(window).size() >= count, 60000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogFixtures::writeSessions(m_sessions.path(), 21, 600, 2, m_paths, m_summaries));
    }

    void init() { QSettings().clear(); }

    void windowCount_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("windows");
        QTest::newRow("none stored") << -1000 << 1;
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("negative") << -3 << 1;
        QTest::newRow("3") << 3 << 3;
        QTest::newRow("7") << 7 << 4;
    }

    void windowCount()
    {
        QFETCH(int, stored);
        QFETCH(int, windows);
        if (stored != -1000)
            QSettings().setValue(QStringLiteral("settings/windowCount"), stored);
        auto app = start();
        QCOMPARE(app->windowCount(), windows);
        QStringList names;
        for (int i = 0; i < windows; ++i) {
            names << QStringLiteral("window%1").arg(i);
            QVERIFY(app->window(i)->isVisible());
            QVERIFY(app->window(i)->rootObject());
        }
        QCOMPARE(app->windowNames(), names);
        // Every window shares the logs and settings presenters but has its own layout presenter.
        QQmlContext *first = app->window(0)->rootContext();
        for (int i = 1; i < windows; ++i) {
            QQmlContext *other = app->window(i)->rootContext();
            QCOMPARE(other->contextProperty(QStringLiteral("logsDataPresenter")),
                     first->contextProperty(QStringLiteral("logsDataPresenter")));
            QCOMPARE(other->contextProperty(QStringLiteral("settingsPresenter")),
                     first->contextProperty(QStringLiteral("settingsPresenter")));
            QVERIFY(other->contextProperty(QStringLiteral("layoutPresenter")) !=
                    first->contextProperty(QStringLiteral("layoutPresenter")));
        }
        QVERIFY(app->layoutPresenter(0)->isPrimaryWindow());
        QCOMPARE(app->window(0)->flags() & Qt::WindowCloseButtonHint, Qt::WindowCloseButtonHint);
        if (windows > 1)
            QVERIFY(!(app->window(1)->flags() & Qt::WindowCloseButtonHint));
    }

    // Windows closed from their own QML, by the window manager and by a raised count: the
    // names never come back, the count follows, and nothing is used after it is gone.
    void closeAndAddWindows()
    {
        QSettings().setValue(QStringLiteral("settings/windowCount"), 3);
        auto app = start();
        SettingsPresenter *settings = app->settingsPresenter();
        QCOMPARE(app->windowCount(), 3);

        runInWindow(app->window(1), QStringLiteral("layoutPresenter.closeWindow()"));
        QCOMPARE(app->windowNames(), (QStringList{"window0", "window2"}));
        QCOMPARE(settings->windowCount(), 2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();

        // The primary window's request is not a close.
        runInWindow(app->window(0), QStringLiteral("layoutPresenter.closeWindow()"));
        QCOMPARE(app->windowCount(), 2);

        settings->set_windowCount(3);
        QCOMPARE(app->windowNames(), (QStringList{"window0", "window2", "window3"}));
        settings->set_windowCount(2);
        QCOMPARE(app->windowCount(), 3);

        // Closed by the window manager: the same path as the window's own button.
        app->window(2)->close();
        QTRY_COMPARE(app->windowCount(), 2);
        QCOMPARE(app->windowNames(), (QStringList{"window0", "window2"}));
        QCOMPARE(settings->windowCount(), 2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settings->set_windowCount(4);
        QCOMPARE(app->windowNames(), (QStringList{"window0", "window2", "window4", "window5"}));
    }

    // Making a window runs the event loop once, where a further raise of the count may be
    // waiting (a held spin box arrow, a second click on the new-window button): every window
    // still gets its own presenters, and the count is what was asked for.
    void raiseWhileAWindowIsMade()
    {
        auto app = start();
        SettingsPresenter *settings = app->settingsPresenter();
        QMetaObject::invokeMethod(
            settings, [settings] { settings->set_windowCount(3); }, Qt::QueuedConnection);
        settings->set_windowCount(2);
        QCoreApplication::processEvents();

        QCOMPARE(app->windowCount(), 3);
        QCOMPARE(app->windowNames(), (QStringList{"window0", "window1", "window2"}));
        for (int i = 0; i < app->windowCount(); ++i) {
            QQmlContext *context = app->window(i)->rootContext();
            QCOMPARE(context->contextProperty(QStringLiteral("layoutPresenter")),
                     QVariant::fromValue<QObject *>(app->layoutPresenter(i)));
            QCOMPARE(context->contextProperty(QStringLiteral("workspacePresenter")),
                     QVariant::fromValue<QObject *>(app->workspacePresenter(i)));
        }
        QVERIFY(!app->layoutPresenter(app->windowCount()));

        // A window's own close button closes that window and no other.
        TvQuickView *second = app->window(1);
        runInWindow(second, QStringLiteral("layoutPresenter.closeWindow()"));
        QCOMPARE(app->windowNames(), (QStringList{"window0", "window2"}));
        QVERIFY(!second->isVisible());
        QVERIFY(app->window(1)->isVisible());
        QCOMPARE(settings->windowCount(), 2);
    }

    // The stored settings the open-logs model needs are there before the first window shows.
    void startUpSettingsReachTheModel()
    {
        QSettings store;
        store.setValue(QStringLiteral("settings/xAxisMode"), 1);
        store.setValue(QStringLiteral("settings/circuitSpeedChannelId"), 0x01000090u);
        store.setValue(QStringLiteral("settings/dragEventTriggerChannelId"), 0x21010A84u);
        store.sync();
        auto app = start();
        LogsDataModel *model = app->logsDataModel();
        SettingsPresenter::XAxisMode mode = SettingsPresenter::Time;
        TorvakId::Raw circuit = 0, trigger = 0;
        QMetaObject::invokeMethod(
            model,
            [&] {
                mode = model->xAxisMode();
                circuit = model->circuitSpeedChannelId();
                trigger = model->dragEventTriggerChannelId();
            },
            Qt::BlockingQueuedConnection);
        QCOMPARE(mode, SettingsPresenter::Distance);
        QCOMPARE(circuit, 0x01000090u);
        QCOMPARE(trigger, 0x21010A84u);
    }

    // A session given at start-up opens in the primary window, whose explorer lists the laps the
    // generator drove with their true times; a second window shows the same laps.
    void startUpFileListsTheLaps()
    {
        QSettings().setValue(QStringLiteral("settings/windowCount"), 2);
        auto app = start(m_paths[0]);
        QQuickView *window = app->window(0);
        waitForLapRows(window, m_summaries[0].laps + 1);

        QList<double> shown;
        for (QQuickItem *row : lapRows(window)) {
            if (row->property("inOut").toBool())
                continue;
            shown.append(secondsOf(row->property("time").toString()));
        }
        QVERIFY2(shown.size() >= m_summaries[0].laps,
                 qPrintable(QStringLiteral("%1 flying laps shown").arg(shown.size())));
        for (const double truth : m_summaries[0].lapTimesSeconds) {
            const bool found = std::any_of(shown.cbegin(), shown.cend(), [truth](double s) {
                return std::abs(s - truth) <= 0.001;
            });
            QVERIFY2(found, qPrintable(QStringLiteral("lap of %1 s not listed").arg(truth)));
        }
        QCOMPARE(app->openLogPaths(), QStringList{m_paths[0]});
        QCOMPARE(app->referenceLogPath(), m_paths[0]);
        // The lap matrix reads every sample of its channel, so the window plots it in full.
        QVERIFY(app->logsDataPresenter()->fullFidelityIds().contains(
            TorvakId(app->settingsPresenter()->circuitSpeedChannelId())));
        waitForLapRows(app->window(1), m_summaries[0].laps + 1);
    }

    // A file that does not open says so, naming it, and leaves the open logs as they were.
    void failedOpenIsReported()
    {
        auto app = start(m_paths[0]);
        waitForLapRows(app->window(0), 1);
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        const QString missing = QDir(m_sessions.path()).filePath(QStringLiteral("missing.qlo"));
        app->openLogQueued(missing);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(toasts.cbegin(), toasts.cend(),
                                             [](const QList<QVariant> &toast) {
                                                 return toast.at(0).toString().contains(
                                                            QStringLiteral("missing.qlo")) &&
                                                        toast.at(1).toInt() == ToastManager::Error;
                                             }),
                                 30000);
        QTRY_VERIFY(!app->logsDataPresenter()->loadingOrClosing());
        QCOMPARE(app->openLogPaths(), QStringList{m_paths[0]});
    }

    // The real program started a second time is a client of this instance: it opens, lists and
    // replaces logs here, and a missing file still answers OK but is reported in the window.
    void commandsFromASecondStart()
    {
        auto app = start();
        Application *running = app.get();
        InstanceServer server(instanceActions(running));
        QVERIFY(server.listen());
        const auto secondStart = [](const QStringList &arguments) {
            QProcess process;
            QSignalSpy finished(&process, &QProcess::finished);
            process.start(QStringLiteral(QUINTREL_PROGRAM), arguments);
            // The instance answers from this event loop while the client waits.
            if (!finished.wait(60000))
                process.kill();
            return process.readAllStandardOutput();
        };

        QCOMPARE(secondStart({QStringLiteral("--open"), m_paths[0]}), QByteArray("\nOK\n"));
        waitForLapRows(app->window(0), m_summaries[0].laps + 1);
        QCOMPARE(secondStart({QStringLiteral("--list-logs")}), "\n" + m_paths[0].toUtf8() + "\n");

        QCOMPARE(secondStart({QStringLiteral("--replace"), m_paths[1]}), QByteArray("\nOK\n"));
        QTRY_COMPARE_WITH_TIMEOUT(app->openLogPaths(), QStringList{m_paths[1]}, 60000);

        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        const QString missing = QDir(m_sessions.path()).filePath(QStringLiteral("gone.qlo"));
        QCOMPARE(secondStart({QStringLiteral("--open"), missing}), QByteArray("\nOK\n"));
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(toasts.cbegin(), toasts.cend(),
                                             [](const QList<QVariant> &toast) {
                                                 return toast.at(0).toString().contains(
                                                     QStringLiteral("gone.qlo"));
                                             }),
                                 30000);
        QTRY_VERIFY(!app->logsDataPresenter()->loadingOrClosing());
        QCOMPARE(app->openLogPaths(), QStringList{m_paths[1]});
    }

    // Each window has its own workspace presenter: its title names the window's workspace, its
    // Workspace menu lists the workspaces, and its last layout change is written when the
    // application goes.
    void workspacesOfTheWindows()
    {
        QSettings().setValue(QStringLiteral("settings/windowCount"), 2);
        auto app = start();
        WorkspaceManager *manager = app->workspaceManager();
        QVERIFY(manager);
        const auto title = [&app](int window) {
            const QList<QQuickItem *> titles =
                itemsNamed(app->window(window), QStringLiteral("windowTitle"));
            return titles.isEmpty() ? QString() : titles.first()->property("text").toString();
        };
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(app->window(i)->rootContext()->contextProperty("workspacePresenter"),
                     QVariant::fromValue<QObject *>(app->workspacePresenter(i)));
            QCOMPARE(app->workspacePresenter(i)->currentWorkspaceName(),
                     manager->currentWorkspaceName());
            QCOMPARE(title(i), "Quintrel - " + manager->currentWorkspaceName());
            QQmlExpression menu(QQmlEngine::contextForObject(app->window(i)->rootObject()),
                                app->window(i)->rootObject(),
                                QStringLiteral("menuBar.menuAt(menuBar.count - 2).title"));
            QCOMPARE(menu.evaluate().toString(), QStringLiteral("&Workspace"));
        }

        runInWindow(app->window(1), QStringLiteral("workspacePresenter.createWorkspace(\"race\")"));
        QCOMPARE(title(1), QStringLiteral("Quintrel - race"));
        QCOMPARE(title(0), "Quintrel - " + manager->currentWorkspaceName());
        QVERIFY(app->workspacePresenter(0)->workspaceNames().contains("race"));

        app->layoutPresenter(1)->set_horisontalSplitRatio(0.7);
        QVERIFY(app->workspacePresenter(1)->hasPendingSave());
        const QString race = manager->workspaceFilePath(QStringLiteral("race"));
        app.reset();
        QFile file(race);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value("horisontalSplitRatio"),
                 0.7);
        file.remove();
        QDir(QFileInfo(race).absolutePath()).removeRecursively();
    }

    // Quitting with several windows and logs open: the windows go, then the model thread, then
    // the models; the sanitizers see any use of what is gone.
    void quitWithWindowsAndLogsOpen()
    {
        QSettings().setValue(QStringLiteral("settings/windowCount"), 4);
        auto app = start(m_paths[0]);
        app->openLogQueued(m_paths[1]);
        QTRY_COMPARE_WITH_TIMEOUT(app->openLogPaths().size(), 2, 60000);
        QCOMPARE(app->windowCount(), 4);
        QThread *thread = app->modelThread();
        app.reset();
        Q_UNUSED(thread);
    }

    // Quitting while a dropped handful of logs is opening: the log being opened may finish, but
    // the ones still waiting are not opened for a window that is gone, so the program ends
    // (and a new start can take over) without opening every one of them first.
    void quitWhileLogsWaitToOpen()
    {
        QTemporaryDir copies;
        QStringList paths;
        for (int i = 0; i < 6; ++i) {
            const QString path = copies.filePath(QStringLiteral("session%1.qlo").arg(i));
            QVERIFY(QFile::copy(m_paths[i % 2], path));
            paths.append(path);
        }
        auto app = start();
        std::atomic<int> started{0};
        QObject::connect(app->logsDataModel(), &LogsDataModel::loadingOrClosingChanged,
                         [&started](bool loading) {
                             if (loading)
                                 ++started;
                         });
        for (const QString &path : std::as_const(paths))
            app->logsDataPresenter()->openFile(path);
        QTRY_VERIFY_WITH_TIMEOUT(started.load() >= 1, 60000);
        const int startedAtQuit = started.load();
        QVERIFY2(startedAtQuit < paths.size() - 1, "the logs opened before the quit came");
        app.reset();
        // The one opening when the quit came, and at most one that started just then.
        QVERIFY2(started.load() <= startedAtQuit + 1,
                 qPrintable(QStringLiteral("%1 of %2 logs opened after the quit")
                                .arg(started.load() - startedAtQuit)
                                .arg(paths.size())));
    }
};

int main(int argc, char **argv)
{
    return runWindowTest<TestApplication>(argc, argv);
}

#include "tst_application.moc"
