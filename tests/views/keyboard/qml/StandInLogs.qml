import QtQml

// The logs presenter's properties that the keyboard handler reads, and its calls, recorded.
// The visible window is 100 s wide in time mode (x in microseconds), the cursor at 30 s.
QtObject {
    property var recorder: null
    property real cursorPosition: 30000000
    property var cursorPositions: [30000000]
    property bool dualCursorMode: false
    property real navigationLeftX: 0
    property real navigationRightX: 100000000
    property int selectedSection: 1
    property real xAxisScaleFactor: 1000000

    function toggleDualCursorMode() { recorder.record("logs", "toggleDualCursorMode", arguments) }
    function swapPrimaryAndSecondaryCursors() {
        recorder.record("logs", "swapPrimaryAndSecondaryCursors", arguments)
    }
    function moveSecondaryCursorToPrimary() {
        recorder.record("logs", "moveSecondaryCursorToPrimary", arguments)
    }
    function selectNextSection() { recorder.record("logs", "selectNextSection", arguments) }
    function selectPreviousSection() { recorder.record("logs", "selectPreviousSection", arguments) }
    function moveCursorPixelLeft() { recorder.record("logs", "moveCursorPixelLeft", arguments) }
    function moveCursorPixelRight() { recorder.record("logs", "moveCursorPixelRight", arguments) }
    function moveCursorRelativePanOnExtremeties(fraction) {
        recorder.record("logs", "moveCursorRelativePanOnExtremeties", arguments)
    }
    function panVisibleWindowRelative(fraction) {
        recorder.record("logs", "panVisibleWindowRelative", arguments)
    }
    function zoomVisibleWindowAboutDataX(factor, dataX) {
        recorder.record("logs", "zoomVisibleWindowAboutDataX", arguments)
    }
}
