import QtQuick
import QtQuick.Controls

// The messages of the selected item's last compilation, one per row with an error icon.
// A positioner, not a layout: the rows come and go with every compilation.
Column {
    id: errorList

    // A StringDoubleListModel of messages.
    property var errors

    spacing: 2

    Repeater {
        model: errorList.errors

        delegate: Item {
            required property string stringValue

            width: errorList.width
            height: Math.max(icon.implicitHeight, message.implicitHeight)

            Label {
                id: icon

                text: "\ue000"
                color: "#FF0000"
                font.family: "Material Icons"
                font.pixelSize: 16
            }
            Label {
                id: message

                objectName: "errorText"
                x: icon.width + 6
                width: parent.width - x
                text: parent.stringValue
                wrapMode: Text.Wrap
                color: "#ff8a80"
            }
        }
    }
}
