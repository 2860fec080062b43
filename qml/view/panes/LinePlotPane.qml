import QtQuick
import "../../plots"
import "../../plots/PaneChannels.js" as PaneChannels

// A LinePlot pane: the line plot of the pane's channels and events on the open logs. Channels
// dropped on it, the measurement panel's highlight, hide and delete buttons, and the setup the
// pencil opens, edit the pane.
LinePlot {
    id: plot

    property var pane: null
    property var logs: null
    // The window's lap switch shows or hides the laps and sectors of all its plots.
    readonly property var layout: typeof layoutPresenter !== "undefined" ? layoutPresenter : null

    dataSource: logs
    channelSettings: pane ? pane.channelSettings : []
    drawnEventIds: pane ? pane.events : []
    showXAxis: pane ? pane.showXAxis : true
    showYAxis: pane ? pane.showYAxis : true
    showRaceMilestones: pane !== null && pane.showRaceMilestones
                        && (layout === null || layout.showLaps)
    showCornersAndStraights: pane ? pane.showCornersAndStraights : false

    onConfigurePlot: openSetup()
    // The setup's event list is dragged from like its channel list.
    onChannelDroppedOnPlot: (channelId) => PaneChannels.addChannelOrEvent(pane, channelId)
    onChannelHighlightToggled: (channelId) => { if (pane) pane.channelHighlightToggle(channelId) }
    onChannelHiddenToggled: (channelId) => { if (pane) pane.channelHiddenToggle(channelId) }
    onChannelDeleted: (channelId) => { if (pane) pane.removeChannel(channelId) }

    function openSetup() {
        if (!pane)
            return
        setupLoader.active = true
        setupLoader.item.channelSource = Qt.binding(() => plot.logs)
        setupLoader.item.showDialog(pane)
    }

    // Made on first use: a page holds many panes, and few of them are ever set up.
    Loader {
        id: setupLoader
        objectName: "linePlotSetupLoader"
        active: false
        source: "../../plots/LinePlotSetup.qml"
    }
    Connections {
        target: setupLoader.item
        // Back to the window, whose shortcuts act on the plots, once the setup is done.
        function onClosed() {
            if (plot.Window.window && plot.Window.window.contentItem)
                plot.Window.window.contentItem.forceActiveFocus()
        }
    }
}
