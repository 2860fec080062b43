/*
 * Holds one window's layout: the pages open as tabs in each subwindow, the split ratios, the mode
 * and the floating gauges. Pages belong to a PageLibrary, and the tab lists learn of them through
 * the pageAdded and pageRemoved signals. A change ends in layoutChanged(), which restarts a
 * single-shot timer that writes the start-up file. Loading runs from readLayout() through
 * fromJson() to applyDocument(), while m_loading holds back saves and the plotted-channel update.
 * The channel ids of the open pages are merged into sorted lists and signalled whenever pages,
 * plots or previews change.
 */
#include "layouts/layoutpresenter.h"

#include "layouts/filesystemmodel.h"
#include "layouts/filesystemmodelfilter.h"
#include "layouts/pagelibrary.h"
#include "logging/logcategories.h"
#include "pages/pagepresenter.h"
#include "plot/plotpresenter.h"
#include "presenter/toastmanager.h"
#include "qtutil/readfile.h"
#include "qtutil/savefile.h"
#include "settings/settingspresenter.h"

#include <QAbstractFileIconProvider>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

const QLatin1String objectKey("object");
const QLatin1String objectTag("LayoutPresenter");
const QLatin1String versionKey("version");
const QLatin1String subwindowsKey("subwindows");
const QLatin1String pagesKey("pages");
const QLatin1String selectedPageIndexKey("selectedPageIndex");
const QLatin1String auxPageSplitRatioKey("auxPageSplitRatio");
const QLatin1String doubleDeckerKey("doubleDeckerPlotsSplitRatio");
const QLatin1String horisontalKey("horisontalSplitRatio");
const QLatin1String layoutModeKey("layoutMode");
const QLatin1String showLapsKey("showLaps");
const QLatin1String auxPageVisibleKey("auxPageVisible");
const QLatin1String selectedSubWindowIndexKey("selectedSubWindowIndex");
const QLatin1String floatingGaugesKey("floatingGauges");

const QLatin1String layoutFileName("layout.json");
const QLatin1String seedFileName("default_layout.json");
const QLatin1String builtinPagesFolderName("pages");

constexpr double defaultRatio = 0.5;
// The mode doubles as the index of the last subwindow that can be selected: 3 lets the selection
// reach subwindows 1, 2 and 3, and 0, the aux page, while that is visible.
constexpr int defaultLayoutMode = 3;
// A layout document is a few kilobytes; a larger file is not one.
constexpr qint64 maxLayoutFileSize = 16 * 1024 * 1024;

// The page browser shows names only. The default icon provider reads the start of every file in
// a folder that changes to guess its type, on the GUI thread of every window, each time any
// window writes its start-up layout or a page; a window reloading its workspace after another's
// change paid for it in every window.
class NameOnlyIconProvider : public QAbstractFileIconProvider
{
public:
    QIcon icon(IconType) const override { return {}; }
    QIcon icon(const QFileInfo &) const override { return {}; }
    QString type(const QFileInfo &info) const override
    {
        return info.isDir() ? QStringLiteral("Folder") : info.suffix() + QStringLiteral(" File");
    }
};

// Stateless and shared by every model, whose gatherer threads use it until the models go.
QAbstractFileIconProvider *nameOnlyIconProvider()
{
    static NameOnlyIconProvider provider;
    return &provider;
}

// While this is empty, installedFilesFolder() answers with the program's own directory.
QString &installedFilesFolderOverride()
{
    static QString folder;
    return folder;
}

QString appDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// A JSON number that is a whole number in int's range.
bool readIntegral(const QJsonValue &value, int &out)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // The range is tested before the cast, because converting a double that int cannot hold is
    // undefined. 3.0 passes; 3.5 fails, as its floor is 3. A refused value leaves `out` untouched.
    if (!std::isfinite(number) || number != std::floor(number) || number < INT_MIN ||
        number > INT_MAX)
        return false;
    out = int(number);
    return true;
}

int readInt(const QJsonObject &object, QLatin1String key, int fallback)
{
    int value = fallback;
    return readIntegral(object.value(key), value) ? value : fallback;
}

// A share of an area: outside 0..1 one of the parts would have a negative size.
double readRatio(const QJsonObject &object, QLatin1String key)
{
    // A missing or non-numeric entry gives the even split of 0.5, while a number out of range
    // moves to the nearer end: 1.7 reads as 1.0 and -0.2 as 0.0.
    const QJsonValue value = object.value(key);
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return defaultRatio;
    return std::clamp(value.toDouble(), 0.0, 1.0);
}

bool readBool(const QJsonObject &object, QLatin1String key, bool fallback)
{
    const QJsonValue value = object.value(key);
    return value.isBool() ? value.toBool() : fallback;
}

// Files copied from the program's folder may be read-only there; the copies are the user's.
void makeOwnersFile(const QString &path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                    QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
}

