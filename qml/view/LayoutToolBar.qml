import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The window layout's switches: how many main panes, the aux page, laps, pane editing and the
// page explorer.
Rectangle {
    id: bar

    property var layoutPresenter: null
    property bool explorerShown: false
    readonly property var layout: layoutPresenter

    signal explorerToggled()

    implicitHeight: 32
    color: "#1b1b1b"
    palette.buttonText: "#e6e6e6"
    palette.windowText: "#e6e6e6"
    palette.button: "#3a3a3a"

    component ToggleButton: ToolButton {
        checkable: true
        implicitHeight: 28
        font.pixelSize: 13
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        spacing: 2

        Label {
            text: qsTr("Panes")
            color: "#9a9a9a"
        }
        Repeater {
            model: 4
            ToggleButton {
                required property int index
                objectName: "layoutMode" + (index + 1)
                text: String(index + 1)
                checked: bar.layout !== null && bar.layout.layoutMode === index + 1
                onClicked: bar.layout.set_layoutMode(index + 1)
            }
        }
        Item { implicitWidth: 12 }
        ToggleButton {
            objectName: "auxPageSwitch"
            text: qsTr("Aux Page")
            checked: bar.layout !== null && bar.layout.auxPageVisible
            onClicked: bar.layout.set_auxPageVisible(checked)
        }
        ToggleButton {
            objectName: "showLapsSwitch"
            text: qsTr("Laps")
            checked: bar.layout !== null && bar.layout.showLaps
            onClicked: bar.layout.set_showLaps(checked)
        }
        ToggleButton {
            objectName: "editLayoutSwitch"
            text: qsTr("Edit Panes")
            checked: bar.layout !== null && bar.layout.layoutEditing
            onClicked: bar.layout.set_layoutEditing(checked)
        }
        Item { Layout.fillWidth: true }
        ToggleButton {
            objectName: "pageExplorerSwitch"
            text: qsTr("Pages")
            checked: bar.explorerShown
            onClicked: bar.explorerToggled()
        }
    }
}
