import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvak 1.0
import "plots"

// The setup of one lap-matrix pane: its channels in column order, each with the statistic its
// column shows, reordered by their grips, removed, and added from the open logs' channel list (a
// channel may be added more than once, to show another statistic of it). Everything is read from
// and written through the pane's channel-setup model and the pane, which keep the list.
Popup {
    id: dialog
    objectName: "lapMatrixSetup"

    property QtObject pane: null
    property QtObject channelSource: typeof logsDataPresenter !== "undefined" ? logsDataPresenter
                                                                              : null
    readonly property var setupModel: pane ? pane.channelSetupModel : null
    readonly property var statisticNames: ["Median", "Mean", "Min", "Max", "Q1", "Q3"]
    property int availableRow: -1
    property var availableId: 0

    width: 640
    height: 520
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay

    function showDialog(plotPane) {
        pane = plotPane
        availableRow = -1
        open()
    }

    onClosed: pane = null

    function label(id) {
        const props = channelSource && channelSource.channelProps
                ? channelSource.channelProps[String(id >>> 0)] : undefined
        if (!props || !props.name)
            return String(id >>> 0)
        return props.units ? props.name + " (" + props.units + ")" : props.name
    }
    function addChannel(id) {
        if (pane && id !== undefined && id !== 0)
            pane.addChannel(id)
    }
    function setStatistic(row, mode) {
        if (setupModel)
            setupModel.setData(setupModel.index(row, 0), mode, ChannelSetupModel.LapStatModeRole)
    }

    BossModelFilter {
        id: channelFilter
        sourceModel: dialog.channelSource ? dialog.channelSource.channelListModel : null
        filterTextRoleName: "name"
        idRoleName: "channelID"
    }
    // The open logs' channels change while the dialog is open (a log finishes opening or is
    // closed): the chosen row follows its channel, and the choice ends when the channel is gone,
    // so that the row shown as chosen is the one Add takes.
    function followAvailable() {
        if (availableRow < 0)
            return
        const source = channelFilter.indexOfValue(availableId,
                                                  channelFilter.roleNameToRole("channelID"))
        availableRow = source < 0 ? -1 : channelFilter.sourceRowToFilteredRow(source)
    }
    Connections {
        target: channelFilter
        function onModelReset() { dialog.followAvailable() }
        function onLayoutChanged() { dialog.followAvailable() }
        function onRowsInserted() { dialog.followAvailable() }
        function onRowsRemoved() { dialog.followAvailable() }
        function onRowsMoved() { dialog.followAvailable() }
    }

    contentItem: ColumnLayout {
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 2
                TextField {
                    objectName: "channelSearch"
                    Layout.fillWidth: true
                    placeholderText: qsTr("Search channels")
                    selectByMouse: true
                    onTextChanged: {
                        channelFilter.pattern = text
                        dialog.availableRow = -1
                    }
                }
                ListView {
                    objectName: "availableChannels"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: channelFilter
                    ScrollBar.vertical: ScrollBar {}
                    delegate: Rectangle {
                        id: availableRow
                        objectName: "availableRow"
                        required property int index
                        required property string name
                        required property var channelID

                        width: ListView.view.width
                        height: 24
                        color: index === dialog.availableRow ? "#2e7dd7"
                                                              : (index % 2 ? "#23282c" : "#1e2226")
                        Label {
                            anchors.fill: parent
                            anchors.leftMargin: 6
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            text: availableRow.name
                            color: "#e6e6e6"
                        }
                        ChannelDragArea {
                            channelId: availableRow.channelID
                            text: availableRow.name
                            onTapped: {
                                dialog.availableRow = availableRow.index
                                dialog.availableId = availableRow.channelID
                            }
                            onDoubleClicked: dialog.addChannel(availableRow.channelID)
                        }
                    }
                }
            }

            Button {
                objectName: "addButton"
                text: qsTr("Add \u2192")
                enabled: dialog.availableRow >= 0
                onClicked: dialog.addChannel(dialog.availableId)
            }

            // The pane's channels, one column of the matrix each, in column order.
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 3

                ListView {
                    id: matrixList
                    objectName: "matrixChannels"
                    anchors.fill: parent
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: dialog.setupModel
                    ScrollBar.vertical: ScrollBar {}
                    property int dropTarget: -1

                    delegate: Rectangle {
                        id: matrixRow
                        objectName: "matrixRow"
                        required property int index
                        required property var channelID
                        required property int lapStatMode

                        width: ListView.view.width
                        height: 30
                        color: index % 2 ? "#23282c" : "#1e2226"
                        border.width: index === matrixList.dropTarget ? 1 : 0
                        border.color: "#ffb300"

                        RowLayout {
                            anchors.fill: parent
                            anchors.rightMargin: 4
                            spacing: 4
                            ChannelReorderHandle {
                                list: matrixList
                                row: matrixRow.index
                                color: "#8e999f"
                                Layout.fillHeight: true
                                onTargetRowChanged: matrixList.dropTarget = targetRow
                                onMoveRequested: (from, to) => dialog.setupModel.moveRow(from, to)
                            }
                            Label {
                                objectName: "matrixRowName"
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                                text: dialog.label(matrixRow.channelID)
                                color: "#e6e6e6"
                            }
                            ComboBox {
                                objectName: "lapStatMode"
                                model: dialog.statisticNames
                                currentIndex: matrixRow.lapStatMode
                                Layout.preferredWidth: 110
                                onActivated: (mode) => dialog.setStatistic(matrixRow.index, mode)
                            }
                            Button {
                                objectName: "removeButton"
                                text: "\u2715"
                                flat: true
                                palette.buttonText: "#e6e6e6"
                                Layout.preferredWidth: 28
                                onClicked: dialog.pane.removeChannelSettings(matrixRow.index)
                            }
                        }
                    }
                }

                // A channel dragged from a list and dropped here becomes a column.
                DropArea {
                    objectName: "matrixDropArea"
                    anchors.fill: parent
                    onDropped: (drop) => {
                        const source = drop.source
                        if (source && source.draggedChannelID !== undefined) {
                            dialog.addChannel(source.draggedChannelID)
                            drop.accept()
                        }
                    }
                }
            }
        }

        Button {
            objectName: "closeButton"
            text: qsTr("Close")
            Layout.alignment: Qt.AlignRight
            onClicked: dialog.close()
        }
    }
}