// The ids in ascending order, each once. They come as the pages' sorted runs with the preview
// ids between them; a merge sort takes such runs in n log n without a bad case, where an
// introsort fell back to its heap sort and took ten times as long. The collection runs on
// every tab switch.
QList<TorvakId> sortedUnique(std::vector<TorvakId::Raw> &raws)
{
    // Works in the caller's vector. 7, 3, 7, 5 is sorted to 3, 5, 7, 7 and then loses the second
    // 7; unique compares neighbours only, so the sort has to come first.
    std::stable_sort(raws.begin(), raws.end());
    raws.erase(std::unique(raws.begin(), raws.end()), raws.end());
    return QList<TorvakId>(raws.cbegin(), raws.cend());
}

} // namespace

QString LayoutPresenter::installedFilesFolder()
{
    if (!installedFilesFolderOverride().isEmpty())
        return installedFilesFolderOverride();
    return QCoreApplication::applicationDirPath();
}

// Call this before constructing a presenter, whose constructor already reads the folder for the
// built-in pages and the default layout.
void LayoutPresenter::setInstalledFilesFolder(const QString &folder)
{
    installedFilesFolderOverride() = folder;
}

LayoutPresenter::LayoutPresenter(SettingsPresenter *settingsPresenter)
    : QObject(nullptr), m_settings(settingsPresenter)
{
    // The members are set directly, before any of the connections below exist, so the starting
    // values neither schedule a save nor touch tab lists that have not been made yet.
    m_selectedSubWindowIndex = 0;
    m_previewChannelId = 0;
    m_auxPageSplitRatio = defaultRatio;
    m_doubleDeckerPlotsSplitRatio = defaultRatio;
    m_rhsDoubleDeckerPlotsSplitRatio = defaultRatio;
    m_horisontalSplitRatio = defaultRatio;
    m_layoutMode = defaultLayoutMode;
    m_auxPageVisible = false;
    m_layoutEditing = false;
    m_showLaps = false;
    m_isPrimaryWindow = false;

    m_availablePages = new QStringListModel(this);
    m_saveTimer = new QTimer(this);
    m_floatingGauges = new FloatingGaugesPresenter(this);
    connect(m_floatingGauges, &FloatingGaugesPresenter::gaugesModified, this,
            &LayoutPresenter::layoutChanged);

    // Each start() of a running timer begins the interval again, so a burst of changes, such as a
    // splitter being dragged, is written once after it has been quiet for saveDelayMs.
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(saveDelayMs);
    connect(m_saveTimer, &QTimer::timeout, this, &LayoutPresenter::saveStartupLayout);

    connect(this, &LayoutPresenter::selectedSubWindowIndexChanged, this,
            &LayoutPresenter::updatePreviewSettings);

    // The position in m_pagesPresenters is the subwindow's index throughout: in the selection, in
    // pageAdded and in the document's list. Index 0 is the aux page.
    for (int i = 0; i < subWindowCount; ++i) {
        auto *pages = new PagesPresenter(this, i, i == 0);
        m_pagesPresenters.append(pages);
        connect(pages, &PagesPresenter::visiblePagesChanged, this, [this] {
            updateAllPlottedChannelIds();
            updateAllDrawnEventIds();
            layoutChanged();
        });
        connect(pages, &PagesPresenter::currentPageChanged, this,
                &LayoutPresenter::updatePreviewSettings);
        connect(this, &LayoutPresenter::pageRemoved, pages, &PagesPresenter::removePage);
        // The signal reaches the tab list of each subwindow and carries the index of the one it is
        // meant for.
        connect(this, &LayoutPresenter::pageAdded, pages, &PagesPresenter::addPage);
    }

    // A value that toJson() writes needs a connection like these for its change to start a save by
    // itself. applyDocument() changes the same properties, but m_loading makes layoutChanged()
    // return at once then.
    connect(this, &LayoutPresenter::auxPageSplitRatioChanged, this,
            &LayoutPresenter::layoutChanged);
    connect(this, &LayoutPresenter::doubleDeckerPlotsSplitRatioChanged, this,
            &LayoutPresenter::layoutChanged);
    connect(this, &LayoutPresenter::horisontalSplitRatioChanged, this,
            &LayoutPresenter::layoutChanged);
    connect(this, &LayoutPresenter::layoutModeChanged, this, &LayoutPresenter::layoutChanged);
    connect(this, &LayoutPresenter::auxPageVisibleChanged, this, &LayoutPresenter::layoutChanged);
    connect(this, &LayoutPresenter::showLapsChanged, this, &LayoutPresenter::layoutChanged);

    // This comes first because it settles pageFilesFolder(), which the browser and the library
    // below are both opened on.
    setUpPageFolder();
    setUpPageBrowser();

    m_library = PageLibrary::forFolder(pageFilesFolder());
    connect(m_library.get(), &PageLibrary::pageInserted, this, &LayoutPresenter::connectPage);
    connect(m_library.get(), &PageLibrary::pageRemoved, this,
            &LayoutPresenter::onPageRemovedFromLibrary);
    connect(m_library.get(), &PageLibrary::namesChanged, this,
            &LayoutPresenter::updateAvailablePages);
    // The layout names its pages: a renamed page that this window shows is a change of it.
    connect(m_library.get(), &PageLibrary::pageRenamed, this, [this](PagePresenter *page) {
        if (openPages().contains(page))
            layoutChanged();
    });
    // Pages that the library already held before the connection to pageInserted are hooked up
    // here; later ones arrive through that signal.
    for (PagePresenter *page : m_library->pages())
        connectPage(page);
    updateAvailablePages();

    // Loading needs everything above: it finds pages in the library and opens them by signals to
    // the tab lists.
    loadStartupLayout();
    // Without a layout file the selection would still be 0, the aux page, which starts hidden.
    set_selectedSubWindowIndex(1);
}

