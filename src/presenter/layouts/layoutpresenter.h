#pragma once

#include "channels/torvakid.h"
#include "gauges/floatinggaugespresenter.h"
#include "layouts/pagespresenter.h"
#include "qtutil/property.h"

#include <QAbstractItemModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringListModel>
#include <QUrl>

#include <memory>

class FileSystemModel;
class FileSystemModelFilter;
class PageLibrary;
class PagePresenter;
class QTimer;
class SettingsPresenter;

// The model of one window's data view: five subwindows, each a tab list of pages (subwindow 0
// is the aux page above the others, holding at most one page; 1 to 4 are the main panes, of
// which `layoutMode` are shown), the split ratios between them, the selected subwindow, the
// preview channel of its page, and the window's floating gauges. It also keeps
//  - the layout document: written to the start-up layout file 500 ms after the last change and
//    read from it (seeded once from the program's default_layout.json) when it is made;
//  - the page library of the page folder, shared with the other windows of the process, with
//    its file operations and the page-file browser model;
//  - the channels that the pages of its subwindows plot and the events they draw, which decide
//    what the logs presenter loads.
// Files are written atomically; a start-up layout file that cannot be read is kept aside and
// reported, never overwritten. GUI thread only.
class LayoutPresenter : public QObject
{
    Q_OBJECT
    TV_PROPERTY(int, selectedSubWindowIndex)
    TV_READONLY_PROPERTY(TorvakId::Raw, previewChannelId)
    Q_PROPERTY(
        QList<PagesPresenter *> pagesPresenters READ pagesPresenters NOTIFY pagesPresentersChanged)
    TV_PROPERTY(double, auxPageSplitRatio)
    TV_PROPERTY(double, doubleDeckerPlotsSplitRatio)
    TV_PROPERTY(double, rhsDoubleDeckerPlotsSplitRatio)
    TV_PROPERTY(double, horisontalSplitRatio)
    TV_PROPERTY(int, layoutMode)
    TV_PROPERTY(bool, auxPageVisible)
    Q_PROPERTY(QList<TorvakId> normalFidelityPlottedChannelIds READ normalFidelityPlottedChannelIds
                   NOTIFY normalFidelityPlottedChannelIdsChanged)
    Q_PROPERTY(QList<TorvakId> fullFidelityPlottedChannelIds READ fullFidelityPlottedChannelIds
                   NOTIFY fullFidelityPlottedChannelIdsChanged)
    Q_PROPERTY(QList<TorvakId> drawnEventChannelIds READ drawnEventChannelIds NOTIFY
                   drawnEventChannelIdsChanged)
    Q_PROPERTY(QStringListModel *availablePages READ availablePages NOTIFY availablePagesChanged)
    TV_READONLY_PROPERTY(QString, pageFilesFolder)
    TV_READONLY_PROPERTY(QString, layoutFullPathAndFilename)
    Q_PROPERTY(QAbstractItemModel *pageFileSystemModel READ pageFileSystemModel NOTIFY
                   pageFileSystemModelChanged)
    Q_PROPERTY(QPersistentModelIndex pageFileSystemRootIndex READ pageFileSystemRootIndex NOTIFY
                   pageFileSystemRootIndexChanged)
    TV_PROPERTY(bool, layoutEditing)
    TV_PROPERTY(bool, showLaps)
    TV_PROPERTY(bool, isPrimaryWindow)
    Q_PROPERTY(
        FloatingGaugesPresenter *floatingGaugesPresenter READ floatingGaugesPresenter CONSTANT)
    TV_READONLY_PROPERTY(QString, currentWorkspaceName)

public:
    static constexpr int subWindowCount = 5;
    static constexpr int minLayoutMode = 1;
    static constexpr int maxLayoutMode = 4;
    static constexpr int saveDelayMs = 500;
    // The version written; documents of versions 3 and 4 are read.
    static constexpr int documentVersion = 4;

    explicit LayoutPresenter(SettingsPresenter *settingsPresenter);
    ~LayoutPresenter() override;

    // Where the program's seed layout (default_layout.json) and built-in pages ("pages") are:
    // the program's folder, unless a test named another.
    static QString installedFilesFolder();
    static void setInstalledFilesFolder(const QString &folder);

    const QList<PagesPresenter *> &pagesPresenters() const { return m_pagesPresenters; }
    // The selected subwindow's tab list, or null when the index names none.
    PagesPresenter *selectedPagesPresenter() const;
    QList<TorvakId> normalFidelityPlottedChannelIds() const { return m_normalFidelityIds; }
    QList<TorvakId> fullFidelityPlottedChannelIds() const { return m_fullFidelityIds; }
    QList<TorvakId> drawnEventChannelIds() const { return m_drawnEventIds; }
    QStringListModel *availablePages() const { return m_availablePages; }
    QAbstractItemModel *pageFileSystemModel() const;
    QPersistentModelIndex pageFileSystemRootIndex() const { return m_pageFileSystemRootIndex; }
    FloatingGaugesPresenter *floatingGaugesPresenter() const { return m_floatingGauges; }
    PageLibrary *pageLibrary() const { return m_library.get(); }
    bool isLoading() const { return m_loading; }

    void setCurrentWorkspaceName(const QString &name) { set_currentWorkspaceName(name); }

