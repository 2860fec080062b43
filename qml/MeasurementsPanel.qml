import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvak 1.0
import "plots"
import Torvak.UIComponents

// The values of every channel with data at the cursor, one column per displayed lap (reference
// first), with the change between the two cursors in dual-cursor mode, under where the primary
// cursor lies: its lap, sector and session time and distance. A search field narrows the list by
// channel name. A row dragged onto a line plot adds its channel to the plot.
Pane {
    id: root
    objectName: "measurementsPanel"

    property var logsPresenter: typeof logsDataPresenter !== "undefined" ? logsDataPresenter : null
    readonly property bool logOpen: logsPresenter !== null && logsPresenter.logOpen === true
    readonly property bool dualCursor: logsPresenter !== null && logsPresenter.dualCursorMode === true
    // Narrow, as a panel beside the plots usually is, the cursor's texts take one pair a line.
    readonly property bool wide: availableWidth >= 380
    // The widths of a row's value, change and unit texts. A value longer than its column (a
    // latitude to seven decimals) widens it in its row and takes the room from the name, so
    // that two laps' values side by side never run into each other.
    readonly property int valueWidth: 72
    readonly property int deltaWidth: 80
    readonly property int unitsWidth: 44
    // Values are in a fixed-pitch face: their width follows their length.
    readonly property real figureWidth: valueMetrics.advanceWidth("0")
    function valueTextWidth(text) {
        return Math.max(valueWidth, Math.ceil(text.length * figureWidth))
    }
    FontMetrics {
        id: valueMetrics
        font.family: "JetBrains Mono"
    }
    // The rows are made once the window has drawn the log that opened: made at once, they would
    // hold up the frame that first draws its plots.
    property bool rowsMade: false
    onLogOpenChanged: if (!logOpen) rowsMade = false
    Connections {
        target: root.Window.window
        enabled: root.logOpen && !root.rowsMade
        function onFrameSwapped() { root.rowsMade = true }
    }

    // One colour per lap marker: the reference lap and the overlays as the plots draw them,
    // then colours apart from those for any further lap.
    readonly property var lapColors: Style.colorsOverlay.concat(["#ff5c8a", "#81c784", "#ce93d8",
                                                                 "#ffe066", "#a1887f"])

    // A time in microseconds, in seconds to the millisecond; "-" where the cursor has none.
    function timeText(us) {
        if (typeof us !== "number" || !isFinite(us))
            return "-"
        return (us / 1e6).toFixed(3) + " s"
    }

    // A distance in metres to the centimetre; "-" where the cursor has none.
    function distanceText(metres) {
        if (typeof metres !== "number" || !isFinite(metres))
            return "-"
        return metres.toFixed(2) + " m"
    }

    function nameText(name) {
        return typeof name === "string" && name !== "" ? name : "-"
    }

    padding: 8
    implicitWidth: 420
    implicitHeight: 600
    font.family: "Inter"
    font.pixelSize: 13
    palette.window: "#1a1a1a"
    palette.windowText: "#e6e6e6"
    palette.base: "#141414"
    palette.text: "#e6e6e6"
    palette.button: "#2b2b2b"
    palette.buttonText: "#e6e6e6"
    palette.highlight: "#2e7dd7"
    palette.mid: "#333333"

    component Caption: Label {
        color: "#8e999f"
        font.pixelSize: 11
    }
    component Figure: Label {
        Layout.fillWidth: true
        elide: Text.ElideRight
        font.family: "JetBrains Mono"
        font.pixelSize: 12
        color: "#e6e6e6"
    }

    BossModelFilter {
        id: filter
        objectName: "measurementsFilter"
        sourceModel: root.logsPresenter ? root.logsPresenter.channelValueListModel : null
        filterTextRoleName: "name"
        idRoleName: "channelID"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        GridLayout {
            objectName: "cursorInformation"
            Layout.fillWidth: true
            columns: root.wide ? 4 : 2
            columnSpacing: 8
            rowSpacing: 2
            visible: root.logOpen

            Caption { text: qsTr("Lap") }
            Figure {
                objectName: "lapName"
                text: root.logOpen ? root.nameText(root.logsPresenter.cursorPositionLapName) : "-"
                Layout.columnSpan: root.wide ? 3 : 1
            }
            Caption { text: qsTr("Lap time") }
            Figure {
                objectName: "lapTime"
                text: root.logOpen ? root.timeText(root.logsPresenter.cursorPositionLapTime) : "-"
            }
            Caption { text: qsTr("Lap distance") }
            Figure {
                objectName: "lapDistance"
                text: root.logOpen ? root.distanceText(root.logsPresenter.cursorPositionLapDistance)
                                   : "-"
            }
            Caption { text: qsTr("Sector") }
            Figure {
                objectName: "sectorName"
                text: root.logOpen ? root.nameText(root.logsPresenter.cursorPositionSectorName)
                                   : "-"
                Layout.columnSpan: root.wide ? 3 : 1
            }
            Caption { text: qsTr("Sector time") }
            Figure {
                objectName: "sectorTime"
                text: root.logOpen ? root.timeText(root.logsPresenter.cursorPositionSectorTime)
                                   : "-"
            }
            Caption { text: qsTr("Sector distance") }
            Figure {
                objectName: "sectorDistance"
                text: root.logOpen
                      ? root.distanceText(root.logsPresenter.cursorPositionSectorDistance) : "-"
            }
            Caption { text: qsTr("Session time") }
            Figure {
                objectName: "sessionTime"
                text: root.logOpen ? root.timeText(root.logsPresenter.cursorPositionSessionTime)
                                   : "-"
            }
            Caption { text: qsTr("Session distance") }
            Figure {
                objectName: "sessionDistance"
                text: root.logOpen
                      ? root.distanceText(root.logsPresenter.cursorPositionSessionDistance) : "-"
            }
        }

        TextField {
            objectName: "measurementsSearch"
            Layout.fillWidth: true
            placeholderText: qsTr("Search channels")
            selectByMouse: true
            onTextChanged: filter.pattern = text
        }

        ListView {
            id: list
            objectName: "measurementsList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: root.rowsMade ? filter : null
            boundsBehavior: Flickable.StopAtBounds
            // Rows are made as they scroll into view rather than half a panel ahead: opening
            // a log would otherwise make twice the rows it shows.
            cacheBuffer: 0
            ScrollBar.vertical: ScrollBar {}

            delegate: Rectangle {
                id: row
                objectName: "measurementRow"

                required property int index
                required property string name
                required property var channelID
                required property string units
                required property var formattedValues
                required property string formattedDelta

                // What the texts right of the name take, with the spaces between them.
                readonly property real figuresWidth:
                    formattedValues.reduce((sum, value) => sum + root.valueTextWidth(value)
                                                           + texts.spacing, 0)
                    + (root.dualCursor ? root.deltaWidth + texts.spacing : 0)
                    + root.unitsWidth + texts.spacing

                width: ListView.view.width
                height: 22
                color: index % 2 ? "#181c1f" : "#1e2327"

                // Plain texts in a row of set widths rather than labels in a layout: a list
                // shows dozens of rows, and a label is a control with a palette of its own, a
                // layout an engine that sizes each of its items again.
                // Sizes known as the row is made, so that each text is laid out once.
                Row {
                    id: texts
                    x: 6
                    width: row.width - 12
                    height: row.height
                    spacing: 8

                    Text {
                        objectName: "measurementName"
                        height: row.height
                        width: Math.max(80, row.width - 12 - row.figuresWidth)
                        verticalAlignment: Text.AlignVCenter
                        text: row.name
                        color: "#e6e6e6"
                        elide: Text.ElideRight
                    }
                    // By count, so that a cursor move updates the texts in place instead of
                    // making new ones.
                    Repeater {
                        model: row.formattedValues.length
                        Text {
                            objectName: "measurementValue"
                            required property int index
                            width: root.valueTextWidth(text)
                            height: row.height
                            verticalAlignment: Text.AlignVCenter
                            text: row.formattedValues[index]
                            color: root.lapColors[index % root.lapColors.length]
                            font.family: "JetBrains Mono"
                            horizontalAlignment: Text.AlignRight
                        }
                    }
                    Text {
                        objectName: "measurementDelta"
                        visible: root.dualCursor
                        width: root.deltaWidth
                        height: row.height
                        verticalAlignment: Text.AlignVCenter
                        text: row.formattedDelta !== "" ? "\u0394 " + row.formattedDelta : ""
                        color: "#ffb300"
                        font.family: "JetBrains Mono"
                        horizontalAlignment: Text.AlignRight
                    }
                    Text {
                        width: root.unitsWidth
                        height: row.height
                        verticalAlignment: Text.AlignVCenter
                        text: row.units
                        color: "#8e999f"
                        font.pixelSize: 11
                    }
                }
                ChannelDragArea {
                    channelId: row.channelID
                    text: row.name
                }
            }
        }

        Label {
            objectName: "noLogMessage"
            visible: !root.logOpen
            text: qsTr("Open a log to see the channels at the cursor")
            color: "#8e999f"
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