LayoutPresenter::~LayoutPresenter()
{
    // A change of the last half second is not lost with the window.
    if (m_saveTimer->isActive()) {
        // The save comes before anything is torn down, since toJson() reads the tab lists and the
        // floating gauges.
        m_saveTimer->stop();
        saveStartupLayout();
    }
    delete m_floatingGauges;
    m_floatingGauges = nullptr;
    // The tab lists go before the pages they list, which may go with the library.
    qDeleteAll(m_pagesPresenters);
    m_pagesPresenters.clear();
    // The library can outlive this window. Its connections and those of its pages are cut before
    // it is released, so no signal from them reaches a slot of a half-destroyed presenter.
    disconnect(m_library.get(), nullptr, this, nullptr);
    for (PagePresenter *page : m_library->pages())
        disconnect(page, nullptr, this, nullptr);
    m_library.reset();
}

// Null when the selection is outside the list of subwindows; callers test for it.
PagesPresenter *LayoutPresenter::selectedPagesPresenter() const
{
    return m_selectedSubWindowIndex >= 0 && m_selectedSubWindowIndex < m_pagesPresenters.size()
               ? m_pagesPresenters.at(m_selectedSubWindowIndex)
               : nullptr;
}

QAbstractItemModel *LayoutPresenter::pageFileSystemModel() const
{
    return m_pageFileSystemFilter;
}

// --- Page folder, browser and library ------------------------------------------------------------

void LayoutPresenter::setUpPageFolder()
{
    // Without settings, or with no folder stored in them, the path is empty, and
    // changeRootFolder() then falls back to the built-in pages' folder under the application data
    // and stores that as the setting.
    changeRootFolder(
        QUrl::fromLocalFile(m_settings ? m_settings->rootPageLayoutPath() : QString()));
    const QString appData = appDataFolder();
    QDir().mkpath(appData);
    const QString builtinTarget = appData + QLatin1Char('/') + builtinPagesFolderName;
    // The built-in pages are copied only when their folder does not exist. A page the user deleted
    // therefore stays deleted at the next start, while removing the whole folder brings the set
    // back.
    if (!QFileInfo::exists(builtinTarget)) {
        QDir().mkpath(builtinTarget);
        copyBuiltinPages(builtinTarget);
    }
    // A folder the user chose may have gone; pages made now need it.
    QDir().mkpath(pageFilesFolder());
    set_layoutFullPathAndFilename(appData + QLatin1Char('/') + layoutFileName);
}

void LayoutPresenter::copyBuiltinPages(const QString &targetFolder) const
{
    const QDir source(installedFilesFolder() + QLatin1Char('/') + builtinPagesFolderName);
    if (!source.exists())
        return;
    const QStringList files =
        source.entryList({getPageFileFilter()}, QDir::Files, QDir::NoSort | QDir::Unsorted);
    for (const QString &file : files) {
        const QString target = targetFolder + QLatin1Char('/') + file;
        // QFile::copy refuses to overwrite, so a file of the same name has to go first.
        QFile::remove(target);
        if (QFile::copy(source.filePath(file), target))
            makeOwnersFile(target);
    }
}

void LayoutPresenter::setUpPageBrowser()
{
    m_pageFileSystem = new FileSystemModel(this);
    // Replaces the provider that FileSystemModel's constructor installed.
    m_pageFileSystem->setIconProvider(nameOnlyIconProvider());
    m_pageFileSystem->setNameFilters({getPageFileFilter()});
    // Files that do not match the filter are hidden; by default the model would list them greyed
    // out.
    m_pageFileSystem->setNameFilterDisables(false);
    m_pageFileSystem->setRootPath(pageFilesFolder());
    m_pageFileSystemFilter = new FileSystemModelFilter(this);
    m_pageFileSystemFilter->setSourceModel(m_pageFileSystem);
    // The filter proxy does not sort dynamically, so this sets the column and each finished
    // directory load calls invalidate() to sort again. Without that connection, files read later
    // would stay in the order they arrived.
    m_pageFileSystemFilter->sort(0);
    connect(m_pageFileSystem, &QFileSystemModel::directoryLoaded, m_pageFileSystemFilter,
            &QSortFilterProxyModel::invalidate);
    Q_EMIT pageFileSystemModelChanged(m_pageFileSystemFilter);
    // The index belongs to the proxy, not to the file-system model, so it can be mapped only once
    // the source model is set. It is persistent because re-sorting moves rows and would leave a
    // plain index stale.
    m_pageFileSystemRootIndex = QPersistentModelIndex(
        m_pageFileSystemFilter->mapFromSource(m_pageFileSystem->index(pageFilesFolder())));
    Q_EMIT pageFileSystemRootIndexChanged(m_pageFileSystemRootIndex);
}

