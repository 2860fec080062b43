#include "workspacefixture.h"

#include "gauges/floatinggaugespresenter.h"
#include "layouts/pagespresenter.h"
#include "pages/pagepresenter.h"
#include "workspaces/layoutworkspacepresenter.h"

#include <QAbstractItemModelTester>
#include <QFileInfo>

using namespace LayoutFixture;
using namespace WorkspaceFixture;

namespace {

// One window: its layout presenter and its workspace presenter.
struct Window
{
    std::unique_ptr<LayoutPresenter> layout;
    std::unique_ptr<LayoutWorkspacePresenter> workspace;
};

using Action = std::function<void(LayoutWorkspacePresenter &)>;

} // namespace

Q_DECLARE_METATYPE(Action)

class TestLayoutWorkspacePresenter : public QObject
{
    Q_OBJECT

    std::unique_ptr<Environment> env;
    std::unique_ptr<SettingsPresenter> settings;
    std::unique_ptr<WorkspaceManager> manager;
    std::unique_ptr<QSignalSpy> toasts;
    std::unique_ptr<QSignalSpy> saves;

    Window open(bool primary = false)
    {
        Window window;
        window.layout = std::make_unique<LayoutPresenter>(settings.get());
        window.layout->set_isPrimaryWindow(primary);
        window.workspace =
            std::make_unique<LayoutWorkspacePresenter>(manager.get(), window.layout.get());
        return window;
    }

    void startManager()
    {
        manager = std::make_unique<WorkspaceManager>(settings.get());
        QVERIFY(manager->initialize());
        saves = std::make_unique<QSignalSpy>(manager.get(), &WorkspaceManager::workspaceSaved);
    }

    // Workspaces "race" (pages A and B in subwindow 1, C in subwindow 2), "quali" (C alone) and
    // an empty "default"; "race" is current.
    void twoWorkspaces()
    {
        writePage("A", leaf({{1}}));
        writePage("B", leaf({{2}}));
        writePage("C", leaf({{3}}));
        QJsonObject race = document({{}, {"A", "B"}, {"C"}}, 2);
        race.insert("horisontalSplitRatio", 0.3);
        QVERIFY(writeWorkspace("race", race));
        QVERIFY(writeWorkspace("quali", document({{}, {"C"}}, 1)));
        QVERIFY(writeWorkspace("default", WorkspaceManager::defaultLayout()));
        settings->set_currentWorkspaceName("race");
        startManager();
    }

    QList<QVariantList> toastsShown() const
    {
        QList<QVariantList> shown;
        for (const QVariantList &toast : std::as_const(*toasts))
            shown.append(toast);
        return shown;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        env = std::make_unique<Environment>();
        settings = std::make_unique<SettingsPresenter>();
        toasts =
            std::make_unique<QSignalSpy>(ToastManager::instance(), &ToastManager::toastRequested);
    }

    void cleanup()
    {
        saves.reset();
        manager.reset();
        settings.reset();
        toasts.reset();
        env.reset();
    }

    // Every window opens the manager's current workspace; the list model follows the store.
    void opening()
    {
        twoWorkspaces();
        Window primary = open(true);
        QAbstractItemModelTester tester(primary.workspace->workspacesList());
        QCOMPARE(primary.workspace->currentWorkspaceName(), QStringLiteral("race"));
        QCOMPARE(primary.layout->currentWorkspaceName(), QStringLiteral("race"));
        QCOMPARE(primary.workspace->workspaceNames(), (QStringList{"default", "quali", "race"}));
        QCOMPARE(primary.workspace->workspacesList()->stringList(),
                 primary.workspace->workspaceNames());
        QCOMPARE(tabNames(*primary.layout, 1), (QStringList{"A", "B"}));
        QCOMPARE(primary.layout->horisontalSplitRatio(), 0.3);
        Window second = open();
        QCOMPARE(second.workspace->currentWorkspaceName(), QStringLiteral("race"));
        // Opening writes nothing.
        QCOMPARE(saves->size(), 0);
    }

