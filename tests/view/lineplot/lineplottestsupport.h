#pragma once

#include "lineplot/lineplot.h"
#include "settings/settingspresenter.h"

#include "../../support/logspresenterfixture.h"
#include "../plot/plottestsupport.h"

#include <QImage>
#include <QPainter>

// The logs presenter as the line plot sees it, fed through the signals of a recording model
// that stands in for the open-logs model, and a builder of what that model delivers: the
// coordinate system, the displayed laps, their bars, previews, events and milestones.
namespace LinePlotTest {

// The logs, laps and queued-call delivery every presenter fixture shares.
using namespace LogsPresenterTest;

inline ChannelProperties properties(const QString &name, const QString &units,
                                    QColor colour = QColor(), bool interpolate = true,
                                    double displayMin = 0, double displayMax = 0, int decimals = 3)
{
    ChannelProperties p;
    p.set_name(name);
    p.set_units(units);
    p.set_color(colour);
    p.set_interpolate(interpolate);
    p.set_displayMin(displayMin);
    p.set_displayMax(displayMax);
    p.set_decPlaces(decimals);
    return p;
}

inline PlotChannelSettings setting(TorvakId::Raw id, bool hidden = false, bool highlighted = false)
{
    PlotChannelSettings s;
    s.channelID = TorvakId(id);
    s.hidden = hidden;
    s.highlighted = highlighted;
    return s;
}

inline EventPoint event(quint32 id, double x)
{
    EventPoint e;
    e.id = id;
    e.x = x;
    e.time = x;
    e.rawTime = x;
    return e;
}

// A lap or sector milestone spanning [startX, endX].
inline RaceMilestoneInformation lapMilestone(int lapIndex, double startX, double endX)
{
    RaceMilestoneInformation m;
    m.type = RaceMilestoneType::lapStart;
    m.lapIndex = lapIndex;
    m.groupType = MilestoneGroupType::trackExtremeties;
    m.startX = m.startTime = startX;
    m.endX = m.endTime = endX;
    m.duration = endX - startX;
    return m;
}

class PresenterFixture : public LogsPresenterFixture
{
public:
    // x in microseconds of a 100-second window, shown in seconds.
    explicit PresenterFixture(double rightX = 100e6)
    {
        Q_EMIT model->coordinateSystemChanged(0, rightX, 0, rightX, {rightX / 2}, 1e6,
                                              QStringLiteral("Time (s)"), SettingsPresenter::Time,
                                              0);
        deliverQueuedCalls();
    }

    // The laps displayed: the reference in section 0, overlays in 1 and 2 when asked for.
    void showLaps(int overlays = 1)
    {
        LapIDToInt sections{{referenceLap, 0}};
        if (overlays > 0)
            sections.insert(firstOverlayLap, 1);
        if (overlays > 1)
            sections.insert(secondOverlayLap, 2);
        // Both logs stay open, their laps shown or not: the presenter forgets the laps of logs
        // that are not.
        LogFileSummary reference;
        reference.id.path = reference.pathAndFilename = referenceLog;
        reference.name = QStringLiteral("reference.qlo");
        LapSummary lap;
        lap.isReference = true;
        reference.laps.append(lap);
        LogFileSummary overlay;
        overlay.id.path = overlay.pathAndFilename = overlayLog;
        overlay.name = QStringLiteral("overlay.qlo");
        Q_EMIT model->fileSummariesChanged({reference, overlay}, sections, {});
        Q_EMIT model->referenceLapChanged({referenceLog, -1}, referenceLap);
        deliverQueuedCalls();
    }

    void setLapBars(const LapIdentifier &lap, const ChannelIDToBars &bars)
    {
        Q_EMIT model->lapsBarsChanged(lap, bars, {}, qQNaN(), qQNaN(), presenter->navigationLeftX(),
                                      presenter->navigationRightX(), {});
        deliverQueuedCalls();
    }

    void setPreviews(const ChannelIDToLapIDBars &previews)
    {
        Q_EMIT model->previewsUpdated(previews);
        deliverQueuedCalls();
    }

    void setChannelProperties(const ChannelIdToProperties &properties)
    {
        Q_EMIT model->channelPropertiesChanged(properties);
        deliverQueuedCalls();
    }

    void setEvents(const LapIdentifier &lap, const QList<EventPoint> &events,
                   const QMap<TorvakId, ChannelProperties> &names)
    {
        Q_EMIT model->eventPointsChanged(lap, events, names);
        deliverQueuedCalls();
    }

    void setMilestones(const QList<RaceMilestoneInformation> &milestones)
    {
        Q_EMIT model->raceMilestonesChanged(milestones);
        deliverQueuedCalls();
    }
};

// Paints an item into a transparent image of its size.
template <typename Item> QImage paintedImage(Item &item)
{
    QImage image(int(item.width()), int(item.height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item.paint(&painter);
    painter.end();
    return image;
}

// Whether each of a pane's section layers (0 the reference, then the overlays) has content.
template <typename Layer, size_t N> QList<bool> layerContent(const Layer (&layers)[N])
{
    QList<bool> has;
    for (const Layer &layer : layers)
        has.append(layer.hasContent());
    return has;
}

} // namespace LinePlotTest
