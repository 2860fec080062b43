/*
 * Keeps the page files of one folder and the page objects made from them in step, and hands
 * callers that ask for the same folder the same set. A page name is first turned into a path in
 * the folder, and that path is the key under which the page is held. Operations that make, copy,
 * import, rename or delete a page touch the disk first and change the map only once that has
 * worked, so a failure leaves the map as it was. Signals go out last, when lookups already give
 * the new state. The channel and event ids of a page are worked out on demand and cached until the
 * page reports a change.
 */
#include "layouts/pagelibrary.h"

#include "logging/logcategories.h"
#include "pages/pagepresenter.h"
#include "plot/plotpresenter.h"
#include "presenter/toastmanager.h"
#include "qtutil/readfile.h"
#include "qtutil/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

namespace {

// No page comes near this; a larger file named as a page is not read whole.
constexpr qint64 maxPageFileSize = 64 * 1024 * 1024;
// Bounds the search for a free name, which then ends with an empty name instead of running on.
constexpr int maxUniqueNameTries = 100000;

// The libraries in use, by folder. GUI thread only.
QHash<QString, std::weak_ptr<PageLibrary>> &libraries()
{
    // Holds weak pointers, so the map alone keeps no library alive; the last user's shared pointer
    // decides when one goes.
    static QHash<QString, std::weak_ptr<PageLibrary>> map;
    return map;
}

QStringList pageFileFilter()
{
    return {QStringLiteral("*") + PageLibrary::pageFileExtension};
}

// Dropping the dot and both slashes means a cleaned name can neither carry an extension of its own
// nor lead out of the folder. Control characters go too, but the space (0x20) stays.
bool isLeftOut(QChar c)
{
    switch (c.unicode()) {
    case '$':
    case '(':
    case ')':
    case '.':
    case '/':
    case '*':
    case '\\':
    case ':':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
        return true;
    default:
        return c.unicode() < 0x20 || c.unicode() == 0x7f;
    }
}

void toast(const QString &message, ToastManager::Type type)
{
    ToastManager::instance()->show(message, type);
}

// The whole file, or an error text.
bool readWhole(const QString &path, QByteArray &bytes, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    // No size is asked beforehand: a file over the limit shows itself by a result longer than the
    // limit, which the next check turns into an error.
    bytes = qtutil::readUpTo(file, maxPageFileSize);
    if (bytes.size() > maxPageFileSize) {
        error = PageLibrary::tr("the file is too large");
        return false;
    }
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    return true;
}

// Writes `bytes` as the whole file, or leaves what was there; the error text on failure.
bool writeWhole(const QString &path, const QByteArray &bytes, QString &error)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file that replaces the target only on commit, so a short
    // write or a failed commit leaves the old content in place.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
        qtutil::commitSaveFile(file))
        return true;
    // The text is taken before cancelWriting, while it still describes the step that failed.
    error = file.errorString();
    file.cancelWriting();
    return false;
}

} // namespace

std::shared_ptr<PageLibrary> PageLibrary::forFolder(const QString &folder)
{
    // Different spellings of a folder, such as "pages/" and "pages/../pages", must give one key,
    // or two libraries would hold separate page objects for the same files. Symbolic links are not
    // resolved.
    const QString key = QDir::cleanPath(QDir(folder).absolutePath());
    if (std::shared_ptr<PageLibrary> existing = libraries().value(key).lock())
        return existing;
    std::shared_ptr<PageLibrary> library(new PageLibrary(key));
    libraries().insert(key, library);
    library->loadPages();
    return library;
}

// The folder must be the cleaned key from forFolder, because the destructor looks up its map entry
// by it. The pages are loaded separately.
PageLibrary::PageLibrary(const QString &folder) : m_folder(folder) {}

PageLibrary::~PageLibrary()
{
    auto &map = libraries();
    const auto found = map.constFind(m_folder);
    // A new library of the same folder may have taken the place already.
    if (found != map.cend() && found->expired())
        map.erase(found);
}

