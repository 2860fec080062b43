/*
 * Tests LayoutPresenter, the object behind one window's subwindows, tabs, ratios and gauges,
 * against real page and layout files in a test folder. Each test builds one or more windows with
 * make() on the shared settings, acts on them, then checks properties, signals, the JSON document
 * or the files on disk. Destroying a window and calling make() again stands for a restart, so many
 * tests end the first window in an inner block. Functions ending in _data fill a table whose rows
 * run through the function of the same name, often with the edit itself stored as a function. Page
 * files have to be written before a document or a window names them, since names without a file
 * are skipped.
 */
#include "layoutfixture.h"

#include "gauges/floatinggaugespresenter.h"
#include "layouts/pagelibrary.h"
#include "layouts/pagespresenter.h"
#include "layouts/plottedchannelunion.h"
#include "pages/pagepresenter.h"
#include "plot/plotpresenter.h"

#include <QAbstractItemModelTester>
#include <QFileInfo>
#include <QStringListModel>

#include <functional>

using namespace LayoutFixture;

namespace {

using Edit = std::function<void(LayoutPresenter &)>;
using DocumentEdit = std::function<void(QJsonObject &)>;

} // namespace

// addColumn and QFETCH carry each value in a QVariant, so a std::function type has to be known to
// the meta-type system. The macro specialises a Qt template and therefore stands at global scope,
// after the unnamed namespace has been closed.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(DocumentEdit)

class TestLayoutPresenter : public QObject
{
    Q_OBJECT

    std::unique_ptr<Environment> env;
    // Not owning: points at what settingsOwner holds, and init() sets it anew for each test. The
    // windows the tests make are locals, so they are gone before cleanup() deletes the settings
    // they were given.
    SettingsPresenter *settings = nullptr;
    // Kept apart from env so that cleanup() can delete the settings first and the environment
    // after them.
    std::unique_ptr<SettingsPresenter> settingsOwner;

    // Every call gives an independent window on the same settings and the same folders. Two living
    // results act as two open windows; one made after another has been destroyed acts as the next
    // start, and reads what the first one left on disk.
    std::unique_ptr<LayoutPresenter> make() { return std::make_unique<LayoutPresenter>(settings); }

    // A window whose subwindow 1 shows the pages A and B, and subwindow 3 shows C.
    std::unique_ptr<LayoutPresenter> windowWithPages()
    {
        // The files come first: fromJson() skips a page name that has no file, and the window
        // would then open without that tab.
        writePage("A", leaf({{1}}));
        writePage("B", leaf({{2}}));
        writePage("C", leaf({{3}}));
        auto layout = make();
        // The place in the list is the subwindow's index: an empty list for 0, A and B for 1, an
        // empty list for 2, and C for 3.
        layout->fromJson(document({{}, {"A", "B"}, {}, {"C"}}));
        return layout;
    }

private Q_SLOTS:
    // Qt's test mode sends the standard paths to separate test locations, so the user's own layout
    // and page files are neither read nor overwritten.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Runs before every test function and again before every row of a table, so no file or setting
    // is carried from one row to the next. The environment is set up before the settings, and
    // cleanup() takes them down in the reverse order.
    void init()
    {
        env = std::make_unique<Environment>();
        settingsOwner = std::make_unique<SettingsPresenter>();
        settings = settingsOwner.get();
    }

    void cleanup()
    {
        // Toasts told later, once a window exists, belong to this test.
        QCoreApplication::sendPostedEvents();
        settingsOwner.reset();
        env.reset();
    }

    void freshPresenter()
    {
        auto layout = make();
        QCOMPARE(layout->pagesPresenters().size(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(layout->pagesPresenters().at(i)->index(), i);
            // Subwindow 0 is the aux page and holds a single page; 1 to 4 are the main panes and
            // can hold several tabs.
            QCOMPARE(layout->pagesPresenters().at(i)->singlePageOnly(), i == 0);
            // The layout is the QObject parent, so the five subwindows are deleted with it and
            // must not be deleted separately.
            QCOMPARE(layout->pagesPresenters().at(i)->parent(), layout.get());
        }
        QCOMPARE(layout->auxPageSplitRatio(), 0.5);
        QCOMPARE(layout->doubleDeckerPlotsSplitRatio(), 0.5);
        QCOMPARE(layout->rhsDoubleDeckerPlotsSplitRatio(), 0.5);
        QCOMPARE(layout->horisontalSplitRatio(), 0.5);
        // The mode is also the number of the last main pane that next and previous can reach: in
        // mode 3 these are the panes 1 to 3.
        QCOMPARE(layout->layoutMode(), 3);
        QVERIFY(!layout->auxPageVisible());
        // Off in a fresh window, whereas a document that lacks the key turns laps on, as
        // documentValues checks.
        QVERIFY(!layout->showLaps());
        QVERIFY(!layout->layoutEditing());
        QCOMPARE(layout->selectedSubWindowIndex(), 1);
        QCOMPARE(layout->layoutFullPathAndFilename(), layoutFile());
        QCOMPARE(layout->pageFilesFolder(), pagesFolder());
        QCOMPARE(settings->rootPageLayoutPath(), pagesFolder());
        QCOMPARE(layout->getPageFileFilter(), QStringLiteral("*.qlp"));
        // No seed: no start-up file until the first change.
        QVERIFY(!QFile::exists(layoutFile()));
    }

    // The selection moves round a ring made of the panes 1 to mode, with 0 in front only while the
    // aux page is visible. In mode 3, next from 3 gives 0 with the aux page and 1 without it; in
    // mode 2, previous from 0 gives 2.
    void subwindowSelection_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("aux");
        QTest::addColumn<int>("selected");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<int>("expected");
        const Edit changed = [](LayoutPresenter &l) {
            l.layoutChanged();
        };
        const Edit next = [](LayoutPresenter &l) {
            l.selectNextSubwindow();
        };
        const Edit previous = [](LayoutPresenter &l) {
            l.selectPreviousSubwindow();
        };
        // A selection beyond the last pane is pulled back to that pane: 4 in mode 2 becomes 2, and
        // 4 in mode 1 becomes 1. A hidden aux page has no nearest pane below it, so its selection
        // goes to 1.
        QTest::newRow("a change moves a selection past the mode")
            << 2 << false << 4 << changed << 2;
        QTest::newRow("hiding the aux page while it is selected")
            << 3 << true << 0 << Edit([](LayoutPresenter &l) { l.set_auxPageVisible(false); }) << 1;
        QTest::newRow("fewer panes than the selected one")
            << 4 << false << 4 << Edit([](LayoutPresenter &l) { l.set_layoutMode(1); }) << 1;
        QTest::newRow("next from the last with the aux page") << 3 << true << 3 << next << 0;
        QTest::newRow("next from the last without it") << 3 << false << 3 << next << 1;
        QTest::newRow("next in between") << 4 << false << 2 << next << 3;
        QTest::newRow("previous from 1 without the aux page") << 4 << false << 1 << previous << 4;
        QTest::newRow("previous from 1 with it") << 2 << true << 1 << previous << 0;
        QTest::newRow("previous from 0") << 2 << true << 0 << previous << 2;
    }

