import QtQuick
import QtQuick.Controls

// Makes the item it fills a source of channel drags: pressed and moved past the drag threshold,
// a label of the channel follows the pointer above everything in the window, and let go over a
// plot's drop area, the plot is offered the channel (the drop areas read `draggedChannelID`). A
// press and release without a drag is a tap.
MouseArea {
    id: area
    objectName: "channelDragArea"

    signal tapped()

    property int channelId: 0
    property string text: ""
    readonly property bool dragging: ghost !== null && ghost.Drag.active
    // The label that follows the pointer, made when a drag begins: a list has a drag area in
    // every row, and few of them are ever dragged.
    property Item ghost: null

    // The press point, the drag starting once the pointer has left it far enough.
    property point pressPoint: Qt.point(0, 0)

    function moveGhost(x, y) {
        const point = area.mapToItem(ghost.parent, x, y)
        ghost.x = point.x - ghost.Drag.hotSpot.x
        ghost.y = point.y - ghost.Drag.hotSpot.y
    }
    function endDrag(drop) {
        if (!ghost)
            return
        if (ghost.Drag.active) {
            if (drop)
                ghost.Drag.drop()
            else
                ghost.Drag.cancel()
        }
        const done = ghost
        ghost = null
        done.destroy()
    }

    anchors.fill: parent
    // Not taken over by a list being flicked once the drag has begun.
    preventStealing: true

    onPressed: (mouse) => pressPoint = Qt.point(mouse.x, mouse.y)
    onPositionChanged: (mouse) => {
        if (!pressed || channelId === 0)
            return
        if (!dragging) {
            if (Math.abs(mouse.x - pressPoint.x) < Qt.styleHints.startDragDistance
                    && Math.abs(mouse.y - pressPoint.y) < Qt.styleHints.startDragDistance)
                return
            // Owned by this area, drawn over the lists and popups it starts from.
            if (!ghost)
                ghost = ghostComponent.createObject(area)
            ghost.parent = Overlay.overlay ? Overlay.overlay : area
            moveGhost(mouse.x, mouse.y)
            ghost.Drag.active = true
            return
        }
        moveGhost(mouse.x, mouse.y)
    }
    onReleased: {
        if (dragging)
            endDrag(true)
        else
            tapped()
    }
    onCanceled: endDrag(false)

    Component {
        id: ghostComponent

        Rectangle {
            objectName: "channelDragGhost"

            property int draggedChannelID: area.channelId

            visible: Drag.active
            width: Math.max(60, label.implicitWidth + 12)
            height: label.implicitHeight + 6
            radius: 3
            color: "#2e7dd7"
            opacity: 0.85
            Drag.hotSpot.x: 8
            Drag.hotSpot.y: height / 2

            Label {
                id: label
                anchors.centerIn: parent
                text: area.text
                color: "white"
            }
        }
    }
}
