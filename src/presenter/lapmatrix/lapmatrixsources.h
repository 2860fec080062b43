#pragma once

#include "channels/channelproperties.h"
#include "channels/torvakid.h"
#include "logdata/logxvalue.h"
#include "logdata/racemilestoneinformation.h"
#include "openlogs/lapmatrixtypes.h"
#include "plot/plotchannelsettings.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

// What the lap matrix needs of the logs presenter: the display sections and their laps, the
// race milestones of each open log, channel names, and the request and answer of the statistics
// computed on the model thread. The logs presenter offers it (directly or through a thin
// adapter); tests give a recording stand-in.
class LapMatrixDataSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QMap<TorvakId, ChannelProperties> channelProps() const = 0;
    // Sections 0 (the reference lap), 1 and 2 (the overlay markers).
    virtual int sectionCount() const = 0;
    virtual bool hasSection(int sectionIndex) const = 0;
    virtual LapIdentifier lapIdOfSection(int sectionIndex) const = 0;
    virtual QString referenceSectorName() const = 0;
    virtual QString firstOverlaySectorName() const = 0;
    virtual QString secondOverlaySectorName() const = 0;
    virtual bool isDistanceMode() const = 0;
    virtual RaceMilestoneList fileRaceMilestones(const QString &path) const = 0;
    // Queues the statistics of every channel over every lap on the model thread; the answer
    // comes back as lapMatrixBarsReady. Nothing is queued when either list is empty.
    virtual void requestLapMatrixBars(const QList<TorvakId> &channels,
                                      const QList<LapIdentifier> &lapIds, int generation,
                                      quintptr requesterId) = 0;

Q_SIGNALS:
    // The channel names (channelProps) changed.
    void channelPropsChanged();
    void raceMilestonesChanged();
    void logOpenChanged();
    void sectionCountChanged();
    void selectedLapMarkersChanged();
    void lapMatrixBarsReady(const QList<TorvakId> &channels, const QList<LapIdentifier> &lapIds,
                            const LapMatrixStats &stats, int generation, quintptr requesterId);
};

// What the lap matrix needs of its plot pane: the pane's channels, in the user's order.
class LapMatrixPane : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QList<PlotChannelSettings> channelSettings() const = 0;

Q_SIGNALS:
    void channelSettingsChanged();
};
