import QtQuick
import QtQuick.Controls
import QtTest
import Torvak 1.0
// The panel, the dialog and the pane ship with the application; they are read from the source
// tree.
import "../../../../qml"
import "../../../../qml/plots"
import "../../../../qml/view/panes"

// Channels dragged onto a line plot, from the rows of the measurements panel and from the line
// plot setup's list of the open logs' channels (the setup being open on another pane): let go
// over the plot, the plot's pane takes the channel once; let go elsewhere, nothing changes.
Item {
    id: window

    width: 1600
    height: 1000

    Component {
        id: panelComponent
        MeasurementsPanel {
            x: 0
            y: 0
            width: 380
            height: 600
        }
    }
    Component {
        id: paneComponent
        LinePlotPane {
            x: 1200
            y: 20
            width: 380
            height: 300
        }
    }
    Component {
        id: dialogComponent
        LinePlotSetup {}
    }

    TestCase {
        name: "ChannelDrag"
        when: windowShown

        property var logs: null

        function init() {
            const channels = {}
            channels["11"] = ["Ground Speed", "km/h"]
            channels["12"] = ["Engine Speed", "rpm"]
            logs = fixtures.freshPresenter(channels)
        }

        // The drag area of the row of a list showing `name` in its `labelName` child.
        function dragAreaOf(list, labelName, name) {
            tryVerify(() => list.count > 0)
            verify(waitForItemPolished(list))
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                if (row && findChild(row, labelName).text === name)
                    return findChild(row, "channelDragArea")
            }
            fail("no row " + name)
        }
        // Pressed, moved in steps and let go at (x, y) of `target`.
        function dragOnto(area, target, x, y) {
            const end = target.mapToItem(area, x, y)
            const start = Qt.point(area.width / 2, area.height / 2)
            mousePress(area, start.x, start.y)
            for (let step = 1; step <= 8; ++step)
                mouseMove(area, start.x + (end.x - start.x) * step / 8,
                          start.y + (end.y - start.y) * step / 8, -1, Qt.LeftButton)
            verify(area.dragging)
            verify(findChild(area, "channelDragGhost").visible)
            mouseRelease(area, end.x, end.y)
            verify(!area.dragging)
        }

        function test_dragOntoALinePlot_data() {
            return [
                { tag: "measurements row onto the plot", from: "panel", channel: "Engine Speed",
                  before: [11], onPlot: true, expected: [11, 12] },
                { tag: "measurements row of a plotted channel", from: "panel",
                  channel: "Ground Speed", before: [11], onPlot: true, expected: [11] },
                { tag: "measurements row let go beside the plot", from: "panel",
                  channel: "Engine Speed", before: [11], onPlot: false, expected: [11] },
                { tag: "setup list onto another plot", from: "setup", channel: "Engine Speed",
                  before: [], onPlot: true, expected: [12] },
            ]
        }
        function test_dragOntoALinePlot(data) {
            const pane = fixtures.freshPane(PlotPresenter.LinePlot, data.before)
            const plot = createTemporaryObject(paneComponent, window, { pane: pane, logs: logs })
            verify(plot)
            tryCompare(plot, "visible", true)

            let area
            let otherPane = null
            if (data.from === "panel") {
                const panel = createTemporaryObject(panelComponent, window, { logsPresenter: logs })
                area = dragAreaOf(findChild(panel, "measurementsList"), "measurementName",
                                  data.channel)
            } else {
                otherPane = fixtures.freshPane(PlotPresenter.LinePlot, [11])
                const dialog = createTemporaryObject(dialogComponent, window,
                                                     { channelSource: logs })
                dialog.showDialog(otherPane)
                tryCompare(dialog, "opened", true)
                const list = findChild(dialog.contentItem, "availableChannels")
                const label = data.channel
                tryVerify(() => list.count === 2)
                verify(waitForItemPolished(list))
                for (let i = 0; i < list.count; ++i) {
                    if (list.itemAtIndex(i).name === label)
                        area = findChild(list.itemAtIndex(i), "channelDragArea")
                }
                verify(area)
            }

            const target = data.onPlot ? plot : window
            dragOnto(area, target, data.onPlot ? plot.width / 2 : 800,
                     data.onPlot ? plot.height / 2 : 900)
            const ids = []
            for (let i = 0; i < pane.channelSettingsCount(); ++i)
                ids.push(pane.getChannelSetting(i, "channelID"))
            compare(ids, data.expected)
            compare(plot.hasDragDropHover, false)
            if (otherPane)
                compare(otherPane.channelSettingsCount(), 1)
        }

        // An event dragged from the setup's list of events onto a line plot is drawn there
        // with the plot's other events, as the setup's Add button does, once; it is not a
        // channel of the plot.
        function test_eventDraggedOntoALinePlot_data() {
            return [
                { tag: "a new event", before: [], expected: [0x20000001] },
                { tag: "an event the plot draws already", before: [0x20000001],
                  expected: [0x20000001] },
            ]
        }
        function test_eventDraggedOntoALinePlot(data) {
            const channels = {}
            channels["11"] = ["Ground Speed", "km/h"]
            channels[String(0x20000001)] = ["Pit Lane", ""]
            logs = fixtures.freshPresenter(channels)
            const pane = fixtures.freshPane(PlotPresenter.LinePlot, [11])
            pane.events = data.before
            const plot = createTemporaryObject(paneComponent, window, { pane: pane, logs: logs })
            verify(plot)
            tryCompare(plot, "visible", true)
            const otherPane = fixtures.freshPane(PlotPresenter.LinePlot, [])
            const dialog = createTemporaryObject(dialogComponent, window, { channelSource: logs })
            dialog.showDialog(otherPane)
            tryCompare(dialog, "opened", true)
            dialog.listKind = 1
            const list = findChild(dialog.contentItem, "availableChannels")
            tryVerify(() => list.count === 1)
            verify(waitForItemPolished(list))
            compare(list.itemAtIndex(0).name, "Pit Lane")
            dragOnto(findChild(list.itemAtIndex(0), "channelDragArea"), plot, plot.width / 2,
                     plot.height / 2)
            const events = []
            for (let i = 0; i < pane.events.length; ++i)
                events.push(pane.events[i] >>> 0)
            compare(events, data.expected)
            compare(pane.channelSettingsCount(), 1)
            compare(pane.getChannelSetting(0, "channelID"), 11)
            compare(otherPane.events.length, 0)
        }
    }
}
