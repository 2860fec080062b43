/*
 * Exercises how a page of plot panes is read from its JSON file, edited and written back. Pages
 * are built in a temporary directory that init makes anew for every test function and data row,
 * either from hand-written JSON or through treePage. Tests then edit the panes, count the signals
 * the page emits, and open a second PagePresenter on the same path to see what reached the disk.
 * Removed panes are deleted later, not at once, so deleteLaterNow has to run before a test can
 * tell that they are gone.
 */
#include "pages/pagepresenter.h"

#include "gauges/floatinggaugespresenter.h"
#include "lapmatrix/lapmatrixpresenter.h"
#include "presenter/toastmanager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>

namespace {

// JSON written with single quotes, which read as double quotes.
QByteArray json(QByteArray text)
{
    // The argument is taken by value, so replacing in place leaves the caller's bytes alone. Each
    // single quote is replaced, so an apostrophe inside a value would end its string early.
    return text.replace('\'', '"');
}

// The smallest pane the reader accepts here: a plot without children or settings.
const QByteArray leaf = json("{'object': 'PlotPresenter', 'hasChildren': false}");

// The root is spliced in as it stands, so it must already be JSON with double quotes. The name is
// not escaped. previewId is signed because the file keeps ids as signed numbers, which
// objectDefaults relies on when it passes -1.
QByteArray pageText(const QByteArray &root, const char *name = "Inside", int previewId = 0)
{
    return json("{'name': '") + name + json("', 'previewId': ") + QByteArray::number(previewId) +
           json(", 'rootPresenter': ") + root + "}";
}

// A file that cannot be opened reads as empty bytes, just like an empty one. Tests that must tell
// the two apart ask QFile::exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// WriteOnly truncates what was there, and a short write counts as a failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Test steps run without returning to an event loop, so objects passed to deleteLater() would
// linger. Sending the deferred deletions for all receivers (nullptr) destroys them here and now.
void deleteLaterNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

using Edit = std::function<void(PagePresenter &)>;

} // namespace

// Lets a std::function travel through a test data column and QFETCH, which store values as
// QVariant. The macro specialises a Qt template, so it has to stand outside the anonymous
// namespace.
Q_DECLARE_METATYPE(Edit)

class TestPagePresenter : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

    QString path(const QString &name) const { return dir->filePath(name); }

    // A page of two panes side by side, the right one split again, read from its file.
    std::unique_ptr<PagePresenter> treePage(const QString &file)
    {
        // Built without a file; the path is set only when the tree is complete, and the explicit
        // save then writes it.
        PagePresenter built(nullptr, QJsonObject());
        auto *root = new PlotPresenter(&built);
        built.setRootPlot(root);
        root->addChannel(1);
        // The first child starts without channels, and the count of 21 in
        // failedWriteKeepsTheOldFile depends on that.
        root->addLeft();
        root->secondChild()->addChannel(2);
        root->secondChild()->addDown();
        // Event 5 marks the deepest pane, so that removingAChildOfTheRootReplacesTheRoot can
        // recognise it once it has become the root.
        root->secondChild()->secondChild()->set_events({5});
        built.setFilePath(file);
        built.set_previewChannelId(3);
        if (!built.saveToDisk())
            return nullptr;
        // The page handed out is a fresh one loaded from the file, not the one built above, so the
        // tests start from loaded state. A null result means that the save failed.
        return std::make_unique<PagePresenter>(nullptr, file);
    }