void LayoutPresenter::changeRootFolder(const QUrl &fileURL)
{
    // The folder may come as a file URL or as a URL holding a bare path without a scheme. The
    // second kind is decoded in full, so "%20" becomes a space again.
    QString path = fileURL.isLocalFile() ? fileURL.toLocalFile() : fileURL.path(QUrl::FullyDecoded);
    if (path.isEmpty())
        path = appDataFolder() + QLatin1Char('/') + builtinPagesFolderName;
    // Brings spellings of one folder to a single form: "/data/x/../pages/" becomes "/data/pages".
    path = QDir::cleanPath(path);
    if (m_settings)
        m_settings->set_rootPageLayoutPath(path);
    set_pageFilesFolder(path);
}

QString LayoutPresenter::getPageFileFilter() const
{
    return QStringLiteral("*") + PageLibrary::pageFileExtension;
}

void LayoutPresenter::connectPage(PagePresenter *page)
{
    // With UniqueConnection a second call for the same page adds no second connection, so a change
    // still runs each slot once. Qt supports the flag for member functions but not for lambdas, so
    // these slots have to stay methods.
    connect(page, &PagePresenter::childPlottedChannelIdsChanged, this,
            &LayoutPresenter::updateAllPlottedChannelIds, Qt::UniqueConnection);
    connect(page, &PagePresenter::childDrawnEventIdsChanged, this,
            &LayoutPresenter::updateAllDrawnEventIds, Qt::UniqueConnection);
    connect(page, &PagePresenter::previewSettingsChanged, this,
            &LayoutPresenter::updatePreviewSettings, Qt::UniqueConnection);
}

void LayoutPresenter::updateAvailablePages()
{
    const QStringList names = m_library->names();
    // Setting the list resets the model, which costs attached views their selection and scroll
    // position, so an unchanged list is left alone.
    if (m_availablePages->stringList() != names)
        m_availablePages->setStringList(names);
}

void LayoutPresenter::onPageRemovedFromLibrary(PagePresenter *page)
{
    // The tab lists are told first so that they can drop the page; after that its own signals no
    // longer trigger updates here.
    Q_EMIT pageRemoved(page);
    disconnect(page, nullptr, this, nullptr);
}

QString LayoutPresenter::pageFileNameForName(const QString &name)
{
    return PageLibrary::pageFileNameForName(name);
}

QString LayoutPresenter::fullPathForPageName(const QString &name) const
{
    return m_library->fullPathForPageName(name);
}

QString LayoutPresenter::pageNameFromFileName(const QString &fileName)
{
    return PageLibrary::pageNameFromFileName(fileName);
}

QString LayoutPresenter::uniquePageName(const QString &base, const QString &word) const
{
    return m_library->uniquePageName(base, word);
}

PagePresenter *LayoutPresenter::findPageByName(const QString &name) const
{
    return m_library->findPageByName(name);
}

void LayoutPresenter::createPage()
{
    // A new page is opened in the selected subwindow at once, which clonePage() and importPage()
    // do not do. If the library returns null, nothing changes.
    if (PagePresenter *page = m_library->createPage())
        addPageToCurrentPageView(page->filePath());
}

void LayoutPresenter::deletePageFile(const QString &pageName)
{
    // No tab is closed here. That happens when the library reports pageRemoved, which
    // onPageRemovedFromLibrary() passes on to the tab lists.
    m_library->deletePageFile(pageName);
}

void LayoutPresenter::renamePage(const QString &oldPageName, const QString &newPageName)
{
    m_library->renamePage(oldPageName, newPageName);
}

void LayoutPresenter::clonePage(const QString &pageName)
{
    m_library->clonePage(pageName);
}

void LayoutPresenter::exportPage(const QString &pageName, const QString &exportFullPathAndFilename)
{
    m_library->exportPage(pageName, exportFullPathAndFilename);
}

void LayoutPresenter::importPage(const QString &importFullPathAndFilename)
{
    m_library->importPage(importFullPathAndFilename);
}

// --- Subwindows ---------------------------------------------------------------------------------

void LayoutPresenter::layoutChanged()
{
    // While a document is being applied the state is half old and half new; saving it now could
    // overwrite the file with a mixture.
    if (m_loading)
        return;
    // Moves the selection off a subwindow that is no longer shown, before listeners hear of the
    // change. Hiding a selected aux page selects 1; going from mode 3 to mode 1 with subwindow 3
    // selected also selects 1.
    if (m_selectedSubWindowIndex == 0 && !m_auxPageVisible)
        set_selectedSubWindowIndex(1);
    else if (m_selectedSubWindowIndex > m_layoutMode)
        set_selectedSubWindowIndex(m_layoutMode);
    m_saveTimer->start();
    Q_EMIT layoutStateChanged();
}

void LayoutPresenter::selectNextPage()
{
    if (PagesPresenter *pages = selectedPagesPresenter())
        pages->selectNextPage();
}

void LayoutPresenter::selectPreviousPage()
{
    if (PagesPresenter *pages = selectedPagesPresenter())
        pages->selectPreviousPage();
}

