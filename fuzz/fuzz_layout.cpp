// The readers of the window layout's outside JSON, from arbitrary bytes. Byte 0 modulo 3 picks
// the reader, the rest is the file:
//  0 a layout document, applied to a window that shows pages: it is refused, with the window as
//    it was, or applied to a sound window; applied over earlier pages it gives what it gives on
//    empty subwindows, and the window's own document applies back to itself unchanged;
//  1 a workspace file, read and loaded by the workspace store: refused (the file kept aside)
//    or loaded, and what is loaded is saved and read back as the window's document;
//  2 a page file, imported into the page library: refused, or a page that a layout can open
//    and that can be deleted again.
// The files live in a temporary application-data folder made once.

#include "layouts/layoutpresenter.h"
#include "layouts/pagelibrary.h"
#include "layouts/pagespresenter.h"
#include "pages/pagepresenter.h"
#include "settings/settingspresenter.h"
#include "workspaces/workspacemanager.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Fixture
{
    QTemporaryDir home;
    std::unique_ptr<SettingsPresenter> settings;
    std::unique_ptr<LayoutPresenter> window;
    // Applies documents on empty subwindows, as a fresh window would.
    std::unique_ptr<LayoutPresenter> fresh;
    std::unique_ptr<WorkspaceManager> manager;
    QString input;
};

Fixture *fixture = nullptr;

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray pageFile(int channel)
{
    const QJsonObject leaf{{"object", "PlotPresenter"},
                           {"hasChildren", false},
                           {"channelSettings", QJsonArray{QJsonObject{{"channelID", channel}}}}};
    return QJsonDocument(QJsonObject{{"name", ""}, {"previewId", 0}, {"rootPresenter", leaf}})
        .toJson();
}

// What every window must be, whatever it was given.
void checkWindow(const LayoutPresenter &window)
{
    check(window.layoutMode() >= LayoutPresenter::minLayoutMode &&
          window.layoutMode() <= LayoutPresenter::maxLayoutMode);
    for (double ratio : {window.auxPageSplitRatio(), window.doubleDeckerPlotsSplitRatio(),
                         window.horisontalSplitRatio()})
        check(ratio >= 0.0 && ratio <= 1.0);
    check(window.selectedSubWindowIndex() >= 0 &&
          window.selectedSubWindowIndex() <= window.layoutMode());
    for (const PagesPresenter *pages : window.pagesPresenters()) {
        const QList<PagePresenter *> &open = pages->pagePresenters();
        check(!pages->singlePageOnly() || open.size() <= 1);
        for (qsizetype i = 0; i < open.size(); ++i)
            check(open.indexOf(open.at(i)) == i);
        check(pages->selectedPageIndex() >= -1 && pages->selectedPageIndex() < open.size());
        check(pages->currentPage() ==
              (pages->selectedPageIndex() >= 0 ? open.at(pages->selectedPageIndex()) : nullptr));
    }
}

void layoutDocument(const QJsonObject &document)
{
    LayoutPresenter &window = *fixture->window;
    const QJsonObject before = window.toJson();
    const bool accepted = LayoutPresenter::isAcceptedDocument(document);
    check(window.applyLayout(document) == accepted);
    if (!accepted) {
        check(window.toJson() == before);
        return;
    }
    checkWindow(window);
    const QJsonObject written = window.toJson();
    // The tabs a window keeps give what opening the pages again gives.
    LayoutPresenter &fresh = *fixture->fresh;
    fresh.closeAllPages();
    check(fresh.fromJson(document));
    check(fresh.toJson() == written);
    check(window.applyLayout(written));
    check(window.toJson() == written);
}

void workspaceFile(const QByteArray &bytes)
{
    WorkspaceManager &manager = *fixture->manager;
    const QString name = QStringLiteral("fuzz");
    const QString folder = manager.workspacesDirectory() + QLatin1Char('/') + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = manager.workspaceFilePath(name);
    check(writeFile(path, bytes));

    LayoutPresenter &window = *fixture->window;
    const QJsonObject before = window.toJson();
    Workspace workspace;
    if (!manager.readWorkspace(name, workspace)) {
        // Kept aside, never left in place to be written over.
        check(!QFile::exists(path));
        check(!manager.listWorkspaces().contains(name));
        return;
    }
    const int version = workspace.layout.value(QStringLiteral("version")).toInt();
    check(version == 3 || version == 4);
    const bool loaded = manager.loadWorkspace(name, &window);
    check(loaded == LayoutPresenter::isAcceptedDocument(workspace.layout));
    if (!loaded) {
        check(window.toJson() == before);
        check(!QFile::exists(path));
        return;
    }
    checkWindow(window);
    check(manager.saveWorkspace(name, &window));
    check(manager.workspaceLayout(name) == window.toJson());
}

void pageFile(const QByteArray &bytes)
{
    check(writeFile(fixture->input, bytes));
    LayoutPresenter &window = *fixture->window;
    PageLibrary &library = *window.pageLibrary();
    const qsizetype pages = library.pages().size();
    PagePresenter *page = library.importPage(fixture->input);
    if (!page) {
        check(library.pages().size() == pages);
        return;
    }
    check(library.pages().size() == pages + 1);
    check(QFile::exists(page->filePath()));
    const QString name = page->name();
    check(library.findPageByName(name) == page);
    const QJsonObject document{
        {"object", "LayoutPresenter"},
        {"version", 4},
        {"subwindows", QJsonArray{QJsonObject{}, QJsonObject{{"pages", QJsonArray{name, "A"}}}}}};
    check(window.applyLayout(document));
    check(window.pagesPresenters().at(1)->pagePresenters().contains(page));
    checkWindow(window);
    check(library.deletePageFile(name));
    check(!window.pagesPresenters().at(1)->pagePresenters().contains(page));
    check(library.pages().size() == pages);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QTemporaryDir home;
    for (const char *name : {"data", "config", "cache", "runtime"})
        QDir(home.path()).mkpath(QLatin1String(name));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home.path() + QStringLiteral("/runtime")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv);
    QCoreApplication::setApplicationName(QStringLiteral("QuintrelFuzz"));
    // Refusals are warnings and toasts with no window to show them: not findings.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    fixture = new Fixture;
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(appData + QStringLiteral("/pages"));
    int channel = 100;
    for (const char *name : {"A", "B", "C", "D"})
        writeFile(appData + QStringLiteral("/pages/%1.qlp").arg(QLatin1String(name)),
                  pageFile(channel++));
    // No program folder: no seed layout and no built-in pages.
    LayoutPresenter::setInstalledFilesFolder(fixture->home.path());
    fixture->input = fixture->home.filePath(QStringLiteral("input.qlp"));
    fixture->settings = std::make_unique<SettingsPresenter>();
    fixture->manager = std::make_unique<WorkspaceManager>(fixture->settings.get());
    check(fixture->manager->initialize());
    fixture->window = std::make_unique<LayoutPresenter>(fixture->settings.get());
    fixture->fresh = std::make_unique<LayoutPresenter>(fixture->settings.get());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0: {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        layoutDocument(document.isObject() ? document.object() : QJsonObject());
        break;
    }
    case 1:
        workspaceFile(bytes);
        break;
    default:
        pageFile(bytes);
        break;
    }
    // Deletions the views would see later happen now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
