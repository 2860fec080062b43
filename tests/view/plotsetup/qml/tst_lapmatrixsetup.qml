import QtQuick
import QtQuick.Controls
import QtTest
import Torvak 1.0
// The dialog and the view ship with the application; they are read from the source tree.
import "../../../../qml"

// The lap matrix's setup dialog over a real lap-matrix pane and its channel-setup model: each
// row's statistic, reordering by the grips, adding (the same channel more than once) and
// removing; the view's setup button opens it for its pane, which it keeps at full fidelity.
Item {
    id: window

    width: 1000
    height: 800

    Component {
        id: dialogComponent
        LapMatrixSetup {}
    }
    Component {
        id: viewComponent
        LapMatrixView {
            width: 800
            height: 400
        }
    }

    TestCase {
        name: "LapMatrixSetup"
        when: windowShown

        property var logs: null
        property var dialog: null

        function init() {
            const channels = {}
            channels["11"] = ["Ground Speed", "km/h"]
            channels["12"] = ["Engine Speed", "rpm"]
            channels["13"] = ["Throttle Position", "%"]
            logs = fixtures.freshPresenter(channels)
            dialog = createTemporaryObject(dialogComponent, window, { channelSource: logs })
            verify(dialog)
        }

        function find(name) {
            const item = findChild(dialog.contentItem, name)
            verify(item, "no " + name)
            return item
        }
        function rowsOf(listName) {
            const list = find(listName)
            verify(waitForItemPolished(list))
            const rows = []
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                verify(row, listName + " row " + i)
                rows.push(row)
            }
            return rows
        }
        function column(pane, field) {
            const values = []
            for (let i = 0; i < pane.channelSettingsCount(); ++i)
                values.push(pane.getChannelSetting(i, field))
            return values
        }
        function openOn(channels) {
            const pane = fixtures.freshPane(PlotPresenter.LapMatrix, channels)
            dialog.showDialog(pane)
            tryCompare(dialog, "opened", true)
            return pane
        }

        // The statistic chosen on a row is that row's alone; the names run Median, Mean, Min,
        // Max, Q1, Q3 for 0 to 5.
        function test_statisticPerRow_data() {
            return [
                { tag: "mean on the first", row: 0, steps: 1, expected: [1, 0, 0],
                  name: "Mean" },
                { tag: "q3 on the second of a channel twice", row: 1, steps: 5,
                  expected: [0, 5, 0], name: "Q3" },
                { tag: "max on the last", row: 2, steps: 3, expected: [0, 0, 3], name: "Max" },
            ]
        }
        function test_statisticPerRow(data) {
            const pane = openOn([11, 11, 12])
            // Each change resets the model, which makes the rows anew.
            for (let i = 0; i < data.steps; ++i) {
                findChild(rowsOf("matrixChannels")[data.row], "lapStatMode").forceActiveFocus()
                keyClick(Qt.Key_Down)
            }
            compare(column(pane, "lapStatMode"), data.expected)
            compare(findChild(rowsOf("matrixChannels")[data.row], "lapStatMode").displayText,
                    data.name)
        }

        // A statistic set on the pane elsewhere (a page read, another view) shows on its row.
        function test_rowsShowThePane() {
            const pane = openOn([11, 12])
            pane.setChannelSetting(1, "lapStatMode", 4)
            const rows = rowsOf("matrixChannels")
            compare(findChild(rows[0], "lapStatMode").currentIndex, 0)
            compare(findChild(rows[1], "lapStatMode").currentIndex, 4)
            compare(findChild(rows[1], "matrixRowName").text, "Engine Speed (rpm)")
        }

        function test_reorderByDrag_data() {
            return [
                { tag: "first to last", from: 0, to: 2, expected: [12, 13, 11] },
                { tag: "last to first", from: 2, to: 0, expected: [13, 11, 12] },
                { tag: "one down", from: 0, to: 1, expected: [12, 11, 13] },
                { tag: "above the list", from: 1, to: -3, expected: [12, 11, 13] },
            ]
        }
        function test_reorderByDrag(data) {
            const pane = openOn([11, 12, 13])
            pane.setChannelSetting(0, "lapStatMode", 2)
            const rows = rowsOf("matrixChannels")
            const grip = findChild(rows[data.from], "reorderHandle")
            const targetY = (data.to - data.from) * rows[0].height + grip.height / 2
            mousePress(grip, grip.width / 2, grip.height / 2)
            for (let step = 1; step <= 4; ++step)
                mouseMove(grip, grip.width / 2,
                          grip.height / 2 + (targetY - grip.height / 2) * step / 4, -1,
                          Qt.LeftButton)
            mouseRelease(grip, grip.width / 2, targetY)
            compare(column(pane, "channelID"), data.expected)
            // The statistic travels with its channel.
            compare(pane.getChannelSetting(data.expected.indexOf(11), "lapStatMode"), 2)
        }

        function test_addAndRemove() {
            const pane = openOn([11])
            find("channelSearch").text = "ground"
            tryCompare(find("availableChannels"), "count", 1)
            mouseClick(findChild(rowsOf("availableChannels")[0], "channelDragArea"))
            mouseClick(find("addButton"))
            // A lap matrix shows a channel as often as it is added, each with its own statistic.
            compare(column(pane, "channelID"), [11, 11])
            compare(rowsOf("matrixChannels").length, 2)
            pane.setChannelSetting(1, "lapStatMode", 3)
            mouseClick(findChild(rowsOf("matrixChannels")[0], "removeButton"))
            compare(column(pane, "channelID"), [11])
            compare(column(pane, "lapStatMode"), [3])
        }

        // A log opening while the dialog is open adds channels ahead of the chosen one: the
        // highlight stays on it, and Add takes it; a log closing takes it away, and the choice
        // with it.
        function test_choiceFollowsTheChannelList_data() {
            const grown = {}
            grown["10"] = ["Air Speed", "km/h"]
            grown["11"] = ["Ground Speed", "km/h"]
            grown["12"] = ["Engine Speed", "rpm"]
            const shrunk = {}
            shrunk["11"] = ["Ground Speed", "km/h"]
            shrunk["13"] = ["Throttle Position", "%"]
            return [
                { tag: "channel added ahead", channels: grown, expected: ["Engine Speed"],
                  added: [11, 12] },
                { tag: "chosen channel gone", channels: shrunk, expected: [], added: [11] },
            ]
        }
        function test_choiceFollowsTheChannelList(data) {
            const pane = openOn([11])
            tryCompare(find("availableChannels"), "count", 3)
            mouseClick(findChild(rowsOf("availableChannels")[1], "channelDragArea"))
            fixtures.showChannels(data.channels)
            tryVerify(() => rowsOf("availableChannels").map(row => row.name).join()
                      !== "Ground Speed,Engine Speed,Throttle Position")
            compare(rowsOf("availableChannels").filter(row => Qt.colorEqual(row.color, "#2e7dd7"))
                    .map(row => row.name), data.expected)
            mouseClick(find("addButton"))
            compare(column(pane, "channelID"), data.added)
        }

        // The view's setup button opens the dialog on the view's pane, and the view keeps the
        // pane's channels, old and new, at full fidelity.
        function test_viewOpensTheSetupOfItsPane() {
            const pane = fixtures.freshPane(PlotPresenter.LapMatrix, [11, 12])
            const view = createTemporaryObject(viewComponent, window, {
                presenter: pane.lapMatrixPresenter,
                logsPresenter: logs.lapMatrixDataSource,
                pane: pane,
                channelSource: logs
            })
            verify(view)
            compare(column(pane, "fullFidelity"), [true, true])
            pane.addChannel(13)
            compare(column(pane, "fullFidelity"), [true, true, true])

            mouseClick(findChild(view, "configureButton"))
            const loader = findChild(view, "lapMatrixSetupLoader")
            verify(loader.item)
            tryCompare(loader.item, "opened", true)
            compare(loader.item.pane, pane)
            compare(loader.item.setupModel, pane.channelSetupModel)
            compare(loader.item.channelSource, logs)
            loader.item.close()
        }
    }
}