void LayoutPresenter::selectNextSubwindow()
{
    // The selection runs in a ring from the lowest visible subwindow to m_layoutMode. In mode 3
    // with the aux page hidden it goes 1, 2, 3, 1; with the aux page visible, 3 is followed by 0.
    const int lowest = m_auxPageVisible ? 0 : 1;
    int next = m_selectedSubWindowIndex + 1;
    if (next > m_layoutMode)
        next = lowest;
    set_selectedSubWindowIndex(next);
}

void LayoutPresenter::selectPreviousSubwindow()
{
    const int lowest = m_auxPageVisible ? 0 : 1;
    int previous = m_selectedSubWindowIndex - 1;
    // The same ring backwards: from 1 with the aux page hidden, the step to 0 falls below the
    // lowest and wraps to m_layoutMode.
    if (previous < lowest)
        previous = m_layoutMode;
    set_selectedSubWindowIndex(previous);
}

void LayoutPresenter::addPageToCurrentPageView(const QString &fullPathAndFilename)
{
    // The path is made absolute and cleaned before the look-up, so that a relative path or one
    // with ".." can still match. A path the library has no page for is ignored.
    PagePresenter *page =
        m_library->page(QDir::cleanPath(QFileInfo(fullPathAndFilename).absoluteFilePath()));
    if (!page)
        return;
    Q_EMIT pageAdded(page, m_selectedSubWindowIndex);
    updateAllPlottedChannelIds();
    updateAllDrawnEventIds();
    layoutChanged();
}

void LayoutPresenter::addPageByShortNameToCurrentPageView(const QString &tabName)
{
    const QString path = fullPathForPageName(tabName);
    if (m_library->page(path)) {
        addPageToCurrentPageView(path);
        return;
    }
    // A page's name ends at the first dot of its file's name ("Tyres.v2.qlp" is Tyres), so the
    // page search offers names that no file is named after alone: those are the pages' own.
    if (const PagePresenter *page = findPageByName(tabName))
        addPageToCurrentPageView(page->filePath());
}

void LayoutPresenter::closeSelectedPage()
{
    if (PagesPresenter *pages = selectedPagesPresenter())
        pages->closePage(pages->selectedPageIndex());
}

void LayoutPresenter::closeAllPages()
{
    for (PagesPresenter *pages : std::as_const(m_pagesPresenters))
        pages->closeAllPages();
}

void LayoutPresenter::closeWindow()
{
    Q_EMIT closeWindowRequest();
}

void LayoutPresenter::updatePreviewSettings()
{
    // If the selected subwindow has no current page, the previous preview channel stays set.
    if (PagesPresenter *pages = selectedPagesPresenter()) {
        if (PagePresenter *page = pages->currentPage())
            set_previewChannelId(page->previewChannelId());
    }
    // The previews of all open pages with a plot are part of the plotted ids, so the lists are
    // rebuilt even when the selected page's preview did not change.
    updateAllPlottedChannelIds();
    updateAllDrawnEventIds();
}

// --- Plotted channels and drawn events ----------------------------------------------------------

QList<PagePresenter *> LayoutPresenter::openPages() const
{
    QList<PagePresenter *> pages;
    for (const PagesPresenter *subwindow : m_pagesPresenters) {
        for (PagePresenter *page : subwindow->pagePresenters()) {
            // One page may be open in several subwindows, but its ids need gathering once.
            if (!pages.contains(page))
                pages.append(page);
        }
    }
    return pages;
}

void LayoutPresenter::updateAllPlottedChannelIds()
{
    // Each page opened during a load would gather everything again; applyDocument() calls this
    // once at its end instead.
    if (m_loading)
        return;
    std::vector<TorvakId::Raw> normal;
    std::vector<TorvakId::Raw> full;
    for (const PagePresenter *page : openPages()) {
        // A page without a root plot adds nothing, not even its preview channel.
        if (!page->rootPlot())
            continue;
        const PageLibrary::PageIds &ids = m_library->idsOf(page);
        normal.insert(normal.end(), ids.plotted.cbegin(), ids.plotted.cend());
        full.insert(full.end(), ids.fullFidelity.cbegin(), ids.fullFidelity.cend());
        // The preview channel counts as plotted at normal fidelity. It often repeats an id already
        // gathered, which sortedUnique() removes.
        normal.push_back(page->previewChannelId());
    }
    // Duplicates are removed within each list, not between them: a channel plotted at both
    // fidelities stays in both.
    m_normalFidelityIds = sortedUnique(normal);
    m_fullFidelityIds = sortedUnique(full);
    Q_EMIT normalFidelityPlottedChannelIdsChanged(m_normalFidelityIds);
    Q_EMIT fullFidelityPlottedChannelIdsChanged(m_fullFidelityIds);
}

void LayoutPresenter::updateAllDrawnEventIds()
{
    std::vector<TorvakId::Raw> events;
    for (const PagePresenter *page : openPages()) {
        if (!page->rootPlot())
            continue;
        const PageLibrary::PageIds &ids = m_library->idsOf(page);
        events.insert(events.end(), ids.events.cbegin(), ids.events.cend());
    }
    m_drawnEventIds = sortedUnique(events);
    Q_EMIT drawnEventChannelIdsChanged(m_drawnEventIds);
}

