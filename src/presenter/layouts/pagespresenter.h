#pragma once

#include "pages/pagepresenter.h"
#include "qtutil/property.h"

#include <QList>
#include <QObject>
#include <QStringList>

// The tab list of one subwindow of a window: the pages open in it, in tab order, their tab
// names, and the selected tab, whose page the subwindow draws. The list refers to pages, it
// does not own them (the page library does), and one page may be open in several lists at
// once. A single-page list (the aux page) holds at most one page: adding another replaces it.
// GUI thread only.
class PagesPresenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        QList<PagePresenter *> pagePresenters READ pagePresenters NOTIFY pagePresentersChanged)
    Q_PROPERTY(PagePresenter *currentPage READ currentPage NOTIFY currentPageChanged)
    Q_PROPERTY(QStringList tabNames READ tabNames NOTIFY tabNamesChanged)
    Q_PROPERTY(int index READ index NOTIFY indexChanged)
    Q_PROPERTY(bool singlePageOnly READ singlePageOnly NOTIFY singlePageOnlyChanged)
    // -1 when no tab is selected. Any value is stored; one outside the list selects no page.
    TV_PROPERTY(int, selectedPageIndex)

public:
    PagesPresenter(QObject *parent, int index, bool singlePageOnly);

    const QList<PagePresenter *> &pagePresenters() const { return m_pagePresenters; }
    PagePresenter *currentPage() const { return m_currentPage; }
    QStringList tabNames() const { return m_tabNames; }
    int index() const { return m_index; }
    bool singlePageOnly() const { return m_singlePageOnly; }

    // Closes the tab at `index`; a position outside the list is ignored. The page next to it
    // becomes current when it was the current one: the one before, else the one after.
    Q_INVOKABLE void closePage(int index);
    Q_INVOKABLE void closeAllPages();

public Q_SLOTS:
    // Closes every tab of the page; nothing when it is not open here.
    void removePage(PagePresenter *pagePresenter);
    // Opens the page as the selected tab when `pagesPresenterIndex` is this list's index (the
    // layout broadcasts to all of its lists); a page already open is selected, not repeated.
    void addPage(PagePresenter *pagePresenter, int pagesPresenterIndex);
    void selectNextPage();
    void selectPreviousPage();

Q_SIGNALS:
    void pagePresentersChanged(const QList<PagePresenter *> &pagePresenters);
    void currentPageChanged(PagePresenter *currentPage);
    void tabNamesChanged(const QStringList &tabNames);
    void indexChanged(int index);
    void singlePageOnlyChanged(bool singlePageOnly);
    // The set of open pages changed: the layout collects its plotted channels again.
    void visiblePagesChanged();

private:
    void updateCurrentPage();
    void refreshTabNames();
    void disconnectPage(PagePresenter *page);

    QList<PagePresenter *> m_pagePresenters;
    PagePresenter *m_currentPage = nullptr;
    QStringList m_tabNames;
    const int m_index;
    const bool m_singlePageOnly;
};
