import QtQuick
import Torvak 1.0

// The gesture machine of a line-plot pane. The line plot raises every mouse and Ctrl-key event
// here through raiseUserInputEvent; one gesture at a time owns the input: moving the cursor
// (press and drag in the data area), panning (drag with Ctrl held), zooming to a range (double
// click, then a click at the other end) and selecting a race milestone (a press in its strip).
LinePlotInputHandlerCpp {
    id: root

    enum UserInputEvent {
        CTRL_DOWN,
        LEFT_DOWN,
        CTRL_UP,
        LEFT_UP,
        MOUSE_MOVE,
        MOUSE_DOUBLE_LEFT_CLICK,
        MOUSE_RIGHT_CLICK,
        MOUSE_EXITED,
        MOUSE_ENTERED
    }
    enum DragState {
        IDLE,
        DRAGGING
    }
    enum XZoomState {
        IDLE,
        SELECTING
    }
    enum GestureMode {
        IDLE,
        DRAG,
        X_ZOOM,
        RACE_MILESTONES,
        CURSOR_MOVE
    }

    signal channelHighlightToggled(int channelId)
    signal channelHiddenToggled(int channelId)
    signal raceMilestoneSelect(int mouseX, int mouseY)

    property int gestureMode: LinePlotInputHandler.GestureMode.IDLE
    property bool recycleEventFlag: false
    property int startDragMouseX: 0
    property real startDragCentreDataX: 0
    property int dragState: LinePlotInputHandler.DragState.IDLE
    readonly property int xZoomCancelMargin: 1
    property int xZoomState: LinePlotInputHandler.XZoomState.IDLE
    property bool keyDownCtrl: false
    property bool mouseDownLeft: false
    property var cursorPane: 0
    property var plotDrawArea: 0
    property bool mouseLeftDown: false
    // The line plot this handler serves; its milestone strip and data-area ends are read when
    // an event arrives, since the ends follow the layout without notifying.
    property var linePlot: null

    function raiseUserInputEvent(event, mouseX, mouseY) {
        if (event === LinePlotInputHandler.UserInputEvent.MOUSE_EXITED) {
            if (xZoomState === LinePlotInputHandler.XZoomState.SELECTING)
                cancelXZoom()
            // Leaving ends a drag where the window is, and a cursor move: the button may be let
            // go outside, where no release reaches the plot.
            if (dragState === LinePlotInputHandler.DragState.DRAGGING)
                endDrag()
            mouseLeftDown = false
            setGestureMode(LinePlotInputHandler.GestureMode.IDLE)
            return
        }
        if (event === LinePlotInputHandler.UserInputEvent.MOUSE_MOVE
                && gestureMode === LinePlotInputHandler.GestureMode.IDLE && !keyDownCtrl
                && !(cursorPane && rectContains(cursorPane.axisLegendDrawArea, mouseX, mouseY)))
            return
        do {
            recycleEventFlag = false
            switch (gestureMode) {
            case LinePlotInputHandler.GestureMode.IDLE:
                raceMilestoneEventHandler(event, mouseX, mouseY)
                dragEventHandler(event, mouseX, mouseY)
                xZoomEventHandler(event, mouseX, mouseY)
                cursorEventHandler(event, mouseX, mouseY)
                break
            case LinePlotInputHandler.GestureMode.DRAG:
                dragEventHandler(event, mouseX, mouseY)
                break
            case LinePlotInputHandler.GestureMode.X_ZOOM:
                xZoomEventHandler(event, mouseX, mouseY)
                break
            case LinePlotInputHandler.GestureMode.CURSOR_MOVE:
                cursorEventHandler(event, mouseX, mouseY)
                break
            default:
                break
            }
            if (recycleEventFlag)
                setGestureMode(LinePlotInputHandler.GestureMode.IDLE)
        } while (recycleEventFlag)
    }

    function setGestureMode(newGestureMode) {
        if (gestureMode !== newGestureMode)
            gestureMode = newGestureMode
    }

    function recycleEvent() {
        recycleEventFlag = true
    }

    function rectContains(rect, x, y) {
        if (!rect)
            return false
        return rect.x <= x && x <= rect.x + rect.width && rect.y <= y && y <= rect.y + rect.height
    }

    // Ctrl presses and releases, entering and leaving carry no pointer position.
    function hasPosition(event) {
        return event !== LinePlotInputHandler.UserInputEvent.CTRL_DOWN
                && event !== LinePlotInputHandler.UserInputEvent.CTRL_UP
                && event !== LinePlotInputHandler.UserInputEvent.MOUSE_ENTERED
                && event !== LinePlotInputHandler.UserInputEvent.MOUSE_EXITED
    }

    function raceMilestoneEventHandler(event, mouseX, mouseY) {
        if (linePlot && rectContains(linePlot.raceMilestoneDrawArea, mouseX, mouseY)
                && gestureMode === LinePlotInputHandler.GestureMode.IDLE)
            setGestureMode(LinePlotInputHandler.GestureMode.RACE_MILESTONES)
        if (gestureMode !== LinePlotInputHandler.GestureMode.RACE_MILESTONES)
            return
        if (event === LinePlotInputHandler.UserInputEvent.MOUSE_DOUBLE_LEFT_CLICK
                || event === LinePlotInputHandler.UserInputEvent.LEFT_DOWN)
            raceMilestoneSelect(mouseX, mouseY)
        setGestureMode(LinePlotInputHandler.GestureMode.IDLE)
    }

    function dragEventHandler(event, mouseX, mouseY) {
        const held = keyDownCtrl && mouseDownLeft
        if (held && gestureMode === LinePlotInputHandler.GestureMode.IDLE)
            setGestureMode(LinePlotInputHandler.GestureMode.DRAG)
        else if (!held && gestureMode === LinePlotInputHandler.GestureMode.DRAG)
            setGestureMode(LinePlotInputHandler.GestureMode.IDLE)
        // A Ctrl press with the button already down starts the drag where the pointer is next
        // seen, not at the placeholder position the key event carries.
        if (dragState === LinePlotInputHandler.DragState.IDLE && held && hasPosition(event))
            startDrag(mouseX)
        if (dragState === LinePlotInputHandler.DragState.DRAGGING) {
            // An event without a position would move the window as if the pointer were at 0.
            if (hasPosition(event))
                moveDrag(mouseX)
            if (!held)
                endDrag()
        }
    }

    function startDrag(mouseX) {
        dragState = LinePlotInputHandler.DragState.DRAGGING
        startDragMouseX = mouseX
        startDragCentreDataX = currentCentreDataX()
    }

    function moveDrag(mouseX) {
        const centre = startDragCentreDataX + mouseDistanceToDataDistance(startDragMouseX - mouseX)
        if (logsDataPresenter && isFinite(centre))
            logsDataPresenter.setVisibleWindowCentre(centre)
    }

    function endDrag() {
        dragState = LinePlotInputHandler.DragState.IDLE
        startDragMouseX = 0
        startDragCentreDataX = 0
    }

    function cancelXZoom() {
        if (cursorPane) {
            cursorPane.xZoomFirstX = -1
            cursorPane.xZoomSecondX = -1
        }
        xZoomState = LinePlotInputHandler.XZoomState.IDLE
        setGestureMode(LinePlotInputHandler.GestureMode.IDLE)
    }

    function xZoomEventHandler(event, mouseX, mouseY) {
        if (xZoomState === LinePlotInputHandler.XZoomState.IDLE) {
            if (event === LinePlotInputHandler.UserInputEvent.MOUSE_DOUBLE_LEFT_CLICK
                    && rectContains(plotDrawArea, mouseX, mouseY)) {
                if (cursorPane) {
                    cursorPane.xZoomFirstX = mouseX
                    cursorPane.xZoomSecondX = mouseX
                }
                xZoomState = LinePlotInputHandler.XZoomState.SELECTING
                setGestureMode(LinePlotInputHandler.GestureMode.X_ZOOM)
            }
            return
        }
        // Events without a position say nothing about where the pointer is.
        if (!hasPosition(event))
            return
        const screenXMin = linePlot ? linePlot.dataAreaScreenXMin : plotDrawArea.x
        const screenXMax = linePlot ? linePlot.dataAreaScreenXMax
                                    : plotDrawArea.x + plotDrawArea.width
        if (event === LinePlotInputHandler.UserInputEvent.MOUSE_MOVE && cursorPane)
            cursorPane.xZoomSecondX = Math.max(screenXMin, Math.min(screenXMax, mouseX))
        if (event === LinePlotInputHandler.UserInputEvent.LEFT_DOWN && cursorPane) {
            const left = Math.min(cursorPane.xZoomFirstX, cursorPane.xZoomSecondX)
            const right = Math.max(cursorPane.xZoomFirstX, cursorPane.xZoomSecondX)
            const leftX = mouseXToDataX(left)
            const rightX = mouseXToDataX(right)
            // A layout without width gives no numbers to zoom to.
            if (logsDataPresenter && isFinite(leftX) && isFinite(rightX)) {
                logsDataPresenter.setVisibleWindowLeftAndRight(leftX, rightX)
                logsDataPresenter.moveCursor((leftX + rightX) / 2.0)
            }
            cancelXZoom()
            return
        }
        if (event === LinePlotInputHandler.UserInputEvent.MOUSE_RIGHT_CLICK
                || screenXMin - mouseX > xZoomCancelMargin
                || mouseX - screenXMax > xZoomCancelMargin)
            cancelXZoom()
    }

    function cursorEventHandler(event, mouseX, mouseY) {
        if (gestureMode === LinePlotInputHandler.GestureMode.CURSOR_MOVE
                && event === LinePlotInputHandler.UserInputEvent.MOUSE_DOUBLE_LEFT_CLICK) {
            // The selection takes the button over; its release goes to the selection, and a
            // flag left set here would let the cursor follow a Ctrl-held pointer afterwards.
            mouseLeftDown = false
            recycleEvent()
            return
        }
        if (!rectContains(plotDrawArea, mouseX, mouseY))
            return
        if (event === LinePlotInputHandler.UserInputEvent.LEFT_DOWN
                && gestureMode === LinePlotInputHandler.GestureMode.IDLE) {
            setGestureMode(LinePlotInputHandler.GestureMode.CURSOR_MOVE)
            mouseLeftDown = true
        }
        if (event === LinePlotInputHandler.UserInputEvent.LEFT_UP) {
            if (gestureMode === LinePlotInputHandler.GestureMode.CURSOR_MOVE)
                setGestureMode(LinePlotInputHandler.GestureMode.IDLE)
            mouseLeftDown = false
        }
        if (event !== LinePlotInputHandler.UserInputEvent.LEFT_DOWN
                && event !== LinePlotInputHandler.UserInputEvent.MOUSE_MOVE)
            return
        if (mouseLeftDown && logsDataPresenter) {
            const x = mouseXToDataX(mouseX)
            if (isFinite(x))
                logsDataPresenter.moveCursor(x)
        }
    }
}
