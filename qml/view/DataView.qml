import QtQuick

// A window's data view: the aux page across the top (when shown) above up to four main panes,
// two columns of two, each a subwindow of tabbed pages. The dividers between the areas write
// their shares back into the layout presenter as they are dragged; every part keeps at least
// `minimumSize` pixels.
Item {
    id: view

    property var layoutPresenter: null
    property var logs: null

    readonly property var layout: layoutPresenter
    readonly property real handleSize: 6
    readonly property real minimumSize: 80
    readonly property int mode: layout ? Math.max(1, Math.min(4, layout.layoutMode)) : 1
    readonly property bool auxShown: layout !== null && layout.auxPageVisible
    readonly property bool twoColumns: mode >= 3
    readonly property bool leftSplit: mode >= 2
    readonly property bool rightSplit: mode >= 4

    // The first part's size, of an area of `size` less one divider.
    function firstPart(ratio, size) {
        const shared = size - handleSize
        if (shared <= 2 * minimumSize)
            return Math.max(0, shared / 2)
        return Math.max(minimumSize, Math.min(shared - minimumSize, ratio * shared))
    }

    readonly property real auxHeight: auxShown && layout ? firstPart(layout.auxPageSplitRatio, height) : 0
    readonly property real mainTop: auxShown ? auxHeight + handleSize : 0
    readonly property real mainHeight: height - mainTop
    readonly property real leftWidth: twoColumns && layout ? firstPart(layout.horisontalSplitRatio, width) : width
    readonly property real rightX: leftWidth + handleSize
    readonly property real topLeftHeight: leftSplit && layout
                                          ? firstPart(layout.doubleDeckerPlotsSplitRatio, mainHeight)
                                          : mainHeight
    readonly property real topRightHeight: rightSplit && layout
                                           ? firstPart(layout.rhsDoubleDeckerPlotsSplitRatio, mainHeight)
                                           : mainHeight
    // Which area is selected is worth showing only when there is more than one.
    readonly property bool severalAreas: auxShown || mode > 1

    component Area: SubWindowView {
        required property int areaIndex
        index: areaIndex
        layoutPresenter: view.layout
        pages: view.layout ? view.layout.pagesPresenters[areaIndex] : null
        logs: view.logs
        showSelection: view.severalAreas
    }

    Area {
        objectName: "subWindow0"
        areaIndex: 0
        visible: view.auxShown
        width: view.width
        height: view.auxHeight
    }
    Divider {
        objectName: "auxPageSplitter"
        visible: view.auxShown
        orientation: Qt.Vertical
        y: view.auxHeight
        width: view.width
        height: view.handleSize
        areaStart: view.handleSize / 2
        areaSize: view.height - view.handleSize
        minimumSize: view.minimumSize
        onMoved: (ratio) => view.layout.set_auxPageSplitRatio(ratio)
    }

    Area {
        objectName: "subWindow1"
        areaIndex: 1
        y: view.mainTop
        width: view.leftWidth
        height: view.topLeftHeight
    }
    Divider {
        objectName: "leftSplitter"
        visible: view.leftSplit
        orientation: Qt.Vertical
        y: view.mainTop + view.topLeftHeight
        width: view.leftWidth
        height: view.handleSize
        areaStart: view.mainTop + view.handleSize / 2
        areaSize: view.mainHeight - view.handleSize
        minimumSize: view.minimumSize
        onMoved: (ratio) => view.layout.set_doubleDeckerPlotsSplitRatio(ratio)
    }
    Area {
        objectName: "subWindow2"
        areaIndex: 2
        visible: view.leftSplit
        y: view.mainTop + view.topLeftHeight + view.handleSize
        width: view.leftWidth
        height: view.mainHeight - view.topLeftHeight - view.handleSize
    }

    Divider {
        objectName: "horisontalSplitter"
        visible: view.twoColumns
        orientation: Qt.Horizontal
        x: view.leftWidth
        y: view.mainTop
        width: view.handleSize
        height: view.mainHeight
        areaStart: view.handleSize / 2
        areaSize: view.width - view.handleSize
        minimumSize: view.minimumSize
        onMoved: (ratio) => view.layout.set_horisontalSplitRatio(ratio)
    }
    Area {
        objectName: "subWindow3"
        areaIndex: 3
        visible: view.twoColumns
        x: view.rightX
        y: view.mainTop
        width: view.width - view.rightX
        height: view.topRightHeight
    }
    Divider {
        objectName: "rightSplitter"
        visible: view.rightSplit
        orientation: Qt.Vertical
        x: view.rightX
        y: view.mainTop + view.topRightHeight
        width: view.width - view.rightX
        height: view.handleSize
        areaStart: view.mainTop + view.handleSize / 2
        areaSize: view.mainHeight - view.handleSize
        minimumSize: view.minimumSize
        onMoved: (ratio) => view.layout.set_rhsDoubleDeckerPlotsSplitRatio(ratio)
    }
    Area {
        objectName: "subWindow4"
        areaIndex: 4
        visible: view.rightSplit
        x: view.rightX
        y: view.mainTop + view.topRightHeight + view.handleSize
        width: view.width - view.rightX
        height: view.mainHeight - view.topRightHeight - view.handleSize
    }
}
