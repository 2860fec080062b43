/*
 * Paints the markers of one section's logged events, limited to the wanted ids and the visible x
 * window. The id list is turned into a set by rebuildDrawnEvents, which paint, nextDrawn and
 * updateHasContent consult. On each paint the section's events are fetched from the presenter, and
 * visibleMarkers walks them from right to left, pairing each with its drawn neighbours. The walk
 * needs the events ordered by x.
 */
#include "lineplot/lineplotevents.h"

#include "lineplot/lineplotsupport.h"
#include "logs/logsdatapresenter.h"
#include "plot/channeldrawing.h"

#include <algorithm>

LinePlotEvents::LinePlotEvents(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setRenderTarget(QQuickPaintedItem::FramebufferObject);
    connect(this, &LinePlotEvents::dataSourceChanged, this, &LinePlotEvents::connectDataSource);
    connect(this, &LinePlotEvents::drawnEventIdsChanged, this, &LinePlotEvents::rebuildDrawnEvents);
    connect(this, &LinePlotEvents::plotDrawingInformationChanged, this, [this] { update(); });
    connect(this, &LinePlotEvents::defaultChannelColorsChanged, this, [this] { update(); });
    connect(this, &LinePlotEvents::overlayIDChanged, this, [this] {
        updateHasContent();
        update();
    });
}

LinePlotEvents::~LinePlotEvents() = default;

bool LinePlotEvents::set_plotDrawingInformation(
    const LinePlotDrawing::PlotDrawingInformation &information)
{
    return LinePlotSupport::setDrawingInformation(this, m_plotDrawingInformation, information);
}

void LinePlotEvents::connectDataSource()
{
    LinePlotSupport::connectDataSource(this, m_presenter, m_dataSource, [this] {
        connect(m_presenter, &LogsDataPresenter::eventPointsChanged, this, [this](int id) {
            // Runs for every id, while the repaint is kept for this layer's own section or -1.
            updateHasContent();
            if (id == m_overlayID || id == -1)
                update();
        });
        // A lap may move to another section with the events it has.
        connect(m_presenter, &LogsDataPresenter::selectedLapMarkersChanged, this, [this] {
            updateHasContent();
            // A section without drawn events needs no repaint, as the view leaves the layer out
            // while hasContent is false.
            if (m_hasContent)
                update();
        });
    });
    updateHasContent();
}

// Looks at the whole section and not at the visible window, so panning or zooming away from the
// events does not change the result.
void LinePlotEvents::updateHasContent()
{
    bool drawn = false;
    if (m_presenter && m_drawnEvents) {
        const QList<EventPoint> events = m_presenter->sectionEventPoints(m_overlayID);
        drawn = std::any_of(events.cbegin(), events.cend(), [this](const EventPoint &e) {
            return m_drawnEvents->contains(int(e.id));
        });
    }
    set_hasContent(drawn);
}

// An empty id list leaves the optional unset, which its readers take as nothing to draw.
void LinePlotEvents::rebuildDrawnEvents()
{
    m_drawnEvents.reset();
    if (!m_drawnEventIds.isEmpty())
        m_drawnEvents = QSet<int>(m_drawnEventIds.cbegin(), m_drawnEventIds.cend());
    updateHasContent();
    update();
}

// Each section takes the overlay colour at its own index. With three colours, id 2 gets the last
// one, while -1 or 3 falls back to white.
QColor LinePlotEvents::markerColour() const
{
    if (m_overlayID >= 0 && m_overlayID < m_overlayColors.size())
        return m_overlayColors.at(m_overlayID);
    return QColor(Qt::white);
}

qsizetype LinePlotEvents::nextDrawn(const QList<EventPoint> &events, qsizetype from) const
{
    if (!m_drawnEvents)
        return -1;
    const double xMin = m_plotDrawingInformation.xMin;
    const double xMax = m_plotDrawingInformation.xMax;
    // Events right of the window and unwanted ids are stepped over. The first wanted event at or
    // below xMax settles the answer: if it lies left of xMin, so does everything before it, and
    // the scan can stop. A start of -1 skips the loop and gives -1.
    for (qsizetype i = from; i >= 0; --i) {
        const EventPoint &event = events.at(i);
        if (event.x > xMax || !m_drawnEvents->contains(int(event.id)))
            continue;
        return event.x < xMin ? -1 : i;
    }
    return -1;
}

// With a window of 10 to 20 and wanted events at 5, 12, 18 and 25, the scan starts at 25 and steps
// back to 18. The first marker is 18 with left neighbour 12 and no right one; the second is 12
// with right neighbour 18 and no left one, because 5 is outside the window.
QList<LinePlotEvents::Marker> LinePlotEvents::visibleMarkers(const QList<EventPoint> &events) const
{
    QList<Marker> markers;
    if (events.isEmpty())
        return markers;
    // Ordered by x: the first event right of the window, found by bisection.
    const double xMax = m_plotDrawingInformation.xMax;
    // An event exactly at xMax counts as inside, since upper_bound finds the first x strictly
    // greater. If there is none, the scan starts at the last event.
    const auto beyond = std::upper_bound(events.cbegin(), events.cend(), xMax,
                                         [](double x, const EventPoint &e) { return x < e.x; });
    const qsizetype r =
        beyond == events.cend() ? events.size() - 1 : qsizetype(beyond - events.cbegin());
    qsizetype current = nextDrawn(events, r);
    EventPoint right;
    while (current >= 0) {
        // The left neighbour found here becomes the next current event, so each stretch of the
        // list is scanned once.
        const qsizetype left = nextDrawn(events, current - 1);
        markers.append({events.at(current), right, left >= 0 ? events.at(left) : EventPoint()});
        right = events.at(current);
        current = left;
    }
    return markers;
}

void LinePlotEvents::paint(QPainter *painter)
{
    // Markers are placed in the presenter's window; without one there is nothing to place.
    if (!m_presenter)
        return;
    const QList<EventPoint> events = m_presenter->sectionEventPoints(m_overlayID);
    if (events.isEmpty() || !m_drawnEvents)
        return;
    const QMap<TorvakId, ChannelProperties> names =
        m_presenter->sectionEventProperties(m_overlayID);
    const QColor colour = markerColour();
    const QList<Marker> markers = visibleMarkers(events);
    for (const Marker &marker : markers) {
        LinePlotDrawing::drawEventMarker(painter, m_plotDrawingInformation, m_presenter,
                                         m_plotDataArea, marker.event, marker.right, marker.left,
                                         colour, names.value(TorvakId(marker.event.id)).name());
    }
}
