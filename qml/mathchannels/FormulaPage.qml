import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Torvak.UIComponents

// The formula page of the math-channel setup dialog.
Item {
    id: page

    // The FormulasPresenter.
    property var presenter
    readonly property var formula: presenter ? presenter.selectedFormula : null
    // The units the user can choose from.
    property var units: []
    // Channels that code can read: a model with the roles "name" and "variableName".
    property var channelModel: null

    // Something was edited: the dialog schedules its refresh.
    signal edited

    // Hands the editor's unsent code to the presenter and sends the formula to the model.
    function flush() {
        if (!presenter || !formula.valid)
            return
        if (codeEditor.hasUnsentText)
            codeEditor.handOver(text => formula.set_code(text))
        presenter.applySelectedFormulaChangesToModel()
    }

    function apply() {
        presenter.applySelectedFormulaChangesToModel()
        page.edited()
    }

    // Inserts `text` at the code's cursor, leaving the cursor where it was.
    function insertAtCursor(text) {
        flush()
        const position = codeEditor.cursorPosition
        const code = codeEditor.text
        const newCode = code.slice(0, position) + text + code.slice(position)
        formula.set_code(newCode)
        codeEditor.replace(newCode, position)
        apply()
    }

    readonly property var sampleRates: [
        { "text": qsTr("1 Hz"), "value": 1.0 },
        { "text": qsTr("10 Hz"), "value": 0.1 },
        { "text": qsTr("20 Hz"), "value": 0.05 },
        { "text": qsTr("50 Hz"), "value": 0.02 },
        { "text": qsTr("100 Hz"), "value": 0.01 }
    ]

    // A formula read from a file may keep an interval the list does not offer: it is shown as
    // it is, as one more entry, rather than as the first rate of the list.
    readonly property var rateChoices: {
        const interval = page.formula ? page.formula.sampleIntervalS : sampleRates[0].value
        if (offeredRateIndex(interval) >= 0 || !(interval > 0))
            return sampleRates
        const hertz = 1 / interval
        const text = Math.abs(hertz - Math.round(hertz)) < 1e-6
                ? qsTr("%1 Hz").arg(Math.round(hertz))
                : qsTr("%1 s").arg(Number(interval.toPrecision(6)))
        return sampleRates.concat([{ "text": text, "value": interval }])
    }

    function offeredRateIndex(interval) {
        for (let i = 0; i < sampleRates.length; ++i) {
            if (Math.abs(sampleRates[i].value - interval) < 1e-9)
                return i
        }
        return -1
    }

    function sampleRateIndex(interval) {
        const offered = offeredRateIndex(interval)
        return offered >= 0 ? offered : rateChoices.length - 1
    }

    RowLayout {
        anchors.fill: parent
        spacing: 12

        ColumnLayout {
            Layout.preferredWidth: 220
            Layout.fillHeight: true

            Frame {
                Layout.fillWidth: true
                Layout.fillHeight: true
                padding: 1

                TabList {
                    id: tabs

                    objectName: "formulaTabs"
                    anchors.fill: parent
                    presenter: page.presenter
                    onTabClicked: index => {
                        // Pending edits go to the formula they were made on.
                        page.flush()
                        page.presenter.changeSelection(index)
                    }
                }
            }
            GridLayout {
                Layout.fillWidth: true
                columns: 2

                Button {
                    objectName: "addFormulaButton"
                    Layout.fillWidth: true
                    text: qsTr("Add")
                    onClicked: {
                        page.flush()
                        page.presenter.add()
                        page.edited()
                    }
                }
                Button {
                    objectName: "removeFormulaButton"
                    Layout.fillWidth: true
                    text: qsTr("Remove")
                    enabled: page.presenter && page.presenter.valid
                    onClicked: {
                        page.flush()
                        confirmRemove.open()
                    }
                }
                Button {
                    objectName: "loadFormulaButton"
                    Layout.fillWidth: true
                    text: qsTr("Load")
                    onClicked: {
                        page.flush()
                        loadDialog.open()
                    }
                }
                Button {
                    Layout.fillWidth: true
                    text: qsTr("Save")
                    enabled: page.presenter && page.presenter.valid
                    onClicked: {
                        page.flush()
                        saveDialog.open()
                    }
                }
            }
        }

        ScrollView {
            id: editorScroll

            // The editor's width follows the page, never its content.
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 600
            Layout.minimumWidth: 0
            visible: page.formula && page.formula.valid
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: editorScroll.availableWidth
                spacing: 8

                GridLayout {
                    Layout.fillWidth: true
                    columns: 4
                    columnSpacing: 12
                    rowSpacing: 6

                    Label { text: qsTr("Formula Name") }
                    TextField {
                        objectName: "formulaName"
                        Layout.fillWidth: true
                        text: page.formula ? page.formula.name : ""
                        // The model's rule, which its own default formulas and files follow.
                        validator: RegularExpressionValidator {
                            regularExpression: page.presenter ? page.presenter.namePattern : /[A-Za-z]/
                        }
                        onEditingFinished: {
                            if (acceptableInput && text !== page.formula.name) {
                                page.formula.set_name(text)
                                page.apply()
                            }
                        }
                    }
                    Label { text: qsTr("Units") }
                    ComboBox {
                        id: unitsBox

                        Layout.fillWidth: true
                        editable: true
                        model: page.units
                        currentIndex: page.formula ? page.units.indexOf(page.formula.units) : -1
                        editText: page.formula ? page.formula.units : ""
                        onActivated: index => {
                            page.formula.set_units(page.units[index])
                            page.apply()
                        }
                        onAccepted: {
                            page.formula.set_units(editText)
                            page.apply()
                        }

                        // Typed units count once the user goes elsewhere, as the other fields.
                        Connections {
                            target: unitsBox.contentItem
                            ignoreUnknownSignals: true

                            function onEditingFinished() {
                                if (page.formula && page.formula.valid
                                        && unitsBox.editText !== page.formula.units) {
                                    page.formula.set_units(unitsBox.editText)
                                    page.apply()
                                }
                            }
                        }
                    }

                    Label { text: qsTr("Decimal Places") }
                    SpinBox {
                        from: 0
                        to: 10
                        value: page.formula ? page.formula.decPlaces : 0
                        onValueModified: {
                            page.formula.set_decPlaces(value)
                            page.apply()
                        }
                    }
                    Label { text: qsTr("Color") }
                    RowLayout {
                        Layout.fillWidth: true

                        Rectangle {
                            width: 22
                            height: 22
                            radius: 3
                            border.color: "#808080"
                            color: page.formula && page.formula.color !== "" ? page.formula.color
                                                                              : "transparent"
                        }
                        TextField {
                            Layout.fillWidth: true
                            text: page.formula ? page.formula.color : ""
                            onEditingFinished: {
                                if (text !== page.formula.color) {
                                    page.formula.set_color(text)
                                    page.apply()
                                }
                            }
                        }
                    }

                    Label { text: qsTr("Sample Rate") }
                    ComboBox {
                        objectName: "sampleRate"
                        Layout.fillWidth: true
                        model: page.rateChoices
                        textRole: "text"
                        currentIndex: page.formula ? page.sampleRateIndex(page.formula.sampleIntervalS)
                                                   : 0
                        onActivated: index => {
                            page.formula.set_sampleIntervalS(page.rateChoices[index].value)
                            page.apply()
                        }
                    }
                    Label { text: qsTr("Interpolate") }
                    CheckBox {
                        checked: page.formula ? page.formula.interpolate : false
                        onToggled: {
                            page.formula.applyInterpolate(checked)
                            page.apply()
                        }
                    }

                    Label { text: qsTr("Display Min") }
                    NumberField {
                        Layout.fillWidth: true
                        value: page.formula ? page.formula.displayMin : 0
                        onValueEdited: number => {
                            page.formula.set_displayMin(number)
                            page.apply()
                        }
                    }
                    Label { text: qsTr("Display Max") }
                    NumberField {
                        Layout.fillWidth: true
                        value: page.formula ? page.formula.displayMax : 0
                        onValueEdited: number => {
                            page.formula.set_displayMax(number)
                            page.apply()
                        }
                    }
                    Label { text: qsTr("Warning Min") }
                    NumberField {
                        Layout.fillWidth: true
                        value: page.formula ? page.formula.warningMin : 0
                        onValueEdited: number => {
                            page.formula.set_warningMin(number)
                            page.apply()
                        }
                    }
                    Label { text: qsTr("Warning Max") }
                    NumberField {
                        Layout.fillWidth: true
                        value: page.formula ? page.formula.warningMax : 0
                        onValueEdited: number => {
                            page.formula.set_warningMax(number)
                            page.apply()
                        }
                    }
                }

                Label {
                    text: qsTr("Code")
                    font.bold: true
                }
                CodeEditor {
                    id: codeEditor

                    objectName: "formulaCode"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 220
                    itemKey: page.formula ? page.formula.id : 0
                    code: page.formula ? page.formula.code : ""
                    errorLines: page.formula ? page.formula.errorLines : []
                    onEdited: page.edited()
                }
                RowLayout {
                    Button {
                        text: qsTr("Insert Channel")
                        onClicked: channelPicker.open()
                    }
                    Button {
                        text: qsTr("Insert Delta Time")
                        onClicked: page.insertAtCursor("DeltaTSeconds")
                    }
                    Button {
                        text: qsTr("Insert Total Time")
                        onClicked: page.insertAtCursor("TotalTSeconds")
                    }
                }
                ErrorList {
                    objectName: "formulaErrors"
                    Layout.fillWidth: true
                    errors: page.formula ? page.formula.errors : null
                }
            }
        }
    }

    Popup {
        id: channelPicker

        anchors.centerIn: parent
        width: 360
        height: 420
        modal: true
        onOpened: filterField.forceActiveFocus()

        ColumnLayout {
            anchors.fill: parent

            TextField {
                id: filterField

                Layout.fillWidth: true
                placeholderText: qsTr("Filter")
            }
            ListView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: page.channelModel
                ScrollBar.vertical: ScrollBar {}

                delegate: ItemDelegate {
                    required property string name
                    required property string variableName
                    readonly property bool matches: {
                        const f = filterField.text.toLowerCase()
                        return f === "" || name.toLowerCase().indexOf(f) >= 0
                               || variableName.toLowerCase().indexOf(f) >= 0
                    }

                    width: ListView.view.width
                    height: matches ? implicitHeight : 0
                    visible: matches
                    text: name + "  (" + variableName + ")"
                    onClicked: {
                        channelPicker.close()
                        page.insertAtCursor(variableName)
                    }
                }
            }
        }
    }

    Dialog {
        id: confirmRemove

        anchors.centerIn: parent
        modal: true
        title: qsTr("Are you sure?")
        standardButtons: Dialog.Yes | Dialog.No
        onAccepted: {
            page.presenter.remove(page.presenter.selectedIndex)
            page.edited()
        }
    }

    FileDialog {
        id: loadDialog

        objectName: "formulaLoadDialog"
        title: qsTr("Choose a formula file to load")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Torvak Formula files (*.qlform)"), qsTr("All files (*)")]
        onAccepted: {
            page.presenter.load(selectedFile)
            page.edited()
        }
    }

    SaveFileDialog {
        id: saveDialog

        objectName: "formulaSaveDialog"
        title: qsTr("Choose a formula file to save")
        defaultSuffix: "qlform"
        nameFilters: [qsTr("Torvak Formula files (*.qlform)"), qsTr("All files (*)")]
        onChosen: file => page.presenter.save(page.presenter.selectedIndex, file)
    }
}
