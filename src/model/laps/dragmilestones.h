#pragma once

#include "laps/milestonesource.h"
#include "logdata/eventloader.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Milestones from a log's drag-race distance markers: each marker starts a stretch that ends
// where the next marker starts, the last one at the end of the log. They stand for the whole
// analysis of a drag run, in place of laps: when a log holds any marker, neither its track nor
// its beacons are looked at.
namespace DragMilestones {

// The name an event channel is shown with.
using ChannelName = std::function<QString(quint32 id)>;

// One `distances` group without lines and a milestone per marker among `events` (in their
// order, ascending log time), placed at the marker's log time with the log's offsets and named
// after its channel. Nothing when no marker with a known time is among them.
std::optional<MilestoneSourceResult> generate(const QList<EventPoint> &events,
                                              const ChannelName &name,
                                              const MilestonePlacement &placement,
                                              const LogEnd &end);

} // namespace DragMilestones
