import QtQuick
import QtQuick.Controls

// A square icon button: highlighted while `selected`, brighter under the mouse; `activated` on
// a click.
Rectangle {
    id: button

    property url icon
    property bool selected: false
    // What the button does, shown while the mouse rests on it.
    property string toolTip
    signal activated()

    width: 32
    height: 32
    radius: 4
    color: selected ? Style.colorButtonSelected
                    : (area.containsMouse ? Style.colorButtonHovered : Style.colorButton)
    border.color: selected ? Style.colorForegroundPressed : "transparent"
    opacity: enabled ? Style.opacityEnabled : Style.opacityDisabled

    Image {
        anchors.centerIn: parent
        width: 24
        height: 24
        source: button.icon
        sourceSize: Qt.size(24, 24)
        opacity: area.containsMouse || button.selected ? 1.0 : 0.75
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.activated()
    }

    ToolTip.text: toolTip
    ToolTip.visible: area.containsMouse && toolTip !== ""
    ToolTip.delay: 600
}
