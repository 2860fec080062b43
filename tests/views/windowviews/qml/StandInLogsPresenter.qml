import QtQml

// The logs presenter's properties and calls that the views use; openFile records its paths.
QtObject {
    property string referenceFileName: ""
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

    function openFile(path) {
        openedFiles = openedFiles.concat([path])
    }
}
