import QtQuick
import QtQuick.Controls

// The Pages menu of a window: the page explorer's operations on the page shown in the selected
// subwindow, with the explorer's own dialogs, and the page search.
WindowMenu {
    id: menu

    property var layoutPresenter: null
    // The window's page explorer, which asks and acts.
    property var explorer: null
    readonly property var layout: layoutPresenter
    readonly property var selectedPages: layout !== null && layout.pagesPresenters
                                         ? layout.pagesPresenters[layout.selectedSubWindowIndex]
                                         : null
    // The shown page as the explorer's operations name it: its file's name without ".qlp".
    // Not the page's own name, which ends at the first dot of the file name ("Brakes.v2.qlp"
    // is named Brakes): that name is another page's file ("Brakes.qlp") when there is one.
    readonly property string pageName: {
        const page = selectedPages ? selectedPages.currentPage : null
        const file = page ? page.filePath.substring(page.filePath.lastIndexOf("/") + 1) : ""
        return file.endsWith(".qlp") ? file.substring(0, file.length - 4) : file
    }
    readonly property bool ready: layout !== null && explorer !== null
    readonly property bool hasPage: ready && pageName.length > 0

    signal searchRequested()

    title: qsTr("&Pages")

    Action {
        objectName: "newPageAction"
        text: qsTr("&New Page")
        enabled: menu.ready
        onTriggered: menu.explorer.newPage()
    }
    Action {
        objectName: "clonePageAction"
        text: qsTr("&Clone Page")
        enabled: menu.hasPage
        onTriggered: menu.explorer.clonePage(menu.pageName)
    }
    Action {
        objectName: "renamePageAction"
        text: qsTr("&Rename Page...")
        enabled: menu.hasPage
        onTriggered: menu.explorer.askRename(menu.pageName)
    }
    MenuSeparator {}
    Action {
        objectName: "importPageAction"
        text: qsTr("&Import Page...")
        enabled: menu.ready
        onTriggered: menu.explorer.askImport()
    }
    Action {
        objectName: "exportPageAction"
        text: qsTr("E&xport Page...")
        enabled: menu.hasPage
        onTriggered: menu.explorer.askExport(menu.pageName)
    }
    MenuSeparator {}
    Action {
        objectName: "deletePageAction"
        text: qsTr("&Delete Page...")
        enabled: menu.hasPage
        onTriggered: menu.explorer.askDelete(menu.pageName)
    }
    MenuSeparator {}
    Action {
        readonly property string shortcutName: "showPageSearch"
        objectName: "pageSearchAction"
        text: qsTr("&Search Pages...")
        onTriggered: menu.searchRequested()
    }
}
