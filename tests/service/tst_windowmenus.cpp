/*
 * Drives the menus of a running application window and checks what each trigger does to the
 * presenters, to the window's own properties and to files on disk. A case looks an action up by
 * its object name, triggers it through the meta-object system and then reads the result from the
 * presenter or from the window's QML. Effects that may arrive later are polled for with a timeout
 * rather than read at once. Cases share only the temporary directory for exported files: the
 * application is built anew in init() and destroyed in cleanup(), once for each data row. Exported
 * PDFs are inspected from outside, with command line tools whose text and image output is
 * examined.
 */
#include "layouts/layoutpresenter.h"
#include "layouts/pagespresenter.h"
#include "logs/logsdatapresenter.h"
#include "pages/pagepresenter.h"
#include "panetestsupport.h"
#include "presenter/toastmanager.h"
#include "qtutil/keyboardshortcuts.h"
#include "service/application.h"
#include "service/tvquickview.h"
#include "windowtestmain.h"

#include "support/windowscript.h"
#include "workspaces/layoutworkspacepresenter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeySequence>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Blocks until the tool ends, for at most 60 seconds. A tool that is not found, times out, crashes
// or exits with a code other than 0 gives a warning with its error output and an empty string, so
// a caller that matches a pattern against the result fails there.
QString runTool(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(tool), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << tool << "failed:" << process.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// The window's menus in the running application: every entry reaches its presenter, the
// checked entries follow the presenters, the keys shown are those of the keyboard shortcut
// table, and the page of the selected subwindow is exported to a one-page PDF.
class TestWindowMenus : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Lives for one case or one data row. The window, presenters and QML objects are reached
    // through it, so the helpers below look them up on each call instead of keeping pointers that
    // would outlast it.
    std::unique_ptr<Application> m_app;

    TvQuickView *window() const { return m_app->window(0); }
    QObject *root() const { return window()->rootObject(); }
    LayoutPresenter *layout() const { return m_app->layoutPresenter(0); }

    // Searches the whole object tree under the window's root and gives null when no object has
    // that name. Several callers use the result unchecked, so renaming an action in the QML means
    // changing the names here too.
    QObject *action(const QString &name) const { return root()->findChild<QObject *>(name); }

    // Checks `enabled` first so that a disabled entry counts as a failure of the case. True means
    // that the call was made, not that the command has had its effect; callers check that
    // themselves.
    bool trigger(const QString &name) const
    {
        QObject *found = action(name);
        if (!found || !found->property("enabled").toBool())
            return false;
        return QMetaObject::invokeMethod(found, "trigger");
    }

    // Runs JavaScript in the window's own QML, where its ids are known.
    QVariant run(const QString &script) const { return runInWindowQml(root(), script); }

    // The entries of the window's menus (submenus too) that show the action named `name`.
    QList<QQuickItem *> entriesOf(const QString &name) const
    {
        // The walk has to run in QML, where the ids and the menus' itemAt() are at hand. An item
        // with a submenu is descended into and not counted itself; items without an action, such
        // as separators, are passed over. The name replaces %1 within a quoted JavaScript string,
        // so it must not contain a quote.
        const QVariant found =
            run(QStringLiteral("(function() {"
                               "  const found = [];"
                               "  const visit = menu => {"
                               "    for (let i = 0; i < menu.count; ++i) {"
                               "      const item = menu.itemAt(i);"
                               "      if (item && item.subMenu) visit(item.subMenu);"
                               "      else if (item && item.action"
                               "               && item.action.objectName === '%1')"
                               "        found.push(item);"
                               "    }"
                               "  };"
                               "  for (let i = 0; i < menuBar.count; ++i)"
                               "    visit(menuBar.menuAt(i));"
                               "  return found;"
                               "})()")
                    .arg(name));
        QList<QQuickItem *> items;
        const QVariantList list = found.toList();
        for (const QVariant &item : list)
            items.append(item.value<QQuickItem *>());
        return items;
    }

    // The explorer is loaded even while it is not shown: pagesEntriesActOnTheSelectedPage() uses
    // its dialogs before pageExplorerShown becomes true.
    QQuickItem *pageExplorer() const
    {
        return run(QStringLiteral("pageExplorerLoader.item")).value<QQuickItem *>();
    }

    QStringList availablePages() const { return layout()->availablePages()->stringList(); }

    // Null in two cases: no pages presenter is selected, or the selected one has no page. The
    // answer follows the selected subwindow, so it is asked for again after each change.
    PagePresenter *currentPage() const
    {
        PagesPresenter *pages = layout()->selectedPagesPresenter();
        return pages ? pages->currentPage() : nullptr;
    }

    // Whether each entry of the Layout menu is checked as the window's layout is.
    bool layoutEntriesFollow() const
    {
        // Compares all four entries with the mode, not only the one expected to be checked. In
        // mode 3 the third must be checked and the other three unchecked, so a second check mark
        // left behind is noticed as well.
        for (int mode = 1; mode <= 4; ++mode) {
            if (action(QStringLiteral("layoutMode%1Action").arg(mode))->property("checked") !=
                (layout()->layoutMode() == mode))
                return false;
        }
        // The first three are compared with the layout presenter, while the explorer's state is a
        // property of the window's root. An action without a `checked` property gives an invalid
        // variant, which equals neither true nor false, and so fails.
        return action(QStringLiteral("auxPageAction"))->property("checked") ==
                   layout()->auxPageVisible() &&
               action(QStringLiteral("showLapsAction"))->property("checked") ==
                   layout()->showLaps() &&
               action(QStringLiteral("editPanesAction"))->property("checked") ==
                   layout()->layoutEditing() &&
               action(QStringLiteral("pageExplorerAction"))->property("checked") ==
                   root()->property("pageExplorerShown");
    }

private Q_SLOTS:
    // Runs once before the cases; a failure here keeps them from running. Checking for pdfinfo at
    // this point gives one clear message in place of failed pattern matches in the export cases.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty(),
                 "pdfinfo (poppler-utils) is needed");
    }

    // Each case starts from nothing stored: the seeded layout and pages.
    void init()
    {
        // The wiping has to come before the Application is constructed on the same directory, or
        // pages and settings left by the previous case could reach this one.
        QSettings().clear();
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        m_app = std::make_unique<Application>(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), QString());
        QVERIFY(window());
        // No keys are typed in this class: the cases trigger actions or click with the mouse. So
        // this waits for the window to be exposed, not for it to become active.
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        // The seeded layout must have a page in its selected subwindow. Cases that read the
        // current page's name or export without selecting anything first rely on this.
        QVERIFY(currentPage());
    }

    // Called after a failed case too. Destroying the application here means that it is gone before
    // the next init() removes its directory, and that two instances never exist side by side.
    void cleanup() { m_app.reset(); }

    // In each row `before` differs from `after`, so a trigger that does nothing cannot pass. The
    // two-state entries have a row for either direction, which shows that they toggle and do not
    // merely switch on.
    void layoutEntriesReachTheLayout_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("before");
        QTest::addColumn<QVariant>("after");
        QTest::newRow("one pane") << "layoutMode1Action"
                                  << "layoutMode" << QVariant(3) << QVariant(1);
        QTest::newRow("two panes") << "layoutMode2Action"
                                   << "layoutMode" << QVariant(1) << QVariant(2);
        QTest::newRow("three panes") << "layoutMode3Action"
                                     << "layoutMode" << QVariant(4) << QVariant(3);
        QTest::newRow("four panes") << "layoutMode4Action"
                                    << "layoutMode" << QVariant(2) << QVariant(4);
        QTest::newRow("aux page shown") << "auxPageAction"
                                        << "auxPageVisible" << QVariant(false) << QVariant(true);
        QTest::newRow("aux page hidden") << "auxPageAction"
                                         << "auxPageVisible" << QVariant(true) << QVariant(false);
        QTest::newRow("laps shown") << "showLapsAction"
                                    << "showLaps" << QVariant(false) << QVariant(true);
        QTest::newRow("laps hidden") << "showLapsAction"
                                     << "showLaps" << QVariant(true) << QVariant(false);
        QTest::newRow("editing on") << "editPanesAction"
                                    << "layoutEditing" << QVariant(false) << QVariant(true);
        QTest::newRow("editing off") << "editPanesAction"
                                     << "layoutEditing" << QVariant(true) << QVariant(false);
        // The explorer is the window's, not the layout's.
        QTest::newRow("explorer shown")
            << "pageExplorerAction"
            << "window:pageExplorerShown" << QVariant(false) << QVariant(true);
        QTest::newRow("explorer hidden")
            << "pageExplorerAction"
            << "window:pageExplorerShown" << QVariant(true) << QVariant(false);
    }

    // Each entry of the Layout menu sets what the layout switches set, and every entry's check
    // follows, then and after a later change that comes from elsewhere.
    void layoutEntriesReachTheLayout()
    {
        QFETCH(QString, entry);
        QFETCH(QString, property);
        QFETCH(QVariant, before);
        QFETCH(QVariant, after);
        QObject *target = layout();
        // The prefix picks the object that owns the property and is then cut off by its 7
        // characters: "window:pageExplorerShown" becomes "pageExplorerShown" on the window's root.
        // Without a prefix the property is the layout presenter's.
        if (property.startsWith(QLatin1String("window:"))) {
            target = root();
            property = property.mid(7);
        }
        const QByteArray name = property.toLatin1();
        // setProperty() returns true only for a declared property. A misspelt name would create a
        // dynamic property and return false, so the row stops here.
        QVERIFY(target->setProperty(name, before));
        QVERIFY(layoutEntriesFollow());

        QVERIFY(trigger(entry));
        QCOMPARE(target->property(name), after);
        QVERIFY(layoutEntriesFollow());

        // A trigger leaves the entries bound to the layout: the keys and the toolbar change it
        // too.
        QVERIFY(target->setProperty(name, before));
        // Setting the value back from outside shows whether the check mark still follows. An entry
        // that had merely toggled its own mark when triggered would now disagree with the
        // presenter.
        QVERIFY(layoutEntriesFollow());
        // Steps to the next mode and wraps round, 3 to 4 and 4 to 1, so the mode changes whatever
        // the row has set.
        layout()->set_layoutMode(layout()->layoutMode() % 4 + 1);
        layout()->set_showLaps(!layout()->showLaps());
        QVERIFY(layoutEntriesFollow());
    }

    // The Pages menu does to the page of the selected subwindow what the page explorer does,
    // through the explorer's own dialogs.
    void pagesEntriesActOnTheSelectedPage()
    {
        // The steps of this case build on each other: the page created first is cloned, renamed,
        // exported and deleted in turn. The page counts below are relative to this starting list.
        const QString first = currentPage()->name();
        const QStringList before = availablePages();

        // A new page opens in the selected subwindow.
        QVERIFY(trigger(QStringLiteral("newPageAction")));
        QTRY_COMPARE(availablePages().size(), before.size() + 1);
        const QString shown = currentPage()->name();
        QVERIFY(shown != first);
        QVERIFY(!before.contains(shown));

        // The clone is of the page shown, and is not opened.
        QVERIFY(trigger(QStringLiteral("clonePageAction")));
        QTRY_COMPARE(availablePages().size(), before.size() + 2);
        QCOMPARE(currentPage()->name(), shown);
        // The name is escaped because it may contain characters with a meaning in a pattern, such
        // as brackets. The final ".+" asks for at least one more character, so the original does
        // not match itself and just the clone is left.
        const QStringList clones = availablePages().filter(QRegularExpression(
            QStringLiteral("^") + QRegularExpression::escape(shown) + QStringLiteral(".+")));
        QCOMPARE(clones.size(), 1);

        // Rename asks for the new name, starting from the old one.
        QVERIFY(trigger(QStringLiteral("renamePageAction")));
        // The dialog is looked up under the explorer, not the window, which shows that the menu
        // uses the explorer's dialog and has none of its own.
        auto *rename = pageExplorer()->findChild<QObject *>(QStringLiteral("renamePageDialog"));
        QVERIFY(rename);
        QTRY_VERIFY(rename->property("visible").toBool());
        auto *field = pageExplorer()->findChild<QObject *>(QStringLiteral("renamePageField"));
        QCOMPARE(field->property("text").toString(), shown);
        // Setting the text and invoking accept() stand in for typing a name and confirming it.
        field->setProperty("text", QStringLiteral("Renamed"));
        QMetaObject::invokeMethod(rename, "accept");
        QTRY_VERIFY(availablePages().contains(QStringLiteral("Renamed")));
        // The old name must be gone as well, otherwise a copy under the new name would pass for a
        // rename.
        QVERIFY(!availablePages().contains(shown));
        QCOMPARE(currentPage()->name(), QStringLiteral("Renamed"));

        // Export and import choose their files first, in the explorer's file dialogs (which do
        // not open without a display); export is of the page shown.
        pageExplorer()->setProperty("chosenPage", QString());
        QVERIFY(trigger(QStringLiteral("exportPageAction")));
        // chosenPage was emptied just before the trigger, so the name found here was put there by
        // it.
        QCOMPARE(pageExplorer()->property("chosenPage").toString(), QStringLiteral("Renamed"));
        QVERIFY(trigger(QStringLiteral("importPageAction")));

        // Delete asks first; then the page and its file go.
        const QString file = layout()->fullPathForPageName(QStringLiteral("Renamed"));
        // The path is taken and the file seen to exist while the page is still listed; only then
        // does its absence after the dialog show that the deletion removed it.
        QVERIFY(QFile::exists(file));
        QVERIFY(trigger(QStringLiteral("deletePageAction")));
        auto *remove = pageExplorer()->findChild<QObject *>(QStringLiteral("deletePageDialog"));
        QTRY_VERIFY(remove->property("visible").toBool());
        QMetaObject::invokeMethod(remove, "accept");
        QTRY_VERIFY(!availablePages().contains(QStringLiteral("Renamed")));
        QVERIFY(!QFile::exists(file));

        // The search shows the explorer with the typing point in its search field.
        QVERIFY(!root()->property("pageExplorerShown").toBool());
        QVERIFY(trigger(QStringLiteral("pageSearchAction")));
        QVERIFY(root()->property("pageExplorerShown").toBool());
        auto *search = pageExplorer()->findChild<QQuickItem *>(QStringLiteral("pageSearch"));
        QTRY_VERIFY(search->hasActiveFocus());
    }

    // With no page in the selected subwindow, the entries about a page are off.
    void pageEntriesNeedAPage()
    {
        // Subwindows are counted from 1. Index 2 is the second pane of the two-pane layout, which
        // holds no page at the start, as the next check confirms.
        layout()->set_layoutMode(2);
        layout()->set_selectedSubWindowIndex(2);
        QVERIFY(!currentPage());
        for (const char *entry : {"clonePageAction", "renamePageAction", "exportPageAction",
                                  "deletePageAction", "exportPdfAction"})
            QVERIFY2(!action(QLatin1String(entry))->property("enabled").toBool(), entry);
        for (const char *entry : {"newPageAction", "importPageAction", "pageSearchAction"})
            QVERIFY2(action(QLatin1String(entry))->property("enabled").toBool(), entry);
        // Adding a page to the same subwindow must turn the entries on again, so their state is
        // bound to the page and not just read once at the start.
        layout()->addPageByShortNameToCurrentPageView(QStringLiteral("Engine"));
        QVERIFY(currentPage());
        QTRY_VERIFY(action(QStringLiteral("exportPdfAction"))->property("enabled").toBool());
        QVERIFY(action(QStringLiteral("deletePageAction"))->property("enabled").toBool());
    }

    void shownKeysAreTheTableKeys_data()
    {
        QTest::addColumn<QString>("entry");
        // The table row whose key the entry shows; "" for none.
        QTest::addColumn<QString>("row");
        QTest::newRow("measurements") << "measurementsPanelAction"
                                      << "toggleMeasurementsDraw";
        QTest::newRow("math channels") << "mathChannelsAction"
                                       << "showMathChannelSetup";
        // Gives four rows, for instance "layout 3", which pairs layoutMode3Action with
        // setWorkspaceLayout3.
        for (int mode = 1; mode <= 4; ++mode)
            QTest::addRow("layout %d", mode) << QStringLiteral("layoutMode%1Action").arg(mode)
                                             << QStringLiteral("setWorkspaceLayout%1").arg(mode);
        QTest::newRow("aux page") << "auxPageAction"
                                  << "toggleWorkspaceAuxPage";
        QTest::newRow("page search") << "pageSearchAction"
                                     << "showPageSearch";
        QTest::newRow("workspace search") << "workspaceSearchAction"
                                          << "showWorkspaceSearch";
        QTest::newRow("laps") << "showLapsAction"
                              << "";
        QTest::newRow("new page") << "newPageAction"
                                  << "";
        QTest::newRow("export to PDF") << "exportPdfAction"
                                       << "";
    }

    // The key an entry shows is the one the keyboard shortcut list shows for its row.
    void shownKeysAreTheTableKeys()
    {
        QFETCH(QString, entry);
        QFETCH(QString, row);
        QString expected;
        // A table of its own, filled with the default shortcuts, supplies the expected text, so
        // the menu is not compared with itself.
        KeyboardShortcuts shortcuts;
        addDefaultShortcuts(shortcuts);
        for (int i = 0; i < shortcuts.rowCount(); ++i) {
            if (shortcuts.getRowRoleData(i, QStringLiteral("name")).toString() == row)
                expected = shortcuts.getRowRoleData(i, QStringLiteral("keyName")).toString();
        }
        // Guards the rows. A misspelt row name would find nothing and leave `expected` empty,
        // which an entry showing no key would then match. Only a row given as "" may end with an
        // empty key.
        QCOMPARE(expected.isEmpty(), row.isEmpty());

        QObject *found = action(entry);
        QVERIFY(found);
        const QList<QQuickItem *> entries = entriesOf(entry);
        // Exactly one entry in the whole menu tree may show the action; with none, first() below
        // would have nothing to return.
        QCOMPARE(entries.size(), 1);
        // The text is read from the item drawn in the menu entry, not from the action, so this
        // checks what the user sees.
        auto *keys = entries.first()->findChild<QQuickItem *>(QStringLiteral("shortcutText"));
        QVERIFY(keys);
        QCOMPARE(keys->property("text").toString(), expected);
    }

    // No menu entry takes a key of the table for itself: the window's keyboard handler would
    // never see it (Ctrl+Q closes the selected page, it does not quit).
    void noEntryTakesATableKey()
    {
        // Collects the table's keys as key sequences to compare with those of the actions. The
        // number in the table holds key and modifiers together as Qt combines them: Ctrl+W is
        // 0x04000000 for Ctrl plus 0x57 for W, 0x04000057.
        KeyboardShortcuts shortcuts;
        addDefaultShortcuts(shortcuts);
        QList<QKeySequence> tableKeys;
        for (int i = 0; i < shortcuts.rowCount(); ++i)
            tableKeys.append(QKeySequence(QKeyCombination::fromCombined(
                int(shortcuts.getRowRoleData(i, QStringLiteral("key")).toUInt()))));
        // Counts the actions that have a key. Without it the case would pass if the search below
        // found no actions at all.
        int withKeys = 0;
        const auto objects = root()->findChildren<QObject *>();
        for (QObject *object : objects) {
            // inherits() compares class names as text, so the test needs no private Qt Quick
            // header for the action type.
            if (!object->inherits("QQuickAction"))
                continue;
            const QVariant shortcut = object->property("shortcut");
            // An action's shortcut is either text such as "Ctrl+O" or the number of a standard
            // key, which Qt turns into the platform's key sequence. An unset shortcut reads as
            // number 0, the unknown key, and gives an empty sequence that the next check skips.
            const QKeySequence key =
                shortcut.typeId() == QMetaType::QString
                    ? QKeySequence(shortcut.toString())
                    : QKeySequence(QKeySequence::StandardKey(shortcut.toInt()));
            if (!shortcut.isValid() || key.isEmpty())
                continue;
            ++withKeys;
            QVERIFY2(!tableKeys.contains(key),
                     qPrintable(object->objectName() + QLatin1Char(' ') + key.toString()));
        }
        QVERIFY(withKeys > 0); // Open Log... keeps its own key
    }

    // The Workspace menu deletes any workspace but the window's own, after asking.
    void workspaceMenuDeletesAnotherWorkspace()
    {
        LayoutWorkspacePresenter *workspaces = m_app->workspacePresenter(0);
        const QString first = workspaces->currentWorkspaceName();
        workspaces->createWorkspace(QStringLiteral("race"));
        // Creating a workspace also switches the window to it. From here on `first` is no longer
        // the window's own workspace and may be deleted.
        QTRY_COMPARE(workspaces->currentWorkspaceName(), QStringLiteral("race"));

        // The search is repeated on each pass of the wait, since the menu's items follow the list
        // of workspaces, and `entries` keeps the result of the last pass. Of the two workspaces
        // now present only the one not in use has an entry.
        QList<QObject *> entries;
        QTRY_VERIFY(
            (entries = root()->findChildren<QObject *>(QStringLiteral("deleteWorkspaceMenuItem")))
                .size() == 1);
        QCOMPARE(entries.first()->property("text").toString(), first + QStringLiteral("..."));
        // Emits the item's signal directly, as choosing the entry would, without opening the menu.
        QMetaObject::invokeMethod(entries.first(), "triggered");
        auto *dialog = root()->findChild<QObject *>(QStringLiteral("workspaceDeleteDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("visible").toBool());
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY(!workspaces->workspaceNames().contains(first));
        // Deleting the other workspace must leave the window in its own. As that is now the only
        // one left, the menu has no delete entries any more.
        QCOMPARE(workspaces->currentWorkspaceName(), QStringLiteral("race"));
        QTRY_VERIFY(
            root()->findChildren<QObject *>(QStringLiteral("deleteWorkspaceMenuItem")).isEmpty());
    }

    // The second row matters because an export that took the first pane whatever the selection
    // would pass with the first row alone.
    void pdfExportWritesThePageOfTheSelectedSubwindow_data()
    {
        QTest::addColumn<int>("subWindow");
        QTest::newRow("first pane") << 1;
        QTest::newRow("second pane") << 2;
    }

    // The export writes one A4 landscape page with the selected subwindow's page on it, and
    // tells so in a toast.
    void pdfExportWritesThePageOfTheSelectedSubwindow()
    {
        QFETCH(int, subWindow);
        layout()->set_layoutMode(2);
        layout()->set_selectedSubWindowIndex(subWindow);
        // The second pane starts without a page and gets one here; a pane that already shows a
        // page keeps it.
        if (!currentPage())
            layout()->addPageByShortNameToCurrentPageView(QStringLiteral("Engine"));
        QVERIFY(currentPage());
        QTRY_VERIFY(action(QStringLiteral("exportPdfAction"))->property("enabled").toBool());

        // What is printed is the page area of that subwindow.
        auto *item = run(QStringLiteral("pageItem(%1)").arg(subWindow)).value<QQuickItem *>();
        QVERIFY(item);
        // The parent's name ties the item to the numbered subwindow, so pageItem() cannot have
        // returned the page of the other pane.
        QCOMPARE(item->parentItem()->objectName(), QStringLiteral("subWindow%1").arg(subWindow));

        // A name without the suffix gets it.
        const QString path = m_dir.filePath(QStringLiteral("page%1.pdf").arg(subWindow));
        // With any earlier file removed, the one examined below was written by this export.
        QFile::remove(path);
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        // Cuts the four characters of ".pdf": "page1.pdf" is passed as "page1", and the export has
        // to add the suffix itself.
        const QUrl url = QUrl::fromLocalFile(path.chopped(4));
        // The QML function takes its argument as a QVariant, so the URL is wrapped in one; with
        // another argument type the method would not be found. The toast marks the end of the
        // export, hence the long wait before the file is read.
        QVERIFY(QMetaObject::invokeMethod(root(), "exportPageToPdf", Q_ARG(QVariant, url)));
        QTRY_COMPARE_WITH_TIMEOUT(toasts.size(), 1, 30000);
        QCOMPARE(toasts.first().at(0).toString(), QStringLiteral("Page exported to ") + path);
        QCOMPARE(toasts.first().at(1).toInt(), int(ToastManager::Success));

        const QString info = runTool(QStringLiteral("pdfinfo"), {path});
        // The multiline option makes ^ and $ match at each line of the output, not just at its
        // ends. The $ after the 1 keeps a count such as 10 or 12 from matching.
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("^Pages:\\s+1$"),
                                                  QRegularExpression::MultilineOption)),
                 qPrintable(info));
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("^Page size:.*\\(A4\\)"),
                                                  QRegularExpression::MultilineOption)),
                 qPrintable(info));
        // Captures width and height in points. A4 on its side is about 842 by 595, so the width
        // must be the larger; upright it would be 595 by 842 and fail.
        const QRegularExpressionMatch size =
            QRegularExpression(QStringLiteral("^Page size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                               QRegularExpression::MultilineOption)
                .match(info);
        QVERIFY2(size.hasMatch(), qPrintable(info));
        QVERIFY(size.captured(1).toDouble() > size.captured(2).toDouble()); // landscape

        // The page's panes are dark: most of the printed area is.
        const QString prefix = m_dir.filePath(QStringLiteral("page"));
        // At 24 dots per inch an A4 landscape page is only about 281 by 198 pixels, enough to tell
        // dark from light. With -singlefile the image is named after the prefix alone, page.png,
        // without a page number.
        runTool(QStringLiteral("pdftoppm"),
                {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("24"),
                 QStringLiteral("-singlefile"), path, prefix});
        const QImage page(prefix + QStringLiteral(".png"));
        QVERIFY(!page.isNull());
        // Counts over the middle half of the width and height, which leaves the page margins out.
        // In an image of 280 by 200 pixels that is x from 70 to 209 and y from 50 to 149, 14000
        // pixels, of which more than 7000 must have a lightness below 64 on the scale of 0 to 255.
        int dark = 0;
        int all = 0;
        for (int y = page.height() / 4; y < page.height() * 3 / 4; ++y) {
            for (int x = page.width() / 4; x < page.width() * 3 / 4; ++x, ++all)
                dark += page.pixelColor(x, y).lightness() < 64;
        }
        QVERIFY2(dark > all / 2, qPrintable(QStringLiteral("%1 of %2 dark").arg(dark).arg(all)));
    }

    void pdfExportKeepsTheChosenName_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("spaces") << "lap 3 page.pdf"
                                << "lap 3 page.pdf";
        // In a URL a bare # starts the fragment and a ? the query, so a path put together or read
        // back carelessly would end at "run ".
        QTest::newRow("hash and question mark") << "run #2?.pdf"
                                                << "run #2?.pdf";
        // The name really contains "%25". Decoding it once too often would write "50%
        // throttle.pdf" instead.
        QTest::newRow("percent") << "50%25 throttle.pdf"
                                 << "50%25 throttle.pdf";
        QTest::newRow("accents") << "Runde üé.pdf"
                                 << "Runde üé.pdf";
        // The suffix is recognised whatever its case; otherwise the file would become
        // "page.PDF.pdf".
        QTest::newRow("capital suffix") << "page.PDF"
                                        << "page.PDF";
        // Another suffix is taken as part of the name: ".pdf" is added after it and does not
        // replace it.
        QTest::newRow("other suffix") << "page.png"
                                      << "page.png.pdf";
    }

    // The file written, and the one the toast names, is the one chosen in the dialog.
    void pdfExportKeepsTheChosenName()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        // The expected path comes from `written`, while the URL below is made from `chosen`; the
        // two differ only in the row with the other suffix.
        const QString path = m_dir.filePath(written);
        QFile::remove(path);
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        QVERIFY(QMetaObject::invokeMethod(
            root(), "exportPageToPdf",
            Q_ARG(QVariant, QUrl::fromLocalFile(m_dir.filePath(chosen)))));
        QTRY_COMPARE_WITH_TIMEOUT(toasts.size(), 1, 30000);
        QCOMPARE(toasts.first().at(0).toString(), QStringLiteral("Page exported to ") + path);
        QCOMPARE(toasts.first().at(1).toInt(), int(ToastManager::Success));
        // A missing file has size 0 here, so this checks both that the file exists and that it is
        // not empty.
        QVERIFY(QFileInfo(path).size() > 0);
    }

    void dragMarkerEntriesFollowDistanceData_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("text");
        QTest::newRow("from cursor") << "dragMarkersAtCursorAction"
                                     << "Generate drag distance markers from cursor";
        QTest::newRow("from trigger") << "dragMarkersFromTriggerAction"
                                      << "Generate drag distance markers from trigger channel";
        QTest::newRow("clear") << "clearDragMarkersAction"
                               << "Clear drag distance markers on selected section";
    }

    // The Tools menu places and clears the drag distance markers of the selected section; while
    // the open logs have no distance data the entries are off and say why.
    void dragMarkerEntriesFollowDistanceData()
    {
        QFETCH(QString, entry);
        QFETCH(QString, text);
        // The action must also be shown in a menu, exactly once; finding it by name alone would
        // not prove that.
        QCOMPARE(entriesOf(entry).size(), 1);
        QObject *found = action(entry);
        // The ampersands mark the letters for keyboard access in menus and are removed before the
        // texts are compared.
        QCOMPARE(found->property("text").toString().remove(QLatin1Char('&')), text);
        QVERIFY(found->property("enabled").toBool());

        // The flag is set on the presenter directly, so the case needs no log file to switch
        // between the two states.
        m_app->logsDataPresenter()->set_noDistanceData(true);
        QVERIFY(!found->property("enabled").toBool());
        QCOMPARE(found->property("text").toString().remove(QLatin1Char('&')),
                 text + QStringLiteral(" (no distance data)"));

        m_app->logsDataPresenter()->set_noDistanceData(false);
        QVERIFY(found->property("enabled").toBool());
        // Without a log the command reaches the model, which has no lap to act on.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        // The pattern set just above matches any warning that has text, so one raised while the
        // command runs fails the case, even though trigger() itself returns true. Being set this
        // late, it ignores warnings from the steps before.
        QVERIFY(trigger(entry));
    }

    // The View menu's analysis modes: either forced mode, and back to the automatic choice,
    // one entry checked at a time.
    void analysisModesReachEachOther()
    {
        const LogsDataPresenter *logs = m_app->logsDataPresenter();
        // Returns the names of all checked entries. Comparing them with a list of one name shows
        // both that this entry is checked and that the other two are not.
        const auto checkedEntries = [this] {
            QStringList names;
            for (const char *name : {"autoModeAction", "circuitModeAction", "dragModeAction"}) {
                if (action(QLatin1String(name))->property("checked").toBool())
                    names.append(QLatin1String(name));
            }
            return names;
        };
        QVERIFY(trigger(QStringLiteral("dragModeAction")));
        QTRY_COMPARE(logs->circuitOrDragMode(), LogsDataModel::ForcedDrag);
        QCOMPARE(checkedEntries(), QStringList{QStringLiteral("dragModeAction")});
        QVERIFY(trigger(QStringLiteral("autoModeAction")));
        // The automatic choice may come out as either mode, and both are accepted; what matters is
        // that the forced mode has been left.
        QTRY_VERIFY(logs->circuitOrDragMode() == LogsDataModel::AutoCircuit ||
                    logs->circuitOrDragMode() == LogsDataModel::AutoDrag);
        QCOMPARE(checkedEntries(), QStringList{QStringLiteral("autoModeAction")});
        // The text of the automatic entry must end with a part in brackets.
        QVERIFY(action(QStringLiteral("autoModeAction"))
                    ->property("text")
                    .toString()
                    .endsWith(QLatin1Char(')')));
        QVERIFY(trigger(QStringLiteral("circuitModeAction")));
        QTRY_COMPARE(logs->circuitOrDragMode(), LogsDataModel::ForcedCircuit);
        QCOMPARE(checkedEntries(), QStringList{QStringLiteral("circuitModeAction")});
    }

    // While a log opens or the logs close the window takes no clicks; then it takes them again.
    void anOpenHoldsClicksOff()
    {
        // value(0) gives null for an empty list, so a missing button fails the check below instead
        // of being read out of range.
        const QQuickItem *button =
            PaneTestSupport::itemsNamed(window(), QStringLiteral("layoutMode2")).value(0);
        QVERIFY(button);
        const int mode = layout()->layoutMode();
        // If the layout were in mode 2 already, a click that was held off could not be told from
        // one that worked.
        QVERIFY(mode != 2);
        const QPoint centre = button->mapToScene(button->boundingRect().center()).toPoint();
        m_app->logsDataPresenter()->set_loadingOrClosing(true);
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre);
        // There is no event to wait for when nothing should happen, so a click that did get
        // through is given a fixed 50 ms to show its effect.
        QTest::qWait(50);
        QCOMPARE(layout()->layoutMode(), mode);

        m_app->logsDataPresenter()->set_loadingOrClosing(false);
        // The same click at the same point now has to work. This also proves that the first one
        // was aimed at the button and was stopped by the flag alone.
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre);
        QTRY_COMPARE(layout()->layoutMode(), 2);
    }

    // A file that cannot be written is reported as a failure, with its name.
    void pdfExportToAnUnwritablePlaceFails()
    {
        // The directory "missing" is never created in the temporary directory, so the file cannot
        // be opened for writing.
        const QString path = m_dir.filePath(QStringLiteral("missing/page.pdf"));
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        QVERIFY(QMetaObject::invokeMethod(root(), "exportPageToPdf",
                                          Q_ARG(QVariant, QUrl::fromLocalFile(path))));
        QTRY_COMPARE_WITH_TIMEOUT(toasts.size(), 1, 30000);
        QCOMPARE(toasts.first().at(0).toString(),
                 QStringLiteral("Could not export the page to %1.").arg(path));
        QCOMPARE(toasts.first().at(1).toInt(), int(ToastManager::Error));
        // The failed export must not leave a file behind, and must not have created the directory
        // to make room for one.
        QVERIFY(!QFile::exists(path));
    }
};

// The exit code of the program is what runWindowTest() returns after running the cases of this
// class.
int main(int argc, char **argv)
{
    return runWindowTest<TestWindowMenus>(argc, argv);
}

#include "tst_windowmenus.moc"
