import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "GaugeRules.js" as Rules

// The configuration dialog of one floating gauge. Every edit is stored at once: single keys with
// setGaugeProperty (the whole band list at a time), the type switch and a square side with
// setGaugeProperties. Typed values stay within the views' limits; bands are kept in threshold
// order and the last one cannot be removed.
Dialog {
    id: dialog
    objectName: "floatingGaugeSetup"

    property var gaugesPresenter: null
    // The channels to pick from (the logs presenter's channelListModel).
    property var channelModel: null
    property int gaugeId: -1

    readonly property var gauges: gaugesPresenter ? gaugesPresenter.gauges : []
    readonly property var gauge: gaugeWithId(gauges, gaugeId)
    readonly property var shown: Rules.displayed(gauge)
    readonly property string kind: shown.gaugeType
    readonly property bool round: Rules.isRound(kind)
    readonly property var bands: shown.colorBands

    function gaugeWithId(list, id) {
        for (let i = 0; i < list.length; ++i) {
            if (list[i].id === id)
                return list[i]
        }
        return ({})
    }

    function openFor(id) {
        gaugeId = id
        open()
    }

    function setKey(key, value) {
        if (gaugesPresenter && gaugeId >= 0)
            gaugesPresenter.setGaugeProperty(gaugeId, key, value)
    }

    function setKeys(properties) {
        if (gaugesPresenter && gaugeId >= 0)
            gaugesPresenter.setGaugeProperties(gaugeId, properties)
    }

    function switchType(type) {
        if (type !== kind)
            setKeys(Rules.typeSwitch(type, shown.width, shown.height))
    }

    function setBands(list) {
        setKey("colorBands", Rules.sortedBands(list))
    }

    // Copies of the bands in the order their rows show them, which is the stored order: a file
    // may hold them out of threshold order until the first edit sorts them, so a row's index
    // names a band only in this list.
    function bandsAsShown() {
        return bands.map(band => ({ "threshold": band.threshold, "color": band.color }))
    }

    function setBandThreshold(index, threshold) {
        const list = bandsAsShown()
        list[index].threshold = threshold
        setBands(list)
    }

    function setBandColor(index, color) {
        const list = bandsAsShown()
        list[index].color = color
        setBands(list)
    }

    function removeBand(index) {
        if (bands.length <= 1)
            return
        const list = bandsAsShown()
        list.splice(index, 1)
        setBands(list)
    }

    function addBand() {
        setBands(bands.concat([Rules.newBand(bands)]))
    }

    title: qsTr("Floating Gauge")
    modal: true
    standardButtons: Dialog.Close
    anchors.centerIn: parent
    width: 460
    height: Math.min(parent ? parent.height - 40 : 640, 640)
    padding: 12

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
    palette.mid: "#3a3a3a"
    palette.dark: "#101010"
    palette.light: "#3a3a3a"

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        GridLayout {
            width: parent.width
            columns: 2
            columnSpacing: 10
            rowSpacing: 6

            Label { text: qsTr("Type") }
            ComboBox {
                objectName: "typeBox"
                Layout.fillWidth: true
                textRole: "text"
                valueRole: "value"
                model: [{ "value": "bar", "text": qsTr("Bar") },
                        { "value": "radial", "text": qsTr("Radial") },
                        { "value": "steeringWheel", "text": qsTr("Steering Wheel") },
                        { "value": "force", "text": qsTr("Force") }]
                currentIndex: Rules.gaugeTypes.indexOf(dialog.kind)
                onActivated: {
                    dialog.switchType(currentValue)
                    currentIndex = Qt.binding(() => Rules.gaugeTypes.indexOf(dialog.kind))
                }
            }

            Label { text: dialog.kind === "force" ? qsTr("Horizontal channel") : qsTr("Channel") }
            ComboBox {
                objectName: "channelBox"
                Layout.fillWidth: true
                model: dialog.channelModel
                textRole: "name"
                valueRole: "channelID"
                displayText: currentIndex >= 0 ? currentText : qsTr("No Channel")
                currentIndex: model ? indexOfValue(dialog.shown.channelId) : -1
                onActivated: {
                    dialog.setKey("channelId", currentValue)
                    currentIndex = Qt.binding(() => model ? indexOfValue(dialog.shown.channelId) : -1)
                }
            }

            Label { text: qsTr("Vertical channel"); visible: dialog.kind === "force" }
            ComboBox {
                objectName: "secondaryChannelBox"
                visible: dialog.kind === "force"
                Layout.fillWidth: true
                model: dialog.channelModel
                textRole: "name"
                valueRole: "channelID"
                displayText: currentIndex >= 0 ? currentText : qsTr("No Channel")
                currentIndex: model ? indexOfValue(dialog.shown.secondaryChannelId) : -1
                onActivated: {
                    dialog.setKey("secondaryChannelId", currentValue)
                    currentIndex = Qt.binding(
                        () => model ? indexOfValue(dialog.shown.secondaryChannelId) : -1)
                }
            }

            Label { text: qsTr("Label") }
            TextField {
                objectName: "labelField"
                Layout.fillWidth: true
                placeholderText: qsTr("Channel name")
                text: dialog.shown.label
                selectByMouse: true
                onEditingFinished: if (text !== dialog.shown.label) dialog.setKey("label", text)
            }

            Label { text: qsTr("Minimum"); visible: dialog.kind === "bar" || dialog.kind === "radial" }
            GaugeNumberField {
                objectName: "minField"
                visible: dialog.kind === "bar" || dialog.kind === "radial"
                Layout.fillWidth: true
                value: dialog.shown.minValue
                onEdited: value => dialog.setKey("minValue", value)
            }
            Label { text: dialog.kind === "force" ? qsTr("Full scale") : qsTr("Maximum")
                    visible: dialog.kind !== "steeringWheel" }
            GaugeNumberField {
                objectName: "maxField"
                visible: dialog.kind !== "steeringWheel"
                Layout.fillWidth: true
                value: dialog.shown.maxValue
                onEdited: value => dialog.setKey("maxValue", value)
            }

            Label { text: qsTr("Direction"); visible: dialog.kind === "bar" }
            ComboBox {
                objectName: "directionBox"
                visible: dialog.kind === "bar"
                Layout.fillWidth: true
                textRole: "text"
                valueRole: "value"
                model: [{ "value": "ltr", "text": qsTr("Left to right") },
                        { "value": "rtl", "text": qsTr("Right to left") },
                        { "value": "ttb", "text": qsTr("Top to bottom") },
                        { "value": "btt", "text": qsTr("Bottom to top") }]
                currentIndex: Rules.barDirections.indexOf(dialog.shown.barDirection)
                onActivated: {
                    dialog.setKey("barDirection", currentValue)
                    currentIndex = Qt.binding(
                        () => Rules.barDirections.indexOf(dialog.shown.barDirection))
                }
            }

            Label { text: qsTr("Start angle"); visible: dialog.kind === "radial" }
            GaugeNumberField {
                objectName: "startAngleField"
                visible: dialog.kind === "radial"
                Layout.fillWidth: true
                decimals: 3
                value: dialog.shown.startAngle
                onEdited: value => dialog.setKey("startAngle", value)
            }
            Label { text: qsTr("End angle"); visible: dialog.kind === "radial" }
            GaugeNumberField {
                objectName: "endAngleField"
                visible: dialog.kind === "radial"
                Layout.fillWidth: true
                decimals: 3
                value: dialog.shown.endAngle
                onEdited: value => dialog.setKey("endAngle", value)
            }

            Label { text: qsTr("Invert"); visible: dialog.kind === "steeringWheel" }
            CheckBox {
                objectName: "steeringInvertBox"
                visible: dialog.kind === "steeringWheel"
                checked: dialog.shown.steeringInvert
                onToggled: {
                    dialog.setKey("steeringInvert", checked)
                    checked = Qt.binding(() => dialog.shown.steeringInvert)
                }
            }
            Label { text: qsTr("Offset (°)"); visible: dialog.kind === "steeringWheel" }
            GaugeNumberField {
                objectName: "steeringOffsetField"
                visible: dialog.kind === "steeringWheel"
                Layout.fillWidth: true
                decimals: 3
                value: dialog.shown.steeringOffset
                onEdited: value => dialog.setKey("steeringOffset", value)
            }

            Label { text: qsTr("Mirror"); visible: dialog.kind === "force" }
            RowLayout {
                visible: dialog.kind === "force"
                CheckBox {
                    objectName: "forceInvertHorizontalBox"
                    text: qsTr("Horizontal")
                    checked: dialog.shown.forceInvertHorizontal
                    onToggled: {
                        dialog.setKey("forceInvertHorizontal", checked)
                        checked = Qt.binding(() => dialog.shown.forceInvertHorizontal)
                    }
                }
                CheckBox {
                    objectName: "forceInvertVerticalBox"
                    text: qsTr("Vertical")
                    checked: dialog.shown.forceInvertVertical
                    onToggled: {
                        dialog.setKey("forceInvertVertical", checked)
                        checked = Qt.binding(() => dialog.shown.forceInvertVertical)
                    }
                }
            }

            Label { text: dialog.round ? qsTr("Size") : qsTr("Width") }
            SpinBox {
                objectName: "widthBox"
                from: dialog.round ? Rules.minTypedRoundSide : Rules.minTypedBarSide
                to: Rules.maxSide
                editable: true
                value: dialog.shown.width
                onValueModified: {
                    if (dialog.round)
                        dialog.setKeys({ "gaugeWidth": value, "gaugeHeight": value })
                    else
                        dialog.setKey("gaugeWidth", value)
                    value = Qt.binding(() => dialog.shown.width)
                }
            }
            Label { text: qsTr("Height"); visible: !dialog.round }
            SpinBox {
                objectName: "heightBox"
                visible: !dialog.round
                from: Rules.minTypedBarSide
                to: Rules.maxSide
                editable: true
                value: dialog.shown.height
                onValueModified: {
                    dialog.setKey("gaugeHeight", value)
                    value = Qt.binding(() => dialog.shown.height)
                }
            }

            Label { text: qsTr("Opacity") }
            RowLayout {
                Slider {
                    id: opacitySlider
                    objectName: "opacitySlider"
                    Layout.fillWidth: true
                    from: 0.1
                    to: 1.0
                    stepSize: 0.05
                    snapMode: Slider.SnapAlways
                    value: dialog.shown.opacity
                    onMoved: {
                        dialog.setKey("gaugeOpacity", Math.round(value * 20) / 20)
                        value = Qt.binding(() => dialog.shown.opacity)
                    }
                }
                Label {
                    text: Math.round(opacitySlider.value * 100) + " %"
                    Layout.preferredWidth: 44
                    horizontalAlignment: Text.AlignRight
                }
            }

            Label {
                text: qsTr("Colour bands")
                Layout.columnSpan: 2
                Layout.topMargin: 6
                font.weight: Font.DemiBold
            }
            ColumnLayout {
                Layout.columnSpan: 2
                Layout.fillWidth: true
                spacing: 4

                Repeater {
                    objectName: "bandRows"
                    model: dialog.bands

                    delegate: RowLayout {
                        id: bandRow
                        objectName: "bandRow"
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        spacing: 6

                        Label { text: qsTr("From") }
                        GaugeNumberField {
                            objectName: "bandThreshold"
                            Layout.preferredWidth: 120
                            value: bandRow.modelData.threshold
                            onEdited: value => dialog.setBandThreshold(bandRow.index, value)
                        }
                        Rectangle {
                            width: 22
                            height: 22
                            radius: 3
                            color: bandRow.modelData.color
                            border.color: "#555555"
                        }
                        TextField {
                            objectName: "bandColor"
                            Layout.fillWidth: true
                            text: bandRow.modelData.color
                            font.family: "JetBrains Mono"
                            selectByMouse: true
                            validator: RegularExpressionValidator {
                                regularExpression: /#([0-9a-fA-F]{6}|[0-9a-fA-F]{8})/
                            }
                            onEditingFinished: {
                                if (acceptableInput && text !== bandRow.modelData.color)
                                    dialog.setBandColor(bandRow.index, text)
                            }
                        }
                        ToolButton {
                            objectName: "removeBandButton"
                            enabled: dialog.bands.length > 1
                            text: "\ue872"
                            font.family: "Material Icons"
                            font.pixelSize: 16
                            onClicked: dialog.removeBand(bandRow.index)
                        }
                    }
                }
                Button {
                    objectName: "addBandButton"
                    text: qsTr("Add Band")
                    onClicked: dialog.addBand()
                }
            }
        }
    }
}
