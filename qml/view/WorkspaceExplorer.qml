import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The workspaces of the application, the window's own marked: a click picks one, a double
// click (or Open) switches the window to it; new workspaces are made, and the picked one renamed
// or deleted, from the buttons below the list.
Rectangle {
    id: explorer

    property var workspacePresenter: null
    readonly property var workspaces: workspacePresenter
    readonly property string current: workspaces ? workspaces.currentWorkspaceName : ""
    readonly property var names: workspaces ? workspaces.workspaceNames : []
    // The workspace the buttons act on.
    property string picked: current

    signal done()
    signal nameRequested(string purpose, string name)
    signal deleteRequested(string name)

    function open(name) {
        if (workspaces && name.length > 0)
            workspaces.selectWorkspace(name)
        done()
    }

    color: "#1b1b1b"
    border.color: "#3a3a3a"
    implicitWidth: 360
    implicitHeight: 420
    onCurrentChanged: picked = current
    // A picked workspace deleted or renamed meanwhile is no longer there to act on.
    onNamesChanged: {
        if (names.indexOf(picked) < 0)
            picked = current
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8

        Label {
            text: qsTr("Workspaces")
            color: "#e6e6e6"
            font.pixelSize: 15
            font.bold: true
        }

        ListView {
            id: list
            objectName: "workspaceList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: explorer.names
            delegate: ItemDelegate {
                id: row
                required property string modelData
                objectName: "workspaceRow"
                width: list.width
                highlighted: modelData === explorer.picked
                onClicked: explorer.picked = modelData
                onDoubleClicked: explorer.open(modelData)
                background: Rectangle {
                    color: row.highlighted ? "#2e7dd7" : row.hovered ? "#2a2a2a" : "transparent"
                }
                contentItem: RowLayout {
                    spacing: 8
                    Label {
                        Layout.fillWidth: true
                        text: row.modelData
                        elide: Text.ElideRight
                        color: "#e6e6e6"
                        font.bold: row.modelData === explorer.current
                    }
                    Label {
                        visible: row.modelData === explorer.current
                        text: qsTr("this window")
                        color: "#8fb8e8"
                        font.pixelSize: 11
                    }
                }
            }
            ScrollBar.vertical: ScrollBar {}
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 6
            rowSpacing: 6
            Button {
                objectName: "openWorkspaceButton"
                Layout.fillWidth: true
                text: qsTr("Open")
                enabled: explorer.picked.length > 0 && explorer.picked !== explorer.current
                onClicked: explorer.open(explorer.picked)
            }
            Button {
                objectName: "newWorkspaceButton"
                Layout.fillWidth: true
                text: qsTr("New...")
                onClicked: explorer.nameRequested("create", "")
            }
            Button {
                objectName: "renameWorkspaceButton"
                Layout.fillWidth: true
                text: qsTr("Rename...")
                enabled: explorer.picked.length > 0
                onClicked: explorer.nameRequested("rename", explorer.picked)
            }
            Button {
                objectName: "deleteWorkspaceButton"
                Layout.fillWidth: true
                text: qsTr("Delete...")
                // Not the window's own, as in the Workspace menu: the window would have to leave
                // it first.
                enabled: explorer.picked.length > 0 && explorer.picked !== explorer.current
                         && list.count > 1
                onClicked: explorer.deleteRequested(explorer.picked)
            }
        }
    }
}
