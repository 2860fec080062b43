import QtQuick
import QtQuick.Controls
import QtTest
import GaugeTest 1.0
import "../../../../qml/gauges"

// A gauge area over the application's gauges presenter: its snapping grid, snap-all, lock-all
// and unlock-all, adding a gauge, and the scaled read-only look when the gauges do not fit.
Item {
    id: window

    width: 800
    height: 600

    Component { id: presenterComponent; FloatingGaugesPresenter {} }
    Component { id: logsComponent; StandInLogs {} }
    Component {
        id: areaComponent
        GaugeArea { anchors.fill: parent }
    }
    Component {
        id: spyComponent
        SignalSpy { signalName: "gaugesModified" }
    }

    TestCase {
        name: "GaugeArea"
        when: windowShown

        property var presenter
        property var area
        property var modified

        function init() {
            failOnWarning(/.*/)
            presenter = createTemporaryObject(presenterComponent, window)
            const logs = createTemporaryObject(logsComponent, window)
            area = createTemporaryObject(areaComponent, window, {
                "gaugesPresenter": presenter, "logs": logs })
            modified = createTemporaryObject(spyComponent, window, { "target": presenter })
        }

        function add(properties) {
            const id = presenter.addGauge()
            presenter.setGaugeProperties(id, properties)
            return id
        }

        function gaugeItems() {
            const items = []
            const content = findChild(area, "gaugeContent")
            for (let i = 0; i < content.children.length; ++i) {
                if (content.children[i].objectName === "floatingGauge")
                    items.push(content.children[i])
            }
            return items
        }

        function test_gridCycles() {
            const button = findChild(area, "gridButton")
            const steps = []
            for (let i = 0; i < 6; ++i) {
                mouseClick(button)
                steps.push(area.gridStep)
            }
            compare(steps, [8, 16, 32, 64, 128, 0])
        }

        function test_lockAndUnlockAll() {
            add({ "locked": true })
            add({})
            add({ "locked": "yes" })
            modified.clear()
            mouseClick(findChild(area, "lockAllButton"))
            // One call per gauge whose lock differs.
            compare(modified.count, 2)
            compare(presenter.gauges.map(g => g.locked), [true, true, true])
            modified.clear()
            mouseClick(findChild(area, "unlockAllButton"))
            compare(modified.count, 3)
            compare(presenter.gauges.map(g => g.locked), [false, false, false])
        }

        function test_snapAll() {
            area.gridStep = 32
            add({ "x": 37, "y": 70, "gaugeWidth": 250, "gaugeHeight": 50 })
            add({ "x": 101, "y": 203, "gaugeType": "radial", "gaugeWidth": 130,
                  "gaugeHeight": 150 })
            add({ "x": 13, "y": 13, "locked": true })
            modified.clear()
            mouseClick(findChild(area, "snapAllButton"))
            compare(modified.count, 2)
            const g = presenter.gauges
            compare([g[0].x, g[0].y, g[0].gaugeWidth, g[0].gaugeHeight], [32, 64, 256, 64])
            compare([g[1].x, g[1].y, g[1].gaugeWidth, g[1].gaugeHeight], [96, 192, 160, 160])
            compare([g[2].x, g[2].y], [13, 13])
            // Snapped already: nothing more to send.
            modified.clear()
            mouseClick(findChild(area, "snapAllButton"))
            compare(modified.count, 0)
        }

        function test_addCentresAndConfigures() {
            mouseClick(findChild(area, "addGaugeButton"))
            compare(presenter.gauges.length, 1)
            const g = presenter.gauges[0]
            compare(g.gaugeOpacity, 1)
            compare(g.x, Math.round((area.width - 260) / 2))
            compare(g.y, Math.round((area.height - 44) / 2))
            const setup = findChild(area, "floatingGaugeSetup")
            tryVerify(() => setup.opened)
            compare(setup.gaugeId, g.id)
            setup.close()
        }

        function test_gaugesKeptWhileEdited() {
            add({ "x": 50, "y": 50 })
            add({ "x": 50, "y": 150 })
            const before = gaugeItems()
            compare(before.length, 2)
            presenter.setGaugeProperties(presenter.gauges[1].id, { "x": 300 })
            const after = gaugeItems()
            verify(after[1] === before[1])
            compare(after[1].x, 300)
        }

        function test_scaledReadOnly() {
            add({ "x": 40, "y": 40 })
            const far = add({ "x": 1340, "y": 40 })
            const note = findChild(area, "readOnlyNote")
            verify(area.readOnly)
            verify(note.visible)
            compare(note.text, "Read Only (Scaled to fit)")
            const content = findChild(area, "gaugeContent")
            // Scaled to fit with 8 pixels to spare on either side.
            fuzzyCompare(content.scale, (area.width - 16) / 1600, 1e-9)
            fuzzyCompare(content.x, 8, 1e-9)
            // Centred vertically.
            fuzzyCompare(content.y, (area.height - 84 * content.scale) / 2, 1e-6)
            for (const item of gaugeItems())
                verify(!item.editable)

            // The far gauge moved back inside: shown as it is, editable again.
            presenter.setGaugeProperty(far, "x", 400)
            verify(!area.readOnly)
            verify(!note.visible)
            compare(content.scale, 1)
            for (const item of gaugeItems())
                verify(item.editable)
        }
    }
}