    // A current workspace that cannot be read is kept aside and the window opens another, so
    // that its changes are saved somewhere.
    void openingAnUnreadableWorkspace()
    {
        twoWorkspaces();
        QVERIFY(writeWorkspaceFile("race", "{ truncated"));
        Window primary = open(true);
        QCOMPARE(primary.workspace->currentWorkspaceName(), QStringLiteral("default"));
        QCOMPARE(settings->currentWorkspaceName(), QStringLiteral("default"));
        QCOMPARE(readFile(workspaceFile("race") + ".unreadable"), QByteArray("{ truncated"));
        QCOMPARE(primary.workspace->workspaceNames(), (QStringList{"default", "quali"}));
        QCOMPARE(toasts->size(), 2);
        QCOMPARE(toasts->at(1).at(0).toString(),
                 QStringLiteral("Failed to load workspace “race”."));
        QCOMPARE(toasts->at(1).at(1).toInt(), int(ToastManager::Error));
    }

    // No workspace reads: each is kept aside as the window tries it, and the window works on a
    // new one, where its changes are saved.
    void openingWhenNoWorkspaceReads()
    {
        QVERIFY(writeWorkspaceFile("race", "{ truncated"));
        QVERIFY(writeWorkspaceFile("quali", "[]"));
        settings->set_currentWorkspaceName("race");
        startManager();
        Window primary = open(true);
        QCOMPARE(primary.workspace->currentWorkspaceName(), QStringLiteral("default"));
        QCOMPARE(primary.workspace->workspaceNames(), QStringList{"default"});
        QCOMPARE(readFile(workspaceFile("quali") + ".unreadable"), QByteArray("[]"));
        primary.layout->set_showLaps(true);
        QVERIFY(primary.workspace->flushPendingSave());
        QCOMPARE(readDocument(workspaceFile("default")).value("showLaps"), true);
    }

    void switching()
    {
        twoWorkspaces();
        Window primary = open(true);
        Window second = open();
        QSignalSpy loaded(primary.workspace.get(), &LayoutWorkspacePresenter::workspaceLoaded);
        QSignalSpy changed(primary.workspace.get(), &LayoutWorkspacePresenter::workspaceChanged);

        // The current one: neither saved nor reloaded.
        primary.workspace->selectWorkspace("race");
        QCOMPARE(saves->size(), 0);
        QCOMPARE(loaded.size(), 0);

        // Away from race: race is written with the window's layout first, and the second window
        // on race reloads it, keeping its own selected subwindow.
        primary.layout->pagesPresenters().at(2)->closeAllPages();
        primary.workspace->flushPendingSave();
        saves->clear();
        second.layout->set_selectedSubWindowIndex(2);
        primary.layout->set_doubleDeckerPlotsSplitRatio(0.8);
        primary.workspace->selectWorkspace("quali");
        QCOMPARE(saves->size(), 1);
        QCOMPARE(saves->first().at(0).toString(), QStringLiteral("race"));
        QCOMPARE(readDocument(workspaceFile("race")).value("doubleDeckerPlotsSplitRatio"), 0.8);
        QCOMPARE(second.layout->doubleDeckerPlotsSplitRatio(), 0.8);
        QCOMPARE(second.layout->selectedSubWindowIndex(), 2);
        QCOMPARE(tabNames(*primary.layout, 1), QStringList{"C"});
        QCOMPARE(primary.workspace->currentWorkspaceName(), QStringLiteral("quali"));
        QCOMPARE(primary.layout->currentWorkspaceName(), QStringLiteral("quali"));
        QCOMPARE(settings->currentWorkspaceName(), QStringLiteral("quali"));
        QCOMPARE(manager->currentWorkspaceName(), QStringLiteral("quali"));
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(changed.size(), 1);

        // A secondary window switches on its own, without the stored setting.
        second.workspace->selectWorkspace("default");
        QCOMPARE(second.workspace->currentWorkspaceName(), QStringLiteral("default"));
        QCOMPARE(settings->currentWorkspaceName(), QStringLiteral("quali"));
    }

    // A workspace that cannot be loaded leaves the window's layout and its workspace as they
    // were, and the next change is saved where it was.
    void failedSwitchKeepsTheWindow()
    {
        twoWorkspaces();
        Window primary = open(true);
        QJsonObject refused = document({{}, {}});
        refused.insert("object", "Layout");
        QVERIFY(writeWorkspace("quali", refused));
        primary.workspace->selectWorkspace("quali");
        QCOMPARE(primary.workspace->currentWorkspaceName(), QStringLiteral("race"));
        QCOMPARE(tabNames(*primary.layout, 1), (QStringList{"A", "B"}));
        QVERIFY(toastsShown().contains(QVariantList{
            QStringLiteral("Failed to load workspace “quali”."), int(ToastManager::Error), 6000}));
        primary.layout->set_layoutMode(4);
        QVERIFY(primary.workspace->flushPendingSave());
        const QJsonObject race = readDocument(workspaceFile("race"));
        QCOMPARE(race.value("layoutMode"), 4);
        QCOMPARE(race.value("subwindows").toArray().at(1).toObject().value("pages"),
                 QJsonArray({"A", "B"}));
    }

