import QtQuick
import QtQuick.Controls

// The grip of one row of a list of a pane's channels: dragged up or down and let go, it asks for
// its row to be moved to the row under the pointer (the first or last row when the pointer is
// above or below the list).
Label {
    id: handle
    objectName: "reorderHandle"

    required property ListView list
    required property int row
    // The row the drag would move to, -1 while there is no drag.
    readonly property int targetRow: grip.targetRow

    signal moveRequested(int from, int to)

    text: "\u2261"
    font.pixelSize: 16
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: 20

    MouseArea {
        id: grip
        property int targetRow: -1

        function rowAt(y) {
            const list = handle.list
            const contentY = grip.mapToItem(list.contentItem, 0, y).y
            if (list.count === 0)
                return -1
            if (contentY < 0)
                return 0
            const found = list.indexAt(1, contentY)
            return found >= 0 ? found : list.count - 1
        }

        anchors.fill: parent
        preventStealing: true
        cursorShape: Qt.SizeVerCursor
        onPositionChanged: (mouse) => { if (pressed) targetRow = rowAt(mouse.y) }
        onReleased: (mouse) => {
            const to = rowAt(mouse.y)
            targetRow = -1
            if (to >= 0 && to !== handle.row)
                handle.moveRequested(handle.row, to)
        }
        onCanceled: targetRow = -1
    }
}