// --- Layout document ----------------------------------------------------------------------------

QJsonObject LayoutPresenter::toJson() const
{
    QJsonArray subwindows;
    for (const PagesPresenter *pages : m_pagesPresenters) {
        QJsonArray names;
        // Pages are written under the name that findPageByDocumentName() looks up on reading, so
        // the two library methods have to agree.
        for (const PagePresenter *page : pages->pagePresenters())
            names.append(PageLibrary::documentNameOf(page));
        // The index counts tabs in the same order as the names beside it, which is what lets
        // selectedTab() turn it back into a page.
        subwindows.append(
            QJsonObject{{pagesKey, names}, {selectedPageIndexKey, pages->selectedPageIndex()}});
    }
    return QJsonObject{
        {objectKey, objectTag},
        {versionKey, documentVersion},
        {subwindowsKey, subwindows},
        {auxPageSplitRatioKey, m_auxPageSplitRatio},
        {doubleDeckerKey, m_doubleDeckerPlotsSplitRatio},
        {horisontalKey, m_horisontalSplitRatio},
        {layoutModeKey, m_layoutMode},
        {showLapsKey, m_showLaps},
        {auxPageVisibleKey, m_auxPageVisible},
        {selectedSubWindowIndexKey, m_selectedSubWindowIndex},
        {floatingGaugesKey, m_floatingGauges->toJson()},
    };
}

bool LayoutPresenter::isAcceptedDocument(const QJsonObject &document)
{
    const QJsonValue tag = document.value(objectKey);
    if (!tag.isString() || tag.toString() != objectTag)
        return false;
    // A missing or non-integral version reads as 0 and is refused.
    const int version = readInt(document, versionKey, 0);
    // The two versions differ in their subwindow entries: in 3 an entry is the bare array of page
    // names, in 4 an object holding that array and the selected index.
    return version == 3 || version == 4;
}

bool LayoutPresenter::fromJson(const QJsonObject &document)
{
    if (!isAcceptedDocument(document))
        return false;
    // With the empty lists no subwindow counts as kept, and nothing is closed: the document's
    // pages are added to the tabs already open. applyLayout() is the way to replace them.
    return applyDocument(document, {}, {});
}

bool LayoutPresenter::renamePageInDocument(QJsonObject &document, const QString &oldName,
                                           const QString &newName)
{
    const bool listsOnly = readInt(document, versionKey, 0) == 3;
    QJsonArray subwindows = document.value(subwindowsKey).toArray();
    bool renamed = false;
    // Writing through `entry` or `name` changes only the local arrays, as JSON values are copied
    // out of their parents. A new name therefore has to be put back level by level: names into the
    // entry, and the subwindows into the document.
    for (QJsonValueRef entry : subwindows) {
        QJsonObject object = entry.toObject();
        QJsonArray names = listsOnly ? entry.toArray() : object.value(pagesKey).toArray();
        bool here = false;
        for (QJsonValueRef name : names) {
            if (name.isString() && name.toString() == oldName) {
                name = newName;
                here = true;
            }
        }
        if (!here)
            continue;
        renamed = true;
        if (listsOnly) {
            entry = names;
        } else {
            object.insert(pagesKey, names);
            entry = object;
        }
    }
    // A document that does not list the page is left untouched, and the result tells the caller
    // so.
    if (renamed)
        document.insert(subwindowsKey, subwindows);
    return renamed;
}

// Works out which tabs the document would give each subwindow without opening any, so that
// applyLayout() can compare them with the open ones. Names without a page in the library are
// passed over.
QList<LayoutPresenter::PlacedPages> LayoutPresenter::placedPages(const QJsonObject &document) const
{
    const int version = readInt(document, versionKey, 0);
    QList<PlacedPages> placed(m_pagesPresenters.size());
    const QJsonArray subwindows = document.value(subwindowsKey).toArray();
    for (qsizetype i = 0; i < subwindows.size() && i < m_pagesPresenters.size(); ++i) {
        const QJsonValue entry = subwindows.at(i);
        const QJsonArray names =
            version == 3 ? entry.toArray() : entry.toObject().value(pagesKey).toArray();
        PlacedPages &into = placed[i];
        // As the tab list takes them: a page already open is selected again, and the aux page
        // holds only the last.
        for (const QJsonValue &name : names) {
            PagePresenter *page = m_library->findPageByDocumentName(name.toString());
            if (!page)
                continue;
            if (m_pagesPresenters.at(i)->singlePageOnly())
                into.pages = {page};
            else if (!into.pages.contains(page))
                into.pages.append(page);
            // Follows the last name opened. A, B, A gives the tabs A and B with tab 0 selected; in
            // a single-page subwindow A, B leaves just B, also at 0.
            into.selected = int(into.pages.indexOf(page));
        }
    }
    return placed;
}