// Emits no signals: forFolder calls this before it hands the library to anyone.
void PageLibrary::loadPages()
{
    const QDir dir(m_folder);
    const QStringList files = dir.entryList(pageFileFilter(), QDir::Files | QDir::Readable);
    for (const QString &file : files) {
        const QString path = dir.absoluteFilePath(file);
        auto *page = new PagePresenter(this, path);
        track(page);
        m_pages.insert(path, page);
    }
}

void PageLibrary::track(PagePresenter *page)
{
    // Only drops the cached ids; the next idsOf call collects them again, so a burst of changes
    // costs one collection.
    const auto forget = [this, page] {
        m_ids.remove(page);
    };
    connect(page, &PagePresenter::childPlottedChannelIdsChanged, this, forget);
    connect(page, &PagePresenter::childDrawnEventIdsChanged, this, forget);
    connect(page, &PagePresenter::rootPlotChanged, this, forget);
}

// Returns a reference into the cache, which ends when a change of the page drops the entry. A page
// without a root plot gets empty lists, and these are cached too until its root plot changes.
const PageLibrary::PageIds &PageLibrary::idsOf(const PagePresenter *page)
{
    const auto found = m_ids.constFind(page);
    if (found != m_ids.cend())
        return *found;
    PageIds ids;
    if (const PlotPresenter *root = page->rootPlot()) {
        const QList<PlotPresenter::PlottedChannel> channels = root->collectPlottedChannelIds();
        ids.plotted.reserve(size_t(channels.size()));
        for (const PlotPresenter::PlottedChannel &channel : channels) {
            ids.plotted.push_back(channel.channelId);
            if (channel.fullFidelity)
                ids.fullFidelity.push_back(channel.channelId);
        }
        const QList<int> events = root->collectDrawnEventIds();
        for (const int event : events)
            ids.events.push_back(TorvakId::Raw(event));
        // Sorting comes first because std::unique removes only neighbouring duplicates: 7, 3, 7
        // becomes 3, 7, 7 and then 3, 7.
        for (std::vector<TorvakId::Raw> *list : {&ids.plotted, &ids.fullFidelity, &ids.events}) {
            std::sort(list->begin(), list->end());
            list->erase(std::unique(list->begin(), list->end()), list->end());
        }
    }
    return *m_ids.insert(page, std::move(ids));
}

// The page is tracked and in the map before the signals, so a receiver can already find it by path
// or name.
void PageLibrary::insert(const QString &path, PagePresenter *page)
{
    track(page);
    m_pages.insert(path, page);
    Q_EMIT pageInserted(page);
    Q_EMIT namesChanged();
}

PagePresenter *PageLibrary::findPageByName(const QString &name) const
{
    for (PagePresenter *page : m_pages) {
        if (page->name() == name)
            return page;
    }
    return nullptr;
}

// The file name counts before the page's own name, which may differ from it. A page whose file was
// deleted has no path and falls back to its own name.
QString PageLibrary::documentNameOf(const PagePresenter *page)
{
    const QString path = page->filePath();
    return path.isEmpty() ? page->name() : pageNameFromFileName(QFileInfo(path).fileName());
}

PagePresenter *PageLibrary::findPageByDocumentName(const QString &name) const
{
    // A name with a slash could point outside the folder, so it is never tried as a file and is
    // only compared with the page names.
    if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))) {
        if (PagePresenter *exact = page(QDir(m_folder).absoluteFilePath(name + pageFileExtension)))
            return exact;
    }
    return findPageByName(name);
}

QStringList PageLibrary::names() const
{
    QStringList names;
    names.reserve(m_pages.size());
    for (const PagePresenter *page : m_pages)
        names.append(page->name());
    return names;
}

// Trimming comes after the removal, since dropped characters can leave spaces at the ends: "(a) ("
// becomes "a " and then "a".
QString PageLibrary::cleanPageName(const QString &name)
{
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        if (!isLeftOut(c))
            clean.append(c);
    }
    return clean.trimmed();
}

// A name with nothing left after cleaning gives an empty string, not a bare extension; callers
// take that as no usable name.
QString PageLibrary::pageFileNameForName(const QString &name)
{
    const QString clean = cleanPageName(name);
    return clean.isEmpty() ? QString() : clean + pageFileExtension;
}

