import QtQuick
import QtQuick.Controls
import Torvak 1.0
import Torvak.UIComponents 1.0

// The values of a line-plot pane's channels at the cursor: one row per channel, with the
// reference lap's value, the delta between the two cursors and the overlay laps' values. It
// widens under the pointer to offer each row's highlight, hide and delete buttons.
Rectangle {
    id: panel

    signal channelHighlightClicked(int channelId)
    signal channelHideClicked(int channelId)
    signal channelDeleteClicked(int channelId)

    property var dataSource: null
    property var channelSettings: []
    property var channelColors: []
    property color backgroundColor: Style.colorPlotBackground
    property color foregroundColor: Style.colorOnPlot
    property color primaryColor: Style.colorForegroundPressed
    // Something outside the panel that belongs to it (its move handle) keeps it expanded.
    property bool holdOpen: false
    readonly property bool expanded: hover.hovered || holdOpen
    // The buttons wait until the panel has widened to make room for them.
    readonly property bool showIcons: expanded && width >= expandedSize
    readonly property int numberColumnWidth: 70
    readonly property int rowHeight: 20
    readonly property int rowCount: channelSettings ? channelSettings.length : 0
    readonly property real labelColumnWidth: {
        let widest = 0
        for (let i = 0; i < rowCount; ++i)
            widest = Math.max(widest, metrics.advanceWidth(label(channelSettings[i].channelID)))
        return Math.min(Math.max(60, widest) + 12, 300)
    }
    readonly property int sectionCount: dataSource ? dataSource.sectionCount : 0
    readonly property bool dualCursorMode: dataSource ? dataSource.dualCursorMode : false
    readonly property real normalSize: labelColumnWidth + sectionCount * numberColumnWidth
                                       + (dualCursorMode ? numberColumnWidth : 0)
    readonly property real expandedSize: normalSize + 3.7 * rowHeight
    // Bumped on every new set of values at the cursors, so that the value texts are fetched again.
    property int measurementsRevision: 0

    // "name (units)" of a channel; empty for a channel the presenter knows nothing of.
    function label(channelId) {
        const props = dataSource && dataSource.channelProps
                ? dataSource.channelProps[String(channelId >>> 0)] : undefined
        if (!props || !props.name)
            return ""
        return props.name + " (" + (props.units || "") + ")"
    }

    function value(channelId, lapType) {
        measurementsRevision
        if (!dataSource || channelId === 0)
            return ""
        return dataSource.formattedCursorChannelValue(channelId, lapType)
    }

    function delta(channelId) {
        measurementsRevision
        if (!dataSource || channelId === 0)
            return ""
        return "(\u0394" + dataSource.formattedCursorDeltaValue(channelId) + ")"
    }

    width: expanded ? expandedSize : normalSize
    height: rowCount * rowHeight
    color: backgroundColor
    opacity: expanded ? 0.95 : 0.85
    border.width: expanded ? 1 : 0
    border.color: primaryColor
    clip: true

    Behavior on width {
        NumberAnimation { duration: 50 }
    }
    Behavior on opacity {
        NumberAnimation { duration: 50 }
    }

    // A value at the cursor, right-aligned in its column.
    component ValueCell: Text {
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        rightPadding: 4
        elide: Text.ElideLeft
    }
    // A row-height square icon button with a tool tip.
    component RowButton: Item {
        id: button
        property url icon
        property string tip
        signal activated()
        Image {
            anchors.fill: parent
            anchors.margins: 2
            source: button.icon
            sourceSize: Qt.size(width, height)
            opacity: buttonArea.containsMouse ? 1.0 : 0.7
        }
        MouseArea {
            id: buttonArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.activated()
        }
        ToolTip.visible: buttonArea.containsMouse
        ToolTip.text: tip
        ToolTip.delay: 500
    }

    HoverHandler {
        id: hover
    }
    FontMetrics {
        id: metrics
    }
    Connections {
        target: panel.dataSource
        ignoreUnknownSignals: true
        function onCursorMeasurementsChanged() {
            ++panel.measurementsRevision
        }
    }

    Column {
        Repeater {
            model: panel.rowCount
            delegate: Row {
                id: row

                required property int index
                readonly property var setting: panel.channelSettings[index]
                readonly property int channelId: setting ? setting.channelID : 0
                readonly property color channelColor: index < panel.channelColors.length
                                                      ? panel.channelColors[index]
                                                      : panel.foregroundColor

                objectName: "measurementRow" + index
                height: panel.rowHeight
                opacity: setting && setting.hidden ? 0.25 : 1.0

                Text {
                    objectName: "label"
                    width: panel.labelColumnWidth
                    height: panel.rowHeight
                    verticalAlignment: Text.AlignVCenter
                    leftPadding: 4
                    elide: Text.ElideMiddle
                    text: panel.label(row.channelId)
                    color: row.channelColor
                    style: row.setting && row.setting.highlighted ? Text.Outline : Text.Normal
                    styleColor: panel.foregroundColor
                }
                ValueCell {
                    width: panel.numberColumnWidth
                    height: panel.rowHeight
                    objectName: "referenceValue"
                    visible: panel.dataSource ? panel.dataSource.referenceFileName !== "" : false
                    color: row.channelColor
                    text: panel.value(row.channelId, LogsDataPresenter.ReferenceLap)
                }
                ValueCell {
                    width: panel.numberColumnWidth
                    height: panel.rowHeight
                    objectName: "deltaValue"
                    visible: panel.dualCursorMode
                    color: Style.colorOverlay1
                    text: visible ? panel.delta(row.channelId) : ""
                }
                ValueCell {
                    width: panel.numberColumnWidth
                    height: panel.rowHeight
                    objectName: "firstOverlayValue"
                    visible: panel.dataSource ? panel.dataSource.firstOverlayFileName !== "" : false
                    color: Style.colorOverlay2
                    text: panel.value(row.channelId, LogsDataPresenter.OverlayLap1)
                }
                ValueCell {
                    width: panel.numberColumnWidth
                    height: panel.rowHeight
                    objectName: "secondOverlayValue"
                    visible: panel.dataSource ? panel.dataSource.secondOverlayFileName !== ""
                                              : false
                    color: Style.colorOverlay3
                    text: panel.value(row.channelId, LogsDataPresenter.OverlayLap2)
                }
                Row {
                    objectName: "rowButtons"
                    visible: panel.showIcons
                    RowButton {
                        width: panel.rowHeight
                        height: panel.rowHeight
                        objectName: "highlightButton"
                        icon: "qrc:/assets/marker.png"
                        tip: qsTr("Toggle Highlight")
                        onActivated: panel.channelHighlightClicked(row.channelId)
                    }
                    RowButton {
                        width: panel.rowHeight
                        height: panel.rowHeight
                        objectName: "hideButton"
                        icon: "qrc:/assets/eye-off-outline.png"
                        tip: qsTr("Toggle Hide")
                        onActivated: panel.channelHideClicked(row.channelId)
                    }
                    Item {
                        width: panel.rowHeight / 2
                        height: panel.rowHeight
                    }
                    RowButton {
                        width: panel.rowHeight
                        height: panel.rowHeight
                        objectName: "deleteButton"
                        icon: "qrc:/assets/trash-can-outline.png"
                        tip: qsTr("Delete from Plot")
                        onActivated: panel.channelDeleteClicked(row.channelId)
                    }
                }
            }
        }
    }
}
