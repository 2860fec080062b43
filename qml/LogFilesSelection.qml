import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQml.Models

// The dialog that opens a log from the logs presenter's file browser: the logs and folders of
// one folder with their type and modification time, sorted as the user last chose. A double
// click opens a log or enters a folder.
Dialog {
    id: root
    objectName: "logFilesSelection"

    // The logs presenter owns the browser; the settings keep its sort order.
    property var logsPresenter: typeof logsDataPresenter !== "undefined" ? logsDataPresenter : null
    property var settings: typeof settingsPresenter !== "undefined" ? settingsPresenter : null
    // Whether the file the user opens replaces the open logs rather than joining them.
    property bool replaceOpenLogs: false

    readonly property var fileModel: logsPresenter ? logsPresenter.fileSystemModel : null
    readonly property string folder: logsPresenter ? logsPresenter.rootPath : ""
    readonly property string selectedPath: fileList.currentItem ? fileList.currentItem.filePath : ""
    readonly property bool selectedIsFile: fileList.currentItem !== null
                                           && !fileList.currentItem.isFolder

    // Column numbers of the browser model that the settings store as the sort column.
    readonly property int nameColumn: 0
    readonly property int typeColumn: 2
    readonly property int dateColumn: 3
    readonly property int sortColumn: settings ? settings.fileSortColumn : nameColumn
    readonly property bool sortAscending: settings ? settings.fileSortAscending : true

    // Counts the model's data changes: the type column is read by index, outside the roles
    // that the delegates follow, and the file-system model fills it in after listing a row.
    property int dataRevision: 0
    property int layoutRevision: 0

    // A local path as a file URL; the path's own characters are escaped so that a '#' or '?'
    // in a folder name stays part of the path.
    function urlFromPath(path) {
        const escaped = path.split("/").map(part => encodeURIComponent(part).replace(/%3A/gi, ":"))
                            .join("/")
        return path.startsWith("/") ? "file://" + escaped : "file:///" + escaped
    }

    // The folder above a path; empty at the top of a drive or of the file system.
    function parentFolder(path) {
        const trimmed = path.length > 1 && path.endsWith("/") ? path.slice(0, -1) : path
        const slash = trimmed.lastIndexOf("/")
        if (slash < 0 || trimmed === "/" || /^[A-Za-z]:$/.test(trimmed))
            return ""
        if (slash === 0)
            return "/"
        const above = trimmed.slice(0, slash)
        return /^[A-Za-z]:$/.test(above) ? above + "/" : above
    }

    function enterFolder(path) {
        if (logsPresenter && path.length > 0)
            logsPresenter.rootUrl = urlFromPath(path)
    }

    function openFile(path) {
        if (!logsPresenter)
            return
        if (replaceOpenLogs)
            logsPresenter.closeFile()
        logsPresenter.openFile(path)
    }

    // A click on the column that sorts reverses the order; any other column sorts ascending.
    function sortBy(column) {
        if (!settings)
            return
        const ascending = column === sortColumn ? !sortAscending : true
        settings.fileSortColumn = column
        settings.fileSortAscending = ascending
        applySort()
    }

    // The browser sorts by itself only when a folder has been read, so a new order is applied
    // here. The selected row keeps its selection in its new place.
    function applySort() {
        if (!fileModel)
            return
        const selected = selectedPath
        fileModel.sort(sortColumn, sortAscending ? Qt.AscendingOrder : Qt.DescendingOrder)
        fileList.currentIndex = rowOfPath(selected)
    }

    function rowOfPath(path) {
        if (path.length === 0)
            return -1
        for (let row = 0; row < files.items.count; ++row) {
            if (files.items.get(row).model.filePath === path)
                return row
        }
        return -1
    }

    function cellText(row, column) {
        if (!fileModel || row < 0)
            return ""
        const index = files.modelIndex(row)
        const text = fileModel.data(fileModel.sibling(index.row, column, index), Qt.DisplayRole)
        return text === undefined || text === null ? "" : String(text)
    }

    title: qsTr("Open Log")
    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Overlay.overlay ? Math.min(820, Overlay.overlay.width - 40) : 820
    height: Overlay.overlay ? Math.min(580, Overlay.overlay.height - 40) : 580
    padding: 12

    font.family: "Inter"
    font.pixelSize: 13
    palette.window: "#1e1e1e"
    palette.windowText: "#e6e6e6"
    palette.base: "#161616"
    palette.alternateBase: "#232323"
    palette.text: "#e6e6e6"
    palette.button: "#2b2b2b"
    palette.buttonText: "#e6e6e6"
    palette.highlight: "#2e7dd7"
    palette.highlightedText: "#ffffff"
    palette.light: "#3a3a3a"
    palette.midlight: "#303030"
    palette.mid: "#262626"
    palette.dark: "#101010"
    palette.shadow: "#000000"

    // The order may have been changed elsewhere (in the settings) since the folder was read.
    onAboutToShow: applySort()
    onOpened: fileList.forceActiveFocus()
    onAccepted: {
        if (selectedIsFile)
            openFile(selectedPath)
    }
    onFolderChanged: {
        folderField.text = folder
        fileList.currentIndex = -1
    }

    Connections {
        target: root.fileModel
        function onDataChanged() { root.dataRevision++ }
        // A new order moves the folder's row too; the list looks its rows up again from it.
        function onLayoutChanged() { root.layoutRevision++ }
    }

    FolderDialog {
        id: folderDialog
        title: qsTr("Choose the log folder")
        currentFolder: root.folder.length > 0 ? root.urlFromPath(root.folder) : ""
        onAccepted: {
            if (root.logsPresenter)
                root.logsPresenter.rootUrl = selectedFolder
        }
    }

    DelegateModel {
        id: files
        model: root.fileModel
        rootIndex: root.layoutRevision >= 0 && root.logsPresenter ? root.logsPresenter.fileSystemRootIndex
                                                                   : undefined
        delegate: Rectangle {
            id: row
            objectName: "fileRow"

            required property int index
            required property string fileName
            required property string filePath
            required property bool isFolder
            required property var dateModified

            readonly property bool selected: ListView.isCurrentItem
            readonly property string typeText: root.dataRevision >= 0
                                               ? root.cellText(index, root.typeColumn) : ""

            width: ListView.view.width
            height: 26
            color: selected ? "#2e7dd7" : (rowArea.containsMouse ? "#2a2a2a" : "transparent")

            MouseArea {
                id: rowArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: fileList.currentIndex = row.index
                onDoubleClicked: {
                    fileList.currentIndex = row.index
                    if (row.isFolder)
                        root.enterFolder(row.filePath)
                    else
                        root.accept()
                }
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                spacing: 8

                FileIcon {
                    folder: row.isFolder
                    lineColor: row.selected ? "#ffffff" : (row.isFolder ? "#d8b35a" : "#9aa6b2")
                }
                Label {
                    text: row.fileName
                    color: row.selected ? "#ffffff" : "#e6e6e6"
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    text: row.typeText
                    color: row.selected ? "#ffffff" : "#a8a8a8"
                    elide: Text.ElideRight
                    Layout.preferredWidth: 130
                }
                Label {
                    text: row.dateModified instanceof Date && !isNaN(row.dateModified)
                          ? Qt.formatDateTime(row.dateModified, "yyyy-MM-dd  HH:mm") : ""
                    color: row.selected ? "#ffffff" : "#a8a8a8"
                    Layout.preferredWidth: 150
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        RowLayout {
            spacing: 6
            Layout.fillWidth: true

            Button {
                objectName: "upButton"
                text: "\u2191"
                enabled: root.parentFolder(root.folder).length > 0
                onClicked: root.enterFolder(root.parentFolder(root.folder))
                Layout.preferredWidth: 40
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: qsTr("Up one folder")
            }
            TextField {
                id: folderField
                objectName: "folderField"
                text: root.folder
                placeholderText: qsTr("Folder")
                selectByMouse: true
                Layout.fillWidth: true
                onAccepted: {
                    root.enterFolder(text.trim())
                    // A folder that is not there is not entered: the field names the folder
                    // that is listed again, not the text typed.
                    text = root.folder
                }
            }
            Button {
                objectName: "chooseFolderButton"
                text: qsTr("Choose folder\u2026")
                onClicked: folderDialog.open()
            }
        }

        Rectangle {
            color: "#161616"
            border.color: "#303030"
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 1
                spacing: 0

                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    Layout.leftMargin: 8
                    Layout.rightMargin: 8
                    Layout.preferredHeight: 28

                    SortHeader {
                        objectName: "sortByName"
                        text: qsTr("Name")
                        column: root.nameColumn
                        Layout.fillWidth: true
                        Layout.leftMargin: 22
                    }
                    SortHeader {
                        objectName: "sortByType"
                        text: qsTr("Type")
                        column: root.typeColumn
                        Layout.preferredWidth: 130
                    }
                    SortHeader {
                        objectName: "sortByDate"
                        text: qsTr("Date modified")
                        column: root.dateColumn
                        Layout.preferredWidth: 150
                    }
                }

                Rectangle {
                    color: "#303030"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                }

                ListView {
                    id: fileList
                    objectName: "fileList"
                    model: files
                    clip: true
                    currentIndex: -1
                    keyNavigationEnabled: true
                    boundsBehavior: Flickable.StopAtBounds
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    ScrollBar.vertical: ScrollBar {}

                    Keys.onReturnPressed: activateCurrent()
                    Keys.onEnterPressed: activateCurrent()

                    function activateCurrent() {
                        if (!currentItem)
                            return
                        if (currentItem.isFolder)
                            root.enterFolder(currentItem.filePath)
                        else
                            root.accept()
                    }

                    Label {
                        anchors.centerIn: parent
                        visible: fileList.count === 0
                        text: root.folder.length > 0 ? qsTr("No logs in this folder")
                                                     : qsTr("No folder chosen")
                        color: "#8a8a8a"
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "openButton"
            text: qsTr("Open")
            enabled: root.selectedIsFile
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        Button {
            objectName: "cancelButton"
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    component SortHeader: Item {
        id: header

        property string text
        property int column

        readonly property bool active: root.sortColumn === column

        implicitHeight: 28

        Label {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            elide: Text.ElideRight
            text: header.text + (!header.active ? "" : (root.sortAscending ? "  \u25b4"
                                                                           : "  \u25be"))
            color: header.active ? "#e6e6e6" : "#a8a8a8"
            font.weight: header.active ? Font.DemiBold : Font.Normal
        }
        MouseArea {
            anchors.fill: parent
            onClicked: root.sortBy(header.column)
        }
    }

    // A small folder or page outline, drawn so that it needs no icon font.
    component FileIcon: Item {
        property bool folder
        property color lineColor

        implicitWidth: 14
        implicitHeight: 12

        Rectangle {
            visible: parent.folder
            x: 0
            y: 0
            width: 6
            height: 3
            color: parent.lineColor
        }
        Rectangle {
            x: parent.folder ? 0 : 2
            y: parent.folder ? 2 : 0
            width: parent.folder ? 14 : 10
            height: parent.folder ? 10 : 12
            color: "transparent"
            border.color: parent.lineColor
        }
    }
}
