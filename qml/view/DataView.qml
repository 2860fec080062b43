import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A window's data view: the cursor bar over the aux page across the top (when shown) above up
// to four main panes, two columns of two, each a subwindow of tabbed pages. The dividers between
// the areas write their shares back into the layout presenter as they are dragged; every part
// keeps at least `minimumSize` pixels.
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

    // The areas share what the cursor bar leaves.
    readonly property real areasHeight: Math.max(0, height - cursorBar.height)
    readonly property real auxHeight: auxShown && layout
                                      ? firstPart(layout.auxPageSplitRatio, areasHeight) : 0
    readonly property real mainTop: auxShown ? auxHeight + handleSize : 0
    readonly property real mainHeight: areasHeight - mainTop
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

    // The cursors and the selected section: where the cursors are on the X axis (in seconds or
    // metres, as the axis reads) and the buttons that act on them.
    Rectangle {
        id: cursorBar
        objectName: "cursorBar"

        readonly property bool logOpen: view.logs !== null && view.logs.logOpen === true
        readonly property bool dualCursor: logOpen && view.logs.dualCursorMode === true
        // X values are microseconds on a time axis and metres on a distance axis; the scale
        // factor gives the X units per displayed unit.
        readonly property real scale: logOpen && typeof view.logs.xAxisScaleFactor === "number"
                                      ? view.logs.xAxisScaleFactor : 0
        readonly property bool distanceAxis: logOpen && (typeof view.logs.xAxisMode === "number"
                                                         ? view.logs.xAxisMode === 1
                                                         : scale === 1)
        readonly property var positions: logOpen && view.logs.cursorPositions
                                         ? view.logs.cursorPositions : []
        readonly property var primary: logOpen ? view.logs.cursorPosition : undefined
        readonly property var secondary: positions.length > 1 ? positions[1] : undefined
        readonly property var sectionNames: [qsTr("Reference"), qsTr("Overlay 1"),
                                             qsTr("Overlay 2")]

        // An X value as the axis shows it, as the measurements panel writes times and
        // distances; "-" where there is none.
        function xText(x, signed) {
            if (typeof x !== "number" || !isFinite(x) || !(scale > 0))
                return "-"
            const shown = x / scale
            const text = distanceAxis ? shown.toFixed(2) + " m" : shown.toFixed(3) + " s"
            return signed && shown >= 0 ? "+" + text : text
        }

        width: view.width
        height: 30
        enabled: logOpen
        color: "#1b1b1b"
        palette.buttonText: "#e6e6e6"
        palette.windowText: "#e6e6e6"
        palette.button: "#3a3a3a"

        component BarButton: ToolButton {
            property string tip
            implicitWidth: 30
            implicitHeight: 26
            font.pixelSize: 15
            opacity: enabled ? 1.0 : 0.4
            ToolTip.text: tip
            ToolTip.visible: hovered && tip !== ""
            ToolTip.delay: 600
        }
        component Caption: Label {
            color: "#8e999f"
            font.pixelSize: 11
        }
        component Figure: Label {
            color: "#e6e6e6"
            font.family: "JetBrains Mono"
            font.pixelSize: 12
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 6
            spacing: 6

            Caption { text: qsTr("Cursor") }
            Figure {
                objectName: "primaryCursorText"
                text: cursorBar.xText(cursorBar.primary, false)
                Layout.minimumWidth: 80
            }
            Caption {
                visible: cursorBar.dualCursor
                text: qsTr("Secondary")
            }
            Figure {
                objectName: "secondaryCursorText"
                visible: cursorBar.dualCursor
                text: cursorBar.xText(cursorBar.secondary, false)
                Layout.minimumWidth: 80
            }
            Caption {
                visible: cursorBar.dualCursor
                text: "\u0394"
            }
            Figure {
                objectName: "cursorDifferenceText"
                visible: cursorBar.dualCursor
                text: typeof cursorBar.primary === "number"
                      && typeof cursorBar.secondary === "number"
                      ? cursorBar.xText(cursorBar.secondary - cursorBar.primary, true) : "-"
                Layout.minimumWidth: 80
            }
            BarButton {
                objectName: "dualCursorButton"
                text: "\u2016"
                checkable: true
                checked: cursorBar.dualCursor
                tip: cursorBar.dualCursor ? qsTr("Back to one cursor") : qsTr("Two cursors")
                // The presenter decides; the button shows what it has decided.
                onClicked: {
                    view.logs.toggleDualCursorMode()
                    checked = Qt.binding(() => cursorBar.dualCursor)
                }
            }
            BarButton {
                objectName: "swapCursorsButton"
                text: "\u21c4"
                enabled: cursorBar.dualCursor
                tip: qsTr("Swap the primary and secondary cursors")
                onClicked: view.logs.swapPrimaryAndSecondaryCursors()
            }
            BarButton {
                objectName: "moveSecondaryCursorButton"
                text: "\u21e4"
                enabled: cursorBar.dualCursor
                tip: qsTr("Move the secondary cursor to the primary cursor")
                onClicked: view.logs.moveSecondaryCursorToPrimary()
            }
            Item { Layout.fillWidth: true }
            BarButton {
                objectName: "previousSectionButton"
                text: "\u25c2"
                tip: qsTr("Select the previous section")
                onClicked: view.logs.selectPreviousSection()
            }
            Label {
                objectName: "selectedSectionText"
                readonly property int section: cursorBar.logOpen ? view.logs.selectedSection : -1
                text: section >= 0 && section < cursorBar.sectionNames.length
                      ? cursorBar.sectionNames[section] : "-"
                color: "#e6e6e6"
                font.pixelSize: 12
                horizontalAlignment: Text.AlignHCenter
                Layout.minimumWidth: 64
            }
            BarButton {
                objectName: "nextSectionButton"
                text: "\u25b8"
                tip: qsTr("Select the next section")
                onClicked: view.logs.selectNextSection()
            }
        }
    }

    Item {
        id: areas
        objectName: "dataViewAreas"
        y: cursorBar.height
        width: view.width
        height: view.areasHeight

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
            areaSize: view.areasHeight - view.handleSize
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
}
