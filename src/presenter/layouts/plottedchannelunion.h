#pragma once

#include "channels/torvakid.h"

#include <QList>
#include <QObject>

#include <vector>

class LayoutPresenter;

// The channels and events that the open windows need, as one set of lists for the one logs
// presenter: the union of every window's lists. Each window's layout rebuilds its own lists on
// every tab switch or edit; handing those on as they are would drop the channels that only the
// other windows plot, and their data would stop loading. GUI thread only.
class PlottedChannelUnion : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Follows the layout's three lists until it is removed or destroyed.
    void addLayout(LayoutPresenter *layout);
    void removeLayout(const QObject *layout);

    QList<TorvakId> normalFidelityIds() const { return m_union[Normal]; }
    QList<TorvakId> fullFidelityIds() const { return m_union[Full]; }
    QList<TorvakId> eventIds() const { return m_union[Events]; }

Q_SIGNALS:
    // Each emitted when its union changed, in ascending id order.
    void normalFidelityIdsChanged(const QList<TorvakId> &ids);
    void fullFidelityIdsChanged(const QList<TorvakId> &ids);
    void eventIdsChanged(const QList<TorvakId> &ids);

private:
    enum Kind { Normal, Full, Events, KindCount };
    struct Window
    {
        const QObject *layout;
        QList<TorvakId> lists[KindCount];
    };

    static void normalise(QList<TorvakId> &ids);
    void store(const QObject *layout, Kind kind, const QList<TorvakId> &ids);
    void publish(Kind kind);

    std::vector<Window> m_windows;
    QList<TorvakId> m_union[KindCount];
};
