import QtQuick
import QtQuick.Controls

// One subwindow of the data view: its tab bar (none for the single-page aux page) over the pane
// tree of its current page. A press anywhere in it makes it the selected subwindow, which the
// page explorer and search open pages into.
Rectangle {
    id: area

    property int index: 0
    property var layoutPresenter: null
    property var pages: null
    property var logs: null
    property bool showSelection: true

    readonly property bool selected: layoutPresenter !== null
                                     && layoutPresenter.selectedSubWindowIndex === index
    readonly property var page: pages ? pages.currentPage : null
    readonly property bool editing: layoutPresenter !== null && layoutPresenter.layoutEditing

    color: "#161616"
    border.width: showSelection && selected ? 1 : 0
    border.color: "#2e7dd7"
    clip: true

    PageTabBar {
        id: tabBar
        objectName: "tabBar"
        visible: area.pages !== null && !area.pages.singlePageOnly
        x: 1
        y: 1
        width: area.width - 2
        height: visible ? implicitHeight : 0
        pages: area.pages
    }

    Item {
        id: pageArea
        objectName: "pageArea"
        x: 1
        y: tabBar.height + 1
        width: area.width - 2
        height: area.height - tabBar.height - 2

        PaneView {
            objectName: "rootPane"
            anchors.fill: parent
            visible: area.page !== null && area.page.rootPlot !== null
            pane: area.page ? area.page.rootPlot : null
            logs: area.logs
            editing: area.editing
        }

        Label {
            objectName: "emptyHint"
            anchors.centerIn: parent
            width: Math.min(parent.width - 24, 360)
            visible: area.page === null || area.page.rootPlot === null
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: "#7a7a7a"
            text: area.page !== null
                  ? qsTr("This page could not be read; its file is left as it is.")
                  : qsTr("No page here. Open one from the page explorer or the page search.")
        }
    }

    // Takes the selection without taking the press from the plots below.
    MouseArea {
        anchors.fill: parent
        z: 100
        acceptedButtons: Qt.AllButtons
        onPressed: (event) => {
            if (area.layoutPresenter && !area.selected)
                area.layoutPresenter.set_selectedSubWindowIndex(area.index)
            event.accepted = false
        }
    }
}
