import QtQuick
import QtTest
import Torvak 1.0
import "qrc:/qml/plots"

// The gesture machine of a line-plot pane, driven event by event as the line plot raises them,
// over a data area at x 40, 400 pixels wide, with the milestone strip above it.
Item {
    id: window

    width: 600
    height: 400

    QtObject {
        id: plot
        property rect raceMilestoneDrawArea: Qt.rect(40, 0, 400, 20)
        property int dataAreaScreenXMin: 40
        property int dataAreaScreenXMax: 440
    }
    QtObject {
        id: cursorLayer
        property int xZoomFirstX: -1
        property int xZoomSecondX: -1
        property rect axisLegendDrawArea: Qt.rect(0, 0, 0, 0)
    }
    Component {
        id: handlerComponent
        LinePlotInputHandler {
            linePlot: plot
            cursorPane: cursorLayer
            plotDrawArea: Qt.rect(40, 30, 400, 300)
        }
    }
    SignalSpy {
        id: milestoneSpy
        signalName: "raceMilestoneSelect"
    }

    TestCase {
        name: "LinePlotInputHandler"
        when: windowShown

        readonly property int ctrlDown: LinePlotInputHandler.UserInputEvent.CTRL_DOWN
        readonly property int leftDown: LinePlotInputHandler.UserInputEvent.LEFT_DOWN
        readonly property int ctrlUp: LinePlotInputHandler.UserInputEvent.CTRL_UP
        readonly property int leftUp: LinePlotInputHandler.UserInputEvent.LEFT_UP
        readonly property int move: LinePlotInputHandler.UserInputEvent.MOUSE_MOVE
        readonly property int doubleClick: LinePlotInputHandler.UserInputEvent.MOUSE_DOUBLE_LEFT_CLICK
        readonly property int exited: LinePlotInputHandler.UserInputEvent.MOUSE_EXITED
        readonly property int entered: LinePlotInputHandler.UserInputEvent.MOUSE_ENTERED

        property var handler: null
        property var logs: null

        // A presenter over [0, 1000] showing [left, right], the handler's layout spanning the
        // same window.
        function setUpWindow(left, right) {
            logs = fixtures.freshPresenter(1000, left, right, (left + right) / 2)
            handler.logsDataPresenter = logs
            handler.plotDrawingInformation = fixtures.drawingInformation(40, 30, 400, 300, left,
                                                                         right)
        }

        // The line plot's order: the button and Ctrl flags first, then the event.
        function press(x, y, ctrl) {
            handler.keyDownCtrl = ctrl
            handler.mouseDownLeft = true
            handler.raiseUserInputEvent(leftDown, x, y)
        }
        function release(x, y, ctrl) {
            handler.keyDownCtrl = ctrl
            handler.mouseDownLeft = false
            handler.raiseUserInputEvent(leftUp, x, y)
        }
        function moveTo(x, y, ctrl) {
            handler.keyDownCtrl = ctrl
            handler.raiseUserInputEvent(move, x, y)
        }
        function doubleClickAt(x, y) {
            press(x, y, false)
            release(x, y, false)
            press(x, y, false)
            handler.raiseUserInputEvent(doubleClick, x, y)
            release(x, y, false)
        }
        function leave() {
            handler.raiseUserInputEvent(exited, -1, -1)
            handler.mouseDownLeft = false
            handler.keyDownCtrl = false
        }
        function enter() {
            handler.raiseUserInputEvent(entered, -1, -1)
            handler.mouseDownLeft = false
            handler.keyDownCtrl = false
        }

        function init() {
            cursorLayer.xZoomFirstX = -1
            cursorLayer.xZoomSecondX = -1
            handler = createTemporaryObject(handlerComponent, window)
            verify(handler)
            milestoneSpy.target = handler
            milestoneSpy.clear()
        }

        function test_conversions_data() {
            return [
                { tag: "middle", pixel: 240, x: 50 },
                { tag: "left of the area", pixel: 10, x: 0 },
                { tag: "right edge", pixel: 440, x: 100 },
                { tag: "right of the area", pixel: 441, x: 100 },
            ]
        }
        function test_conversions(data) {
            handler.plotDrawingInformation = fixtures.drawingInformation(40, 30, 400, 300, 0, 100)
            compare(handler.mouseXToDataX(data.pixel), data.x)
            compare(handler.mouseDistanceToDataDistance(-40), -10)
            compare(handler.mouseDistanceToDataDistance(200), 50)
        }

        // The centre is the presenter's, as it is now, not the last layout's.
        function test_centreIsThePresentersWindow() {
            setUpWindow(100, 300)
            handler.plotDrawingInformation = fixtures.drawingInformation(40, 30, 400, 300, 0, 50)
            compare(handler.currentCentreDataX(), 200)
            logs.setVisibleWindowLeftAndRight(500, 700)
            compare(handler.currentCentreDataX(), 600)
        }

        function test_pressAndDragMovesTheCursor() {
            setUpWindow(0, 400)
            press(240, 100, false)
            compare(handler.gestureMode, LinePlotInputHandler.GestureMode.CURSOR_MOVE)
            compare(logs.cursorPosition, 200)
            moveTo(340, 100, false)
            compare(logs.cursorPosition, 300)
            // A release outside the data area does not end the move.
            release(500, 100, false)
            compare(handler.gestureMode, LinePlotInputHandler.GestureMode.CURSOR_MOVE)
            moveTo(140, 100, false)
            compare(logs.cursorPosition, 100)
            release(140, 100, false)
            compare(handler.gestureMode, LinePlotInputHandler.GestureMode.IDLE)
            moveTo(240, 100, false)
            compare(logs.cursorPosition, 100)
        }

        // A pointer move while idle, without Ctrl, reaches no handler: not even a cursor move
        // whose own button flag was left set.
        function test_idleMoveReachesNoHandler() {
            setUpWindow(0, 400)
            handler.mouseLeftDown = true
            moveTo(240, 100, false)
            compare(logs.cursorPosition, 200)
            moveTo(340, 100, false)
            compare(logs.cursorPosition, 200)
            compare(handler.gestureMode, LinePlotInputHandler.GestureMode.IDLE)
        }

        // A double click during the cursor move it starts is given back and opens a selection;
        // the band follows the pointer and a press at the other end zooms to the band with the
        // cursor in its middle.
        function test_doubleClickThenPressZooms() {
            setUpWindow(0, 400)
            doubleClickAt(100, 100)
            compare(handler.gestureMode, LinePlotInputHandler.GestureMode.X_ZOOM)
            compare(handler.xZoomState, LinePlotInputHandler.XZoomState.SELECTING)
            compare(cursorLayer.xZoomFirstX, 100)
            compare(cursorLayer.xZoomSecondX, 100)
            moveTo(200, 100, false)
            compare(cursorLayer.xZoomSecondX, 200)
            moveTo(300, 100, false)
            compare(cursorLayer.xZoomSecondX, 300)
            press(300, 100, false)
            release(300, 100, false)
            compare(logs.navigationLeftX, 60)
            compare(logs.navigationRightX, 260)
            compare(logs.cursorPosition, 160)
            compare(cursorLayer.xZoomFirstX, -1)
            compare(cursorLayer.xZoomSecondX, -1)
            compare(handler.gestureMode, LinePlotInputHandler.GestureMode.IDLE)
            compare(handler.xZoomState, LinePlotInputHandler.XZoomState.IDLE)
        }

        // The double click's press starts a cursor move that the selection takes over: once the
        // selection is done (confirmed under the data area, in the axis band, or strayed off),
        // holding Ctrl for a pan and moving over the plot with the button up leaves the cursor
        // where the zoom put it.
        function test_selectionEndsTheCursorMove_data() {
            return [
                { tag: "confirmed in the axis band", end: "confirm" },
                { tag: "strayed off the data area", end: "stray" },
            ]
        }
        function test_selectionEndsTheCursorMove(data) {
            setUpWindow(0, 400)
            doubleClickAt(100, 100)
            if (data.end === "confirm") {
                moveTo(300, 100, false)
                press(300, 350, false)
                release(300, 350, false)
                compare(logs.navigationLeftX, 60)
                compare(logs.navigationRightX, 260)
            } else {
                moveTo(30, 100, false)
                compare(handler.xZoomState, LinePlotInputHandler.XZoomState.IDLE)
            }
            compare(handler.gestureMode, LinePlotInputHandler.GestureMode.IDLE)
            const cursor = logs.cursorPosition
            moveTo(150, 100, true)
            moveTo(250, 100, true)
            compare(logs.cursorPosition, cursor)
            // A press still moves it.
            press(250, 100, false)
            compare(logs.cursorPosition, handler.mouseXToDataX(250))
        }

        // The band's end stays inside the data area; straying more than a pixel past either
        // end, or leaving the pane, cancels the selection. Ctrl, which has no position, does
        // not.
        function test_selectionStrays_data() {
            return [
                { tag: "one pixel left", x: 39, selecting: true, end: 40 },
                { tag: "two pixels left", x: 38, selecting: false, end: -1 },
                { tag: "one pixel right", x: 441, selecting: true, end: 440 },
                { tag: "two pixels right", x: 442, selecting: false, end: -1 },
                { tag: "pane left", x: -1, leave: true, selecting: false, end: -1 },
                { tag: "ctrl pressed", x: -1, ctrl: true, selecting: true, end: 100 },
            ]
        }
        function test_selectionStrays(data) {
            setUpWindow(0, 400)
            doubleClickAt(100, 100)
            if (data.leave) {
                leave()
            } else if (data.ctrl) {
                handler.keyDownCtrl = true
                handler.raiseUserInputEvent(ctrlDown, 0, 0)
                handler.keyDownCtrl = false
                handler.raiseUserInputEvent(ctrlUp, 0, 0)
            } else {
                moveTo(data.x, 100, false)
            }
            compare(handler.xZoomState === LinePlotInputHandler.XZoomState.SELECTING,
                    data.selecting)
            compare(cursorLayer.xZoomSecondX, data.end)
            compare(handler.gestureMode, data.selecting ? LinePlotInputHandler.GestureMode.X_ZOOM
                                                        : LinePlotInputHandler.GestureMode.IDLE)
            compare(logs.navigationLeftX, 0)
            compare(logs.navigationRightX, 400)
        }

        // Dragging with Ctrl 100 pixels to the left over a 400-pixel area showing 100 moves the
        // window's centre 25 towards larger x.
        function test_ctrlDragPans() {
            setUpWindow(0, 100)
            press(300, 100, true)
            compare(handler.gestureMode, LinePlotInputHandler.GestureMode.DRAG)
            moveTo(250, 100, true)
            compare(logs.navigationLeftX, 12.5)
            moveTo(200, 100, true)
            compare(logs.navigationLeftX, 25)
            compare(logs.navigationRightX, 125)
            release(200, 100, true)
            compare(handler.gestureMode, LinePlotInputHandler.GestureMode.IDLE)
            compare(handler.dragState, LinePlotInputHandler.DragState.IDLE)
            moveTo(100, 100, true)
            compare(logs.navigationLeftX, 25)
        }

        // Events without a pointer position end a drag where the window is; they do not move it
        // as if the pointer were at x 0.
        function test_positionlessEventEndsDragInPlace_data() {
            return [
                { tag: "ctrl released", steps: ["ctrlUp"] },
                { tag: "pane left", steps: ["leave"] },
                { tag: "pane left and entered again", steps: ["leave", "enter"] },
            ]
        }
        function test_positionlessEventEndsDragInPlace(data) {
            setUpWindow(0, 100)
            press(300, 100, true)
            moveTo(200, 100, true)
            compare(logs.navigationLeftX, 25)
            for (const step of data.steps) {
                if (step === "ctrlUp") {
                    handler.keyDownCtrl = false
                    handler.raiseUserInputEvent(ctrlUp, 0, 0)
                } else if (step === "leave") {
                    leave()
                } else {
                    enter()
                }
            }
            compare(logs.navigationLeftX, 25)
            compare(logs.navigationRightX, 125)
            compare(handler.dragState, LinePlotInputHandler.DragState.IDLE)
            compare(handler.gestureMode === LinePlotInputHandler.GestureMode.DRAG, false)
            // The pointer moving on, the button perhaps still held, leaves the window alone.
            moveTo(150, 100, false)
            compare(logs.navigationLeftX, 25)
        }

        // Ctrl pressed while the button is already held starts the drag where the pointer is
        // next seen, not at the key event's placeholder position.
        function test_ctrlPressedDuringPressStartsAtThePointer() {
            setUpWindow(0, 100)
            handler.mouseDownLeft = true
            handler.keyDownCtrl = true
            handler.raiseUserInputEvent(ctrlDown, 0, 0)
            compare(logs.navigationLeftX, 0)
            moveTo(300, 100, true)
            compare(logs.navigationLeftX, 0)
            moveTo(200, 100, true)
            compare(logs.navigationLeftX, 25)
        }

        // A press in the milestone strip asks for that milestone at the press position and
        // leaves the machine idle; the cursor stays where it was.
        function test_pressInMilestoneStripSelects_data() {
            return [
                { tag: "press", event: "press" },
                { tag: "double click", event: "double" },
            ]
        }
        function test_pressInMilestoneStripSelects(data) {
            setUpWindow(0, 400)
            if (data.event === "press")
                press(100, 10, false)
            else
                handler.raiseUserInputEvent(doubleClick, 100, 10)
            compare(milestoneSpy.count, 1)
            compare(milestoneSpy.signalArguments[0][0], 100)
            compare(milestoneSpy.signalArguments[0][1], 10)
            compare(handler.gestureMode, LinePlotInputHandler.GestureMode.IDLE)
            compare(logs.cursorPosition, 200)
        }

        // A layout without width gives no numbers: nothing moves.
        function test_zeroWidthAreaMovesNothing() {
            setUpWindow(0, 400)
            handler.plotDrawingInformation = fixtures.drawingInformation(40, 30, 0, 300, 0, 400)
            handler.plotDrawArea = Qt.rect(40, 30, 0, 300)
            verify(!isFinite(handler.mouseDistanceToDataDistance(10)))
            press(40, 100, false)
            release(40, 100, false)
            compare(logs.cursorPosition, 200)
            press(40, 100, true)
            moveTo(30, 100, true)
            release(30, 100, true)
            compare(logs.navigationLeftX, 0)
            compare(logs.navigationRightX, 400)
        }
    }
}
