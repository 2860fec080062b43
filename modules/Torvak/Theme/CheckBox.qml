import QtQuick
import QtQuick.Controls.impl
import QtQuick.Controls.Fusion as Fusion

// Fusion draws the box in the window's own shades (border and fill within 1.1:1 of a dark
// window), so an unticked box could not be seen. This one keeps a light border and fills with
// the highlight colour when ticked, so both states read at a glance.
Fusion.CheckBox {
    id: control

    indicator: Rectangle {
        objectName: "checkIndicator"
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding
                                            : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 14
        implicitHeight: 14
        radius: 2
        opacity: control.enabled ? 1.0 : 0.4

        readonly property bool ticked: control.checkState === Qt.Checked
        // The text colour over the window at about half strength: a border of 4.5:1 or more.
        readonly property color line: Qt.rgba(control.palette.windowText.r,
                                              control.palette.windowText.g,
                                              control.palette.windowText.b, 0.55)
        color: ticked ? (control.down ? Qt.darker(control.palette.highlight, 1.2)
                                      : control.palette.highlight)
                      : (control.down ? control.palette.light : control.palette.base)
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Qt.lighter(control.palette.highlight, 1.3)
                                          : ticked ? control.palette.highlight
                                                   : Qt.tint(control.palette.window, line)

        ColorImage {
            anchors.centerIn: parent
            color: control.palette.highlightedText
            source: "qrc:/qt-project.org/imports/QtQuick/Controls/Fusion/images/checkmark.png"
            visible: parent.ticked
        }

        Rectangle {
            anchors.centerIn: parent
            width: parent.width - 6
            height: parent.height - 6
            radius: 1
            color: control.palette.text
            visible: control.checkState === Qt.PartiallyChecked
        }
    }
}
