import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The rows of a function's inputs or state variables, edited in place in their list model:
// a name, optionally a value, and buttons that move a row up or down or remove it.
ColumnLayout {
    id: rows

    property string title
    property string addText
    // A StringDoubleListModel.
    property var listModel
    property int maximumRows: 5
    property bool showValues: false
    property var nameValidator
    // The longest name the rows' name fields take.
    property int nameMaximumLength: 32767

    // A row was edited.
    signal edited

    spacing: 4

    RowLayout {
        Label {
            text: rows.title
            font.bold: true
        }
        Item {
            Layout.fillWidth: true
        }
        Button {
            objectName: "addRowButton"
            text: rows.addText
            enabled: rows.listModel && rows.listModel.count < rows.maximumRows
            onClicked: {
                rows.listModel.add("", 0)
                rows.edited()
            }
        }
    }

    // A positioner, not a layout: rows come and go with every announcement of the model.
    Column {
        id: rowColumn

        Layout.fillWidth: true
        spacing: 4

        Repeater {
            model: rows.listModel

            delegate: RowLayout {
                id: row

                required property int index
                required property var model
                required property string stringValue
                required property real doubleValue

                width: rowColumn.width

                TextField {
                    Layout.fillWidth: true
                    placeholderText: qsTr("Name")
                    text: row.stringValue
                    validator: rows.nameValidator
                    maximumLength: rows.nameMaximumLength
                    onEditingFinished: {
                        if (acceptableInput && text !== row.stringValue) {
                            row.model.stringValue = text
                            rows.edited()
                        }
                    }
                }
                Label {
                    visible: rows.showValues
                    text: qsTr("Initial Value")
                }
                NumberField {
                    visible: rows.showValues
                    Layout.preferredWidth: 110
                    value: row.doubleValue
                    onValueEdited: number => {
                        row.model.doubleValue = number
                        rows.edited()
                    }
                }
                ToolButton {
                    text: "\ue5d8"
                    font.family: "Material Icons"
                    enabled: row.index > 0
                    onClicked: {
                        rows.listModel.move(row.index, row.index - 1)
                        rows.edited()
                    }
                }
                ToolButton {
                    text: "\ue5db"
                    font.family: "Material Icons"
                    enabled: row.index < rows.listModel.count - 1
                    onClicked: {
                        rows.listModel.move(row.index, row.index + 1)
                        rows.edited()
                    }
                }
                ToolButton {
                    text: "\ue872"
                    font.family: "Material Icons"
                    onClicked: {
                        rows.listModel.remove(row.index)
                        rows.edited()
                    }
                }
            }
        }
    }
}
