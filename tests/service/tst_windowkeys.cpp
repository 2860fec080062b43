#include "layouts/layoutpresenter.h"
#include "layouts/pagespresenter.h"
#include "logs/logsdatapresenter.h"
#include "presenter/toastmanager.h"
#include "service/application.h"
#include "service/tvquickview.h"
#include "settings/settingspresenter.h"
#include "windowtestmain.h"

#include "support/windowscript.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <utility>

// The keyboard shortcuts in the running application: typed into its window, each reaches the
// part of the window or the presenter it names, once; the shortcut list opens from the Help
// menu.
class TestWindowKeys : public QObject
{
    Q_OBJECT

    std::unique_ptr<Application> m_app;

    TvQuickView *window() const { return m_app->window(0); }
    QObject *root() const { return window()->rootObject(); }
    LayoutPresenter *layout() const { return m_app->layoutPresenter(0); }

    // Runs JavaScript in the window's own QML, where its ids are known.
    QVariant run(const QString &script) const { return runInWindowQml(root(), script); }

    QObject *loaded(const char *loader) const
    {
        return run(QLatin1String(loader) + QStringLiteral(".item")).value<QObject *>();
    }

    int openPages() const
    {
        PagesPresenter *pages = layout()->selectedPagesPresenter();
        return pages ? int(pages->pagePresenters().size()) : 0;
    }

private Q_SLOTS:
    // Each case starts from nothing stored: the seeded layout and pages.
    void init()
    {
        QSettings().clear();
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        m_app = std::make_unique<Application>(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), QString());
        QVERIFY(window());
        window()->show();
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QTRY_VERIFY(loaded("keyboardHandlerLoader"));
        // No item asks for the focus at the start; the window's root takes it, so that the keys
        // work before the user clicks anywhere.
        QTRY_VERIFY(run(QStringLiteral("root.activeFocus")).toBool());
    }

    void cleanup() { m_app.reset(); }

    // A key changes what the expression reads from `before` to `after`; pressed again, a
    // toggle goes back.
    void stateKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QVariant>("before");
        QTest::addColumn<QVariant>("after");
        QTest::addColumn<bool>("toggles");

        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("file manager")
            << int(Qt::Key_F7) << none << QStringLiteral("root.fileManagerShown") << QVariant(true)
            << QVariant(false) << true;
        QTest::newRow("measurements")
            << int(Qt::Key_F8) << none
            << QStringLiteral("settingsPresenter.viewMeasurementsDrawerClosed") << QVariant(false)
            << QVariant(true) << true;
        QTest::newRow("distance and time")
            << int(Qt::Key_F9) << none << QStringLiteral("settingsPresenter.xAxisMode")
            << QVariant(0) << QVariant(1) << true;
        QTest::newRow("track map follow mode")
            << int(Qt::Key_F10) << none << QStringLiteral("settingsPresenter.zoomOnTrackOnly")
            << QVariant(false) << QVariant(true) << true;
        QTest::newRow("dual cursor")
            << int(Qt::Key_D) << none << QStringLiteral("logsDataPresenter.dualCursorMode")
            << QVariant(false) << QVariant(true) << true;
        QTest::newRow("aux page") << int(Qt::Key_QuoteLeft) << ctrl
                                  << QStringLiteral("layoutPresenter.auxPageVisible")
                                  << QVariant(false) << QVariant(true) << true;
        QTest::newRow("layout 4") << int(Qt::Key_4) << ctrl
                                  << QStringLiteral("layoutPresenter.layoutMode > 3")
                                  << QVariant(false) << QVariant(true) << false;
    }

    void stateKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, expression);
        QFETCH(QVariant, before);
        QFETCH(QVariant, after);
        QFETCH(bool, toggles);

        QCOMPARE(run(expression), before);
        QTest::keyClick(window(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(run(expression), after);
        if (toggles) {
            QTest::keyClick(window(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QCOMPARE(run(expression), before);
        }
    }

    // Ctrl+W opens the workspace search; Ctrl+P shows the page explorer with the typing point
    // in its search, where a typed "d" is text, not the dual cursor.
    void searchKeys()
    {
        QObject *workspaces = loaded("workspacesLoader");
        QVERIFY(workspaces);
        QObject *workspaceSearch = workspaces->findChild<QObject *>("workspaceSearchPopup");
        QVERIFY(workspaceSearch);
        QTest::keyClick(window(), Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(workspaceSearch->property("opened").toBool());
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_VERIFY(!workspaceSearch->property("visible").toBool());

        QVERIFY(!root()->property("pageExplorerShown").toBool());
        QTest::keyClick(window(), Qt::Key_P, Qt::ControlModifier);
        QVERIFY(root()->property("pageExplorerShown").toBool());
        QQuickItem *search = window()->activeFocusItem();
        QVERIFY(search);
        QCOMPARE(search->objectName(), QStringLiteral("pageSearch"));
        QTest::keyClick(window(), Qt::Key_D);
        QCOMPARE(search->property("text").toString(), QStringLiteral("d"));
        QVERIFY(!m_app->logsDataPresenter()->dualCursorMode());
    }

    // F6 opens the math channel setup, which then has the keys; the dialog sets no colours of
    // its own and comes up in the application's dark ones.
    void mathChannelSetupKey()
    {
        QVERIFY(!loaded("mathChannelsLoader"));
        QTest::keyClick(window(), Qt::Key_F6);
        QTRY_VERIFY(loaded("mathChannelsLoader"));
        QObject *setup = loaded("mathChannelsLoader");
        QTRY_VERIFY(setup->property("opened").toBool());
        const auto *palette = setup->property("palette").value<QObject *>();
        QVERIFY(palette);
        for (const auto &[role, name] :
             {std::pair{QPalette::Window, "window"}, std::pair{QPalette::Base, "base"},
              std::pair{QPalette::Text, "text"}})
            QCOMPARE(palette->property(name).value<QColor>(),
                     QGuiApplication::palette().color(role));
        QVERIFY(QGuiApplication::palette().color(QPalette::Window).lightness() < 64);
        QTest::keyClick(window(), Qt::Key_D);
        QVERIFY(!m_app->logsDataPresenter()->dualCursorMode());
    }

    // Ctrl+Q closes the selected page and leaves the application running; Ctrl+Shift+Q
    // closes every page.
    void closePageKeys()
    {
        QSignalSpy quit(window()->engine(), &QQmlEngine::quit);
        const int pages = openPages();
        QVERIFY(pages > 0);
        QTest::keyClick(window(), Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(openPages(), pages - 1);
        QTest::keyClick(window(), Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
        for (PagesPresenter *each : layout()->pagesPresenters())
            QCOMPARE(each->pagePresenters().size(), 0);
        QCOMPARE(quit.size(), 0);
    }

    // Help > Keyboard Shortcuts... lists the table's 30 rows.
    void shortcutListFromTheHelpMenu()
    {
        QObject *action = root()->findChild<QObject *>(QStringLiteral("shortcutsAction"));
        QVERIFY(action);
        QObject *dialog = loaded("shortcutsDialogLoader");
        QVERIFY(dialog);
        QVERIFY(QMetaObject::invokeMethod(action, "trigger"));
        QTRY_VERIFY(dialog->property("opened").toBool());
        auto *list = dialog->findChild<QQuickItem *>(QStringLiteral("shortcutsList"));
        QVERIFY(list);
        QCOMPARE(list->property("count").toInt(), 30);
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // The keys reach the window again once the dialog is gone.
        QTest::keyClick(window(), Qt::Key_F8);
        QVERIFY(m_app->settingsPresenter()->viewMeasurementsDrawerClosed());
    }
};

int main(int argc, char **argv)
{
    return runWindowTest<TestWindowKeys>(argc, argv);
}

#include "tst_windowkeys.moc"
