import QtQuick
import QtQuick.Controls

// A small icon button of a gauge's hover row.
ToolButton {
    id: button

    property string glyph: ""
    property string tip: ""

    implicitWidth: 22
    implicitHeight: 22
    padding: 0
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    contentItem: Text {
        text: button.glyph
        font.family: "Material Icons"
        font.pixelSize: 16
        color: button.hovered ? "#ffffff" : "#c6d0d6"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 3
        color: button.down ? "#3a4852" : button.hovered ? "#2c363d" : "#1b2227"
        border.color: "#3a454c"
    }
    ToolTip.visible: hovered && tip !== ""
    ToolTip.delay: 600
    ToolTip.text: tip
}
