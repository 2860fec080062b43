import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Lap timing: the split-times table of the reference log, a column per lap and a row per
// sector, with the lap totals, the best composite and best rolling laps. The fastest time of
// each sector and the fastest lap stand out; the sectors of the best rolling lap are framed.
Pane {
    id: root
    objectName: "splitTimeView"

    property var logsPresenter: typeof logsDataPresenter !== "undefined" ? logsDataPresenter : null
    readonly property var tableModel: logsPresenter ? logsPresenter.splitTimesTableModel : null
    readonly property bool hasLaps: tableModel !== null && tableModel.lapCount > 0

    readonly property color headerColor: "#262626"
    readonly property color cellColor: "#1a1a1a"
    readonly property color fastestColor: "#7a3fc0"
    readonly property color bestLapColor: "#2e7dd7"
    readonly property color rollingColor: "#e0a030"

    padding: 12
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

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        RowLayout {
            spacing: 16
            Layout.fillWidth: true

            Label {
                text: qsTr("Lap Timing")
                color: "#e6e6e6"
                font.pixelSize: 15
                font.weight: Font.DemiBold
                Layout.fillWidth: true
            }
            Legend { swatch: root.fastestColor; text: qsTr("Fastest sector") }
            Legend { swatch: root.bestLapColor; text: qsTr("Fastest lap") }
            Legend { swatch: root.rollingColor; framed: true; text: qsTr("Best rolling lap") }
        }

        TableView {
            id: table
            objectName: "splitTimesTable"
            model: root.tableModel
            clip: true
            columnSpacing: 1
            rowSpacing: 1
            boundsBehavior: Flickable.StopAtBounds
            visible: root.hasLaps
            Layout.fillWidth: true
            Layout.fillHeight: true

            // The first row holds two-line headers ("Best\nComposite Lap").
            rowHeightProvider: row => row === 0 ? 44 : 26
            columnWidthProvider: column => column === 0 ? 90 : 112

            ScrollBar.horizontal: ScrollBar {}
            ScrollBar.vertical: ScrollBar {}

            delegate: Rectangle {
                id: cell
                objectName: "splitTimeCell"

                required property int row
                required property int column
                required property var value
                required property bool fastestSector
                required property bool rollingSector
                required property bool firstRollingSector
                required property bool lastRollingSector

                readonly property bool header: row === 0 || column === 0
                readonly property int lapCount: root.tableModel ? root.tableModel.lapCount : 0
                readonly property bool totals: root.tableModel !== null
                                               && row === root.tableModel.totalsY
                // The lap total cell of the fastest complete lap.
                readonly property bool bestLap: totals && fastestSector && column >= 1
                                                && column <= lapCount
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
                    anchors.leftMargin: 6
                    anchors.rightMargin: 6
                    // The corner cell heads neither a lap nor a sector.
                    text: cell.row === 0 && cell.column === 0 || cell.value === undefined
                          || cell.value === null ? "" : String(cell.value)
                    color: cell.header ? "#bcbcbc" : "#e6e6e6"
                    font.family: "Inter"
                    font.pixelSize: 13
                    font.weight: cell.bestLap ? Font.Bold
                                              : (cell.header || cell.totals ? Font.DemiBold
                                                                            : Font.Normal)
                    horizontalAlignment: cell.column === 0 ? Text.AlignLeft : Text.AlignRight
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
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
