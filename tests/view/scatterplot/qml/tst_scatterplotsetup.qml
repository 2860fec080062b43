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
