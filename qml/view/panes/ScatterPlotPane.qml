import QtQuick
import QtQuick.Controls
import Torvak.UIComponents
import "../../plots"

// A ScatterPlot pane: the pane's channels by position (X, Y and the colouring Z), its markers,
// path and axis numbers, and the colour points of its Z setting; the pencil opens the setup,
// which edits the pane itself. Clicks on the colour guide toggle its range boxes, a drag gives
// the boxes passed over the state of the first, and Shift with a click turns range mode on or
// off; all of it only when there is a Z setting to act on.
Item {
    id: root

    property var pane: null
    property var logs: null

    // Read again on every change of the pane's channel settings.
    readonly property int settingCount: pane && pane.channelSettings !== undefined
                                        ? pane.channelSettingsCount() : 0
    readonly property bool hasZSetting: settingCount > 2
    // The state the last click gave its box, which a drag passes on.
    property bool lastToggleResult: false

    ScatterPlot {
        id: plot
        objectName: "scatterPlotPane"
        anchors.fill: parent
        // Shown or not by the log, as the plot itself decides; the pane keeps its background.
        dataSource: root.logs
        channelSettings: root.pane ? root.pane.channelSettings : []
        showXAxis: root.pane ? root.pane.showXAxis : false
        showYAxis: root.pane ? root.pane.showYAxis : false
        drawConnectingLines: root.pane ? root.pane.drawConnectingLines : false
        markerType: root.pane ? root.pane.markerType : 0
        // A setting read while the pane's list changes can come back undefined.
        colorPoints: {
            const points = root.pane && root.pane.channelSettings !== undefined && root.hasZSetting
                ? root.pane.getChannelSetting(2, "colorPoints") : undefined
            return points !== undefined ? points : []
        }
        backgroundColor: Style.colorPlotBackground
        foregroundColor: Style.colorOnPlot
        cursorColor: Style.colorOnPlotPointer
        overlayColors: Style.colorsOverlay
        // The page has no pane maximiser to ask: no button that would do nothing.
        panelMaximised: true

        onConfigurePlot: {
            if (root.pane)
                setup.showDialog(root.pane)
        }
        onColorGuideDrawAreaDoubleClicked: (mouseX, mouseY) => {
            if (!root.hasZSetting)
                return
            const index = plot.indexOfRangeBoxThatWasDoubleClicked(mouseX, mouseY)
            root.lastToggleResult = root.pane.rangeBoxToggle(2, index)
        }
        onColorGuideDrawAreaLeftDragged: (mouseX, mouseY) => {
            if (!root.hasZSetting)
                return
            const index = plot.indexOfRangeBoxThatWasDoubleClicked(mouseX, mouseY)
            root.pane.rangeBoxSet(2, index, root.lastToggleResult)
        }
        onColorGuideDrawAreaShiftClicked: {
            if (!root.hasZSetting)
                return
            root.pane.setChannelSetting(2, "rangeMode", !root.pane.getChannelSetting(2, "rangeMode"))
        }
    }

    ScatterPlotSetup {
        id: setup
        objectName: "scatterPlotSetup"
        channelSource: root.logs
        // Back to the window, whose shortcuts act on the plots, once the setup is done.
        onClosed: {
            if (root.Window.window && root.Window.window.contentItem)
                root.Window.window.contentItem.forceActiveFocus()
        }
    }
}
