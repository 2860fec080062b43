import QtQml

// The logs presenter's properties and calls that the views use; openFile records its paths and
// the cursor and section calls are recorded by name in `calls`.
QtObject {
    property string referenceFileName: ""
    property string firstOverlayFileName: ""
    property string secondOverlayFileName: ""
    property string referenceSectorName: ""
    property string firstOverlaySectorName: ""
    property string secondOverlaySectorName: ""
    property var fileSystemModel: null
    property var fileSystemRootIndex
    property url rootUrl
    property string rootPath: ""
    property var channelListModel: null
    property var eventListModel: null
    property var channelProps: ({})
    property var trackMapShortList: []
    property int trackMapShortListIndex: 0
    property var splitTimesTableModel: null
    property var openedFiles: []

    property bool logOpen: false
    property real cursorPosition: 0
    property var cursorPositions: []
    property bool dualCursorMode: false
    property real xAxisScaleFactor: 1000000
    property int xAxisMode: 0
    property int sectionCount: 0
    property int selectedSection: 0
    property var calls: []

    function openFile(path) {
        openedFiles = openedFiles.concat([path])
    }

    function record(call) {
        calls = calls.concat([call])
    }
    function toggleDualCursorMode() {
        record("toggleDualCursorMode")
        dualCursorMode = !dualCursorMode
    }
    function swapPrimaryAndSecondaryCursors() { record("swapPrimaryAndSecondaryCursors") }
    function moveSecondaryCursorToPrimary() { record("moveSecondaryCursorToPrimary") }
    function selectNextSection() { record("selectNextSection") }
    function selectPreviousSection() { record("selectPreviousSection") }
    function selectSection(section) {
        record("selectSection(" + section + ")")
        selectedSection = section
    }
}
