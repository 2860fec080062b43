import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvak.UIComponents

// The lap matrix of one plot pane: a row per lap on display and a column per channel of the
// pane, each cell drawn as the display mode says, its statistics in a tooltip. A header click
// sorts ascending, a second descending, a third restores the delivered order. The setup button
// opens the pane's channel setup.
Item {
    id: root

    // The pane's lap matrix presenter, and the logs presenter it reads the laps from.
    property var presenter: null
    property var logsPresenter: null
    // The pane itself, whose channels the setup edits, and the channel list it adds from.
    property var pane: null
    property var channelSource: typeof logsDataPresenter !== "undefined" ? logsDataPresenter : null

    property int sortedColumn: -1
    property bool sortedAscending: true

    implicitWidth: 640
    implicitHeight: 360

    onLogsPresenterChanged: if (presenter && logsPresenter) presenter.setDataSource(logsPresenter)
    onPresenterChanged: if (presenter && logsPresenter) presenter.setDataSource(logsPresenter)
    // Statistics are taken over every sample of a lap, not over the reduced bars.
    onPaneChanged: if (pane) pane.setAllChannelsToFullFidelity()
    Connections {
        target: root.pane
        ignoreUnknownSignals: true
        function onChannelSettingsChanged() { root.pane.setAllChannelsToFullFidelity() }
    }

    function openSetup() {
        if (!pane)
            return
        setupLoader.active = true
        setupLoader.item.channelSource = Qt.binding(() => root.channelSource)
        setupLoader.item.showDialog(pane)
    }

    // The statistics of a value cell, one a line, under the column's header.
    function cellToolTip(column, cell) {
        const model = presenter ? presenter.tableModel : null
        const header = model ? model.headerData(column, Qt.Horizontal, Qt.DisplayRole) : undefined
        const number = v => v === undefined || v === null || isNaN(v) ? "-" : Number(v).toFixed(2)
        return [header === undefined ? "" : String(header),
                qsTr("Median: ") + number(cell.median),
                qsTr("Mean: ") + number(cell.mean),
                qsTr("Min: ") + number(cell.min),
                qsTr("Max: ") + number(cell.max),
                qsTr("Q1: ") + number(cell.q1),
                qsTr("Q3: ") + number(cell.q3),
                qsTr("Std dev: ") + number(cell.stddev),
                qsTr("Population: ") + (cell.population === undefined ? "-"
                                                                       : String(cell.population))
               ].join("\n")
    }

    // Wide enough for the longer of the header's two lines (split at " ["), and never narrower
    // than a cell's figures need.
    function columnWidth(column) {
        const model = presenter ? presenter.tableModel : null
        const header = model ? model.headerData(column, Qt.Horizontal, Qt.DisplayRole) : undefined
        let widest = 0
        if (header !== undefined && header !== null) {
            for (const line of String(header).replace(" [", "\n[").split("\n")) {
                headerMetrics.text = line
                widest = Math.max(widest, headerMetrics.advanceWidth)
            }
        }
        return Math.max(110, Math.ceil(widest) + 12)
    }

    TextMetrics {
        id: headerMetrics
        font: headerFont.font
    }
    Text {
        id: headerFont
        visible: false
    }

    Loader {
        id: setupLoader
        objectName: "lapMatrixSetupLoader"
        active: false
        source: "LapMatrixSetup.qml"
    }

    function headerClicked(column) {
        if (column !== sortedColumn) {
            sortedColumn = column
            sortedAscending = true
            presenter.sortByColumn(column, true)
        } else if (sortedAscending) {
            sortedAscending = false
            presenter.sortByColumn(column, false)
        } else {
            sortedColumn = -1
            presenter.clearSort()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 2

        RowLayout {
            spacing: 12

            TabBar {
                objectName: "displayModeSelector"
                currentIndex: root.presenter ? root.presenter.displayMode : 0
                onCurrentIndexChanged: if (root.presenter) root.presenter.set_displayMode(currentIndex)
                spacing: 4
                background: Item {}

                Repeater {
                    model: ["Heatmap", "Box-Whisker", "Bar", "Colored Bar"]
                    TabButton {
                        id: modeButton
                        objectName: "displayModeButton"
                        required property string modelData
                        text: modelData
                        width: implicitWidth
                        contentItem: ButtonLabel {
                            text: modeButton.text
                            font: modeButton.font
                            selected: modeButton.checked
                        }
                        background: ButtonBackground {
                            selected: modeButton.checked
                            hovered: modeButton.hovered
                        }
                    }
                }
            }
            ToolButton {
                id: setupButton
                objectName: "configureButton"
                text: qsTr("Setup")
                enabled: root.pane !== null
                onClicked: root.openSetup()
                contentItem: ButtonLabel {
                    text: setupButton.text
                    font: setupButton.font
                }
                background: ButtonBackground {
                    hovered: setupButton.hovered
                }
            }
            BusyIndicator {
                objectName: "loadingIndicator"
                running: root.presenter ? root.presenter.isLoading : false
                Layout.preferredHeight: 24
                Layout.preferredWidth: 24
            }
        }

        HorizontalHeaderView {
            id: header
            objectName: "matrixHeader"
            syncView: table
            Layout.fillWidth: true
            clip: true

            delegate: Rectangle {
                objectName: "matrixHeaderCell"
                required property string display
                required property int column

                implicitWidth: 110
                implicitHeight: Math.max(36, headerText.implicitHeight + 4)
                // A header never draws over its neighbour, whatever its column's width.
                clip: true
                color: "#303840"
                border.color: "#1e2226"

                Text {
                    id: headerText
                    objectName: "matrixHeaderText"
                    anchors.fill: parent
                    anchors.margins: 2
                    color: "white"
                    font: headerFont.font
                    text: parent.display.replace(" [", "\n[")
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                TapHandler {
                    onTapped: root.headerClicked(parent.column)
                }
            }
        }

        TableView {
            id: table
            objectName: "matrixTable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: root.presenter ? root.presenter.tableModel : null
            columnWidthProvider: (column) => root.columnWidth(column)

            delegate: Rectangle {
                id: cell
                objectName: "matrixCell"

                required property int column
                required property var value
                required property var min
                required property var max
                required property var mean
                required property var median
                required property var stddev
                required property var population
                required property var q1
                required property var q3
                required property var normalized
                required property var cellColor
                required property bool isInfoColumn
                required property bool isBestLap
                required property var columnMin
                required property var columnMax

                readonly property int mode: root.presenter ? root.presenter.displayMode : 0
                readonly property real span: columnMax !== undefined && columnMin !== undefined
                                             && columnMax > columnMin ? columnMax - columnMin : 1
                function place(v) {
                    return v === undefined ? 0 : Math.max(0, Math.min(1, (v - columnMin) / span)) * width
                }

                implicitWidth: 110
                implicitHeight: 24
                ToolTip.visible: hover.hovered && !isInfoColumn && value !== undefined
                ToolTip.delay: 500
                ToolTip.text: ToolTip.visible ? root.cellToolTip(column, cell) : ""
                color: isInfoColumn ? (isBestLap ? "#3a4a2a" : "#262a2e")
                                    : (mode === 0 && cellColor !== undefined ? cellColor : "#1e2226")

                HoverHandler {
                    id: hover
                }
                Rectangle {
                    objectName: "bar"
                    visible: !cell.isInfoColumn && (cell.mode === 2 || cell.mode === 3)
                             && cell.normalized !== undefined
                    height: parent.height - 6
                    anchors.verticalCenter: parent.verticalCenter
                    width: cell.normalized === undefined ? 0
                           : Math.max(0, Math.min(1, cell.normalized)) * parent.width
                    color: cell.mode === 3 && cell.cellColor !== undefined ? cell.cellColor : "#5a8ac0"
                }
                Item {
                    objectName: "boxWhisker"
                    anchors.fill: parent
                    visible: !cell.isInfoColumn && cell.mode === 1 && cell.value !== undefined
                    Rectangle {
                        x: cell.place(cell.min)
                        width: Math.max(1, cell.place(cell.max) - x)
                        height: 1
                        anchors.verticalCenter: parent.verticalCenter
                        color: "#c0c0c0"
                    }
                    Rectangle {
                        x: cell.place(cell.q1)
                        width: Math.max(1, cell.place(cell.q3) - x)
                        height: parent.height - 8
                        anchors.verticalCenter: parent.verticalCenter
                        color: "#5a8ac0"
                    }
                    Rectangle {
                        x: cell.place(cell.median)
                        width: 2
                        height: parent.height - 4
                        anchors.verticalCenter: parent.verticalCenter
                        color: "white"
                    }
                }
                Text {
                    objectName: "cellText"
                    anchors.centerIn: parent
                    color: "white"
                    font.bold: cell.isInfoColumn && cell.isBestLap
                    text: cell.isInfoColumn ? cell.value
                          : (cell.value === undefined ? "-" : Number(cell.value).toFixed(2))
                }
            }
        }
    }

    // The buttons above the matrix look like the application's other pane buttons: translucent
    // on the dark pane, brighter under the mouse, bluish and framed while selected.
    component ButtonBackground: Rectangle {
        property bool selected: false
        property bool hovered: false

        implicitWidth: 40
        implicitHeight: 28
        radius: 4
        color: selected ? Style.colorButtonSelected
                        : (hovered ? Style.colorButtonHovered : Style.colorButton)
        border.color: selected ? Style.colorForegroundPressed : "transparent"
        opacity: enabled ? Style.opacityEnabled : Style.opacityDisabled
    }

    component ButtonLabel: Text {
        property bool selected: false

        color: selected ? Style.colorOnPlotTextHighlight : Style.colorOnPlot
        opacity: enabled ? Style.opacityEnabled : Style.opacityDisabled
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
