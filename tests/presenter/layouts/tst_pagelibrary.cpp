/*
 * Drives the page library through LayoutPresenter over real page files: naming, creating, cloning,
 * importing, exporting, renaming and deleting pages, then sharing them between windows and loading
 * the pages that come with the program. A test writes its page files first and makes a presenter
 * afterwards, so the presenter finds them when it starts; it then acts on the presenter and
 * compares the folder on disk, the list of available pages, the tabs and the toasts. Dropping a
 * presenter and making another over the same settings and folder stands for a restart. init()
 * gives each test a new environment, settings object and toast spy, and cleanup() takes them down
 * in reverse order.
 */
#include "layoutfixture.h"

#include "layouts/pagelibrary.h"
#include "layouts/pagespresenter.h"
#include "pages/pagepresenter.h"
#include "plot/plotpresenter.h"

#include <QColor>
#include <QFileInfo>
#include <QStringListModel>

#include <algorithm>
#include <cmath>

using namespace LayoutFixture;

namespace {

// Sorted by name, so expected lists must follow character order: a space sorts before a dot, which
// puts "New Page Copy 2.qlp" before "New Page Copy.qlp" and that before "New Page.qlp". Hidden
// files are included so that a leftover whose name starts with a dot would fail a comparison too.
QStringList pageFiles(const QString &folder = pagesFolder())
{
    return QDir(folder).entryList({"*.qlp"}, QDir::Files | QDir::Hidden, QDir::Name);
}

QStringList available(const LayoutPresenter &layout)
{
    return layout.availablePages()->stringList();
}

// Kept at file level because a Qt message handler is a plain function pointer and cannot carry a
// test object with it. It outlives a single test, so its user clears it before recording.
QStringList loggedCategories;

// Notes only the category, in order of arrival. While it is installed it takes the place of the
// previous handler, so messages are recorded here and not passed on.
void recordCategory(QtMsgType, const QMessageLogContext &context, const QString &)
{
    loggedCategories.append(QString::fromLatin1(context.category));
}

} // namespace

// Tests keep their presenters in local variables, so these are destroyed when the test function
// returns, before cleanup() destroys the settings they point to.
class TestPageLibrary : public QObject
{
    Q_OBJECT

    std::unique_ptr<Environment> env;
    // Handed to each presenter as a raw pointer, so it has to outlive all presenters a test makes.
    // Two presenters in one test share it, as two windows of one process do.
    std::unique_ptr<SettingsPresenter> settings;
    // Listens to the process-wide toast manager. A new spy for each test makes the counts start at
    // zero; in a recorded toast, argument 0 is the text and argument 1 the severity.
    std::unique_ptr<QSignalSpy> toasts;

    // One call is one window. The start-up work, such as copying built-in pages and reading the
    // page folder, happens in here, so files and settings a test needs at start must be in place
    // before the call.
    std::unique_ptr<LayoutPresenter> make()
    {
        return std::make_unique<LayoutPresenter>(settings.get());
    }

    // Gives an empty string when there was no toast, so a check for some expected text fails with
    // a readable message instead of reading past the end of an empty spy.
    QString lastToast() const
    {
        return toasts->isEmpty() ? QString() : toasts->last().at(0).toString();
    }

private Q_SLOTS:
    // Sends the standard writable locations to test folders, which keeps the tests away from the
    // user's own settings and pages. It has to run before a path is looked up, hence once before
    // the first init().
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The environment comes first because the settings are created inside it, and the spy last, so
    // a toast raised while the settings are set up is not counted against the test.
    void init()
    {
        env = std::make_unique<Environment>();
        settings = std::make_unique<SettingsPresenter>();
        toasts =
            std::make_unique<QSignalSpy>(ToastManager::instance(), &ToastManager::toastRequested);
    }

    // The reverse of init(): the settings go while their environment still stands.
    void cleanup()
    {
        toasts.reset();
        settings.reset();
        env.reset();
    }

