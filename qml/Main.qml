import QtQuick
import Torvak.UIComponents

Rectangle {
    id: root

    // The window's style object; none is loaded yet.
    property var styleObject: null

    color: "black"

    Column {
        anchors.centerIn: parent
        spacing: 12

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: Qt.application.name
            color: "#f2f2f2"
            font.family: "Inter"
            font.pixelSize: 48
            font.weight: Font.Light
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Version %1").arg(Qt.application.version)
            color: "#9a9a9a"
            font.family: "Inter"
            font.pixelSize: 15
        }
    }

    // Toasts of the whole application, over everything else in the window.
    ToastOverlay {
        anchors.fill: parent
        z: 1000
    }
}
