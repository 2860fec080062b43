import QtQuick
import QtQuick.Controls

// The tabs of one subwindow: a click selects a page, the cross closes it. The highlight follows
// the list's selected index, which it sets.
Rectangle {
    id: bar

    property var pages: null
    readonly property var names: pages ? pages.tabNames : []
    readonly property int selectedIndex: pages ? pages.selectedPageIndex : -1

    implicitHeight: 28
    color: "#1e1e1e"

    ListView {
        id: tabs
        objectName: "tabs"
        anchors.fill: parent
        orientation: ListView.Horizontal
        clip: true
        spacing: 1
        boundsBehavior: Flickable.StopAtBounds
        model: bar.names
        currentIndex: bar.selectedIndex
        highlightFollowsCurrentItem: false

        delegate: Rectangle {
            id: tab
            objectName: "tab" + index

            required property int index
            required property string modelData
            readonly property bool current: index === bar.selectedIndex

            width: Math.min(220, label.implicitWidth + closeButton.width + 24)
            height: tabs.height
            color: current ? "#2b2b2b" : (tabMouse.containsMouse ? "#242424" : "#1e1e1e")

            Rectangle {
                visible: tab.current
                width: parent.width
                height: 2
                color: "#2e7dd7"
            }
            MouseArea {
                id: tabMouse
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.LeftButton | Qt.MiddleButton
                onClicked: (event) => {
                    if (event.button === Qt.MiddleButton)
                        bar.pages.closePage(tab.index)
                    else
                        bar.pages.set_selectedPageIndex(tab.index)
                }
            }
            Label {
                id: label
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.right: closeButton.left
                anchors.verticalCenter: parent.verticalCenter
                elide: Text.ElideRight
                text: tab.modelData
                color: tab.current ? "#ffffff" : "#b0b0b0"
            }
            Rectangle {
                id: closeButton
                objectName: "closeTab"
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                radius: 3
                color: closeMouse.containsMouse ? "#404040" : "transparent"
                Label {
                    anchors.centerIn: parent
                    text: "\u00d7"
                    color: "#c0c0c0"
                }
                MouseArea {
                    id: closeMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: bar.pages.closePage(tab.index)
                }
            }
        }
    }
}
