import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A page tab of the setup dialog, with the error marker while its page has errors.
TabButton {
    id: button

    property bool marked: false

    width: implicitWidth
    contentItem: RowLayout {
        spacing: 6

        Label {
            text: button.text
            font: button.font
            color: button.palette.buttonText
        }
        Label {
            objectName: "pageMarker"
            visible: button.marked
            text: "\ue002"
            color: "#FF0000"
            font.family: "Material Icons"
            font.pixelSize: 20
        }
    }
}