// The stored index counts the names of the document, whose pages may since have gone (deleted
// while another workspace was shown, or removed outside the program): the selected tab is the
// one of the page that the stored index names, wherever that page now stands. An index that
// names no open page keeps `fallback`, the tab that opening the pages selected, rather than
// showing none or another page.
int LayoutPresenter::selectedTab(int version, const QJsonObject &entry, const QJsonArray &names,
                                 const QList<PagePresenter *> &tabs, int fallback) const
{
    // Version 3 stored no selected index.
    if (version != 4 || !entry.contains(selectedPageIndexKey))
        return fallback;
    int stored = -1;
    readIntegral(entry.value(selectedPageIndexKey), stored);
    // A stored -1 means that no tab was selected. It is returned before the range check below,
    // which would turn it into the fallback.
    if (stored == -1)
        return -1;
    if (stored < 0 || stored >= names.size())
        return fallback;
    // Goes from the stored index to a name, from the name to its page, and from the page to its
    // tab. With names A, B, C, a stored 2 and A since deleted, the tabs are B and C, and C is
    // found at 1. A name without a page gives null, which is in no tab list, so the fallback
    // applies.
    const qsizetype tab =
        tabs.indexOf(m_library->findPageByDocumentName(names.at(stored).toString()));
    return tab >= 0 ? int(tab) : fallback;
}

// The caller must have checked the document with isAcceptedDocument(). `keep` marks the subwindows
// whose tabs already match and `placed` gives the selection that opening them would have left;
// both may be empty.
bool LayoutPresenter::applyDocument(const QJsonObject &document, const QList<bool> &keep,
                                    const QList<PlacedPages> &placed)
{
    const int version = readInt(document, versionKey, 0);
    m_loading = true;

    const QJsonArray subwindows = document.value(subwindowsKey).toArray();
    for (qsizetype i = 0; i < m_pagesPresenters.size(); ++i) {
        PagesPresenter *pages = m_pagesPresenters.at(i);
        // Past the end of the array at() gives an undefined value, which converts to an empty
        // object or array. In version 3 the entry is an array, so the object is empty there too
        // and selectedTab() does not use it.
        const QJsonObject object = subwindows.at(i).toObject();
        const QJsonValue entry = subwindows.at(i);
        const QJsonArray names =
            version == 3 ? entry.toArray() : entry.toObject().value(pagesKey).toArray();
        if (keep.value(i)) {
            // The tab that opening the pages would have left selected, or the document's.
            pages->set_selectedPageIndex(selectedTab(
                version, object, names, pages->pagePresenters(), placed.value(i).selected));
            continue;
        }
        // A subwindow the document does not mention gets no pages and keeps its selection.
        if (i >= subwindows.size())
            continue;
        for (const QJsonValue &name : names) {
            if (PagePresenter *page = m_library->findPageByDocumentName(name.toString()))
                Q_EMIT pageAdded(page, int(i));
        }
        // The index is set after all pages are in, since opening them moves the selection; where
        // the tab lists ended up is the fallback.
        pages->set_selectedPageIndex(selectedTab(version, object, names, pages->pagePresenters(),
                                                 pages->selectedPageIndex()));
    }

    set_auxPageSplitRatio(readRatio(document, auxPageSplitRatioKey));
    set_doubleDeckerPlotsSplitRatio(readRatio(document, doubleDeckerKey));
    set_horisontalSplitRatio(readRatio(document, horisontalKey));
    // An unknown mode moves to the nearest one allowed, which keeps the later comparisons of the
    // selection with m_layoutMode meaningful.
    set_layoutMode(std::clamp(readInt(document, layoutModeKey, defaultLayoutMode), minLayoutMode,
                              maxLayoutMode));
    set_showLaps(readBool(document, showLapsKey, true));
    set_auxPageVisible(readBool(document, auxPageVisibleKey, false));
    m_floatingGauges->fromJson(document.value(floatingGaugesKey).toArray());
    // Cleared before the selection is set, because that change runs updatePreviewSettings(), whose
    // plotted-channel update would otherwise return at once.
    m_loading = false;

    int selected = readInt(document, selectedSubWindowIndexKey, 1);
    // Checked against the aux visibility and mode just applied, so it has to follow them. A stored
    // 3 in mode 2 becomes 1, as does a stored 0 with the aux page hidden.
    if (selected < (m_auxPageVisible ? 0 : 1) || selected > m_layoutMode)
        selected = 1;
    set_selectedSubWindowIndex(selected);
    updateAllPlottedChannelIds();
    updateAllDrawnEventIds();
    return true;
}

bool LayoutPresenter::applyLayout(const QJsonObject &document)
{
    // Checked before anything closes, so a document that is refused leaves the window (and the
    // workspace it saves into) as it was.
    if (!isAcceptedDocument(document))
        return false;
    // Set before pages close, so that emptied tab lists are not saved as the layout.
    // applyDocument() clears the flag again; a return added between here and that call would leave
    // saving switched off.
    m_loading = true;
    const QList<PlacedPages> placed = placedPages(document);
    QList<bool> keep(m_pagesPresenters.size(), false);
    for (qsizetype i = 0; i < m_pagesPresenters.size(); ++i) {
        PagesPresenter *pages = m_pagesPresenters.at(i);
        // Element by element: QList's own comparison hands memcmp a null pointer for an
        // emptied list.
        const QList<PagePresenter *> &open = pages->pagePresenters();
        // A subwindow that already shows the same pages in the same order is not closed and
        // reopened; only its selected tab is set. The same pages in another order do not count as
        // a match.
        keep[i] = open.size() == placed.at(i).pages.size() &&
                  std::equal(open.cbegin(), open.cend(), placed.at(i).pages.cbegin());
        if (!keep[i])
            pages->closeAllPages();
    }
    return applyDocument(document, keep, placed);
}

