/*
 * Exercises a WorkspaceManager against real files and compares its return values, signals and
 * warnings with what is then on disk. Qt Test calls init() before and cleanup() after each data
 * row, so a row starts with a new Environment and SettingsPresenter. A test usually writes the
 * files that start-up should find, gets a manager from initialized(), calls it, and then looks at
 * the folder tree, the file bytes, the current name and the stored setting. The *_data() functions
 * supply the rows that the test of the same name fetches by column name. Signal spies and expected
 * warnings have to be in place before the call that triggers them.
 */
#include "workspacefixture.h"

#include "layouts/pagespresenter.h"

#include <QFileInfo>

using namespace LayoutFixture;
using namespace WorkspaceFixture;

class TestWorkspaceManager : public QObject
{
    Q_OBJECT

    std::unique_ptr<Environment> env;
    // Managers and LayoutPresenter objects get this as a raw pointer. They are locals of the test
    // functions, so they are gone before cleanup() destroys the settings.
    std::unique_ptr<SettingsPresenter> settings;

    // The program's seed layout as it is installed beside the program.
    static QByteArray seed() { return QJsonDocument(document({{}, {"Driver"}}, 2)).toJson(); }

    // Start-up acts on what is already on disk, so files that should influence it must be written
    // before this call. A failed initialize() comes back as null, which callers check with
    // QVERIFY; that macro leaves through a plain return and so does not fit in a function that
    // returns a value.
    std::unique_ptr<WorkspaceManager> initialized()
    {
        auto manager = std::make_unique<WorkspaceManager>(settings.get());
        if (!manager->initialize())
            return nullptr;
        return manager;
    }

private Q_SLOTS:
    // Runs once before the first test and moves the QStandardPaths locations to test folders, so
    // the user's own settings and workspaces are not touched.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // The environment comes first, so that the settings are created, used and destroyed within
        // its lifetime.
        env = std::make_unique<Environment>();
        settings = std::make_unique<SettingsPresenter>();
    }

    void cleanup()
    {
        // Reverse order of init(): the settings go while the environment still stands.
        settings.reset();
        env.reset();
    }

    // --- Start-up ---

    void firstStart_data()
    {
        QTest::addColumn<QByteArray>("legacy");
        QTest::addColumn<QStringList>("workspaces");
        // Three kinds of value: empty means that no workspace "default" may appear, the text
        // "defaultLayout" stands for WorkspaceManager::defaultLayout(), and other bytes must be
        // found in the file exactly.
        QTest::addColumn<QByteArray>("expected");
        const QByteArray old = QJsonDocument(document({{}, {"A"}}, 2)).toJson();
        QTest::newRow("an older installation's layout.json") << old << QStringList() << old;
        QTest::newRow("no layout file at all")
            << QByteArray() << QStringList() << QByteArray("defaultLayout");
        // Having another workspace does not stop the older file from being taken over: "default"
        // is made again from it and becomes current.
        QTest::newRow("default deleted, layout.json still there")
            << old << QStringList{"other"} << old;
        // The program's seed layout: a fresh installation, and one that has workspaces.
        QTest::newRow("a fresh installation") << QByteArray() << QStringList() << seed();
        // With a workspace present the seed is not copied, so "default" stays absent and "other"
        // becomes the current one.
        QTest::newRow("the seed with workspaces")
            << QByteArray() << QStringList{"other"} << QByteArray();
    }

    // The workspace "default" after the first start: a byte-for-byte copy of the older layout
    // file, which stays, or the default layout.
    void firstStart()
    {
        QFETCH(QByteArray, legacy);
        QFETCH(QStringList, workspaces);
        QFETCH(QByteArray, expected);
        // The row's tag decides whether the seed is installed: "a fresh installation" and "the
        // seed with workspaces" match, the other three tags do not. Renaming a row can therefore
        // change its set-up.
        if (QByteArray(QTest::currentDataTag()).contains("seed") ||
            QByteArray(QTest::currentDataTag()).contains("fresh"))
            QVERIFY(env->installSeed(QJsonDocument::fromJson(seed()).object()));
        if (!legacy.isEmpty())
            QVERIFY(writeFile(layoutFile(), legacy));
        for (const QString &name : workspaces)
            QVERIFY(writeWorkspace(name, WorkspaceManager::defaultLayout()));
        auto manager = initialized();
        QVERIFY(manager);
        QCOMPARE(manager->workspacesDirectory(), workspacesFolder());
        QCOMPARE(manager->listWorkspaces().contains("default"), !expected.isEmpty());
        if (expected.isEmpty())
            QVERIFY(!QFile::exists(workspaceFile("default")));
        else if (expected == "defaultLayout")
            QCOMPARE(readDocument(workspaceFile("default")), WorkspaceManager::defaultLayout());
        else
            QCOMPARE(readFile(workspaceFile("default")), expected);
        // Rows without an older file have an empty legacy, so this also expects that start-up put
        // no content there.
        QCOMPARE(readFile(layoutFile()), legacy);
        QCOMPARE(manager->currentWorkspaceName(),
                 expected.isEmpty() ? QStringLiteral("other") : QStringLiteral("default"));
    }

    void fallbackFromAStoredNameThatIsGone()
    {
        // "beta" is written first, so the expected "Alpha" shows that the fallback follows the
        // sorted list and not the order of creation.
        QVERIFY(writeWorkspace("beta", WorkspaceManager::defaultLayout()));
        QVERIFY(writeWorkspace("Alpha", WorkspaceManager::defaultLayout()));
        settings->set_currentWorkspaceName("gone");
        // The text must match exactly, including the space before the comma, which QDebug puts
        // between streamed items. The test also fails if the message does not come.
        QTest::ignoreMessage(
            QtWarningMsg, "Saved workspace not found: \"gone\" , falling back to first available");
        auto manager = initialized();
        QVERIFY(manager);
        QCOMPARE(manager->currentWorkspaceName(), QStringLiteral("Alpha"));
        // Stored only when the primary window selects it.
        QCOMPARE(settings->currentWorkspaceName(), QStringLiteral("gone"));
    }

    // Upper case before lower case; folders without a layout file, hidden ones and ones under a
    // name the rule refuses are no workspaces.
    void listing()
    {
        // The fixture writes these folders itself, so names that the manager would refuse can be
        // on disk as well.
        for (const char *name : {"alpha", "Zeta", "Q3 race", ".hidden", "x:y", "a\\b"})
            QVERIFY(writeWorkspace(name, WorkspaceManager::defaultLayout()));
        QVERIFY(QDir().mkpath(workspacesFolder() + "/empty"));
        auto manager = initialized();
        QVERIFY(manager);
        // Order by character code: Q (0x51), Z (0x5A), a (0x61). The exact list also shows that
        // start-up adds no "default" when other workspaces exist.
        QCOMPARE(manager->listWorkspaces(), (QStringList{"Q3 race", "Zeta", "alpha"}));
        // A folder without its file still takes a new workspace of its name.
        QVERIFY(manager->createWorkspace("empty"));
        QCOMPARE(readDocument(workspaceFile("empty")), WorkspaceManager::defaultLayout());
        QVERIFY(manager->listWorkspaces().contains("empty"));
    }

    // --- Reading ---

    void reading_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("warning");
        // Takes a QJsonValue so that rows can pass whole numbers, fractions and text through the
        // same document.
        const auto withVersion = [](const QJsonValue &version) {
            return QJsonDocument(QJsonObject{{"object", "LayoutPresenter"}, {"version", version}})
                .toJson();
        };
        QTest::newRow("version 3") << withVersion(3) << QString();
        QTest::newRow("version 4.0") << withVersion(4.0) << QString();
        QTest::newRow("version 5") << withVersion(5) << "Unsupported version 5 in workspace file:";
        // The warning names version 0 because a number that is not whole has no integer value;
        // QJsonValue::toInt() gives its default, 0, for it.
        QTest::newRow("version 4.5")
            << withVersion(4.5) << "Unsupported version 0 in workspace file:";
        QTest::newRow("version as text")
            << withVersion("4") << "Missing or invalid version in workspace file:";
        QTest::newRow("no version") << QByteArray("{\"object\": \"LayoutPresenter\"}")
                                    << "Missing or invalid version in workspace file:";
        // Valid JSON, but its top level is not an object, so it is refused with the same warning
        // as broken JSON.
        QTest::newRow("an array") << QByteArray("[4]") << "Invalid JSON in workspace file:";
        // The indented output begins with a brace, a newline and four spaces, so 12 bytes end
        // inside the key "object" and leave its string open.
        QTest::newRow("truncated") << withVersion(4).left(12) << "Invalid JSON in workspace file:";
        QTest::newRow("empty") << QByteArray() << "Invalid JSON in workspace file:";
    }

    // A file that cannot be read is kept aside, whole, and the user told; the name is then free.
    void reading()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, warning);
        auto manager = initialized();
        QVERIFY(manager);
        // Written after start-up, so the readWorkspace() call below is what meets the bad content,
        // with the spy and the expected warning already in place.
        QVERIFY(writeWorkspaceFile("w", content));
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        // Matches just the beginning of the message, as more text follows the colon. escape()
        // keeps characters of the warning from acting as pattern syntax.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^" + QRegularExpression::escape(warning)));
        Workspace workspace;
        const bool read = manager->readWorkspace("w", workspace);
        QCOMPARE(read, warning.isEmpty());
        if (read) {
            QCOMPARE(workspace.name, QStringLiteral("w"));
            // The layout is compared with the file's own content, so a version 3 document must be
            // handed on unchanged and not raised to version 4.
            QCOMPARE(workspace.layout, QJsonDocument::fromJson(content).object());
            QCOMPARE(workspace.lastModified, QFileInfo(workspaceFile("w")).lastModified());
            QVERIFY(toasts.isEmpty());
            return;
        }
        QVERIFY(!QFile::exists(workspaceFile("w")));
        // The file is moved and not copied: the old path is gone, and the bytes under the new name
        // are those that were written.
        QCOMPARE(readFile(workspaceFile("w") + ".unreadable"), content);
        QVERIFY(!manager->listWorkspaces().contains("w"));
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().at(0).toString(),
                 QStringLiteral("The workspace “w” could not be read. Its file was kept as "
                                "w/layout.json.unreadable."));
        QCOMPARE(toasts.first().at(1).toInt(), int(ToastManager::Warning));
        // With its file set aside the workspace counts as absent, and asking for its layout gives
        // an empty object.
        QVERIFY(manager->workspaceLayout("w").isEmpty());
    }

    // A workspace whose document the window refuses leaves the window with its pages.
    void refusedDocumentKeepsTheWindow()
    {
        writePage("A", leaf({{1}}));
        auto manager = initialized();
        QVERIFY(manager);
        LayoutPresenter layout(settings.get());
        QVERIFY(layout.fromJson(document({{}, {"A"}})));
        // Apart from the lower-case "object" value this is a document without pages. Had any of it
        // been applied, tab "A" would be missing below.
        QJsonObject refused = document({{}, {}});
        refused.insert("object", "layoutpresenter");
        QVERIFY(writeWorkspace("w", refused));
        QVERIFY(!manager->loadWorkspace("w", &layout));
        QCOMPARE(tabNames(layout, 1), QStringList{"A"});
        // The file is valid JSON, yet a refusal while loading ends like a failed read, with the
        // file set aside.
        QVERIFY(QFile::exists(workspaceFile("w") + ".unreadable"));
    }

    // --- Writing ---

    // A write that fails (a full disk) leaves the previous file byte for byte, no stray file,
    // and tells no window that it was saved.
    void failedWriteKeepsThePreviousFile()
    {
        auto manager = initialized();
        QVERIFY(manager);
        // Start-up found no workspaces and made "default", so there is a previous file to
        // preserve.
        const QByteArray before = readFile(workspaceFile("default"));
        QVERIFY(!before.isEmpty());
        QJsonObject large = WorkspaceManager::defaultLayout();
        // The label alone adds 4096 characters, far more than the 64 spare bytes granted to the
        // disk below, so the write cannot fit.
        large.insert("floatingGauges", QJsonArray{QJsonObject{{"label", QString(4096, 'x')}}});
        QSignalSpy saved(manager.get(), &WorkspaceManager::workspaceSaved);
        bool written = true;
        {
            // The inner block ends the full-disk condition before the checks and the second write.
            // The result is carried out in a variable, because a QCOMPARE inside the block would
            // run under the limit too.
            FullDisk disk(before.size() + 64);
            QVERIFY(disk.active());
            written = manager->writeWorkspace({"default", large, QDateTime::currentDateTime()});
        }
        QVERIFY(!written);
        QCOMPARE(saved.size(), 0);
        QCOMPARE(readFile(workspaceFile("default")), before);
        // The whole tree is compared, so a temporary file left by the failed write would show up
        // as an extra entry.
        QCOMPARE(tree(workspacesFolder()), (QStringList{"default", "default/layout.json"}));
        // The same document now goes through, which shows that the lack of space caused the
        // failure and that the manager still works after it.
        QVERIFY(manager->writeWorkspace({"default", large, QDateTime::currentDateTime()}));
        QCOMPARE(saved.size(), 1);
        QCOMPARE(readDocument(workspaceFile("default")), large);
    }

    // --- Deleting and renaming ---

    void deleting_data()
    {
        QTest::addColumn<QStringList>("workspaces");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("warning");
        QTest::newRow("another workspace") << QStringList{"default", "b"} << "default"
                                           << "b" << QString();
        // "gone" is made current so that the rule about the current workspace does not apply and
        // the refusal must come from the rule about the last one.
        QTest::newRow("the last one, another being current") << QStringList{"default"} << "gone"
                                                             << "default"
                                                             << "Cannot delete the last workspace";
        // Two workspaces exist, so the rule about the last one cannot be what refuses here.
        QTest::newRow("the current one") << QStringList{"default", "b"} << "b"
                                         << "b"
                                         << "Cannot delete currently active workspace";
        QTest::newRow("one that is not there") << QStringList{"default", "b"} << "default"
                                               << "c"
                                               << "Workspace directory does not exist:";
    }

    void deleting()
    {
        QFETCH(QStringList, workspaces);
        QFETCH(QString, current);
        QFETCH(QString, name);
        QFETCH(QString, warning);
        for (const QString &workspace : workspaces)
            QVERIFY(writeWorkspace(workspace, WorkspaceManager::defaultLayout()));
        auto manager = initialized();
        QVERIFY(manager);
        manager->setCurrentWorkspaceName(current);
        QSignalSpy deleted(manager.get(), &WorkspaceManager::workspaceDeleted);
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^" + QRegularExpression::escape(warning)));
        QCOMPARE(manager->deleteWorkspace(name), warning.isEmpty());
        QCOMPARE(deleted.size(), warning.isEmpty() ? 1 : 0);
        // The folder remains just when it existed and the deletion was refused. For "c" both sides
        // are false, as it was never there.
        QCOMPARE(QFileInfo::exists(workspacesFolder() + '/' + name),
                 workspaces.contains(name) && !warning.isEmpty());
    }

    // A workspace folder that is a link is removed as a link; what it points to stays.
    void deletingALinkKeepsItsTarget()
    {
        // Holds a layout.json so that the link to it is listed as a workspace, and a second file
        // that a recursive deletion through the link would destroy.
        QTemporaryDir elsewhere;
        QVERIFY(writeFile(elsewhere.filePath("layout.json"),
                          QJsonDocument(WorkspaceManager::defaultLayout()).toJson()));
        QVERIFY(writeFile(elsewhere.filePath("precious"), "keep"));
        auto manager = initialized();
        QVERIFY(manager);
        QVERIFY(QFile::link(elsewhere.path(), workspacesFolder() + "/linked"));
        QVERIFY(manager->listWorkspaces().contains("linked"));
        QVERIFY(manager->deleteWorkspace("linked"));
        // isSymLink() looks at the entry itself, whereas an existence check would follow the link
        // to its target.
        QVERIFY(!QFileInfo(workspacesFolder() + "/linked").isSymLink());
        QCOMPARE(readFile(elsewhere.filePath("precious")), QByteArray("keep"));
    }

    void renaming_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("renamed");
        QTest::addColumn<QString>("current");
        // No row selects a workspace, so the current and the stored name both begin as "default"
        // and change just when that one is renamed.
        QTest::newRow("the current one") << "default"
                                         << "race" << true << "race";
        QTest::newRow("another one") << "b"
                                     << "race" << true << "default";
        // Counts as a success although the target name is taken, but sends no signal and leaves
        // the tree as it was.
        QTest::newRow("onto its own name") << "b"
                                           << "b" << true << "default";
        QTest::newRow("onto an existing one") << "b"
                                              << "default" << false << "default";
        QTest::newRow("one that is not there") << "c"
                                               << "race" << false << "default";
        QTest::newRow("to an invalid name") << "b"
                                            << "x:y" << false << "default";
    }

    // The current name and the stored setting follow a rename of the current workspace in the
    // same call; a rename onto its own name touches nothing.
    void renaming()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, renamed);
        QFETCH(QString, current);
        for (const char *name : {"default", "b"})
            QVERIFY(writeWorkspace(name, WorkspaceManager::defaultLayout()));
        auto manager = initialized();
        QVERIFY(manager);
        const QStringList before = tree(workspacesFolder());
        QSignalSpy signalled(manager.get(), &WorkspaceManager::workspaceRenamed);
        QCOMPARE(manager->renameWorkspace(from, to), renamed);
        QCOMPARE(manager->currentWorkspaceName(), current);
        QCOMPARE(settings->currentWorkspaceName(), current);
        // Success alone does not mean that a folder moved: "b" onto "b" returns true, yet moved is
        // false and no signal may come.
        const bool moved = renamed && from != to;
        QCOMPARE(signalled.size(), moved ? 1 : 0);
        if (!moved) {
            QCOMPARE(tree(workspacesFolder()), before);
            return;
        }
        QCOMPARE(signalled.first(), (QVariantList{from, to}));
        QVERIFY(!QFileInfo::exists(workspacesFolder() + '/' + from));
        QVERIFY(manager->listWorkspaces().contains(to));
    }

    // --- Names ---

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << "" << false;
        QTest::newRow(".") << "." << false;
        QTest::newRow("..") << ".." << false;
        QTest::newRow("a/b") << "a/b" << false;
        // A single backslash character, refused even where the file system would allow it in a
        // folder name.
        QTest::newRow("a\\b") << "a\\b" << false;
        QTest::newRow("x:y") << "x:y" << false;
        QTest::newRow("../x") << "../x" << false;
        QTest::newRow(".hidden") << ".hidden" << false;
        QTest::newRow("a newline") << "a\nb" << false;
        QTest::newRow("Zeta") << "Zeta" << true;
        QTest::newRow("alpha") << "alpha" << true;
        QTest::newRow("Q3 race") << "Q3 race" << true;
    }

    // Every entry point of the store refuses a name that is not a plain folder name, so that
    // nothing outside the workspaces folder is read, written, moved or deleted; afterwards the
    // application-data folder and its surroundings hold exactly what the valid names made.
    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(WorkspaceManager::isValidWorkspaceName(name), valid);
        // The start-up layout file in the application-data folder, which "..", joined to the
        // workspaces folder, would name, and a file beside the application-data folder.
        const QByteArray startup = QJsonDocument(document({{}, {}}, 2)).toJson();
        // Start-up also copies this file to "default", so the test has a workspace to return to
        // when a name is refused.
        QVERIFY(writeFile(layoutFile(), startup));
        const QString beside = QFileInfo(appData()).absolutePath() + "/beside.txt";
        QVERIFY(writeFile(beside, "beside"));
        auto manager = initialized();
        QVERIFY(manager);
        // Gives the later rename a source that exists. It is made before the tree snapshot and the
        // spy, so it counts as part of the starting state and adds no signal.
        QVERIFY(manager->createWorkspace("source"));
        LayoutPresenter layout(settings.get());
        const QStringList before = tree(appData());
        QSignalSpy saved(manager.get(), &WorkspaceManager::workspaceSaved);

        // The calls from here on build on one another: for a valid name the workspace is created,
        // overwritten twice, read, loaded, and renamed away and back. For an invalid one each call
        // must refuse and leave nothing for the next.
        QCOMPARE(manager->workspaceFilePath(name).isEmpty(), !valid);
        QCOMPARE(manager->createWorkspace(name), valid);
        QCOMPARE(manager->writeWorkspace({name, document({{}, {}}, 4), QDateTime()}), valid);
        QCOMPARE(manager->saveWorkspace(name, &layout), valid);
        Workspace workspace;
        QCOMPARE(manager->readWorkspace(name, workspace), valid);
        QCOMPARE(manager->workspaceLayout(name).isEmpty(), !valid);
        QCOMPARE(manager->loadWorkspace(name, &layout), valid);
        // Valid names go to "moved" and return, so the tree ends as it began. With an invalid name
        // the first call is refused, so "moved" does not exist for the second.
        QCOMPARE(manager->renameWorkspace(name, "moved"), valid);
        QCOMPARE(manager->renameWorkspace("moved", name), valid);
        QCOMPARE(manager->renameWorkspace("source", name), false); // taken, or invalid
        manager->setCurrentWorkspaceName(name);
        // A refused name leaves both the current name and the stored setting at "default"; a valid
        // one reaches both in the same call.
        QCOMPARE(manager->currentWorkspaceName(), valid ? name : QStringLiteral("default"));
        QCOMPARE(settings->currentWorkspaceName(), valid ? name : QStringLiteral("default"));
        // The current workspace cannot be deleted, so another one has to be selected before
        // deleteWorkspace() below.
        manager->setCurrentWorkspaceName("default");
        // Three matches the writing calls createWorkspace(), writeWorkspace() and saveWorkspace();
        // reading, loading and renaming add none.
        QCOMPARE(saved.size(), valid ? 3 : 0);

        QStringList made = before;
        if (valid)
            made << "workspaces/" + name << "workspaces/" + name + "/layout.json";
        // QCOMPARE on lists is sensitive to order. For "Zeta" the new entries belong before
        // "workspaces/default" and not at the end where they were appended.
        made.sort();
        QCOMPARE(tree(appData()), made);
        QCOMPARE(manager->listWorkspaces().contains(name), valid);

        QCOMPARE(manager->deleteWorkspace(name), valid);
        // Deleting must bring back the exact starting tree; for an invalid name it never changed.
        QCOMPARE(tree(appData()), before);
        QCOMPARE(readFile(layoutFile()), startup);
        QCOMPARE(readFile(beside), QByteArray("beside"));
        // This file lies outside the application-data folder, so the test removes it itself.
        QFile::remove(beside);
    }
};

// Generates main(), which runs the private slots as tests. The class with Q_OBJECT is defined in a
// .cpp file, so moc's output has to be included after it.
QTEST_MAIN(TestWorkspaceManager)
#include "tst_workspacemanager.moc"
