import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The window's workspaces: the Workspace menu it puts into the window's menu bar, the workspace
// explorer and search, and the dialogs that name, rename and delete workspaces. Lies over the
// whole window and takes no input itself.
Item {
    id: root

    property var workspacePresenter: null
    // The menu bar the Workspace menu joins, before its last menu.
    property var menuBar: null
    readonly property var workspaces: workspacePresenter

    // The purpose of the name dialog ("create" or "rename") and the workspace it renames.
    property string namePurpose: "create"
    property string nameSubject: ""

    function showExplorer() { explorerPopup.open() }
    function showSearch() { searchPopup.open() }
    function askName(purpose, name) {
        namePurpose = purpose
        nameSubject = name
        nameField.text = name
        nameDialog.open()
        nameField.selectAll()
        nameField.forceActiveFocus()
    }
    function askDelete(name) {
        nameSubject = name
        deleteDialog.open()
    }
    // The problem with a typed name, or "" for none; the workspace store refuses the same.
    function nameProblem(name) {
        if (name.length === 0)
            return qsTr("Type a name.")
        if (/[\/\\:*?"<>|\x00-\x1f\x7f]/.test(name))
            return qsTr("A name cannot hold / \\ : * ? \" < > |.")
        if (name.startsWith("."))
            return qsTr("A name cannot begin with a dot.")
        // "race " would be listed beside "race" as if twice the same.
        if (name.trim() !== name)
            return qsTr("A name cannot begin or end with a space.")
        if (workspaces && workspaces.workspaceNames.indexOf(name) >= 0 && name !== nameSubject)
            return qsTr("A workspace of this name exists.")
        return ""
    }

    // A menu entry's text for a name: a single & would mark the next letter as the entry's key
    // and not be shown.
    function entryText(name) {
        return name.replace(/&/g, "&&")
    }

    // The window hands the menu bar over once this view has loaded.
    property bool menuPlaced: false
    onMenuBarChanged: {
        if (menuBar && !menuPlaced) {
            menuBar.insertMenu(Math.max(0, menuBar.count - 1), workspaceMenu)
            menuPlaced = true
        }
    }

    WindowMenu {
        id: workspaceMenu
        objectName: "workspaceMenu"
        title: qsTr("&Workspace")

        Action {
            objectName: "workspaceExplorerAction"
            text: qsTr("Workspace &Explorer...")
            onTriggered: root.showExplorer()
        }
        Action {
            readonly property string shortcutName: "showWorkspaceSearch"
            objectName: "workspaceSearchAction"
            text: qsTr("&Search Workspaces...")
            onTriggered: root.showSearch()
        }
        Action {
            objectName: "newWorkspaceAction"
            text: qsTr("&New Workspace...")
            onTriggered: root.askName("create", "")
        }
        Action {
            objectName: "renameWorkspaceAction"
            text: qsTr("&Rename Workspace...")
            enabled: root.workspaces !== null && root.workspaces.currentWorkspaceName.length > 0
            onTriggered: root.askName("rename", root.workspaces.currentWorkspaceName)
        }
        // The workspaces that can go: every one but the window's own.
        Menu {
            id: deleteMenu
            objectName: "deleteWorkspaceMenu"
            title: qsTr("&Delete Workspace")
            enabled: count > 0
            Instantiator {
                model: root.workspaces ? root.workspaces.workspaceNames.filter(
                                             name => name !== root.workspaces.currentWorkspaceName)
                                       : []
                delegate: MenuItem {
                    required property string modelData
                    objectName: "deleteWorkspaceMenuItem"
                    text: root.entryText(modelData) + "..."
                    onTriggered: root.askDelete(modelData)
                }
                onObjectAdded: (index, object) => deleteMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => deleteMenu.removeItem(object)
            }
        }
        MenuSeparator {}

        // One entry per workspace, the window's own checked.
        Instantiator {
            model: root.workspaces ? root.workspaces.workspaceNames : []
            delegate: MenuItem {
                required property string modelData
                objectName: "workspaceMenuItem"
                text: root.entryText(modelData)
                checkable: true
                checked: root.workspaces !== null && root.workspaces.currentWorkspaceName === modelData
                onTriggered: {
                    root.workspaces.selectWorkspace(modelData)
                    checked = Qt.binding(() => root.workspaces !== null
                                         && root.workspaces.currentWorkspaceName === modelData)
                }
            }
            // After the six fixed entries.
            onObjectAdded: (index, object) => workspaceMenu.insertItem(index + 6, object)
            onObjectRemoved: (index, object) => workspaceMenu.removeItem(object)
        }
    }

    Popup {
        id: explorerPopup
        objectName: "workspaceExplorerPopup"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 0
        WorkspaceExplorer {
            objectName: "workspaceExplorer"
            anchors.fill: parent
            workspacePresenter: root.workspaces
            onDone: explorerPopup.close()
            onNameRequested: (purpose, name) => root.askName(purpose, name)
            onDeleteRequested: name => root.askDelete(name)
        }
        width: 380
        height: 440
    }

    Popup {
        id: searchPopup
        objectName: "workspaceSearchPopup"
        parent: Overlay.overlay
        x: Math.round((parent.width - width) / 2)
        y: 80
        width: 380
        height: 320
        modal: true
        focus: true
        padding: 0
        onOpened: search.start()
        WorkspaceSearch {
            id: search
            objectName: "workspaceSearch"
            anchors.fill: parent
            workspacePresenter: root.workspaces
            onDone: searchPopup.close()
        }
    }

    Dialog {
        id: nameDialog
        objectName: "workspaceNameDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: root.namePurpose === "create" ? qsTr("New workspace")
                                             : qsTr("Rename workspace “%1”").arg(root.nameSubject)
        standardButtons: Dialog.Ok | Dialog.Cancel
        readonly property string problem: root.nameProblem(nameField.text)
        Component.onCompleted: standardButton(Dialog.Ok).enabled = Qt.binding(() => problem.length === 0)
        ColumnLayout {
            spacing: 6
            TextField {
                id: nameField
                objectName: "workspaceNameField"
                Layout.preferredWidth: 300
                selectByMouse: true
                placeholderText: qsTr("Workspace name")
                onAccepted: if (nameDialog.problem.length === 0) nameDialog.accept()
            }
            Label {
                objectName: "workspaceNameProblem"
                text: nameField.text.length > 0 ? nameDialog.problem : ""
                color: "#e89a8f"
                font.pixelSize: 11
            }
        }
        onAccepted: {
            if (!root.workspaces)
                return
            if (root.namePurpose === "create")
                root.workspaces.createWorkspace(nameField.text)
            else
                root.workspaces.renameWorkspace(root.nameSubject, nameField.text)
        }
    }

    Dialog {
        id: deleteDialog
        objectName: "workspaceDeleteDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: qsTr("Delete workspace")
        standardButtons: Dialog.Yes | Dialog.No
        // A set width: sized by its text, the dialog's width would go round in a binding loop
        // whenever the name changes.
        width: 380
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("Delete the workspace “%1” and its layout?").arg(root.nameSubject)
        }
        onAccepted: if (root.workspaces) root.workspaces.deleteWorkspace(root.nameSubject)
    }
}