    // The layout document of the current state.
    QJsonObject toJson() const;
    // Whether a document is one this presenter applies: the type tag and version 3 or 4.
    static bool isAcceptedDocument(const QJsonObject &document);
    // Names the page `oldName` in the document's subwindows `newName` instead; whether any
    // did.
    static bool renamePageInDocument(QJsonObject &document, const QString &oldName,
                                     const QString &newName);
    // Applies a document on top of the pages the subwindows show; false, with nothing
    // changed, when it is not accepted.
    bool fromJson(const QJsonObject &document);
    // Closes every page and applies the document; a document that is not accepted leaves the
    // window as it was. A subwindow that already shows exactly the pages the document names
    // keeps its tabs (only its selection follows the document): the result is the same, and a
    // window that reloads its workspace after another window's change does not rebuild pages
    // that did not change.
    bool applyLayout(const QJsonObject &document);
    // Writes the document atomically; false, with the file as it was, when it cannot be.
    bool saveLayoutFile(const QString &path) const;
    // Reads a file and applies it; false when it cannot be opened.
    bool readLayoutFile(const QString &path);
    // Seeds a missing start-up layout file and reads it; false when there is none. A file that
    // cannot be read or applied is renamed aside and reported.
    bool loadStartupLayout();
    Q_INVOKABLE void saveStartupLayout();

    // The page file names and paths of page names (see PageLibrary).
    static QString pageFileNameForName(const QString &name);
    QString fullPathForPageName(const QString &name) const;
    static QString pageNameFromFileName(const QString &fileName);
    QString uniquePageName(const QString &base, const QString &word) const;
    PagePresenter *findPageByName(const QString &name) const;

    Q_INVOKABLE void changeRootFolder(const QUrl &fileURL);
    Q_INVOKABLE QString getPageFileFilter() const;
    Q_INVOKABLE void closeWindow();

Q_SIGNALS:
    void pagesPresentersChanged(const QList<PagesPresenter *> &pagesPresenters);
    void normalFidelityPlottedChannelIdsChanged(const QList<TorvakId> &ids);
    void fullFidelityPlottedChannelIdsChanged(const QList<TorvakId> &ids);
    void drawnEventChannelIdsChanged(const QList<TorvakId> &ids);
    void availablePagesChanged(QStringListModel *availablePages);
    void pageFileSystemModelChanged(QAbstractItemModel *pageFileSystemModel);
    void pageFileSystemRootIndexChanged(const QPersistentModelIndex &pageFileSystemRootIndex);
    void pageAdded(PagePresenter *pagePresenter, int pagesPresenterIndex);
    void pageRemoved(PagePresenter *pagePresenter);
    void layoutStateChanged();
    void closeWindowRequest();

public Q_SLOTS:
    void layoutChanged();
    void selectNextPage();
    void selectPreviousPage();
    void selectNextSubwindow();
    void selectPreviousSubwindow();
    void addPageToCurrentPageView(const QString &fullPathAndFilename);
    void addPageByShortNameToCurrentPageView(const QString &tabName);
    void closeSelectedPage();
    void closeAllPages();
    void updateAllPlottedChannelIds();
    void updateAllDrawnEventIds();

    void createPage();
    void deletePageFile(const QString &pageName);
    void renamePage(const QString &oldPageName, const QString &newPageName);
    void clonePage(const QString &pageName);
    void exportPage(const QString &pageName, const QString &exportFullPathAndFilename);
    void importPage(const QString &importFullPathAndFilename);

private Q_SLOTS:
    void updatePreviewSettings();

private:
    enum class ReadResult { NotOpened, Unusable, Applied };

    void setUpPageFolder();
    void setUpPageBrowser();
    void copyBuiltinPages(const QString &targetFolder) const;
    void connectPage(PagePresenter *page);
    void updateAvailablePages();
    void onPageRemovedFromLibrary(PagePresenter *page);
    ReadResult readLayout(const QString &path);
    // The pages each subwindow shows once the document is applied to empty subwindows, and the
    // tab that opening them leaves selected (-1 for none).
    struct PlacedPages
    {
        QList<PagePresenter *> pages;
        int selected = -1;
    };
    QList<PlacedPages> placedPages(const QJsonObject &document) const;
    // Applies an accepted document; the subwindows marked in `keep` already show the pages
    // `placed` gives them.
    bool applyDocument(const QJsonObject &document, const QList<bool> &keep,
                       const QList<PlacedPages> &placed);
    // The tab to select in a subwindow that shows `tabs` once the document entry with `names` is
    // applied.
    int selectedTab(int version, const QJsonObject &entry, const QJsonArray &names,
                    const QList<PagePresenter *> &tabs, int fallback) const;
    void setAsideUnreadableStartupLayout();
    // Each page once, in subwindow and tab order, whichever subwindows show it.
    QList<PagePresenter *> openPages() const;

    SettingsPresenter *m_settings;
    QList<PagesPresenter *> m_pagesPresenters;
    QList<TorvakId> m_normalFidelityIds;
    QList<TorvakId> m_fullFidelityIds;
    QList<TorvakId> m_drawnEventIds;
    QStringListModel *m_availablePages = nullptr;
    bool m_loading = false;
    // False while a start-up layout file that could not be read stays in its place: it is
    // never written over.
    bool m_startupLayoutWritable = true;
    FileSystemModel *m_pageFileSystem = nullptr;
    FileSystemModelFilter *m_pageFileSystemFilter = nullptr;
    QPersistentModelIndex m_pageFileSystemRootIndex;
    QTimer *m_saveTimer = nullptr;
    std::shared_ptr<PageLibrary> m_library;
    FloatingGaugesPresenter *m_floatingGauges = nullptr;
};
