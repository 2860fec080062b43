import QtQuick
import Torvak 1.0
import Torvak.UIComponents 1.0

// The preview strip with its selection bar: the bar is the logs presenter's visible window.
// Grabbing an edge stretches the window, grabbing the middle moves it, and a press on a lap box
// outside the bar (or a double click anywhere on one) shows that lap.
PreviewPlotCpp {
    id: root

    enum MouseOverItem { NOTHING, EDGE_LEFT, EDGE_RIGHT, BAR_MIDDLE }
    enum DragState { IDLE, DRAGGING }

    readonly property int edgeMargin: 10
    readonly property int thinestBarSize: 15
    property int dragState: PreviewPlot.IDLE
    property int dragItem: PreviewPlot.NOTHING

    readonly property var layoutSource: typeof layoutPresenter !== "undefined" ? layoutPresenter : null
    readonly property var logs: dataSource

    dataSource: typeof logsDataPresenter !== "undefined" ? logsDataPresenter : null
    channelId: layoutSource ? layoutSource.previewChannelId : 0
    showLaps: layoutSource ? layoutSource.showLaps : false
    backgroundColor: Style.colorPlotBackground
    cursorColor: Style.colorOnPlotPointer
    foregroundColor: Style.colorOnPlot
    overlayPreviewColors: Style.colorsOverlay
    raceMilestoneNormalRectangleColor: Style.colorForegroundPressed
    raceMilestoneHighlightRectangleColor: Style.colorOnPlotElementHighlight
    raceMilestoneNormalTextColor: Style.colorForegroundPressed
    raceMilestoneHighlightTextColor: Style.colorOnPlotTextHighlight

    // The bar's colour: the style's active foreground, the plot foreground where the style
    // has none.
    readonly property color barColor: Style.colorForegroundActive !== undefined
                                      ? Style.colorForegroundActive : Style.colorOnPlot

    // Which part of the bar a pointer at `x` is over; the edges win over the middle.
    function hitTest(x) {
        const left = selectionBar.x
        const right = selectionBar.x + selectionBar.width
        if (left - edgeMargin < x && x < left + edgeMargin)
            return PreviewPlot.EDGE_LEFT
        if (right - edgeMargin < x && x < right + edgeMargin)
            return PreviewPlot.EDGE_RIGHT
        if (left < x && x < right)
            return PreviewPlot.BAR_MIDDLE
        return PreviewPlot.NOTHING
    }

    function clampedWindow(left, width) {
        const first = leftXBoundary()
        const last = rightXBoundary()
        let right = left + width
        if (left < first) {
            left = first
            right = left + width
        }
        if (right > last) {
            right = last
            left = right - width
        }
        if (left < first)
            left = first
        return [left, right]
    }

    function drag(x, y, leftHeld) {
        if (!logs)
            return
        const bar = selectionBar
        if (dragState === PreviewPlot.IDLE) {
            const hit = hitTest(x)
            mouseArea.cursorShape = hit === PreviewPlot.EDGE_LEFT || hit === PreviewPlot.EDGE_RIGHT
                    ? Qt.SizeHorCursor
                    : hit === PreviewPlot.BAR_MIDDLE ? Qt.SizeAllCursor : Qt.ArrowCursor
            if (hit !== PreviewPlot.NOTHING && leftHeld) {
                selectionBeingAdjusted = true
                dragState = PreviewPlot.DRAGGING
                dragItem = hit
                mouseArea.lastDragStartedPositionX = x
                mouseArea.moveStartX = logs.navigationLeftX
                mouseArea.moveWidthX = logs.navigationWidthX
                mouseArea.mouseMove = 0
            }
            return
        }
        if (!leftHeld) {
            selectionBeingAdjusted = false
            dragState = PreviewPlot.IDLE
            dragItem = PreviewPlot.NOTHING
            return
        }
        let d = 0
        if (dragItem === PreviewPlot.EDGE_LEFT) {
            if (bar.x + bar.width - x > thinestBarSize) {
                d = mouseArea.lastDragStartedPositionX - x
                mouseArea.lastDragStartedPositionX = x
                selectionBarWidth += d
                selectionBarX -= d
                const right = logs.navigationRightX
                logs.setVisibleWindowLeftAndRight(right - mouseDistanceToDataDistance(selectionBarWidth),
                                                  right)
            }
        } else if (dragItem === PreviewPlot.EDGE_RIGHT) {
            if (x - bar.x > thinestBarSize) {
                d = x - mouseArea.lastDragStartedPositionX
                mouseArea.lastDragStartedPositionX = x
                selectionBarWidth += d
                const left = logs.navigationLeftX
                logs.setVisibleWindowLeftAndRight(left,
                                                  left + mouseDistanceToDataDistance(selectionBarWidth))
            }
        } else if (dragItem === PreviewPlot.BAR_MIDDLE) {
            d = mouseArea.lastDragStartedPositionX - x
            mouseArea.lastDragStartedPositionX = x
            mouseArea.mouseMove += d
            selectionBarX -= d
            // The window's own width: the bar's, taken back through whole pixels, would lose
            // what it has of a pixel and move a narrower window than the one grabbed.
            const width = mouseArea.moveWidthX
            const window = clampedWindow(mouseArea.moveStartX
                                         - mouseDistanceToDataDistance(mouseArea.mouseMove), width)
            logs.setVisibleWindowLeftAndRight(window[0], window[1])
        }
    }

    Item {
        id: selectionBar
        objectName: "selectionBar"
        // Hidden while the strip has nothing to show, or no place for the window to be shown at.
        visible: root.logs !== null && root.logs.logOpen && isFinite(root.selectionBarX)
                 && isFinite(root.selectionBarWidth)
        x: isFinite(root.selectionBarX) ? root.selectionBarX : 0
        y: 0
        width: isFinite(root.selectionBarWidth) ? Math.max(0, root.selectionBarWidth) : 0
        height: root.height

        Row {
            anchors.fill: parent
            Rectangle {
                width: 2
                height: parent.height
                color: root.barColor
            }
            Rectangle {
                width: Math.max(0, selectionBar.width - 4)
                height: parent.height
                opacity: 0.2
                color: root.barColor
            }
            Rectangle {
                width: 2
                height: parent.height
                color: root.barColor
            }
        }
    }

    MouseArea {
        id: mouseArea
        objectName: "previewMouseArea"

        property int lastDragStartedPositionX: 0
        property real moveStartX: 0
        property real moveWidthX: 0
        property real mouseMove: 0

        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton

        onDoubleClicked: (mouse) => root.raceMilestoneSelect(mouse.x, mouse.y)
        onPositionChanged: (mouse) => root.drag(mouse.x, mouse.y, (mouse.buttons & Qt.LeftButton) !== 0)
        onReleased: (mouse) => root.drag(mouse.x, mouse.y, (mouse.buttons & Qt.LeftButton) !== 0)
        onPressed: (mouse) => {
            root.drag(mouse.x, mouse.y, (mouse.buttons & Qt.LeftButton) !== 0)
            root.forceActiveFocus()
            if ((mouse.buttons & Qt.LeftButton) !== 0 && cursorShape === Qt.ArrowCursor)
                root.raceMilestoneSelect(mouse.x, mouse.y)
        }
    }
}
