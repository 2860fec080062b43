import QtQuick
import QtTest
import Torvak 1.0
import "qrc:/qml/plots"
// The pane file ships with the application; it is read from the source tree.
import "../../../../qml/view/panes"

// The line-plot pane's view: axes that give way in small panes, the wheel, channels dropped on
// the plot and the measurement panel, over the real logs presenter.
Item {
    id: window

    width: 800
    height: 600

    Component {
        id: plotComponent
        LinePlot {
            width: 600
            height: 400
        }
    }
    Component {
        id: paneComponent
        LinePlotPane {
            width: 600
            height: 400
        }
    }
    Component {
        id: panelComponent
        LinePlotMeasurementPanel {
            x: 20
            y: 20
        }
    }
    // A channel dragged from a channel list.
    Component {
        id: dragSourceComponent
        Rectangle {
            property int draggedChannelID: 0
            width: 20
            height: 20
            Drag.active: true
            Drag.hotSpot.x: 10
            Drag.hotSpot.y: 10
        }
    }
    SignalSpy {
        id: spy
    }

    TestCase {
        name: "LinePlotView"
        when: windowShown

        property var logs: null

        function init() {
            logs = fixtures.freshPresenter(1000, 0, 100, 50)
            spy.target = null
            spy.signalName = ""
            spy.clear()
        }

        function test_axesGiveWayInSmallPanes_data() {
            return [
                { tag: "narrow", width: 249, height: 400, x: true, y: false },
                { tag: "wide enough", width: 250, height: 400, x: true, y: true },
                { tag: "low", width: 600, height: 149, x: false, y: true },
                { tag: "high enough", width: 600, height: 150, x: true, y: true },
                { tag: "y axis switched off", width: 600, height: 400, showY: false, x: true,
                  y: false },
            ]
        }
        function test_axesGiveWayInSmallPanes(data) {
            const plot = createTemporaryObject(plotComponent, window, { dataSource: logs })
            verify(plot)
            plot.width = data.width
            plot.height = data.height
            if (data.showY === false)
                plot.showYAxis = false
            else
                plot.showYAxis = true
            plot.showXAxis = true
            compare(plot.responsiveShowXAxis, data.x)
            compare(plot.responsiveShowYAxis, data.y)
            // And back once there is room again.
            plot.width = 600
            plot.height = 400
            compare(plot.responsiveShowXAxis, true)
            compare(plot.responsiveShowYAxis, data.showY !== false)
        }

        function test_visibleOnlyWithAnOpenLog() {
            const orphan = createTemporaryObject(plotComponent, window, { dataSource: null })
            compare(orphan.visible, false)
            const plot = createTemporaryObject(plotComponent, window, { dataSource: logs })
            compare(plot.visible, true)
        }

        // One notch forward narrows the window to 1/1.2 about the cursor, one back widens it
        // 1.2 times; with Ctrl a notch pans a tenth of the width.
        function test_wheel_data() {
            return [
                { tag: "forward", delta: 120, modifiers: Qt.NoModifier,
                  left: 50 - 50 / 1.2, right: 50 + 50 / 1.2 },
                { tag: "back", delta: -120, modifiers: Qt.NoModifier, left: -10, right: 110 },
                { tag: "ctrl forward", delta: 120, modifiers: Qt.ControlModifier, left: 10,
                  right: 110 },
                { tag: "ctrl back", delta: -240, modifiers: Qt.ControlModifier, left: -20,
                  right: 80 },
            ]
        }
        function test_wheel(data) {
            logs = fixtures.freshPresenter(1000, 200, 300, 250)
            const plot = createTemporaryObject(plotComponent, window, { dataSource: logs })
            mouseWheel(plot, 300, 200, 0, data.delta, Qt.NoButton, data.modifiers)
            fuzzyCompare(logs.navigationLeftX, 200 + data.left, 1e-9)
            fuzzyCompare(logs.navigationRightX, 200 + data.right, 1e-9)
            compare(logs.cursorPosition, 250)
        }

        // Real pointer events reach the gesture machine: a press moves the cursor, a double
        // click and a click zoom, a drag with Ctrl pans.
        function test_pointerGestures() {
            const plot = createTemporaryObject(plotComponent, window, { dataSource: logs })
            // An event channel to draw is enough for the container to lay the pane out.
            plot.drawnEventIds = [1]
            plot.width = 640
            const area = plot.plotDrawArea
            verify(area.width > 300)
            const y = area.y + area.height / 2
            const handler = plot.inputHandler
            const xAt = (px) => handler.mouseXToDataX(px)

            mousePress(plot, area.x + 100, y)
            fuzzyCompare(logs.cursorPosition, xAt(area.x + 100), 1e-9)
            mouseMove(plot, area.x + 150, y, -1, Qt.LeftButton)
            fuzzyCompare(logs.cursorPosition, xAt(area.x + 150), 1e-9)
            mouseRelease(plot, area.x + 150, y)

            const left = xAt(area.x + 50)
            const right = xAt(area.x + 250)
            mouseDoubleClickSequence(plot, area.x + 50, y)
            compare(plot.cursorPane.xZoomFirstX, area.x + 50)
            // Synthetic events: the first hover move after a release does not reach the area.
            mouseMove(plot, area.x + 200, y)
            mouseMove(plot, area.x + 250, y)
            compare(plot.cursorPane.xZoomSecondX, area.x + 250)
            mouseClick(plot, area.x + 250, y)
            fuzzyCompare(logs.navigationLeftX, left, 1e-9)
            fuzzyCompare(logs.navigationRightX, right, 1e-9)
            compare(plot.cursorPane.xZoomFirstX, -1)

            const width = logs.navigationWidthX
            const before = logs.navigationLeftX
            const step = handler.mouseDistanceToDataDistance(100)
            mousePress(plot, area.x + 200, y, Qt.LeftButton, Qt.ControlModifier)
            mouseMove(plot, area.x + 100, y, -1, Qt.LeftButton, Qt.ControlModifier)
            mouseRelease(plot, area.x + 100, y, Qt.LeftButton, Qt.ControlModifier)
            fuzzyCompare(logs.navigationLeftX, before + step, 1e-9)
            fuzzyCompare(logs.navigationWidthX, width, 1e-9)
        }

        // A channel dragged from a list lights the plot up while it hovers, and dropped, it
        // reaches the pane.
        function test_droppedChannelReachesThePane() {
            const pane = fixtures.freshPane([])
            const plot = createTemporaryObject(paneComponent, window, { pane: pane, logs: logs })
            verify(plot)
            const source = createTemporaryObject(dragSourceComponent, window,
                                                 { draggedChannelID: 4242, x: 700, y: 500 })
            source.x = 300
            source.y = 200
            tryCompare(plot, "hasDragDropHover", true)
            verify(findChild(plot, "dropHighlight").visible)
            spy.signalName = "channelDroppedOnPlot"
            spy.target = plot
            source.Drag.drop()
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 4242)
            compare(plot.hasDragDropHover, false)
            compare(pane.channelSettingsCount(), 1)
            compare(pane.getChannelSetting(0, "channelID"), 4242)
        }

        // The pane's settings reach the layers and the panel; the panel's buttons edit the pane.
        function test_paneFollowsItsChannels() {
            fixtures.showLaps(true)
            const pane = fixtures.freshPane([11, 12, 13])
            const plot = createTemporaryObject(paneComponent, window, { pane: pane, logs: logs })
            const panel = plot.measurementPanel
            compare(panel.rowCount, 3)
            compare(findChild(plot, "lines0").channelSettings.length, 3)
            pane.removeChannel(12)
            compare(panel.rowCount, 2)
            compare(panel.channelSettings[1].channelID, 13)
            panel.channelHighlightClicked(13)
            compare(pane.getChannelSetting(1, "highlighted"), true)
            panel.channelHideClicked(11)
            compare(pane.getChannelSetting(0, "hidden"), true)
            compare(findChild(panel, "measurementRow0").opacity, 0.25)
            compare(findChild(panel, "measurementRow1").opacity, 1)
            panel.channelDeleteClicked(11)
            compare(pane.channelSettingsCount(), 1)
        }

        // Under the pointer the panel widens by 3.7 rows; its buttons wait for the width.
        function test_panelWidensOnHover() {
            fixtures.showLaps(true)
            fixtures.nameChannel(7, "Speed", "km/h")
            const panel = createTemporaryObject(panelComponent, window, {
                dataSource: logs,
                channelSettings: [{ channelID: 7, hidden: false, highlighted: false }]
            })
            verify(panel)
            compare(logs.sectionCount, 2)
            const normal = panel.labelColumnWidth + 2 * 70
            compare(panel.normalSize, normal)
            compare(panel.width, normal)
            compare(panel.height, 20)
            const buttons = findChild(panel, "rowButtons")
            compare(buttons.visible, false)
            mouseMove(panel, 10, 10)
            verify(panel.expanded)
            compare(panel.opacity < 0.95 || panel.width < panel.expandedSize, true)
            compare(buttons.visible, false)
            tryCompare(panel, "width", normal + 3.7 * 20)
            tryCompare(buttons, "visible", true)
            tryCompare(panel, "opacity", 0.95)

            spy.signalName = "channelDeleteClicked"
            spy.target = panel
            const trash = findChild(panel, "deleteButton")
            mouseClick(trash, trash.width / 2, trash.height / 2)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 7)

            mouseMove(window, 790, 590)
            tryCompare(panel, "width", normal)
            compare(buttons.visible, false)
            tryCompare(panel, "opacity", 0.85)
        }

        // The label column fits the widest "name (units)" within 60 to 300 pixels, plus 12; a
        // channel the presenter knows nothing of has an empty label and does not widen it.
        function test_labelColumn() {
            fixtures.showLaps(false)
            const panel = createTemporaryObject(panelComponent, window, {
                dataSource: logs,
                channelSettings: [{ channelID: 99, hidden: false, highlighted: false }]
            })
            compare(panel.labelColumnWidth, 72)
            compare(findChild(panel, "label").text, "")
            fixtures.nameChannel(99, "Front left wheel speed, filtered twice over", "km/h")
            panel.channelSettings = [{ channelID: 99, hidden: false, highlighted: false }]
            verify(panel.labelColumnWidth > 72)
            compare(findChild(panel, "label").text,
                    "Front left wheel speed, filtered twice over (km/h)")
            fixtures.nameChannel(99, "A".repeat(200), "x")
            panel.channelSettings = [{ channelID: 99, hidden: false, highlighted: false }]
            compare(panel.labelColumnWidth, 300)
        }
    }
}