    void refusals_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("type");
        QTest::newRow("create under a listed name")
            << Action([](LayoutWorkspacePresenter &w) { w.createWorkspace("quali"); })
            << "A workspace named “quali” already exists." << int(ToastManager::Warning);
        QTest::newRow("create under a name with a colon")
            << Action([](LayoutWorkspacePresenter &w) { w.createWorkspace("x:y"); })
            << "Failed to create workspace “x:y”." << int(ToastManager::Error);
        QTest::newRow("delete the primary window's current one")
            << Action([](LayoutWorkspacePresenter &w) { w.deleteWorkspace("race"); })
            << "Failed to delete workspace “race”." << int(ToastManager::Error);
        QTest::newRow("delete one that is not there")
            << Action([](LayoutWorkspacePresenter &w) { w.deleteWorkspace("gone"); })
            << "Failed to delete workspace “gone”." << int(ToastManager::Error);
        QTest::newRow("rename onto an existing one")
            << Action([](LayoutWorkspacePresenter &w) { w.renameWorkspace("quali", "race"); })
            << "Failed to rename workspace “quali”." << int(ToastManager::Error);
        QTest::newRow("load one that cannot be read") << Action([](LayoutWorkspacePresenter &w) {
            writeWorkspaceFile("default", "[]");
            w.selectWorkspace("default");
        }) << "Failed to load workspace “default”." << int(ToastManager::Error);
    }

    // Each refusal: its toast, and the window and the store as they were.
    void refusals()
    {
        QFETCH(Action, action);
        QFETCH(QString, message);
        QFETCH(int, type);
        twoWorkspaces();
        Window primary = open(true);
        const QStringList names = primary.workspace->workspaceNames();
        action(*primary.workspace);
        QCOMPARE(toasts->last(), (QVariantList{message, type, 6000}));
        QCOMPARE(primary.workspace->currentWorkspaceName(), QStringLiteral("race"));
        QCOMPARE(tabNames(*primary.layout, 1), (QStringList{"A", "B"}));
        QVERIFY(manager->listWorkspaces().contains("race"));
        QVERIFY(manager->listWorkspaces().contains("quali"));
    }

    void deletingTheOnlyWorkspace()
    {
        startManager();
        Window primary = open(true);
        primary.workspace->deleteWorkspace("default");
        QCOMPARE(toasts->last(),
                 (QVariantList{QStringLiteral("Failed to delete workspace “default”."),
                               int(ToastManager::Error), 6000}));
        QCOMPARE(manager->listWorkspaces(), QStringList{"default"});
    }

    // A new workspace: the window switches to its empty layout, and the primary window stores
    // its name; the workspace left keeps the window's last change.
    void creating()
    {
        twoWorkspaces();
        Window primary = open(true);
        Window second = open();
        primary.layout->set_horisontalSplitRatio(0.6);
        primary.workspace->createWorkspace("Q3 race");
        QCOMPARE(readDocument(workspaceFile("race")).value("horisontalSplitRatio"), 0.6);
        QCOMPARE(readDocument(workspaceFile("Q3 race")), WorkspaceManager::defaultLayout());
        QCOMPARE(primary.workspace->currentWorkspaceName(), QStringLiteral("Q3 race"));
        for (int i = 0; i < 5; ++i)
            QVERIFY(tabNames(*primary.layout, i).isEmpty());
        QCOMPARE(primary.layout->layoutMode(), 1);
        QCOMPARE(settings->currentWorkspaceName(), QStringLiteral("Q3 race"));
        // The other window lists it too.
        QVERIFY(second.workspace->workspaceNames().contains("Q3 race"));
    }

    // Renaming the window's current workspace renames it in every window that shows it; a
    // rename of another workspace leaves the current names alone. Nothing is written back under
    // the old name.
    void renamingIsFollowed()
    {
        twoWorkspaces();
        Window primary = open(true);
        Window second = open();
        Window third = open();
        third.workspace->selectWorkspace("quali");
        QSignalSpy title(second.workspace.get(),
                         &LayoutWorkspacePresenter::currentWorkspaceNameChanged);

        second.layout->set_auxPageSplitRatio(0.2); // waiting to be written
        primary.workspace->renameWorkspace("race", "race day");
        for (const Window *window : {&primary, &second}) {
            QCOMPARE(window->workspace->currentWorkspaceName(), QStringLiteral("race day"));
            QCOMPARE(window->layout->currentWorkspaceName(), QStringLiteral("race day"));
            QCOMPARE(window->workspace->workspaceNames(),
                     (QStringList{"default", "quali", "race day"}));
        }
        QCOMPARE(title.size(), 1);
        QCOMPARE(third.workspace->currentWorkspaceName(), QStringLiteral("quali"));
        QCOMPARE(third.workspace->workspaceNames(), (QStringList{"default", "quali", "race day"}));
        QCOMPARE(settings->currentWorkspaceName(), QStringLiteral("race day"));

        QVERIFY(second.workspace->flushPendingSave());
        QCOMPARE(readDocument(workspaceFile("race day")).value("auxPageSplitRatio"), 0.2);
        QVERIFY(!QFileInfo::exists(workspacesFolder() + "/race"));
        QCOMPARE(primary.layout->auxPageSplitRatio(), 0.2);

        primary.workspace->renameWorkspace("quali", "qualifying");
        QCOMPARE(primary.workspace->currentWorkspaceName(), QStringLiteral("race day"));
        QCOMPARE(third.workspace->currentWorkspaceName(), QStringLiteral("qualifying"));
    }

    // A window on a workspace another window deletes moves to the current workspace, and
    // writes nothing back under the deleted name.
    void deletingIsFollowed()
    {
        twoWorkspaces();
        Window primary = open(true);
        Window second = open();
        second.workspace->selectWorkspace("quali");
        second.layout->set_layoutMode(3); // waiting to be written
        primary.workspace->deleteWorkspace("quali");
        QVERIFY(!QFileInfo::exists(workspacesFolder() + "/quali"));
        QCOMPARE(second.workspace->currentWorkspaceName(), QStringLiteral("race"));
        QCOMPARE(tabNames(*second.layout, 1), (QStringList{"A", "B"}));
        QCOMPARE(second.workspace->workspaceNames(), (QStringList{"default", "race"}));
        QVERIFY(!second.workspace->hasPendingSave());
        second.workspace.reset();
        QTest::qWait(LayoutWorkspacePresenter::saveIntervalMs + 100);
        QVERIFY(!QFileInfo::exists(workspacesFolder() + "/quali"));
    }

    // Two and three windows on one workspace: a change in one reaches the others, each keeping
    // its selected subwindow; a window on another workspace is not touched. A run of changes
    // is written once, and each other window reloads once per write.
    void windowsOnOneWorkspace_data()
    {
        QTest::addColumn<int>("windows");
        QTest::newRow("two") << 2;
        QTest::newRow("three") << 3;
    }

    void windowsOnOneWorkspace()
    {
        QFETCH(int, windows);
        twoWorkspaces();
        std::vector<Window> on;
        for (int i = 0; i < windows; ++i) {
            on.push_back(open(i == 0));
            on.back().layout->set_selectedSubWindowIndex(1 + i % 2);
        }
        Window elsewhere = open();
        elsewhere.workspace->selectWorkspace("quali");
        saves->clear();
        std::vector<std::unique_ptr<QSignalSpy>> applied;
        for (const Window &window : on)
            applied.push_back(std::make_unique<QSignalSpy>(
                window.layout.get(), &LayoutPresenter::horisontalSplitRatioChanged));
        QSignalSpy elsewhereApplied(elsewhere.layout.get(),
                                    &LayoutPresenter::horisontalSplitRatioChanged);

        // A drag: a hundred moves in the first window.
        for (int move = 1; move <= 100; ++move)
            on.front().layout->set_horisontalSplitRatio(0.3 + move * 0.005);
        QCOMPARE(saves->size(), 0);
        QVERIFY(on.front().workspace->hasPendingSave());
        QTRY_COMPARE(saves->size(), 1);
        QTest::qWait(LayoutWorkspacePresenter::saveIntervalMs + 100);
        QCOMPARE(saves->size(), 1);
        QCOMPARE(readDocument(workspaceFile("race")).value("horisontalSplitRatio"), 0.8);
        for (int i = 1; i < windows; ++i) {
            QCOMPARE(on[i].layout->horisontalSplitRatio(), 0.8);
            QCOMPARE(applied[i]->size(), 1);
            QCOMPARE(on[i].layout->selectedSubWindowIndex(), 1 + i % 2);
            QVERIFY(!on[i].workspace->hasPendingSave());
        }
        QCOMPARE(elsewhereApplied.size(), 0);
        QCOMPARE(elsewhere.layout->horisontalSplitRatio(), 0.5);

        // A page opened in the last window shows in the others.
        on.back().layout->pagesPresenters().at(3)->addPage(findPageByNameIn(*on.back().layout, "A"),
                                                           3);
        QVERIFY(on.back().workspace->flushPendingSave());
        for (const Window &window : on)
            QCOMPARE(tabNames(*window.layout, 3), QStringList{"A"});
        QCOMPARE(tabNames(*elsewhere.layout, 3), QStringList());
    }

    // Of two windows changing one workspace before either is written, the later change wins:
    // the earlier write does not take it away.
    void theLaterChangeWins()
    {
        twoWorkspaces();
        Window first = open(true);
        Window second = open();
        first.layout->set_auxPageSplitRatio(0.1);
        second.layout->set_layoutMode(4);
        QVERIFY(first.workspace->flushPendingSave());
        QCOMPARE(second.layout->layoutMode(), 4);
        QVERIFY(second.workspace->hasPendingSave());
        QVERIFY(second.workspace->flushPendingSave());
        QCOMPARE(first.layout->layoutMode(), 4);
        QCOMPARE(readDocument(workspaceFile("race")).value("layoutMode"), 4);
    }

    // The window's floating gauges are part of its workspace: set up in one window, they show
    // in another on the same workspace, and come back with the workspace after a switch.
    void gaugesGoWithTheWorkspace()
    {
        twoWorkspaces();
        Window first = open(true);
        Window second = open();
        FloatingGaugesPresenter *gauges = first.layout->floatingGaugesPresenter();
        const int id = gauges->addGauge();
        gauges->setGaugeProperties(id, {{"channelId", 101}, {"gaugeType", "radial"}});
        QVERIFY(first.workspace->flushPendingSave());
        const QVariantList mirrored = second.layout->floatingGaugesPresenter()->gauges();
        QCOMPARE(mirrored.size(), 1);
        QCOMPARE(mirrored.first().toMap().value("channelId").toInt(), 101);
        QCOMPARE(mirrored.first().toMap().value("gaugeType").toString(), QStringLiteral("radial"));

        second.layout->floatingGaugesPresenter()->setGaugeProperty(id, "x", 321.0);
        QVERIFY(second.workspace->flushPendingSave());
        QCOMPARE(gauges->gauges().first().toMap().value("x").toDouble(), 321.0);

        first.workspace->selectWorkspace("quali");
        QVERIFY(gauges->gauges().isEmpty());
        first.workspace->selectWorkspace("race");
        QCOMPARE(gauges->gauges().size(), 1);
        QCOMPARE(gauges->gauges().first().toMap().value("x").toDouble(), 321.0);
        QCOMPARE(gauges->gauges().first().toMap().value("channelId").toInt(), 101);
    }

    // The last change is written when the window goes (at exit, or closed).
    void lastChangeAtExit()
    {
        twoWorkspaces();
        Window window = open(true);
        window.layout->set_showLaps(true);
        QCOMPARE(saves->size(), 0);
        window.workspace.reset();
        QCOMPARE(saves->size(), 1);
        QCOMPARE(readDocument(workspaceFile("race")).value("showLaps"), true);
    }

    // A renamed page: every workspace names it anew, the one the window shows and those no
    // window shows (in either document version), so no workspace skips a name no page bears
    // after a restart. A file that cannot be read is left as it was.
    void renamedPageStaysInItsSubwindow()
    {
        twoWorkspaces();
        const QJsonObject older{{"object", "LayoutPresenter"},
                                {"version", 3},
                                {"subwindows", QJsonArray{QJsonArray{}, QJsonArray{"B", "C"}}},
                                {"layoutMode", 1}};
        QVERIFY(writeWorkspace("older", older));
        const QByteArray broken = "{ not json";
        QVERIFY(writeWorkspaceFile("broken", broken));
        {
            Window window = open(true);
            window.layout->renamePage("A", "Front brakes");
            window.layout->renamePage("C", "Rear wing");
            QCOMPARE(tabNames(*window.layout, 1), (QStringList{"Front brakes", "B"}));
            QCOMPARE(tabNames(*window.layout, 2), (QStringList{"Rear wing"}));
        }
        QCOMPARE(readDocument(workspaceFile("older")).value("subwindows").toArray().at(1),
                 (QJsonArray{"B", "Rear wing"}));
        QFile file(workspaceFile("broken"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), broken);
        manager.reset();
        startManager();
        Window window = open(true);
        QCOMPARE(tabNames(*window.layout, 1), (QStringList{"Front brakes", "B"}));
        QCOMPARE(tabNames(*window.layout, 2), (QStringList{"Rear wing"}));
        window.workspace->selectWorkspace("quali");
        QCOMPARE(tabNames(*window.layout, 1), (QStringList{"Rear wing"}));
        window.workspace->selectWorkspace("older");
        QCOMPARE(tabNames(*window.layout, 1), (QStringList{"B", "Rear wing"}));
    }

    // Tyres.qlp and Tyres.v2.qlp are both named Tyres (a page's name ends at the first dot of its
    // file's name): a workspace keeps each in its own place, and renaming one leaves the other.
    void pagesOfOneNameKeepTheirPlaces()
    {
        twoWorkspaces();
        writePage("Tyres", leaf({{4}}));
        writePage("Tyres.v2", leaf({{5}}));
        const auto tabFiles = [](const LayoutPresenter &layout, int subwindow) {
            QStringList names;
            for (const PagePresenter *page :
                 layout.pagesPresenters().at(subwindow)->pagePresenters())
                names.append(QFileInfo(page->filePath()).completeBaseName());
            return names;
        };
        {
            Window window = open(true);
            window.layout->set_selectedSubWindowIndex(1);
            window.layout->addPageToCurrentPageView(pagesFolder() + "/Tyres.v2.qlp");
            window.layout->set_selectedSubWindowIndex(2);
            window.layout->addPageToCurrentPageView(pagesFolder() + "/Tyres.qlp");
            window.workspace->selectWorkspace("quali");
            window.layout->renamePage("Tyres.v2", "Grip");
        }
        Window window = open(true);
        window.workspace->selectWorkspace("race");
        QCOMPARE(tabFiles(*window.layout, 1), (QStringList{"A", "B", "Grip"}));
        QCOMPARE(tabFiles(*window.layout, 2), (QStringList{"C", "Tyres"}));
    }

    // Names through every entry point of the window: the invalid ones are refused, and the
    // application-data folder then holds exactly what the valid ones made.
    void names()
    {
        twoWorkspaces();
        Window primary = open(true);
        Window second = open();
        QAbstractItemModelTester tester(primary.workspace->workspacesList());
        const QStringList before = tree(appData());
        const QStringList valid{"Zeta", "alpha", "Q3 race"};
        const QStringList all{"", ".", "..", "a/b", "a\\b", "x:y", "Zeta", "alpha", "Q3 race"};
        for (const QString &name : all) {
            second.workspace->createWorkspace(name);
            second.workspace->selectWorkspace(name);
            second.workspace->renameWorkspace("quali", name);
            second.workspace->renameWorkspace(name, "renamed");
            second.workspace->renameWorkspace("renamed", name);
            second.workspace->deleteWorkspace(name);
            second.workspace->createWorkspace(name);
        }
        second.workspace->selectWorkspace("race");
        primary.workspace->flushPendingSave();
        second.workspace->flushPendingSave();
        QStringList made = before;
        for (const QString &name : valid)
            made << "workspaces/" + name << "workspaces/" + name + "/layout.json";
        made.sort();
        QCOMPARE(tree(appData()), made);
        QCOMPARE(primary.workspace->workspaceNames(),
                 (QStringList{"Q3 race", "Zeta", "alpha", "default", "quali", "race"}));
    }

private:
    static PagePresenter *findPageByNameIn(const LayoutPresenter &layout, const QString &name)
    {
        return layout.findPageByName(name);
    }
};

QTEST_MAIN(TestLayoutWorkspacePresenter)
#include "tst_layoutworkspacepresenter.moc"
