import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl

// A menu entry that shows the key of its action at its right. An action names its row of the
// window's keyboard shortcut table in `shortcutName` (the entry then shows the key as the
// shortcut list shows it, and the window's keyboard handler acts on the key), or carries a key
// of its own, as text, in `shortcut`.
MenuItem {
    id: control

    readonly property var table: typeof keyboardShortcuts !== "undefined" ? keyboardShortcuts
                                                                         : null
    readonly property string shortcutName: action && typeof action.shortcutName === "string"
                                           ? action.shortcutName : ""
    readonly property string shortcutText: shortcutName.length > 0
                                           ? keyNameOf(table ? table.shortcuts : null, shortcutName)
                                           : action && typeof action.shortcut === "string"
                                             ? action.shortcut : ""

    // The key text of the table's row `name`; `shortcuts` is the table's name-to-key map, given
    // so that the text follows the table.
    function keyNameOf(shortcuts, name) {
        if (!table || !shortcuts)
            return ""
        for (let row = 0; row < table.rowCount(); ++row) {
            if (table.getRowRoleData(row, "name") === name)
                return table.getRowRoleData(row, "keyName")
        }
        return ""
    }

    contentItem: Item {
        readonly property real indicatorPadding: control.checkable && control.indicator
                                                 ? control.indicator.width + control.spacing : 0
        readonly property real arrowPadding: control.subMenu && control.arrow
                                             ? control.arrow.width + control.spacing : 0
        readonly property real keyWidth: keys.text.length > 0 ? keys.implicitWidth + 28 : 0

        implicitWidth: label.implicitWidth + keyWidth
        implicitHeight: Math.max(label.implicitHeight, keys.implicitHeight)

        IconLabel {
            id: label
            width: parent.width - parent.keyWidth
            height: parent.height
            leftPadding: !control.mirrored ? parent.indicatorPadding : parent.arrowPadding
            rightPadding: control.mirrored ? parent.indicatorPadding : parent.arrowPadding
            spacing: control.spacing
            mirrored: control.mirrored
            display: control.display
            alignment: Qt.AlignLeft
            icon: control.icon
            text: control.text
            font: control.font
            color: control.palette.windowText
        }
        Text {
            id: keys
            objectName: "shortcutText"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: control.shortcutText
            font: control.font
            color: control.palette.windowText
            opacity: 0.7
        }
    }
}
