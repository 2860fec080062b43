import QtQuick
import QtTest
import Torvak 1.0

// The view's mouse handling of the colour guide, on a pane of three channels with two range
// boxes over the presenter's lap.
Item {
    id: window
    width: 600
    height: 400

    Component {
        id: paneComponent
        PlotPresenter {}
    }

    Loader {
        id: loader
        anchors.fill: parent
        source: "qrc:/qml/plots/ScatterPlot.qml"
    }

    SignalSpy { id: toggled; target: loader.item; signalName: "colorGuideDrawAreaDoubleClicked" }
    SignalSpy { id: shifted; target: loader.item; signalName: "colorGuideDrawAreaShiftClicked" }
    SignalSpy { id: dragged; target: loader.item; signalName: "colorGuideDrawAreaLeftDragged" }

    TestCase {
        name: "ScatterPlotView"
        when: windowShown

        property var plot: loader.item

        function initTestCase() {
            const pane = createTemporaryObject(paneComponent, window)
            for (const id of [11, 12, 13])
                pane.appendChannelSettings(id)
            pane.setColorPointCount(2, 2)
            pane.setColorPoint(2, 0, 0, "#0000ff")
            pane.setColorPoint(2, 1, 100, "#ff0000")
            pane.setChannelSetting(2, "rangeMode", true)
            pane.fillRangeIncrement(2, 10, 20, 10)
            plot.colorPoints = pane.getChannelSetting(2, "colorPoints")
            plot.channelSettings = pane.channelSettings
        }

        function init() {
            toggled.clear()
            shifted.clear()
            dragged.clear()
        }

        function test_guideIsThere() {
            verify(plot.visible)
            verify(plot.colorGuideDrawArea.width === 20 && plot.colorGuideDrawArea.height > 0,
                   "no guide: " + plot.colorGuideDrawArea)
        }

        // A press on the guide toggles; dragging over it applies the result to each box passed.
        function test_pressAndDrag() {
            const area = plot.colorGuideDrawArea
            const x = area.x + 10
            mousePress(plot, x, area.y + 5)
            compare(toggled.count, 1)
            compare(plot.indexOfRangeBoxThatWasDoubleClicked(x, toggled.signalArguments[0][1]), 1)
            mouseMove(plot, x, area.y + area.height - 5, -1, Qt.LeftButton)
            verify(dragged.count >= 1)
            compare(plot.indexOfRangeBoxThatWasDoubleClicked(x, area.y + area.height - 5), 0)
            mouseRelease(plot, x, area.y + area.height - 5)
            // Outside the guide nothing is emitted.
            mousePress(plot, 100, 100)
            mouseRelease(plot, 100, 100)
            compare(toggled.count, 1)
        }

        // Two quick clicks are two clicks: one signal each, so that clicking a box twice shows
        // it again, and a Shift double click leaves range mode as it was.
        function test_doubleClickIsTwoClicks_data() {
            return [
                { tag: "plain", modifiers: Qt.NoModifier, toggles: 2, shifts: 0 },
                { tag: "shift", modifiers: Qt.ShiftModifier, toggles: 0, shifts: 2 }
            ]
        }
        function test_doubleClickIsTwoClicks(data) {
            const area = plot.colorGuideDrawArea
            mouseDoubleClickSequence(plot, area.x + 10, area.y + 5, Qt.LeftButton, data.modifiers)
            compare(toggled.count, data.toggles)
            compare(shifted.count, data.shifts)
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
        }

        function test_shiftClick() {
            const area = plot.colorGuideDrawArea
            mouseClick(plot, area.x + 10, area.y + 20, Qt.LeftButton, Qt.ShiftModifier)
            compare(shifted.count, 1)
            compare(toggled.count, 0)
        }

        function test_buttons() {
            const configure = findChild(plot, "configureButton")
            verify(configure && configure.visible)
            plot.allowConfigure = false
            verify(!configure.visible)
            plot.allowConfigure = true
        }
    }
}
