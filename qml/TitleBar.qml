import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The title bar of a frameless application window: the menu bar the window puts into it, the
// title, and the window buttons. Dragging the free part of the bar moves the window, a double
// click on it maximises or restores the window.
Rectangle {
    id: root

    // The window this bar belongs to, and the objects it reads and writes; the application's
    // root context names them.
    property var view: typeof quickView !== "undefined" ? quickView : null
    property var settings: typeof settingsPresenter !== "undefined" ? settingsPresenter : null
    property var logsPresenter: typeof logsDataPresenter !== "undefined" ? logsDataPresenter : null
    property var windowLayout: typeof layoutPresenter !== "undefined" ? layoutPresenter : null
    property var workspaces: typeof workspacePresenter !== "undefined" ? workspacePresenter : null
    property var pointer: typeof screenMousePosition !== "undefined" ? screenMousePosition : null

    // The primary window quits the application when closed; a secondary one only closes.
    property bool isPrimaryWindow: windowLayout ? windowLayout.isPrimaryWindow : true
    readonly property int maximumWindowCount: 4

    readonly property string fileName: logsPresenter ? logsPresenter.referenceFileName : ""
    readonly property string workspaceName: workspaces ? workspaces.currentWorkspaceName : ""
    readonly property string title: (workspaceName.length > 0 ? "Quintrel - " + workspaceName
                                                               : "Quintrel")
                                    + (fileName.length > 0 ? " \u2013 " + fileName : "")

    readonly property bool maximized: view !== null && view.visibility === Window.Maximized
    readonly property bool movable: view !== null && view.visibility !== Window.Maximized
                                    && view.visibility !== Window.FullScreen

    // The menu bar, or anything else the window shows at the left of the bar.
    default property alias menuItems: menuArea.data
    // The row that holds the menu, for a window that places its menu bar from outside.
    readonly property alias menuContainer: menuArea

    function toggleMaximized() {
        if (!view)
            return
        if (maximized)
            view.showNormal()
        else
            view.showMaximized()
    }

    function minimize() {
        if (view)
            view.showMinimized()
    }

    function closeWindow() {
        if (isPrimaryWindow)
            Qt.quit()
        else if (windowLayout)
            windowLayout.closeWindow()
    }

    function openNewWindow() {
        if (settings && settings.windowCount < maximumWindowCount)
            settings.windowCount = settings.windowCount + 1
    }

    implicitHeight: 32
    implicitWidth: 640
    color: "#141414"

    // Below the menu and the buttons, so that they take their own clicks and the rest of the
    // bar moves the window.
    MouseArea {
        id: dragArea
        objectName: "titleDragArea"

        // Where the drag started, in the coordinates of the window's content. The window's
        // new position comes from the pointer's place on the desktop, not from positions
        // relative to this item, which move with the window while it is dragged.
        property point pressPoint
        property bool dragging: false

        anchors.fill: parent
        acceptedButtons: Qt.LeftButton

        onPressed: mouse => {
            pressPoint = mapToItem(null, mouse.x, mouse.y)
            dragging = true
        }
        onReleased: dragging = false
        onCanceled: dragging = false
        onPositionChanged: {
            if (!dragging || !root.movable || !root.pointer)
                return
            const cursor = root.pointer.cursorPos()
            root.view.x = Math.round(cursor.x - pressPoint.x)
            root.view.y = Math.round(cursor.y - pressPoint.y)
        }
        // The second press of a double click starts no drag: the window changes its size
        // under the pointer, so the first press point no longer matches.
        onDoubleClicked: {
            dragging = false
            root.toggleMaximized()
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Row {
            id: menuArea
            Layout.fillHeight: true
        }

        Label {
            objectName: "windowTitle"
            text: root.title
            color: "#e6e6e6"
            font.family: "Inter"
            font.pixelSize: 13
            elide: Text.ElideMiddle
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
        }

        WindowButton {
            objectName: "newWindowButton"
            toolTip: qsTr("New window")
            enabled: root.settings !== null && root.settings.windowCount < root.maximumWindowCount
            onClicked: root.openNewWindow()

            Rectangle {
                anchors.centerIn: parent
                width: 11
                height: 1
                color: parent.glyphColor
            }
            Rectangle {
                anchors.centerIn: parent
                width: 1
                height: 11
                color: parent.glyphColor
            }
        }

        WindowButton {
            objectName: "minimizeButton"
            toolTip: qsTr("Minimise")
            onClicked: root.minimize()

            Rectangle {
                anchors.centerIn: parent
                width: 10
                height: 1
                color: parent.glyphColor
            }
        }

        WindowButton {
            objectName: "maximizeButton"
            toolTip: root.maximized ? qsTr("Restore") : qsTr("Maximise")
            onClicked: root.toggleMaximized()

            // One frame when maximising, two stacked frames when restoring.
            Rectangle {
                visible: root.maximized
                x: parent.width / 2 - 3
                y: parent.height / 2 - 6
                width: 9
                height: 9
                color: "transparent"
                border.color: parent.glyphColor
            }
            Rectangle {
                x: parent.width / 2 - (root.maximized ? 6 : 5)
                y: parent.height / 2 - (root.maximized ? 3 : 5)
                width: root.maximized ? 9 : 10
                height: root.maximized ? 9 : 10
                // Hides the back frame where the two overlap.
                color: parent.color.a > 0 ? parent.color : root.color
                border.color: parent.glyphColor
            }
        }

        WindowButton {
            objectName: "closeButton"
            toolTip: root.isPrimaryWindow ? qsTr("Quit") : qsTr("Close window")
            hoverColor: "#c42b1c"
            onClicked: root.closeWindow()

            Rectangle {
                anchors.centerIn: parent
                width: 14
                height: 1
                rotation: 45
                antialiasing: true
                color: parent.glyphColor
            }
            Rectangle {
                anchors.centerIn: parent
                width: 14
                height: 1
                rotation: -45
                antialiasing: true
                color: parent.glyphColor
            }
        }
    }

    component WindowButton: Rectangle {
        id: button

        property string toolTip
        property color hoverColor: "#333333"
        readonly property color glyphColor: enabled ? "#e6e6e6" : "#5a5a5a"

        signal clicked()

        Layout.preferredWidth: 46
        Layout.fillHeight: true
        color: !buttonArea.containsMouse || !enabled ? "transparent"
               : buttonArea.pressed ? Qt.darker(hoverColor, 1.2) : hoverColor

        MouseArea {
            id: buttonArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.clicked()
        }

        ToolTip.visible: buttonArea.containsMouse && toolTip.length > 0
        ToolTip.delay: 600
        ToolTip.text: toolTip
    }
}
