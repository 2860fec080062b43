import QtQuick
import QtQuick.Controls

// The Layout menu of a window: how many main panes, the aux page, laps, pane editing and the
// page explorer; the same switches as the layout toolbar, checked as the layout is.
WindowMenu {
    id: menu

    property var layoutPresenter: null
    property bool explorerShown: false
    readonly property var layout: layoutPresenter

    signal explorerToggled()

    title: qsTr("&Layout")

    // One layout mode, of the layout it is given; the group keeps one of them checked.
    component ModeAction: Action {
        required property int mode
        property var layout: null
        readonly property string shortcutName: "setWorkspaceLayout" + mode
        objectName: "layoutMode" + mode + "Action"
        text: mode === 1 ? qsTr("&1 Pane") : qsTr("&%1 Panes").arg(mode)
        checkable: true
        enabled: layout !== null
        checked: layout !== null && layout.layoutMode === mode
        onTriggered: {
            layout.set_layoutMode(mode)
            checked = Qt.binding(() => layout !== null && layout.layoutMode === mode)
        }
    }

    ActionGroup { id: modeGroup }
    ModeAction { mode: 1; layout: menu.layout; ActionGroup.group: modeGroup }
    ModeAction { mode: 2; layout: menu.layout; ActionGroup.group: modeGroup }
    ModeAction { mode: 3; layout: menu.layout; ActionGroup.group: modeGroup }
    ModeAction { mode: 4; layout: menu.layout; ActionGroup.group: modeGroup }
    MenuSeparator {}
    Action {
        readonly property string shortcutName: "toggleWorkspaceAuxPage"
        objectName: "auxPageAction"
        text: qsTr("&Aux Page")
        checkable: true
        enabled: menu.layout !== null
        checked: menu.layout !== null && menu.layout.auxPageVisible
        onTriggered: {
            menu.layout.set_auxPageVisible(!menu.layout.auxPageVisible)
            checked = Qt.binding(() => menu.layout !== null && menu.layout.auxPageVisible)
        }
    }
    Action {
        objectName: "showLapsAction"
        text: qsTr("La&ps")
        checkable: true
        enabled: menu.layout !== null
        checked: menu.layout !== null && menu.layout.showLaps
        onTriggered: {
            menu.layout.set_showLaps(!menu.layout.showLaps)
            checked = Qt.binding(() => menu.layout !== null && menu.layout.showLaps)
        }
    }
    Action {
        objectName: "editPanesAction"
        text: qsTr("&Edit Panes")
        checkable: true
        enabled: menu.layout !== null
        checked: menu.layout !== null && menu.layout.layoutEditing
        onTriggered: {
            menu.layout.set_layoutEditing(!menu.layout.layoutEditing)
            checked = Qt.binding(() => menu.layout !== null && menu.layout.layoutEditing)
        }
    }
    MenuSeparator {}
    Action {
        objectName: "pageExplorerAction"
        text: qsTr("Page E&xplorer")
        checkable: true
        checked: menu.explorerShown
        onTriggered: {
            menu.explorerToggled()
            checked = Qt.binding(() => menu.explorerShown)
        }
    }
}
