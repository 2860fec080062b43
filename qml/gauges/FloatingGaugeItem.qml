import QtQuick
import "GaugeRules.js" as Rules

// One floating gauge: the value of its channel at the cursor drawn as a bar, a radial arc, a
// steering wheel or a force circle. Hovered, it offers configure, clone, remove and lock
// buttons; unlocked, it can be dragged and resized within the surface, and a finished drag or
// resize is stored with one call. What it draws comes from its stored map through the display
// rules (GaugeRules.js), which replace unusable keys for display without touching the map.
Item {
    id: root
    objectName: "floatingGauge"

    // The gauge's stored map, as the gauges presenter publishes it.
    property var gauge: ({})
    // The FloatingGaugesPresenter that stores it, and the logs presenter that gives the values.
    property var gaugesPresenter: null
    property var logs: null
    // False where the gauge is only shown (a gauge area scaled to fit).
    property bool editable: true
    // The snapping grid in pixels, 0 for none.
    property int gridStep: 0
    // The surface the gauge may be dragged and resized within; 0 for no limit.
    property real surfaceWidth: parent ? parent.width : 0
    property real surfaceHeight: parent ? parent.height : 0

    signal configureRequested(int gaugeId)

    readonly property var shown: Rules.displayed(gauge)
    readonly property int gaugeId: shown.id
    readonly property string kind: shown.gaugeType
    readonly property bool locked: shown.locked
    readonly property bool logOpen: logs ? logs.logOpen === true : false

    // The values at the cursor, re-read whenever the cursor's measurements or the open logs
    // change.
    property real value: NaN
    property real secondaryValue: NaN
    property string formattedValue: ""

    readonly property var channel: channelProperties(shown.channelId)
    readonly property string caption: Rules.caption(shown.label, channel.name, shown.channelId)
    readonly property real ratio: Rules.fillRatio(value, shown.minValue, shown.maxValue)
    readonly property var forceShown: Rules.force(value, secondaryValue, shown.maxValue,
                                                  shown.forceInvertHorizontal,
                                                  shown.forceInvertVertical)
    readonly property string valueText: kind === "force"
        ? Rules.valueText(logOpen, shown.channelId !== 0, forceShown.text)
        : Rules.valueText(logOpen, shown.channelId !== 0, formattedValue)
    readonly property color fillColor: Rules.bandColor(kind === "force" ? forceShown.magnitude
                                                                        : value,
                                                       shown.colorBands)

    // A drag or resize in progress overrides the stored geometry until it is stored.
    property bool resizing: false
    property real liveWidth: 0
    property real liveHeight: 0

    x: shown.x
    y: shown.y
    width: resizing ? liveWidth : shown.width
    height: resizing ? liveHeight : shown.height
    opacity: shown.opacity

    function channelProperties(id) {
        const props = logs && id ? logs.channelProps : null
        const entry = props ? props[String(id)] : undefined
        return entry ? entry : { "name": "", "units": "" }
    }

    // Reads what it needs directly, not through the bindings above, which may not have
    // followed the change that called it yet.
    function refresh() {
        const d = shown
        if (!logs || logs.logOpen !== true) {
            value = NaN
            secondaryValue = NaN
            formattedValue = ""
            return
        }
        const id = d.channelId
        value = id ? logs.cursorChannelValueForRef(id) : NaN
        formattedValue = id ? logs.formattedCursorChannelValue(id, 0) : ""
        if (d.gaugeType === "force") {
            // Without a second channel the vertical axis reads 0, so one axis still shows.
            const second = d.secondaryChannelId
            secondaryValue = second ? logs.cursorChannelValueForRef(second) : 0
        } else {
            secondaryValue = NaN
        }
    }

    function store(properties) {
        if (gaugesPresenter)
            gaugesPresenter.setGaugeProperties(gaugeId, properties)
    }

    onShownChanged: refresh()
    onLogsChanged: refresh()
    Component.onCompleted: refresh()

    Connections {
        target: root.logs
        ignoreUnknownSignals: true
        function onCursorMeasurementsChanged() { root.refresh() }
        function onLogOpenChanged() { root.refresh() }
        function onChannelPropsChanged() { root.refresh() }
    }

    Loader {
        id: face
        anchors.fill: parent
        sourceComponent: root.kind === "radial" ? radialFace
                       : root.kind === "steeringWheel" ? steeringFace
                       : root.kind === "force" ? forceFace : barFace
    }

    Component {
        id: barFace
        BarGaugeFace {
            ratio: root.ratio
            fillColor: root.fillColor
            direction: root.shown.barDirection
            caption: root.caption
            valueText: root.valueText
            units: root.channel.units
        }
    }
    Component {
        id: radialFace
        RadialGaugeFace {
            ratio: root.ratio
            startAngle: root.shown.startAngle
            endAngle: root.shown.endAngle
            fillColor: root.fillColor
            caption: root.caption
            valueText: root.valueText
            units: root.channel.units
        }
    }
    Component {
        id: steeringFace
        SteeringWheelFace {
            angle: Rules.steeringAngle(root.value, root.shown.steeringInvert,
                                       root.shown.steeringOffset)
            fillColor: root.fillColor
            caption: root.caption
            valueText: root.valueText
            units: root.channel.units
        }
    }
    Component {
        id: forceFace
        ForceGaugeFace {
            horizontal: root.forceShown.horizontal
            vertical: root.forceShown.vertical
            known: root.logOpen && !isNaN(root.forceShown.magnitude)
            fillColor: root.fillColor
            caption: root.caption
            valueText: root.valueText
        }
    }

    HoverHandler {
        id: hover
        enabled: root.editable
    }

    MouseArea {
        id: dragArea
        objectName: "gaugeDragArea"
        anchors.fill: parent
        enabled: root.editable && !root.locked
        cursorShape: drag.active ? Qt.ClosedHandCursor : Qt.OpenHandCursor
        drag.target: root
        drag.minimumX: 0
        drag.minimumY: 0
        drag.maximumX: root.surfaceWidth > 0 ? Math.max(0, root.surfaceWidth - root.width)
                                             : Rules.maxCoordinate
        drag.maximumY: root.surfaceHeight > 0 ? Math.max(0, root.surfaceHeight - root.height)
                                              : Rules.maxCoordinate
        drag.threshold: 2
        // The gauge follows the whole way the mouse went, the threshold included.
        drag.smoothed: false

        property point pressedAt

        onPressed: pressedAt = Qt.point(root.x, root.y)
        onReleased: {
            const moved = root.x !== pressedAt.x || root.y !== pressedAt.y
            const place = Rules.draggedPosition(root.x, root.y, root.width, root.height,
                                                root.gridStep, root.surfaceWidth,
                                                root.surfaceHeight)
            // Back on the stored position, which the store below moves if it changed.
            root.x = Qt.binding(() => root.shown.x)
            root.y = Qt.binding(() => root.shown.y)
            if (moved)
                root.store({ "x": place.x, "y": place.y })
        }
    }

    // The resize grip in the bottom right corner.
    Rectangle {
        id: grip
        objectName: "gaugeResizeGrip"
        visible: root.editable && !root.locked && (hover.hovered || resizeArea.pressed)
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: 12
        height: 12
        color: "transparent"

        Canvas {
            anchors.fill: parent
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.strokeStyle = "#c6d0d6"
                ctx.lineWidth = 1.5
                for (let i = 1; i <= 2; ++i) {
                    ctx.beginPath()
                    ctx.moveTo(width, height - 5 * i)
                    ctx.lineTo(width - 5 * i, height)
                    ctx.stroke()
                }
            }
        }

        MouseArea {
            id: resizeArea
            objectName: "gaugeResizeArea"
            anchors.fill: parent
            anchors.margins: -3
            cursorShape: Qt.SizeFDiagCursor
            preventStealing: true

            property point start
            property size startSize

            onPressed: mouse => {
                start = mapToItem(root.parent, mouse.x, mouse.y)
                startSize = Qt.size(root.width, root.height)
                root.liveWidth = root.width
                root.liveHeight = root.height
                root.resizing = true
            }
            onPositionChanged: mouse => {
                if (!root.resizing)
                    return
                const now = mapToItem(root.parent, mouse.x, mouse.y)
                const size = Rules.draggedSize(root.kind, startSize.width + now.x - start.x,
                                               startSize.height + now.y - start.y, root.gridStep,
                                               root.x, root.y, root.surfaceWidth,
                                               root.surfaceHeight)
                root.liveWidth = size.width
                root.liveHeight = size.height
            }
            onReleased: {
                const changed = root.liveWidth !== startSize.width
                                || root.liveHeight !== startSize.height
                const size = { "gaugeWidth": Math.round(root.liveWidth),
                               "gaugeHeight": Math.round(root.liveHeight) }
                root.resizing = false
                if (changed)
                    root.store(size)
            }
            onCanceled: root.resizing = false
        }
    }

    // Configure, clone, remove and lock; a locked gauge keeps only its lock button. They sit
    // just above the gauge, so they never cover its value, or below it at the top of the surface.
    Row {
        id: buttons
        objectName: "gaugeButtons"
        anchors.right: parent.right
        y: root.y >= height ? -height : root.height
        spacing: 2
        visible: root.editable && (hover.hovered || buttonsHover.hovered)
        z: 2

        HoverHandler {
            id: buttonsHover
        }

        GaugeButton {
            objectName: "configureButton"
            visible: !root.locked
            glyph: "\ue8b8"
            tip: qsTr("Configure")
            onClicked: root.configureRequested(root.gaugeId)
        }
        GaugeButton {
            objectName: "cloneButton"
            visible: !root.locked
            glyph: "\ue14d"
            tip: qsTr("Clone")
            onClicked: if (root.gaugesPresenter) root.gaugesPresenter.cloneGauge(root.gaugeId)
        }
        GaugeButton {
            objectName: "removeButton"
            visible: !root.locked
            glyph: "\ue872"
            tip: qsTr("Remove")
            onClicked: if (root.gaugesPresenter) root.gaugesPresenter.removeGauge(root.gaugeId)
        }
        GaugeButton {
            id: lockButton
            objectName: "lockButton"
            glyph: root.locked ? "\ue897" : "\ue898"
            tip: root.locked ? qsTr("Unlock") : qsTr("Lock")
            onClicked: root.store({ "locked": !root.locked })
        }
    }
}