    // Rows pair a typed page name with the file name made from it. An empty file name means that
    // no page can have that name; it is not ".qlp".
    void pageFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << "Brakes"
                               << "Brakes.qlp";
        QTest::newRow("$ ( ) . / * left out") << "a$b(c).d/e*f"
                                              << "abcdef.qlp";
        QTest::newRow("as in workspace names") << "a\\b:c?d\"e<f>g|h"
                                               << "abcdefgh.qlp";
        // Only the outer spaces go: "  Front Brakes  " becomes "Front Brakes.qlp", with the inner
        // space kept.
        QTest::newRow("spaces inside kept, around dropped") << "  Front Brakes  "
                                                            << "Front Brakes.qlp";
        QTest::newRow("nothing left") << "..."
                                      << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("a control character") << "a\nb"
                                             << "ab.qlp";
    }

    // The way back from a file name strips one ".qlp" at the end if there is one: "Brakes" passes
    // unchanged, and "a.qlp.qlp" loses only its last suffix and gives "a.qlp".
    void pageFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, fileName);
        QCOMPARE(LayoutPresenter::pageFileNameForName(name), fileName);
        QCOMPARE(LayoutPresenter::pageNameFromFileName("Brakes.qlp"), QStringLiteral("Brakes"));
        QCOMPARE(LayoutPresenter::pageNameFromFileName("Brakes"), QStringLiteral("Brakes"));
        QCOMPARE(LayoutPresenter::pageNameFromFileName("a.qlp.qlp"), QStringLiteral("a.qlp"));
    }

    void createPages()
    {
        auto layout = make();
        // New pages open as tabs in the selected sub-window. Choosing 2 here is what makes the
        // three tabs turn up under index 2 below.
        layout->set_selectedSubWindowIndex(2);
        for (int i = 0; i < 3; ++i)
            layout->createPage();
        // The first page gets the plain name, the second finds it taken and becomes "New Page
        // Copy", the third "New Page Copy 2". The folder listing is in name order, the tabs in the
        // order of creation.
        QCOMPARE(pageFiles(),
                 (QStringList{"New Page Copy 2.qlp", "New Page Copy.qlp", "New Page.qlp"}));
        QCOMPARE(tabNames(*layout, 2),
                 (QStringList{"New Page", "New Page Copy", "New Page Copy 2"}));
        // In the order of the files' paths, as the library keeps them.
        QCOMPARE(available(*layout), (QStringList{"New Page Copy 2", "New Page Copy", "New Page"}));
        // A new page is one empty pane, as its file says.
        PagePresenter reread(nullptr, pagesFolder() + "/New Page.qlp");
        // Read by a presenter built straight from the path, outside the library, so the check
        // covers what was written to disk and not what the layout holds in memory.
        QVERIFY(reread.rootPlot());
        QVERIFY(!reread.rootPlot()->hasChildren());
    }

    void clonePages()
    {
        // The 6 is the preview channel; the clone is checked for it below, along with the one
        // channel of its pane.
        writePage("Brakes", leaf({{4, true}}), 6);
        auto layout = make();
        layout->clonePage("Brakes");
        layout->clonePage("Brakes");
        // There is no page of this name, so this call must add nothing: the lists below hold the
        // original and two clones only.
        layout->clonePage("Missing");
        QCOMPARE(pageFiles(), (QStringList{"Brakes Copy 2.qlp", "Brakes Copy.qlp", "Brakes.qlp"}));
        QCOMPARE(available(*layout), (QStringList{"Brakes Copy 2", "Brakes Copy", "Brakes"}));
        PagePresenter clone(nullptr, pagesFolder() + "/Brakes Copy.qlp");
        QCOMPARE(clone.previewChannelId(), 6u);
        QCOMPARE(clone.rootPlot()->channelSettingsCount(), 1);
        // A clone is a page of its own.
        layout->findPageByName("Brakes Copy")->rootPlot()->addChannel(9);
        // Channel 9 went to the clone. If both names led to one page, or shared one plot, the
        // original would now count two channels.
        QCOMPARE(layout->findPageByName("Brakes")->rootPlot()->channelSettingsCount(), 1);
    }

    // An empty page column marks a refused import, and the toast column then holds text the
    // message must contain. For accepted files the page column is the name the import ends up
    // with.
    void importPages_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("toast");
        const QByteArray page = pageBytes(leaf({{3}}));
        QTest::newRow("a free name") << "Engine.qlp" << page << "Engine" << QString();
        // "Tyres.v2.final.qlp" comes in as "Tyres": the import shortens the name at the first dot.
        // A file that is already in the page folder keeps its full name, as the page search test
        // shows.
        QTest::newRow("several dots: up to the first")
            << "Tyres.v2.final.qlp" << page << "Tyres" << QString();
        // The test writes a page "Brakes" before it imports, so this name is in use and the import
        // steps aside to "Brakes imported" rather than replacing that page.
        QTest::newRow("a taken name") << "Brakes.qlp" << page << "Brakes imported" << QString();
        QTest::newRow("not a page")
            << "Notes.qlp" << QByteArray("{\"name\": \"x\"}") << QString() << "not a page file";
        QTest::newRow("not JSON") << "Binary.qlp" << QByteArray("\x01\x02") << QString()
                                  << "not a page file";
        // The empty file name tells the test to write no source at all and to import a path that
        // does not exist.
        QTest::newRow("missing") << "" << QByteArray() << QString() << "Failed to import";
    }

    void importPages()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(QString, page);
        QFETCH(QString, toast);
        writePage("Brakes", leaf());
        QTemporaryDir outside;
        const QString source = outside.filePath(fileName.isEmpty() ? "gone.qlp" : fileName);
        if (!fileName.isEmpty())
            QVERIFY(writeFile(source, content));
        auto layout = make();
        layout->importPage(source);
        // A refused import must leave the folder with just the page from before, and the toast
        // must name the file so that the user can tell which one failed.
        if (page.isEmpty()) {
            QCOMPARE(pageFiles(), QStringList{"Brakes.qlp"});
            QVERIFY2(lastToast().contains(toast), qPrintable(lastToast()));
            QVERIFY(lastToast().contains(QFileInfo(source).fileName()));
            return;
        }
        QVERIFY(toasts->isEmpty());
        // Compared byte for byte: an accepted file is taken over as it is, not parsed and written
        // out anew.
        QCOMPARE(readFile(pagesFolder() + "/" + page + ".qlp"), content);
        QVERIFY(layout->findPageByName(page));
        QVERIFY(available(*layout).contains(page));
        // Imported, not opened.
        QVERIFY(tabNames(*layout, 1).isEmpty());
    }

    // A page exported and imported back, under a name with spaces and letters outside ASCII, is
    // the same page: every kind of pane with its settings, the split and the preview channel.
    void exportImportRoundTrip()
    {
        // The second channel gets its extra settings by hand. Qt's JSON values are copies, so the
        // changed object has to be put back into the array, and the array back into the pane, or
        // the changes would be lost.
        QJsonObject line = leaf({{0x01000064, true}, {0x0101006A}}, {3, 7});
        QJsonArray lineChannels = line.value("channelSettings").toArray();
        QJsonObject throttle = lineChannels.at(1).toObject();
        throttle.insert("plotColor", "#ff8800");
        throttle.insert("colorOverride", true);
        throttle.insert("hidden", true);
        lineChannels.replace(1, throttle);
        line.insert("channelSettings", lineChannels);
        QJsonObject track = leaf({{0x01000064}}, {}, PlotPresenter::TrackMap);
        track.insert("trackMapCameraZoom", 1.7);
        track.insert("trackMapCarCentricView", false);
        // Nested splits put six kinds of pane into one page: line plot, scatter plot, track map,
        // split times, gauges and lap matrix. A new kind of pane belongs in this tree, or the
        // round trip does not cover it.
        const QJsonObject root =
            split(split(line, leaf({{2}, {3}}, {}, PlotPresenter::ScatterPlot)),
                  split(track, split(leaf({}, {}, PlotPresenter::SplitTimeView),
                                     split(leaf({{4}}, {}, PlotPresenter::GaugeArea),
                                           leaf({{5, true}}, {}, PlotPresenter::LapMatrix)))));
        const QString name = QStringLiteral("Brëmsen vorne – Ø");
        QVERIFY(writePage(name, root, 0x01000064));
        auto layout = make();
        // Fetched before the deletion because the name finds nothing afterwards. Its toJson() is
        // the expected value at the end.
        const PagePresenter *original = layout->findPageByName(name);
        QVERIFY(original && original->rootPlot());

        QTemporaryDir outside;
        const QString shared = outside.filePath(name + ".qlp");
        layout->exportPage(name, shared);
        // Deleting the page frees its name. With the original still there, the import would end up
        // as "… imported" and the path check below would fail.
        layout->deletePageFile(name);
        QVERIFY(!layout->findPageByName(name));
        layout->importPage(shared);
        QVERIFY(toasts->isEmpty());
        const PagePresenter *imported = layout->findPageByName(name);
        QVERIFY(imported);
        QCOMPARE(imported->filePath(), pagesFolder() + "/" + name + ".qlp");
        QCOMPARE(imported->toJson(), original->toJson());
        QCOMPARE(available(*layout), QStringList{name});
    }

    // The page search offers every page by its name, which ends at the first dot of its file's
    // name; choosing one opens that page, also when no file is named after it alone.
    void pageSearchOpensEveryListedPage_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("opened");
        QTest::newRow("a plain name") << QStringList{"Brakes"} << "Brakes"
                                      << "Brakes";
        QTest::newRow("dots in the file's name") << QStringList{"Tyres.v2.final"} << "Tyres"
                                                 << "Tyres.v2.final";
        QTest::newRow("the file named after it alone first")
            << QStringList{"Brakes.v2", "Brakes"} << "Brakes"
            << "Brakes";
    }

    // The tab shows the name that was chosen, which two files can share, so the tab alone does not
    // tell which file was opened; the path of the current page does.
    void pageSearchOpensEveryListedPage()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, chosen);
        QFETCH(QString, opened);
        for (const QString &file : files)
            QVERIFY(writePage(file, leaf()));
        auto layout = make();
        QVERIFY(available(*layout).contains(chosen));
        layout->addPageByShortNameToCurrentPageView(chosen);
        QCOMPARE(tabNames(*layout, 1), QStringList{chosen});
        QCOMPARE(layout->pagesPresenters().at(1)->currentPage()->filePath(),
                 pagesFolder() + "/" + opened + ".qlp");
    }

    // Covers a new target, an existing one and two failures. Each failure adds one toast, which is
    // why the count is 2 at the end.
    void exportPages()
    {
        writePage("Brakes", leaf({{4}}));
        auto layout = make();
        QTemporaryDir outside;
        const QString target = outside.filePath("shared.qlp");
        layout->exportPage("Brakes", target);
        QCOMPARE(readFile(target), readFile(pagesFolder() + "/Brakes.qlp"));
        QVERIFY(toasts->isEmpty());
        // Over a file the user chose to replace.
        layout->findPageByName("Brakes")->rootPlot()->addChannel(5);
        // The target exists from the first export. QFile::copy() refuses an existing target, so a
        // plain copy would leave the old bytes there, without channel 5.
        layout->exportPage("Brakes", target);
        QCOMPARE(readFile(target), readFile(pagesFolder() + "/Brakes.qlp"));

        // The folders in this path do not exist, so the target cannot be opened for writing.
        layout->exportPage("Brakes", outside.filePath("no/such/folder/x.qlp"));
        QVERIFY(lastToast().contains("Failed to export page"));
        layout->exportPage("Missing", outside.filePath("y.qlp"));
        QCOMPARE(toasts->size(), 2);
        QVERIFY(!QFile::exists(outside.filePath("y.qlp")));
    }

    void deletePages()
    {
        writePage("A", leaf({{1}}));
        writePage("B", leaf());
        auto layout = make();
        // Sub-window 0 is empty, 1 holds A and B, and 2 holds only A. Deleting A therefore has to
        // close a tab in two places and leave sub-window 2 without tabs.
        QVERIFY(layout->fromJson(document({{}, {"A", "B"}, {"A"}})));
        QSignalSpy removed(layout.get(), &LayoutPresenter::pageRemoved);
        layout->deletePageFile("A");
        // One signal for the page, although two sub-windows showed it.
        QCOMPARE(removed.size(), 1);
        QCOMPARE(pageFiles(), QStringList{"B.qlp"});
        QCOMPARE(tabNames(*layout, 1), QStringList{"B"});
        QVERIFY(tabNames(*layout, 2).isEmpty());
        QCOMPARE(available(*layout), QStringList{"B"});
        // Only page A plotted channel 1, so with A gone the layout must stop asking for it.
        QVERIFY(!layout->normalFidelityPlottedChannelIds().contains(TorvakId(1)));
        QVERIFY(toasts->isEmpty());

        // A file the library does not hold is still deleted; one that will not go is reported.
        QVERIFY(writeFile(pagesFolder() + "/Stray.qlp", "x"));
        // Must come before the call that logs the message. A message announced this way that does
        // not arrive fails the test, so this also checks that the missing page is logged.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("failed to find page : .*Stray.qlp"));
        layout->deletePageFile("Stray");
        QVERIFY(!QFile::exists(pagesFolder() + "/Stray.qlp"));
        // A folder that is named like a page file and is not empty: removing it as a file fails,
        // which gives the deletion something it cannot delete.
        QVERIFY(QDir().mkpath(pagesFolder() + "/Stuck.qlp/inside"));
        layout->deletePageFile("Stuck");
        QVERIFY(lastToast().contains("Failed to delete page"));
    }

    // A page file named outside the program ("Brakes (1).qlp", a file manager's copy) holds
    // characters that new names leave out: the explorer's operations on it reach that file, not
    // the page whose file its name would be cleaned to.
    void operationsReachThePageNamedByItsFile()
    {
        // Cleaning "Brakes (1)" drops the brackets and gives "Brakes 1", the page written next. An
        // operation that cleaned the name before looking it up would reach that page instead.
        // "Brakes (2)" would become "Brakes 2", which has no file.
        writePage("Brakes (1)", leaf({{1}}));
        writePage("Brakes 1", leaf({{2}}));
        writePage("Brakes (2)", leaf({{3}}));
        const QByteArray other = readFile(pagesFolder() + "/Brakes 1.qlp");
        auto layout = make();
        QTemporaryDir outside;
        layout->exportPage("Brakes (1)", outside.filePath("shared.qlp"));
        QCOMPARE(readFile(outside.filePath("shared.qlp")),
                 readFile(pagesFolder() + "/Brakes (1).qlp"));
        layout->renamePage("Brakes (1)", "Front");
        QCOMPARE(pageFiles(), (QStringList{"Brakes (2).qlp", "Brakes 1.qlp", "Front.qlp"}));
        // The rename moved the file with brackets; the page with the cleaned name still has the
        // bytes read at the start.
        QCOMPARE(readFile(pagesFolder() + "/Brakes 1.qlp"), other);
        layout->deletePageFile("Brakes (2)");
        QCOMPARE(pageFiles(), (QStringList{"Brakes 1.qlp", "Front.qlp"}));
        QVERIFY(toasts->isEmpty());
    }

    // A deleted page that a view still holds never writes its file back.
    void deletedPageIsNotWrittenAgain()
    {
        writePage("A", leaf());
        auto layout = make();
        PagePresenter *page = layout->findPageByName("A");
        layout->deletePageFile("A");
        // Adding a channel makes the page save itself. For a deleted page that attempt ends in
        // this message, and the folder has to stay empty.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("Failed to save page.*"));
        page->rootPlot()->addChannel(3);
        QVERIFY(pageFiles().isEmpty());
    }

    // The library's and its pages' messages go through the layout category, so the logging rules
    // the application applies to it cover them too.
    void messagesUseTheLayoutCategory()
    {
        writePage("A", leaf());
        auto layout = make();
        PagePresenter *page = layout->findPageByName("A");
        // Written after the presenter was made, so the library does not know the file and logs a
        // message when asked to delete it.
        QVERIFY(writeFile(pagesFolder() + "/Stray.qlp", "x"));
        loggedCategories.clear();
        // The handler is swapped for these three calls only. No check stands between the two
        // installs, since a failing one returns from the test at once and would leave the recorder
        // in place for the tests that follow.
        const QtMessageHandler previous = qInstallMessageHandler(recordCategory);
        layout->deletePageFile("Stray");
        layout->deletePageFile("A");
        page->rootPlot()->addChannel(3);
        qInstallMessageHandler(previous);
        // Two messages: one for the stray file that is not in the library, one for the save that
        // the deleted page A refuses. Deleting A itself logs nothing.
        QCOMPARE(loggedCategories, QStringList({"presenter.layout", "presenter.layout"}));
    }

    // The expected column is the page's name afterwards. Where the rename is refused it is still
    // "A", and the toast column holds part of the reason.
    void renamePages_data()
    {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("toast");
        QTest::newRow("a free name") << "Front Brakes"
                                     << "Front Brakes" << QString();
        QTest::newRow("cleaned") << "Front/Brakes*"
                                 << "FrontBrakes" << QString();
        QTest::newRow("another page's name") << "B"
                                             << "A"
                                             << "already exists";
        // Stray.qlp holds plain text and is no page, yet a rename onto it would destroy it. A name
        // is therefore taken as soon as its file exists, whether or not it reads as a page.
        QTest::newRow("a stray file's name") << "Stray"
                                             << "A"
                                             << "already exists";
        QTest::newRow("nothing left once cleaned") << "./*"
                                                   << "A"
                                                   << "cannot be a page name";
        // The page's own file exists, but that must not count as a name taken by another page: no
        // toast, no change.
        QTest::newRow("its own name") << "A"
                                      << "A" << QString();
    }

    void renamePages()
    {
        QFETCH(QString, newName);
        QFETCH(QString, expected);
        QFETCH(QString, toast);
        writePage("A", leaf({{1}}));
        writePage("B", leaf({{2}}));
        QVERIFY(writeFile(pagesFolder() + "/Stray.qlp", "stray"));
        auto layout = make();
        QVERIFY(layout->fromJson(document({{}, {"A"}})));
        // Kept across the rename. The checks below need the same object under the new name, so
        // open tabs go on showing it without being opened again.
        PagePresenter *a = layout->findPageByName("A");
        const QByteArray bBefore = readFile(pagesFolder() + "/B.qlp");
        layout->renamePage("A", newName);
        QCOMPARE(a->name(), expected);
        QCOMPARE(tabNames(*layout, 1), QStringList{expected});
        QCOMPARE(a->filePath(), pagesFolder() + "/" + expected + ".qlp");
        QVERIFY(QFile::exists(a->filePath()));
        QCOMPARE(layout->findPageByName(expected), a);
        // B plots one channel before and after, and its file is compared byte for byte, so a
        // rename onto "B" that got through would be seen in memory or on disk.
        QCOMPARE(layout->findPageByName("B")->rootPlot()->channelSettingsCount(), 1);
        QCOMPARE(readFile(pagesFolder() + "/B.qlp"), bBefore);
        QCOMPARE(readFile(pagesFolder() + "/Stray.qlp"), QByteArray("stray"));
        QVERIFY(available(*layout).contains(expected));
        if (toast.isEmpty()) {
            QVERIFY(toasts->isEmpty());
        } else {
            QVERIFY2(lastToast().contains(toast), qPrintable(lastToast()));
            // A refused name is a warning; fullDisk() expects errors for writes that fail.
            QCOMPARE(toasts->last().at(1).toInt(), int(ToastManager::Warning));
        }
        // The page is where its new name says after a restart.
        layout.reset();
        auto again = make();
        QVERIFY(again->findPageByName(expected));
        QCOMPARE(again->findPageByName(expected)->rootPlot()->channelSettingsCount(), 1);
    }

    // Writes that fail leave every page file as it was, and say so.
    void fullDisk()
    {
        writePage("A", leaf({{1}}));
        auto layout = make();
        const QByteArray before = readFile(pagesFolder() + "/A.qlp");
        QTemporaryDir outside;
        const QString source = outside.filePath("Big.qlp");
        QVERIFY(writeFile(source, pageBytes(leaf({{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}}))));
        {
            // In force only while `disk` lives, so the braces end it before the checks. active()
            // is verified first because without a working limit the four operations would succeed
            // and the test would prove nothing.
            FullDisk disk(64);
            QVERIFY(disk.active());
            layout->createPage();
            layout->importPage(source);
            layout->clonePage("A");
            layout->findPageByName("A")->rootPlot()->addChannel(9);
        }
        QCOMPARE(pageFiles(), QStringList{"A.qlp"});
        QCOMPARE(readFile(pagesFolder() + "/A.qlp"), before);
        // Lists files of any suffix, hidden ones too, so a temporary file left behind by a failed
        // write is found even if its name does not end in ".qlp".
        QCOMPARE(QDir(pagesFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"A.qlp"});
        QCOMPARE(available(*layout), QStringList{"A"});
        // At least one toast for each of the four: create, import, clone, and the save that adding
        // channel 9 sets off.
        QVERIFY(toasts->size() >= 4);
        for (const QList<QVariant> &toast : std::as_const(*toasts))
            QCOMPARE(toast.at(1).toInt(), int(ToastManager::Error));
    }

    void builtinPages()
    {
        QVERIFY(env->installBuiltinPage("Driver", leaf({{1}})));
        QVERIFY(env->installBuiltinPage("Engine", leaf({{2}})));
        // Lies among the built-in pages but is not a page file, so the copy at the first start has
        // to pass over it.
        QVERIFY(writeFile(env->program() + "/pages/readme.txt", "not a page"));
        {
            auto layout = make();
            QCOMPARE(pageFiles(), (QStringList{"Driver.qlp", "Engine.qlp"}));
            QVERIFY(!QFile::exists(pagesFolder() + "/readme.txt"));
            QCOMPARE(available(*layout), (QStringList{"Driver", "Engine"}));
            layout->deletePageFile("Driver");
            layout->deletePageFile("Engine");
        }
        // Only the first start copies them, even into an empty folder.
        auto layout = make();
        // The first presenter copied both pages and then deleted them. If the copying depended on
        // the folder being empty, they would be back here.
        QVERIFY(pageFiles().isEmpty());
        QVERIFY(available(*layout).isEmpty());
    }

    void pageFolder_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("none chosen: the application data's") << false;
        QTest::newRow("a folder the user chose") << true;
    }

    void pageFolder()
    {
        QFETCH(bool, chosen);
        QTemporaryDir elsewhere;
        // With a chosen folder this is only a path: "my pages" does not exist yet, so the isDir()
        // check below shows that the presenter creates it.
        const QString folder = chosen ? elsewhere.filePath("my pages") : pagesFolder();
        // Has to be set before make(), because the presenter takes its folder from the settings
        // when it starts.
        if (chosen)
            settings->set_rootPageLayoutPath(folder);
        QVERIFY(env->installBuiltinPage("Driver", leaf()));
        auto layout = make();
        QCOMPARE(layout->pageFilesFolder(), folder);
        // Holds in both rows: when no folder was chosen, the settings name the application data's
        // folder once a layout has been made.
        QCOMPARE(settings->rootPageLayoutPath(), folder);
        QVERIFY(QFileInfo(folder).isDir());
        // The built-in pages go to the application data's folder in any case.
        QVERIFY(QFile::exists(pagesFolder() + "/Driver.qlp"));
        layout->createPage();
        QVERIFY(QFile::exists(folder + "/New Page.qlp"));
    }

    // A folder chosen as a file URL stays absolute: "/home/u/pages" is not "home/u/pages".
    void changeRootFolder()
    {
        auto layout = make();
        QTemporaryDir chosen;
        QSignalSpy folder(settings.get(), &SettingsPresenter::rootPageLayoutPathChanged);
        layout->changeRootFolder(QUrl::fromLocalFile(chosen.path()));
        QCOMPARE(layout->pageFilesFolder(), chosen.path());
        QCOMPARE(settings->rootPageLayoutPath(), chosen.path());
        QVERIFY(QFileInfo(layout->pageFilesFolder()).isAbsolute());
        QCOMPARE(folder.size(), 1);
        // An empty URL takes the choice back and returns to the application data's folder.
        layout->changeRootFolder(QUrl());
        QCOMPARE(layout->pageFilesFolder(), pagesFolder());
    }

    // Every window of the process shares the pages of the folder: what one window makes,
    // renames or deletes, the others have at once, and a page open in two windows is one page.
    void windowsShareThePages()
    {
        writePage("A", leaf());
        auto first = make();
        auto second = make();
        // Compares the library objects themselves, and the next line the page objects: the windows
        // hold the same ones, not equal copies.
        QVERIFY(first->pageLibrary() == second->pageLibrary());
        QCOMPARE(first->findPageByName("A"), second->findPageByName("A"));

        first->createPage();
        QCOMPARE(available(*second), (QStringList{"A", "New Page"}));
        second->addPageByShortNameToCurrentPageView("New Page");
        QCOMPARE(tabNames(*second, 1), QStringList{"New Page"});

        first->renamePage("New Page", "Engine");
        QCOMPARE(tabNames(*second, 1), QStringList{"Engine"});
        QCOMPARE(available(*second), (QStringList{"A", "Engine"}));

        // The second window now shows both pages, so the deletion in the first has a tab to close
        // in a window that did not ask for it.
        QVERIFY(second->fromJson(document({{}, {"A", "Engine"}})));
        first->deletePageFile("Engine");
        QCOMPARE(tabNames(*second, 1), QStringList{"A"});
        QCOMPARE(available(*second), QStringList{"A"});
    }

    // End to end: two windows on one page folder; a line plot added to a page in one shows in
    // the other; after a restart both come back with their pages and tabs.
    void twoWindowsEndToEnd()
    {
        writePage("Engine", leaf({{0x01000064}}, {}, PlotPresenter::TrackMap));
        writePage("Brakes", leaf());
        {
            auto first = make();
            auto second = make();
            first->addPageByShortNameToCurrentPageView("Engine");
            // The second window uses sub-window 2 and the first sub-window 1, so the layout found
            // after the restart tells which window's state was saved last.
            second->set_selectedSubWindowIndex(2);
            second->addPageByShortNameToCurrentPageView("Brakes");
            second->addPageByShortNameToCurrentPageView("Engine");
            QCOMPARE(second->pagesPresenters().at(2)->currentPage()->name(), "Engine");

            // In the first window: split the pane and make the new one a line plot of a channel.
            PlotPresenter *root = first->pagesPresenters().at(1)->currentPage()->rootPlot();
            // The split turns the root into a parent: the old pane moves to the first child and
            // the new one becomes the second, which is the one changed here.
            root->addDown();
            PlotPresenter *added = root->secondChild();
            added->set_plotType(PlotPresenter::LinePlot);
            added->addChannel(0x0101006A);

            // Reached through the second window without reading a file again: both windows show
            // one page object, so the new pane and its channel are there at once.
            PlotPresenter *seen = second->pagesPresenters().at(2)->currentPage()->rootPlot();
            QVERIFY(seen->hasChildren());
            QCOMPARE(seen->secondChild()->plotType(), PlotPresenter::LinePlot);
            QVERIFY(second->normalFidelityPlottedChannelIds().contains(TorvakId(0x0101006A)));
            QVERIFY(first->normalFidelityPlottedChannelIds().contains(TorvakId(0x0101006A)));
            // Both windows write the one start-up file; the second one's last change decides it.
            first.reset();
        }
        auto first = make();
        auto second = make();
        for (const LayoutPresenter *window : {first.get(), second.get()}) {
            const PagePresenter *engine = window->findPageByName("Engine");
            QVERIFY(engine);
            QVERIFY(engine->rootPlot()->hasChildren());
            QCOMPARE(engine->rootPlot()->secondChild()->plotType(), PlotPresenter::LinePlot);
            QVERIFY(window->normalFidelityPlottedChannelIds().contains(TorvakId(0x0101006A)));
        }
        // The first window had only "Engine" in sub-window 1 before. It now has "Brakes" and
        // "Engine" in sub-window 2, because both windows start from the one file, which holds the
        // second window's layout.
        QCOMPARE(tabNames(*first, 2), (QStringList{"Brakes", "Engine"}));
        QCOMPARE(first->pagesPresenters().at(2)->currentPage()->name(), "Engine");
        QCOMPARE(tabNames(*second, 2), (QStringList{"Brakes", "Engine"}));
        QCOMPARE(first->findPageByName("Engine"), second->findPageByName("Engine"));
    }

    // The default layout and the built-in pages that come with the program go together: every
    // page the seed names is one of them, and every one of them reads.
    void shippedDefaults()
    {
        // Points the program's installed files at the seed folder the build names. This must come
        // before make(), since the presenter copies the built-in pages from there when it starts.
        LayoutPresenter::setInstalledFilesFolder(QStringLiteral(QUINTREL_LAYOUT_SEED_DIR));
        auto layout = make();
        const QStringList pages = available(*layout);
        QVERIFY(pages.size() >= 4);
        for (const QString &name : pages)
            QVERIFY2(layout->findPageByName(name)->rootPlot(), qPrintable(name));
        const QJsonObject seed =
            QJsonDocument::fromJson(
                readFile(QStringLiteral(QUINTREL_LAYOUT_SEED_DIR) + "/default_layout.json"))
                .object();
        QVERIFY(LayoutPresenter::isAcceptedDocument(seed));
        // Counts the names that were checked. Without it, a seed with no sub-windows or no pages
        // would skip both loops and pass.
        int named = 0;
        for (const QJsonValue &subwindow : seed.value("subwindows").toArray()) {
            for (const QJsonValue &name : subwindow.toObject().value("pages").toArray()) {
                QVERIFY2(pages.contains(name.toString()), qPrintable(name.toString()));
                ++named;
            }
        }
        QVERIFY(named > 0);
        QVERIFY(!tabNames(*layout, 1).isEmpty());
        QVERIFY(!layout->fullFidelityPlottedChannelIds().isEmpty());
    }

    // A colour a built-in page gives a channel is the one its plot draws: it is marked as the
    // pane's own, which the channel database's colour gives way to.
    void shippedPagesKeepTheirColours()
    {
        LayoutPresenter::setInstalledFilesFolder(QStringLiteral(QUINTREL_LAYOUT_SEED_DIR));
        auto layout = make();
        const QStringList pages = available(*layout);
        QVERIFY(!pages.isEmpty());
        int coloured = 0;
        for (const QString &name : pages) {
            // Walks the pane tree from the root down with a queue. Children are added without a
            // test, so null entries are expected and skipped when taken out; a page without a root
            // plot is skipped the same way.
            QList<PlotPresenter *> pending{layout->findPageByName(name)->rootPlot()};
            while (!pending.isEmpty()) {
                PlotPresenter *pane = pending.takeFirst();
                if (!pane)
                    continue;
                pending << pane->firstChild() << pane->secondChild();
                for (const PlotChannelSettings &channel : pane->channelSettings()) {
                    // No colour given by the page: there is nothing to keep, so the channel is
                    // left out of the check and of the count.
                    if (channel.plotColor.isEmpty())
                        continue;
                    ++coloured;
                    QVERIFY2(channel.colorOverride && QColor(channel.plotColor).isValid(),
                             qPrintable(name + ": " + channel.plotColor));
                }
            }
        }
        // Guards against a loop that found no coloured channel and so checked nothing.
        QVERIFY(coloured > 0);
    }

    // A first start opens on the page an engineer works from: the circuit speed the settings
    // name, engine speed and throttle in a line plot over the lap, the 3D track map and Lap
    // Timing; the lap matrix, too wide to share that page at 1600 x 900, is the next tab.
    void shippedFirstPage()
    {
        LayoutPresenter::setInstalledFilesFolder(QStringLiteral(QUINTREL_LAYOUT_SEED_DIR));
        auto layout = make();
        PagesPresenter *pages = layout->selectedPagesPresenter();
        QVERIFY(pages);
        const QStringList tabs = pages->tabNames();
        // The second tab is read near the end by tabs.at(1), so the test has to stop here if there
        // are fewer than two.
        QVERIFY2(tabs.size() >= 2, qPrintable(tabs.join(", ")));
        QCOMPARE(tabs.at(0), QStringLiteral("Lap Analysis"));
        QCOMPARE(pages->selectedPageIndex(), 0);
        QVERIFY(pages->currentPage());
        QCOMPARE(pages->currentPage()->name(), QStringLiteral("Lap Analysis"));

        // Collects the panes that show something, leaving out the splits. Taking from the front
        // and adding at the back visits the tree level by level, and null panes are skipped.
        const auto leaves = [](PlotPresenter *root) {
            QList<PlotPresenter *> found;
            QList<PlotPresenter *> pending{root};
            while (!pending.isEmpty()) {
                PlotPresenter *pane = pending.takeFirst();
                if (!pane)
                    continue;
                if (pane->hasChildren())
                    pending << pane->firstChild() << pane->secondChild();
                else
                    found.append(pane);
            }
            return found;
        };
        const auto ofType = [](const QList<PlotPresenter *> &panes, int type) {
            QList<PlotPresenter *> found;
            for (PlotPresenter *pane : panes) {
                if (pane->plotType() == type)
                    found.append(pane);
            }
            return found;
        };

        const QList<PlotPresenter *> first = leaves(pages->currentPage()->rootPlot());
        const QList<PlotPresenter *> lines = ofType(first, PlotPresenter::LinePlot);
        QCOMPARE(lines.size(), 1);
        // Keeps the channels in the order of the pane's settings, since the check on the first one
        // depends on it.
        QList<quint32> plotted;
        for (const PlotChannelSettings &channel : lines.first()->channelSettings())
            plotted.append(channel.channelID.raw());
        QVERIFY(!plotted.isEmpty());
        // The speed first: it is drawn over the other lines and is the plot's reference.
        QCOMPARE(plotted.first(), settings->circuitSpeedChannelId());
        QVERIFY(plotted.contains(0x01000064u)); // engine speed
        QVERIFY(plotted.contains(0x0101006Au)); // throttle
        QCOMPARE(ofType(first, PlotPresenter::TrackMap).size(), 1);
        QCOMPARE(ofType(first, PlotPresenter::SplitTimeView).size(), 1);
        QCOMPARE(pages->currentPage()->previewChannelId(), settings->circuitSpeedChannelId());

        // Each line in a colour of its own, legible on the plots' background (#121212) as the
        // application's style asks of lines (a contrast of 5.5:1), and of a hue at least 40
        // degrees from every other line's.
        const auto luminance = [](const QColor &colour) {
            const auto linear = [](double c) {
                return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
                   0.0722 * linear(colour.blueF());
        };
        // For #121212 each component is 18/255, about 0.071, which gives a luminance of about
        // 0.006. A contrast of 5.5 then asks a line for at least 5.5 * 0.056 - 0.05, about 0.26.
        const double background = luminance(QColor(0x12, 0x12, 0x12));
        const PlotChannelSettingsList lineChannels = lines.first()->channelSettings();
        for (qsizetype i = 0; i < lineChannels.size(); ++i) {
            const QColor colour(lineChannels.at(i).plotColor);
            QVERIFY2(lineChannels.at(i).colorOverride && colour.isValid(),
                     qPrintable(lineChannels.at(i).plotColor));
            QVERIFY2((luminance(colour) + 0.05) / (background + 0.05) >= 5.5,
                     qPrintable(colour.name()));
            // Compares each colour with the ones before it only, which covers every pair once.
            for (qsizetype j = 0; j < i; ++j) {
                const int apart =
                    std::abs(colour.hslHue() - QColor(lineChannels.at(j).plotColor).hslHue());
                // Hue is a circle, so the shorter way round counts. Hues 350 and 20 are 330 apart
                // by subtraction but 360 - 330 = 30 on the circle, which is too close.
                QVERIFY2(std::min(apart, 360 - apart) >= 40,
                         qPrintable(colour.name() + " " + lineChannels.at(j).plotColor));
            }
        }

        // The second tab's page is looked up by name and not selected, so the first page stays the
        // current one.
        const QList<PlotPresenter *> second =
            leaves(layout->findPageByName(tabs.at(1))->rootPlot());
        QCOMPARE(ofType(second, PlotPresenter::LapMatrix).size(), 1);
        // The lap matrix reads every sample of its channels.
        QVERIFY(layout->fullFidelityPlottedChannelIds().contains(
            TorvakId(settings->circuitSpeedChannelId())));
    }
};

// Runs initTestCase() once, then init(), the test and cleanup() for each test, and once for each
// row where a test has a slot of the same name ending in "_data".
QTEST_MAIN(TestPageLibrary)
#include "tst_pagelibrary.moc"
