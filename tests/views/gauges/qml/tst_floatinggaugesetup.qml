import QtQuick
import QtQuick.Controls
import QtTest
import GaugeTest 1.0
import "../../../../qml/gauges"

// The configuration dialog of a floating gauge over the application's gauges presenter: the type
// switch's sizes, the limits of what can be typed, and the colour bands.
Item {
    id: window

    width: 800
    height: 760

    Component { id: presenterComponent; FloatingGaugesPresenter {} }
    Component {
        id: setupComponent
        FloatingGaugeSetup {}
    }
    ListModel {
        id: channels
        ListElement { name: "Ground Speed"; channelID: 101 }
        ListElement { name: "Lateral Acceleration"; channelID: 103 }
        ListElement { name: "Longitudinal Acceleration"; channelID: 104 }
    }

    TestCase {
        name: "FloatingGaugeSetup"
        when: windowShown

        property var presenter
        property var setup
        property int gaugeId

        function init() {
            failOnWarning(/.*/)
            presenter = createTemporaryObject(presenterComponent, window)
            gaugeId = presenter.addGauge()
            setup = createTemporaryObject(setupComponent, window, {
                "gaugesPresenter": presenter, "channelModel": channels })
            setup.openFor(gaugeId)
            tryVerify(() => setup.opened)
        }

        function stored() {
            return presenter.gauges[0]
        }

        function choose(name, index) {
            const box = findChild(setup.contentItem, name)
            verify(box, name)
            box.currentIndex = index
            box.activated(index)
        }

        function test_typeSwitch_data() {
            return [
                { "tag": "radial", "index": 1, "type": "radial", "side": 140 },
                { "tag": "steering wheel", "index": 2, "type": "steeringWheel", "side": 180 },
                { "tag": "force", "index": 3, "type": "force", "side": 180 }
            ]
        }

        function test_typeSwitch(data) {
            choose("typeBox", data.index)
            compare(stored().gaugeType, data.type)
            compare(stored().gaugeWidth, data.side)
            compare(stored().gaugeHeight, data.side)
            compare(stored().minValue, data.type === "force" ? -2 : 0)
            compare(stored().maxValue, data.type === "force" ? 2 : 100)
            // The type box follows the stored type, also after switching back.
            choose("typeBox", 0)
            compare(stored().gaugeType, "bar")
            compare(findChild(setup.contentItem, "typeBox").currentIndex, 0)
            compare(stored().gaugeWidth, data.side)
        }

        function test_limits() {
            const width = findChild(setup.contentItem, "widthBox")
            const height = findChild(setup.contentItem, "heightBox")
            compare([width.from, width.to, height.from, height.to], [40, 1200, 40, 1200])
            const opacity = findChild(setup.contentItem, "opacitySlider")
            compare([opacity.from, opacity.to, opacity.stepSize], [0.1, 1, 0.05])
            compare(findChild(setup.contentItem, "minField").decimals, 6)

            choose("typeBox", 2)
            verify(!height.visible)
            compare([width.from, width.to], [80, 1200])
            compare(findChild(setup.contentItem, "steeringOffsetField").decimals, 3)
        }

        function test_squareSideTyped() {
            choose("typeBox", 1)
            const side = findChild(setup.contentItem, "widthBox")
            side.value = 222
            side.valueModified()
            compare(stored().gaugeWidth, 222)
            compare(stored().gaugeHeight, 222)
        }

        function test_fieldsStoreTypedNumbers() {
            const max = findChild(setup.contentItem, "maxField")
            max.forceActiveFocus()
            max.text = "320.125"
            max.editingFinished()
            compare(stored().maxValue, 320.125)
            // Text that is no number is not stored; the field shows the stored value again.
            max.text = "fast"
            max.editingFinished()
            compare(stored().maxValue, 320.125)
            compare(max.text, "320.125")
        }

        function test_channelPicked() {
            choose("channelBox", 2)
            compare(stored().channelId, 104)
            choose("typeBox", 3)
            choose("secondaryChannelBox", 1)
            compare(stored().secondaryChannelId, 103)
            compare(findChild(setup.contentItem, "channelBox").currentIndex, 2)
        }

        function bandRows() {
            // Rows of a replaced band list are deleted once the events are processed.
            wait(0)
            const rows = []
            const column = findChild(setup.contentItem, "bandRows").parent
            for (let i = 0; i < column.children.length; ++i) {
                if (column.children[i].objectName === "bandRow")
                    rows.push(column.children[i])
            }
            return rows.sort((a, b) => a.index - b.index)
        }

        function test_bands() {
            compare(bandRows().length, 3)
            mouseClick(findChild(setup.contentItem, "addBandButton"))
            compare(stored().colorBands.length, 4)
            compare(stored().colorBands[3].threshold, 90)
            compare(stored().colorBands[3].color, "#aaaaaa")
            compare(bandRows().length, 4)

            // Editing a threshold puts the bands back in order.
            const threshold = findChild(bandRows()[3], "bandThreshold")
            threshold.text = "30"
            threshold.editingFinished()
            compare(stored().colorBands.map(b => b.threshold), [0, 30, 60, 80])
            compare(stored().colorBands[1].color, "#aaaaaa")

            const color = findChild(bandRows()[0], "bandColor")
            color.text = "#123456"
            color.editingFinished()
            compare(stored().colorBands[0].color, "#123456")
        }

        // A file may hold its bands out of threshold order (the presenter keeps them as read):
        // an edit on a row acts on the band that row shows, not on the band at that place in
        // threshold order.
        function test_editBandOfAnUnsortedList_data() {
            return [
                { "tag": "threshold", "edit": row => {
                        const field = findChild(row, "bandThreshold")
                        field.text = "90"
                        field.editingFinished()
                    },
                  "bands": [[0, "#00f06a"], [60, "#ffb300"], [90, "#ff3b30"]] },
                { "tag": "colour", "edit": row => {
                        const field = findChild(row, "bandColor")
                        field.text = "#123456"
                        field.editingFinished()
                    },
                  "bands": [[0, "#00f06a"], [60, "#ffb300"], [80, "#123456"]] },
                { "tag": "remove", "edit": row => mouseClick(findChild(row, "removeBandButton")),
                  "bands": [[0, "#00f06a"], [60, "#ffb300"]] }
            ]
        }

        function test_editBandOfAnUnsortedList(data) {
            presenter.setGaugeProperty(gaugeId, "colorBands",
                                       [{ "threshold": 80, "color": "#ff3b30" },
                                        { "threshold": 0, "color": "#00f06a" },
                                        { "threshold": 60, "color": "#ffb300" }])
            const first = bandRows()[0]
            compare([first.modelData.threshold, first.modelData.color], [80, "#ff3b30"])
            data.edit(first)
            compare(stored().colorBands.map(b => [b.threshold, b.color]), data.bands)
        }

        function test_lastBandStays() {
            presenter.setGaugeProperty(gaugeId, "colorBands",
                                       [{ "threshold": 0, "color": "#00f06a" },
                                        { "threshold": 50, "color": "#ff0000" }])
            mouseClick(findChild(bandRows()[0], "removeBandButton"))
            compare(stored().colorBands.length, 1)
            compare([stored().colorBands[0].threshold, stored().colorBands[0].color],
                    [50, "#ff0000"])
            const remove = findChild(bandRows()[0], "removeBandButton")
            verify(!remove.enabled)
            mouseClick(remove)
            compare(stored().colorBands.length, 1)
            // The band added after a lone band starts 10 above it.
            mouseClick(findChild(setup.contentItem, "addBandButton"))
            compare(stored().colorBands[1].threshold, 60)
        }
    }
}
