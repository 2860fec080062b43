import QtQml

// The log explorer presenter's section calls, recorded.
QtObject {
    property var recorder: null

    function adjustOffsetOfIndexedSection(index, deltaOffset) {
        recorder.record("logsSummary", "adjustOffsetOfIndexedSection", arguments)
    }
    function adjustOffsetOfIndexedSectionAndScroll(index, deltaOffset) {
        recorder.record("logsSummary", "adjustOffsetOfIndexedSectionAndScroll", arguments)
    }
    function toggleSectionVisibility(index) {
        recorder.record("logsSummary", "toggleSectionVisibility", arguments)
    }
}
