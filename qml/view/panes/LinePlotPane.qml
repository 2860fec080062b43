import QtQuick
import "../../plots"

// A LinePlot pane: the line plot of the pane's channels and events on the open logs. Channels
// dropped on it, and the measurement panel's highlight, hide and delete buttons, edit the pane.
LinePlot {
    id: plot

    property var pane: null
    property var logs: null

    dataSource: logs
    channelSettings: pane ? pane.channelSettings : []
    drawnEventIds: pane ? pane.events : []
    showXAxis: pane ? pane.showXAxis : true
    showYAxis: pane ? pane.showYAxis : true
    showRaceMilestones: pane ? pane.showRaceMilestones : false
    showCornersAndStraights: pane ? pane.showCornersAndStraights : false

    onChannelDroppedOnPlot: (channelId) => { if (pane) pane.addChannel(channelId) }
    onChannelHighlightToggled: (channelId) => { if (pane) pane.channelHighlightToggle(channelId) }
    onChannelHiddenToggled: (channelId) => { if (pane) pane.channelHiddenToggle(channelId) }
    onChannelDeleted: (channelId) => { if (pane) pane.removeChannel(channelId) }
}
