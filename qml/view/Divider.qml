import QtQuick

// The divider between the two parts of an area. Dragging it reports the first part's share of
// the area, kept so that each part stays at least `minimumSize` pixels wide or high.
Rectangle {
    id: handle

    // Qt.Horizontal: the parts lie side by side and the divider is a vertical bar.
    property int orientation: Qt.Horizontal
    // The area the two parts share, in the coordinates of the handle's parent.
    property real areaStart: 0
    property real areaSize: 0
    property real minimumSize: 80
    readonly property bool horizontal: orientation === Qt.Horizontal
    readonly property bool dragging: mouse.pressed

    // While the divider moves, and once when it is let go after moving (or the drag is cut
    // short). Taking hold of it and letting go reports nothing, nor does an area too small to
    // share, so that the share a page or layout holds stays as it was rather than becoming the
    // one this size shows.
    signal moved(real ratio)
    signal released(real ratio)

    function clampedRatio(ratio) {
        if (areaSize <= 2 * minimumSize)
            return 0.5
        const least = minimumSize / areaSize
        return Math.max(least, Math.min(1 - least, ratio))
    }

    color: mouse.pressed || mouse.containsMouse ? "#2e7dd7" : "#2a2a2a"

    MouseArea {
        id: mouse

        // How far from the divider's middle it was taken hold of.
        property real grabOffset: 0
        property real lastRatio: 0.5
        property bool movedSincePress: false

        function along(event) {
            const point = mouse.mapToItem(handle.parent, event.x, event.y)
            return handle.horizontal ? point.x : point.y
        }
        function middle() {
            return handle.horizontal ? handle.x + handle.width / 2 : handle.y + handle.height / 2
        }

        anchors.fill: parent
        // A little wider than it looks, so that it is easy to take hold of.
        anchors.margins: -3
        hoverEnabled: true
        cursorShape: handle.horizontal ? Qt.SplitHCursor : Qt.SplitVCursor
        preventStealing: true
        onPressed: (event) => {
            grabOffset = along(event) - middle()
            movedSincePress = false
            lastRatio = handle.clampedRatio((middle() - handle.areaStart) / handle.areaSize)
        }
        onPositionChanged: (event) => {
            if (!pressed || handle.areaSize <= 2 * handle.minimumSize)
                return
            movedSincePress = true
            lastRatio = handle.clampedRatio((along(event) - grabOffset - handle.areaStart)
                                            / handle.areaSize)
            handle.moved(lastRatio)
        }
        onReleased: {
            if (movedSincePress)
                handle.released(lastRatio)
        }
        // The window took the drag away (another window came to the front): the divider stays
        // where it was dragged to, as if let go there.
        onCanceled: {
            if (movedSincePress)
                handle.released(lastRatio)
            movedSincePress = false
        }
    }
}
