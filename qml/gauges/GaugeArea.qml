import QtQuick
import QtQuick.Controls
import "GaugeRules.js" as Rules

// A pane of floating gauges: the set of one gauges presenter laid out on a surface with a
// snapping grid, and actions to add a gauge, snap every unlocked gauge to the grid, and lock or
// unlock them all. When the gauges do not fit in the pane they are shown scaled down to fit,
// centred, and cannot be edited until the pane is large enough again.
Rectangle {
    id: area
    objectName: "gaugeArea"

    property var gaugesPresenter: null
    property var logs: null
    // The channels the configuration dialog offers: the logs presenter's channelListModel
    // unless a caller gives another.
    property var channelModel: logs ? logs.channelListModel : null
    // The snapping grid in pixels, 0 for none.
    property int gridStep: 0

    readonly property var gauges: gaugesPresenter ? gaugesPresenter.gauges : []
    readonly property var shownGauges: gauges.map(g => Rules.displayed(g))
    readonly property var fitting: Rules.fit(shownGauges, surface.width, surface.height)
    readonly property bool readOnly: fitting.readOnly

    function addGauge() {
        if (!gaugesPresenter)
            return
        const id = gaugesPresenter.addGauge()
        const added = Rules.displayed(gauges[gauges.length - 1])
        const place = Rules.draggedPosition((surface.width - added.width) / 2,
                                            (surface.height - added.height) / 2, added.width,
                                            added.height, gridStep, surface.width, surface.height)
        gaugesPresenter.setGaugeProperties(id, { "x": place.x, "y": place.y, "gaugeOpacity": 1.0 })
        setup.openFor(id)
    }

    function snapAll() {
        const list = shownGauges
        for (let i = 0; i < list.length; ++i) {
            const g = list[i]
            if (g.locked)
                continue
            const geometry = Rules.snappedGeometry(g, gridStep, surface.width, surface.height)
            if (geometry.x !== g.x || geometry.y !== g.y || geometry.gaugeWidth !== g.width
                    || geometry.gaugeHeight !== g.height)
                gaugesPresenter.setGaugeProperties(g.id, geometry)
        }
    }

    function setAllLocked(locked) {
        const list = shownGauges
        for (let i = 0; i < list.length; ++i) {
            if (list[i].locked !== locked)
                gaugesPresenter.setGaugeProperties(list[i].id, { "locked": locked })
        }
    }

    color: "#0d1114"
    clip: true

    Row {
        id: toolbar
        objectName: "gaugeAreaToolbar"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 4
        height: 26
        spacing: 4
        z: 3

        GaugeButton {
            objectName: "gridButton"
            width: 64
            glyph: "\ue3ec"
            tip: qsTr("Snapping grid: %1").arg(Rules.gridText(area.gridStep))
            contentItem: Row {
                spacing: 2
                leftPadding: 4
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\ue3ec"
                    font.family: "Material Icons"
                    font.pixelSize: 16
                    color: area.gridStep > 0 ? "#ffffff" : "#8e999f"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: area.gridStep > 0 ? String(area.gridStep) : qsTr("Off")
                    font.family: "Inter"
                    font.pixelSize: 11
                    color: "#c6d0d6"
                }
            }
            onClicked: area.gridStep = Rules.nextGridStep(area.gridStep)
        }
        GaugeButton {
            objectName: "snapAllButton"
            glyph: "\ue25e"
            tip: qsTr("Snap all to grid")
            enabled: area.gaugesPresenter !== null
            onClicked: area.snapAll()
        }
        GaugeButton {
            objectName: "lockAllButton"
            glyph: "\ue897"
            tip: qsTr("Lock all")
            enabled: area.gaugesPresenter !== null
            onClicked: area.setAllLocked(true)
        }
        GaugeButton {
            objectName: "unlockAllButton"
            glyph: "\ue898"
            tip: qsTr("Unlock all")
            enabled: area.gaugesPresenter !== null
            onClicked: area.setAllLocked(false)
        }
        GaugeButton {
            objectName: "addGaugeButton"
            glyph: "\ue145"
            tip: qsTr("Add Floating Gauge")
            enabled: area.gaugesPresenter !== null
            onClicked: area.addGauge()
        }
    }

    // At the bottom, apart from the toolbar, so that a narrow pane still shows all of it.
    Label {
        objectName: "readOnlyNote"
        visible: area.readOnly
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 6
        z: 3
        text: qsTr("Read Only (Scaled to fit)")
        color: "#ffb300"
        font.family: "Inter"
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }

    Item {
        id: surface
        objectName: "gaugeSurface"
        anchors.fill: parent

        Canvas {
            id: grid
            objectName: "gaugeGrid"
            anchors.fill: parent
            visible: area.gridStep > 0 && !area.readOnly
            onVisibleChanged: requestPaint()
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            Connections {
                target: area
                function onGridStepChanged() { grid.requestPaint() }
            }
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const step = area.gridStep
                if (step <= 0)
                    return
                ctx.fillStyle = "#2a3237"
                for (let x = 0; x <= width; x += step) {
                    for (let y = 0; y <= height; y += step)
                        ctx.fillRect(x, y, 1, 1)
                }
            }
        }

        Item {
            id: content
            objectName: "gaugeContent"
            x: area.fitting.dx
            y: area.fitting.dy
            width: surface.width
            height: surface.height
            scale: area.fitting.scale
            transformOrigin: Item.TopLeft

            // One delegate per gauge, kept while the set keeps its size, so a drag or an edit
            // updates the gauge in place instead of rebuilding every gauge.
            Repeater {
                objectName: "gaugeRepeater"
                model: area.gauges.length

                delegate: FloatingGaugeItem {
                    required property int index
                    gauge: area.gauges[index] || ({})
                    gaugesPresenter: area.gaugesPresenter
                    logs: area.logs
                    editable: !area.readOnly
                    gridStep: area.gridStep
                    surfaceWidth: surface.width
                    surfaceHeight: surface.height
                    onConfigureRequested: id => setup.openFor(id)
                }
            }
        }
    }

    Label {
        anchors.centerIn: parent
        visible: area.gauges.length === 0
        text: qsTr("No gauges: add one with the + button")
        color: "#8e999f"
        font.family: "Inter"
        font.pixelSize: 13
    }

    FloatingGaugeSetup {
        id: setup
        gaugesPresenter: area.gaugesPresenter
        channelModel: area.channelModel
    }
}