private Q_SLOTS:
    void init()
    {
        // A new directory for each run lets the tests compare its whole listing with just the
        // files they made themselves.
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void cleanup()
    {
        // Panes still waiting for deletion are destroyed before the directory goes, so that none
        // is carried into the next test.
        deleteLaterNow();
        dir.reset();
    }

    void nameIsTheFileBaseName_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("name");
        QTest::newRow("page file") << "Brakes.qlp"
                                   << "Brakes";
        QTest::newRow("up to the first dot") << "Brakes.old.qlp"
                                             << "Brakes";
    }

    // The name inside the JSON loses to the file's base name, while the preview id of 77 is taken
    // from the JSON. A root pane is owned by its page and cannot be removed, since the page would
    // have no pane left.
    void nameIsTheFileBaseName()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, name);
        QVERIFY(writeFile(path(fileName), pageText(leaf, "Something else", 77)));
        PagePresenter page(nullptr, path(fileName));
        QCOMPARE(page.name(), name);
        QCOMPARE(page.previewChannelId(), 77u);
        QVERIFY(page.rootPlot());
        QCOMPARE(page.rootPlot()->parent(), &page);
        QVERIFY(!page.rootPlot()->canRemove());
        QCOMPARE(page.filePath(), path(fileName));
    }

    void objectDefaults()
    {
        PagePresenter page(
            nullptr, QJsonDocument::fromJson(json("{'rootPresenter': ") + leaf + "}").object());
        // The object has neither name nor previewId, so both fall back to defaults. A page made
        // from an object also has no file path until one is set.
        QCOMPARE(page.name(), QStringLiteral("unknown"));
        QCOMPARE(page.previewChannelId(), 0u);
        QVERIFY(page.rootPlot());
        QVERIFY(page.filePath().isEmpty());

        // A negative id is the raw bits of an identifier with its top bit set.
        PagePresenter signedId(nullptr, QJsonDocument::fromJson(pageText(leaf, "x", -1)).object());
        QCOMPARE(signedId.previewChannelId(), 0xFFFFFFFFu);
        // The id goes back out in the signed form it came in, so 0xFFFFFFFF is written as -1 again
        // and a round trip keeps the number.
        QCOMPARE(signedId.toJson().value("previewId").toInteger(), -1);
    }

    // Reading a page never writes it, whatever the file holds.
    void constructionNeverWrites_data()
    {
        // hasRoot tells whether the content yields a pane tree. The other checks are the same for
        // good and bad content: the bytes stay as they were and the name comes from the path.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("hasRoot");
        QTest::newRow("page") << pageText(leaf) << true;
        QTest::newRow("inner root") << pageText(json("{'object': 'PlotPresenter', 'hasChildren': "
                                                     "true, 'splitType': 1, 'child1': " +
                                                     leaf + ", 'child2': " + leaf + "}"))
                                    << true;
        QTest::newRow("not JSON") << QByteArray("\x01garbage{") << false;
        QTest::newRow("JSON array") << QByteArray("[1, 2]") << false;
        QTest::newRow("no panes") << json("{'name': 'x', 'previewId': 4}") << false;
        QTest::newRow("panes not an object") << json("{'rootPresenter': [1]}") << false;
        QTest::newRow("not a pane") << json("{'rootPresenter': {'object': 'Other'}}") << false;
        // An existing but empty file gives no root, unlike a missing file, for which
        // missingFileGivesOneEmptyPane expects one empty pane.
        QTest::newRow("empty file") << QByteArray() << false;
    }

    void constructionNeverWrites()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, hasRoot);
        const QString file = path("Page.qlp");
        QVERIFY(writeFile(file, content));
        PagePresenter page(nullptr, file);
        QCOMPARE(page.rootPlot() != nullptr, hasRoot);
        QCOMPARE(page.name(), QStringLiteral("Page"));
        QCOMPARE(readFile(file), content);
        // Hidden files are listed too, so a temporary or backup file left beside the page would
        // show up here.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Page.qlp"});
    }

    // A damaged or foreign file shows empty and stays as it is, whatever the page is told.
    // A file beyond any page's size is not read, nor replaced.
    void oversizedFileIsNotRead()
    {
        const QString file = path("Huge.qlp");
        QVERIFY(writeFile(file, pageText(leaf)));
        // One byte past 64 MiB: 67108864 + 1 = 67108865.
        const qint64 size = 64 * 1024 * 1024 + 1;
        // Growing the file keeps the page text at its start, so the last check can tell whether
        // anything was written over it.
        QVERIFY(QFile::resize(file, size));
        PagePresenter page(nullptr, file);
        QVERIFY(!page.rootPlot());
        QVERIFY(!page.saveToDisk());
        QCOMPARE(QFileInfo(file).size(), size);
        QVERIFY(readFile(file).startsWith(pageText(leaf)));
    }

    // With no root there is nothing to save, so saveToDisk returns false. The preview id can still
    // be changed in memory, which would normally trigger a write, but the foreign content must
    // outlive it. toJson leaves the rootPresenter key out rather than writing an empty one.
    void pageWithoutPanesIsNeverWritten()
    {
        const QString file = path("Foreign.qlp");
        const QByteArray content = json("{'rootPresenter': {'object': 'SomethingElse'}}");
        QVERIFY(writeFile(file, content));
        PagePresenter page(nullptr, file);
        QVERIFY(!page.rootPlot());
        QSignalSpy saved(&page, &PagePresenter::saved);
        QVERIFY(page.set_previewChannelId(9));
        QVERIFY(!page.saveToDisk());
        QCOMPARE(saved.size(), 0);
        QCOMPARE(readFile(file), content);
        QVERIFY(!page.toJson().contains("rootPresenter"));
    }

    void missingFileGivesOneEmptyPane()
    {
        const QString file = path("New.qlp");
        PagePresenter page(nullptr, file);
        QVERIFY(page.rootPlot());
        QVERIFY(!page.rootPlot()->hasChildren());
        // The name stays empty although the path is known; only a file that exists lends its base
        // name.
        QVERIFY(page.name().isEmpty());
        QVERIFY(!QFile::exists(file));
        // The first change makes the file.
        page.rootPlot()->addChannel(3);
        // A second page opened on the path counts the channels, which proves that addChannel saved
        // without an explicit saveToDisk.
        QCOMPARE(PagePresenter(nullptr, file).rootPlot()->channelSettingsCount(), 1);
    }

    // Every change rewrites the file once, and the file then holds the page as it stands.
    void eachChangeWritesOnce_data()
    {
        // Each row holds an edit to run on the treePage tree, then how often saved and
        // layoutChanged must be emitted for it.
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<int>("writes");
        QTest::addColumn<int>("layouts");

        // The preview channel is saved with the page but is no part of the pane layout, hence one
        // write and no layout change.
        QTest::newRow("preview channel")
            << Edit([](PagePresenter &p) { p.set_previewChannelId(8); }) << 1 << 0;
        // treePage already stores 3, so this sets the value it has, and nothing may be written.
        QTest::newRow("same preview channel")
            << Edit([](PagePresenter &p) { p.set_previewChannelId(3); }) << 0 << 0;
        QTest::newRow("channel in a leaf") << Edit([](PagePresenter &p) {
            p.rootPlot()->secondChild()->firstChild()->addChannel(4);
        }) << 1 << 1;
        QTest::newRow("plot type deep down") << Edit([](PagePresenter &p) {
            p.rootPlot()->secondChild()->secondChild()->set_plotType(PlotPresenter::ScatterPlot);
        }) << 1 << 1;
        QTest::newRow("split ratio")
            << Edit([](PagePresenter &p) { p.rootPlot()->secondChild()->set_splitRatio(0.2); }) << 1
            << 1;
        QTest::newRow("split a leaf")
            << Edit([](PagePresenter &p) { p.rootPlot()->secondChild()->firstChild()->addUp(); })
            << 1 << 1;
        QTest::newRow("remove a deep pane")
            << Edit([](PagePresenter &p) { p.rootPlot()->secondChild()->firstChild()->remove(); })
            << 1 << 1;
        // This swaps the root pane for another one, yet it must still count as a single change.
        QTest::newRow("remove a child of the root")
            << Edit([](PagePresenter &p) { p.rootPlot()->firstChild()->remove(); }) << 1 << 1;
        QTest::newRow("gauge") << Edit([](PagePresenter &p) {
            p.rootPlot()->firstChild()->floatingGaugesPresenter()->addGauge();
        }) << 1 << 1;
        QTest::newRow("range box") << Edit([](PagePresenter &p) {
            p.rootPlot()->secondChild()->firstChild()->setRangeCount(0, 2);
        }) << 1 << 1;
        // The look the user picked for a lap matrix is kept with the page like any other.
        QTest::newRow("lap matrix display mode") << Edit([](PagePresenter &p) {
            // Two changes, two writes: first the plot type, then the display mode.
            PlotPresenter *pane = p.rootPlot()->secondChild()->firstChild();
            pane->set_plotType(PlotPresenter::LapMatrix);
            pane->lapMatrixPresenter()->set_displayMode(1);
        }) << 2 << 2;
        // The mode starts at 0, so going to 3 and back to 0 is two real changes. The pane's plot
        // type is left alone here; the lap matrix mode is kept all the same.
        QTest::newRow("lap matrix display mode back to the first") << Edit([](PagePresenter &p) {
            PlotPresenter *pane = p.rootPlot()->firstChild();
            pane->lapMatrixPresenter()->set_displayMode(3);
            pane->lapMatrixPresenter()->set_displayMode(0);
        }) << 2 << 2;
    }

    void eachChangeWritesOnce()
    {
        QFETCH(Edit, edit);
        QFETCH(int, writes);
        QFETCH(int, layouts);
        const QString file = path("Tree.qlp");
        std::unique_ptr<PagePresenter> page = treePage(file);
        QVERIFY(page && page->rootPlot());
        // The spies are attached after loading, so they count only what the edit causes.
        QSignalSpy saved(page.get(), &PagePresenter::saved);
        QSignalSpy layout(page.get(), &PagePresenter::layoutChanged);
        edit(*page);
        QCOMPARE(saved.size(), writes);
        QCOMPARE(layout.size(), layouts);
        deleteLaterNow();
        const PagePresenter reread(nullptr, file);
        // Both sides are compared as JSON, so the file must hold exactly the tree that the page in
        // memory would write now. The preview id lies outside that tree and is compared
        // separately.
        QCOMPARE(reread.toJson().value("rootPresenter"), page->toJson().value("rootPresenter"));
        QCOMPARE(reread.previewChannelId(), page->previewChannelId());
    }

    void removingAChildOfTheRootReplacesTheRoot()
    {
        const QString file = path("Tree.qlp");
        std::unique_ptr<PagePresenter> page = treePage(file);
        // A QPointer turns null when its object is destroyed, which is how the test sees below
        // that the old root is really gone.
        QPointer<PlotPresenter> oldRoot = page->rootPlot();
        PlotPresenter *right = oldRoot->secondChild();
        QSignalSpy rootChanged(page.get(), &PagePresenter::rootPlotChanged);
        QSignalSpy plotted(page.get(), &PagePresenter::childPlottedChannelIdsChanged);
        oldRoot->firstChild()->remove();
        // The surviving sibling itself moves up, not a copy of it: same pointer, now owned by the
        // page and no longer removable.
        QCOMPARE(page->rootPlot(), right);
        QCOMPARE(rootChanged.size(), 1);
        QCOMPARE(right->parent(), page.get());
        QVERIFY(!right->canRemove());
        QCOMPARE(plotted.size(), 1);
        deleteLaterNow();
        QVERIFY(!oldRoot);

        // The new root is the page's like the old one was.
        QSignalSpy saved(page.get(), &PagePresenter::saved);
        QSignalSpy drawn(page.get(), &PagePresenter::childDrawnEventIdsChanged);
        // Signals from panes below the new root must reach the page as before; a root put in place
        // without being connected would leave both counts at 0.
        right->firstChild()->set_events({1});
        QCOMPARE(saved.size(), 1);
        QCOMPARE(drawn.size(), 1);
        // This replaces the root a second time. The sibling left over is the pane with event 5,
        // both in memory and in the file.
        right->firstChild()->remove();
        QCOMPARE(page->rootPlot()->events(), QList<int>{5});
        deleteLaterNow();
        QCOMPARE(PagePresenter(nullptr, file).rootPlot()->events(), QList<int>{5});
    }

    // A page whose inner node lacks one child loads, and survives removing the other.
    void oneChildNodeSurvivesRemove()
    {
        const QString file = path("Half.qlp");
        QVERIFY(writeFile(file, pageText(json("{'object': 'PlotPresenter', 'hasChildren': true, "
                                              "'splitType': 0, 'child1': {'object': "
                                              "'PlotPresenter', 'hasChildren': false, "
                                              "'channelSettings': [{'channelID': 6}]}}"))));
        PagePresenter page(nullptr, file);
        PlotPresenter *root = page.rootPlot();
        QVERIFY(root && root->firstChild() && !root->secondChild());
        QSignalSpy saved(&page, &PagePresenter::saved);
        root->firstChild()->remove();
        // There is no sibling to move up, so the root object stays and turns back into a pane
        // without children.
        QCOMPARE(page.rootPlot(), root);
        QVERIFY(!root->hasChildren());
        QCOMPARE(saved.size(), 1);
        deleteLaterNow();
        const PagePresenter reread(nullptr, file);
        QVERIFY(!reread.rootPlot()->hasChildren());
        // Channel 6 belonged to the removed child and must not pass to the root.
        QVERIFY(reread.rootPlot()->collectPlottedChannelIds().isEmpty());
    }

    // A write that fails leaves the old file as it was, and says so.
    void failedWriteKeepsTheOldFile()
    {
        const QString file = path("Big.qlp");
        std::unique_ptr<PagePresenter> page = treePage(file);
        QVERIFY(page);
        const QByteArray old = readFile(file);
        QSignalSpy toasts(ToastManager::instance(), &ToastManager::toastRequested);
        QSignalSpy saved(page.get(), &PagePresenter::saved);

        // Writes past 1 KiB fail as on a full disk (root ignores permissions, not this).
        rlimit previousLimit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
        // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, the
        // write just fails with an error that the page can handle.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = previousLimit;
        // Only the soft limit is lowered. The hard limit stays, since an unprivileged process
        // could not raise it again afterwards.
        small.rlim_cur = 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        // Each added channel tries to save and must fail, because saved has to stay at 0. That
        // requires the page text to be over 1024 bytes from the first added channel on.
        for (int channel = 100; channel < 120; ++channel)
            page->rootPlot()->firstChild()->addChannel(channel);
        // The result is kept and checked only after the limit and the signal handler are restored,
        // because a failing check returns from the function at once.
        const bool written = page->saveToDisk();
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &previousLimit), 0);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(!written);
        QCOMPARE(saved.size(), 0);
        QCOMPARE(readFile(file), old);
        // The failed attempts must not leave a partial or temporary file beside the old one.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Big.qlp"});
        QVERIFY(toasts.size() >= 1);
        QVERIFY(toasts.last().at(0).toString().contains("Big.qlp"));
        QCOMPARE(toasts.last().at(1).toInt(), int(ToastManager::Error));
        // Once the disk has room again, the next change writes the page in full.
        page->rootPlot()->firstChild()->addChannel(200);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(PagePresenter(nullptr, file).rootPlot()->firstChild()->channelSettingsCount(), 21);
    }

    void renameFile()
    {
        const QString file = path("A.qlp");
        std::unique_ptr<PagePresenter> page = treePage(file);
        // A successful rename moves the file and the page's path together. The two failing cases,
        // a target directory that does not exist and a target that does, must leave the path on
        // B.qlp, where later saves go, and must not overwrite the other file.
        QVERIFY(page->renameFile(path("B.qlp")));
        QCOMPARE(page->filePath(), path("B.qlp"));
        QVERIFY(!QFile::exists(file) && QFile::exists(path("B.qlp")));
        QVERIFY(!page->renameFile(path("missing/C.qlp")));
        QCOMPARE(page->filePath(), path("B.qlp"));
        QVERIFY(writeFile(path("D.qlp"), "other"));
        QVERIFY(!page->renameFile(path("D.qlp")));
        QCOMPARE(page->filePath(), path("B.qlp"));
        QCOMPARE(readFile(path("D.qlp")), QByteArray("other"));
    }

    // What the gauge dialog and the gauge area store on a pane's gauges is in the page file, and
    // a page opened again from it shows the same gauges.
    void editedGaugesSurviveSaveAndReopen()
    {
        const QString file = path("Gauges.qlp");
        // Declared outside the block so that the values outlive the page they come from.
        QVariantMap radial;
        {
            PagePresenter page(nullptr, file);
            QVERIFY(page.rootPlot());
            page.rootPlot()->set_plotType(PlotPresenter::GaugeArea);
            FloatingGaugesPresenter *gauges = page.rootPlot()->floatingGaugesPresenter();
            const int bar = gauges->addGauge();
            const int id = gauges->addGauge();
            gauges->setGaugeProperties(
                id, {{"gaugeType", "radial"}, {"gaugeWidth", 222}, {"gaugeHeight", 222}});
            // 4278190180 is 0xFF000064, beyond the signed 32-bit range, and is passed as a double;
            // the next id is passed as an unsigned integer. Both must come back with the same
            // value.
            gauges->setGaugeProperty(id, "channelId", 4278190180.0);
            gauges->setGaugeProperty(id, "secondaryChannelId", 16777316u);
            // The quote, backslash and tab need escaping in JSON, and the other characters take
            // more than one byte in UTF-8.
            gauges->setGaugeProperty(id, "label", QString::fromUtf8("Öl \"vorn\" \\ °C\t1"));
            gauges->setGaugeProperty(id, "minValue", -0.000001);
            gauges->setGaugeProperty(id, "maxValue", 123456.789012);
            gauges->setGaugeProperty(id, "startAngle", -120.125);
            gauges->setGaugeProperty(id, "endAngle", 1e-3);
            gauges->setGaugeProperty(id, "gaugeOpacity", 0.85);
            gauges->setGaugeProperty(id, "locked", true);
            gauges->setGaugeProperty(
                id, "colorBands",
                QVariantList{QVariantMap{{"threshold", 80.5}, {"color", "#ff3b30"}},
                             QVariantMap{{"threshold", -3}, {"color", "#80AbCdEf"}}});
            // Nested lists and maps must survive as well, and the loop at the end compares this
            // key like the others.
            gauges->setGaugeProperty(id, "userNote", QVariantMap{{"kept", QVariantList{1, "two"}}});
            gauges->setGaugeProperties(bar, {{"x", 17}, {"y", 311}, {"barDirection", "btt"}});
            // Index 1 is the radial gauge, because gauges are listed in the order they were added.
            radial = gauges->gauges().at(1).toMap();
        }
        deleteLaterNow();
        const PagePresenter reopened(nullptr, file);
        QVERIFY(reopened.rootPlot());
        QCOMPARE(reopened.rootPlot()->plotType(), PlotPresenter::GaugeArea);
        const QVariantList gauges = reopened.rootPlot()->floatingGaugesPresenter()->gauges();
        QCOMPARE(gauges.size(), 2);
        QCOMPARE(gauges.at(0).toMap().value("barDirection"), QVariant("btt"));
        QCOMPARE(gauges.at(0).toMap().value("y").toDouble(), 311.0);
        const QVariantMap read = gauges.at(1).toMap();
        // Comparing the keys first catches properties that were added on reading, which the loop
        // over the stored map would miss.
        QCOMPARE(read.keys(), radial.keys());
        // QVariant compares numbers by value, so an integer that comes back from JSON as a double
        // still matches. The key is printed to show which property differs.
        for (auto it = radial.cbegin(); it != radial.cend(); ++it)
            QVERIFY2(read.value(it.key()) == it.value(), qPrintable(it.key()));
    }

    // Every setting of every pane comes back from the page file, and a copy made from the page
    // object (as cloning does) writes the same file.
    void everySettingSurvivesReopenAndCopy()
    {
        const QString file = path("Rich.qlp");
        {
            PagePresenter page(nullptr, file);
            // A page for a missing file has no name. It is set to the file's base name, so that
            // the page reopened from Rich.qlp has the same name and writes the same bytes.
            page.setName("Rich");
            PlotPresenter *root = page.rootPlot();
            QVERIFY(root);
            root->addChannel(0x01000064);
            root->addChannel(0xff000010);
            root->setChannelSetting(0, "fullFidelity", true);
            root->setChannelSetting(0, "scalingMode", 2);
            root->setChannelSetting(0, "minMaxOverride", true);
            root->setChannelSetting(0, "minOverride", -12.25);
            root->setChannelSetting(0, "maxOverride", 1e6);
            root->setChannelSetting(1, "colorOverride", true);
            root->setChannelSetting(1, "plotColor", QString::fromUtf8("#80ff00ü"));
            root->setChannelSetting(1, "hidden", true);
            root->setChannelSetting(1, "lapStatMode", 4);
            // The count comes first, as it creates the points that setColorPoint then fills by
            // index.
            root->setColorPointCount(1, 2);
            root->setColorPoint(1, 0, 0.5, "#112233");
            root->setRangeCount(0, 3);
            root->setRangeValue(0, 1, 7.75);
            // Events are stored as int, so an id with its top bit set is cast and becomes
            // negative, here -2147483646.
            root->set_events({0x20000001, int(0x80000002u)});
            root->set_markerType(PlotPresenter::MarkerType(2));
            root->set_showXAxis(false);
            root->set_trackMapCameraZoom(1.75);
            root->addRight();
            root->set_splitRatio(0.3125);
            root->secondChild()->set_plotType(PlotPresenter::GaugeArea);
            root->secondChild()->floatingGaugesPresenter()->addGauge();
            root->secondChild()->addDown();
            root->secondChild()->firstChild()->lapMatrixPresenter()->set_displayMode(2);
            page.set_previewChannelId(0x80000001u);
        }
        deleteLaterNow();
        // There is no explicit save above: these bytes come from the writes that the edits made
        // themselves.
        const QByteArray written = readFile(file);
        const QString again = path("Again.qlp");
        {
            PagePresenter reopened(nullptr, file);
            QVERIFY(reopened.rootPlot());
            // Setting the path does not change the name, otherwise the bytes in Again.qlp would
            // differ from the first file.
            reopened.setFilePath(again);
            QVERIFY(reopened.saveToDisk());
            QCOMPARE(readFile(again), written);

            PagePresenter copy(nullptr, reopened.toJson());
            copy.setName(reopened.name());
            const QString copied = path("Copy.qlp");
            copy.setFilePath(copied);
            QVERIFY(copy.saveToDisk());
            QCOMPARE(readFile(copied), written);
        }
        deleteLaterNow();
    }

    // Gauges of a file with missing or repeated ids get ids of their own; none is written null.
    void gaugeIdsAreMadeUnique()
    {
        const QString file = path("Gauges.qlp");
        QVERIFY(writeFile(file, pageText(json("{'object': 'PlotPresenter', 'hasChildren': false, "
                                              "'floatingGauges': [{'id': 3}, {'id': 3}, {}, "
                                              "{'id': 'x'}]}"))));
        PagePresenter page(nullptr, file);
        // Loading does not write, so the repaired ids reach the file only through this save.
        QVERIFY(page.saveToDisk());
        const QJsonArray gauges = QJsonDocument::fromJson(readFile(file))
                                      .object()
                                      .value("rootPresenter")
                                      .toObject()
                                      .value("floatingGauges")
                                      .toArray();
        QCOMPARE(gauges.size(), 4);
        QSet<qint64> ids;
        for (const QJsonValue &gauge : gauges) {
            const QJsonValue id = gauge.toObject().value("id");
            // An id must be a JSON number; null and text such as 'x' fail here.
            QVERIFY(id.isDouble());
            ids.insert(id.toInteger());
        }
        // Four distinct ids for four gauges means no duplicates, and one of the two gauges that
        // had id 3 keeps it.
        QCOMPARE(ids.size(), 4);
        QVERIFY(ids.contains(3));
    }
};

QTEST_GUILESS_MAIN(TestPagePresenter)
#include "tst_pagepresenter.moc"
