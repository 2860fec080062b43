/*
 * Keeps the open pages, the selected index, the page that index picks and the tab names in step. A
 * change of the index reaches updateCurrentPage through the connection made in the constructor.
 * Where the list may change under an index that stays the same, the methods call updateCurrentPage
 * themselves. Both it and refreshTabNames compare before they emit, so calling them once too often
 * is harmless.
 */
#include "layouts/pagespresenter.h"

#include "pages/pagepresenter.h"

#include <QtDebug>

PagesPresenter::PagesPresenter(QObject *parent, int index, bool singlePageOnly)
    : QObject(parent), m_index(index), m_singlePageOnly(singlePageOnly)
{
    m_selectedPageIndex = -1;
    connect(this, &PagesPresenter::selectedPageIndexChanged, this,
            &PagesPresenter::updateCurrentPage);
}

void PagesPresenter::updateCurrentPage()
{
    PagePresenter *page = nullptr;
    // An index outside the list gives a null page, and any such index but -1 also logs a warning.
    // With three pages open, 3 selects nothing and warns.
    if (m_selectedPageIndex >= 0 && m_selectedPageIndex < m_pagePresenters.size())
        page = m_pagePresenters.at(m_selectedPageIndex);
    else if (m_selectedPageIndex != -1)
        qWarning() << "Selected page index out of bounds:" << m_selectedPageIndex;
    // Closing a tab in front of the current one moves the index but not the page, so nothing is
    // announced then.
    if (page == m_currentPage)
        return;
    m_currentPage = page;
    Q_EMIT currentPageChanged(m_currentPage);
}

void PagesPresenter::refreshTabNames()
{
    QStringList names;
    names.reserve(m_pagePresenters.size());
    for (const PagePresenter *page : std::as_const(m_pagePresenters))
        names.append(page->name());
    if (names == m_tabNames)
        return;
    m_tabNames = names;
    Q_EMIT tabNamesChanged(m_tabNames);
}

void PagesPresenter::disconnectPage(PagePresenter *page)
{
    // Cuts the connections in both directions, since a page can live on after its tab is closed
    // and may be opened here again; a leftover connection would then run refreshTabNames twice.
    disconnect(page, nullptr, this, nullptr);
    disconnect(this, nullptr, page, nullptr);
}

void PagesPresenter::addPage(PagePresenter *pagePresenter, int pagesPresenterIndex)
{
    if (pagesPresenterIndex != m_index || !pagePresenter)
        return;
    const qsizetype open = m_pagePresenters.indexOf(pagePresenter);
    if (open >= 0) {
        set_selectedPageIndex(int(open));
        // The index may already have been this one while it selected nothing.
        updateCurrentPage();
        return;
    }
    if (m_singlePageOnly) {
        // Each pass takes the first page out of the list, which is what ends the loop.
        while (!m_pagePresenters.isEmpty())
            closePage(0);
    }
    m_pagePresenters.append(pagePresenter);
    Q_EMIT pagePresentersChanged(m_pagePresenters);
    connect(pagePresenter, &PagePresenter::nameChanged, this, &PagesPresenter::refreshTabNames);
    refreshTabNames();
    Q_EMIT visiblePagesChanged();
    // The index moves only once the page is in the list: updateCurrentPage runs on that change and
    // would find the index out of bounds before.
    set_selectedPageIndex(int(m_pagePresenters.size()) - 1);
    // After selectNextPage on an empty list the index is already the new last one, and no
    // change of it would make the new page current.
    updateCurrentPage();
}

void PagesPresenter::closePage(int index)
{
    if (index < 0 || index >= m_pagePresenters.size())
        return;
    PagePresenter *closed = m_pagePresenters.at(index);
    disconnectPage(closed);
    m_pagePresenters.removeAt(index);
    Q_EMIT pagePresentersChanged(m_pagePresenters);

    // A closed tab that was not current leaves the current page selected, at its new position:
    // with A, B, C open and C current, closing A moves the index from 2 to 1.
    PagePresenter *next = m_currentPage;
    if (closed == m_currentPage) {
        // The page is already out of the list, so index - 1 is still its left neighbour and
        // position 0 holds what was to its right, or null when the list is empty.
        if (index > 0)
            next = m_pagePresenters.at(index - 1);
        else
            next = m_pagePresenters.value(0, nullptr);
    }
    // The same page may be open only once here, so its position names it.
    const int nextIndex = next ? int(m_pagePresenters.indexOf(next)) : -1;
    // The index can stay the same while the page under it differs: closing A of A, B with A
    // current leaves index 0, now B, and only the direct call makes B current.
    if (!set_selectedPageIndex(nextIndex))
        updateCurrentPage();
    refreshTabNames();
    Q_EMIT visiblePagesChanged();
}

void PagesPresenter::closeAllPages()
{
    // The selection goes first, while the list is still full, so that no listener sees a current
    // page that the list no longer holds.
    set_selectedPageIndex(-1);
    updateCurrentPage();
    for (PagePresenter *page : std::as_const(m_pagePresenters))
        disconnectPage(page);
    m_pagePresenters.clear();
    Q_EMIT pagePresentersChanged(m_pagePresenters);
    refreshTabNames();
    Q_EMIT visiblePagesChanged();
}

void PagesPresenter::removePage(PagePresenter *pagePresenter)
{
    const qsizetype open = m_pagePresenters.indexOf(pagePresenter);
    if (open >= 0)
        closePage(int(open));
}

void PagesPresenter::selectNextPage()
{
    // Wraps from the last tab to the first, and goes from -1 to 0. An empty list also gets 0,
    // which selects no page.
    const int next = m_selectedPageIndex + 1;
    set_selectedPageIndex(next < m_pagePresenters.size() ? next : 0);
}

void PagesPresenter::selectPreviousPage()
{
    // Both 0 and -1 lead to the last tab; on an empty list that is -1.
    const int previous = m_selectedPageIndex - 1;
    set_selectedPageIndex(previous < 0 ? int(m_pagePresenters.size()) - 1 : previous);
}