QString PageLibrary::fullPathForPageName(const QString &name) const
{
    // A page file named outside this program may hold characters that new names leave out
    // ("Brakes (1).qlp"): the name of a file the folder holds is that file, never the cleaned
    // name of another one.
    if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))) {
        const QString exact = QDir(m_folder).absoluteFilePath(name + pageFileExtension);
        if (m_pages.contains(exact) || QFileInfo(exact).isFile())
            return exact;
    }
    // Without an exact match the cleaned name decides: "Brakes (1)" gives "Brakes 1.qlp", and
    // "../x" gives "x.qlp" inside the folder.
    const QString file = pageFileNameForName(name);
    return file.isEmpty() ? QString() : QDir(m_folder).absoluteFilePath(file);
}

QString PageLibrary::pageNameFromFileName(const QString &fileName)
{
    const qsizetype at = fileName.lastIndexOf(pageFileExtension);
    return at < 0 ? fileName : fileName.left(at);
}

QString PageLibrary::uniquePageName(const QString &base, const QString &word) const
{
    QSet<QString> taken;
    // Hidden and system files count as taken as well, so a new page is not written over one that
    // the normal listing leaves out.
    const QStringList files =
        QDir(m_folder).entryList(pageFileFilter(), QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &file : files)
        taken.insert(file);
    // Covers pages still held here whose file has vanished from the disk.
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it)
        taken.insert(QFileInfo(it.key()).fileName());
    // With base "New Page" and word "Copy" the candidates are "New Page", "New Page Copy", "New
    // Page Copy 2" and so on. With an empty word, the second try cleans to the base again and is
    // skipped as taken, so "New Page 2" follows.
    for (int n = 0; n < maxUniqueNameTries; ++n) {
        QString candidate = base;
        if (n == 1)
            candidate += QStringLiteral(" %1").arg(word);
        else if (n >= 2)
            candidate += word.isEmpty() ? QStringLiteral(" %1").arg(n)
                                        : QStringLiteral(" %1 %2").arg(word).arg(n);
        const QString file = pageFileNameForName(candidate);
        if (!file.isEmpty() && !taken.contains(file))
            return cleanPageName(candidate);
    }
    return {};
}

PagePresenter *PageLibrary::createPage()
{
    const QString name = uniquePageName(tr("New Page"), tr("Copy"));
    const QString path = fullPathForPageName(name);
    // A page made without a file holds one fresh, empty pane.
    const PagePresenter blank(nullptr, QString());
    QString error;
    // The file is written first, because the page object is then made from its path.
    if (path.isEmpty() || !writeWhole(path, blank.toJsonText(), error)) {
        qCInfo(presenterLayoutCategory) << "Failed to create page" << path << error;
        toast(tr("Failed to create page “%1”: %2").arg(name, error), ToastManager::Error);
        return nullptr;
    }
    auto *page = new PagePresenter(this, path);
    insert(path, page);
    return page;
}

PagePresenter *PageLibrary::clonePage(const QString &pageName)
{
    PagePresenter *source = page(fullPathForPageName(pageName));
    if (!source)
        return nullptr;
    const QString name = uniquePageName(pageNameFromFileName(pageName), tr("Copy"));
    const QString path = fullPathForPageName(name);
    if (path.isEmpty())
        return nullptr;
    // Copies the page as it stands in memory, not its file. Name and path are set before saving,
    // so that the copy is stored as itself and not under its source.
    auto *clone = new PagePresenter(this, source->toJson());
    clone->setName(name);
    clone->setFilePath(path);
    // A page without panes (its file was damaged) has nothing to copy; the failure of a write
    // is shown by the page itself.
    if (!source->rootPlot() || !clone->saveToDisk()) {
        if (!source->rootPlot())
            toast(tr("Page “%1” has no panes to copy.").arg(source->name()), ToastManager::Warning);
        delete clone;
        return nullptr;
    }
    insert(path, clone);
    return clone;
}

