import QtQuick
import QtTest
import GaugeTest 1.0
import "../../../../qml/gauges"

// One floating gauge of each kind over the application's gauges presenter and a stand-in logs
// presenter: what it shows at fixture values, how it follows the cursor, its hover buttons, and
// its drag and resize, each stored with one call.
Item {
    id: window

    width: 800
    height: 600

    Component { id: presenterComponent; FloatingGaugesPresenter {} }
    Component { id: logsComponent; StandInLogs {} }
    Component {
        id: gaugeComponent
        FloatingGaugeItem {}
    }

    TestCase {
        name: "FloatingGaugeItem"
        when: windowShown

        property var presenter
        property var logs
        property var modified

        function init() {
            failOnWarning(/.*/)
            presenter = createTemporaryObject(presenterComponent, window)
            logs = createTemporaryObject(logsComponent, window)
            modified = createTemporaryObject(spyComponent, window, { "target": presenter })
        }

        Component {
            id: spyComponent
            SignalSpy { signalName: "gaugesModified" }
        }

        // A gauge with `properties`, shown by an item bound to the presenter's published map.
        function makeGauge(properties) {
            const id = presenter.addGauge()
            presenter.setGaugeProperties(id, properties)
            const item = createTemporaryObject(gaugeComponent, window, {
                "gaugesPresenter": presenter, "logs": logs })
            item.gauge = Qt.binding(() => presenter ? presenter.gauges[0] : undefined)
            modified.clear()
            return item
        }

        function text(item, name) {
            const found = findChild(item, name)
            verify(found, name)
            return found.text
        }

        function test_kinds_data() {
            return [
                { "tag": "bar of speed", "properties": { "channelId": 101 },
                  "value": "187.3", "caption": "Ground Speed" },
                { "tag": "bar with a label", "properties": { "channelId": 101, "label": "Speed" },
                  "value": "187.3", "caption": "Speed" },
                { "tag": "radial", "properties": { "channelId": 101, "gaugeType": "radial",
                                                   "maxValue": 300, "gaugeWidth": 160,
                                                   "gaugeHeight": 160 },
                  "value": "187.3", "caption": "Ground Speed" },
                { "tag": "steering wheel", "properties": { "channelId": 102,
                                                           "gaugeType": "steeringWheel",
                                                           "gaugeWidth": 180, "gaugeHeight": 180 },
                  "value": "-90.0", "caption": "Steering Angle" },
                { "tag": "force", "properties": { "channelId": 103, "secondaryChannelId": 104,
                                                  "gaugeType": "force", "minValue": -2,
                                                  "maxValue": 2, "gaugeWidth": 180,
                                                  "gaugeHeight": 180 },
                  "value": "0.75", "caption": "Lateral Acceleration" },
                { "tag": "channel without a name", "properties": { "channelId": 105 },
                  "value": "4", "caption": "105" }
            ]
        }

        function test_kinds(data) {
            const item = makeGauge(data.properties)
            compare(text(item, "gaugeValue"), data.value)
            compare(text(item, "gaugeCaption"), data.caption)
        }

        function test_barFillAndColour() {
            // 187.25 on 0..250 is three quarters, above the top band's 80.
            const item = makeGauge({ "channelId": 101, "maxValue": 250, "gaugeWidth": 204,
                                     "gaugeHeight": 44 })
            const fill = findChild(item, "barFill")
            fuzzyCompare(fill.width, 200 * 187.25 / 250, 0.01)
            compare(fill.color, Qt.color("#ff3b30"))

            presenter.setGaugeProperty(item.gaugeId, "barDirection", "btt")
            fuzzyCompare(fill.height, 40 * 187.25 / 250, 0.01)
            fuzzyCompare(fill.y, 2 + 40 * (1 - 187.25 / 250), 0.01)
        }

        function test_radialArc() {
            const item = makeGauge({ "channelId": 101, "gaugeType": "radial", "maxValue": 250,
                                     "startAngle": 135, "endAngle": -135, "gaugeWidth": 160,
                                     "gaugeHeight": 160 })
            const path = findChild(item, "valueArcPath")
            verify(path)
            // Counter-clockwise from 135 degrees (measured from 12 o'clock).
            fuzzyCompare(path.startAngle, 45, 1e-9)
            fuzzyCompare(path.sweepAngle, -270 * 187.25 / 250, 1e-9)
        }

        function test_steeringWheelTurns() {
            const item = makeGauge({ "channelId": 102, "gaugeType": "steeringWheel",
                                     "steeringInvert": true, "steeringOffset": 5,
                                     "gaugeWidth": 180, "gaugeHeight": 180 })
            compare(findChild(item, "steeringWheel").rotation, 95)
            logs.moveCursor({ "102": NaN }, { "102": "" })
            compare(findChild(item, "steeringWheel").rotation, 0)
            compare(text(item, "gaugeValue"), "--")
        }

        function test_forceDot() {
            const item = makeGauge({ "channelId": 103, "secondaryChannelId": 104,
                                     "gaugeType": "force", "maxValue": 2,
                                     "forceInvertVertical": true,
                                     "colorBands": [{ "threshold": 0, "color": "#00ff00" },
                                                    { "threshold": 0.7, "color": "#ff0000" }],
                                     "gaugeWidth": 180, "gaugeHeight": 180 })
            const dot = findChild(item, "forceDot")
            const face = dot.parent
            // 1.2 and -0.9 of 2: right 0.6 and, mirrored, up 0.45 of the radius.
            fuzzyCompare(dot.x + dot.width / 2, face.width / 2 + 0.6 * face.radius, 0.01)
            fuzzyCompare(dot.y + dot.height / 2, face.height / 2 - 0.45 * face.radius, 0.01)
            compare(dot.color, Qt.color("#ff0000"))

            // One axis without a value: no dot, the first band, no number.
            logs.moveCursor({ "103": 1.2 }, { "103": "1.20" })
            verify(!dot.visible)
            compare(dot.color, Qt.color("#00ff00"))
            compare(text(item, "gaugeValue"), "--")
        }

        function test_forceWithoutSecondChannel() {
            const item = makeGauge({ "channelId": 103, "gaugeType": "force", "maxValue": 2,
                                     "gaugeWidth": 180, "gaugeHeight": 180 })
            compare(text(item, "gaugeValue"), "0.60")
            verify(findChild(item, "forceDot").visible)
        }

        function test_noDataAndNoChannel() {
            const item = makeGauge({ "channelId": 101 })
            logs.logOpen = false
            compare(text(item, "gaugeValue"), "No Data")
            compare(findChild(item, "barFill").width, 0)
            logs.logOpen = true
            compare(text(item, "gaugeValue"), "187.3")

            presenter.setGaugeProperty(item.gaugeId, "channelId", 0)
            compare(text(item, "gaugeValue"), "--")
            compare(text(item, "gaugeCaption"), "No Channel")
            // Without bands the fill is the neutral colour.
            presenter.setGaugeProperty(item.gaugeId, "colorBands", [])
            compare(findChild(item, "barFill").color, Qt.color("#1a5a3a"))
        }

        // A channel the open log does not have (a page made for another car): no value, no
        // fill, the first band's colour, and the channel's id where its name would be; the
        // gauge keeps the channel for a log that has it.
        function test_channelAbsentFromTheLog() {
            const item = makeGauge({ "channelId": 999, "minValue": -10 })
            compare(text(item, "gaugeValue"), "--")
            compare(text(item, "gaugeCaption"), "999")
            compare(findChild(item, "barFill").width, 0)
            compare(findChild(item, "barFill").color, Qt.color("#00f06a"))
            compare(presenter.gauges[0].channelId, 999)
            logs.moveCursor({ "999": 85 }, { "999": "85.0" })
            compare(text(item, "gaugeValue"), "85.0")
            compare(findChild(item, "barFill").color, Qt.color("#ff3b30"))
        }

        function test_followsTheCursor() {
            const item = makeGauge({ "channelId": 101 })
            logs.moveCursor({ "101": 92 }, { "101": "92.0" })
            compare(text(item, "gaugeValue"), "92.0")
            compare(findChild(item, "barFill").color, Qt.color("#ff3b30"))
            logs.moveCursor({ "101": 20 }, { "101": "20.0" })
            compare(text(item, "gaugeValue"), "20.0")
            compare(findChild(item, "barFill").color, Qt.color("#00f06a"))
        }

        // Values a file holds that the views cannot draw are shown within limits; the stored map
        // and the written document keep them.
        function test_unusableStoredValues() {
            verify(fixtures.loadGauges(presenter, JSON.stringify([{
                "id": 4, "channelId": 101, "x": 30, "y": 40, "gaugeWidth": -50,
                "gaugeHeight": 99999, "gaugeOpacity": 3, "gaugeType": "dial",
                "barDirection": "up", "colorBands": "red", "minValue": "low" }])))
            const item = createTemporaryObject(gaugeComponent, window, {
                "gaugesPresenter": presenter, "logs": logs })
            item.gauge = Qt.binding(() => presenter ? presenter.gauges[0] : undefined)
            compare(item.kind, "bar")
            compare(item.width, 40)
            compare(item.height, 1200)
            compare(item.opacity, 1)
            // A minimum that is no number reads as 0: 187.25 fills the whole scale of 0..100.
            compare(findChild(item, "barFill").width, 36)
            compare(text(item, "gaugeValue"), "187.3")

            const stored = presenter.gauges[0]
            compare(stored.gaugeWidth, -50)
            compare(stored.gaugeOpacity, 3)
            compare(stored.gaugeType, "dial")
            compare(stored.barDirection, "up")
            compare(stored.minValue, "low")
            // Bands that are not a list are the one key the load itself replaces.
            compare(stored.colorBands.length, 3)
            const saved = JSON.parse(fixtures.savedGauges(presenter))[0]
            compare(saved.gaugeWidth, -50)
            compare(saved.gaugeHeight, 99999)
            compare(saved.gaugeType, "dial")
        }

        function test_hoverButtonsFollowTheLock() {
            const item = makeGauge({ "channelId": 101, "x": 100, "y": 100 })
            const buttons = findChild(item, "gaugeButtons")
            verify(!buttons.visible)
            mouseMove(item, item.width / 2, item.height / 2)
            tryVerify(() => buttons.visible)
            verify(findChild(item, "configureButton").visible)
            verify(findChild(item, "cloneButton").visible)
            verify(findChild(item, "removeButton").visible)

            mouseClick(findChild(item, "lockButton"))
            compare(modified.count, 1)
            compare(presenter.gauges[0].locked, true)
            verify(!findChild(item, "configureButton").visible)
            verify(!findChild(item, "cloneButton").visible)
            verify(!findChild(item, "removeButton").visible)
            verify(findChild(item, "lockButton").visible)
            verify(!findChild(item, "gaugeDragArea").enabled)

            mouseClick(findChild(item, "lockButton"))
            compare(presenter.gauges[0].locked, false)
        }

        function test_configureCloneRemove() {
            const item = makeGauge({ "channelId": 101, "x": 100, "y": 100 })
            const configured = createTemporaryObject(configureSpy, window, { "target": item })
            mouseMove(item, item.width / 2, item.height / 2)
            tryVerify(() => findChild(item, "gaugeButtons").visible)
            mouseClick(findChild(item, "configureButton"))
            compare(configured.count, 1)
            compare(configured.signalArguments[0][0], item.gaugeId)

            mouseClick(findChild(item, "cloneButton"))
            compare(presenter.gauges.length, 2)
            compare(presenter.gauges[1].x, 150)
            mouseClick(findChild(item, "removeButton"))
            compare(presenter.gauges.length, 1)
            verify(presenter.gauges[0].id !== 1)
        }

        Component {
            id: configureSpy
            SignalSpy { signalName: "configureRequested" }
        }

        function test_dragStoresOnePosition() {
            const item = makeGauge({ "channelId": 101, "x": 100, "y": 100 })
            item.gridStep = 16
            // In the window's coordinates: the gauge moves under the mouse.
            mouseDrag(window, item.x + 20, item.y + 20, 57, 43)
            compare(modified.count, 1)
            compare(presenter.gauges[0].x, 160)
            compare(presenter.gauges[0].y, 144)
            compare(item.x, 160)

            // Not past the surface's edges: the last grid line inside, 528 of 800 - 260.
            mouseDrag(window, item.x + 20, item.y + 20, 2000, -500)
            compare(modified.count, 2)
            compare(presenter.gauges[0].x, 528)
            compare(presenter.gauges[0].y, 0)
        }

        function test_lockedGaugeDoesNotMove() {
            const item = makeGauge({ "channelId": 101, "x": 100, "y": 100, "locked": true })
            mouseDrag(item, 20, 20, 80, 80)
            compare(modified.count, 0)
            compare(item.x, 100)
        }

        function test_resizeWithinLimits_data() {
            return [
                { "tag": "bar smaller than allowed", "type": "bar", "dx": -400, "dy": -100,
                  "width": 56, "height": 28 },
                { "tag": "bar larger", "type": "bar", "dx": 41, "dy": 11, "width": 301,
                  "height": 55 },
                { "tag": "radial stays square", "type": "radial", "dx": 60, "dy": 10,
                  "width": 200, "height": 200 },
                { "tag": "force at least 80", "type": "force", "dx": -300, "dy": -300,
                  "width": 80, "height": 80 },
                { "tag": "not past the surface", "type": "bar", "dx": 2000, "dy": 0,
                  "width": 700, "height": 44 }
            ]
        }

        function test_resizeWithinLimits(data) {
            const square = data.type !== "bar"
            const item = makeGauge({ "channelId": 101, "x": 100, "y": 100, "gaugeType": data.type,
                                     "gaugeWidth": square ? 140 : 260,
                                     "gaugeHeight": square ? 140 : 44 })
            mouseMove(item, item.width / 2, item.height / 2)
            const grip = findChild(item, "gaugeResizeArea")
            tryVerify(() => findChild(item, "gaugeResizeGrip").visible)
            const at = grip.mapToItem(window, grip.width / 2, grip.height / 2)
            mouseDrag(window, at.x, at.y, data.dx, data.dy)
            compare(modified.count, 1)
            compare(presenter.gauges[0].gaugeWidth, data.width)
            compare(presenter.gauges[0].gaugeHeight, data.height)
            compare(item.width, data.width)
        }

        function test_readOnlyOffersNothing() {
            const item = makeGauge({ "channelId": 101, "x": 100, "y": 100 })
            item.editable = false
            mouseMove(item, item.width / 2, item.height / 2)
            wait(50)
            verify(!findChild(item, "gaugeButtons").visible)
            mouseDrag(item, 20, 20, 80, 80)
            compare(modified.count, 0)
        }
    }
}
