import QtQml.Models
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Torvak.UIComponents

// The page files of the page folder and the search over the page names. A click opens a page
// in the selected subwindow; the menu of a page renames, clones, exports or deletes it; new
// pages are made or imported below the list.
Rectangle {
    id: explorer

    property var layoutPresenter: null
    property var settings: null

    readonly property var layout: layoutPresenter
    // The page a menu or dialog is about.
    property string chosenPage: ""
    // The browser re-sorts after every folder it reads; the root is then looked up again.
    property int layoutRevision: 0

    // The page folder's index in the browser model. The presenter keeps it as a persistent
    // index, which a view's root index does not take as it is.
    function rootIndex() {
        if (!layout || !layout.pageFileSystemModel)
            return undefined
        const root = layout.pageFileSystemRootIndex
        return root.valid ? layout.pageFileSystemModel.index(root.row, root.column, root.parent)
                          : undefined
    }
    function lookUpRoot() {
        layoutRevision++
    }
    function localPath(url) {
        const text = url.toString()
        return text.startsWith("file://") ? decodeURIComponent(text.substring(7)) : text
    }
    function pageName(fileName) {
        return fileName.endsWith(".qlp") ? fileName.substring(0, fileName.length - 4) : fileName
    }
    function matches(name) {
        return name.toLowerCase().indexOf(search.text.trim().toLowerCase()) >= 0
    }
    // The operations on pages, which the window's Pages menu offers too. Those that ask first
    // open this explorer's dialogs; `name` is a page's name.
    function newPage() {
        if (layout)
            layout.createPage()
    }
    function clonePage(name) {
        if (layout && name)
            layout.clonePage(name)
    }
    function askRename(name) {
        chosenPage = name
        newName.text = name
        renameDialog.open()
        newName.selectAll()
        newName.forceActiveFocus()
    }
    function askExport(name) {
        chosenPage = name
        exportDialog.open()
    }
    function askDelete(name) {
        chosenPage = name
        deleteDialog.open()
    }
    function askImport() {
        importDialog.open()
    }
    // Puts the typing point into the page search.
    function focusSearch() {
        search.selectAll()
        search.forceActiveFocus()
    }
    function openFirstMatch() {
        const model = explorer.layout ? explorer.layout.availablePages : null
        if (!model)
            return
        for (let row = 0; row < model.rowCount(); ++row) {
            const name = model.data(model.index(row, 0))
            if (matches(name)) {
                explorer.layout.addPageByShortNameToCurrentPageView(name)
                return
            }
        }
    }

    color: "#161616"
    // A root index given before the model would be dropped with it.
    Component.onCompleted: layoutRevision++

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 6
        spacing: 6

        Label {
            text: qsTr("Pages")
            color: "#e6e6e6"
            font.pixelSize: 15
            font.bold: true
        }

        TextField {
            id: search
            objectName: "pageSearch"
            Layout.fillWidth: true
            placeholderText: qsTr("Search pages")
            onAccepted: explorer.openFirstMatch()
        }

        // The names that match the search.
        ListView {
            id: found
            objectName: "pageSearchResults"
            visible: search.text.trim().length > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: explorer.layout ? explorer.layout.availablePages : null
            delegate: ItemDelegate {
                // "display" would be the button's own property.
                required property var model
                readonly property string name: model.display
                readonly property bool shown: explorer.matches(name)
                width: found.width
                height: shown ? implicitHeight : 0
                visible: shown
                text: name
                onClicked: explorer.layout.addPageByShortNameToCurrentPageView(name)
            }
        }

        // The page folder.
        ListView {
            id: files
            objectName: "pageFiles"
            visible: !found.visible
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: DelegateModel {
                model: explorer.layout ? explorer.layout.pageFileSystemModel : null
                rootIndex: explorer.layoutRevision >= 0 ? explorer.rootIndex() : undefined
                delegate: ItemDelegate {
                    id: row
                    required property string fileName
                    required property string filePath
                    required property bool isFolder
                    width: files.width
                    visible: !isFolder
                    height: isFolder ? 0 : implicitHeight
                    text: explorer.pageName(fileName)
                    onClicked: explorer.layout.addPageToCurrentPageView(filePath)
                    onPressAndHold: pageMenu.openFor(row.text)
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: pageMenu.openFor(row.text)
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "newPageButton"
                Layout.fillWidth: true
                text: qsTr("New Page")
                onClicked: explorer.newPage()
            }
            Button {
                objectName: "importPageButton"
                Layout.fillWidth: true
                text: qsTr("Import...")
                onClicked: explorer.askImport()
            }
        }
    }

    Connections {
        target: explorer.layout ? explorer.layout.pageFileSystemModel : null
        // Once the view has followed the change itself, which drops its root.
        function onLayoutChanged() { Qt.callLater(explorer.lookUpRoot) }
        function onModelReset() { Qt.callLater(explorer.lookUpRoot) }
    }

    Menu {
        id: pageMenu
        function openFor(name) {
            explorer.chosenPage = name
            popup()
        }
        MenuItem {
            text: qsTr("Open")
            onTriggered: explorer.layout.addPageByShortNameToCurrentPageView(explorer.chosenPage)
        }
        MenuItem {
            text: qsTr("Rename...")
            onTriggered: explorer.askRename(explorer.chosenPage)
        }
        MenuItem {
            text: qsTr("Clone")
            onTriggered: explorer.clonePage(explorer.chosenPage)
        }
        MenuItem {
            text: qsTr("Export...")
            onTriggered: explorer.askExport(explorer.chosenPage)
        }
        MenuSeparator {}
        MenuItem {
            text: qsTr("Delete...")
            onTriggered: explorer.askDelete(explorer.chosenPage)
        }
    }

    Dialog {
        id: renameDialog
        objectName: "renamePageDialog"
        // On the window's overlay: the Pages menu asks while the explorer is hidden, too.
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: qsTr("Rename page “%1”").arg(explorer.chosenPage)
        standardButtons: Dialog.Ok | Dialog.Cancel
        TextField {
            id: newName
            objectName: "renamePageField"
            width: 280
            selectByMouse: true
            onAccepted: renameDialog.accept()
        }
        onAccepted: explorer.layout.renamePage(explorer.chosenPage, newName.text)
    }

    Dialog {
        id: deleteDialog
        objectName: "deletePageDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: qsTr("Delete page")
        standardButtons: Dialog.Yes | Dialog.No
        // A set width: sized by its text, the dialog's width would go round in a binding loop
        // whenever the name changes.
        width: 380
        Label {
            width: parent.width
            wrapMode: Text.Wrap
            text: qsTr("Delete the page “%1” and its file?").arg(explorer.chosenPage)
        }
        onAccepted: explorer.layout.deletePageFile(explorer.chosenPage)
    }

    FileDialog {
        id: importDialog
        objectName: "importPageDialog"
        title: qsTr("Import Page")
        nameFilters: [qsTr("Page files (*.qlp)"), qsTr("All files (*)")]
        currentFolder: explorer.settings ? explorer.settings.pagesPath : ""
        onAccepted: {
            explorer.layout.importPage(explorer.localPath(selectedFile))
            if (explorer.settings)
                explorer.settings.pagesPath = currentFolder
        }
    }

    SaveFileDialog {
        id: exportDialog
        objectName: "exportPageDialog"
        title: qsTr("Export Page")
        // A name typed without the extension still makes a page file, which the import dialog
        // lists and the page folder takes.
        defaultSuffix: "qlp"
        nameFilters: [qsTr("Page files (*.qlp)")]
        currentFolder: explorer.settings ? explorer.settings.pagesPath : ""
        onChosen: file => explorer.layout.exportPage(explorer.chosenPage, explorer.localPath(file))
    }
}