bool PageLibrary::deletePageFile(const QString &pageName)
{
    const QString path = fullPathForPageName(pageName);
    if (path.isEmpty())
        return false;
    QFile file(path);
    // A file that is already gone counts as deleted; one that cannot be removed keeps its page in
    // the library.
    if (file.exists() && !file.remove()) {
        toast(tr("Failed to delete page “%1”: %2").arg(pageName, file.errorString()),
              ToastManager::Error);
        return false;
    }
    // The page object is taken out of the map but not destroyed here, as views may still show it
    // until they handle pageRemoved.
    PagePresenter *removed = m_pages.take(path);
    if (!removed) {
        qCInfo(presenterLayoutCategory).noquote() << "failed to find page : " + path;
        return true;
    }
    // Without a file the page can no longer write one back while a view still holds it.
    removed->setFilePath(QString());
    m_ids.remove(removed);
    Q_EMIT pageRemoved(removed);
    Q_EMIT namesChanged();
    return true;
}

bool PageLibrary::renamePage(const QString &oldPageName, const QString &newPageName)
{
    const QString oldPath = fullPathForPageName(oldPageName);
    PagePresenter *renamed = page(oldPath);
    if (!renamed)
        return false;
    const QString name = cleanPageName(newPageName);
    if (name.isEmpty()) {
        toast(tr("“%1” cannot be a page name.").arg(newPageName), ToastManager::Warning);
        return false;
    }
    const QString newPath = fullPathForPageName(name);
    if (newPath == oldPath)
        return true;
    // The map is checked as well as the disk, since a held page may have lost its file and its key
    // must not be replaced.
    if (m_pages.contains(newPath) || QFileInfo::exists(newPath)) {
        toast(tr("A page named “%1” already exists.").arg(name), ToastManager::Warning);
        return false;
    }
    if (!renamed->renameFile(newPath)) {
        toast(tr("Failed to rename page “%1”.").arg(oldPageName), ToastManager::Error);
        return false;
    }
    // The map key follows the file only after the move has worked. The cached ids stay valid,
    // being kept by page and not by path.
    m_pages.remove(oldPath);
    m_pages.insert(newPath, renamed);
    // As the layouts and workspaces name it.
    const QString oldName = pageNameFromFileName(QFileInfo(oldPath).fileName());
    renamed->setName(name);
    Q_EMIT pageRenamed(renamed, oldName);
    Q_EMIT namesChanged();
    return true;
}

bool PageLibrary::exportPage(const QString &pageName, const QString &path)
{
    QByteArray bytes;
    QString error;
    const QString source = fullPathForPageName(pageName);
    if (source.isEmpty() || path.isEmpty()) {
        error = tr("no such page or file");
    } else if (readWhole(source, bytes, error) && writeWhole(path, bytes, error)) {
        return true;
    }
    toast(tr("Failed to export page “%1” to %2: %3").arg(pageName, path, error),
          ToastManager::Error);
    return false;
}

PagePresenter *PageLibrary::importPage(const QString &path)
{
    QByteArray bytes;
    QString error;
    const QString fileName = QFileInfo(path).fileName();
    if (!readWhole(path, bytes, error)) {
        qCInfo(presenterLayoutCategory).noquote() << "failed to import : " + path;
        toast(tr("Failed to import %1: %2").arg(fileName, error), ToastManager::Error);
        return nullptr;
    }
    // A file that holds no pane tree would be a page that shows nothing and is never written.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // A temporary page tests the content before anything is written to the folder.
    if (!document.isObject() || !PagePresenter(nullptr, document.object()).rootPlot()) {
        qCInfo(presenterLayoutCategory).noquote() << "failed to import : " + path;
        toast(tr("%1 is not a page file.").arg(fileName), ToastManager::Error);
        return nullptr;
    }
    // baseName stops at the first dot, so "lap.v2.qlp" is imported as "lap", or as "lap imported"
    // when that is taken.
    const QString name = uniquePageName(QFileInfo(path).baseName(), tr("imported"));
    const QString target = fullPathForPageName(name);
    if (target.isEmpty() || !writeWhole(target, bytes, error)) {
        qCInfo(presenterLayoutCategory).noquote() << "failed to import : " + path;
        toast(tr("Failed to import %1: %2").arg(fileName, error), ToastManager::Error);
        return nullptr;
    }
    auto *imported = new PagePresenter(this, target);
    insert(target, imported);
    return imported;
}
