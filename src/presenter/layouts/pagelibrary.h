#pragma once

#include "pages/pagepresenter.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The pages of one page folder: one page object per page file, keyed by the file's absolute
// path, and the file operations on them (create, clone, delete, rename, import, export). One
// library per folder serves every window of the process, so each page file is read once and a
// page open in two windows is one object: an edit in one window shows in the other, and no
// window writes over another's changes with an older copy. Pages made, renamed or deleted in
// one window reach all of them through the library's signals.
//
// Page names and file names: a page is named after its file ("Brakes.qlp" is Brakes). A name
// becomes a file name by leaving out the characters that cannot or should not stand in one
// ($ ( ) . / * \ : ? " < > | and control characters) and the spaces around it; a name with
// nothing left is refused. Refusals and failures that the user caused are shown as toasts.
// GUI thread only.
class PageLibrary : public QObject
{
    Q_OBJECT

public:
    static constexpr QLatin1String pageFileExtension{".qlp"};

    // The library of `folder` (an absolute path), made and loaded on first use and shared
    // until the last holder lets it go.
    static std::shared_ptr<PageLibrary> forFolder(const QString &folder);
    ~PageLibrary() override;

    QString folder() const { return m_folder; }
    // The pages by absolute file path, in path order.
    const QMap<QString, PagePresenter *> &pages() const { return m_pages; }
    PagePresenter *page(const QString &path) const { return m_pages.value(path, nullptr); }
    // The first page, in path order, named exactly `name`; null when none is.
    PagePresenter *findPageByName(const QString &name) const;
    // The names of the pages, in path order.
    QStringList names() const;
    // The name that picks this very page out of the library again: its file's name without the
    // extension. A page's own name ends at the first dot of its file's name, so "Tyres.qlp" and
    // "Tyres.v2.qlp" are both named Tyres; a layout that named them so would reopen the other.
    static QString documentNameOf(const PagePresenter *page);
    // The page whose file is `name` with the extension, else the first named `name`.
    PagePresenter *findPageByDocumentName(const QString &name) const;

    // `name` without the characters a file name leaves out; empty when nothing is left.
    static QString cleanPageName(const QString &name);
    // The page file's name for `name`, or empty when the name is refused.
    static QString pageFileNameForName(const QString &name);
    // The absolute path of the page file for `name`, or empty when the name is refused.
    QString fullPathForPageName(const QString &name) const;
    // The text before the last ".qlp", or the whole text.
    static QString pageNameFromFileName(const QString &fileName);
    // `base`, else `base word`, else `base word 2`, ...: the first whose file the folder does
    // not hold. The folder is listed once.
    QString uniquePageName(const QString &base, const QString &word) const;

    // A new empty page named New Page (or its first free variant); null, with a toast, when
    // its file cannot be written.
    PagePresenter *createPage();
    // A copy of the page under a free name ending in Copy, written at once; null when there is
    // no such page or the copy cannot be written.
    PagePresenter *clonePage(const QString &pageName);
    // Deletes the page file and takes the page out of the library (its tabs close on
    // pageRemoved). False, with a toast, when the file stays.
    bool deletePageFile(const QString &pageName);
    // Renames the page and its file. Refused, with a toast, when the new name is empty once
    // cleaned, or another page or file has it, or the file cannot be renamed.
    bool renamePage(const QString &oldPageName, const QString &newPageName);
    // Writes the page file as it is stored to `path`, replacing what is there.
    bool exportPage(const QString &pageName, const QString &path);
    // A copy of the page file at `path`, under its base name or the first free variant ending
    // in imported. Null, with a toast, when the file cannot be read, is not a page, or cannot
    // be written.
    PagePresenter *importPage(const QString &path);

    // What a page's panes plot and draw, each list sorted and without repeats. Kept until the
    // page's panes change, so that the windows, which collect them on every tab switch, walk a
    // page's tree only after an edit.
    struct PageIds
    {
        std::vector<TorvakId::Raw> plotted;
        std::vector<TorvakId::Raw> fullFidelity;
        std::vector<TorvakId::Raw> events;
    };
    const PageIds &idsOf(const PagePresenter *page);

Q_SIGNALS:
    void pageInserted(PagePresenter *page);
    // The page's file was deleted; it stays alive (without a file) until the library goes.
    void pageRemoved(PagePresenter *page);
    // The page has a new name (and file): layouts that show it name it anew. `oldName` is the
    // name layouts knew it by (documentNameOf before the rename).
    void pageRenamed(PagePresenter *page, const QString &oldName);
    // The list of names changed: a page came, went or was renamed.
    void namesChanged();

private:
    explicit PageLibrary(const QString &folder);
    void loadPages();
    void insert(const QString &path, PagePresenter *page);
    // Connects the page so that its kept ids go when its panes change; before any window
    // connects to it, so that they go before the windows collect again.
    void track(PagePresenter *page);

    const QString m_folder;
    QMap<QString, PagePresenter *> m_pages;
    QHash<const PagePresenter *, PageIds> m_ids;
};
