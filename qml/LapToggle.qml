import QtQuick

// A small text button of a lap row: drawn checked while `checked`, brighter under the mouse;
// `clicked` on a click. Plain items rather than a tool button: a session's lap list holds five
// of them a lap, and a control makes a background, a content item and a palette each.
Rectangle {
    id: button

    property string text: ""
    property bool checked: false
    signal clicked()

    implicitWidth: Math.max(24, label.implicitWidth + 10)
    implicitHeight: 24
    radius: 3
    color: area.pressed ? "#3a4852" : checked ? "#2e4a66" : area.containsMouse ? "#2c363d"
                                                                           : "transparent"
    border.color: checked ? "#4f7fae" : "transparent"
    opacity: enabled ? 1 : 0.5

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onPressAction: button.clicked()

    Text {
        id: label
        anchors.centerIn: parent
        text: button.text
        color: "#e6e6e6"
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
