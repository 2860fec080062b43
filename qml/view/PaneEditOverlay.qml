import QtQuick
import QtQuick.Controls

// The controls over a leaf pane while the layout is being edited: the plot type, the four
// splits (while the pane is not too deep to split) and the removal (while it has a sibling).
Rectangle {
    id: overlay

    property var pane: null
    readonly property bool canSplit: pane !== null && pane.canSplit
    readonly property bool canRemove: pane !== null && pane.canRemove

    color: "#b0101010"
    border.color: "#2e7dd7"

    // One cell of the button cross; its button shows only while it can be used.
    component Cell: Item {
        id: cell
        property alias button: button
        property string symbol
        property string tip
        property bool shown: true
        signal clicked()
        width: 36
        height: 30
        Button {
            id: button
            objectName: cell.objectName + "Button"
            anchors.fill: parent
            visible: cell.shown
            text: cell.symbol
            font.pixelSize: 15
            ToolTip.text: cell.tip
            ToolTip.visible: hovered
            onClicked: cell.clicked()
        }
    }

    Column {
        id: controls
        anchors.centerIn: parent
        spacing: 6
        // A small pane shows the controls smaller rather than cut off.
        scale: Math.min(1, overlay.width / (controls.width + 8), overlay.height / (controls.height + 8))

        ComboBox {
            objectName: "plotTypeChoice"
            width: 170
            model: [qsTr("Line Plot"), qsTr("Scatter Plot"), qsTr("Track Map"), qsTr("Lap Timing"),
                    qsTr("Gauge Area"), qsTr("Lap Matrix")]
            currentIndex: overlay.pane ? overlay.pane.plotType : 0
            onActivated: (index) => overlay.pane.set_plotType(index)
        }
        Grid {
            anchors.horizontalCenter: parent.horizontalCenter
            columns: 3
            spacing: 2
            Item { width: 36; height: 30 }
            Cell {
                objectName: "splitUp"
                symbol: "\u2191"
                tip: qsTr("Add a pane above")
                shown: overlay.canSplit
                onClicked: overlay.pane.addUp()
            }
            Item { width: 36; height: 30 }
            Cell {
                objectName: "splitLeft"
                symbol: "\u2190"
                tip: qsTr("Add a pane on the left")
                shown: overlay.canSplit
                onClicked: overlay.pane.addLeft()
            }
            Cell {
                objectName: "removePane"
                symbol: "\u00d7"
                tip: qsTr("Remove this pane")
                shown: overlay.canRemove
                onClicked: overlay.pane.remove()
            }
            Cell {
                objectName: "splitRight"
                symbol: "\u2192"
                tip: qsTr("Add a pane on the right")
                shown: overlay.canSplit
                onClicked: overlay.pane.addRight()
            }
            Item { width: 36; height: 30 }
            Cell {
                objectName: "splitDown"
                symbol: "\u2193"
                tip: qsTr("Add a pane below")
                shown: overlay.canSplit
                onClicked: overlay.pane.addDown()
            }
            Item { width: 36; height: 30 }
        }
    }
}
