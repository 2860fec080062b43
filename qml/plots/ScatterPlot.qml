import QtQuick
import Torvak 1.0

// The scatter-plot pane: the item draws; this adds the pane's buttons and the mouse handling of
// the colour guide. A press on the guide toggles the range box under it and starts a drag that
// gives the boxes passed over the same state; Shift with a click turns range mode on or off.
// The pane view acts on the three signals.
ScatterPlotCpp {
    id: root
    objectName: "scatterPlot"

    signal showFullScreen()
    signal closeFullScreen()
    signal configurePlot()
    signal colorGuideDrawAreaDoubleClicked(double mouseX, double mouseY)
    signal colorGuideDrawAreaShiftClicked(double mouseX, double mouseY)
    signal colorGuideDrawAreaLeftDragged(double mouseX, double mouseY)

    property bool maximised: false
    property bool panelMaximised: false
    property bool allowConfigure: true
    property QtObject settings: typeof settingsPresenter !== "undefined" ? settingsPresenter : null

    dataSource: typeof logsDataPresenter !== "undefined" ? logsDataPresenter : null
    gridlineDensity: settings && settings.plotGridlineDensity !== undefined
                     ? settings.plotGridlineDensity : 1.0
    visible: dataSource ? dataSource.logOpen : false

    // Whether a point lies on the guide's bar, edges included.
    function insideGuide(x, y) {
        const area = colorGuideDrawArea
        return x >= area.x && x <= area.x + area.width && y >= area.y && y <= area.y + area.height
    }

    // A square icon button at the pane's top right.
    component PaneButton: Rectangle {
        id: button
        property url icon
        signal activated()
        width: 32
        height: 32
        radius: 4
        color: buttonArea.containsMouse ? "#60303030" : "#40000000"
        Image {
            anchors.centerIn: parent
            width: 24
            height: 24
            source: button.icon
            sourceSize: Qt.size(24, 24)
        }
        MouseArea {
            id: buttonArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.activated()
        }
    }

    MouseArea {
        id: guideMouse
        objectName: "guideMouse"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        property bool dragging: false

        function pressAt(mouse) {
            if (!root.insideGuide(mouse.x, mouse.y))
                return
            if (mouse.modifiers & Qt.ShiftModifier) {
                root.colorGuideDrawAreaShiftClicked(mouse.x, mouse.y)
            } else {
                root.colorGuideDrawAreaDoubleClicked(mouse.x, mouse.y)
                dragging = true
            }
        }

        onPressed: (mouse) => {
            if (!(mouse.modifiers & Qt.ShiftModifier))
                pressAt(mouse)
        }
        onClicked: (mouse) => {
            if ((mouse.modifiers & Qt.ShiftModifier) && root.insideGuide(mouse.x, mouse.y))
                root.colorGuideDrawAreaShiftClicked(mouse.x, mouse.y)
        }
        // The second press of a double click has reached onPressed already; acting on it again
        // here would toggle the box a third time. With Shift that press was passed over, and
        // the double click stands for the second click.
        onDoubleClicked: (mouse) => {
            if (mouse.modifiers & Qt.ShiftModifier)
                pressAt(mouse)
        }
        onPositionChanged: (mouse) => {
            if (!(mouse.buttons & Qt.LeftButton)) {
                dragging = false
                return
            }
            if (dragging && root.insideGuide(mouse.x, mouse.y))
                root.colorGuideDrawAreaLeftDragged(mouse.x, mouse.y)
        }
        onReleased: (mouse) => {
            if (mouse.button !== Qt.LeftButton)
                dragging = false
        }
    }

    Row {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 4
        spacing: 4

        PaneButton {
            objectName: "configureButton"
            visible: root.allowConfigure
            icon: "qrc:/assets/pencil-outline.png"
            onActivated: root.configurePlot()
        }
        PaneButton {
            objectName: "maximiseButton"
            visible: !root.panelMaximised
            icon: root.maximised ? "qrc:/assets/window-restore.png"
                                 : "qrc:/assets/window-maximize.png"
            onActivated: root.maximised ? root.closeFullScreen() : root.showFullScreen()
        }
    }
}
