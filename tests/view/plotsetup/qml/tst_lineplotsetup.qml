import QtQuick
import QtQuick.Controls
import QtTest
import Torvak 1.0
// The dialog and the pane ship with the application; they are read from the source tree.
import "../../../../qml/plots"
import "../../../../qml/view/panes"

// The line plot's setup dialog over a real pane: each control writes the pane and shows what the
// pane holds; channels and events are added from the open logs' lists, removed and reordered;
// the pane's pencil opens it.
Item {
    id: window

    width: 1000
    height: 800

    readonly property int eventId: 0x20000005

    Component {
        id: dialogComponent
        LinePlotSetup {}
    }
    Component {
        id: paneComponent
        LinePlotPane {
            width: 600
            height: 400
        }
    }

    TestCase {
        name: "LinePlotSetup"
        when: windowShown

        property var logs: null
        property var dialog: null

        function init() {
            const channels = {}
            channels["11"] = ["Ground Speed", "km/h"]
            channels["12"] = ["Engine Speed", "rpm"]
            channels["13"] = ["Throttle Position", "%"]
            channels[String(window.eventId)] = ["Beacon", ""]
            logs = fixtures.freshPresenter(channels)
            dialog = createTemporaryObject(dialogComponent, window, { channelSource: logs })
            verify(dialog)
        }

        function find(name) {
            const item = findChild(dialog.contentItem, name)
            verify(item, "no " + name)
            return item
        }
        // The rows a list shows, in order.
        function rowsOf(listName, rowName) {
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
        function paneNames() {
            return rowsOf("paneChannels").map(row => findChild(row, "paneRowName").text)
        }
        function channelIds(pane) {
            const ids = []
            for (let i = 0; i < pane.channelSettingsCount(); ++i)
                ids.push(pane.getChannelSetting(i, "channelID"))
            return ids
        }
        function openOn(channels) {
            const pane = fixtures.freshPane(PlotPresenter.LinePlot, channels)
            dialog.showDialog(pane)
            tryCompare(dialog, "opened", true)
            return pane
        }
        function typeInto(field, text) {
            field.forceActiveFocus()
            field.selectAll()
            for (const character of text)
                keyClick(character)
            keyClick(Qt.Key_Return)
        }
        function chooseRow(listName, index) {
            const row = rowsOf(listName)[index]
            mouseClick(findChild(row, "channelDragArea"))
        }

        // Each control of the chosen channel writes its field of that channel only. Rows with
        // `before` start from a pane already holding those fields.
        function test_controlWritesTheChosenChannel_data() {
            return [
                { tag: "scaling", control: "scaling", keys: 2, field: "scalingMode", expected: 2 },
                { tag: "fixed range", control: "minMaxOverride", field: "minMaxOverride",
                  expected: true },
                { tag: "min", control: "minOverride", text: "-5.5", field: "minOverride",
                  expected: -5.5, before: { minMaxOverride: true } },
                { tag: "max", control: "maxOverride", text: "250", field: "maxOverride",
                  expected: 250, before: { minMaxOverride: true } },
                { tag: "own colour", control: "colorOverride", field: "colorOverride",
                  expected: true },
                { tag: "colour", control: "plotColor", text: "#ff8800", field: "plotColor",
                  expected: "#ff8800", before: { colorOverride: true } },
                { tag: "not a colour", control: "plotColor", text: "orangey", field: "plotColor",
                  expected: "#123456", before: { colorOverride: true, plotColor: "#123456" } },
                { tag: "preset colour", control: "colourPreset", field: "plotColor",
                  expected: "#66bb6a", before: { colorOverride: true } },
                { tag: "highlight", control: "highlighted", field: "highlighted", expected: true },
                { tag: "highlight shows", control: "highlighted", field: "hidden",
                  expected: false, before: { hidden: true } },
                { tag: "hide", control: "hidden", field: "hidden", expected: true },
                { tag: "hide takes the highlight", control: "hidden", field: "highlighted",
                  expected: false, before: { highlighted: true } },
                { tag: "full fidelity", control: "fullFidelity", field: "fullFidelity",
                  expected: true },
            ]
        }
        function test_controlWritesTheChosenChannel(data) {
            const pane = openOn([11, 12, 13])
            for (const name in data.before || {})
                pane.setChannelSetting(1, name, data.before[name])
            chooseRow("paneChannels", 1)
            compare(dialog.selected, 1)
            const untouched = pane.getChannelSetting(0, data.field)
            const control = find(data.control)
            verify(control.enabled, data.control + " disabled")
            if (data.keys !== undefined) {
                control.forceActiveFocus()
                for (let i = 0; i < data.keys; ++i)
                    keyClick(Qt.Key_Down)
            } else if (data.text !== undefined) {
                typeInto(control, data.text)
            } else {
                mouseClick(control)
            }
            compare(pane.getChannelSetting(1, data.field), data.expected)
            compare(pane.getChannelSetting(0, data.field), untouched)
            compare(pane.getChannelSetting(1, "channelID"), 12)
        }

        // A change made to the pane elsewhere shows in the dialog's controls at once.
        function test_controlShowsThePane_data() {
            return [
                { tag: "scaling", field: "scalingMode", value: 1, control: "scaling",
                  property: "currentIndex", shown: 1 },
                { tag: "fixed range", field: "minMaxOverride", value: true,
                  control: "minMaxOverride", property: "checked", shown: true },
                { tag: "min", field: "minOverride", value: 12.25, control: "minOverride",
                  property: "text", shown: "12.25" },
                { tag: "max", field: "maxOverride", value: -3, control: "maxOverride",
                  property: "text", shown: "-3" },
                { tag: "own colour", field: "colorOverride", value: true,
                  control: "colorOverride", property: "checked", shown: true },
                { tag: "colour", field: "plotColor", value: "#00ff00", control: "plotColor",
                  property: "text", shown: "#00ff00" },
                { tag: "highlight", field: "highlighted", value: true, control: "highlighted",
                  property: "checked", shown: true },
                { tag: "hide", field: "hidden", value: true, control: "hidden",
                  property: "checked", shown: true },
                { tag: "full fidelity", field: "fullFidelity", value: true,
                  control: "fullFidelity", property: "checked", shown: true },
            ]
        }
        function test_controlShowsThePane(data) {
            const pane = openOn([11, 12])
            chooseRow("paneChannels", 1)
            pane.setChannelSetting(0, data.field, data.value)
            verify(find(data.control)[data.property] !== data.shown, "shows the other channel")
            pane.setChannelSetting(1, data.field, data.value)
            compare(find(data.control)[data.property], data.shown)
            // And the other channel's value when that one is chosen.
            pane.setChannelSetting(0, data.field, pane.getChannelSetting(1, data.field))
            chooseRow("paneChannels", 0)
            compare(find(data.control)[data.property], data.shown)
        }

        // A number typed into a field of one channel belongs to that channel even when the
        // engineer picks another channel instead of pressing Return.
        function test_typedValueKeptWhenAnotherChannelIsChosen_data() {
            return [
                { tag: "min", control: "minOverride", field: "minOverride", text: "42",
                  expected: 42 },
                { tag: "max", control: "maxOverride", field: "maxOverride", text: "7.5",
                  expected: 7.5 },
                { tag: "negative min", control: "minOverride", field: "minOverride", text: "-1.25",
                  expected: -1.25 },
                { tag: "max in thousands", control: "maxOverride", field: "maxOverride",
                  text: "1250.5", expected: 1250.5 },
                { tag: "colour", control: "plotColor", field: "plotColor", text: "#ff8800",
                  expected: "#ff8800" },
            ]
        }
        function test_typedValueKeptWhenAnotherChannelIsChosen(data) {
            const pane = openOn([11, 12])
            pane.setChannelSetting(1, "minMaxOverride", true)
            pane.setChannelSetting(1, "colorOverride", true)
            chooseRow("paneChannels", 1)
            const control = find(data.control)
            control.forceActiveFocus()
            control.selectAll()
            for (const character of data.text)
                keyClick(character)
            chooseRow("paneChannels", 0)
            compare(dialog.selected, 0)
            compare(pane.getChannelSetting(1, data.field), data.expected)
            verify(pane.getChannelSetting(0, data.field) !== data.expected, "written to the other")
        }

        // Passing through a field without typing leaves the stored value as it is, also one
        // with more decimals than the field shows.
        function test_untouchedFieldKeepsTheStoredValue_data() {
            return [
                { tag: "min", control: "minOverride", value: 0.12345678 },
                { tag: "max", control: "maxOverride", value: -1234.5678912 },
            ]
        }
        function test_untouchedFieldKeepsTheStoredValue(data) {
            const pane = openOn([11])
            pane.setChannelSetting(0, "minMaxOverride", true)
            pane.setChannelSetting(0, data.control, data.value)
            const control = find(data.control)
            control.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(!control.activeFocus)
            // compare() takes numbers a hair apart as equal; the stored value must not move.
            const stored = pane.getChannelSetting(0, data.control)
            verify(stored === data.value, String(stored))
        }

        // A fixed range whose ends are swapped or equal is not used by the plot; the dialog says
        // so rather than leave the engineer wondering why the axis did not change.
        function test_unusableFixedRangeIsFlagged_data() {
            return [
                { tag: "ordered", on: true, min: 0, max: 100, flagged: false },
                { tag: "swapped", on: true, min: 100, max: 0, flagged: true },
                { tag: "equal", on: true, min: 5, max: 5, flagged: true },
                { tag: "new channel", on: true, min: 0, max: 0, flagged: true },
                { tag: "not fixed", on: false, min: 100, max: 0, flagged: false },
            ]
        }
        function test_unusableFixedRangeIsFlagged(data) {
            const pane = openOn([11])
            if (data.tag !== "new channel") {
                pane.setChannelSetting(0, "minOverride", data.min)
                pane.setChannelSetting(0, "maxOverride", data.max)
            }
            pane.setChannelSetting(0, "minMaxOverride", data.on)
            compare(find("fixedRangeUnused").visible, data.flagged)
        }

        function test_paneOptions_data() {
            return [
                { tag: "x axis", name: "showXAxis" },
                { tag: "y axis", name: "showYAxis" },
                { tag: "race milestones", name: "showRaceMilestones" },
                { tag: "corners and straights", name: "showCornersAndStraights" },
            ]
        }
        function test_paneOptions(data) {
            const pane = openOn([11])
            const box = find(data.name)
            const before = pane[data.name]
            compare(box.checked, before)
            mouseClick(box)
            compare(pane[data.name], !before)
            pane[data.name] = before
            compare(box.checked, before)
        }

        // The list follows the pane's channels by name, and Remove takes the chosen one.
        function test_addAndRemoveChannels() {
            const pane = openOn([11])
            compare(paneNames(), ["Ground Speed (km/h)"])
            find("channelSearch").text = "thr"
            tryCompare(find("availableChannels"), "count", 1)
            chooseRow("availableChannels", 0)
            mouseClick(find("addButton"))
            compare(channelIds(pane), [11, 13])
            // A channel the pane has already is not taken twice.
            mouseClick(find("addButton"))
            compare(channelIds(pane), [11, 13])
            compare(paneNames(), ["Ground Speed (km/h)", "Throttle Position (%)"])

            pane.addChannel(12)
            compare(paneNames().length, 3)
            chooseRow("paneChannels", 0)
            mouseClick(find("removeButton"))
            compare(channelIds(pane), [13, 12])
        }

        function test_addAndRemoveEvents() {
            const pane = openOn([11])
            find("listKind").currentIndex = 1
            compare(paneNames(), [])
            tryCompare(find("availableChannels"), "count", 1)
            chooseRow("availableChannels", 0)
            mouseClick(find("addButton"))
            compare(pane.events.length, 1)
            compare(pane.events[0] >>> 0, window.eventId)
            compare(paneNames(), ["Beacon"])
            // The channels are left alone.
            compare(channelIds(pane), [11])
            chooseRow("paneChannels", 0)
            mouseClick(find("removeButton"))
            compare(pane.events.length, 0)
        }

        // The open logs' channels change under a chosen row (a log finishes opening or is
        // closed): the highlight stays on the chosen channel and Add takes what it shows.
        function test_choiceFollowsTheChannelList_data() {
            const grown = {}
            grown["10"] = ["Air Speed", "km/h"]
            grown["11"] = ["Ground Speed", "km/h"]
            grown["12"] = ["Engine Speed", "rpm"]
            grown["13"] = ["Throttle Position", "%"]
            const shrunk = {}
            shrunk["11"] = ["Ground Speed", "km/h"]
            shrunk["13"] = ["Throttle Position", "%"]
            return [
                { tag: "channel added ahead", search: "", channels: grown,
                  expected: "Engine Speed", added: [11, 12] },
                { tag: "channel added ahead, searching", search: "speed", channels: grown,
                  expected: "Engine Speed", added: [11, 12] },
                { tag: "chosen channel gone", search: "", channels: shrunk,
                  expected: "", added: [11] },
            ]
        }
        function test_choiceFollowsTheChannelList(data) {
            const pane = openOn([11])
            find("channelSearch").text = data.search
            tryVerify(() => rowsOf("availableChannels").map(row => row.name).join()
                      === "Ground Speed,Engine Speed" + (data.search ? "" : ",Throttle Position"))
            chooseRow("availableChannels", 1)
            fixtures.showChannels(data.channels)
            // Wait for the list to show the new channels before looking at the highlight.
            tryVerify(() => rowsOf("availableChannels").map(row => row.name).join()
                      !== "Ground Speed,Engine Speed,Throttle Position"
                      && rowsOf("availableChannels").map(row => row.name).join()
                      !== "Ground Speed,Engine Speed")
            const shown = rowsOf("availableChannels")
                .filter(row => Qt.colorEqual(row.color, "#2e7dd7")).map(row => row.name)
            compare(shown, data.expected ? [data.expected] : [])
            mouseClick(find("addButton"))
            compare(channelIds(pane), data.added)
        }

        // A row's grip dragged onto another row moves the channel there.
        function test_reorderByDrag_data() {
            return [
                { tag: "first to last", from: 0, to: 2, expected: [12, 13, 11] },
                { tag: "last to first", from: 2, to: 0, expected: [13, 11, 12] },
                { tag: "below the list", from: 0, to: 5, expected: [12, 13, 11] },
                { tag: "onto itself", from: 1, to: 1, expected: [11, 12, 13] },
            ]
        }
        function test_reorderByDrag(data) {
            const pane = openOn([11, 12, 13])
            pane.setChannelSetting(0, "highlighted", true)
            const rows = rowsOf("paneChannels")
            const grip = findChild(rows[data.from], "reorderHandle")
            const rowHeight = rows[0].height
            const targetY = (data.to - data.from) * rowHeight + grip.height / 2
            mousePress(grip, grip.width / 2, grip.height / 2)
            for (let step = 1; step <= 4; ++step)
                mouseMove(grip, grip.width / 2, grip.height / 2 + (targetY - grip.height / 2) * step / 4,
                          -1, Qt.LeftButton)
            mouseRelease(grip, grip.width / 2, targetY)
            compare(channelIds(pane), data.expected)
            // The settings travel with their channel.
            compare(pane.getChannelSetting(data.expected.indexOf(11), "highlighted"), true)
        }

        // A channel dragged from the list of the open logs onto the pane's list joins the pane.
        function test_dropOnThePaneList() {
            const pane = openOn([11])
            tryCompare(find("availableChannels"), "count", 3)
            const source = rowsOf("availableChannels").find(row => row.name === "Engine Speed")
            const area = findChild(source, "channelDragArea")
            const target = find("paneChannels")
            const end = target.mapToItem(area, target.width / 2, target.height / 2)
            mousePress(area, 10, 10)
            for (let step = 1; step <= 5; ++step)
                mouseMove(area, 10 + (end.x - 10) * step / 5, 10 + (end.y - 10) * step / 5, -1,
                          Qt.LeftButton)
            mouseRelease(area, end.x, end.y)
            compare(channelIds(pane), [11, 12])
        }

        // The pane's pencil opens the setup of that pane.
        function test_pencilOpensTheSetupOfItsPane() {
            const pane = fixtures.freshPane(PlotPresenter.LinePlot, [12])
            const plot = createTemporaryObject(paneComponent, window, { pane: pane, logs: logs })
            verify(plot)
            mouseClick(findChild(plot, "configureButton"))
            const setup = findChild(plot, "linePlotSetupLoader").item
            verify(setup)
            tryCompare(setup, "opened", true)
            compare(setup.presenter, pane)
            compare(setup.channelSource, logs)
            setup.close()
            tryCompare(setup, "visible", false)
            compare(setup.presenter, null)
        }
    }
}
