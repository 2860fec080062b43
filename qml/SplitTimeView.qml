import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvak 1.0

// Lap timing: the split-times table of the reference log, a column per lap and a row per
// sector, with the lap totals, the best composite and best rolling laps. The fastest time of
// each sector and the fastest lap stand out; the sectors of the best rolling lap are framed.
Pane {
    id: root
    objectName: "splitTimeView"

    property var logsPresenter: typeof logsDataPresenter !== "undefined" ? logsDataPresenter : null
    readonly property var tableModel: logsPresenter ? logsPresenter.splitTimesTableModel : null
    readonly property bool hasLaps: tableModel !== null && tableModel.lapCount > 0
                                    && tableModel.sectorCount > 0

    readonly property color headerColor: "#262626"
    readonly property color cellColor: "#1a1a1a"
    readonly property color fastestColor: "#7a3fc0"
    readonly property color bestLapColor: "#2e7dd7"
    readonly property color rollingColor: "#e0a030"

    // The first row holds two-line headers ("Best\nComposite Lap").
    readonly property real headerHeight: 44
    readonly property real rowHeight: 24
    // The columns are as narrow as their text allows, so that a narrow pane still shows several
    // laps: a column fits the widest time in the weight of the totals, the label column
    // "Sector 1". What is wider still (the bold total of the fastest lap, "Sector 12", a long
    // name) shrinks a little and only then is elided; the special laps' headers wrap, then shrink.
    readonly property real cellPadding: 3
    readonly property int cellFontSize: 12
    readonly property real labelWidth: Math.ceil(cellMetrics.advanceWidth("Sector 1"))
                                       + 2 * cellPadding
    readonly property real cellWidth: Math.ceil(widestTime()) + 2 * cellPadding
    readonly property real cellSpacing: 1

    padding: 4
    implicitWidth: 720
    implicitHeight: 360

    font.family: "Inter"
    font.pixelSize: 13
    palette.window: "#1e1e1e"
    palette.windowText: "#e6e6e6"
    palette.base: "#161616"
    palette.text: "#e6e6e6"
    palette.button: "#2b2b2b"
    palette.buttonText: "#e6e6e6"
    palette.highlight: "#2e7dd7"
    palette.highlightedText: "#ffffff"
    palette.mid: "#262626"
    palette.dark: "#101010"

    // Digits differ in width in most faces: the widest of them in every place of a time.
    function widestTime() {
        let widest = 0
        for (let digit = 0; digit <= 9; ++digit)
            widest = Math.max(widest, cellMetrics.advanceWidth("dd:dd.ddd".replace(/d/g, digit)))
        return widest
    }

    FontMetrics {
        id: cellMetrics
        font.family: "Inter"
        font.pixelSize: root.cellFontSize
        font.weight: Font.DemiBold
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        // The title with the legend beside it; where the pane is too narrow for both on one
        // line, the legend moves under the title and wraps, so neither covers the other.
        Item {
            id: heading
            objectName: "splitTimesHeading"
            Layout.fillWidth: true
            implicitHeight: stacked ? title.height + 4 + legend.height
                                    : Math.max(title.height, legend.height)

            readonly property real legendSpacing: 16
            readonly property real legendWidth: fastestSectorLegend.implicitWidth
                                                + fastestLapLegend.implicitWidth
                                                + rollingLapLegend.implicitWidth
                                                + 2 * legendSpacing
            readonly property bool stacked: title.implicitWidth + legendSpacing + legendWidth
                                            > width

            Label {
                id: title
                objectName: "splitTimesTitle"
                width: Math.min(implicitWidth, heading.width)
                y: heading.stacked ? 0 : (heading.height - height) / 2
                text: qsTr("Lap Timing")
                color: "#e6e6e6"
                font.pixelSize: 15
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Flow {
                id: legend
                objectName: "splitTimesLegend"
                x: heading.stacked ? 0 : heading.width - width
                y: heading.stacked ? title.height + 4 : (heading.height - height) / 2
                width: heading.stacked ? heading.width : heading.legendWidth
                spacing: heading.legendSpacing

                Legend {
                    id: fastestSectorLegend
                    swatch: root.fastestColor
                    text: qsTr("Fastest sector")
                }
                Legend {
                    id: fastestLapLegend
                    swatch: root.bestLapColor
                    text: qsTr("Fastest lap")
                }
                Legend {
                    id: rollingLapLegend
                    swatch: root.rollingColor
                    framed: true
                    text: qsTr("Best rolling lap")
                }
            }
        }

        // The table in parts cut from the one model: the lap-header row, the sector-label
        // column, the grid of sector times, the totals row and the two special laps with their
        // headers and totals. Only the grid scrolls; the header row and the totals row follow it
        // sideways, the label column and the special laps up and down, so the headers stay put.
        Item {
            id: table
            objectName: "splitTimesTable"
            visible: root.hasLaps
            clip: true
            Layout.fillWidth: true
            Layout.fillHeight: true

            readonly property int lapCount: root.tableModel ? root.tableModel.lapCount : 0
            readonly property int sectorCount: root.tableModel ? root.tableModel.sectorCount : 0
            readonly property int totalsY: root.tableModel ? root.tableModel.totalsY : 0
            readonly property int specialLapsX: root.tableModel ? root.tableModel.specialLapsX : 0
            readonly property int specialLapsCount: root.tableModel
                                                    ? root.tableModel.specialLapsCount : 0

            // The grid takes what the fixed parts leave, no more than its laps and sectors need,
            // so the special laps and the totals sit right beside it.
            readonly property real specialWidth: span(specialLapsCount, root.cellWidth)
            readonly property real gridWidth: Math.max(0, Math.min(
                span(lapCount, root.cellWidth),
                width - root.labelWidth - specialWidth - 2 * root.cellSpacing))
            readonly property real gridHeight: Math.max(0, Math.min(
                span(sectorCount, root.rowHeight),
                height - root.headerHeight - root.rowHeight - 2 * root.cellSpacing))
            readonly property real gridX: root.labelWidth + root.cellSpacing
            readonly property real gridY: root.headerHeight + root.cellSpacing
            readonly property real specialX: gridX + gridWidth + root.cellSpacing
            readonly property real totalsTop: gridY + gridHeight + root.cellSpacing

            function span(count, size) {
                return count > 0 ? count * size + (count - 1) * root.cellSpacing : 0
            }

            Rectangle {
                objectName: "splitTimesCorner"
                width: root.labelWidth
                height: root.headerHeight
                color: root.headerColor
            }
            Part {
                objectName: "lapHeaderRow"
                firstColumn: 1
                columnsShown: table.lapCount
                firstRow: 0
                rowsShown: 1
                x: table.gridX
                width: table.gridWidth
                height: root.headerHeight
                syncView: grid
                syncDirection: Qt.Horizontal
            }
            Part {
                objectName: "specialLapsHeader"
                firstColumn: table.specialLapsX
                columnsShown: table.specialLapsCount
                firstRow: 0
                rowsShown: 1
                x: table.specialX
                width: table.specialWidth
                height: root.headerHeight
            }
            Part {
                objectName: "sectorLabelColumn"
                firstColumn: 0
                columnsShown: 1
                firstRow: 1
                rowsShown: table.sectorCount
                y: table.gridY
                width: root.labelWidth
                height: table.gridHeight
                syncView: grid
                syncDirection: Qt.Vertical
            }
            Part {
                id: grid
                objectName: "splitTimesGrid"
                firstColumn: 1
                columnsShown: table.lapCount
                firstRow: 1
                rowsShown: table.sectorCount
                x: table.gridX
                y: table.gridY
                width: table.gridWidth
                height: table.gridHeight
                interactive: true

                // Shown for as long as laps or sectors lie outside, so that a cut-off lap
                // reads as one to scroll to.
                ScrollBar.horizontal: ScrollBar {
                    policy: grid.contentWidth > grid.width ? ScrollBar.AlwaysOn
                                                           : ScrollBar.AsNeeded
                }
                ScrollBar.vertical: ScrollBar {
                    policy: grid.contentHeight > grid.height ? ScrollBar.AlwaysOn
                                                             : ScrollBar.AsNeeded
                }
            }
            Part {
                objectName: "specialLapsGrid"
                firstColumn: table.specialLapsX
                columnsShown: table.specialLapsCount
                firstRow: 1
                rowsShown: table.sectorCount
                x: table.specialX
                y: table.gridY
                width: table.specialWidth
                height: table.gridHeight
                syncView: grid
                syncDirection: Qt.Vertical
            }
            Part {
                objectName: "totalsLabel"
                firstColumn: 0
                columnsShown: 1
                firstRow: table.totalsY
                rowsShown: 1
                y: table.totalsTop
                width: root.labelWidth
                height: root.rowHeight
            }
            Part {
                objectName: "totalsRow"
                firstColumn: 1
                columnsShown: table.lapCount
                firstRow: table.totalsY
                rowsShown: 1
                x: table.gridX
                y: table.totalsTop
                width: table.gridWidth
                height: root.rowHeight
                syncView: grid
                syncDirection: Qt.Horizontal
            }
            Part {
                objectName: "specialLapsTotals"
                firstColumn: table.specialLapsX
                columnsShown: table.specialLapsCount
                firstRow: table.totalsY
                rowsShown: 1
                x: table.specialX
                y: table.totalsTop
                width: table.specialWidth
                height: root.rowHeight
            }
        }

        Label {
            objectName: "noLapsMessage"
            visible: !root.hasLaps
            text: qsTr("No complete laps in the reference log")
            color: "#8a8a8a"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }

    // One window of the split-times model. `firstRow` and `firstColumn` place its cells in the
    // whole table, which decides what each cell is.
    component Part: TableView {
        id: part

        property int firstRow: 0
        property int firstColumn: 0
        property int rowsShown: 0
        property int columnsShown: 0

        model: TableModelPartitioningFilter {
            sourceModel: root.tableModel
            partitionX: part.firstColumn
            partitionY: part.firstRow
            partitionWidth: part.columnsShown
            partitionHeight: part.rowsShown
        }
        interactive: false
        clip: true
        columnSpacing: root.cellSpacing
        rowSpacing: root.cellSpacing
        boundsBehavior: Flickable.StopAtBounds
        rowHeightProvider: row => part.firstRow + row === 0 ? root.headerHeight : root.rowHeight
        columnWidthProvider: column => part.firstColumn + column === 0 ? root.labelWidth
                                                                      : root.cellWidth

        delegate: Component {
            Cell {
                tableRow: row + part.firstRow
                tableColumn: column + part.firstColumn
            }
        }
    }

    component Cell: Rectangle {
        id: cell
        objectName: "splitTimeCell"

        required property int row
        required property int column
        required property var value
        required property bool fastestSector
        required property bool rollingSector
        required property bool firstRollingSector
        required property bool lastRollingSector
        // Where the cell lies in the whole table.
        property int tableRow: row
        property int tableColumn: column

        readonly property bool header: tableRow === 0 || tableColumn === 0
        readonly property int lapCount: root.tableModel ? root.tableModel.lapCount : 0
        readonly property bool totals: root.tableModel !== null
                                       && tableRow === root.tableModel.totalsY
        // The lap total cell of the fastest complete lap.
        readonly property bool bestLap: totals && fastestSector && tableColumn >= 1
                                        && tableColumn <= lapCount
        readonly property bool fastestSectorTime: !header && !totals && fastestSector

        color: header || totals ? root.headerColor
                                : (fastestSectorTime ? Qt.darker(root.fastestColor, 1.6)
                                                     : root.cellColor)

        Rectangle {
            anchors.fill: parent
            visible: cell.bestLap
            color: Qt.darker(root.bestLapColor, 1.5)
        }
        Rectangle {
            anchors.fill: parent
            visible: cell.rollingSector && !cell.header && !cell.totals
            color: "transparent"
            border.color: root.rollingColor
            border.width: cell.firstRollingSector || cell.lastRollingSector ? 2 : 1
        }

        Text {
            objectName: "splitTimeText"
            anchors.fill: parent
            anchors.leftMargin: root.cellPadding
            anchors.rightMargin: root.cellPadding
            // The corner cell heads neither a lap nor a sector.
            text: cell.tableRow === 0 && cell.tableColumn === 0 || cell.value === undefined
                  || cell.value === null ? "" : String(cell.value)
            color: cell.header ? "#bcbcbc" : "#e6e6e6"
            font.family: "Inter"
            font.pixelSize: root.cellFontSize
            // A header of the top row ("Best\nComposite Lap") wraps at its words; any text
            // shrinks only as far as it must to fit its cell.
            wrapMode: cell.tableRow === 0 ? Text.WordWrap : Text.NoWrap
            fontSizeMode: cell.tableRow === 0 ? Text.Fit : Text.HorizontalFit
            minimumPixelSize: 10
            font.weight: cell.bestLap ? Font.Bold
                                      : (cell.header || cell.totals ? Font.DemiBold
                                                                    : Font.Normal)
            horizontalAlignment: cell.tableColumn === 0 ? Text.AlignLeft : Text.AlignRight
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }

    component Legend: Row {
        property color swatch
        property bool framed: false
        property alias text: legendText.text

        spacing: 6

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 12
            height: 12
            color: parent.framed ? "transparent" : parent.swatch
            border.color: parent.swatch
            border.width: parent.framed ? 2 : 0
        }
        Label {
            id: legendText
            color: "#a8a8a8"
            font.pixelSize: 12
        }
    }
}
