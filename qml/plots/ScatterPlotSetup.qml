import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The setup of one scatter-plot pane. It keeps nothing of its own: every control shows the
// pane's value and writes through the pane's operations. Counts typed in are kept within the
// limits the pane takes (2 to 8 colours, 2 to 64 ranges).
Popup {
    id: dialog
    objectName: "scatterPlotSetup"

    property QtObject presenter: null
    property QtObject channelSource: typeof logsDataPresenter !== "undefined" ? logsDataPresenter
                                                                              : null
    readonly property int minimumColours: 2
    readonly property int maximumColours: 8
    readonly property int minimumRanges: 2
    readonly property int maximumRanges: 64
    // Bumped on every change of the pane's settings, so that bindings read them again.
    property int revision: 0

    readonly property var presets: [
        { name: "Green/Orange/Aqua", colours: ["#22aa22", "#ffaa22", "#00aaff"] },
        { name: "Blue/Yellow/Red", colours: ["#3333FF", "#ffff00", "#ff2200"] },
        { name: "Blue/Green/Pink", colours: ["#20aaff", "#66FF66", "#FF00CC"] }
    ]

    width: 800
    height: 820
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay

    function showDialog(pane) {
        presenter = pane
        while (presenter.channelSettingsCount() < 3)
            presenter.appendChannelSettings(0)
        revision++
        selectChannel(xChannel, 0)
        selectChannel(yChannel, 1)
        selectChannel(zChannel, 2)
        open()
    }

    onClosed: presenter = null

    Connections {
        target: dialog.presenter
        ignoreUnknownSignals: true
        function onChannelSettingsChanged() { dialog.revision++ }
    }

    function setting(index, name) {
        void revision
        return presenter ? presenter.getChannelSetting(index, name) : undefined
    }
    function listOf(value) {
        if (!value)
            return []
        const items = []
        for (let i = 0; i < value.length; ++i)
            items.push(value[i])
        return items
    }
    function colourPoints() { return listOf(setting(2, "colorPoints")) }
    function rangeCentres() { return listOf(setting(2, "rangeCentres")) }
    function selectChannel(box, index) {
        const id = setting(index, "channelID")
        box.currentIndex = box.indexOfValue(id)
    }
    function chooseChannel(index, id) {
        if (!presenter || id === undefined)
            return
        presenter.setChannelSetting(index, "channelID", id)
        presenter.setAllChannelsToFullFidelity()
    }
    // A count typed in: a negative or unreadable text changes nothing; others are held to the
    // limits.
    function boundedCount(text, low, high) {
        const count = parseInt(text)
        if (isNaN(count) || count < 0)
            return -1
        return Math.min(Math.max(count, low), high)
    }
    function setColourCount(text) {
        const count = boundedCount(text, minimumColours, maximumColours)
        if (presenter && count >= 0)
            presenter.setColorPointCount(2, count)
    }
    function setRangeCount(text) {
        const count = boundedCount(text, minimumRanges, maximumRanges)
        if (presenter && count >= 0)
            presenter.setRangeCount(2, count)
    }
    // All three points in one write: the pane sorts its points after every write, so points
    // written one by one into a list of zeros land on the wrong entries once the middle value
    // is below zero.
    function fillColours(from, to, presetIndex) {
        const colours = presets[presetIndex].colours
        presenter.setColorBands(2, [
            { value: from, color: colours[0] },
            { value: from + (to - from) / 2, color: colours[1] },
            { value: to, color: colours[2] }
        ])
    }
    // A value the engineer did not retype keeps its stored decimals, whichever field of the
    // point was edited: the field shows it rounded to three.
    function writeColourPoint(index, point, valueText, colour) {
        const value = valueText === shortNumber(point.value) ? point.value : Number(valueText)
        if (presenter && (value !== point.value || colour !== String(point.color)))
            presenter.setColorPoint(2, index, value, colour)
    }
    function shortNumber(value) {
        return String(Math.round(value * 1000) / 1000)
    }
    // The fixed range takes six decimals, and shows as many.
    function rangeNumber(value) {
        return value === undefined ? "" : String(Math.round(value * 1e6) / 1e6)
    }
    // Only a number the engineer changed is written: leaving a field as it shows would store
    // the shown rounding in place of a value with more decimals.
    function writeRangeEnd(index, name, text) {
        if (presenter && text !== rangeNumber(setting(index, name)))
            presenter.setChannelSetting(index, name, Number.fromLocaleString(Qt.locale("C"), text))
    }
    function rangeUnused(index) {
        return setting(index, "minMaxOverride") === true
                && !(setting(index, "minOverride") < setting(index, "maxOverride"))
    }

    component ChannelBox: ComboBox {
        model: dialog.channelSource ? dialog.channelSource.channelListModel : null
        textRole: "name"
        valueRole: "channelID"
        Layout.fillWidth: true
    }
    // The fields show and parse numbers with a decimal point whatever the system's language; a
    // validator of a decimal-comma language would take the point for a thousands separator and
    // let "-1.5" through as -15.
    component DecimalField: TextField {
        validator: DoubleValidator {
            decimals: 6
            notation: DoubleValidator.StandardNotation
            locale: "C"
        }
        Layout.preferredWidth: 90
    }
    component AxisGroup: GroupBox {
        id: axis
        property int index
        property string axisName
        property alias channelBox: channel
        Layout.fillWidth: true
        title: axisName + " Axis"
        GridLayout {
            columns: 4
            anchors.fill: parent
            CheckBox {
                objectName: axis.axisName + "ShowAxis"
                text: "Show axis numbers"
                checked: dialog.presenter ? (axis.index === 0 ? dialog.presenter.showXAxis
                                                               : dialog.presenter.showYAxis)
                                          : false
                onToggled: axis.index === 0 ? dialog.presenter.showXAxis = checked
                                            : dialog.presenter.showYAxis = checked
                Layout.columnSpan: 4
            }
            ChannelBox {
                id: channel
                objectName: axis.axisName + "Channel"
                Layout.columnSpan: 4
                onActivated: dialog.chooseChannel(axis.index, currentValue)
            }
            CheckBox {
                id: override
                objectName: axis.axisName + "Override"
                text: "Min/Max Override"
                checked: dialog.setting(axis.index, "minMaxOverride") === true
                onToggled: dialog.presenter.setChannelSetting(axis.index, "minMaxOverride", checked)
            }
            Label { text: "Min"; visible: override.checked }
            DecimalField {
                objectName: axis.axisName + "Min"
                visible: override.checked
                text: dialog.rangeNumber(dialog.setting(axis.index, "minOverride"))
                onEditingFinished: dialog.writeRangeEnd(axis.index, "minOverride", text)
            }
            Item { width: 1; visible: override.checked }
            Label { text: "Max"; visible: override.checked; Layout.column: 1; Layout.row: 3 }
            DecimalField {
                objectName: axis.axisName + "Max"
                visible: override.checked
                text: dialog.rangeNumber(dialog.setting(axis.index, "maxOverride"))
                onEditingFinished: dialog.writeRangeEnd(axis.index, "maxOverride", text)
            }
            Label {
                objectName: axis.axisName + "RangeUnused"
                visible: dialog.rangeUnused(axis.index)
                text: "Min is not below Max: the axis keeps the channel's own range."
                color: "#ffb300"
                Layout.row: 4
                Layout.columnSpan: 4
            }
        }
    }

    contentItem: ScrollView {
        clip: true
        ColumnLayout {
            width: dialog.availableWidth
            spacing: 8

            GroupBox {
                title: "General"
                Layout.fillWidth: true
                RowLayout {
                    CheckBox {
                        objectName: "showPath"
                        text: "Show Path"
                        checked: dialog.presenter ? dialog.presenter.drawConnectingLines : false
                        onToggled: dialog.presenter.drawConnectingLines = checked
                    }
                    Label { text: "Markers" }
                    ComboBox {
                        objectName: "markers"
                        model: ["Cross", "Plus", "Triangle", "Circle", "Square", "Small Dot",
                                "Big Dot", "None"]
                        currentIndex: dialog.presenter ? dialog.presenter.markerType : 0
                        onActivated: (index) => dialog.presenter.markerType = index
                    }
                }
            }

            AxisGroup { id: xGroup; index: 0; axisName: "X" }
            AxisGroup { id: yGroup; index: 1; axisName: "Y" }

            GroupBox {
                title: "Z Axis"
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    ChannelBox {
                        id: zChannelBox
                        objectName: "ZChannel"
                        onActivated: dialog.chooseChannel(2, currentValue)
                    }
                    RowLayout {
                        Label { text: "Number of Colors" }
                        TextField {
                            objectName: "colourCount"
                            validator: IntValidator { bottom: dialog.minimumColours; top: dialog.maximumColours }
                            text: String(dialog.colourPoints().length)
                            onEditingFinished: dialog.setColourCount(text)
                        }
                    }
                    ListView {
                        objectName: "colourPoints"
                        orientation: ListView.Horizontal
                        Layout.fillWidth: true
                        Layout.preferredHeight: 70
                        clip: true
                        spacing: 6
                        model: dialog.colourPoints()
                        ScrollBar.horizontal: ScrollBar {}
                        delegate: ColumnLayout {
                            required property var modelData
                            required property int index
                            Label { text: index === 0 ? "Value" : " " }
                            RowLayout {
                                DecimalField {
                                    id: colourValue
                                    objectName: "colourValue" + index
                                    text: dialog.shortNumber(modelData.value)
                                    onEditingFinished: dialog.writeColourPoint(
                                        index, modelData, text, colourText.text)
                                }
                                TextField {
                                    id: colourText
                                    objectName: "colourText" + index
                                    text: modelData.color
                                    Layout.preferredWidth: 80
                                    onEditingFinished: dialog.writeColourPoint(
                                        index, modelData, colourValue.text, text)
                                }
                                Rectangle { width: 20; height: 20; color: colourText.text }
                            }
                        }
                    }
                    RowLayout {
                        Label { text: "Fill table starting from" }
                        DecimalField {
                            id: colourFrom
                            objectName: "colourFrom"
                            text: "0"
                            onEditingFinished: {
                                incrementFrom.text = text
                                countFrom.text = text
                            }
                        }
                        Label { text: "to" }
                        DecimalField {
                            id: colourTo
                            objectName: "colourTo"
                            text: "100"
                            onEditingFinished: {
                                incrementTo.text = text
                                countTo.text = text
                                incrementBy.text = String(Math.ceil((Number(text) - Number(colourFrom.text)) / 10))
                            }
                        }
                        Label { text: "using" }
                        ComboBox {
                            id: preset
                            objectName: "preset"
                            model: dialog.presets.map(p => p.name)
                        }
                        Label { text: "." }
                        Button {
                            objectName: "fillColours"
                            text: "Fill"
                            onClicked: dialog.fillColours(Number(colourFrom.text),
                                                          Number(colourTo.text), preset.currentIndex)
                        }
                    }
                    CheckBox {
                        id: rangeMode
                        objectName: "rangeMode"
                        text: "Range Mode"
                        checked: dialog.setting(2, "rangeMode") === true
                        onToggled: dialog.presenter.setChannelSetting(2, "rangeMode", checked)
                    }
                    ColumnLayout {
                        objectName: "rangeControls"
                        visible: rangeMode.checked
                        Layout.fillWidth: true
                        RowLayout {
                            Label { text: "Number of Ranges" }
                            TextField {
                                objectName: "rangeCount"
                                validator: IntValidator { bottom: dialog.minimumRanges; top: dialog.maximumRanges }
                                text: String(dialog.rangeCentres().length)
                                onEditingFinished: dialog.setRangeCount(text)
                            }
                        }
                        ListView {
                            orientation: ListView.Horizontal
                            Layout.fillWidth: true
                            Layout.preferredHeight: 60
                            clip: true
                            spacing: 6
                            model: dialog.rangeCentres()
                            ScrollBar.horizontal: ScrollBar {}
                            delegate: ColumnLayout {
                                required property var modelData
                                required property int index
                                Label { text: index === 0 ? "Value" : " " }
                                DecimalField {
                                    objectName: "rangeCentre" + index
                                    text: dialog.shortNumber(modelData.value)
                                    onEditingFinished: {
                                        if (text !== dialog.shortNumber(modelData.value))
                                            dialog.presenter.setRangeValue(2, index, Number(text))
                                    }
                                }
                            }
                        }
                        RowLayout {
                            Label { text: "Fill table starting from" }
                            DecimalField { id: incrementFrom; text: "0" }
                            Label { text: "incrementing by" }
                            DecimalField { id: incrementBy; text: "10" }
                            Label { text: "until" }
                            DecimalField { id: incrementTo; text: "100" }
                            Label { text: "." }
                            Button {
                                text: "Fill"
                                onClicked: dialog.presenter.fillRangeIncrement(
                                    2, Number(incrementFrom.text), Number(incrementTo.text),
                                    Number(incrementBy.text))
                            }
                        }
                        RowLayout {
                            Label { text: "Fill table starting from" }
                            DecimalField { id: countFrom; text: "0" }
                            Label { text: "to" }
                            DecimalField { id: countTo; text: "100" }
                            Label { text: "using" }
                            TextField {
                                id: countValues
                                text: "11"
                                validator: IntValidator { bottom: dialog.minimumRanges; top: dialog.maximumRanges }
                            }
                            Label { text: "values." }
                            Button {
                                text: "Fill"
                                onClicked: dialog.presenter.fillRangeInterpolate(
                                    2, Number(countFrom.text), Number(countTo.text),
                                    Math.max(0, Math.min(dialog.maximumRanges, parseInt(countValues.text) || 0)))
                            }
                        }
                    }
                }
            }
        }
    }

    property alias xChannel: xGroup.channelBox
    property alias yChannel: yGroup.channelBox
    property alias zChannel: zChannelBox
}