bool LayoutPresenter::saveLayoutFile(const QString &path) const
{
    const QByteArray bytes = QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
    // QSaveFile writes to a temporary file and replaces the target on commit, so a write that
    // fails halfway leaves the previous layout in place.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
        qtutil::commitSaveFile(file))
        return true;
    qCWarning(presenterLayoutCategory)
        << "Failed to write the window layout" << path << file.errorString();
    file.cancelWriting();
    return false;
}

void LayoutPresenter::saveStartupLayout()
{
    // The flag is cleared when an unreadable layout could not be moved aside; writing then would
    // destroy the very file that was meant to be kept.
    if (m_startupLayoutWritable)
        saveLayoutFile(layoutFullPathAndFilename());
}

LayoutPresenter::ReadResult LayoutPresenter::readLayout(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadResult::NotOpened;
    const QByteArray bytes = qtutil::readUpTo(file, maxLayoutFileSize);
    if (bytes.size() > maxLayoutFileSize || file.error() != QFileDevice::NoError)
        return ReadResult::Unusable;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // Text that is not JSON, or whose top level is not an object, becomes an empty object, which
    // fromJson() refuses for want of a tag. Malformed and foreign files thus end in the same
    // result.
    return fromJson(document.isObject() ? document.object() : QJsonObject()) ? ReadResult::Applied
                                                                             : ReadResult::Unusable;
}

bool LayoutPresenter::readLayoutFile(const QString &path)
{
    // True means that the file could be opened, not that its layout was applied.
    return readLayout(path) != ReadResult::NotOpened;
}

bool LayoutPresenter::loadStartupLayout()
{
    const QString path = layoutFullPathAndFilename();
    const QString seed = installedFilesFolder() + QLatin1Char('/') + seedFileName;
    const auto seedIfMissing = [&] {
        // The default layout is copied only where no file exists, so it never replaces one of the
        // user's.
        if (!QFileInfo::exists(path) && QFileInfo::exists(seed) && QFile::copy(seed, path))
            makeOwnersFile(path);
    };
    seedIfMissing();
    // With neither a layout nor a default to copy, the window keeps the values set in the
    // constructor.
    if (!QFileInfo::exists(path))
        return false;
    // A file that cannot be opened is handled like one with unusable content: both are set aside
    // below.
    if (readLayout(path) == ReadResult::Applied)
        return true;
    setAsideUnreadableStartupLayout();
    // Once the old file has moved away its path is free for the default layout. If the move
    // failed, the user's file is still at that path, and neither the copy nor the removal below
    // may touch it.
    if (m_startupLayoutWritable) {
        seedIfMissing();
        // A seed that cannot be applied either is only a copy: it goes, and the window keeps
        // its initial layout.
        if (QFileInfo::exists(path) && readLayout(path) != ReadResult::Applied)
            QFile::remove(path);
    }
    // True here says that a layout file was found, even if its content could not be used.
    return true;
}

// The file the user's layout was in is kept, under a name of its own beside it, so that a
// hand-edited or damaged file can be mended; the default layout takes its place.
void LayoutPresenter::setAsideUnreadableStartupLayout()
{
    const QString path = layoutFullPathAndFilename();
    QString aside = path + QStringLiteral(".unreadable");
    // Looks for a free name: layout.json.unreadable, then .unreadable-2, up to .unreadable-999. If
    // even that exists, the rename fails, since QFile::rename does not overwrite, and the branch
    // for a file that cannot be moved is taken.
    for (int n = 2; QFileInfo::exists(aside) && n < 1000; ++n)
        aside = path + QStringLiteral(".unreadable-%1").arg(n);
    QString message;
    if (QFile::rename(path, aside)) {
        qCWarning(presenterLayoutCategory)
            << "The window layout could not be read; kept as" << aside;
        // Both values go into one arg() call, which fills the places in a single pass. With two
        // chained calls, a "%2" inside the path would be taken for a place to fill.
        message = tr("The window layout in %1 could not be read. It was kept as %2 and the default "
                     "layout is shown.")
                      .arg(path, QFileInfo(aside).fileName());
    } else {
        m_startupLayoutWritable = false;
        qCWarning(presenterLayoutCategory)
            << "The window layout could not be read nor moved aside:" << path;
        message = tr("The window layout in %1 could not be read. It is left as it is, and "
                     "changes to the layout are not saved to it.")
                      .arg(path);
    }
    // Told once the window that shows toasts exists.
    ToastManager *toasts = ToastManager::instance();
    // The call waits for the event loop, as this runs within the constructor. The message is
    // captured by value because this function has returned by then, and with the manager as
    // context object Qt drops the call if it is destroyed first.
    QMetaObject::invokeMethod(
        toasts, [toasts, message] { toasts->show(message, ToastManager::Warning); },
        Qt::QueuedConnection);
}
