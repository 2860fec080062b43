import QtQuick
import QtQuick.Controls

// One pane of a page's tree, drawn recursively: a split pane is two panes with a divider
// between them (vertical: the first on top; horizontal: the first on the left), the first part
// being `splitRatio` of the whole and each at least 80 pixels; letting go of the divider writes
// the share back into the pane. A leaf is the plot of its type, with the editing controls over
// it while the layout is being edited.
Item {
    id: root

    property var pane: null
    property var logs: null
    property bool editing: false

    readonly property bool split: pane !== null && pane.hasChildren
    readonly property bool horizontal: split && pane.splitDirection === 1
    readonly property real handleSize: 5
    readonly property real minimumSize: 80
    readonly property real total: (horizontal ? width : height) - handleSize
    // While the divider is dragged, the share it is at; the pane gets it when let go.
    property real dragRatio: -1
    readonly property real ratio: dragRatio >= 0 ? dragRatio : (split ? pane.splitRatio : 0.5)
    readonly property real firstSize: total <= 2 * minimumSize
                                      ? Math.max(0, total / 2)
                                      : Math.max(minimumSize, Math.min(total - minimumSize,
                                                                       ratio * total))

    Loader {
        id: first
        objectName: "firstChild"
        active: root.split
        source: "PaneView.qml"
        width: root.horizontal ? root.firstSize : root.width
        height: root.horizontal ? root.height : root.firstSize
        onLoaded: {
            item.pane = Qt.binding(() => root.split ? root.pane.firstChild : null)
            item.logs = Qt.binding(() => root.logs)
            item.editing = Qt.binding(() => root.editing)
        }
    }
    Divider {
        objectName: "paneSplitter"
        visible: root.split
        orientation: root.horizontal ? Qt.Horizontal : Qt.Vertical
        x: root.horizontal ? root.firstSize : 0
        y: root.horizontal ? 0 : root.firstSize
        width: root.horizontal ? root.handleSize : root.width
        height: root.horizontal ? root.height : root.handleSize
        areaStart: root.handleSize / 2
        areaSize: root.total
        minimumSize: root.minimumSize
        onMoved: (ratio) => root.dragRatio = ratio
        onReleased: (ratio) => {
            root.dragRatio = -1
            if (root.split)
                root.pane.set_splitRatio(ratio)
        }
    }
    Loader {
        id: second
        objectName: "secondChild"
        active: root.split
        source: "PaneView.qml"
        x: root.horizontal ? root.firstSize + root.handleSize : 0
        y: root.horizontal ? 0 : root.firstSize + root.handleSize
        width: root.horizontal ? root.width - x : root.width
        height: root.horizontal ? root.height : root.height - y
        onLoaded: {
            item.pane = Qt.binding(() => root.split ? root.pane.secondChild : null)
            item.logs = Qt.binding(() => root.logs)
            item.editing = Qt.binding(() => root.editing)
        }
    }

    Loader {
        id: plot
        objectName: "plot"
        anchors.fill: parent
        active: root.pane !== null && !root.split
        sourceComponent: {
            if (!root.pane)
                return null
            switch (root.pane.plotType) {
            case 0: return linePlot
            case 1: return scatterPlot
            case 2: return trackMap
            case 3: return lapTiming
            case 4: return gaugeArea
            case 5: return lapMatrix
            default: return placeholder
            }
        }
    }

    PaneEditOverlay {
        objectName: "paneEditOverlay"
        anchors.fill: parent
        visible: root.editing && root.pane !== null && !root.split
        pane: root.split ? null : root.pane
    }

    Component {
        id: placeholder
        PlotPlaceholder {
            pane: root.pane
            logs: root.logs
        }
    }
    // Each plot type's pane lives in its own file under panes/, given the pane and the logs.
    Component {
        id: linePlot
        Loader {
            objectName: "linePlotLoader"
            source: "panes/LinePlotPane.qml"
            onLoaded: {
                item.pane = Qt.binding(() => root.pane)
                item.logs = Qt.binding(() => root.logs)
            }
        }
    }
    Component {
        id: scatterPlot
        Loader {
            objectName: "scatterPlotLoader"
            source: "panes/ScatterPlotPane.qml"
            onLoaded: {
                item.pane = Qt.binding(() => root.pane)
                item.logs = Qt.binding(() => root.logs)
            }
        }
    }
    Component {
        id: trackMap
        Loader {
            objectName: "trackMapLoader"
            source: "panes/TrackMapPane.qml"
            onLoaded: {
                item.pane = Qt.binding(() => root.pane)
                item.logs = Qt.binding(() => root.logs)
            }
        }
    }
    Component {
        id: lapTiming
        Loader {
            objectName: "lapTimingLoader"
            source: "../SplitTimeView.qml"
        }
    }
    Component {
        id: lapMatrix
        Loader {
            objectName: "lapMatrixLoader"
            source: "../LapMatrixView.qml"
            onLoaded: {
                item.logsPresenter = Qt.binding(() => root.logs ? root.logs.lapMatrixDataSource : null)
                item.presenter = Qt.binding(() => root.pane ? root.pane.lapMatrixPresenter : null)
                item.pane = Qt.binding(() => root.pane)
                item.channelSource = Qt.binding(() => root.logs)
            }
        }
    }
    Component {
        id: gaugeArea
        Loader {
            objectName: "gaugeAreaLoader"
            source: "../gauges/GaugeArea.qml"
            onLoaded: {
                item.gaugesPresenter = Qt.binding(() => root.pane ? root.pane.floatingGaugesPresenter : null)
                item.logs = Qt.binding(() => root.logs)
            }
        }
    }
}
