import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Torvak.UIComponents

// The user-function page of the math-channel setup dialog.
Item {
    id: page

    // The FunctionsPresenter.
    property var presenter
    readonly property var function_: presenter ? presenter.selectedFunction : null

    // Something was edited: the dialog schedules its refresh.
    signal edited

    // Hands the editors' text to the presenter and sends the function, rows included, to the
    // model.
    function flush() {
        if (!presenter || !function_.valid)
            return
        if (codeEditor.hasUnsentText)
            codeEditor.handOver(text => function_.set_code(text))
        function_.set_description(descriptionField.text)
        presenter.applySelectedFunctionChangesToModel()
    }

    function apply() {
        presenter.applySelectedFunctionChangesToModel()
        page.edited()
    }

    // Names in code, by the model's rule: the function's, its inputs' and its state variables'.
    readonly property int nameMaximumLength: presenter ? presenter.nameMaximumLength : 30

    RegularExpressionValidator {
        id: nameValidator

        regularExpression: page.presenter ? page.presenter.namePattern : /[A-Za-z]/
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
                    objectName: "functionTabs"
                    anchors.fill: parent
                    presenter: page.presenter
                    onTabClicked: index => {
                        page.flush()
                        page.presenter.changeSelection(index)
                    }
                }
            }
            GridLayout {
                Layout.fillWidth: true
                columns: 2

                Button {
                    objectName: "addFunctionButton"
                    Layout.fillWidth: true
                    text: qsTr("Add")
                    onClicked: {
                        page.flush()
                        page.presenter.add()
                        page.edited()
                    }
                }
                Button {
                    Layout.fillWidth: true
                    text: qsTr("Remove")
                    enabled: page.presenter && page.presenter.valid
                    onClicked: {
                        page.flush()
                        confirmRemove.open()
                    }
                }
                Button {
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
            visible: page.function_ && page.function_.valid
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: editorScroll.availableWidth
                spacing: 8

                GridLayout {
                    Layout.fillWidth: true
                    columns: 2
                    columnSpacing: 12

                    Label { text: qsTr("Function Name") }
                    TextField {
                        objectName: "functionName"
                        Layout.fillWidth: true
                        text: page.function_ ? page.function_.name : ""
                        validator: nameValidator
                        maximumLength: page.nameMaximumLength
                        onEditingFinished: {
                            if (acceptableInput && text !== page.function_.name) {
                                page.function_.set_name(text)
                                page.apply()
                            }
                        }
                    }
                    Label { text: qsTr("Description") }
                    TextField {
                        id: descriptionField

                        Layout.fillWidth: true
                        // Taken from the presenter only while the user is not typing here: the
                        // model's answer to one send arrives while later keys are typed, and
                        // every send takes the field's text anyway.
                        function show() {
                            text = page.function_ ? page.function_.description : ""
                        }
                        Component.onCompleted: show()
                        Connections {
                            target: page.function_

                            function onDescriptionChanged() {
                                if (!descriptionField.activeFocus)
                                    descriptionField.show()
                            }
                            // Another function: its description, once the presenter holds it all.
                            function onSerialChanged() {
                                Qt.callLater(descriptionField.show)
                            }
                        }
                        onTextEdited: page.function_.set_description(text)
                        // A long description shows from its start.
                        onTextChanged: {
                            if (!activeFocus)
                                cursorPosition = 0
                        }
                    }
                }

                Label {
                    text: qsTr("Code")
                    font.bold: true
                }
                CodeEditor {
                    id: codeEditor

                    objectName: "functionCode"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 200
                    itemKey: page.function_ ? page.function_.serial : 0
                    code: page.function_ ? page.function_.code : ""
                    errorLines: page.function_ ? page.function_.errorLines : []
                    onEdited: page.edited()
                }
                ErrorList {
                    Layout.fillWidth: true
                    errors: page.function_ ? page.function_.errors : null
                }
                NamedRows {
                    objectName: "inputs"
                    Layout.fillWidth: true
                    title: qsTr("Inputs")
                    addText: qsTr("Add Input")
                    listModel: page.function_ ? page.function_.parameters : null
                    maximumRows: 5
                    nameValidator: nameValidator
                    nameMaximumLength: page.nameMaximumLength
                    onEdited: page.edited()
                }
                NamedRows {
                    objectName: "state"
                    Layout.fillWidth: true
                    title: qsTr("State")
                    addText: qsTr("Add State")
                    listModel: page.function_ ? page.function_.persistentVariables : null
                    maximumRows: 20
                    showValues: true
                    nameValidator: nameValidator
                    nameMaximumLength: page.nameMaximumLength
                    onEdited: page.edited()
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

        objectName: "functionLoadDialog"
        title: qsTr("Choose a function file to load")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Torvak Function files (*.qlfunc)"), qsTr("All files (*)")]
        onAccepted: {
            page.presenter.load(selectedFile)
            page.edited()
        }
    }

    SaveFileDialog {
        id: saveDialog

        objectName: "functionSaveDialog"
        title: qsTr("Choose a function file to save")
        defaultSuffix: "qlfunc"
        nameFilters: [qsTr("Torvak Function files (*.qlfunc)"), qsTr("All files (*)")]
        onChosen: file => page.presenter.save(page.presenter.selectedIndex, file)
    }
}
