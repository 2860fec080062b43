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
