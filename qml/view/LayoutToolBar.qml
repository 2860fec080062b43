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

    // An icon switch; its name shows as a tool tip. The text stays the button's accessible name.
    component ToggleButton: ToolButton {
        property string tip
        checkable: true
        implicitWidth: 32
        implicitHeight: 28
        display: AbstractButton.IconOnly
        icon.width: 24
        icon.height: 24
        icon.color: "transparent"
        ToolTip.text: tip
        ToolTip.visible: hovered
        ToolTip.delay: 600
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
                icon.source: "qrc:/assets/layout-" + (index + 1) + ".png"
                tip: index === 0 ? qsTr("One pane") : qsTr("%1 panes").arg(index + 1)
                checked: bar.layout !== null && bar.layout.layoutMode === index + 1
                // A click on the mode already shown toggles the button off while the layout
                // stays as it is; the button goes back to showing the layout.
                onClicked: {
                    bar.layout.set_layoutMode(index + 1)
                    checked = Qt.binding(() => bar.layout !== null
                                               && bar.layout.layoutMode === index + 1)
                }
            }
        }
        Item { implicitWidth: 12 }
        ToggleButton {
            objectName: "auxPageSwitch"
            text: qsTr("Aux Page")
            icon.source: "qrc:/assets/aux-page.png"
            tip: qsTr("Aux page above the panes")
            checked: bar.layout !== null && bar.layout.auxPageVisible
            onClicked: bar.layout.set_auxPageVisible(checked)
        }
        ToggleButton {
            objectName: "showLapsSwitch"
            text: qsTr("Laps")
            icon.source: "qrc:/assets/laps.png"
            tip: qsTr("Show laps")
            checked: bar.layout !== null && bar.layout.showLaps
            onClicked: bar.layout.set_showLaps(checked)
        }
        ToggleButton {
            objectName: "editLayoutSwitch"
            text: qsTr("Edit Panes")
            icon.source: "qrc:/assets/edit-panes.png"
            tip: qsTr("Edit the panes of the page")
            checked: bar.layout !== null && bar.layout.layoutEditing
            onClicked: bar.layout.set_layoutEditing(checked)
        }
        Item { Layout.fillWidth: true }
        ToggleButton {
            objectName: "pageExplorerSwitch"
            text: qsTr("Pages")
            icon.source: "qrc:/assets/page-explorer.png"
            tip: qsTr("Page explorer")
            checked: bar.explorerShown
            onClicked: bar.explorerToggled()
        }
    }
}
