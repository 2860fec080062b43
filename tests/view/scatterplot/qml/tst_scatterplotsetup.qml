import QtQuick
import QtQuick.Controls
import QtTest
import Torvak 1.0

Item {
    id: window
    width: 900
    height: 900

    Component {
        id: paneComponent
        PlotPresenter {}
    }

    // A channel list as the logs presenter gives one.
    QtObject {
        id: channels
        property ListModel channelListModel: ListModel {
            ListElement { name: "Speed"; channelID: 11 }
            ListElement { name: "Lateral"; channelID: 12 }
            ListElement { name: "Longitudinal"; channelID: 13 }
        }
    }

    Loader {
        id: loader
        anchors.fill: parent
        source: "qrc:/qml/plots/ScatterPlotSetup.qml"
    }

    TestCase {
        name: "ScatterPlotSetup"
        when: windowShown

        property var dialog: loader.item

        function paneWith(channels) {
            const pane = createTemporaryObject(paneComponent, window)
            pane.plotType = PlotPresenter.ScatterPlot
            for (const id of channels)
                pane.appendChannelSettings(id)
            return pane
        }

        function find(name) {
            const item = findChild(dialog.contentItem, name)
            verify(item, "no " + name)
            return item
        }

        function colourValues(pane) {
            const points = pane.getChannelSetting(2, "colorPoints")
            const values = []
            for (let i = 0; i < points.length; ++i)
                values.push(points[i].value)
            return values
        }

        function cleanup() {
            dialog.close()
        }

        function test_opensOnTwoSettingsAddingAThird() {
            verify(dialog, "the dialog did not load")
            const pane = paneWith([11, 12])
            dialog.showDialog(pane)
            compare(pane.channelSettingsCount(), 3)
            compare(pane.getChannelSetting(2, "channelID"), 0)
            compare(pane.getChannelSetting(0, "channelID"), 11)
            verify(dialog.opened || dialog.visible)
        }

        function test_fillBlueYellowRed() {
            const pane = paneWith([11, 12, 13])
            dialog.showDialog(pane)
            find("preset").currentIndex = 1
            find("colourFrom").text = "0"
            find("colourTo").text = "100"
            mouseClick(find("fillColours"))
            compare(colourValues(pane), [0, 50, 100])
            const points = pane.getChannelSetting(2, "colorPoints")
            compare(String(points[0].color).toLowerCase(), "#3333ff")
            compare(String(points[2].color).toLowerCase(), "#ff2200")
        }

        // A fill gives the low colour to "from", the middle one halfway and the high one to
        // "to", wherever the span lies: channels such as the accelerations or the steering
        // angle run below zero, and the pane keeps its points sorted as each one is written.
        function test_fillAnySpan_data() {
            return [
                { tag: "positive", from: 200, to: 300, values: [200, 250, 300] },
                { tag: "across zero, middle above", from: -1, to: 3, values: [-1, 1, 3] },
                { tag: "across zero, middle below", from: -3, to: 1, values: [-3, -1, 1] },
                { tag: "below zero", from: -10, to: -2, values: [-10, -6, -2] }
            ]
        }
        function test_fillAnySpan(data) {
            const pane = paneWith([11, 12, 13])
            pane.setColorPointCount(2, 2)
            dialog.showDialog(pane)
            find("preset").currentIndex = 1
            find("colourFrom").text = String(data.from)
            find("colourTo").text = String(data.to)
            mouseClick(find("fillColours"))
            compare(colourValues(pane), data.values)
            const points = pane.getChannelSetting(2, "colorPoints")
            const colours = []
            for (let i = 0; i < points.length; ++i)
                colours.push(String(points[i].color).toLowerCase())
            compare(colours, ["#3333ff", "#ffff00", "#ff2200"])
        }

        function test_uncheckingRangeModeKeepsCentres() {
            const pane = paneWith([11, 12, 13])
            pane.setChannelSetting(2, "rangeMode", true)
            pane.fillRangeIncrement(2, 0, 30, 10)
            dialog.showDialog(pane)
            const box = find("rangeMode")
            verify(box.checked)
            verify(find("rangeControls").visible)
            mouseClick(box)
            compare(pane.getChannelSetting(2, "rangeMode"), false)
            verify(!find("rangeControls").visible)
            compare(pane.getChannelSetting(2, "rangeCentres").length, 4)
        }

        // The fixed range's fields take six decimals; they show the stored value with as many,
        // and leaving a field untouched keeps it as stored.
        function test_fixedRangeShowsWhatIsStored_data() {
            return [
                { tag: "x min", index: 0, field: "XMin", name: "minOverride", value: 0.1234,
                  shown: "0.1234" },
                { tag: "x max", index: 0, field: "XMax", name: "maxOverride", value: 12.000456,
                  shown: "12.000456" },
                { tag: "y min", index: 1, field: "YMin", name: "minOverride", value: -0.0005,
                  shown: "-0.0005" },
                { tag: "whole number", index: 1, field: "YMax", name: "maxOverride", value: 250,
                  shown: "250" },
                { tag: "beyond six decimals", index: 0, field: "XMin", name: "minOverride",
                  value: 0.12345678, shown: "0.123457" }
            ]
        }
        function test_fixedRangeShowsWhatIsStored(data) {
            const pane = paneWith([11, 12, 13])
            pane.setChannelSetting(data.index, "minMaxOverride", true)
            pane.setChannelSetting(data.index, data.name, data.value)
            dialog.showDialog(pane)
            const field = find(data.field)
            verify(field.visible)
            compare(field.text, data.shown)
            field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            // compare() takes numbers a hair apart as equal; the stored value must not move.
            const stored = pane.getChannelSetting(data.index, data.name)
            verify(stored === data.value, String(stored))
        }

        // The colour points and range centres show three decimals; a colour changed, or a
        // field left as it shows, keeps the stored value with all of its decimals.
        function test_pointsKeepTheirDecimals_data() {
            return [
                { tag: "colour changed", field: "colourText0", text: "#00ff00",
                  points: [0.12345, 2], centres: [], colour: "#00ff00" },
                { tag: "value left as shown", field: "colourValue1", text: "",
                  points: [-1, 2.00049], centres: [], colour: "#ff0000" },
                { tag: "range centre left as shown", field: "rangeCentre0", text: "",
                  points: [0, 1], centres: [0.33333, 1], colour: "#ff0000" }
            ]
        }
        function test_pointsKeepTheirDecimals(data) {
            const pane = paneWith([11, 12, 13])
            pane.setColorBands(2, [{ value: data.points[0], color: "#ff0000" },
                                   { value: data.points[1], color: "#0000ff" }])
            if (data.centres.length) {
                pane.setChannelSetting(2, "rangeMode", true)
                pane.setRangeCount(2, data.centres.length)
                // Highest first: the pane sorts the centres after each write.
                for (let i = data.centres.length - 1; i >= 0; --i)
                    pane.setRangeValue(2, i, data.centres[i])
            }
            dialog.showDialog(pane)
            const field = find(data.field)
            if (data.text !== "")
                field.text = data.text
            field.editingFinished()
            const points = pane.getChannelSetting(2, "colorPoints")
            verify(points[0].value === data.points[0], String(points[0].value))
            verify(points[1].value === data.points[1], String(points[1].value))
            compare(String(points[0].color).toLowerCase(), data.colour)
            const centres = pane.getChannelSetting(2, "rangeCentres")
            for (let i = 0; i < data.centres.length; ++i)
                verify(centres[i].value === data.centres[i], String(centres[i].value))
        }

        // A fixed range whose ends are swapped or equal is not used by the plot; the dialog
        // says so.
        function test_unusableFixedRangeIsFlagged_data() {
            return [
                { tag: "ordered", index: 0, on: true, min: 0, max: 10, flagged: false },
                { tag: "swapped", index: 0, on: true, min: 10, max: 0, flagged: true },
                { tag: "equal", index: 1, on: true, min: 3, max: 3, flagged: true },
                { tag: "not fixed", index: 1, on: false, min: 10, max: 0, flagged: false }
            ]
        }
        function test_unusableFixedRangeIsFlagged(data) {
            const pane = paneWith([11, 12, 13])
            pane.setChannelSetting(data.index, "minOverride", data.min)
            pane.setChannelSetting(data.index, "maxOverride", data.max)
            pane.setChannelSetting(data.index, "minMaxOverride", data.on)
            dialog.showDialog(pane)
            compare(find((data.index === 0 ? "X" : "Y") + "RangeUnused").visible, data.flagged)
        }

        // Picks an entry of a combo box through its popup, as a mouse would.
        function choose(box, index) {
            mouseClick(box)
            tryVerify(() => box.popup.opened)
            const entry = box.popup.contentItem.itemAtIndex(index)
            verify(entry, "no entry " + index)
            mouseClick(entry)
            tryVerify(() => !box.popup.visible)
        }

        // Replaces a field's text by keys, as typed, and finishes the edit.
        function type(field, text) {
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            for (const c of text)
                keyClick(c)
            keyClick(Qt.Key_Return)
        }

        // Every control of the general and axis groups writes the pane, and the dialog opened
        // again shows what was written.
        function test_controlsWriteAndReadBack() {
            const pane = paneWith([11, 12, 13])
            dialog.channelSource = channels
            dialog.showDialog(pane)
            mouseClick(find("showPath"))
            choose(find("markers"), 4)
            mouseClick(find("XShowAxis"))
            mouseClick(find("YShowAxis"))
            mouseClick(find("YOverride"))
            type(find("YMin"), "-1.5")
            type(find("YMax"), "2.25")
            choose(dialog.xChannel, 2)
            choose(dialog.zChannel, 0)

            compare(pane.drawConnectingLines, true)
            compare(pane.markerType, 4) // squareMarker
            compare(pane.showXAxis, true)
            compare(pane.showYAxis, true)
            compare(pane.getChannelSetting(1, "minMaxOverride"), true)
            compare(pane.getChannelSetting(1, "minOverride"), -1.5)
            compare(pane.getChannelSetting(1, "maxOverride"), 2.25)
            compare(pane.getChannelSetting(0, "channelID"), 13)
            compare(pane.getChannelSetting(2, "channelID"), 11)
            compare(pane.getChannelSetting(0, "fullFidelity"), true)

            dialog.close()
            dialog.showDialog(pane)
            compare(find("showPath").checked, true)
            compare(find("markers").currentIndex, 4)
            compare(find("XShowAxis").checked, true)
            compare(find("YShowAxis").checked, true)
            compare(find("XOverride").checked, false)
            compare(find("YOverride").checked, true)
            compare(find("YMin").text, "-1.5")
            compare(find("YMax").text, "2.25")
            compare(dialog.xChannel.currentValue, 13)
            compare(dialog.yChannel.currentValue, 12)
            compare(dialog.zChannel.currentValue, 11)
            dialog.channelSource = null
        }

        // Numbers are typed with a decimal point whatever the machine's own language (the test
        // runs under one that writes a decimal comma), and stored as typed.
        function test_decimalsAsTyped_data() {
            return [
                { tag: "fixed range", field: "XMin", text: "-1.5" },
                { tag: "colour point", field: "colourValue0", text: "12.5" },
                { tag: "range centre", field: "rangeCentre0", text: "2.75" }
            ]
        }
        function test_decimalsAsTyped(data) {
            const pane = paneWith([11, 12, 13])
            pane.setChannelSetting(0, "minMaxOverride", true)
            pane.setChannelSetting(0, "maxOverride", 10)
            pane.setColorBands(2, [{ value: 20, color: "#ff0000" }, { value: 30, color: "#0000ff" }])
            pane.setChannelSetting(2, "rangeMode", true)
            pane.setRangeCount(2, 2)
            pane.setRangeValue(2, 1, 40)
            dialog.showDialog(pane)
            type(find(data.field), data.text)
            const stored = data.field === "XMin" ? pane.getChannelSetting(0, "minOverride")
                : data.field === "colourValue0" ? pane.getChannelSetting(2, "colorPoints")[0].value
                : pane.getChannelSetting(2, "rangeCentres")[0].value
            compare(stored, Number(data.text))
        }

        // Counts typed in stay within 2 to 8 colours and 2 to 64 ranges; a negative one
        // changes nothing.
        function test_countsAreBounded_data() {
            return [
                { tag: "colours above", field: "colourCount", text: "50", expected: 8 },
                { tag: "colours below", field: "colourCount", text: "1", expected: 2 },
                { tag: "colours negative", field: "colourCount", text: "-4", expected: 3 },
                { tag: "ranges above", field: "rangeCount", text: "1000", expected: 64 },
                { tag: "ranges negative", field: "rangeCount", text: "-1", expected: 3 }
            ]
        }
        function test_countsAreBounded(data) {
            const pane = paneWith([11, 12, 13])
            pane.setColorPointCount(2, 3)
            pane.setChannelSetting(2, "rangeMode", true)
            pane.setRangeCount(2, 3)
            dialog.showDialog(pane)
            const field = find(data.field)
            field.text = data.text
            field.editingFinished()
            const name = data.field === "colourCount" ? "colorPoints" : "rangeCentres"
            compare(pane.getChannelSetting(2, name).length, data.expected)
        }
    }
}
