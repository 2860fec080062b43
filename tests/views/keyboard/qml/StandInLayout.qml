import QtQml

// The layout presenter's page, subwindow and layout calls, recorded.
QtObject {
    property var recorder: null
    property int layoutMode: 2
    property bool auxPageVisible: false

    function selectNextPage() { recorder.record("layout", "selectNextPage", arguments) }
    function selectPreviousPage() { recorder.record("layout", "selectPreviousPage", arguments) }
    function selectNextSubwindow() { recorder.record("layout", "selectNextSubwindow", arguments) }
    function selectPreviousSubwindow() {
        recorder.record("layout", "selectPreviousSubwindow", arguments)
    }
    function closeSelectedPage() { recorder.record("layout", "closeSelectedPage", arguments) }
    function closeAllPages() { recorder.record("layout", "closeAllPages", arguments) }
    function set_layoutMode(mode) { recorder.record("layout", "set_layoutMode", arguments) }
    function set_auxPageVisible(visible) {
        recorder.record("layout", "set_auxPageVisible", arguments)
    }
}
