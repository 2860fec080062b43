/*
 * Keeps a copy of three id lists for each layout and publishes, for each kind, the union over all
 * layouts. A layout's change signal goes to store, which replaces that one list and has publish
 * merge the kind again. Stored lists must be ascending and without repeats, which normalise
 * ensures on both ways in, because the merge relies on it. A union is announced only when it
 * differs from the last one.
 */
#include "layouts/plottedchannelunion.h"

#include "layouts/layoutpresenter.h"

#include <algorithm>
#include <functional>
#include <iterator>

void PlottedChannelUnion::addLayout(LayoutPresenter *layout)
{
    // Adding a layout again must not leave two entries or double connections. Its ids may drop out
    // of the published union until the end of this method.
    removeLayout(layout);
    // The lists stand in the order of the Kind values, which index them.
    Window window{layout,
                  {layout->normalFidelityPlottedChannelIds(),
                   layout->fullFidelityPlottedChannelIds(), layout->drawnEventChannelIds()}};
    for (QList<TorvakId> &ids : window.lists)
        normalise(ids);
    m_windows.push_back(std::move(window));
    connect(layout, &LayoutPresenter::normalFidelityPlottedChannelIdsChanged, this,
            [this, layout](const QList<TorvakId> &ids) { store(layout, Normal, ids); });
    connect(layout, &LayoutPresenter::fullFidelityPlottedChannelIdsChanged, this,
            [this, layout](const QList<TorvakId> &ids) { store(layout, Full, ids); });
    connect(layout, &LayoutPresenter::drawnEventChannelIdsChanged, this,
            [this, layout](const QList<TorvakId> &ids) { store(layout, Events, ids); });
    // By the time this signal arrives only the QObject part of the layout is left, so the entry is
    // found by comparing addresses.
    connect(layout, &QObject::destroyed, this, [this](QObject *gone) { removeLayout(gone); });
    for (int kind = 0; kind < KindCount; ++kind)
        publish(Kind(kind));
}

// The layout's lists come sorted without repeats; any other list is made so, for the merge.
void PlottedChannelUnion::normalise(QList<TorvakId> &ids)
{
    // Looks for a neighbour pair whose left id is not smaller than the right; without one the list
    // is left untouched. For 3, 5, 5 the pair 5, 5 is found, and sorting and erasing give 3, 5.
    if (std::adjacent_find(ids.cbegin(), ids.cend(), std::greater_equal<TorvakId>()) == ids.cend())
        return;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

void PlottedChannelUnion::removeLayout(const QObject *layout)
{
    const auto found = std::find_if(m_windows.begin(), m_windows.end(),
                                    [layout](const Window &w) { return w.layout == layout; });
    if (found == m_windows.end())
        return;
    // The entry must go before publish runs, or its ids would stay in the unions.
    m_windows.erase(found);
    disconnect(layout, nullptr, this, nullptr);
    for (int kind = 0; kind < KindCount; ++kind)
        publish(Kind(kind));
}

void PlottedChannelUnion::store(const QObject *layout, Kind kind, const QList<TorvakId> &ids)
{
    const auto found = std::find_if(m_windows.begin(), m_windows.end(),
                                    [layout](const Window &w) { return w.layout == layout; });
    if (found == m_windows.end())
        return;
    found->lists[kind] = ids;
    normalise(found->lists[kind]);
    publish(kind);
}

void PlottedChannelUnion::publish(Kind kind)
{
    // Each window's list is sorted and without repeats; so is their union, merged.
    QList<TorvakId> sorted;
    for (const Window &window : m_windows) {
        const QList<TorvakId> &ids = window.lists[kind];
        // While nothing has been gathered, the window's list is itself the union and needs no
        // merge.
        if (sorted.isEmpty()) {
            sorted = ids;
            continue;
        }
        QList<TorvakId> merged;
        merged.reserve(sorted.size() + ids.size());
        // An id in both lists comes out once: 1, 4 and 4, 9 give 1, 4, 9.
        std::set_union(sorted.cbegin(), sorted.cend(), ids.cbegin(), ids.cend(),
                       std::back_inserter(merged));
        sorted = std::move(merged);
    }
    // An id dropped by one window but still held by another leaves the union equal, so nothing is
    // emitted.
    if (sorted == m_union[kind])
        return;
    // Stored before the signal, so a listener that reads the getters gets the new list.
    m_union[kind] = sorted;
    switch (kind) {
    case Normal:
        Q_EMIT normalFidelityIdsChanged(sorted);
        break;
    case Full:
        Q_EMIT fullFidelityIdsChanged(sorted);
        break;
    case Events:
        Q_EMIT eventIdsChanged(sorted);
        break;
    case KindCount:
        break;
    }
}
