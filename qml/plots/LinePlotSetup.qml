import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvak 1.0
import "PaneChannels.js" as PaneChannels

// The setup of one line-plot pane: its channels and drawn events (added from the open logs'
// channel lists, narrowed by a search field, removed and reordered), how each channel is drawn,
// and what the pane shows besides. It keeps nothing of its own: every control shows the pane's
// value and writes through the pane's operations, so a change made elsewhere (a legend click, a
// channel dropped on the plot) shows here at once. Not modal: channels are dragged from its
// lists onto any line plot of the window while it is open.
Popup {
    id: dialog
    objectName: "linePlotSetup"

    property QtObject presenter: null
    property QtObject channelSource: typeof logsDataPresenter !== "undefined" ? logsDataPresenter
                                                                              : null
    // 0 the pane's channels, 1 its drawn events.
    property alias listKind: kindTabs.currentIndex
    // The chosen row of the pane's list and of the list of channels to add.
    property int currentRow: -1
    property int availableRow: -1
    property var availableId: 0

    readonly property var settings: presenter ? presenter.channelSettings : []
    readonly property var events: presenter ? listOf(presenter.events) : []
    readonly property int selected: listKind === 0 && currentRow >= 0
                                    && currentRow < settings.length ? currentRow : -1
    readonly property var current: selected >= 0 ? settings[selected] : null
    readonly property var scalingNames: ["Scale to fit", "Scale to reference axis",
                                         "Database min/max"]
    readonly property var colourPresets: ["#66bb6a", "#ffa726", "#ba68c8", "#4db6ac", "#f06292",
                                          "#aed581", "#9575cd", "#ffcc80", "#ffffff", "#ff5252"]

    width: 780
    height: 660
    modal: false
    dim: false
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay

    function showDialog(pane) {
        presenter = pane
        listKind = 0
        currentRow = settings.length > 0 ? 0 : -1
        availableRow = -1
        open()
    }

    onClosed: presenter = null

    function listOf(value) {
        const items = []
        for (let i = 0; value && i < value.length; ++i)
            items.push(value[i])
        return items
    }
    function isEvent(id) {
        return PaneChannels.isEvent(id)
    }
    // "name (units)" as the legend prints it; the number for a channel no open log has.
    function label(id) {
        const props = channelSource && channelSource.channelProps
                ? channelSource.channelProps[String(id >>> 0)] : undefined
        if (!props || !props.name)
            return String(id >>> 0)
        return props.units ? props.name + " (" + props.units + ")" : props.name
    }
    function rowIds() {
        if (listKind === 1)
            return events
        const ids = []
        for (let i = 0; i < settings.length; ++i)
            ids.push(settings[i].channelID)
        return ids
    }

    function addChannel(id) {
        PaneChannels.addChannelOrEvent(presenter, id)
    }
    function addAvailable() {
        if (availableRow >= 0)
            addChannel(availableId)
    }
    function removeRow(row) {
        if (!presenter || row < 0)
            return
        if (listKind === 0) {
            presenter.removeChannelSettings(row)
        } else if (row < events.length) {
            const list = events.slice()
            list.splice(row, 1)
            presenter.events = list
        }
    }
    function moveRow(from, to) {
        if (!presenter)
            return
        if (listKind === 0) {
            presenter.moveChannelSettings(from, to)
        } else if (from >= 0 && from < events.length && to >= 0 && to < events.length) {
            const list = events.slice()
            list.splice(to, 0, list.splice(from, 1)[0])
            presenter.events = list
        }
        currentRow = to
    }
    function write(name, value) {
        if (presenter && selected >= 0)
            presenter.setChannelSetting(selected, name, value)
    }
    // Highlighting shows a hidden channel, and hiding one takes its highlight, as the legend does.
    function setHighlighted(on) {
        write("highlighted", on)
        if (on)
            write("hidden", false)
    }
    function setHidden(on) {
        write("hidden", on)
        if (on)
            write("highlighted", false)
    }
    function setColour(text) {
        if (!/^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/.test(text))
            return false
        write("plotColor", text)
        return true
    }
    function shortNumber(value) {
        return value === undefined ? "" : String(Math.round(value * 1e6) / 1e6)
    }
    function readNumber(text) {
        return Number.fromLocaleString(Qt.locale("C"), text)
    }
    // Only a number the engineer changed is written: leaving a field as it shows would store
    // the shown rounding in place of a value with more decimals.
    function writeNumber(name, text) {
        if (current && text !== shortNumber(current[name]))
            write(name, readNumber(text))
    }
    readonly property bool fixedRangeUnused: current !== null && current.minMaxOverride
                                             && !(current.minOverride < current.maxOverride)

    BossModelFilter {
        id: channelFilter
        sourceModel: dialog.channelSource ? dialog.channelSource.channelListModel : null
        filterTextRoleName: "name"
        idRoleName: "channelID"
    }
    BossModelFilter {
        id: eventFilter
        sourceModel: dialog.channelSource ? dialog.channelSource.eventListModel : null
        filterTextRoleName: "name"
        idRoleName: "channelID"
    }
    // The open logs' channels change while the dialog is open (a log finishes opening or is
    // closed): the chosen row follows its channel, and the choice ends when the channel is gone,
    // so that the row shown as chosen is the one Add takes.
    function followAvailable() {
        if (availableRow < 0)
            return
        const filter = listKind === 0 ? channelFilter : eventFilter
        const source = filter.indexOfValue(availableId, filter.roleNameToRole("channelID"))
        availableRow = source < 0 ? -1 : filter.sourceRowToFilteredRow(source)
    }
    Connections {
        target: dialog.listKind === 0 ? channelFilter : eventFilter
        function onModelReset() { dialog.followAvailable() }
        function onLayoutChanged() { dialog.followAvailable() }
        function onRowsInserted() { dialog.followAvailable() }
        function onRowsRemoved() { dialog.followAvailable() }
        function onRowsMoved() { dialog.followAvailable() }
    }

    // Numbers are shown and read with a decimal point whatever the system's language: a
    // validator of a decimal-comma language would take the point for a thousands separator.
    component DecimalField: TextField {
        validator: DoubleValidator {
            decimals: 6
            notation: DoubleValidator.StandardNotation
            locale: "C"
        }
        selectByMouse: true
        Layout.preferredWidth: 100
    }

    contentItem: ColumnLayout {
        spacing: 8

        TabBar {
            id: kindTabs
            objectName: "listKind"
            Layout.fillWidth: true
            onCurrentIndexChanged: {
                dialog.currentRow = dialog.rowIds().length > 0 ? 0 : -1
                dialog.availableRow = -1
            }
            TabButton { text: qsTr("Channels") }
            TabButton { text: qsTr("Events") }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8

            // The channels of the open logs that can be added.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                TextField {
                    objectName: "channelSearch"
                    Layout.fillWidth: true
                    placeholderText: qsTr("Search channels")
                    selectByMouse: true
                    onTextChanged: {
                        channelFilter.pattern = text
                        eventFilter.pattern = text
                        dialog.availableRow = -1
                    }
                }
                ListView {
                    id: available
                    objectName: "availableChannels"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: dialog.listKind === 0 ? channelFilter : eventFilter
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

            ColumnLayout {
                Layout.alignment: Qt.AlignVCenter
                Button {
                    objectName: "addButton"
                    text: qsTr("Add \u2192")
                    enabled: dialog.availableRow >= 0
                    onClicked: dialog.addAvailable()
                }
                Button {
                    objectName: "removeButton"
                    text: qsTr("\u2190 Remove")
                    enabled: dialog.currentRow >= 0 && dialog.currentRow < paneList.count
                    onClicked: dialog.removeRow(dialog.currentRow)
                }
            }

            // The pane's own channels or events, in the order the plot draws them.
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1

                ListView {
                    id: paneList
                    objectName: "paneChannels"
                    anchors.fill: parent
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: dialog.presenter ? dialog.rowIds() : []
                    ScrollBar.vertical: ScrollBar {}
                    property int dropTarget: -1

                    delegate: Rectangle {
                        id: paneRow
                        objectName: "paneRow"
                        required property int index
                        required property var modelData

                        width: ListView.view.width
                        height: 24
                        color: index === dialog.currentRow ? "#2e7dd7"
                                                            : (index % 2 ? "#23282c" : "#1e2226")
                        border.width: index === paneList.dropTarget ? 1 : 0
                        border.color: "#ffb300"

                        RowLayout {
                            anchors.fill: parent
                            anchors.rightMargin: 6
                            spacing: 4
                            ChannelReorderHandle {
                                list: paneList
                                row: paneRow.index
                                color: "#8e999f"
                                Layout.fillHeight: true
                                onTargetRowChanged: paneList.dropTarget = targetRow
                                onMoveRequested: (from, to) => dialog.moveRow(from, to)
                            }
                            Label {
                                objectName: "paneRowName"
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                                text: dialog.label(paneRow.modelData)
                                color: "#e6e6e6"

                                ChannelDragArea {
                                    channelId: paneRow.modelData
                                    text: parent.text
                                    // A number or colour still being typed is finished, and so
                                    // written to the channel it was typed for, before another
                                    // channel's values fill the fields.
                                    onTapped: {
                                        paneList.forceActiveFocus()
                                        dialog.currentRow = paneRow.index
                                    }
                                }
                            }
                        }
                    }
                }

                // A channel dragged from a list and dropped here joins the pane.
                DropArea {
                    objectName: "paneDropArea"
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

        GroupBox {
            objectName: "channelSettings"
            title: dialog.current ? qsTr("Channel: ") + dialog.label(dialog.current.channelID)
                                  : qsTr("Channel")
            enabled: dialog.current !== null
            visible: dialog.listKind === 0
            Layout.fillWidth: true

            GridLayout {
                anchors.fill: parent
                columns: 6
                columnSpacing: 8

                Label { text: qsTr("Scaling") }
                ComboBox {
                    objectName: "scaling"
                    model: dialog.scalingNames
                    currentIndex: dialog.current ? dialog.current.scalingMode : 0
                    onActivated: (index) => dialog.write("scalingMode", index)
                    Layout.columnSpan: 5
                    Layout.preferredWidth: 240
                }

                CheckBox {
                    id: override
                    objectName: "minMaxOverride"
                    text: qsTr("Fixed range")
                    checked: dialog.current ? dialog.current.minMaxOverride : false
                    onToggled: dialog.write("minMaxOverride", checked)
                    Layout.columnSpan: 2
                }
                Label { text: qsTr("Min") }
                DecimalField {
                    objectName: "minOverride"
                    enabled: override.checked
                    text: dialog.current ? dialog.shortNumber(dialog.current.minOverride) : ""
                    onEditingFinished: dialog.writeNumber("minOverride", text)
                }
                Label { text: qsTr("Max") }
                DecimalField {
                    objectName: "maxOverride"
                    enabled: override.checked
                    text: dialog.current ? dialog.shortNumber(dialog.current.maxOverride) : ""
                    onEditingFinished: dialog.writeNumber("maxOverride", text)
                }
                Label {
                    objectName: "fixedRangeUnused"
                    visible: dialog.fixedRangeUnused
                    text: qsTr("Min is not below Max: the plot keeps the scaling above.")
                    color: "#ffb300"
                    Layout.columnSpan: 6
                }

                CheckBox {
                    id: colourOverride
                    objectName: "colorOverride"
                    text: qsTr("Own colour")
                    checked: dialog.current ? dialog.current.colorOverride : false
                    onToggled: dialog.write("colorOverride", checked)
                    Layout.columnSpan: 2
                }
                TextField {
                    id: colourText
                    objectName: "plotColor"
                    enabled: colourOverride.checked
                    text: dialog.current ? dialog.current.plotColor : ""
                    placeholderText: "#rrggbb"
                    selectByMouse: true
                    Layout.preferredWidth: 100
                    // A text that is no colour is not stored; the field shows the pane's again.
                    onEditingFinished: {
                        if (!dialog.setColour(text))
                            text = Qt.binding(() => dialog.current ? dialog.current.plotColor : "")
                    }
                }
                Rectangle {
                    objectName: "colourSwatch"
                    width: 20
                    height: 20
                    color: colourOverride.checked && colourText.text !== "" ? colourText.text
                                                                             : "transparent"
                    border.color: "#8e999f"
                }
                Row {
                    spacing: 3
                    enabled: colourOverride.checked
                    Layout.columnSpan: 2
                    Repeater {
                        model: dialog.colourPresets
                        Rectangle {
                            objectName: "colourPreset"
                            required property string modelData
                            width: 16
                            height: 16
                            color: modelData
                            border.color: "#8e999f"
                            TapHandler { onTapped: dialog.setColour(parent.modelData) }
                        }
                    }
                }

                CheckBox {
                    objectName: "highlighted"
                    text: qsTr("Highlight")
                    checked: dialog.current ? dialog.current.highlighted : false
                    onToggled: dialog.setHighlighted(checked)
                    Layout.columnSpan: 2
                }
                CheckBox {
                    objectName: "hidden"
                    text: qsTr("Hide")
                    checked: dialog.current ? dialog.current.hidden : false
                    onToggled: dialog.setHidden(checked)
                    Layout.columnSpan: 2
                }
                CheckBox {
                    objectName: "fullFidelity"
                    text: qsTr("Full fidelity")
                    checked: dialog.current ? dialog.current.fullFidelity : false
                    onToggled: dialog.write("fullFidelity", checked)
                    Layout.columnSpan: 2
                }
            }
        }

        GroupBox {
            objectName: "plotSettings"
            title: qsTr("Plot")
            Layout.fillWidth: true
            RowLayout {
                CheckBox {
                    objectName: "showXAxis"
                    text: qsTr("X axis")
                    checked: dialog.presenter ? dialog.presenter.showXAxis : false
                    onToggled: dialog.presenter.showXAxis = checked
                }
                CheckBox {
                    objectName: "showYAxis"
                    text: qsTr("Y axis")
                    checked: dialog.presenter ? dialog.presenter.showYAxis : false
                    onToggled: dialog.presenter.showYAxis = checked
                }
                CheckBox {
                    objectName: "showRaceMilestones"
                    text: qsTr("Race milestones")
                    checked: dialog.presenter ? dialog.presenter.showRaceMilestones : false
                    onToggled: dialog.presenter.showRaceMilestones = checked
                }
                CheckBox {
                    objectName: "showCornersAndStraights"
                    text: qsTr("Corners and straights")
                    checked: dialog.presenter ? dialog.presenter.showCornersAndStraights : false
                    onToggled: dialog.presenter.showCornersAndStraights = checked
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