    void subwindowSelection()
    {
        QFETCH(int, mode);
        QFETCH(bool, aux);
        QFETCH(int, selected);
        QFETCH(Edit, edit);
        QFETCH(int, expected);
        auto layout = make();
        layout->set_layoutMode(mode);
        layout->set_auxPageVisible(aux);
        // Set last, because changing the mode or the aux page is itself a layout change and could
        // move the selection before the edit under test runs. Selecting is not a layout change.
        layout->set_selectedSubWindowIndex(selected);
        edit(*layout);
        QCOMPARE(layout->selectedSubWindowIndex(), expected);
    }

    // Which changes are layout changes: they restart the save and tell the workspace.
    void whatChangesTheLayout_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<int>("changes");
        QTest::newRow("aux ratio")
            << Edit([](LayoutPresenter &l) { l.set_auxPageSplitRatio(0.3); }) << 1;
        QTest::newRow("left column ratio")
            << Edit([](LayoutPresenter &l) { l.set_doubleDeckerPlotsSplitRatio(0.3); }) << 1;
        QTest::newRow("column ratio")
            << Edit([](LayoutPresenter &l) { l.set_horisontalSplitRatio(0.3); }) << 1;
        QTest::newRow("mode") << Edit([](LayoutPresenter &l) { l.set_layoutMode(4); }) << 1;
        QTest::newRow("aux page") << Edit([](LayoutPresenter &l) { l.set_auxPageVisible(true); })
                                  << 1;
        QTest::newRow("laps") << Edit([](LayoutPresenter &l) { l.set_showLaps(true); }) << 1;
        QTest::newRow("a gauge") << Edit([](LayoutPresenter &l) {
            l.floatingGaugesPresenter()->addGauge();
        }) << 1;
        // This ratio is not part of the document, so changing it gives nothing to save. The three
        // rows after it also count nothing, although selectedSubWindowIndex does appear in the
        // document.
        QTest::newRow("right column ratio")
            << Edit([](LayoutPresenter &l) { l.set_rhsDoubleDeckerPlotsSplitRatio(0.3); }) << 0;
        QTest::newRow("editing") << Edit([](LayoutPresenter &l) { l.set_layoutEditing(true); })
                                 << 0;
        QTest::newRow("selection")
            << Edit([](LayoutPresenter &l) { l.set_selectedSubWindowIndex(2); }) << 0;
        QTest::newRow("primary") << Edit([](LayoutPresenter &l) { l.set_isPrimaryWindow(true); })
                                 << 0;
        // A fresh window is already in mode 3, so the setter has nothing to change and must not
        // restart the save.
        QTest::newRow("same value") << Edit([](LayoutPresenter &l) { l.set_layoutMode(3); }) << 0;
    }

    void whatChangesTheLayout()
    {
        QFETCH(Edit, edit);
        QFETCH(int, changes);
        auto layout = make();
        // Connected after the window is built, so only what the edit itself causes is counted.
        QSignalSpy state(layout.get(), &LayoutPresenter::layoutStateChanged);
        edit(*layout);
        QCOMPARE(state.size(), changes);
        // The save is delayed, so a file is waited for when one is due. When none is due, qWaitFor
        // has to time out and return false; the 800 ms prove something only while they are longer
        // than the save delay, so raise them if that delay grows.
        if (changes)
            QTRY_VERIFY(QFile::exists(layoutFile()));
        else
            QVERIFY(!QTest::qWaitFor([] { return QFile::exists(layoutFile()); }, 800));
    }

    // A burst of changes is written once, after the last, with the last values.
    void burstOfChangesIsSavedAfterTheLast()
    {
        auto layout = make();
        // Ten different values, 0.05, 0.10 and so on up to 0.50, set without returning to the
        // event loop, so no timer can fire between them.
        for (int i = 1; i <= 10; ++i)
            layout->set_horisontalSplitRatio(i / 20.0);
        // Still no event loop has run: a file here would mean that a change writes at once instead
        // of waiting for the burst to end.
        QVERIFY(!QFile::exists(layoutFile()));
        QTRY_VERIFY(QFile::exists(layoutFile()));
        const QJsonObject saved = QJsonDocument::fromJson(readFile(layoutFile())).object();
        QCOMPARE(saved.value("horisontalSplitRatio").toDouble(), 0.5);
    }

    // A change made just before the window goes is not lost with it.
    void pendingSaveIsWrittenWithTheWindow()
    {
        auto layout = make();
        layout->set_layoutMode(2);
        // The window goes before any event is processed, so the delayed save has had no chance to
        // run and only the destruction can write the file.
        layout.reset();
        const QJsonObject saved = QJsonDocument::fromJson(readFile(layoutFile())).object();
        QCOMPARE(saved.value("layoutMode").toInt(), 2);
    }

    void addingPages()
    {
        writePage("A", leaf());
        writePage("B", leaf());
        auto layout = make();
        const QString a = pagesFolder() + "/A.qlp";
        QSignalSpy state(layout.get(), &LayoutPresenter::layoutStateChanged);
        QSignalSpy added(layout.get(), &LayoutPresenter::pageAdded);

        // A path without a file is refused as a whole: no tab, no pageAdded signal, and no layout
        // change that would start a save.
        layout->addPageToCurrentPageView(pagesFolder() + "/missing.qlp");
        QCOMPARE(added.size(), 0);
        QCOMPARE(state.size(), 0);

        layout->addPageToCurrentPageView(a);
        QCOMPARE(tabNames(*layout, 1), QStringList{"A"});
        QCOMPARE(state.size(), 2); // the new tab, then the addition itself

        // Again: the tab is selected, not repeated.
        layout->addPageByShortNameToCurrentPageView("B");
        // B was opened after A and took the selection, at index 1. Asking for A once more brings
        // the selection back to index 0 and leaves two tabs.
        layout->addPageToCurrentPageView(a);
        QCOMPARE(tabNames(*layout, 1), (QStringList{"A", "B"}));
        QCOMPARE(layout->pagesPresenters().at(1)->selectedPageIndex(), 0);

        // The aux page holds one page: a second replaces the first.
        layout->set_auxPageVisible(true);
        // The aux page has to be visible first, since 0 is a valid selection only while it shows.
        // Pages are added to the selected subwindow, so the next two calls go to the aux page.
        layout->set_selectedSubWindowIndex(0);
        layout->addPageToCurrentPageView(a);
        layout->addPageByShortNameToCurrentPageView("B");
        QCOMPARE(tabNames(*layout, 0), QStringList{"B"});

        layout->closeSelectedPage();
        QVERIFY(tabNames(*layout, 0).isEmpty());
        layout->set_selectedSubWindowIndex(1);
        // Subwindow 1 kept its own tabs and selection while the aux page was in use, so next moves
        // from A at 0 to B at 1.
        layout->selectNextPage();
        QCOMPARE(layout->pagesPresenters().at(1)->selectedPageIndex(), 1);
        layout->closeAllPages();
        for (int i = 0; i < 5; ++i)
            QVERIFY(tabNames(*layout, i).isEmpty());
    }

    void previewChannelFollowsTheSelectedPage()
    {
        // The third argument of writePage is the page's preview channel, here 11 for A and 22 for
        // B, so each page can be told apart by the value the window reports.
        writePage("A", leaf(), 11);
        writePage("B", leaf(), 22);
        auto layout = make();
        layout->fromJson(document({{}, {"A"}, {"B"}}));
        layout->set_selectedSubWindowIndex(1);
        QCOMPARE(layout->previewChannelId(), 11u);
        layout->set_selectedSubWindowIndex(2);
        QCOMPARE(layout->previewChannelId(), 22u);
        // The page's own change reaches the window and the page file.
        PagePresenter *b = layout->findPageByName("B");
        b->set_previewChannelId(33);
        QCOMPARE(layout->previewChannelId(), 33u);
        QVERIFY(layout->normalFidelityPlottedChannelIds().contains(TorvakId(33)));
        // A second presenter built from the path alone reads the file, which shows that the change
        // had already been written and was not just held in memory.
        QCOMPARE(PagePresenter(nullptr, b->filePath()).previewChannelId(), 33u);
        // No page there: the preview stays.
        layout->set_selectedSubWindowIndex(4);
        QCOMPARE(layout->previewChannelId(), 33u);
    }

    // --- The layout document ---

    void freshDocument()
    {
        auto layout = make();
        const QJsonObject document = layout->toJson();
        QCOMPARE(document.value("object").toString(), QStringLiteral("LayoutPresenter"));
        QCOMPARE(document.value("version").toInt(), 4);
        const QJsonArray subwindows = document.value("subwindows").toArray();
        QCOMPARE(subwindows.size(), 5);
        for (const QJsonValue &entry : subwindows) {
            QVERIFY(entry.toObject().value("pages").toArray().isEmpty());
            // An index of -1 means that no tab is selected, which is the state of a subwindow
            // without pages.
            QCOMPARE(entry.toObject().value("selectedPageIndex").toInt(), -1);
        }
        QCOMPARE(document.value("auxPageSplitRatio").toDouble(), 0.5);
        QCOMPARE(document.value("doubleDeckerPlotsSplitRatio").toDouble(), 0.5);
        QCOMPARE(document.value("horisontalSplitRatio").toDouble(), 0.5);
        QCOMPARE(document.value("layoutMode").toInt(), 3);
        // The default of true is the opposite of the expected value, so a missing key fails here
        // instead of passing as false. The check of auxPageVisible works the same way.
        QCOMPARE(document.value("showLaps").toBool(true), false);
        QCOMPARE(document.value("auxPageVisible").toBool(true), false);
        QCOMPARE(document.value("selectedSubWindowIndex").toInt(), 1);
        QVERIFY(document.value("floatingGauges").isArray());
        QVERIFY(document.value("floatingGauges").toArray().isEmpty());
        QVERIFY(!document.contains("rhsDoubleDeckerPlotsSplitRatio"));

        // Read back into another fresh window, it changes nothing that shows.
        auto other = make();
        // Counts from before the read: loading a document whose values equal the window's own must
        // not report a change, or every load would start another save.
        QSignalSpy state(other.get(), &LayoutPresenter::layoutStateChanged);
        QVERIFY(other->fromJson(document));
        QCOMPARE(other->toJson(), document);
        QCOMPARE(state.size(), 0);
    }

    // Accepted is an object tag spelled exactly LayoutPresenter together with a numeric version of
    // 3 or 4. Anything else is refused without conversion: other letter case, a version given as
    // text, a fraction, or a later version.
    void documentAcceptance_data()
    {
        QTest::addColumn<DocumentEdit>("edit");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("as written") << DocumentEdit([](QJsonObject &) {}) << true;
        QTest::newRow("type tag in lower case")
            << DocumentEdit([](QJsonObject &d) { d["object"] = "layoutpresenter"; }) << false;
        QTest::newRow("type tag not a text")
            << DocumentEdit([](QJsonObject &d) { d["object"] = 1; }) << false;
        QTest::newRow("no type tag")
            << DocumentEdit([](QJsonObject &d) { d.remove("object"); }) << false;
        QTest::newRow("no version")
            << DocumentEdit([](QJsonObject &d) { d.remove("version"); }) << false;
        QTest::newRow("version as text")
            << DocumentEdit([](QJsonObject &d) { d["version"] = "4"; }) << false;
        QTest::newRow("version 5")
            << DocumentEdit([](QJsonObject &d) { d["version"] = 5; }) << false;
        QTest::newRow("version 3.5")
            << DocumentEdit([](QJsonObject &d) { d["version"] = 3.5; }) << false;
        // JSON has one number type and Qt reads it as a double, so 4.0 and 4 are the same version,
        // while 3.5 is not rounded to either neighbour.
        QTest::newRow("version 4.0")
            << DocumentEdit([](QJsonObject &d) { d["version"] = 4.0; }) << true;
        // In version 3 each subwindow is a bare array of page names; in version 4 it is an object
        // with pages and selectedPageIndex. The row therefore has to replace the subwindows along
        // with the number.
        QTest::newRow("version 3") << DocumentEdit([](QJsonObject &d) {
            d["version"] = 3;
            d["subwindows"] = QJsonArray{QJsonArray{}, QJsonArray{}, QJsonArray{"C"}};
        }) << true;
    }

    // A document that is refused changes nothing, not even through applyLayout, which would
    // otherwise close every page first and leave an empty window to be saved over the old one.
    void documentAcceptance()
    {
        QFETCH(DocumentEdit, edit);
        QFETCH(bool, accepted);
        auto layout = windowWithPages();
        layout->set_horisontalSplitRatio(0.25);
        // Taken after the ratio was set to 0.25, so the comparison below would notice a refused
        // document that still reset ratios to their defaults.
        const QJsonObject before = layout->toJson();
        // Differs from the window on purpose: A and B are absent, C sits in subwindow 2 instead of
        // 3, and the mode is 2. Both a full application and a partial one would show.
        QJsonObject changed = document({{}, {}, {"C"}}, 2);
        edit(changed);
        // The static check and applyLayout() have to agree, so that a caller can ask first and
        // rely on the answer.
        QCOMPARE(LayoutPresenter::isAcceptedDocument(changed), accepted);
        QSignalSpy added(layout.get(), &LayoutPresenter::pageAdded);
        QCOMPARE(layout->applyLayout(changed), accepted);
        if (!accepted) {
            QCOMPARE(layout->toJson(), before);
            QCOMPARE(tabNames(*layout, 1), (QStringList{"A", "B"}));
            QCOMPARE(added.size(), 0);
            // A refusal must not leave the loading state switched on. The mode change that follows
            // confirms that changes are still reported afterwards.
            QVERIFY(!layout->isLoading());
            // And a change afterwards still saves.
            QSignalSpy state(layout.get(), &LayoutPresenter::layoutStateChanged);
            layout->set_layoutMode(4);
            QCOMPARE(state.size(), 1);
        } else {
            // Applying replaces what was open: A and B are closed, and C leaves subwindow 3 for
            // subwindow 2.
            QVERIFY(tabNames(*layout, 1).isEmpty());
            QCOMPARE(tabNames(*layout, 2), QStringList{"C"});
            QVERIFY(tabNames(*layout, 3).isEmpty());
            QCOMPARE(layout->layoutMode(), 2);
        }
    }

    // Values of a document as read, including those a hand-edited file may hold.
    void documentValues_data()
    {
        QTest::addColumn<DocumentEdit>("edit");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        // The key is captured as a pointer, not as a copy of the text. That holds because the
        // callers pass string literals, which live as long as the program; a key built in a
        // temporary would be gone when the row runs.
        const auto set = [](const char *key, QJsonValue v) {
            return DocumentEdit([key, v](QJsonObject &d) { d[QLatin1String(key)] = v; });
        };
        const auto drop = [](const char *key) {
            return DocumentEdit([key](QJsonObject &d) { d.remove(QLatin1String(key)); });
        };
        QTest::newRow("no laps switch: laps on")
            << drop("showLaps") << "showLaps" << QVariant(true);
        QTest::newRow("mode 2") << set("layoutMode", 2) << "layoutMode" << QVariant(2);
        // Whole numbers outside the modes are brought to the nearest end of 1 to 4: 0 and -1
        // become 1, and 7 becomes 4.
        QTest::newRow("mode 0") << set("layoutMode", 0) << "layoutMode" << QVariant(1);
        QTest::newRow("mode 7") << set("layoutMode", 7) << "layoutMode" << QVariant(4);
        QTest::newRow("mode -1") << set("layoutMode", -1) << "layoutMode" << QVariant(1);
        QTest::newRow("mode 2.5") << set("layoutMode", 2.5) << "layoutMode" << QVariant(3);
        // Text is not converted: the string 2 leaves the mode at 3, which is what a fresh window
        // has. A ratio given as text likewise ends at 0.5.
        QTest::newRow("mode as text") << set("layoutMode", "2") << "layoutMode" << QVariant(3);
        QTest::newRow("ratio 0.2")
            << set("auxPageSplitRatio", 0.2) << "auxPageSplitRatio" << QVariant(0.2);
        // Ratios are limited to 0 through 1, so 1.7 is read as 1.0 and, in the next row, -0.3 as
        // 0.0.
        QTest::newRow("ratio 1.7")
            << set("auxPageSplitRatio", 1.7) << "auxPageSplitRatio" << QVariant(1.0);
        QTest::newRow("ratio -0.3")
            << set("horisontalSplitRatio", -0.3) << "horisontalSplitRatio" << QVariant(0.0);
        QTest::newRow("ratio as text") << set("doubleDeckerPlotsSplitRatio", "x")
                                       << "doubleDeckerPlotsSplitRatio" << QVariant(0.5);
        QTest::newRow("selected 2")
            << set("selectedSubWindowIndex", 2) << "selectedSubWindowIndex" << QVariant(2);
        // Read from a document, an index that cannot be selected falls back to pane 1: 9, -4, and
        // 0 while the aux page is hidden. This differs from lowering the mode in a running window,
        // which moves the selection to the last remaining pane.
        QTest::newRow("selected past the mode")
            << set("selectedSubWindowIndex", 9) << "selectedSubWindowIndex" << QVariant(1);
        QTest::newRow("selected aux page while hidden")
            << set("selectedSubWindowIndex", 0) << "selectedSubWindowIndex" << QVariant(1);
        QTest::newRow("selected negative")
            << set("selectedSubWindowIndex", -4) << "selectedSubWindowIndex" << QVariant(1);
    }

    void documentValues()
    {
        QFETCH(DocumentEdit, edit);
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        auto layout = make();
        QJsonObject changed = document({});
        edit(changed);
        QVERIFY(layout->fromJson(changed));
        // The property is looked up by name at run time, so a renamed or misspelled property gives
        // an invalid QVariant and fails the row rather than the build.
        QCOMPARE(layout->property(property.toLatin1()), value);
    }

    void documentGauges()
    {
        auto layout = make();
        layout->floatingGaugesPresenter()->addGauge();
        const QJsonObject written = layout->toJson();
        QCOMPARE(written.value("floatingGauges").toArray().size(), 1);
        auto other = make();
        QVERIFY(other->fromJson(written));
        QCOMPARE(other->floatingGaugesPresenter()->gauges().size(), 1);
        // A document without gauges removes the window's.
        QVERIFY(other->fromJson(document({})));
        QVERIFY(other->floatingGaugesPresenter()->gauges().isEmpty());
    }

    void documentPages_data()
    {
        QTest::addColumn<QJsonObject>("document");
        QTest::addColumn<QStringList>("subwindow1");
        QTest::addColumn<QStringList>("subwindow2");
        QTest::addColumn<int>("selected1");
        // The old form stores no selected tab; the one page that opens is then the current one, at
        // index 0.
        QJsonObject v3{{"object", "LayoutPresenter"},
                       {"version", 3},
                       {"subwindows", QJsonArray{QJsonArray{}, QJsonArray{"B"}}}};
        QTest::newRow("version 3") << v3 << QStringList{"B"} << QStringList{} << 0;
        // The second A adds no tab, and the selection ends on the A that is already open, at index
        // 0.
        QTest::newRow("a name twice in one subwindow")
            << document({{}, {"A", "B", "A"}}) << QStringList{"A", "B"} << QStringList{} << 0;
        QTest::newRow("unknown and odd names skipped")
            << document({{}, {"nothing", "B"}}) << QStringList{"B"} << QStringList{} << 0;
        QTest::newRow("the same page in two subwindows")
            << document({{}, {"A"}, {"A"}}) << QStringList{"A"} << QStringList{"A"} << 0;
        QJsonObject selected = document({{}, {"A", "B"}});
        // Qt's JSON classes are values, so reading a nested array or object gives a copy. Every
        // change has to be put back level by level, entry into array and array into document, or
        // it would be lost.
        QJsonArray entries = selected["subwindows"].toArray();
        QJsonObject one = entries[1].toObject();
        one["selectedPageIndex"] = 0;
        entries[1] = one;
        selected["subwindows"] = entries;
        QTest::newRow("a selected tab") << selected << QStringList{"A", "B"} << QStringList{} << 0;
        // The row above keeps its own copy of the document, so the same variables can be changed
        // again for the next row.
        one["selectedPageIndex"] = 7;
        entries[1] = one;
        selected["subwindows"] = entries;
        // Past the tabs: the tab opened last stays selected, rather than none.
        QTest::newRow("a selected tab past the tabs")
            << selected << QStringList{"A", "B"} << QStringList{} << 1;
        // An explicit -1 is respected: two tabs are open and none is selected. It is not treated
        // like 7, which points past the tabs.
        one["selectedPageIndex"] = -1;
        entries[1] = one;
        selected["subwindows"] = entries;
        QTest::newRow("no selected tab")
            << selected << QStringList{"A", "B"} << QStringList{} << -1;
        // There are five subwindows, so a sixth entry is ignored and its page opens nowhere;
        // subwindow 1 stays empty, with selection -1.
        QJsonObject six = document({{}, {}, {}, {}, {}, {"A"}});
        QTest::newRow("a sixth subwindow") << six << QStringList{} << QStringList{} << -1;
    }

    void documentPages()
    {
        QFETCH(QJsonObject, document);
        QFETCH(QStringList, subwindow1);
        QFETCH(QStringList, subwindow2);
        QFETCH(int, selected1);
        writePage("A", leaf({{5}}));
        writePage("B", leaf());
        auto layout = make();
        QVERIFY(layout->fromJson(document));
        QCOMPARE(tabNames(*layout, 1), subwindow1);
        QCOMPARE(tabNames(*layout, 2), subwindow2);
        QCOMPARE(layout->pagesPresenters().at(1)->selectedPageIndex(), selected1);
        // A page open in two subwindows is one shared object, not two that read the same file, so
        // an edit made in one pane is seen in the other.
        if (subwindow1.value(0) == "A" && subwindow2.value(0) == "A")
            QCOMPARE(layout->pagesPresenters().at(1)->pagePresenters().first(),
                     layout->pagesPresenters().at(2)->pagePresenters().first());
    }

    // A document names the selected tab by its place among the document's pages. Pages it names
    // may have gone since it was written (deleted while another workspace was shown, or
    // removed outside the program); the tab selected is still the page that was selected,
    // whether the pages are opened anew or a window already shows them.
    void selectedTabFollowsItsPage_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("current");
        // The stored index counts the names as written, including those without a file: 2 in A,
        // gone, B, C means B. After loading, B sits at tab 1, so using the 2 directly would select
        // C.
        QTest::newRow("a page gone before the selected one")
            << QStringList{"A", "gone", "B", "C"} << 2 << "B";
        QTest::newRow("the first page gone") << QStringList{"gone", "A", "B"} << 1 << "A";
        QTest::newRow("the selected page gone: the last opened")
            << QStringList{"A", "gone", "B"} << 1 << "B";
        QTest::newRow("nothing gone") << QStringList{"A", "B", "C"} << 1 << "B";
    }

    void selectedTabFollowsItsPage()
    {
        QFETCH(QStringList, names);
        QFETCH(int, stored);
        QFETCH(QString, current);
        for (const char *name : {"A", "B", "C"})
            writePage(QLatin1String(name), leaf());
        QJsonObject written = document({{}, names});
        QJsonArray entries = written["subwindows"].toArray();
        QJsonObject entry = entries[1].toObject();
        // The index is put into the document by hand, because a window could not write an index
        // that counts a page it does not have.
        entry["selectedPageIndex"] = stored;
        entries[1] = entry;
        written["subwindows"] = entries;

        auto fresh = make();
        QVERIFY(fresh->fromJson(written));
        QCOMPARE(fresh->pagesPresenters().at(1)->currentPage()->name(), current);

        // The same pages already open in the window: only the selection follows the document.
        auto open = make();
        // Opens the pages without the stored index first, so the applyLayout() after it meets tabs
        // that exist already and has just the selection to move.
        QVERIFY(open->fromJson(document({{}, names})));
        QVERIFY(open->applyLayout(written));
        QCOMPARE(open->pagesPresenters().at(1)->currentPage()->name(), current);
        QCOMPARE(open->pagesPresenters().at(1)->currentPage(),
                 open->pagesPresenters().at(1)->pagePresenters().at(
                     open->pagesPresenters().at(1)->selectedPageIndex()));
    }

    void rightColumnRatioIsNotStored()
    {
        auto layout = make();
        layout->set_rhsDoubleDeckerPlotsSplitRatio(0.2);
        // The document holds no value for this ratio, so applying one has to leave the window's
        // 0.2 as it is and not reset it to 0.5.
        QVERIFY(layout->applyLayout(document({})));
        QCOMPARE(layout->rhsDoubleDeckerPlotsSplitRatio(), 0.2);
        layout.reset();
        QCOMPARE(make()->rhsDoubleDeckerPlotsSplitRatio(), 0.5);
    }

    // --- The start-up layout file ---

    void startupLayoutComesBack()
    {
        writePage("A", leaf());
        writePage("B", leaf());
        {
            auto layout = make();
            layout->set_selectedSubWindowIndex(2);
            layout->addPageByShortNameToCurrentPageView("A");
            layout->addPageByShortNameToCurrentPageView("B");
            // B was opened last and is selected, at index 1. Moving back to 0 makes sure that the
            // index read later comes from the file and not from the order of opening.
            layout->pagesPresenters().at(2)->set_selectedPageIndex(0);
            layout->set_layoutMode(4);
            layout->set_auxPageSplitRatio(0.3);
            layout->set_showLaps(true);
            // Any pane other than 1 would do: it shows that the next start ignores the stored
            // selection, although fromJson() on a running window honours it. The window is
            // destroyed at the end of this block, which writes the save still pending.
            layout->set_selectedSubWindowIndex(3);
        }
        auto layout = make();
        QCOMPARE(tabNames(*layout, 2), (QStringList{"A", "B"}));
        QCOMPARE(layout->pagesPresenters().at(2)->selectedPageIndex(), 0);
        QCOMPARE(layout->layoutMode(), 4);
        QCOMPARE(layout->auxPageSplitRatio(), 0.3);
        QVERIFY(layout->showLaps());
        // Every start begins on the first main pane.
        QCOMPARE(layout->selectedSubWindowIndex(), 1);
    }

    void seedLayout()
    {
        writePage("A", leaf());
        QVERIFY(env->installSeed(document({{}, {"A"}}, 1)));
        {
            auto layout = make();
            QCOMPARE(tabNames(*layout, 1), QStringList{"A"});
            QCOMPARE(layout->layoutMode(), 1);
            // With a seed the start-up file exists as soon as the window does, whereas
            // freshPresenter finds none until the first change.
            QVERIFY(QFile::exists(layoutFile()));
            // Written when the block ends. The next window has to show 2; a 1 would mean that the
            // seed had replaced the user's own file.
            layout->set_layoutMode(2);
        }
        // The seed only fills a missing file.
        auto layout = make();
        QCOMPARE(layout->layoutMode(), 2);
    }

    // A start-up file that cannot be read is kept aside, named in a message, and never written
    // over: the seed takes its place.
    void unreadableStartupLayoutIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        // An empty file counts as unreadable, not as missing, so it too is kept aside and
        // reported.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray("{\"object\": \"LayoutPresenter\", \"vers");
        QTest::newRow("not an object") << QByteArray("[1, 2]");
        QTest::newRow("from a later version")
            << QByteArray("{\"object\": \"LayoutPresenter\", \"version\": 9}");
    }

    void unreadableStartupLayoutIsKeptAside()
    {
        QFETCH(QByteArray, content);
        writePage("A", leaf());
        QVERIFY(env->installSeed(document({{}, {"A"}}, 2)));
        QVERIFY(writeFile(layoutFile(), content));
        // Connected before the window is made, because the message belongs to its start. The toast
        // arrives later, through the event loop, which is why its count is waited for below.
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        auto layout = make();
        QCOMPARE(readFile(layoutFile() + ".unreadable"), content);
        QCOMPARE(layout->layoutMode(), 2);
        QCOMPARE(tabNames(*layout, 1), QStringList{"A"});
        QTRY_COMPARE(toasts.size(), 1);
        QVERIFY(toasts.first().at(0).toString().contains("layout.json.unreadable"));
        QCOMPARE(toasts.first().at(1).toInt(), int(ToastManager::Warning));

        // A second bad file does not take the first one's place.
        layout.reset();
        QVERIFY(writeFile(layoutFile(), "garbage"));
        make();
        QCOMPARE(readFile(layoutFile() + ".unreadable"), content);
        // The first name is taken, so the second file gets the suffix -2, and both contents stay
        // available.
        QCOMPARE(readFile(layoutFile() + ".unreadable-2"), QByteArray("garbage"));
    }

    // A write that fails (a full disk) leaves the previous file byte for byte and no stray
    // file beside it.
    void failedWriteKeepsThePreviousFile()
    {
        auto layout = make();
        layout->saveStartupLayout();
        const QByteArray before = readFile(layoutFile());
        QVERIFY(!before.isEmpty());
        // The new document has to outgrow the old one by more than the 64 bytes allowed below.
        // With fewer gauges the write might fit, and would not fail.
        for (int i = 0; i < 6; ++i)
            layout->floatingGaugesPresenter()->addGauge();
        bool written = true;
        {
            // Active just for this inner block; the checks after it read and list files under
            // normal conditions. The active() check stops the test where the limit could not be
            // set up.
            FullDisk disk(before.size() + 64);
            QVERIFY(disk.active());
            written = layout->saveLayoutFile(layoutFile());
        }
        QVERIFY(!written);
        QCOMPARE(readFile(layoutFile()), before);
        // Hidden files are listed too, so a temporary file left over from the failed write would
        // be found.
        QCOMPARE(QDir(appData()).entryList(QDir::Files | QDir::Hidden), QStringList{"layout.json"});
        // The same call now succeeds with the same content, which shows that the failure came from
        // the disk limit and not from the document.
        QVERIFY(layout->saveLayoutFile(layoutFile()));
        QVERIFY(readFile(layoutFile()) != before);
    }

    // --- Plotted channels and drawn events ---

    void collection_data()
    {
        QTest::addColumn<QJsonObject>("document");
        QTest::addColumn<QList<TorvakId>>("normal");
        QTest::addColumn<QList<TorvakId>>("full");
        QTest::addColumn<QList<TorvakId>>("events");
        QTest::newRow("a channel in two panes, once at full fidelity")
            << document({{}, {"Twice"}}) << ids({0, 7}) << ids({7}) << ids({});
        QTest::newRow("a preview channel and nothing plotted")
            << document({{}, {"Preview"}}) << ids({9}) << ids({}) << ids({});
        QTest::newRow("a page without panes adds nothing, not even its preview")
            << document({{}, {"Broken"}}) << ids({}) << ids({}) << ids({});
        // Mode 1 shows a single main pane, yet the page in subwindow 4 and the unselected tabs
        // count too. Events gives 0, Twice 0 and 7, Preview 9 and Other 0 and 8, which merge to 0,
        // 7, 8, 9.
        QTest::newRow("every subwindow and tab, shown or not")
            << document({{"Events"}, {"Twice", "Preview"}, {}, {}, {"Other"}}, 1)
            << ids({0, 7, 8, 9}) << ids({7, 8}) << ids({0x20000001, 0x20000002});
        QTest::newRow("a page open twice counts once")
            << document({{}, {"Events"}, {"Events"}}) << ids({0}) << ids({})
            << ids({0x20000001, 0x20000002});
    }

    void collection()
    {
        QFETCH(QJsonObject, document);
        QFETCH(QList<TorvakId>, normal);
        QFETCH(QList<TorvakId>, full);
        QFETCH(QList<TorvakId>, events);
        writePage("Twice", split(leaf({{7, true}}), leaf({{7, false}})));
        writePage("Preview", leaf(), 9);
        writePage("Other", leaf({{8, true}}));
        writePage("Events", leaf({}, {0x20000001, 0x20000002, 0x20000001}));
        // Never opened by any row: 98, 99 and 0x20000099 must not turn up, which shows that the
        // lists come from open tabs and not from the files in the folder.
        writePage("NotOpen", leaf({{99, true}}, {0x20000099}), 98);
        QVERIFY(writeFile(pagesFolder() + "/Broken.qlp",
                          QJsonDocument(QJsonObject{{"previewId", 5}}).toJson()));
        auto layout = make();
        QSignalSpy normalSpy(layout.get(),
                             &LayoutPresenter::normalFidelityPlottedChannelIdsChanged);
        QVERIFY(layout->fromJson(document));
        QCOMPARE(layout->normalFidelityPlottedChannelIds(), normal);
        QCOMPARE(layout->fullFidelityPlottedChannelIds(), full);
        QCOMPARE(layout->drawnEventChannelIds(), events);
        // Rebuilt once, at the end of the document.
        QCOMPARE(normalSpy.size(), 1);
        // The signal carries the finished list, so a listener need not read the property again.
        QCOMPARE(normalSpy.first().at(0).value<QList<TorvakId>>(), normal);
    }

    // Closing the last tab that plots a channel drops it at once; an edit inside a page shows
    // at once.
    void collectionFollowsTheTabsAndPanes()
    {
        writePage("A", leaf({{1, true}}));
        writePage("B", leaf({{2}}));
        auto layout = make();
        QVERIFY(layout->fromJson(document({{}, {"A", "B"}})));
        QCOMPARE(layout->normalFidelityPlottedChannelIds(), ids({0, 1, 2}));
        // Closes A, the one page that plots 1. The 0 stays, because B has no preview channel of
        // its own either.
        layout->pagesPresenters().at(1)->closePage(0);
        QCOMPARE(layout->normalFidelityPlottedChannelIds(), ids({0, 2}));
        QCOMPARE(layout->fullFidelityPlottedChannelIds(), ids({}));
        PlotPresenter *pane = layout->findPageByName("B")->rootPlot();
        pane->addChannel(3);
        QCOMPARE(layout->normalFidelityPlottedChannelIds(), ids({0, 2, 3}));
        pane->set_events({0x20000005});
        QCOMPARE(layout->drawnEventChannelIds(), ids({0x20000005}));
        // A pane added and taken away again, which gives the page a new root.
        pane->addRight();
        pane->secondChild()->addChannel(4);
        QCOMPARE(layout->normalFidelityPlottedChannelIds(), ids({0, 2, 3, 4}));
        // The page has a new root from here on, so pane is not used again and the checks ask the
        // layout instead.
        pane->secondChild()->remove();
        QCOMPARE(layout->normalFidelityPlottedChannelIds(), ids({0, 2, 3}));
        // The events were set before the split and outlive both the split and the removal, as the
        // channels 2 and 3 do.
        QCOMPARE(layout->drawnEventChannelIds(), ids({0x20000005}));
        // A second window reads the same page alike.
        auto other = make();
        other->addPageByShortNameToCurrentPageView("B");
        QCOMPARE(other->normalFidelityPlottedChannelIds(), ids({0, 2, 3}));
    }

    // With several windows the logs presenter is given what any window plots.
    void windowsGiveTheUnion()
    {
        writePage("A", leaf({{1, true}}, {0x20000001}));
        writePage("B", leaf({{2}}));
        auto first = make();
        auto second = make();
        // Declared after both windows, so it is destroyed before any window still alive. It does
        // not own them: first is destroyed further down while the union goes on working.
        PlottedChannelUnion channels;
        channels.addLayout(first.get());
        channels.addLayout(second.get());
        QSignalSpy normal(&channels, &PlottedChannelUnion::normalFidelityIdsChanged);
        first->addPageByShortNameToCurrentPageView("A");
        second->addPageByShortNameToCurrentPageView("B");
        QCOMPARE(channels.normalFidelityIds(), ids({0, 1, 2}));
        QCOMPARE(channels.fullFidelityIds(), ids({1}));
        QCOMPARE(channels.eventIds(), ids({0x20000001}));
        // The last signal has to carry the complete union, not just the ids of the window that
        // changed last.
        QCOMPARE(normal.last().at(0).value<QList<TorvakId>>(), ids({0, 1, 2}));

        // A change in the second window keeps the first window's channels.
        second->closeAllPages();
        QCOMPARE(channels.normalFidelityIds(), ids({0, 1}));
        QCOMPARE(channels.fullFidelityIds(), ids({1}));
        // A window that goes takes its channels with it.
        second->addPageByShortNameToCurrentPageView("B");
        first.reset();
        QCOMPARE(channels.normalFidelityIds(), ids({0, 2}));
        QCOMPARE(channels.fullFidelityIds(), ids({}));
        QCOMPARE(channels.eventIds(), ids({}));
    }

    // The tabs a window closes with are the tabs it opens with: the same page files, whatever
    // their names. A page's name ends at the first dot of its file's name, so Tyres.qlp and
    // Tyres.v2.qlp are both named Tyres.
    void tabsComeBackAfterARestart_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("selected");
        // Captured by value in the edit below, since the edit runs long after this function has
        // returned. The name shows that letters outside ASCII survive both the file name and the
        // layout file.
        const QString bremsen = QString::fromUtf8("Bremsen vorn Ü");
        // The rename leaves the page in its place as the first tab, and B, opened last, stays
        // selected at index 1.
        QTest::newRow("a page renamed, not in ASCII") << Edit([=](LayoutPresenter &layout) {
            layout.addPageByShortNameToCurrentPageView("A");
            layout.addPageByShortNameToCurrentPageView("B");
            layout.renamePage("A", bremsen);
        }) << QStringList{bremsen, "B"} << 1;
        QTest::newRow("a page whose file name has a dot, beside the page of its name")
            << Edit([](LayoutPresenter &layout) {
                   layout.addPageToCurrentPageView(pagesFolder() + "/Tyres.v2.qlp");
               })
            << QStringList{"Tyres.v2"} << 0;
        // Both pages are named Tyres, so the saved layout has to tell them apart by file. The
        // selection is moved to 0, since the page opened last would otherwise be the selected one.
        QTest::newRow("both of them") << Edit([](LayoutPresenter &layout) {
            layout.addPageToCurrentPageView(pagesFolder() + "/Tyres.v2.qlp");
            layout.addPageToCurrentPageView(pagesFolder() + "/Tyres.qlp");
            layout.pagesPresenters().at(1)->set_selectedPageIndex(0);
        }) << QStringList{"Tyres.v2", "Tyres"}
                                      << 0;
        // The rename is given Tyres.v2, the file's name without its ending, and not the page name
        // Tyres, which would also fit the other file.
        QTest::newRow("the dotted page renamed") << Edit([](LayoutPresenter &layout) {
            layout.addPageToCurrentPageView(pagesFolder() + "/Tyres.v2.qlp");
            layout.renamePage("Tyres.v2", "Grip");
        }) << QStringList{"Grip"} << 0;
    }

    void tabsComeBackAfterARestart()
    {
        QFETCH(Edit, edit);
        QFETCH(QStringList, files);
        QFETCH(int, selected);
        for (const char *name : {"A", "B", "Tyres", "Tyres.v2"})
            writePage(QLatin1String(name), leaf());
        const auto tabFiles = [](const LayoutPresenter &layout) {
            QStringList names;
            // completeBaseName() cuts at the last dot and gives Tyres.v2, whereas baseName() cuts
            // at the first and would give Tyres for both files.
            for (const PagePresenter *page : layout.pagesPresenters().at(1)->pagePresenters())
                names.append(QFileInfo(page->filePath()).completeBaseName());
            return names;
        };
        {
            auto layout = make();
            edit(*layout);
            QCOMPARE(tabFiles(*layout), files);
        }
        auto again = make();
        QCOMPARE(tabFiles(*again), files);
        QCOMPARE(again->pagesPresenters().at(1)->selectedPageIndex(), selected);
        QCOMPARE(again->pagesPresenters().at(1)->currentPage(),
                 again->pagesPresenters().at(1)->pagePresenters().at(selected));
    }

    // A page deleted while open leaves no tab in any window, and nothing it plotted is loaded
    // for it any longer.
    void deletedPageLeavesEveryWindow()
    {
        writePage("A", leaf({{1}}, {0x20000001}), 5);
        writePage("B", leaf({{2}}));
        auto layout = make();
        auto other = make();
        layout->addPageByShortNameToCurrentPageView("A");
        other->addPageByShortNameToCurrentPageView("A");
        other->addPageByShortNameToCurrentPageView("B");
        other->set_selectedSubWindowIndex(2);
        other->addPageByShortNameToCurrentPageView("A");
        // No 0 here: A has the preview channel 5 in its place, next to the plotted 1.
        QCOMPARE(layout->normalFidelityPlottedChannelIds(), ids({1, 5}));
        // Deleted through one window, while the other has the page open in two subwindows. All
        // three tabs have to go, together with 1, 5 and the event.
        layout->deletePageFile("A");
        QCOMPARE(layout->pagesPresenters().at(1)->selectedPageIndex(), -1);
        QVERIFY(!layout->pagesPresenters().at(1)->currentPage());
        QCOMPARE(layout->normalFidelityPlottedChannelIds(), ids({}));
        QCOMPARE(layout->drawnEventChannelIds(), ids({}));
        QCOMPARE(tabNames(*other, 1), QStringList{"B"});
        QCOMPARE(other->pagesPresenters().at(1)->currentPage()->name(), QStringLiteral("B"));
        QVERIFY(tabNames(*other, 2).isEmpty());
        // What is left comes from B alone: its plotted 2, and 0 because it has no preview channel.
        QCOMPARE(other->normalFidelityPlottedChannelIds(), ids({0, 2}));
        QCOMPARE(other->drawnEventChannelIds(), ids({}));
    }

    // A new page, edited and renamed, is what the next start shows and loads.
    void editedNewPageComesBackAfterARestart()
    {
        {
            auto layout = make();
            layout->set_selectedSubWindowIndex(2);
            // The new page opens in the selected subwindow, here 2, and is called New Page, the
            // name the rename below relies on.
            layout->createPage();
            PagePresenter *page = layout->pagesPresenters().at(2)->currentPage();
            QVERIFY(page);
            page->rootPlot()->addChannel(42);
            // Splitting turns the root into a container: the pane with 42 becomes its first child,
            // and the new empty pane its second. The pointers are therefore fetched from
            // rootPlot() again at each step.
            page->rootPlot()->addDown();
            page->rootPlot()->secondChild()->addChannel(43);
            // The 0 is the channel's position within the pane, not its id; it refers to 43, the
            // only channel there.
            page->rootPlot()->secondChild()->setChannelSetting(0, "fullFidelity", true);
            QCOMPARE(layout->normalFidelityPlottedChannelIds(), ids({0, 42, 43}));
            QCOMPARE(layout->fullFidelityPlottedChannelIds(), ids({43}));
            layout->renamePage("New Page", "Engine");
            // Made through the pointer taken before the rename: the page object stays the same and
            // now has to save under the new file name. Removing this child takes 42 away and
            // leaves 43.
            page->rootPlot()->firstChild()->remove();
            QCOMPARE(layout->normalFidelityPlottedChannelIds(), ids({0, 43}));
        }
        // Objects passed to deleteLater() wait for an event loop, which does not run here.
        // Deleting them now makes the next window start from the files, as after a real exit.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto again = make();
        QCOMPARE(tabNames(*again, 2), QStringList{"Engine"});
        QCOMPARE(again->normalFidelityPlottedChannelIds(), ids({0, 43}));
        QCOMPARE(again->fullFidelityPlottedChannelIds(), ids({43}));
    }

    void modelsPassTheTester()
    {
        writePage("A", leaf());
        writePage("B", leaf());
        // Neither the list of pages nor the file view may show this file, so both checks below
        // expect two entries and not three.
        QVERIFY(writeFile(pagesFolder() + "/notes.txt", "not a page"));
        auto layout = make();
        // Watches the model for as long as it lives and fails the test on any inconsistent signal
        // or index, including those that createPage() causes at the end.
        QAbstractItemModelTester pages(layout->availablePages(),
                                       QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(layout->availablePages()->stringList(), (QStringList{"A", "B"}));
        // The browser's two models pass the tester in their own test; here, over a model that
        // re-sorts after every folder it loads, the tester would walk the whole file system.
        QAbstractItemModel *files = layout->pageFileSystemModel();
        QVERIFY(layout->pageFileSystemRootIndex().isValid());
        QCOMPARE(layout->pageFileSystemRootIndex().model(), files);
        // The folder is read on the model's own thread and re-sorted after each batch, which
        // moves the rows: a plain index taken before a re-sort no longer points anywhere, so the
        // root is asked for again every time.
        const auto rows = [&] {
            return files->rowCount(layout->pageFileSystemRootIndex());
        };
        QTRY_COMPARE_WITH_TIMEOUT(rows(), 2, 30000);
        // Asked for once more after the rows have settled. The loop below processes no events, so
        // no re-sort can make this index stale while it is in use.
        const QModelIndex root = layout->pageFileSystemRootIndex();
        QStringList shown;
        for (int row = 0; row < files->rowCount(root); ++row)
            shown.append(files->index(row, 0, root).data().toString());
        QCOMPARE(shown, (QStringList{"A.qlp", "B.qlp"}));
        // A page made later shows without a restart.
        layout->createPage();
        QTRY_COMPARE_WITH_TIMEOUT(rows(), 3, 30000);
        QCOMPARE(layout->availablePages()->stringList(), (QStringList{"A", "B", "New Page"}));
    }
};

// Supplies main() with an application object and runs the private slots. The class is declared in
// a source file, so the generated .moc has to be included below it or its Q_OBJECT code would be
// missing at link time.
QTEST_MAIN(TestLayoutPresenter)
#include "tst_layoutpresenter.moc"
